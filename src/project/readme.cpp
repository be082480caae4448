/*
 * Answers with a repository's README from the cache while its row is fresh, otherwise from the
 * network, and falls back to a stale row when the fetch fails. The text is cut before it is stored
 * and hashed, so the revision covers what is kept, not what was fetched. Translations are looked
 * up by that revision, which is computed anew on each read. The store is locked twice, for the
 * cache read and for the write, and stays free during the requests.
 */
#include "project/readme.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>

#include "store/caches.h"
#include "util/ascii.h"
#include "util/json.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace zarnix::project {
namespace {

// Matched against a name already lowered and with "_" turned into "-", so a new entry must be
// written in that form.
constexpr std::array<std::string_view, 7> kChineseNames{
    "readme.zh.md",    "readme-zh.md",    "readme.cn.md",     "readme-cn.md",
    "readme.zh-cn.md", "readme-zh-cn.md", "readme.zh-hans.md",
};
constexpr std::size_t kLinkLimit = 159;  // bytes

// Each "/"-separated segment non-empty, not starting with ".", of name characters only.
bool is_plain_relative_path(std::string_view link) {
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = link.find('/', start);
    std::string_view segment =
        link.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment.empty() || segment.front() == '.') return false;
    if (!std::all_of(segment.begin(), segment.end(), ascii::is_name_char)) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::optional<std::string_view> chinese_link_in(std::string_view piece) {
  // Drops what follows the link: "docs/README_CN.md) and more" becomes "docs/README_CN.md".
  // Without a stop character the whole piece stays.
  piece = piece.substr(0, piece.find_first_of(" \"\n')"));
  if (piece.starts_with("./"))
    piece.remove_prefix(2);
  else if (piece.starts_with("/"))
    piece.remove_prefix(1);
  if (piece.size() > kLinkLimit || !is_plain_relative_path(piece)) return std::nullopt;
  std::string name(piece.substr(piece.rfind('/') + 1));  // npos + 1 is 0: all of it
  // Only this copy is normalised: "README_zh-CN.md" is compared as "readme-zh-cn.md", while the
  // returned piece keeps the link's spelling, which the request needs because paths in a
  // repository are case-sensitive.
  for (char& c : name) c = c == '_' ? '-' : ascii::to_lower(c);
  if (std::find(kChineseNames.begin(), kChineseNames.end(), name) == kChineseNames.end())
    return std::nullopt;
  return piece;
}

struct Fetched {
  std::string text;
  std::string path;
};

Result<Fetched> fetch_readme(const net::Client& api, const Hosts& hosts, std::string_view repo,
                             const ReadmeOptions& options) {
  const std::string base = "https://" + hosts.github_raw + "/" + std::string(repo) + "/HEAD";
  auto response = api.send({.url = base + "/" + std::string(kMainReadmePath),
                            .total_timeout = options.request_timeout});
  if (!response) return fail(kGithubUnreachable);
  // No README.md at the root: GitHub's API finds the README under its other names and places. The
  // Accept header asks for the file itself instead of a JSON description of it.
  if (response->status() == 404) {
    response = api.send({.url = "https://" + hosts.github_api + "/repos/" + std::string(repo) +
                                "/readme",
                         .headers = {{"Accept", "application/vnd.github.raw+json"}},
                         .total_timeout = options.request_timeout});
    if (!response) return fail(kGithubUnreachable);
  }
  int status = response->status();
  if (status < 200 || status > 299)
    return fail("暂时无法读取项目说明（HTTP " + std::to_string(status) + "）");
  ZX_TRY(std::string body, net::read_body_capped(*response));
  // The path is the main one even when the API supplied the text; only the Chinese README replaces
  // it.
  Fetched fetched{std::move(body), std::string(kMainReadmePath)};

  // The author's own Chinese README wins when it can be had; any trouble with
  // it leaves the main one in place.
  if (auto link = find_chinese_readme_link(fetched.text)) {
    // The link is resolved from the repository root, under the same HEAD as the main README.
    auto chinese = net::fetch_checked(api, base + "/" + *link, options.chinese_timeout);
    if (chinese && !unicode::is_blank(*chinese)) {
      fetched.text = std::move(*chinese);
      fetched.path = std::move(*link);
    }
  }
  if (unicode::is_blank(fetched.text)) return fail(kReadmeBlank);
  return fetched;
}

Result<std::optional<Readme>> read_cache(store::Database& connection, std::string_view repo,
                                         const std::optional<std::int64_t>& now) {
  ZX_TRY(auto stored, store::read_readme(connection, repo, now, kFreshSeconds));
  if (!stored) return std::nullopt;
  Readme found{.text = std::move(stored->body),
               .path = std::move(stored->path),
               .stale = stored->stale,
               .truncated = stored->clipped};
  // Derived from the row's text and path, so a change of `kTranslationModel` takes effect on rows
  // already cached.
  found.revision = readme_revision(found.text, found.path);
  found.translations = load_translations(connection, repo, found.revision);
  return found;
}

}  // namespace

