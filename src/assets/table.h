// The generated half of the asset table: zarnix-packer writes the definitions
// into the build folder (generated/assets_table.cpp).
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "assets/assets.h"

namespace zarnix::assets::table {

// Every embedded file, sorted by path (byte order).
std::span<const Asset> entries();
// The policy sources of the script files, each "'sha256-<Base64>'".
std::span<const std::string_view> script_digests();

}  // namespace zarnix::assets::table
