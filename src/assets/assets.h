// The built front end, embedded in the program: every file of web/dist stored
// Brotli-compressed in a static table generated at build time by tools/packer.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zarnix::assets {

struct Asset {
  std::string_view path;      // from the site root, e.g. "/index.html"
  std::string_view mime;      // e.g. "text/html"
  std::span<const unsigned char> brotli;  // the stored, compressed bytes
  std::size_t decoded_size;
};

// The whole table, sorted by path.
std::span<const Asset> all();
// The entry for a path ("/" means "/index.html"), or nullptr.
const Asset* find(std::string_view path);
// The decompressed bytes of an entry.
std::optional<std::string> decode(const Asset& asset);

// The page's content-security policy: the seven directives, with the SHA-256
// digests of the two script files added as allowed script sources.
std::string content_security_policy();

}  // namespace zarnix::assets
