/*
 * Collects icons for a batch of monthly projects, taking stored ones first and fetching the others
 * in parallel. monthly_icons validates the request, reads the store under its lock and spawns one
 * fetch_icon_task per missing icon; each task tries the README's logo, then the owner's avatar,
 * and reports through a shared Inbox. The tasks do not touch the store: the calling thread takes
 * the results, writes them and encodes them as Base64. A failed fetch leaves its repository out of
 * the result, while a store error fails the whole call.
 */
#include "monthly/icons/icons.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <unordered_set>

#include "links/links.h"
#include "monthly/refresh.h"
#include "net/api.h"
#include "runtime/task_set.h"
#include "store/caches.h"
#include "util/ascii.h"
#include "util/base64.h"
#include "util/unicode.h"

namespace zarnix::monthly {
namespace {

constexpr std::size_t kMaxPathBytes = 200;
constexpr std::string_view kIconWords[] = {"appicon", "favicon", "logo", "icon"};
constexpr std::string_view kImageExtensions[] = {"png", "jpg", "jpeg", "webp"};
// Pictures a README shows that are not the project's own icon.
constexpr std::string_view kForeignWords[] = {
    "sponsor", "badge",     "banner",       "screenshot",   "partner",    "paypal",
    "donate",  "donation",  "buymeacoffee", "architecture", "boilerplate"};

// These characters come right before a link in HTML attributes and Markdown, as in src="logo.png"
// or ![logo](logo.png).
bool is_split(char c) { return c == '"' || c == '\'' || c == '('; }

// The rest after the next "/" (the branch or commit segment), or nothing.
std::optional<std::string_view> after_branch(std::string_view rest) {
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return rest.substr(slash + 1);
}

// The repository path a README link names, or nothing.
std::optional<std::string_view> link_path(std::string_view candidate, std::string_view repo,
                                          const Hosts& hosts) {
  std::string raw = "https://" + hosts.github_raw + "/" + std::string(repo) + "/";
  if (candidate.starts_with(raw)) return after_branch(candidate.substr(raw.size()));
  std::string web = "https://" + hosts.github_web + "/" + std::string(repo) + "/";
  if (candidate.starts_with(web)) {
    std::string_view rest = candidate.substr(web.size());
    if (rest.starts_with("blob/")) {
      rest.remove_prefix(5);
    } else if (rest.starts_with("raw/")) {
      rest.remove_prefix(4);
    } else {
      return std::nullopt;
    }
    return after_branch(rest);
  }
  // Anything else is treated as relative to the repository root. Addresses on other hosts come
  // through here unchanged, and looks_like_icon then refuses them because the "//" makes an empty
  // segment.
  if (candidate.starts_with("./")) {
    candidate.remove_prefix(2);
  } else if (candidate.starts_with('/')) {
    candidate.remove_prefix(1);
  }
  return candidate;
}

bool looks_like_icon(std::string_view path) {
  if (path.size() > kMaxPathBytes) return false;
  // Only the comparisons use the lower-cased copy; find_readme_icon returns the path in its
  // original spelling, which the download address needs.
  std::string lower = ascii::to_lower(path);
  std::string_view rest = lower;
  std::string_view file;
  for (;;) {
    auto slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    // Refusing empty, "." and ".." segments keeps the path a plain one below the repository root,
    // as it is later appended to the download address unescaped.
    if (segment.empty() || segment == "." || segment == ".." ||
        !std::all_of(segment.begin(), segment.end(), ascii::is_name_char))
      return false;
    if (slash == std::string_view::npos) {
      file = segment;
      break;
    }
    rest.remove_prefix(slash + 1);
  }
  auto dot = file.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view extension = file.substr(dot + 1);
  if (std::find(std::begin(kImageExtensions), std::end(kImageExtensions), extension) ==
      std::end(kImageExtensions))
    return false;
  bool named_icon = false;
  std::string_view stem = file.substr(0, dot);
  // Compares whole words of the file name, split at "-", "." and "_": "app-logo.png" matches
  // through "logo", while "logos.png" does not.
  while (!named_icon) {
    auto cut = stem.find_first_of("-._");
    std::string_view word = stem.substr(0, cut);
    named_icon = std::find(std::begin(kIconWords), std::end(kIconWords), word) != std::end(kIconWords);
    if (cut == std::string_view::npos) break;
    stem.remove_prefix(cut + 1);
  }
  if (!named_icon) return false;
  // Unlike the icon words, these are searched as substrings of the entire path, so
  // "docs/sponsors/logo.png" is refused because of its folder.
  for (std::string_view word : kForeignWords)
    if (lower.find(word) != std::string::npos) return false;
  return true;
}

bool is_visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return (c >= 32 && c <= 126) || c == '\t';
  });
}

