/*
 * Turns a Markdown release body into plain display lines in one pass. Each line is trimmed, then
 * dropped, taken as the end of the notes, or stripped of its marks and appended; a final loop
 * removes trailing white space. The checks run in order, so a heading inside a code block neither
 * ends the notes nor shows up.
 */
#include <string>
#include <string_view>
#include <vector>

#include "update/update.h"
#include "util/unicode.h"

namespace zarnix::update {
namespace {

constexpr std::size_t kNotesLimit = 8191;

bool is_hex(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

// One of the line's white-space separated words is exactly 64 hexadecimal digits.
bool names_a_sha256(std::string_view line) {
  std::size_t run = 0;
  bool word_is_hex = true;
  auto word_end = [&] { return run == 64 && word_is_hex; };
  for (char32_t c : unicode::code_points(line)) {
    if (unicode::is_white_space(c)) {
      if (word_end()) return true;
      run = 0;
      word_is_hex = true;
      continue;
    }
    ++run;
    if (!is_hex(c)) word_is_hex = false;
  }
  return word_end();
}

// Searching again from the same position also catches a match formed by the bytes that close up
// after an erase.
void remove_all(std::string& text, std::string_view what) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
    text.erase(at, what.size());
}

}  // namespace

std::string clean_release_notes(std::string_view body) {
  std::string out;
  bool in_code = false;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t newline = body.find('\n', start);
    std::string_view raw = body.substr(start, newline == std::string_view::npos
                                                  ? std::string_view::npos
                                                  : newline - start);
    start = newline == std::string_view::npos ? body.size() : newline + 1;
    if (newline != std::string_view::npos && raw.ends_with('\r')) raw.remove_suffix(1);

    std::string_view line = unicode::trim_white_space(raw);
    // The fence line itself is dropped too; a block that is never closed swallows the rest of the
    // body.
    if (line.starts_with("```")) {
      in_code = !in_code;
      continue;
    }
    if (line.empty() || in_code) continue;
    if (line.starts_with('|')) continue;
    if (line == "---") continue;
    if (line.starts_with('#')) {
      std::size_t text_at = line.find_first_not_of('#');
      std::string_view heading =
          unicode::trim_white_space(text_at == std::string_view::npos ? "" : line.substr(text_at));
      if (heading.find("校验") != std::string_view::npos ||
          heading.find("SHA") != std::string_view::npos || heading.starts_with("下载"))
        break;
      continue;
    }
    if (names_a_sha256(line)) continue;

    std::string kept(line);
    remove_all(kept, "**");
    remove_all(kept, "`");
    // Emphasis has to go first: "**- x**" becomes "- x" and only then "• x".
    if (kept.starts_with("- ") || kept.starts_with("* ")) kept.replace(0, 2, "• ");
    // A line that does not fit is left out whole, so no character is cut in half. The "\n" is not
    // counted here because the last one is trimmed below.
    if (out.size() + kept.size() > kNotesLimit) break;
    out += kept;
    out += '\n';
  }
  // Trailing white space goes, the last "\n" with it.
  while (!out.empty()) {
    // Steps back over continuation bytes (10xxxxxx) to the start of the last character, since
    // white space such as U+3000 takes three bytes.
    std::size_t last = out.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(out[last]) & 0xC0) == 0x80) --last;
    auto points = unicode::code_points(std::string_view(out).substr(last));
    if (points.size() != 1 || !unicode::is_white_space(points[0])) break;
    out.resize(last);
  }
  return out;
}

}  // namespace zarnix::update
