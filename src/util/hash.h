// Incremental SHA-256 and SHA-512 (OpenSSL underneath), finished as
// lower-case hexadecimal text.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/ordered_sink.h"

namespace zarnix::hash {

enum class Algorithm { Sha256, Sha512 };

class Hasher {
 public:
  explicit Hasher(Algorithm algorithm);
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;
  ~Hasher();

  void update(std::string_view bytes);
  // The digest of everything fed so far; the hasher is spent afterwards.
  std::string finish_hex();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string sha256_hex(std::string_view bytes);

// SHA-256 (and SHA-512 when asked) on a thread of its own, for a stream whose
// other work (receiving, writing) costs about as much as the hashing: feed()
// copies the bytes into one of a few buffers and returns, the thread hashes
// the buffers in the order fed. At most kBuffers buffers of kBufferBytes
// exist at once; feed() waits while all of them are still being hashed.
class BackgroundHasher {
 public:
  static constexpr std::size_t kBuffers = 4;
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

  struct Digests {
    std::string sha256_hex;
    std::optional<std::string> sha512_hex;  // when asked for
  };

  explicit BackgroundHasher(bool with_sha512);
  // Dropped before finish(), it stops at once: what is still queued is not hashed.

  void feed(std::string_view bytes) { sink_.feed(bytes); }
  // Waits until everything fed is hashed; the hasher is spent afterwards.
  Digests finish();

 private:
  Hasher sha256_;
  std::optional<Hasher> sha512_;
  util::OrderedSink sink_;  // last: its thread stops before the hashers go
};

}  // namespace zarnix::hash
