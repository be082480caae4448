// Strict readers for command arguments. A missing key or a value of the wrong
// kind is refused with a text naming the key and the command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/json.h"
#include "util/result.h"

namespace zarnix::args {

struct Reader {
  const OrderedJson& args;
  std::string_view command;

  Result<std::string> text(std::string_view key) const;
  Result<bool> flag(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  Result<std::int64_t> i64(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<std::int64_t>> optional_i64(std::string_view key) const;
  Result<std::vector<std::string>> texts(std::string_view key) const;
  Result<std::vector<std::pair<std::uint64_t, std::uint64_t>>> ranges(std::string_view key) const;
  // "github" or "mirror"; absent or null reads as "github".
  Result<std::string> source(std::string_view key) const;
};

}  // namespace zarnix::args
