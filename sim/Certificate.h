#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace linkhaul::sim {

struct SslContextDeleter {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using SslContext = std::unique_ptr<SSL_CTX, SslContextDeleter>;

// A TLS server context with a fresh self-signed certificate for the service's host names
// (made at every start, so no key material lives in the repository), and that certificate
// in PEM form, for clients to trust.
struct SelfSigned {
    SslContext context;
    std::string certificatePem;
};

// Throws std::runtime_error when OpenSSL refuses.
[[nodiscard]] SelfSigned makeSelfSignedContext();

}  // namespace linkhaul::sim
