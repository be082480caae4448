/*
 * Checks repository names, builds GitHub addresses and passes addresses or local paths to the
 * desktop. search_github chains search_address, which validates and encodes the query, into
 * open_external, which checks the address prefix again before the browser gets it. Failures come
 * back as the fixed texts declared in the header, and no state is kept between calls.
 */
#include "links/links.h"

#include <system_error>

#include "net/http.h"
#include "util/unicode.h"

namespace zarnix::links {
namespace {

constexpr std::size_t kMaxNamePart = 120;
constexpr std::size_t kMaxQueryCodePoints = 180;

bool is_valid_part(std::string_view part) {
  if (part.empty() || part.size() > kMaxNamePart || part.front() == '.') return false;
  for (char c : part) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_';
    // A slash is not in the allowed set, so "a/b/c" is refused: is_valid_repo splits at the first
    // slash and the second part would be "b/c".
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool is_valid_repo(std::string_view text) {
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  return is_valid_part(text.substr(0, slash)) && is_valid_part(text.substr(slash + 1));
}

Result<void> open_external(platform::Desktop& desktop, std::string_view web_host,
                           std::string_view address) {
  // The closing slash matters: without it, a longer host name that merely begins with web_host
  // would pass the prefix test.
  std::string prefix = "https://" + std::string(web_host) + "/";
  if (!address.starts_with(prefix) || address.find('\0') != std::string_view::npos)
    return fail(kInvalidGithubAddress);
  if (!desktop.open_uri(std::string(address))) return fail(kBrowserFailed);
  return {};
}

std::string repo_page(std::string_view web_host, std::string_view repo, bool releases) {
  // The name is inserted as given, with no check or encoding here.
  std::string address = "https://" + std::string(web_host) + "/" + std::string(repo);
  if (releases) address += "/releases";
  return address;
}

Result<std::string> search_address(std::string_view web_host, std::string_view query) {
  std::string_view trimmed = unicode::trim_white_space(query);
  // Length is taken after trimming and in code points, so a query of blanks counts as 0 and 180
  // Chinese characters still fit although they take more bytes.
  std::size_t length = unicode::count_code_points(trimmed);
  if (length < 1 || length > kMaxQueryCodePoints) return fail(kQueryLength);

  // An HTML form query: blanks as "+", other reserved and non-ASCII bytes
  // percent-encoded.
  std::string address = net::with_query("https://" + std::string(web_host) + "/search",
                                        {{"type", "repositories"}, {"q", std::string(trimmed)}});
  if (!net::parse_url(address)) return fail(kSearchAddressFailed);
  return address;
}

Result<void> search_github(platform::Desktop& desktop, std::string_view web_host,
                           std::string_view query) {
  ZX_TRY(std::string address, search_address(web_host, query));
  return open_external(desktop, web_host, address);
}

Result<void> reveal_in_explorer(platform::Desktop& desktop, const std::filesystem::path& path,
                                Reveal how) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  // Tested before the desktop call so that a moved file gets its own message instead of the
  // general file manager failure.
  if (ec || !std::filesystem::exists(status)) return fail(kFileMissing);
  if (!desktop.show_path(path, how == Reveal::SelectItem)) return fail(kFileManagerFailed);
  return {};
}

}  // namespace zarnix::links
