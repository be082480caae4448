#include "util/hash.h"

#include <openssl/evp.h>

#include <algorithm>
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

BackgroundHasher::BackgroundHasher(bool with_sha512) : sha256_(Algorithm::Sha256) {
  if (with_sha512) sha512_.emplace(Algorithm::Sha512);
  free_.resize(kBuffers);
  for (auto& buffer : free_) buffer.reserve(kBufferBytes);
  thread_ = std::thread([this] { run(); });
}

BackgroundHasher::~BackgroundHasher() { stop(true); }

void BackgroundHasher::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    if (!current_) current_ = take_free();
    std::size_t n = std::min(kBufferBytes - current_->size(), bytes.size());
    current_->append(bytes.data(), n);
    bytes.remove_prefix(n);
    if (current_->size() == kBufferBytes) hand_over();
  }
}

BackgroundHasher::Digests BackgroundHasher::finish() {
  if (current_ && !current_->empty()) hand_over();
  stop(false);
  Digests out{sha256_.finish_hex(), std::nullopt};
  if (sha512_) out.sha512_hex = sha512_->finish_hex();
  return out;
}

std::string BackgroundHasher::take_free() {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return !free_.empty(); });
  std::string buffer = std::move(free_.back());
  free_.pop_back();
  buffer.clear();
  return buffer;
}

void BackgroundHasher::hand_over() {
  {
    std::lock_guard lock(mutex_);
    full_.push_back(std::move(*current_));
  }
  current_.reset();
  work_.notify_one();
}

void BackgroundHasher::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return !full_.empty() || closing_; });
    if (full_.empty() || dropping_) return;
    std::string buffer = std::move(full_.front());
    full_.pop_front();
    lock.unlock();
    sha256_.update(buffer);
    if (sha512_) sha512_->update(buffer);
    lock.lock();
    free_.push_back(std::move(buffer));
    room_.notify_one();
  }
}

void BackgroundHasher::stop(bool drop_queued) {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    dropping_ = drop_queued;
  }
  work_.notify_one();
  thread_.join();
}

}  // namespace zarnix::hash
