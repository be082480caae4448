/*
 * Text is decoded to code points, examined or filtered, and encoded again, with ICU supplying the
 * decoding, properties and case mapping. Malformed input raises no error: it turns into U+FFFD on
 * the way in, and an unencodable point does so on the way out. Trimming works on byte positions
 * instead and returns a view into the caller's text, which must outlive it.
 */
#include "util/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace zarnix::unicode {

std::vector<char32_t> code_points(std::string_view utf8) {
  std::vector<char32_t> out;
  // No point takes less than one byte, so the byte count is enough room.
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  int32_t length = static_cast<int32_t>(utf8.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    // Moves i past at least one byte even on a malformed sequence, so the loop ends.
    U8_NEXT_OR_FFFD(s, i, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

void append_utf8(std::string& out, char32_t point) {
  uint8_t buf[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(buf, n, 4, static_cast<UChar32>(point), error);
  // Surrogates and values above U+10FFFF cannot be encoded. The recursion is one level deep,
  // because U+FFFD itself can be.
  if (error) {
    append_utf8(out, 0xFFFD);
    return;
  }
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

std::string to_utf8(const std::vector<char32_t>& points) {
  std::string out;
  out.reserve(points.size());
  for (char32_t c : points) append_utf8(out, c);
  return out;
}

std::size_t count_code_points(std::string_view utf8) { return code_points(utf8).size(); }

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

std::string_view trim_white_space(std::string_view utf8) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  int32_t length = static_cast<int32_t>(utf8.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT_OR_FFFD(s, next, length, c);
    if (!is_white_space(static_cast<char32_t>(c))) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t prev = end;
    UChar32 c;
    // Steps back one whole character but not before start; a text of white space alone therefore
    // ends with start and end equal.
    U8_PREV_OR_FFFD(s, start, prev, c);
    if (!is_white_space(static_cast<char32_t>(c))) break;
    end = prev;
  }
  return utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool is_blank(std::string_view utf8) { return trim_white_space(utf8).empty(); }

std::string to_lower(std::string_view utf8) {
  auto text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // The root locale keeps the user's language out of it: "I" becomes "i" under Turkish settings
  // too.
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool is_alphanumeric(char32_t c) {
  auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// "My-App 2" gives "myapp2". Lower-casing comes last and sees the kept characters as one string,
// so mappings that depend on neighbours see the filtered text.
std::string name_key(std::string_view utf8) {
  std::string kept;
  for (char32_t c : code_points(utf8))
    if (is_alphanumeric(c)) append_utf8(kept, c);
  return to_lower(kept);
}

std::string sanitize_utf8(std::string_view bytes) { return to_utf8(code_points(bytes)); }

}  // namespace zarnix::unicode
