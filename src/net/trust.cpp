#include "net/trust.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace zarnix::net {

namespace {

Result<void> add_ca_file(X509_STORE* store, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (!in) return fail("cannot read CA file " + path);
  std::string pem = buffer.str();
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
    ++added;
  }
  BIO_free(bio);
  ERR_clear_error();
  if (added == 0) return fail("no certificate in CA file " + path);
  return {};
}

// Where this libcurl build looks for the system's certificates.
std::pair<std::string, std::string> system_ca_locations() {
  std::string file = X509_get_default_cert_file();
  std::string dir = X509_get_default_cert_dir();
  if (CURL* e = curl_easy_init()) {
    char* p = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_CAINFO, &p) == CURLE_OK && p) file = p;
    p = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_CAPATH, &p) == CURLE_OK && p) dir = p;
    curl_easy_cleanup(e);
  }
  return {file, dir};
}

// Whether dir holds certificates under their subject hash ("1a2b3c4d.0"),
// the form OpenSSL can look up one at a time.
bool has_hashed_certificates(const std::string& dir) {
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t dot = name.find('.');
    if (dot == 8 && dot + 1 < name.size() &&
        std::all_of(name.begin(), name.begin() + 8, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }) &&
        std::all_of(name.begin() + 9, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return true;
  }
  return false;
}

// A store that trusts the system's certificates. The hashed directory is
// read lazily, a certificate at a time as handshakes ask for issuers, and
// keeps only those in memory; the whole bundle file (some 140 certificates
// parsed up front, most of a megabyte of heap) is the fallback for a machine
// without one.
X509_STORE* new_system_store() {
  X509_STORE* s = X509_STORE_new();
  if (!s) return nullptr;
  static const auto locations = system_ca_locations();
  const auto& [file, dir] = locations;
  if (!(has_hashed_certificates(dir) && X509_STORE_load_path(s, dir.c_str()) == 1))
    X509_STORE_load_file(s, file.c_str());
  ERR_clear_error();
  return s;
}

// The system's store, shared by every client that adds no CA of its own.
X509_STORE* system_store() {
  static X509_STORE* store = new_system_store();
  return store;
}

}  // namespace

Result<X509_STORE*> build_trust(const std::string& extra_ca_file) {
  if (extra_ca_file.empty()) {
    X509_STORE* system = system_store();
    if (!system) return fail("cannot create a certificate store");
    X509_STORE_up_ref(system);
    return system;
  }
  X509_STORE* store = new_system_store();
  if (!store) return fail("cannot create a certificate store");
  if (auto added = add_ca_file(store, extra_ca_file); !added) {
    X509_STORE_free(store);
    return std::unexpected(added.error());
  }
  return store;
}

}  // namespace zarnix::net
