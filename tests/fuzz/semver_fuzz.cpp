// The version reader against a small reader written from semver.org's
// grammar: both accept the same texts, read the same parts, and an accepted
// text is its own canonical form.
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "util/semver.h"

namespace {

// An empty `pre_release` or `build` means the part is absent: a bare "-" or "+" with nothing after
// it is refused.
struct Reference {
  std::uint64_t major, minor, patch;
  std::string pre_release, build;
};

bool alnum_or_hyphen(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}
// True for an empty text as well, so number() and identifiers() test for that first.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Gives at least one piece and keeps empty ones: "1..2" becomes "1", "" and "2", and the callers
// refuse the empty piece.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    auto dot = s.find('.');
    out.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

// <numeric identifier>: "0" or a digit 1-9 followed by digits; it must fit 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars reports a value past 64 bits as an error, so 18446744073709551616 is refused and
  // not wrapped.
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// "01" passes as a build identifier but not as a pre-release one; "0a" passes as both, since it is
// not numeric.
bool identifiers(std::string_view s, bool pre_release) {
  for (auto id : split_dots(s)) {
    if (id.empty()) return false;
    for (char c : id)
      if (!alnum_or_hyphen(c)) return false;
    // A numeric pre-release identifier has no leading zero.
    if (pre_release && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

std::optional<Reference> reference(std::string_view text) {
  Reference r;
  // The build part is cut off before the hyphen is looked for, because it may hold hyphens itself:
  // "1.0.0+a-b" has no pre-release. A second "+" ends up in the build part and is refused there.
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    r.build = text.substr(plus + 1);
    if (!identifiers(r.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  // The first hyphen starts the pre-release and later ones belong to it, so "1.0.0-a-b" has the
  // pre-release "a-b".
  auto hyphen = text.find('-');
  if (hyphen != std::string_view::npos) {
    r.pre_release = text.substr(hyphen + 1);
    if (!identifiers(r.pre_release, true)) return std::nullopt;
    text = text.substr(0, hyphen);
  }
  auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  r.major = *major, r.minor = *minor, r.patch = *patch;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::text(data, size);
  auto version = zarnix::semver::parse(text);
  auto expected = reference(text);
  FUZZ_CHECK(version.has_value() == expected.has_value());
  if (!version) return 0;
  FUZZ_CHECK(version->major == expected->major && version->minor == expected->minor &&
             version->patch == expected->patch);
  FUZZ_CHECK(version->pre_release == expected->pre_release && version->build == expected->build);
  // Nothing may be normalised on the way, so writing the parts out must give back the input byte
  // for byte.
  FUZZ_CHECK(zarnix::semver::to_string(*version) == text);
  return 0;
}
