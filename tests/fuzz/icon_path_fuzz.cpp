// A README icon path is relative and cannot leave the repository or carry a
// query, fragment or escape; an avatar address is the sized form on the
// avatar host.
#include <algorithm>

#include "fuzz_check.h"
#include "monthly/icons/icons.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarnix::monthly;
  static const zarnix::Hosts hosts;
  auto [choice, rest] = fuzz::split(data, size);
  if (choice & 1) {
    auto avatar = normalize_avatar_url(rest, hosts.github_avatars);
    if (!avatar) return 0;
    std::string prefix = "https://" + hosts.github_avatars + "/u/";
    std::string_view suffix = "?s=96&v=4";
    FUZZ_CHECK(avatar->starts_with(prefix) && avatar->ends_with(suffix));
    std::string_view id(*avatar);
    id = id.substr(prefix.size(), id.size() - prefix.size() - suffix.size());
    FUZZ_CHECK(!id.empty());
    FUZZ_CHECK(std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }));
    return 0;
  }
  auto path = find_readme_icon("Owner/Repo", rest, hosts);
  if (!path) return 0;
  FUZZ_CHECK(!path->empty());
  FUZZ_CHECK(path->find_first_of("?#%:\\") == std::string::npos);
  // Relative and inside the repository: no empty, "." or ".." segment, so
  // neither a leading "/" nor a way up.
  std::string_view left(*path);
  for (;;) {
    auto slash = left.find('/');
    std::string_view segment = left.substr(0, slash);
    FUZZ_CHECK(!segment.empty() && segment != "." && segment != "..");
    if (slash == std::string_view::npos) break;
    left.remove_prefix(slash + 1);
  }
  return 0;
}
