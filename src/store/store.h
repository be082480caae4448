// library.db: the schema, the Store that owns the one connection, the
// transfer rows of the download manager and cache row 1 (the synchronised
// catalogue text); the other tables have their routines in favorites.h and
// caches.h. No statement runs outside src/store. Every routine runs under the
// store's lock, held by the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog/catalog.h"
#include "store/database.h"
#include "util/json.h"
#include "util/result.h"

namespace zarnix::store {

inline constexpr const char* kInstalling = "正在安装 Zarnix 更新，请稍候";
inline constexpr const char* kNotInCatalog = "目录中没有该项目";
inline constexpr const char* kAlreadyQueued = "已在下载队列中";
inline constexpr const char* kNoTask = "无法建立任务";
inline constexpr const char* kNotDeletable = "记录不存在或下载尚未结束";
inline constexpr const char* kInterrupted = "上次下载已中断，请重试";

// The self-update's own pseudo-repository: its transfers need no catalogue entry.
inline constexpr std::string_view kSelfUpdateRepo = "@zarnix";

// The statements that create the schema, run at every open, in order. The
// open then marks failed the transfers a previous run left unfinished.
extern const std::string_view kSchemaBatch;

// Where a transfer is; only the store turns it into its word, in the status
// column and the event (the word is the enumerator's name).
enum class TransferStatus { queued, downloading, complete, failed, cancelled };

struct Transfer {
  std::int64_t id = 0;
  std::string repo;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t done = 0;
  TransferStatus status = TransferStatus::queued;
  std::string message;
  std::int64_t created = 0;  // Unix seconds
  std::string digest;        // SHA-256 of the finished file, lower-case hex; empty before
};

// Keys in the order id, repo, name, size, done, status, message, created, digest.
nlohmann::ordered_json to_json(const Transfer& transfer);

// One offered installer of the program itself, as the update check read it
// (the update module reads, checks and writes it as `update::Manifest`).
struct UpdateManifest {
  std::string version;  // three numbers, no pre-release or build part
  std::string target;   // the build the installer is for
  std::string file;     // the installer's asset name for that version and target
  std::uint64_t size = 0;
  std::string sha256;        // 64 lower-case hexadecimal digits
  std::string published_at;  // RFC 3339, as given
  std::string notes;         // display lines, at most 8192 bytes
  bool operator==(const UpdateManifest&) const = default;
};

struct Store {
  catalog::Kept catalog;  // the merged catalogue in force
  // The manifest of the last update check that offered a newer version.
  std::optional<UpdateManifest> pending_update;
  bool installing = false;  // an update installation is being handed over
  Database connection;
  catalog::Sources sources;  // what the catalogue was chosen from; save_catalog merges with it
  // The rows that the repair at open marked failed (as they read after it),
  // for the start-up to clear what their downloads left on disk.
  std::vector<Transfer> interrupted;
};

// Takes over the freshly opened connection: runs kSchemaBatch, repairs the
// unfinished transfers, chooses and merges the catalogue. On failure the
// connection is closed.
Result<Store> open_store(Database connection, catalog::Sources sources);

// Succeeds when text is a valid name that some catalogue entry's fullName
// equals exactly.
Result<void> require_catalog_repo(const Store& store, std::string_view text);

// A new queued row; refused while installing, for a name outside the catalogue
// (except the self-update's) and while the repository has an active transfer.
Result<Transfer> enqueue_transfer(Store& store, std::string_view repo, std::string_view name,
                                  std::uint64_t size);

// Writes status, done, message, digest, path (NULL when absent) and name of
// the row with the transfer's id. A missing row is no failure.
Result<void> update_transfer(Store& store, const Transfer& transfer,
                             const std::optional<std::string>& path);

// Every row, highest id first.
Result<std::vector<Transfer>> list_transfers(Store& store);

// Deletes a finished (complete, failed or cancelled) row; the file stays on disk.
Result<void> delete_finished_transfer(Store& store, std::int64_t id);

// The failed rows a repair at open left with kInterrupted, this start's or an
// earlier one's (a start killed between its repair and the clearing of the
// files leaves them), highest id first.
Result<std::vector<Transfer>> list_interrupted_transfers(Store& store);

// Whether any row is queued or downloading.
Result<bool> has_active_transfers(Store& store);

// The stored path of a complete row; nothing when there is no such row or its
// path is not text.
Result<std::optional<std::string>> completed_path(Store& store, std::int64_t id);

// The stored path of a complete self-update row whose every byte arrived and
// whose size and digest are the offered installer's; nothing otherwise.
Result<std::optional<std::string>> completed_update_path(Store& store, std::int64_t id,
                                                         std::uint64_t size,
                                                         std::string_view sha256);

// One row of "SELECT id,repo,name,size,done,status,message,created,digest ...".
Result<Transfer> map_transfer_row(const Row& row);

// Cache row 1: the catalogue text exactly as fetched. Read answers nothing
// when the query fails, the row is missing or its payload is not text.
std::optional<std::string> read_catalog_row(Database& connection);
Result<void> write_catalog_row(Store& store, std::string_view text);

}  // namespace zarnix::store
