// GitHub's release answer: every offered file is accepted again by the
// scorer, the offer is in score order, and each file read reads back the same
// from its object form. The digest reader agrees with its grammar.
#include <cctype>

#include "fuzz_check.h"
#include "release/release.h"
#include "release/scoring.h"

namespace {

using namespace zarnix::release;

constexpr std::string_view kRepo = "Owner/app";
constexpr std::string_view kWebHost = "github.com";

// "sha256:" + 64 or "sha512:" + 128 hexadecimal digits.
bool reference_digest(std::string_view text) {
  auto hex = [](std::string_view digits, std::size_t count) {
    if (digits.size() != count) return false;
    for (char c : digits)
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
  };
  if (text.starts_with("sha256:")) return hex(text.substr(7), 64);
  if (text.starts_with("sha512:")) return hex(text.substr(7), 128);
  return false;
}

const Asset kCatalogAsset{
    "app-1.0-setup.exe", 1048576,
    "sha256:abababababababababababababababababababababababababababababababab",
    "https://github.com/Owner/app/releases/download/v1.0/app-1.0-setup.exe"};

}  // namespace

// Byte 0: bit 7 tests the digest reader alone; otherwise the target
// processor (value mod 3) and whether the catalogue has a file (bit 2).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [choice, rest] = fuzz::split(data, size);
  if (choice & 0x80) {
    FUZZ_CHECK(parse_digest_text(rest) == reference_digest(rest));
    return 0;
  }
  static const char* const kTargets[] = {"x64", "x86", "ARM64"};
  std::string_view target = kTargets[(choice & 3) % 3];
  std::optional<Asset> catalog_asset;
  if (choice & 4) catalog_asset = kCatalogAsset;

  auto info = read_latest_release(kRepo, std::string(rest), catalog_asset, "ok", target, kWebHost);
  if (!info) return 0;
  std::vector<ScoredAsset> again;
  for (const auto& asset : info->assets) {
    // A file that took over the catalogue digest is scored as confirmed again.
    auto scored = score_github_asset(asset, kRepo, target, catalog_asset, kWebHost);
    FUZZ_CHECK(scored);
    FUZZ_CHECK(scored->asset == asset);
    again.push_back(*scored);
  }
  for (std::size_t i = 1; i < again.size(); ++i) {
    auto [score_a, webview_a, length_a] = asset_sort_key(again[i - 1]);
    auto [score_b, webview_b, length_b] = asset_sort_key(again[i]);
    FUZZ_CHECK(score_a >= score_b);
    if (score_a == score_b) {
      FUZZ_CHECK(webview_a <= webview_b);
      if (webview_a == webview_b) FUZZ_CHECK(length_a <= length_b);
    }
  }
  for (const auto& asset : info->assets) {
    nlohmann::json object{{"name", asset.name}, {"size", asset.size},
                          {"browser_download_url", asset.browser_download_url}};
    if (asset.digest) object["digest"] = *asset.digest;
    auto read = read_asset(object);
    FUZZ_CHECK(read && *read == asset);
  }
  return 0;
}
