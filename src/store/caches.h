// The rows kept from the network: table `cache` (one text document per id),
// the monthly projects' icons, the READMEs and their translations. The
// modules that fetch these decide what the texts mean; here they are only
// read and written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"
#include "util/result.h"

namespace zarnix::store {

// The ids of table `cache`.
enum class CacheRow : std::int64_t { catalog = 1, charts = 2, monthly = 3 };

// The row's text; nothing when the query fails, the row is missing or its
// payload is not text.
std::optional<std::string> read_cache_row(Database& connection, CacheRow id);
Result<void> write_cache_row(Database& connection, CacheRow id, std::string_view text);

// The stored WebP icon of a monthly project (names compared without case).
Result<std::optional<std::vector<std::byte>>> read_monthly_icon(Database& connection,
                                                               std::string_view repo);
Result<void> write_monthly_icon(Database& connection, std::string_view repo,
                                std::span<const std::byte> webp);

// A repository's stored README as it was cut to size.
struct StoredReadme {
  std::string body;
  std::string path;
  bool clipped = false;
  bool stale = false;  // stored more than the given age before the clock
};

// With the clock in Unix seconds, or the database's own when absent.
Result<std::optional<StoredReadme>> read_readme(Database& connection, std::string_view repo,
                                                std::optional<std::int64_t> now,
                                                std::int64_t max_age_seconds);
// Body and path only (clipped and stale read false).
Result<std::optional<StoredReadme>> read_readme_text(Database& connection, std::string_view repo);
Result<void> write_readme(Database& connection, std::string_view repo, std::string_view body,
                          std::string_view path, bool clipped, std::optional<std::int64_t> now);

// The translations document stored for this README revision; nothing when
// the query fails, there is none or it is not text.
std::optional<std::string> read_readme_translations(Database& connection, std::string_view repo,
                                                    std::string_view revision);
// Replaces what was stored for the repository, whatever its revision.
Result<void> write_readme_translations(Database& connection, std::string_view repo,
                                       std::string_view revision, std::string_view text);

}  // namespace zarnix::store
