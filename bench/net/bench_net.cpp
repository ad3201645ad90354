// kelt-bench-net: the transport's throughput and latency against baselines measured in the
// same run (OpenSSL's AES, a raw TCP ping-pong). Prints one "name: value" line per figure.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "net/aes.h"
#include "net/nxl_buffer.h"
#include "net/nxl_codec.h"
#include "net/nxl_socket.h"
#include "net/peer_entry.h"
#include "support/nxl_test_peer.h"

using namespace kelt::net;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kMinSeconds = 0.2;

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

// Runs body repeatedly for at least kMinSeconds; returns MB/s for bytesPerRun each run.
double ThroughputOnce(size_t bytesPerRun, const std::function<void()>& body) {
    for (int i = 0; i < 20; ++i) body();  // warm-up
    size_t runs = 0;
    const auto start = Clock::now();
    double seconds = 0;
    do {
        for (int i = 0; i < 50; ++i) body();
        runs += 50;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < kMinSeconds);
    return static_cast<double>(runs * bytesPerRun) / 1e6 / seconds;
}

// Measures ours and the baseline in alternating trials and keeps the best of each, so that
// both see the same machine (other processes come and go).
std::pair<double, double> ThroughputPair(size_t bytesPerRun, const std::function<void()>& ours,
                                         const std::function<void()>& baseline) {
    double best = 0, bestBaseline = 0;
    for (int trial = 0; trial < 5; ++trial) {
        best = std::max(best, ThroughputOnce(bytesPerRun, ours));
        bestBaseline = std::max(bestBaseline, ThroughputOnce(bytesPerRun, baseline));
    }
    return {best, bestBaseline};
}

struct Evp {
    Evp() : ctx(EVP_CIPHER_CTX_new()) {}
    ~Evp() { EVP_CIPHER_CTX_free(ctx); }
    EVP_CIPHER_CTX* ctx;
};

void OpensslEcb(Evp& evp, bool encrypt, const std::vector<uint8_t>& key, const uint8_t* in,
                uint8_t* out, size_t n) {
    int length = 0;
    EVP_CipherInit_ex(evp.ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(evp.ctx, 0);
    EVP_CipherUpdate(evp.ctx, out, &length, in, static_cast<int>(n));
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
    return values[index];
}

// A raw TCP echo on loopback: the server thread reads exactly n bytes and writes them back.
class RawEcho {
public:
    explicit RawEcho(size_t n) : n_(n) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listen_, 1);
        getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~RawEcho() {
        thread_.join();
        close(listen_);
    }
    int Port() const { return port_; }

private:
    void Serve() {
        const int fd = accept(listen_, nullptr, nullptr);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<uint8_t> buffer(n_);
        for (;;) {
            size_t got = 0;
            while (got < n_) {
                const ssize_t r = recv(fd, buffer.data() + got, n_ - got, 0);
                if (r <= 0) {
                    close(fd);
                    return;
                }
                got += static_cast<size_t>(r);
            }
            send(fd, buffer.data(), n_, MSG_NOSIGNAL);
        }
    }
    size_t n_;
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The client half of the raw ping-pong.
class TcpPingPong {
public:
    explicit TcpPingPong(size_t bytes) : echo_(bytes), out_(RandomBytes(bytes, 5)), in_(bytes) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(echo_.Port()));
        connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~TcpPingPong() { close(fd_); }  // the echo thread sees the close and ends

    double RoundTrip() {
        const auto start = Clock::now();
        send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
        size_t got = 0;
        while (got < in_.size()) {
            const ssize_t r = recv(fd_, in_.data() + got, in_.size() - got, 0);
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }

private:
    RawEcho echo_;
    std::vector<uint8_t> out_, in_;
    int fd_ = -1;
};

}  // namespace

