// Moving one response body into a transfer's temporary file: every chunk is
// checked against the expected size and written before the next is read, and
// hashed in that order on a second thread (which holds at most a few MiB);
// progress goes to the front end at most every 160 ms; at the end the file is
// synced and, once every byte is hashed, checked against the release's size
// and digest.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "net/http.h"
#include "platform/files.h"
#include "release/asset.h"
#include "store/store.h"
#include "util/result.h"

namespace zarnix::download {

inline constexpr const char* kBodyBroken = "网络连接中断，请重试";
inline constexpr const char* kTooLarge = "下载文件超出预期大小";
inline constexpr const char* kWriteFailed = "无法写入文件，请检查剩余空间";
inline constexpr const char* kSyncFailed = "无法保存下载文件";
inline constexpr const char* kIncomplete = "文件不完整，请重新下载";
inline constexpr const char* kDigestMismatch = "文件校验值与发布记录不一致，已丢弃临时文件";

inline constexpr std::chrono::milliseconds kProgressInterval{160};

// Sends the event `transfer` with the record as it is.
using Notifier = std::function<void(const store::Transfer&)>;
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// "下载失败（HTTP " + status + "）".
std::string http_failure_text(int status);

struct StreamTarget {
  store::Transfer& transfer;  // `done` advances here; `digest` is set on success
  const release::Asset& asset;
  platform::OutputFile& file;
  const Notifier& notify;
  const SteadyClock& clock;  // for the progress interval
};

// The body, whatever the response's status; a status outside 200-299 fails
// before anything is read. kWriteFailed and kSyncFailed are of kind
// local_disk: the disk, not the source, failed, so a fetch that may try
// another source stops at them.
Result<void> stream_to_part_file(net::Response& response, const StreamTarget& target);

// The same over any source of chunks (an empty chunk ends the body).
using NextChunk = std::function<Result<std::string_view>()>;
Result<void> stream_body(int status, const NextChunk& next, const StreamTarget& target);

// The size, then the digest when the release gives one (letter case aside).
Result<void> verify_download(const release::Asset& asset, std::uint64_t written,
                             std::string_view sha256_hex,
                             std::optional<std::string_view> sha512_hex);

}  // namespace zarnix::download
