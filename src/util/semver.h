// Semantic versions (semver.org 2.0.0): "MAJOR.MINOR.PATCH", an optional
// "-" pre-release and an optional "+" build part, read strictly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarnix::semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without "-"; empty when none
  std::string build;        // without "+"; empty when none
};

// Nothing unless the whole text is a valid version: numbers without leading
// zeros that fit 64 bits, non-empty dot-separated identifiers of [0-9A-Za-z-],
// numeric pre-release identifiers without leading zeros.
std::optional<Version> parse(std::string_view text);

// The canonical text: the three numbers, then "-" pre-release and "+" build when present.
std::string to_string(const Version& version);

}  // namespace zarnix::semver