// Icon tasks report here as they end, in the order they end.
struct Inbox {
  struct Done {
    std::string repo;
    std::optional<Bytes> webp;
  };
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Done> done;

  void put(Done item) {
    {
      std::lock_guard lock(mutex);
      done.push_back(std::move(item));
    }
    ready.notify_one();
  }
  // Blocks until an item arrives and has no timeout, so each call needs a matching put, or the
  // caller waits forever.
  Done take() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return !done.empty(); });
    Done item = std::move(done.front());
    done.pop_front();
    return item;
  }
};

}  // namespace

std::optional<std::string> find_readme_icon(std::string_view repo, std::string_view text,
                                            const Hosts& hosts) {
  auto at = std::find_if(text.begin(), text.end(), is_split);
  while (at != text.end()) {
    auto end = std::find_if(at + 1, text.end(), is_split);
    std::string_view piece(at + 1, end);
    // Cuts the piece where the link ends: "assets/logo.png)" loses its bracket, and a query,
    // fragment or Markdown title after a blank is dropped too.
    std::string_view candidate = piece.substr(0, piece.find_first_of("\n\r #)?"));
    if (auto path = link_path(candidate, repo, hosts); path && looks_like_icon(*path))
      return std::string(*path);
    // The character that ends one piece also starts the next, so no stretch between two split
    // characters is skipped.
    at = end;
  }
  return std::nullopt;
}

std::optional<std::string> normalize_avatar_url(std::string_view target,
                                                std::string_view avatar_host) {
  std::string prefix = "https://" + std::string(avatar_host) + "/u/";
  if (!target.starts_with(prefix)) return std::nullopt;
  std::string_view id = target.substr(prefix.size());
  // The original query is discarded and a fixed one added, so ".../u/123?v=4" becomes
  // ".../u/123?s=96&v=4". What remains must be digits only, which rules out further path segments.
  id = id.substr(0, id.find('?'));
  if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return prefix + std::string(id) + "?s=96&v=4";
}

std::optional<Bytes> download_icon_image(const net::Client& client, const std::string& url,
                                         std::size_t limit, Overflow overflow,
                                         std::chrono::milliseconds timeout,
                                         std::stop_token stop) {
  auto response = client.send({.url = url, .total_timeout = timeout, .stop = std::move(stop)});
  if (!response) return std::nullopt;
  if (response->status() < 200 || response->status() > 299) return std::nullopt;
  // The image has to come from the very address that was asked for, so an answer reached by a
  // redirect is dropped even when its status is fine.
  if (response->redirected() || response->url() != url) return std::nullopt;
  Bytes body;
  for (;;) {
    auto piece = response->next_chunk();
    if (!piece) return std::nullopt;
    // An empty chunk marks the end of the body. A failed read above discards what has arrived so
    // far, in Cut mode as well.
    if (piece->empty()) return body;
    auto bytes = std::as_bytes(std::span(piece->data(), piece->size()));
    // body never exceeds limit, so the subtraction below cannot wrap. A body of exactly limit
    // bytes is accepted in both modes.
    if (body.size() + bytes.size() > limit) {
      if (overflow == Overflow::Refuse) return std::nullopt;
      body.insert(body.end(), bytes.begin(), bytes.begin() + (limit - body.size()));
      return body;
    }
    body.insert(body.end(), bytes.begin(), bytes.end());
  }
}

net::ClientOptions avatar_client_options(const Settings& settings) {
  net::ClientOptions options = net::options_from(settings);
  options.user_agent = net::kUserAgent;
  options.https_only = true;
  // Redirects must stay visible to the caller: fetch_icon_task reads the avatar's address from the
  // "location" header of the 3xx answer.
  options.redirect_policy = nullptr;
  return options;
}

const Result<net::Client>& AvatarClient::get(const Settings& settings) {
  // Only the settings of the first completed call count; later calls get the same result whatever
  // they pass. call_once also makes concurrent first callers wait until client_ is set, so the
  // dereference below is valid.
  std::call_once(once_, [&] { client_ = net::Client::create(avatar_client_options(settings)); });
  return *client_;
}

