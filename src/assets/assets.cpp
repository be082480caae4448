#include "assets/assets.h"

#include <brotli/decode.h>

#include <algorithm>

#include "assets/table.h"
#include "config/config.h"

namespace zarnix::assets {

std::span<const Asset> all() { return table::entries(); }

const Asset* find(std::string_view path) {
  if (path == "/") path = "/index.html";
  auto table = all();
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const Asset& a, std::string_view p) { return a.path < p; });
  return it != table.end() && it->path == path ? &*it : nullptr;
}

std::optional<std::string> decode(const Asset& asset) {
  std::string out(asset.decoded_size, '\0');
  std::size_t size = out.size();
  auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size,
                                        reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.decoded_size) return std::nullopt;
  return out;
}

std::string content_security_policy() {
  // The page is built for the production hosts, whatever a test routes them to.
  const Hosts hosts;
  auto https = [](const std::string& host) { return " https://" + host; };
  // There is no script-src: scripts fall back to default-src, so the digests
  // go there beside 'self'. That allows exactly what a script-src of 'self'
  // and the digests would, and keeps the seven directives as they are.
  std::string default_src = "default-src 'self'";
  for (auto digest : table::script_digests()) (default_src += ' ') += digest;
  return default_src +
         "; connect-src 'self' ipc: http://ipc.localhost"
         "; img-src 'self' asset: data:" +
         https(hosts.github_raw) + https(hosts.github_user_images) + https(hosts.github_web) +
         https(hosts.github_web + "/user-attachments/") +
         https(hosts.github_private_user_images) + https(hosts.github_objects) +
         "; style-src 'self' 'unsafe-inline'"
         "; object-src 'none'"
         "; frame-src 'none'"
         "; base-uri 'none'";
}

}  // namespace zarnix::assets
