// The task behind every transfer: waits for a permit, downloads into a
// temporary ".part" file in the downloads folder, marks it as coming from the
// Internet, publishes it under the first free name, always removes the
// temporary file, and writes the final state to the row and the front end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "config/config.h"
#include "download/stream.h"
#include "net/http.h"
#include "platform/files.h"
#include "release/asset.h"
#include "runtime/lock.h"
#include "store/store.h"
#include "util/result.h"

namespace zarnix::platform {
class Desktop;
}
namespace zarnix::release {
struct ReleaseCache;
}

namespace zarnix::download {

struct DownloadManager;

// What the download commands and their workers reach of the application, and
// nothing more. Every worker keeps a copy, and with it `owner`, which keeps
// the referenced objects alive until the worker ends.
struct Context {
  const Settings& settings;  // the mirror host; the installer fetch's own clients
  Shared<store::Store>& store;
  Shared<release::ReleaseCache>& release_cache;  // the confirmed release files
  const net::Client& api;                        // the shared client
  const Notifier& notify_transfer;               // sends the event `transfer`
  platform::Desktop* desktop;                    // for reveal_download only
  DownloadManager& manager;
  std::shared_ptr<const void> owner;
};

inline constexpr const char* kQueueClosed = "队列已关闭";
inline constexpr const char* kNoPartFile = "无法新建临时文件";
inline constexpr const char* kSourceUnreachable = "无法连接下载源，请检查网络后重试";
inline constexpr const char* kNoZoneMark = "无法标记网络文件，请确认下载目录支持 NTFS 文件流";
inline constexpr const char* kBadFileName = "文件名无效";
inline constexpr const char* kNoHardLink = "无法保存，请确认下载文件夹支持硬链接并且有写入权限";
inline constexpr const char* kTooManyNames = "同名文件过多";
inline constexpr const char* kRecordNotSaved = "记录保存失败，";
inline constexpr const char* kNoDigest = "GitHub 未提供校验值";
inline constexpr const char* kSha512Passed = "SHA-512 校验通过";
inline constexpr const char* kSha256Passed = "SHA-256 校验通过";

// The Internet zone mark: exactly these 26 bytes.
inline constexpr std::string_view kZoneIdentifier = "[ZoneTransfer]\r\nZoneId=3\r\n";

inline constexpr int kNameCandidates = 1000;

// "." + "zarnix-" + pid + "-" + id + "-" + created + ".part".
std::string part_file_name(long pid, const store::Transfer& transfer);

// Candidate 0 is the name; candidate k is stem + " (" + k + ")." + extension,
// split at the last ".". REQUIRES: the name contains ".".
std::string candidate_name(std::string_view name, int k);

// One fetch: where the bytes of a transfer come from. The worker races it
// against the transfer's cancel signal through `stop`, which every request of
// the fetch must carry; a fetch that sees it fire may return any failure.
struct FetchJob {
  const release::Asset& asset;
  const std::string& repo;
  store::Transfer& transfer;
  platform::OutputFile& file;
  const Context& state;
  std::stop_token stop;

  // stream_to_part_file into this job's file, with its transfer, asset,
  // notifier and the manager's clock.
  Result<void> stream(net::Response& response);
  // Sends the event `transfer` with the record as it is (the row is not updated).
  void notify();
};

using FetchStep = std::function<Result<void>(FetchJob& job)>;

// GET of the asset's address with the shared client, then the stream. The
// installer of "@zarnix" goes through the manager's installer_fetch when set.
Result<void> fetch_transfer(FetchJob& job);

// The worker; spawned by queue_download. Its effects are the row, the events,
// the temporary file and the published file.
void run_transfer(store::Transfer transfer, release::Asset asset, Context state,
                  std::stop_token cancel, bool via_mirror);

}  // namespace zarnix::download
