/*
 * Reads and writes cached texts, icons and READMEs, each function running one fixed SQL statement
 * on the connection it is given. Reads copy the row into an optional that stays empty when no row
 * matches. Two policies on errors coexist: the cache row and translation readers turn a failure
 * into an empty result, while the icon and README readers pass it on, so their callers can tell a
 * broken database from a missing row. Writes replace the row stored under the same key and drop
 * the affected-row count.
 */
#include "store/caches.h"

namespace zarnix::store {
namespace {

// The clock is bound as ?N; NULL lets the database use its own time.
Param clock_param(const std::optional<std::int64_t>& now) {
  if (now) return Param(*now);
  return Param(nullptr);
}

}  // namespace

std::optional<std::string> read_cache_row(Database& connection, CacheRow id) {
  std::optional<std::string> payload;
  auto read = connection.query("SELECT payload FROM cache WHERE id=?1",
                               {static_cast<std::int64_t>(id)},
                               [&](const Row& row) -> Result<void> {
                                 // The failed conversion is swallowed here rather than returned,
                                 // so the query itself still succeeds and the payload stays empty.
                                 if (auto text = row.text(0)) payload = std::move(*text);
                                 return {};
                               });
  if (!read) return std::nullopt;
  return payload;
}

Result<void> write_cache_row(Database& connection, CacheRow id, std::string_view text) {
  ZX_TRY_VOID(connection.execute("INSERT OR REPLACE INTO cache(id,payload) VALUES(?1,?2)",
                                 {static_cast<std::int64_t>(id), text}));
  return {};
}

Result<std::optional<std::vector<std::byte>>> read_monthly_icon(Database& connection,
                                                               std::string_view repo) {
  std::optional<std::vector<std::byte>> found;
  ZX_TRY_VOID(connection.query("SELECT webp FROM monthly_icons WHERE repo=?1", {repo},
                               [&](const Row& row) -> Result<void> {
                                 // A column that is not a blob makes the callback fail, which
                                 // stops the query and reaches the caller as an error, unlike in
                                 // read_cache_row.
                                 ZX_TRY(found, row.blob(0));
                                 return {};
                               }));
  return found;
}

Result<void> write_monthly_icon(Database& connection, std::string_view repo,
                                std::span<const std::byte> webp) {
  ZX_TRY_VOID(connection.execute("INSERT OR REPLACE INTO monthly_icons(repo,webp) VALUES(?1,?2)",
                                 {repo, webp}));
  return {};
}

// Staleness is computed inside the statement, so the stamp and the clock are compared in one
// place. With now 1000 and a maximum age of 100, a stamp of 900 gives 100>100 and is fresh, while
// 899 gives 101>100 and is stale.
Result<std::optional<StoredReadme>> read_readme(Database& connection, std::string_view repo,
                                                std::optional<std::int64_t> now,
                                                std::int64_t max_age_seconds) {
  std::optional<StoredReadme> found;
  ZX_TRY_VOID(connection.query(
      "SELECT body,path,clipped,coalesce(?2,unixepoch())-stamp>?3 FROM readmes WHERE repo=?1",
      {repo, clock_param(now), max_age_seconds}, [&found](const Row& row) -> Result<void> {
        StoredReadme out;
        ZX_TRY(out.body, row.text(0));
        ZX_TRY(out.path, row.text(1));
        ZX_TRY(std::int64_t clipped, row.int64(2));
        ZX_TRY(std::int64_t stale, row.int64(3));
        out.clipped = clipped != 0;
        out.stale = stale != 0;
        // Assigned only after all columns have been read, so a failure midway never leaves a
        // half-filled README in the result.
        found = std::move(out);
        return {};
      }));
  return found;
}

// Needs no clock, since the age is not asked for.
Result<std::optional<StoredReadme>> read_readme_text(Database& connection, std::string_view repo) {
  std::optional<StoredReadme> found;
  ZX_TRY_VOID(connection.query("SELECT body,path FROM readmes WHERE repo=?1", {repo},
                               [&found](const Row& row) -> Result<void> {
                                 StoredReadme out;
                                 ZX_TRY(out.body, row.text(0));
                                 ZX_TRY(out.path, row.text(1));
                                 found = std::move(out);
                                 return {};
                               }));
  return found;
}

Result<void> write_readme(Database& connection, std::string_view repo, std::string_view body,
                          std::string_view path, bool clipped, std::optional<std::int64_t> now) {
  // The flag goes in as the integer 1 or 0, which read_readme turns back with a comparison to
  // zero. Each write also renews the stamp, so the README's age starts again even when its body is
  // unchanged.
  ZX_TRY_VOID(connection.execute(
      "INSERT OR REPLACE INTO readmes(repo,body,path,clipped,stamp) "
      "VALUES(?1,?2,?3,?4,coalesce(?5,unixepoch()))",
      {repo, body, path, std::int64_t{clipped ? 1 : 0}, clock_param(now)}));
  return {};
}

std::optional<std::string> read_readme_translations(Database& connection, std::string_view repo,
                                                    std::string_view revision) {
  std::optional<std::string> stored;
  // Both repository and revision must match, so translations made for another revision of the
  // README are not returned.
  auto ran = connection.query("SELECT translations FROM readme_zh WHERE repo=?1 AND revision=?2",
                              {repo, revision}, [&stored](const Row& row) -> Result<void> {
                                if (auto text = row.text(0)) stored = std::move(*text);
                                return {};
                              });
  if (!ran) return std::nullopt;
  return stored;
}

Result<void> write_readme_translations(Database& connection, std::string_view repo,
                                       std::string_view revision, std::string_view text) {
  ZX_TRY_VOID(connection.execute(
      "INSERT OR REPLACE INTO readme_zh(repo,revision,translations) VALUES(?1,?2,?3)",
      {repo, revision, text}));
  return {};
}

}  // namespace zarnix::store
