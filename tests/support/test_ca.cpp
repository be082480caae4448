// Certificates made at test time with OpenSSL: one CA per process, leaf
// certificates on demand. EC P-256 keys keep this quick.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "fake_server.h"

namespace zarnix::test {
namespace {

// OpenSSL objects are released by their own free functions, so the smart pointers below carry
// these deleters.
struct KeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct CertFree { void operator()(X509* c) const { X509_free(c); } };
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

Key make_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// The context names issuer and subject because values such as "hash" and "keyid:always" are
// computed from those certificates. X509_add_ext stores a copy, which is why ext is freed here.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Without an issuer this makes a self-signed CA certificate, with one a server certificate for the
// names in `san`. The issuer and its key go together: both null or both set.
Cert make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
               const std::string& san) {
  Cert cert(X509_new());
  X509* c = cert.get();
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(c, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the number within 16 bytes when encoded as a positive integer: a
  // first byte of 0xF3 becomes 0x73.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c));
  BN_free(bn);
  // Valid from one hour ago, so a slightly slow clock still accepts it, until 30 days from now.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 30L * 24 * 3600);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // The subject name must be set before this point, because a self-signed certificate copies its
  // own subject as issuer.
  X509* signer = issuer ? issuer : c;
  X509_set_issuer_name(c, X509_get_subject_name(signer));
  // The hash is taken over the public key set above. A server certificate's authority key
  // identifier in turn comes from this extension in the CA.
  add_ext(c, signer, NID_subject_key_identifier, "hash");
  if (issuer) {
    add_ext(c, signer, NID_authority_key_identifier, "keyid:always");
    add_ext(c, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(c, signer, NID_key_usage, "critical,digitalSignature");
    add_ext(c, signer, NID_ext_key_usage, "serverAuth");
    add_ext(c, signer, NID_subject_alt_name, san);
  } else {
    add_ext(c, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  // Signing comes last since the signature covers the fields and extensions set before it.
  check(X509_sign(c, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing");
  return cert;
}

// Takes over the BIO and frees it; the text is copied first because the memory belongs to the BIO.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(len));
  BIO_free(bio);
  return out;
}

std::string cert_pem(X509* c) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, c);
  return bio_text(bio);
}

std::string key_pem(EVP_PKEY* k) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, k, nullptr, nullptr, 0, nullptr, nullptr);
  return bio_text(bio);
}

// Files of this process, removed when it ends.
struct Scratch {
  std::filesystem::path dir;
  std::atomic<int> next{0};
  Scratch() {
    dir = std::filesystem::temp_directory_path() / ("zarnix-test-certs-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string write(const std::string& stem, const std::string& text) {
    // The shared counter keeps names distinct across stems. If the first use is a server
    // certificate, the files are ca-0.pem, server-1.pem and server-key-2.pem.
    auto path = dir / (stem + "-" + std::to_string(next++) + ".pem");
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

struct Authority {
  Key key;
  Cert cert;
  TestCa ca;
};

// The lambda runs once, on first use. Key and certificate stay alive with the PEM text because
// later server certificates are signed with them.
Authority& authority() {
  static Authority a = [] {
    Authority made;
    made.key = make_key();
    made.cert = make_cert(made.key.get(), "Zarnix Test CA", nullptr, nullptr, "");
    made.ca.ca_pem = cert_pem(made.cert.get());
    made.ca.ca_file = scratch().write("ca", made.ca.ca_pem);
    return made;
  }();
  return a;
}

bool looks_like_ip(const std::string& name) {
  return !name.empty() && (name.find_first_not_of("0123456789.") == std::string::npos ||
                           name.find(':') != std::string::npos);
}

}  // namespace

const TestCa& test_ca() { return authority().ca; }

// The returned file paths hold until the process ends, when the scratch folder is removed; the PEM
// strings have no such limit.
ServerCertificate issue_server_certificate(const std::vector<std::string>& names) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  Authority& a = authority();
  std::string san;
  for (const auto& n : names) {
    if (!san.empty()) san += ",";
    san += (looks_like_ip(n) ? "IP:" : "DNS:") + n;
  }
  Key key = make_key();
  Cert cert = make_cert(key.get(), names.empty() ? "localhost" : names.front().c_str(),
                        a.cert.get(), a.key.get(), san);
  ServerCertificate out;
  out.cert_pem = cert_pem(cert.get());
  out.key_pem = key_pem(key.get());
  out.cert_file = scratch().write("server", out.cert_pem);
  out.key_file = scratch().write("server-key", out.key_pem);
  return out;
}

}  // namespace zarnix::test
