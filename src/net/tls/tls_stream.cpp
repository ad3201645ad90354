/*
 * Wraps one OpenSSL session so that each operation makes a single attempt and reports a Status.
 * The factories fix the role, client or server; Handshake, Read and Write then pass their return
 * code through Finish, the one place where OpenSSL's errors are interpreted. The caller keeps the
 * socket, does the waiting and repeats the call.
 */
#include "net/tls/tls_stream.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include "net/tls/certificate.h"

namespace kelt::net::tls {

namespace {

// SSL_new takes its own reference to the context, while SSL_set_fd leaves fd to the caller:
// freeing the session does not close the socket.
std::unique_ptr<SSL, SslFree> NewSession(SSL_CTX* context, int fd) {
    if (context == nullptr) {
        return nullptr;
    }
    SslPtr ssl(SSL_new(context));
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) {
        return nullptr;
    }
    return ssl;
}

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};

}  // namespace

std::unique_ptr<CTlsStream> CTlsStream::ForServer(SSL_CTX* context, int fd) {
    SslPtr ssl = NewSession(context, fd);
    if (!ssl) {
        return nullptr;
    }
    SSL_set_accept_state(ssl.get());
    return std::unique_ptr<CTlsStream>(new CTlsStream(std::move(ssl)));
}

std::unique_ptr<CTlsStream> CTlsStream::ForClient(SSL_CTX* context, int fd) {
    SslPtr ssl = NewSession(context, fd);
    if (!ssl) {
        return nullptr;
    }
    SSL_set_connect_state(ssl.get());
    return std::unique_ptr<CTlsStream>(new CTlsStream(std::move(ssl)));
}

// Must directly follow the call that gave rc, on the same thread, because SSL_get_error also looks
// at the thread's error queue. An orderly close notice gives kClosed; a connection cut without one
// ends in the default case as kBroken.
CTlsStream::Result CTlsStream::Finish(int rc, size_t bytes) {
    if (rc > 0) {
        return {Status::kDone, bytes};
    }
    switch (SSL_get_error(ssl_.get(), rc)) {
        case SSL_ERROR_WANT_READ:
            return {Status::kWantRead, 0};
        case SSL_ERROR_WANT_WRITE:
            return {Status::kWantWrite, 0};
        case SSL_ERROR_ZERO_RETURN:
            return {Status::kClosed, 0};
        default:
            ERR_clear_error();  // the queue is per thread: leave nothing for the next session
            return {Status::kBroken, 0};
    }
}

CTlsStream::Result CTlsStream::Handshake() {
    return Finish(SSL_do_handshake(ssl_.get()), 0);
}

CTlsStream::Result CTlsStream::Read(uint8_t* data, size_t size) {
    size_t got = 0;
    // The _ex calls return 1 or 0 and give the byte count separately, so rc > 0 means success
    // whatever the count.
    const int rc = SSL_read_ex(ssl_.get(), data, size, &got);
    return Finish(rc, got);
}

CTlsStream::Result CTlsStream::Write(const uint8_t* data, size_t size) {
    size_t put = 0;
    const int rc = SSL_write_ex(ssl_.get(), data, size, &put);
    return Finish(rc, put);
}

// SSL_pending counts only bytes already deciphered; SSL_has_pending also sees a record that is
// buffered but not processed. The socket would not signal either of them again.
bool CTlsStream::HasPending() const {
    return SSL_pending(ssl_.get()) > 0 || SSL_has_pending(ssl_.get()) == 1;
}

void CTlsStream::Shutdown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    // OpenSSL rejects a shutdown during the handshake, so an unfinished session sends no notice.
    // The result is ignored, since the peer's own notice is not awaited.
    if (SSL_is_init_finished(ssl_.get()) == 1) {
        (void)SSL_shutdown(ssl_.get());
    }
    ERR_clear_error();
}

std::string CTlsStream::PeerFingerprint() const {
    // The get1 call returns a counted reference, which the deleter gives back.
    std::unique_ptr<X509, X509Free> cert(SSL_get1_peer_certificate(ssl_.get()));
    std::string hex;
    if (!cert || !DigestHex(cert.get(), &hex)) {
        return {};
    }
    return hex;
}

// Without a peer certificate cert is null, and MatchesPin answers false.
bool CTlsStream::PeerMatchesPin(const std::string& pinHex) const {
    std::unique_ptr<X509, X509Free> cert(SSL_get1_peer_certificate(ssl_.get()));
    return MatchesPin(cert.get(), pinHex);
}

}  // namespace kelt::net::tls
