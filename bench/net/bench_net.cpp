// kelt-bench-net: the transport's throughput and latency against baselines measured in the
// same run (OpenSSL's AES, the same road built from OpenSSL and zlib parts, a raw TCP
// ping-pong). Prints one "name: value" line per figure.

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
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

// An EVP context keyed once, as a user that sends many messages keeps it (ECB keeps no
// state between updates).
struct Evp {
    Evp(const std::vector<uint8_t>& key, bool encrypt) : ctx(EVP_CIPHER_CTX_new()) {
        EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
    }
    ~Evp() { EVP_CIPHER_CTX_free(ctx); }
    Evp(const Evp&) = delete;
    Evp& operator=(const Evp&) = delete;
    void Update(const uint8_t* in, uint8_t* out, size_t n) {
        int length = 0;
        EVP_CipherUpdate(ctx, out, &length, in, static_cast<int>(n));
    }
    EVP_CIPHER_CTX* ctx;
};

// Text-like bytes (card moves), which compress as the game's messages do.
std::vector<uint8_t> TextBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes;
    while (bytes.size() < n) {
        const std::string move = (rng() % 4 == 0 ? "pass " : "play ") + std::to_string(rng() % 5) +
                                 " " + std::to_string(rng() % 54) + "," +
                                 std::to_string(rng() % 54) + "\n";
        bytes.insert(bytes.end(), move.begin(), move.end());
    }
    bytes.resize(n);
    return bytes;
}

// The codec's road built from parts known to be fast: EVP contexts keyed once, the CRC-32 the
// codec's frames use (libdeflate's, through NxlCrc32) over every frame on both sides, deflate and
// inflate streams that are reset between messages, and only the copies a frame needs (the record
// serialised once, the cipher writing straight into the frames, deciphering into one plain buffer,
// the data into the record). One message through the codec: frames built by one peer entry, cut and
// decoded by another.
class CodecRoad {
public:
    CodecRoad(const MessageRecord& message, const CNxlCodec& codec)
        : message_(message), codec_(codec) {}
    bool Run() {
        frames_.Clear();
        delivered_.clear();
        return sender_.BuildMessageFrames(message_, codec_, false, true, frames_) &&
               receiver_.Receive(frames_.Data(), frames_.Size(), codec_, delivered_) &&
               delivered_.size() == 1 && delivered_[0].record == message_;
    }

private:
    const MessageRecord& message_;
    const CNxlCodec& codec_;
    PeerEntry sender_, receiver_;
    CNxlBuffer frames_;
    CNxlDeliveries delivered_;
};

