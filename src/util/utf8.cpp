#include "util/utf8.h"

#include <simdjson.h>

namespace zarnix::unicode {

bool is_valid_utf8(std::string_view bytes) {
  // simdjson checks the same rules many bytes at a time.
  return simdjson::validate_utf8(bytes.data(), bytes.size());
}

std::string_view utf8_prefix(std::string_view valid, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < valid.size(); ++i) {
    if ((static_cast<unsigned char>(valid[i]) & 0xC0) != 0x80) {
      if (seen == count) return valid.substr(0, i);
      ++seen;
    }
  }
  return valid;
}

}  // namespace zarnix::unicode
