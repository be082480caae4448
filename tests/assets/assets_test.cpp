/*
 * Compares the embedded asset table with the folder it was packed from, and checks lookup, types,
 * refusal of damaged data and the content security policy. packed_files() reads that folder while
 * the test runs and is the reference for both the table and the script digests. ZARNIX_ASSETS_DIR
 * must therefore name the same build of the folder as the one embedded, or bytes and digests
 * differ.
 */
#include "assets/assets.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace zarnix::assets {
namespace {

namespace fs = std::filesystem;

// Every file of the packed folder, by its path from the site root.
std::map<std::string, std::string> packed_files() {
  std::map<std::string, std::string> files;
  const fs::path root = ZARNIX_ASSETS_DIR;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // Binary mode keeps line ends as they are, which matters for sizes and digests on Windows.
    std::ifstream in(entry.path(), std::ios::binary);
    // generic_string gives forward slashes on each platform, so with the leading slash the key has
    // the form of a URL path.
    files["/" + fs::relative(entry.path(), root).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

std::string sha256_base64(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  // EVP_EncodeBlock writes four characters for each three bytes begun, plus a NUL that its result
  // does not count. The 32-byte digest gives 44 characters, well within 128.
  unsigned char text[128];
  int written = EVP_EncodeBlock(text, digest, static_cast<int>(length));
  return std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(written));
}

// Keeps empty parts, and gives a text without the separator back as one part. The separator must
// not be empty, or the search would stay at the same place forever.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos;
       start = at + separator.size())
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

TEST(AssetsTest, EveryPackedFileDecodesToItsBuiltBytes) {
  const auto files = packed_files();
  ASSERT_FALSE(files.empty());
  ASSERT_TRUE(files.contains("/index.html"));
  EXPECT_EQ(all().size(), files.size());
  for (const auto& [path, bytes] : files) {
    const Asset* asset = find(path);
    ASSERT_NE(asset, nullptr) << path;
    EXPECT_EQ(asset->path, path);
    EXPECT_EQ(asset->decoded_size, bytes.size()) << path;
    auto decoded = decode(*asset);
    ASSERT_TRUE(decoded) << path;
    // Compared inside EXPECT_TRUE so that a mismatch prints the path and not two whole files.
    EXPECT_TRUE(*decoded == bytes) << path;
  }
}

TEST(AssetsTest, TableIsSortedAndLookedUpByExactPath) {
  auto table = all();
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const Asset& a, const Asset& b) { return a.path < b.path; }));
  // Sorting puts equal paths side by side, so looking at neighbours is enough to rule out
  // duplicates.
  EXPECT_TRUE(std::adjacent_find(table.begin(), table.end(), [](const Asset& a, const Asset& b) {
                return a.path == b.path;
              }) == table.end());

  ASSERT_NE(find("/index.html"), nullptr);
  // Compares pointers: the root leads to the very same entry as the page.
  EXPECT_EQ(find("/"), find("/index.html"));
  // Near misses of real paths: no leading slash, other case, a cut or extended name, a bare
  // directory, and one that sorts late.
  for (const char* missing : {"", "index.html", "/index.htm", "/INDEX.HTML", "/index.html/",
                              "/assets", "/assets/", "/missing.js", "/zzz"})
    EXPECT_EQ(find(missing), nullptr) << missing;
}

TEST(AssetsTest, TypesFollowTheFileKind) {
  EXPECT_EQ(find("/index.html")->mime, "text/html");
  int scripts = 0, styles = 0;
  for (const Asset& asset : all()) {
    if (asset.path.ends_with(".js")) {
      EXPECT_EQ(asset.mime, "text/javascript") << asset.path;
      ++scripts;
    }
    if (asset.path.ends_with(".css")) {
      EXPECT_EQ(asset.mime, "text/css") << asset.path;
      ++styles;
    }
  }
  // Without these counts the loop would also pass on a table that holds no script or style at all.
  EXPECT_GE(scripts, 1);
  EXPECT_GE(styles, 1);
}

TEST(AssetsTest, DamagedDataIsRefused) {
  const Asset* page = find("/index.html");
  ASSERT_NE(page, nullptr);
  Asset truncated = *page;
  // Only the copy's view is shortened; the embedded bytes stay as they are.
  truncated.brotli = page->brotli.first(page->brotli.size() / 2);
  EXPECT_FALSE(decode(truncated));
  Asset wrong_size = *page;
  // The data is intact here and only the stated size is one too large, so decode must compare
  // sizes as well.
  wrong_size.decoded_size = page->decoded_size + 1;
  EXPECT_FALSE(decode(wrong_size));
}

TEST(AssetsTest, PolicyHasTheSevenDirectivesWithTheScriptDigests) {
  const auto directives = split(content_security_policy(), "; ");
  ASSERT_EQ(directives.size(), 7u) << content_security_policy();

  std::string default_src = "default-src 'self'";
  int scripts = 0;
  for (const auto& [path, bytes] : packed_files())
    if (path.starts_with("/assets/") && path.ends_with(".js")) {
      // The map iterates by path, so the policy has to list its digests in path order. Each is the
      // Base64 of the raw digest, the form a policy expects, and not of its hex text.
      default_src += " 'sha256-" + sha256_base64(bytes) + "'";
      ++scripts;
    }
  ASSERT_GE(scripts, 1);

  const std::vector<std::string> expected = {
      default_src,
      "connect-src 'self' ipc: http://ipc.localhost",
      "img-src 'self' asset: data: https://raw.githubusercontent.com "
      "https://user-images.githubusercontent.com https://github.com "
      "https://github.com/user-attachments/ https://private-user-images.githubusercontent.com "
      "https://objects.githubusercontent.com",
      "style-src 'self' 'unsafe-inline'",
      "object-src 'none'",
      "frame-src 'none'",
      "base-uri 'none'",
  };
  EXPECT_EQ(directives, expected);
}

}  // namespace
}  // namespace zarnix::assets
