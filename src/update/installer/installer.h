// Finishing a self-update: the installer downloaded as the transfer
// "@zarnix" (from GitHub, or from the mirror when GitHub fails), then
// verified on disk, started silently and waited for until it signals ready.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "download/worker.h"
#include "platform/installer.h"
#include "release/asset.h"
#include "runtime/lock.h"
#include "store/store.h"
#include "update/manifest.h"
#include "update/update.h"
#include "util/result.h"

namespace zarnix::update::installer {

inline constexpr const char* kVersionChanged = "版本信息已变化，请重新检查更新";
inline constexpr const char* kResetFailed = "无法重置下载文件";
inline constexpr const char* kSwitchingToMirror = "GitHub 下载未完成，正在从魔搭重新下载";
inline constexpr const char* kNotChecked = "请先检查 Zarnix 更新";
inline constexpr const char* kOtherTransfers = "请等待其他下载完成，或先在下载中心取消任务";
inline constexpr const char* kInstallerMissing = "找不到对应的 Zarnix 安装包，请重新下载";
inline constexpr const char* kVerifyFailed = "安装包校验失败，请重新下载";
inline constexpr const char* kStartFailed = "无法启动安装程序，请重试或手动安装";
inline constexpr const char* kInstallerWaiting = "已有安装程序在等待，请稍后重试";
inline constexpr const char* kInstallerExited = "安装程序已退出，请检查安装位置和可用空间后重试";
inline constexpr const char* kReadyTimedOut = "等待安装程序超时，请稍后重试";
inline constexpr const char* kTaskFailed = "无法启动安装程序，请重试";

inline constexpr std::chrono::milliseconds kReadyWait{60'000};

// The installer as a transfer: unless the check offers a newer version with
// exactly this sha256, kVersionChanged. Found on GitHub: its GitHub address;
// found on the mirror: no address (the fetch goes to the mirror at once).
Result<release::Asset> prepare_update_download(const UpdateCheck& check, std::string_view sha256,
                                               const Hosts& hosts);

// The transfer worker's fetch for "@zarnix": GitHub first; a failure of the
// disk ends it, any other empties the file, sends one event and goes to the
// mirror, whose object request is repeated once after a 401 or 403.
Result<void> fetch_update_installer(download::FetchJob& job);

// The installer's own name, or the numbered copy "stem (k).ext" (k from 1 to
// 999, no leading zero) when ext is "exe" or "dmg".
bool is_update_file_name(std::string_view name, std::string_view file);

struct InstallPlan {
  std::filesystem::path path;
  Manifest manifest;
};

// Checks the store's state and the completed "@zarnix" row `id` against the
// pending update; on success sets `installing`. REQUIRES: the store's lock is held.
Result<InstallPlan> prepare_update_install(store::Store& store,
                                           const std::filesystem::path& downloads_dir,
                                           std::int64_t id);

// The very file to start, opened without following a link, a regular file of
// the manifest's size whose SHA-256 is the manifest's; its bytes captured.
Result<platform::InstallerImage> verify_file_digest(const std::filesystem::path& path,
                                                    const Manifest& manifest);

// "Local\ZarnixUpdateReady-" + the process id, the name installers know.
std::string ready_signal_name();

// Starts the verified installer with "/S" and "/ZARNIXUPDATE=" + pid and
// waits for its ready signal or its end.
Result<void> run_installer(const platform::InstallerImage& image, const std::filesystem::path& path,
                           std::chrono::milliseconds wait = kReadyWait);

// verify_file_digest, then run_installer while the verified copy is held.
Result<void> install_update_task(const std::filesystem::path& path, const Manifest& manifest,
                                 std::chrono::milliseconds wait = kReadyWait);

// The body of `install_update`: prepares under the store's lock, runs the task
// on the blocking pool, and on success calls `end_program`; on failure clears
// `installing` again.
Result<void> install_update(Shared<store::Store>& store, const std::filesystem::path& downloads_dir,
                            std::int64_t id, const std::function<void()>& end_program,
                            std::chrono::milliseconds wait = kReadyWait);

}  // namespace zarnix::update::installer
