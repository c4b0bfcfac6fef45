/*
 * Makes throwaway P-256 keys and X.509 certificates with OpenSSL and writes them as PEM files. Two
 * self-signed authorities are made first, then four server certificates signed by one or the
 * other, which differ in host name, validity or signer. A failure to make a key, add an extension,
 * sign or write ends the process through die().
 */
#include "testpki.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct Deleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    void operator()(X509* x) const { X509_free(x); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter>;
using Cert = std::unique_ptr<X509, Deleter>;

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "test certificates: %s failed\n", what);
    std::abort();
}

Key make_key() {
    Key key(EVP_EC_gen("P-256"));
    if (!key) die("key generation");
    return key;
}

// The context gives OpenSSL the certificate itself, from which the value "hash" derives the key
// identifier, so the public key must be set before this is called. X509_add_ext stores a copy,
// hence the free afterwards.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || !X509_add_ext(cert, ext, -1)) die("certificate extension");
    X509_EXTENSION_free(ext);
}

// days_from/days_to are offsets from now; a negative days_to makes an expired certificate.
Cert make_cert(const char* cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, bool ca,
               const char* san, long days_from, long days_to) {
    // Counts up across calls, so no two certificates of one authority share a serial number.
    static long serial = 1;
    Cert cert(X509_new());
    // The field counts from zero: 2 means version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Offsets are turned into seconds: -10 and -2 days give -864000 and -172800, a certificate
    // that ran out two days ago.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), days_from * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days_to * 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                               -1, -1, 0);
    // Without an issuer the certificate names itself as issuer, so its subject must already be
    // filled in; the caller then passes its own key as issuer_key.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (ca) {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        add_ext(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
        add_ext(cert.get(), signer, NID_subject_alt_name, san);
        add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    // Comes last because the signature covers every field and extension set above.
    if (!X509_sign(cert.get(), issuer_key, EVP_sha256())) die("signing");
    return cert;
}

void write_cert(const QString& path, X509* cert) {
    FILE* f = std::fopen(path.toLocal8Bit().constData(), "w");
    if (!f || !PEM_write_X509(f, cert)) die("writing a certificate");
    std::fclose(f);
}

void write_key(const QString& path, EVP_PKEY* key) {
    FILE* f = std::fopen(path.toLocal8Bit().constData(), "w");
    if (!f || !PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr)) {
        die("writing a key");
    }
    std::fclose(f);
}

}  // namespace

TestPki make_test_pki(const QString& dir) {
    const char* local = "IP:127.0.0.1,DNS:localhost";
    // One key serves all four server certificates, so a server can switch between them and keep
    // the same key file.
    Key ca_key = make_key(), rogue_key = make_key(), key = make_key();
    Cert ca = make_cert("Sorvane Test CA", ca_key.get(), nullptr, ca_key.get(), true, "", -1, 30);
    Cert rogue =
        make_cert("Unknown CA", rogue_key.get(), nullptr, rogue_key.get(), true, "", -1, 30);

    TestPki pki;
    pki.ca = dir + "/ca.pem";
    pki.server_cert = dir + "/server.pem";
    pki.server_key = dir + "/server.key";
    pki.wronghost_cert = dir + "/wronghost.pem";
    pki.expired_cert = dir + "/expired.pem";
    pki.rogue_cert = dir + "/rogue.pem";
    write_cert(pki.ca, ca.get());
    write_key(pki.server_key, key.get());
    // The temporary certificate lives until the end of the full statement, so the raw pointer
    // stays valid during the write.
    write_cert(
        pki.server_cert,
        make_cert("127.0.0.1", key.get(), ca.get(), ca_key.get(), false, local, -1, 30).get());
    write_cert(pki.wronghost_cert, make_cert("wrong.example", key.get(), ca.get(), ca_key.get(),
                                             false, "DNS:wrong.example", -1, 30)
                                       .get());
    write_cert(
        pki.expired_cert,
        make_cert("127.0.0.1", key.get(), ca.get(), ca_key.get(), false, local, -10, -2).get());
    // The second authority's own certificate is never written out.
    write_cert(pki.rogue_cert,
               make_cert("127.0.0.1", key.get(), rogue.get(), rogue_key.get(), false, local, -1, 30)
                   .get());
    return pki;
}

const TestPki& test_pki() {
    // Must be declared before pki, which writes into this folder; the folder is removed when the
    // process exits normally.
    static QTemporaryDir dir;
    static const TestPki pki = make_test_pki(dir.path());
    return pki;
}
