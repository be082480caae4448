// The download manager: turns one confirmed release file into a transfer row
// and starts its worker; at most two transfers download at a time, the others
// wait their turn, first come first served, and each can be cancelled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/lock.h"
#include "download/stream.h"
#include "download/worker.h"
#include "platform/files.h"
#include "release/asset.h"
#include "runtime/cancel.h"
#include "runtime/semaphore.h"
#include "store/store.h"
#include "util/result.h"

namespace zarnix {
struct AppState;
}

namespace zarnix::download {

inline constexpr const char* kNotConfirmed = "此文件不在已确认的发布列表中";
inline constexpr const char* kNoMirror = "缺少有效的校验值，无法使用镜像";
inline constexpr const char* kNoDownloadsDir = "无法创建下载目录";
inline constexpr const char* kNoRecord = "未找到下载记录";
inline constexpr const char* kDirChanged = "下载目录已变更";

inline constexpr std::size_t kPermits = 2;

struct DownloadManager {
  explicit DownloadManager(std::filesystem::path downloads_dir) : dir(std::move(downloads_dir)) {}

  std::filesystem::path dir;  // created only when first needed
  runtime::Semaphore permits{kPermits};
  // One cancel handle per transfer from queuing until its worker ends.
  Shared<std::map<std::int64_t, runtime::CancelHandle>> running;

  // Replaceable, so tests can fail the disk or slow the clock.
  std::shared_ptr<platform::FileSystem> files = platform::system_file_system();
  SteadyClock clock = [] { return std::chrono::steady_clock::now(); };
  // The self-update's own fetch of its installer (repository "@zarnix"). Until
  // one is set, that transfer is fetched from its address like any other.
  FetchStep installer_fetch;
};

std::unique_ptr<DownloadManager> new_download_state(std::filesystem::path downloads_dir);

// Removes the temporary files that these transfers left when a process ended
// during their download: the names part_file_name gives them under any
// process id. Nothing else is touched, and a missing folder stays missing.
void remove_interrupted_part_files(const std::filesystem::path& downloads_dir,
                                   std::span<const store::Transfer> interrupted);

enum class Source { Github, Mirror };

// The body of `download`: a file of the fresh release answer for `repo`, from
// GitHub or through the mirror. Answers the queued transfer.
Result<store::Transfer> start_download(const std::shared_ptr<AppState>& state, std::string_view repo,
                                       std::string_view name, Source source);

// Inserts the queued row, registers its cancel handle and starts the worker.
// A mirror download (the address starts with the mirror prefix) is answered
// with the mirror's message. No event is sent for the queued state.
Result<store::Transfer> queue_download(const std::shared_ptr<AppState>& state, std::string_view repo,
                                       const release::Asset& asset);

// Fires the transfer's cancel handle; an id without one is no error.
Result<void> cancel_download(DownloadManager& manager, std::int64_t id);

// With an id: shows the completed file selected in the file manager. Without:
// opens the downloads folder, creating it first.
Result<void> reveal_download(AppState& state, std::optional<std::int64_t> id);

}  // namespace zarnix::download
