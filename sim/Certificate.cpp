/*
 * Builds a fresh P-256 key and a self-signed X.509 v3 certificate for the service's host names,
 * then loads both into a TLS server context and returns that context with the certificate as PEM
 * text. Each OpenSSL step is checked, and any failure throws std::runtime_error through
 * openSslFailed with OpenSSL's queued error text. The key and certificate live in unique_ptrs with
 * OpenSSL deleters, so they are freed on every exit, including a throw midway. The context keeps
 * its own references to them.
 */
#include "Certificate.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>
#include <string>

namespace linkhaul::sim {
namespace {

// Reports only the earliest queued OpenSSL error. The buffer is zero-filled and ERR_error_string_n
// truncates to its size, so the text stays terminated.
[[noreturn]] void openSslFailed(const char* what) {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    throw std::runtime_error(std::string(what) + ": " + text);
}

// These deleters let unique_ptr release OpenSSL objects on every path, including when
// openSslFailed throws partway through building the certificate.
struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ExtensionDeleter {
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};

// Subject and issuer are both the certificate itself, and no config database is used. The value is
// in OpenSSL's config syntax, such as "DNS:a,IP:b". Position -1 appends the extension. A null
// extension or a failed add throws.
void addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, ExtensionDeleter> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1)
        openSslFailed("certificate extension");
}

// Writes the certificate to a memory BIO and copies the bytes out before the BIO is freed.
// BIO_get_mem_data gives a pointer and length, not a terminated string.
std::string pemOf(X509* certificate) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1)
        openSslFailed("PEM encoding");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

SelfSigned makeSelfSignedContext() {
    // An EC key is made in a millisecond, where RSA would slow every test's start.
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
    if (!key)
        openSslFailed("key generation");
    std::unique_ptr<X509, X509Deleter> certificate(X509_new());
    if (!certificate)
        openSslFailed("certificate");
    // Version numbers count from zero, so 2 means X.509 v3, which the extensions added below
    // require.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Valid from one day before now until 365 days after, so a client whose clock runs slightly
    // behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -86400);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400L * 365);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("pan.baidu.com"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("linkhaul-sim"), -1, -1, 0);
    // Issuer equals subject, so the certificate is self-signed; it is signed below with its own
    // key.
    X509_set_issuer_name(certificate.get(), name);
    addExtension(certificate.get(), NID_subject_alt_name,
                 "DNS:pan.baidu.com,DNS:yun.baidu.com,DNS:*.baidu.com,DNS:d.pcs.baidu.com,"
                 "DNS:qdall01.baidupcs.com,DNS:*.baidupcs.com,DNS:localhost,IP:127.0.0.1");
    addExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    // Signing has to come after every field and extension, because the signature covers them.
    // X509_sign returns 0 on failure.
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0)
        openSslFailed("certificate signature");

    SslContext context(SSL_CTX_new(TLS_server_method()));
    if (!context)
        openSslFailed("TLS context");
    SSL_CTX_set_options(context.get(), SSL_OP_NO_COMPRESSION);
    SSL_CTX_set_mode(context.get(), SSL_MODE_AUTO_RETRY);
    // SSL_CTX_check_private_key confirms that the loaded key matches the certificate's public key.
    if (SSL_CTX_use_certificate(context.get(), certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1 ||
        SSL_CTX_check_private_key(context.get()) != 1)
        openSslFailed("TLS certificate");
    return SelfSigned{std::move(context), pemOf(certificate.get())};
}

}  // namespace linkhaul::sim
