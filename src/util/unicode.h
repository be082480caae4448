// Unicode text helpers over UTF-8 strings (ICU underneath). Characters are
// Unicode scalar values; invalid sequences decode as U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zarnix::unicode {

std::vector<char32_t> code_points(std::string_view utf8);
std::string to_utf8(const std::vector<char32_t>& points);
void append_utf8(std::string& out, char32_t point);
std::size_t count_code_points(std::string_view utf8);

// The White_Space property.
bool is_white_space(char32_t c);
std::string_view trim_white_space(std::string_view utf8);
bool is_blank(std::string_view utf8);

// Full lower-casing (special casings included, locale independent).
std::string to_lower(std::string_view utf8);

// Alphabetic or numeric (Nd, Nl, No): what counts as a letter or digit.
bool is_alphanumeric(char32_t c);

// The letters and digits of a text, lower-cased; everything else dropped.
std::string name_key(std::string_view utf8);

// Invalid sequences replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

}  // namespace zarnix::unicode
