#include "util/base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace zarnix {

std::string base64_encode(std::span<const std::byte> bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock takes an int length; feed it in blocks that keep it small.
  constexpr std::size_t kBlock = 3 * 1024 * 1024;
  std::size_t written = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
    std::size_t n = std::min(kBlock, bytes.size() - at);
    written += static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                        reinterpret_cast<const unsigned char*>(bytes.data() + at),
                        static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

}  // namespace zarnix