std::optional<std::pair<std::string, Bytes>> fetch_icon_task(const std::string& repo,
                                                             const IconFetch& fetch,
                                                             std::stop_token stop) {
  const Hosts& hosts = fetch.hosts;
  const IconLimits& limits = fetch.limits;
  std::string base = "https://" + hosts.github_raw + "/" + repo + "/HEAD";

  if (auto readme = download_icon_image(fetch.client, base + "/README.md", limits.readme_bytes,
                                        Overflow::Cut, limits.download_timeout, stop)) {
    // The README may have been cut in the middle of a multi-byte character, so the text is made
    // valid UTF-8 before it is searched.
    std::string text = unicode::sanitize_utf8(
        std::string_view(reinterpret_cast<const char*>(readme->data()), readme->size()));
    // Only the first suitable path is tried. If its download or conversion fails, control falls
    // through to the avatar, not to the next picture in the README.
    if (auto path = find_readme_icon(repo, text, hosts)) {
      if (auto logo = download_icon_image(fetch.client, base + "/" + *path, limits.logo_bytes,
                                          Overflow::Refuse, limits.download_timeout, stop)) {
        if (auto webp = make_icon_webp(*logo)) return std::pair{repo, std::move(*webp)};
      }
    }
  }

  if (!fetch.avatar || stop.stop_requested()) return std::nullopt;
  std::string owner = repo.substr(0, repo.find('/'));
  auto probe = fetch.avatar->send({.url = "https://" + hosts.github_web + "/" + owner + ".png?size=96",
                                   .total_timeout = limits.download_timeout,
                                   .stop = stop});
  // Only a redirect is useful here, so a 200 answer counts as a failure too. The target is then
  // checked and rebuilt before fetch.client downloads it.
  if (!probe || probe->status() < 300 || probe->status() > 399) return std::nullopt;
  auto location = probe->headers().get("location");
  if (!location || !is_visible_ascii(*location)) return std::nullopt;
  auto avatar = normalize_avatar_url(*location, hosts.github_avatars);
  if (!avatar) return std::nullopt;
  auto image = download_icon_image(fetch.client, *avatar, limits.avatar_bytes, Overflow::Refuse,
                                   limits.download_timeout, stop);
  if (!image) return std::nullopt;
  auto webp = make_icon_webp(*image);
  if (!webp) return std::nullopt;
  return std::pair{repo, std::move(*webp)};
}

Result<std::optional<Bytes>> read_cached_icon(store::Database& connection, std::string_view repo) {
  return store::read_monthly_icon(connection, repo);
}

Result<std::map<std::string, std::string>> monthly_icons(Shared<store::Store>& store,
                                                         const std::vector<std::string>& repos,
                                                         const IconFetch& fetch) {
  // The limit counts the list as given, duplicates included.
  if (repos.size() > kMaxIconRepos ||
      !std::all_of(repos.begin(), repos.end(), [](const std::string& r) { return links::is_valid_repo(r); }))
    return fail(kIconRequestInvalid);

  std::map<std::string, std::string> icons;
  // Shared ownership lets a task still report after this function has left early.
  auto inbox = std::make_shared<Inbox>();
  std::size_t started = 0;
  // Declared before the store is taken: leaving early releases the store
  // first, then cancels and joins whatever was started.
  runtime::TaskSet tasks(runtime::tasks());
  {
    // The lock is held for the checks, the cache reads and the spawning, and released at the end
    // of this block, so the store is free while downloads run.
    ZX_TRY(auto guard, lock_state(store));
    auto held = load_monthly(guard->connection);
    // The views point into held and seen's point into repos, so both must outlive the sets.
    std::unordered_set<std::string_view> featured;
    for (const auto& issue : held->issues)
      for (const auto& project : issue.projects) featured.insert(project.repo);
    // The whole list is checked before anything is spawned, so an unknown repository costs no
    // network traffic. The comparison is exact, letter case included.
    for (const auto& repo : repos)
      if (!featured.contains(repo)) return fail(kIconRepoUnknown);

    std::unordered_set<std::string_view> seen;
    for (const auto& repo : repos) {
      // A repeated name is fetched once, as the result has one entry per name. For a/x, a/x, a/y
      // with a/x stored, started ends at 1.
      if (!seen.insert(repo).second) continue;
      ZX_TRY(auto cached, read_cached_icon(guard->connection, repo));
      if (cached) {
        icons[repo] = base64_encode(*cached);
        continue;
      }
      // Everything is captured by value, since the task runs on its own and must not depend on the
      // caller's references.
      tasks.spawn([inbox, repo, fetch](std::stop_token stop) {
        Inbox::Done done{repo, std::nullopt};
        try {
          if (auto icon = fetch_icon_task(repo, fetch, stop)) done.webp = std::move(icon->second);
        } catch (...) {
          // A task that fails abnormally just leaves its repository without an icon.
        }
        // This must run exactly once per task, on failure too: the loop below takes as many items
        // as were started and would otherwise wait forever.
        inbox->put(std::move(done));
      });
      ++started;
    }
  }

  for (std::size_t i = 0; i < started; ++i) {
    Inbox::Done done = inbox->take();
    if (!done.webp) continue;
    {
      // The store is locked again for each write only, not while waiting in take. A failed write
      // returns its error and drops the icons gathered so far.
      ZX_TRY(auto guard, lock_state(store));
      ZX_TRY_VOID(store::write_monthly_icon(guard->connection, done.repo, *done.webp));
    }
    icons[done.repo] = base64_encode(*done.webp);
  }
  return icons;
}

}  // namespace zarnix::monthly
