/*
 * Builds a self-signed certificate in memory with OpenSSL and hands it out as PEM, either as one
 * string or as a certificate file and a key file. The constructor creates the key and the
 * certificate together and the destructor frees both. The two writers only read them, so every PEM
 * they produce comes from the same signed certificate.
 */
#include "TestCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace linkhaul::testing {

TestCertificate::TestCertificate(const std::string& commonName, const std::string& altNames)
    : key_(EVP_EC_gen("P-256")), cert_(X509_new()) {
    // The value 2 marks an X.509 version 3 certificate, which is needed for the subject-alt-name
    // extension added below.
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    // The validity window starts an hour back and ends a day ahead, so a check made now passes
    // even if the clocks differ a little.
    X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 86400);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    // Issuer and subject are the same name, so a client accepts this certificate only when it
    // trusts this very certificate.
    X509_set_issuer_name(cert_, name);
    if (!altNames.empty()) {
        X509V3_CTX context;
        // The certificate is passed as both issuer and subject because it signs itself.
        X509V3_set_ctx(&context, cert_, cert_, nullptr, nullptr, 0);
        X509_EXTENSION* extension =
            X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, altNames.c_str());
        // If OpenSSL cannot parse altNames, the certificate gets no extension and construction
        // still goes on.
        if (extension != nullptr) {
            X509_add_ext(cert_, extension, -1);
            X509_EXTENSION_free(extension);
        }
    }
    // Signing comes last, because any change made after it would break the signature.
    X509_sign(cert_, key_, EVP_sha256());
}

std::string TestCertificate::certificatePem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    std::string pem;
    // If the write fails, the returned string stays empty.
    if (bio != nullptr && PEM_write_bio_X509(bio, cert_) == 1) {
        char* data = nullptr;
        // A memory BIO's data is not NUL-terminated, so the text is copied by the length the BIO
        // reports.
        const long size = BIO_get_mem_data(bio, &data);
        pem.assign(data, static_cast<std::size_t>(size));
    }
    BIO_free(bio);
    return pem;
}

TestCertificate::~TestCertificate() {
    X509_free(cert_);
    EVP_PKEY_free(key_);
}

// Both files are opened before either is written. The result is false if either open or either
// write fails, and both files are closed in every case.
bool TestCertificate::writePem(const std::string& certPath, const std::string& keyPath) const {
    FILE* certFile = std::fopen(certPath.c_str(), "w");
    FILE* keyFile = std::fopen(keyPath.c_str(), "w");
    const bool written =
        certFile != nullptr && keyFile != nullptr && PEM_write_X509(certFile, cert_) == 1 &&
        PEM_write_PrivateKey(keyFile, key_, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    for (FILE* file : {certFile, keyFile}) {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    return written;
}

}  // namespace linkhaul::testing