class Pipeline {
public:
    Pipeline(const std::vector<uint8_t>& key, bool compress)
        : encrypt_(key, true), decrypt_(key, false), compress_(compress) {
        std::memset(&deflate_, 0, sizeof deflate_);
        std::memset(&inflate_, 0, sizeof inflate_);
        deflateInit2(&deflate_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
        inflateInit2(&inflate_, 15);
    }
    ~Pipeline() {
        deflateEnd(&deflate_);
        inflateEnd(&inflate_);
    }

    bool RoundTrip(const MessageRecord& message, MessageRecord& received) {
        // Send: serialise, (compress,) cipher into the frames, CRC each frame.
        serialised_.Clear();
        serialised_.Reserve(LayerHeader::kSize + message.SerialisedSize() + Aes::kBlockSize);
        serialised_.Resize(LayerHeader::kSize);
        message.SerialiseTo(serialised_);
        if (compress_) {
            compressed_.Resize(LayerHeader::kSize + deflateBound(&deflate_, serialised_.Size()));
            deflateReset(&deflate_);
            deflate_.next_in = serialised_.Data() + LayerHeader::kSize;
            deflate_.avail_in = static_cast<uInt>(serialised_.Size() - LayerHeader::kSize);
            deflate_.next_out = compressed_.Data() + LayerHeader::kSize;
            deflate_.avail_out = static_cast<uInt>(compressed_.Size() - LayerHeader::kSize);
            if (deflate(&deflate_, Z_SYNC_FLUSH) != Z_OK) {
                return false;
            }
            compressed_.Resize(compressed_.Size() - deflate_.avail_out);
            std::swap(serialised_, compressed_);
        }
        const size_t plainSize = serialised_.Size();
        const size_t cipherSize = (plainSize / Aes::kBlockSize + 1) * Aes::kBlockSize;
        serialised_.Resize(cipherSize);
        frames_.Clear();
        frames_.Reserve(cipherSize + (cipherSize / kNxlMaxPiece + 1) * kFrameOverhead);
        for (size_t offset = 0; offset < cipherSize; offset += kNxlMaxPiece) {
            const size_t n = std::min<size_t>(kNxlMaxPiece, cipherSize - offset);
            const size_t start = frames_.Size();
            frames_.Resize(start + kFrameOverhead + n);
            uint8_t* frame = frames_.Data() + start;
            PutLe32(frame, static_cast<int32_t>(FrameHeader::kSize + 4 + n));
            PutLe32(frame + 4 + FrameHeader::kSize, static_cast<int32_t>(n));
            encrypt_.Update(serialised_.Data() + offset, frame + kFrameOverhead, n);
            const uint32_t crc = NxlCrc32(frame, kFrameOverhead + n);
            PutLe32(frame + 4 + FrameHeader::kCrcValueOffset, static_cast<int32_t>(crc));
        }
        // Receive: CRC each frame, decipher its piece into the plain buffer, (inflate,)
        // parse.
        plain_.Resize(cipherSize);
        size_t at = 0, plainAt = 0;
        bool ok = true;
        while (at < frames_.Size()) {
            uint8_t* frame = frames_.Data() + at;
            const size_t n = static_cast<size_t>(GetLe32(frame + 4 + FrameHeader::kSize));
            const uint32_t sent =
                static_cast<uint32_t>(GetLe32(frame + 4 + FrameHeader::kCrcValueOffset));
            PutLe32(frame + 4 + FrameHeader::kCrcValueOffset, 0);
            ok &= NxlCrc32(frame, kFrameOverhead + n) == sent;
            decrypt_.Update(frame + kFrameOverhead, plain_.Data() + plainAt, n);
            plainAt += n;
            at += kFrameOverhead + n;
        }
        const uint8_t* body = plain_.Data() + LayerHeader::kSize;
        size_t bodySize = plainSize - LayerHeader::kSize;
        if (compress_) {
            inflated_.Resize(message.SerialisedSize());
            inflateReset(&inflate_);
            inflate_.next_in = const_cast<Bytef*>(body);
            inflate_.avail_in = static_cast<uInt>(bodySize);
            inflate_.next_out = inflated_.Data();
            inflate_.avail_out = static_cast<uInt>(inflated_.Size());
            const int rc = inflate(&inflate_, Z_SYNC_FLUSH);
            ok &= rc == Z_OK || rc == Z_BUF_ERROR;
            body = inflated_.Data();
            bodySize = inflated_.Size() - inflate_.avail_out;
        }
        return ok && received.Parse(body, bodySize);
    }

private:
    Evp encrypt_, decrypt_;
    bool compress_;
    z_stream deflate_, inflate_;
    CNxlBuffer serialised_, compressed_, frames_, plain_, inflated_;
};

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
    return values[index];
}

// The server end of a raw TCP echo on loopback: reads exactly n bytes and writes them back,
// for as many rounds as it is told, on the thread that tells it.
class RawEcho {
public:
    explicit RawEcho(size_t n) : n_(n), buffer_(n) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listen_, 1);
        getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~RawEcho() {
        if (fd_ >= 0) {
            close(fd_);
        }
        close(listen_);
    }
    int Port() const { return port_; }
    // Takes the connection the client has made.
    void Accept() {
        fd_ = accept(listen_, nullptr, nullptr);
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    void Serve(int rounds) {
        for (int round = 0; round < rounds; ++round) {
            size_t got = 0;
            while (got < n_) {
                const ssize_t r = recv(fd_, buffer_.data() + got, n_ - got, 0);
                if (r <= 0) {
                    return;
                }
                got += static_cast<size_t>(r);
            }
            send(fd_, buffer_.data(), n_, MSG_NOSIGNAL);
        }
    }

private:
    size_t n_;
    std::vector<uint8_t> buffer_;
    int listen_ = -1;
    int fd_ = -1;
    int port_ = 0;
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
        const timeval timeout{5, 0};  // a broken run ends instead of waiting for ever
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        echo_.Accept();
    }
    ~TcpPingPong() { close(fd_); }
    RawEcho& Echo() { return echo_; }

    // One round trip; with spin, the reply is looked for (as Request does) for that long
    // before the read blocks. Below 0: no full reply.
    double RoundTrip(std::chrono::microseconds spin) {
        const auto start = Clock::now();
        send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
        const auto spinUntil = start + spin;
        size_t got = 0;
        while (got < in_.size()) {
            const bool looking = Clock::now() < spinUntil;
            const ssize_t r =
                recv(fd_, in_.data() + got, in_.size() - got, looking ? MSG_DONTWAIT : 0);
            if (r < 0 && looking && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                std::this_thread::yield();
                continue;
            }
            if (r <= 0) {
                return -1;
            }
            got += static_cast<size_t>(r);
        }
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }

