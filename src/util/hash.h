// Incremental SHA-256 and SHA-512 (OpenSSL underneath), finished as
// lower-case hexadecimal text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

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

}  // namespace zarnix::hash
