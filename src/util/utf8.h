// Byte-level UTF-8 checks, without ICU: cheap enough for every response body.
#pragma once

#include <cstddef>
#include <string_view>

namespace zarnix::unicode {

// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing
// above U+10FFFF, no truncated sequence at the end.
bool is_valid_utf8(std::string_view bytes);

// The first `count` scalar values of valid UTF-8 text (all of it when shorter).
std::string_view utf8_prefix(std::string_view valid, std::size_t count);

}  // namespace zarnix::unicode