private:
    RawEcho echo_;
    std::vector<uint8_t> out_, in_;
    int fd_ = -1;
};

// The cipher and the codec's road against OpenSSL and zlib; false if a round trip failed.
bool RunCodec(const std::vector<uint8_t>& key) {
    // AES-128-ECB on 64 KiB buffers.
    const std::vector<uint8_t> plain = RandomBytes(64 * 1024, 2);
    std::vector<uint8_t> out(plain.size());
    Aes aes;
    aes.SetKey(key.data(), key.size());
    Evp encrypt(key, true), decrypt(key, false);
    const auto [ours, openssl] = ThroughputPair(
        plain.size(), [&] { aes.EncryptEcb(plain.data(), out.data(), plain.size()); },
        [&] { encrypt.Update(plain.data(), out.data(), plain.size()); });
    std::printf("aes_engine: %s\n", aes.UsesAesNi() ? "aes-ni" : "portable");
    std::printf("aes_encrypt_MBps: %.1f\n", ours);
    std::printf("openssl_aes_encrypt_MBps: %.1f\n", openssl);
    std::printf("aes_vs_openssl: %.3f\n", ours / openssl);

    // The whole road of a 4,000-byte message: serialise, encode (cipher on), split, frame with
    // CRC, cut, join, decode, parse.
    bool roadOk = true;
    MessageRecord message;
    message.header.SetRequestId(42);
    message.data = RandomBytes(4000, 3);
    const CNxlCodec codec(key, 128, NXL_CIPHER_AES, 0);
    CodecRoad plainRoad(message, codec);
    CNxlBuffer serialised;
    message.SerialiseTo(serialised);
    const size_t cipherBytes = (serialised.Size() / 16 + 1) * 16;
    std::vector<uint8_t> padded(cipherBytes), enciphered(cipherBytes), back(cipherBytes);
    std::copy(serialised.Data(), serialised.Data() + serialised.Size(), padded.begin());
    // Against the cipher alone (both ways, contexts keyed once): what the rest of the road
    // costs.
    const auto [codecRoad, cipherOnly] = ThroughputPair(
        message.data.size(), [&] { roadOk &= plainRoad.Run(); },
        [&] {
            encrypt.Update(padded.data(), enciphered.data(), cipherBytes);
            decrypt.Update(enciphered.data(), back.data(), cipherBytes);
        });
    // Against the same road built from OpenSSL and zlib parts, at the sizes the game sends
    // (a play or a turn notice is about 200 bytes) and larger.
    Pipeline pipeline(key, false);
    MessageRecord piped;
    std::printf(
        "codec_side_kelt: PeerEntry::BuildMessageFrames (CNxlCodec, kelt's Aes %s, "
        "NxlCrc32 = libdeflate_crc32 per frame) then PeerEntry::Receive on another entry\n",
        aes.UsesAesNi() ? "aes-ni" : "portable");
    std::printf(
        "codec_side_pipeline: EVP_CipherUpdate aes-128-ecb (contexts keyed once), "
        "NxlCrc32 = libdeflate_crc32 per frame, one buffer per stage\n");
    double codecRoad2 = 0, pipelineRoad = 0;
    for (const size_t size : {size_t{200}, size_t{1024}, size_t{4000}}) {
        MessageRecord sized;
        sized.header.SetRequestId(44);
        sized.data = RandomBytes(size, 7);
        CodecRoad sizedRoad(sized, codec);
        const auto [road, piping] = ThroughputPair(
            size, [&] { roadOk &= sizedRoad.Run(); },
            [&] { roadOk &= pipeline.RoundTrip(sized, piped) && piped == sized; });
        std::printf("codec_roundtrip_%zu_MBps: %.1f\n", size, road);
        std::printf("pipeline_roundtrip_%zu_MBps: %.1f\n", size, piping);
        std::printf("codec_vs_pipeline_%zu: %.3f\n", size, road / piping);
        if (size == 200) {
            codecRoad2 = road;
            pipelineRoad = piping;
        }
    }
    // The same with compression on, on text-like data.
    MessageRecord text;
    text.header.SetRequestId(43);
    text.data = TextBytes(4000, 6);
    const CNxlCodec zipCodec(key, 128, NXL_CIPHER_AES, NXL_COMPRESS_ZLIB);
    Pipeline zipPipeline(key, true);
    CodecRoad zipRoadRun(text, zipCodec);
    const auto [zipRoad, zipPipelineRoad] = ThroughputPair(
        text.data.size(), [&] { roadOk &= zipRoadRun.Run(); },
        [&] { roadOk &= zipPipeline.RoundTrip(text, piped) && piped == text; });
    std::printf("codec_roundtrip_ok: %d\n", roadOk ? 1 : 0);
    std::printf("codec_roundtrip_MBps: %.1f\n", codecRoad);
    std::printf("openssl_encrypt_decrypt_MBps: %.1f\n", cipherOnly);
    std::printf("codec_vs_openssl: %.3f\n", codecRoad / cipherOnly);
    std::printf("codec_vs_pipeline: %.3f\n", codecRoad2 / pipelineRoad);  // at 200 bytes
    std::printf("codec_zlib_roundtrip_MBps: %.1f\n", zipRoad);
    std::printf("pipeline_zlib_roundtrip_MBps: %.1f\n", zipPipelineRoad);
    std::printf("codec_zlib_vs_pipeline: %.3f\n", zipRoad / zipPipelineRoad);
    return roadOk;
}