int main() {
    const std::vector<uint8_t> key = RandomBytes(16, 1);

    // AES-128-ECB on 64 KiB buffers.
    const std::vector<uint8_t> plain = RandomBytes(64 * 1024, 2);
    std::vector<uint8_t> out(plain.size());
    Aes aes;
    aes.SetKey(key.data(), key.size());
    Evp evp;
    const auto [ours, openssl] = ThroughputPair(
        plain.size(), [&] { aes.EncryptEcb(plain.data(), out.data(), plain.size()); },
        [&] { OpensslEcb(evp, true, key, plain.data(), out.data(), plain.size()); });
    std::printf("aes_engine: %s\n", aes.UsesAesNi() ? "aes-ni" : "portable");
    std::printf("aes_encrypt_MBps: %.1f\n", ours);
    std::printf("openssl_aes_encrypt_MBps: %.1f\n", openssl);
    std::printf("aes_vs_openssl: %.3f\n", ours / openssl);

    // The whole road of a 4,000-byte message: serialise, encode (cipher on), split, frame with
    // CRC, cut, join, decode, parse.
    MessageRecord message;
    message.header.SetRequestId(42);
    message.data = RandomBytes(4000, 3);
    const CNxlCodec codec(key, 128, NXL_CIPHER_AES, 0);
    PeerEntry sender;
    PeerEntry receiver;
    CNxlBuffer frames;
    std::vector<NxlDelivery> delivered;
    bool roadOk = true;
    CNxlBuffer serialised;
    message.SerialiseTo(serialised);
    const size_t cipherBytes = (serialised.Size() / 16 + 1) * 16;
    std::vector<uint8_t> padded(cipherBytes), enciphered(cipherBytes), back(cipherBytes);
    std::copy(serialised.Data(), serialised.Data() + serialised.Size(), padded.begin());
    // The baseline enciphers and deciphers each message as a message-at-a-time user of EVP
    // does: set the key, then update.
    const auto [road, opensslRoad] = ThroughputPair(
        message.data.size(),
        [&] {
            frames.Clear();
            delivered.clear();
            roadOk &= sender.BuildMessageFrames(message, codec, false, true, frames);
            roadOk &= receiver.Receive(frames.Data(), frames.Size(), codec, delivered);
            roadOk &= delivered.size() == 1;
        },
        [&] {
            OpensslEcb(evp, true, key, padded.data(), enciphered.data(), cipherBytes);
            OpensslEcb(evp, false, key, enciphered.data(), back.data(), cipherBytes);
        });
    std::printf("codec_roundtrip_ok: %d\n", roadOk ? 1 : 0);
    std::printf("codec_roundtrip_MBps: %.1f\n", road);
    std::printf("openssl_encrypt_decrypt_MBps: %.1f\n", opensslRoad);
    std::printf("codec_vs_openssl: %.3f\n", road / opensslRoad);

    // Request/reply through CNxlSocket to an echoing peer, against a raw TCP ping-pong of the
    // same number of bytes each way.
    constexpr int kBatches = 20;
    constexpr int kBatch = 250;
    MessageRecord request;
    request.header.SetRequestId(7);
    request.data = RandomBytes(200, 4);
    kelt::test::NxlTestPeer peer(kelt::test::NxlTestPeer::Options{
        NxlCodecSettings{key, 128, NXL_CIPHER_AES, 0}, true, true});
    peer.SetHandler(kelt::test::NxlTestPeer::EchoHandler());
    if (!peer.Start()) {
        std::fprintf(stderr, "kelt-bench-net: test peer did not start\n");
        return 1;
    }
    CNxlSocket connection(NxlCodecSettings{key, 128, NXL_CIPHER_AES, 0});
    if (!connection.Open("127.0.0.1", peer.Port(), CNxlSocket::kConnectTimeoutS, nullptr, false,
                         reinterpret_cast<const uint8_t*>(kNxlGreetingText), kNxlGreetingLength,
                         0)) {
        std::fprintf(stderr, "kelt-bench-net: could not connect to the test peer\n");
        return 1;
    }
    MessageOrigin origin;
    origin.SetExpectReply(1);
    CNxlBuffer wire;
    PeerEntry counting;
    counting.BuildMessageFrames(request, codec, true, true, wire);
    TcpPingPong tcp(wire.Size());

    // Alternating batches, so that both see the same machine.
    std::vector<double> requestRtts, tcpRtts;
    int failures = 0;
    for (int batch = 0; batch < kBatches + 1; ++batch) {
        const bool warmUp = batch == 0;
        for (int i = 0; i < kBatch; ++i) {
            MessageRecord reply;
            int32_t timedOut = 0;
            const auto start = Clock::now();
            if (!connection.Request(origin, request, &reply, &timedOut, 5000)) {
                ++failures;
            }
            if (!warmUp) {
                requestRtts.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
        }
        for (int i = 0; i < kBatch; ++i) {
            const double rtt = tcp.RoundTrip();
            if (!warmUp) {
                tcpRtts.push_back(rtt);
            }
        }
    }
    connection.Close();

    const double r50 = Percentile(requestRtts, 0.50), r99 = Percentile(requestRtts, 0.99);
    const double t50 = Percentile(tcpRtts, 0.50), t99 = Percentile(tcpRtts, 0.99);
    std::printf("request_bytes_on_wire: %zu\n", wire.Size());
    std::printf("request_failures: %d\n", failures);
    std::printf("request_rtt_p50_us: %.1f\n", r50);
    std::printf("tcp_rtt_p50_us: %.1f\n", t50);
    std::printf("request_vs_tcp_p50: %.3f\n", r50 / t50);
    std::printf("request_rtt_p99_us: %.1f\n", r99);
    std::printf("tcp_rtt_p99_us: %.1f\n", t99);
    std::printf("request_vs_tcp_p99: %.3f\n", r99 / t99);
    return roadOk && failures == 0 ? 0 : 1;
}
