/*
 * Wraps OpenSSL's digest contexts for incremental hashing, and runs one or two of them behind an
 * ordered sink for streams. Bytes go in through update or feed, and a finish call ends the digest
 * and gives its hexadecimal text.
 */
#include "util/hash.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace zarnix::hash {

struct Hasher::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Hasher::Hasher(Algorithm algorithm) : impl_(std::make_unique<Impl>()) {
  const EVP_MD* md = algorithm == Algorithm::Sha256 ? EVP_sha256() : EVP_sha512();
  // Both are built into libcrypto; only an allocation failure could stop this.
  if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, md, nullptr) != 1) std::abort();
}

// Defaulted here because Impl is complete only in this file. A moved-from hasher has no Impl and
// may only be assigned to or destroyed.
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;
Hasher::~Hasher() = default;

void Hasher::update(std::string_view bytes) {
  EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size());
}

std::string Hasher::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(impl_->ctx, digest, &length);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xAF gives "af".
    hex.push_back(kDigits[digest[i] >> 4]);
    hex.push_back(kDigits[digest[i] & 0x0f]);
  }
  return hex;
}

std::string sha256_hex(std::string_view bytes) {
  Hasher h(Algorithm::Sha256);
  h.update(bytes);
  return h.finish_hex();
}

// The sink's callback captures this, so the object must stay at its address while the sink lives.
BackgroundHasher::BackgroundHasher(bool with_sha512)
    : sha256_(Algorithm::Sha256),
      sha512_(with_sha512 ? std::optional<Hasher>(std::in_place, Algorithm::Sha512) : std::nullopt),
      sink_(kBuffers, kBufferBytes, [this](std::string_view bytes) {
        sha256_.update(bytes);
        if (sha512_) sha512_->update(bytes);
        return true;
      }) {}

BackgroundHasher::Digests BackgroundHasher::finish() {
  // Must come first: until the sink has drained, its thread may still be updating the hashers.
  sink_.finish();
  Digests out{sha256_.finish_hex(), std::nullopt};
  if (sha512_) out.sha512_hex = sha512_->finish_hex();
  return out;
}

}  // namespace zarnix::hash
