#pragma once

// A fresh self-signed P-256 certificate and its key, for the loopback
// servers of the tests (valid from an hour ago for a day).
#include <openssl/types.h>

#include <string>

namespace linkhaul::testing {

class TestCertificate {
public:
    // altNames: the subject's other names as OpenSSL writes them
    // ("DNS:host.example,IP:127.0.0.1"); none when empty.
    explicit TestCertificate(const std::string& commonName, const std::string& altNames = {});
    ~TestCertificate();
    TestCertificate(const TestCertificate&) = delete;
    TestCertificate& operator=(const TestCertificate&) = delete;

    [[nodiscard]] X509* certificate() const { return cert_; }
    [[nodiscard]] EVP_PKEY* key() const { return key_; }
    // Both in PEM files, for servers that read them; false when not written.
    [[nodiscard]] bool writePem(const std::string& certPath, const std::string& keyPath) const;
    // The certificate alone in PEM, for a client to trust.
    [[nodiscard]] std::string certificatePem() const;

private:
    EVP_PKEY* key_;
    X509* cert_;
};

}  // namespace linkhaul::testing
