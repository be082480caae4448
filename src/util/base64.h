// Standard Base64 (RFC 4648 alphabet with "+" and "/", padded with "=").
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace zarnix {

std::string base64_encode(std::span<const std::byte> bytes);

}  // namespace zarnix