// Request/reply through CNxlSocket to an echoing peer, against a raw TCP ping-pong of the
// same number of bytes each way; false if a request failed or the peer could not be reached.
bool RunRequests(const std::vector<uint8_t>& key) {
    constexpr int kBatches = 20;
    constexpr int kBatch = 250;
    MessageRecord request;
    request.header.SetRequestId(7);
    request.data = RandomBytes(200, 4);
    MessageOrigin origin;
    origin.SetExpectReply(1);
    CNxlBuffer wire;
    PeerEntry counting;
    const CNxlCodec codec(key, 128, NXL_CIPHER_AES, 0);
    counting.BuildMessageFrames(request, codec, true, true, wire);
    TcpPingPong tcp(wire.Size());

    // One thread answers both sides: the kelt peer's, which serves the raw echo's rounds when
    // a message that wants no reply tells it to. How soon a sleeping thread wakes depends on
    // its CPU (on a virtual machine by 10 us and more), and two answering threads settle on
    // different CPUs for a whole run: the pair would compare CPUs.
    constexpr int kSettle = 5;  // the first round trips of each batch are not counted
    constexpr int32_t kServeRawId = 8;
    kelt::test::NxlTestPeer peer(kelt::test::NxlTestPeer::Options{
        NxlCodecSettings{key, 128, NXL_CIPHER_AES, 0}, true, true, false});
    peer.SetHandler([&tcp, echo = kelt::test::NxlTestPeer::EchoHandler()](
                        kelt::test::NxlTestPeer& answering, const NxlDelivery& delivery) {
        if (delivery.origin.ExpectReply() == 0 &&
            delivery.record.header.RequestId() == kServeRawId) {
            tcp.Echo().Serve(kSettle + kBatch);
            return;
        }
        echo(answering, delivery);
    });
    if (!peer.Start()) {
        std::fprintf(stderr, "kelt-bench-net: test peer did not start\n");
        return false;
    }
    CNxlSocket connection(NxlCodecSettings{key, 128, NXL_CIPHER_AES, 0});
    if (!connection.Open("127.0.0.1", peer.Port(), CNxlSocket::kConnectTimeoutS, nullptr, false,
                         reinterpret_cast<const uint8_t*>(kNxlGreetingText), kNxlGreetingLength,
                         0)) {
        std::fprintf(stderr, "kelt-bench-net: could not connect to the test peer\n");
        return false;
    }
    MessageOrigin serveRawOrigin;
    MessageRecord serveRaw;
    serveRaw.header.SetRequestId(kServeRawId);

    // Alternating batches, so that both see the same machine: each pair waits for its reply
    // the same way, first looking for it as Request does by default, then sleeping at once.
    struct Series {
        const char* name;
        std::chrono::microseconds spin;
        std::vector<double> request, tcp;
    };
    Series series[] = {{"spin", CNxlSocket::kDefaultReplySpin, {}, {}},
                       {"block", std::chrono::microseconds(0), {}, {}}};
    int failures = 0;
    for (int batch = 0; batch < kBatches + 1; ++batch) {
        const bool warmUp = batch == 0;
        for (Series& s : series) {
            connection.SetReplySpin(s.spin);
            for (int i = 0; i < kSettle + kBatch; ++i) {
                MessageRecord reply;
                int32_t timedOut = 0;
                const auto start = Clock::now();
                if (!connection.Request(origin, request, &reply, &timedOut, {.timeoutMs = 5000})) {
                    ++failures;
                }
                if (!warmUp && i >= kSettle) {
                    s.request.push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                }
            }
            if (!connection.Request(serveRawOrigin, serveRaw, nullptr, nullptr, {})) {
                ++failures;
            }
            for (int i = 0; i < kSettle + kBatch; ++i) {
                const double rtt = tcp.RoundTrip(s.spin);
                if (rtt < 0) {
                    ++failures;
                } else if (!warmUp && i >= kSettle) {
                    s.tcp.push_back(rtt);
                }
            }
        }
    }
    connection.Close();

    // What each side of the pair does, so that the ratio reads right.
    std::printf(
        "request_side_kelt: CNxlSocket::Request to a kelt test peer that echoes; the "
        "request and its reply are each AES-128 encoded, cut into frames with CRC-32, "
        "sent and decoded on arrival (by the client and by the peer)\n");
    std::printf(
        "request_side_tcp: plain TCP send and recv of the same bytes each way on "
        "loopback, written back by the thread that answers the kelt requests; no cipher, "
        "no CRC\n");
    std::printf(
        "request_wait: the plain pair looks for the reply (non-blocking recv) for %lld us "
        "before it blocks, as Request does; the _block pair blocks at once on both "
        "sides\n",
        static_cast<long long>(CNxlSocket::kDefaultReplySpin.count()));
    std::printf("request_bytes_on_wire: %zu\n", wire.Size());
    std::printf("request_failures: %d\n", failures);
    for (const Series& s : series) {
        for (const auto& [p, label] : {std::pair{0.50, "p50"}, std::pair{0.99, "p99"}}) {
            const double r = Percentile(s.request, p), t = Percentile(s.tcp, p);
            // The default (spinning) pair keeps the names it always had.
            const std::string suffix =
                std::string(label) + (s.spin == CNxlSocket::kDefaultReplySpin ? "" : "_block");
            std::printf("request_rtt_%s_us: %.1f\n", suffix.c_str(), r);
            std::printf("tcp_rtt_%s_us: %.1f\n", suffix.c_str(), t);
            std::printf("request_vs_tcp_%s: %.3f\n", suffix.c_str(), r / t);
        }
    }
    return failures == 0;
}

}  // namespace

// --request-only / --codec-only: one half alone (for profiling it).
int main(int argc, char** argv) {
    const bool requestOnly = argc > 1 && std::strcmp(argv[1], "--request-only") == 0;
    const bool codecOnly = argc > 1 && std::strcmp(argv[1], "--codec-only") == 0;
    const std::vector<uint8_t> key = RandomBytes(16, 1);
    const bool codecOk = requestOnly || RunCodec(key);
    return (codecOnly || RunRequests(key)) && codecOk ? 0 : 1;
}