nlohmann::ordered_json to_json(const Translations& translations) {
  // Starts as an object so that an empty map is written as {} and not null.
  auto out = nlohmann::ordered_json::object();
  for (const auto& [key, text] : translations) out[key] = text;
  return out;
}

nlohmann::ordered_json to_json(const Readme& readme) {
  nlohmann::ordered_json out;
  out["text"] = readme.text;
  out["path"] = readme.path;
  out["stale"] = readme.stale;
  out["truncated"] = readme.truncated;
  out["revision"] = readme.revision;
  out["translations"] = to_json(readme.translations);
  return out;
}

// The NUL between fields keeps them apart: without it, path "a" with body "bc" and path "ab" with
// body "c" would feed the same bytes and share a revision.
std::string readme_revision(std::string_view body, std::string_view path) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  const char zero = '\0';
  auto feed = [&ctx](std::string_view bytes) {
    EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
  };
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  feed("v1");
  feed({&zero, 1});
  feed(kTranslationModel);
  feed({&zero, 1});
  feed(path);
  feed({&zero, 1});
  feed(body);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xAF gives "af", and the 32 bytes of SHA-256 give 64 characters.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

Translations load_translations(store::Database& connection, std::string_view repo,
                               std::string_view revision) {
  auto stored = store::read_readme_translations(connection, repo, revision);
  if (!stored) return {};
  auto doc = json::parse_strict(*stored);
  if (!doc || !doc->is_object()) return {};
  Translations out;
  for (const auto& [key, value] : doc->items()) {
    // One value that is not a string discards the whole set, not just its key.
    if (!value.is_string()) return {};
    out.emplace(key, value.get<std::string>());
  }
  return out;
}

std::optional<std::string> find_chinese_readme_link(std::string_view text) {
  std::size_t start = 0;
  for (;;) {
    // Splits at characters that can open a link target. "[中文](README_CN.md) text" gives "[中文]" and
    // "README_CN.md) text"; the second passes once `chinese_link_in` trims it. The first match in
    // the text wins.
    std::size_t separator = text.find_first_of("('\"", start);
    std::string_view piece = text.substr(
        start, separator == std::string_view::npos ? std::string_view::npos : separator - start);
    if (auto link = chinese_link_in(piece)) return std::string(*link);
    if (separator == std::string_view::npos) return std::nullopt;
    // May equal the text's size after a final separator; `substr` then gives an empty piece, which
    // is refused, and the next pass ends the loop.
    start = separator + 1;
  }
}

std::pair<std::string_view, bool> cut_readme(std::string_view text) {
  std::string_view kept = unicode::utf8_prefix(text, kReadmeCharLimit);
  // Both sizes are in bytes, although the limit counts characters; a shorter prefix means
  // something was cut.
  return {kept, kept.size() < text.size()};
}

Result<Readme> readme(const net::Client& api, const Hosts& hosts, Shared<store::Store>& store,
                      std::string_view repo, const ReadmeOptions& options) {
  std::optional<Readme> cached;
  {
    ZX_TRY(auto guard, lock_state(store));
    ZX_TRY_VOID(store::require_catalog_repo(*guard, repo));
    ZX_TRY(cached, read_cache(guard->connection, repo, options.now));
  }
  if (cached && !cached->stale) return std::move(*cached);

  auto fetched = fetch_readme(api, hosts, repo, options);
  if (!fetched) {
    if (cached) return std::move(*cached);  // stale, and says so
    return std::unexpected(std::move(fetched).error());
  }

  auto [kept, clipped] = cut_readme(fetched->text);
  // `kept` is a view of the fetched text, so it is copied here, and only the path is moved out of
  // `fetched`.
  Readme out{.text = std::string(kept), .path = std::move(fetched->path), .truncated = clipped};
  ZX_TRY(auto guard, lock_state(store));
  auto& connection = guard->connection;
  // From here on a failed lock or write fails the call; the stale copy stands in only for a failed
  // fetch.
  ZX_TRY_VOID(store::write_readme(connection, repo, out.text, out.path, clipped, options.now));
  out.revision = readme_revision(out.text, out.path);
  out.translations = load_translations(connection, repo, out.revision);
  return out;
}

}  // namespace zarnix::project
