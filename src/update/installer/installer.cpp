#include "update/installer/installer.h"

#include <vector>

#include "download/stream.h"
#include "platform/process.h"
#include "runtime/completion.h"
#include "update/github/github.h"
#include "update/mirror/mirror.h"
#include "util/hash.h"
#include "util/messages.h"
#include "util/utf8.h"

namespace zarnix::update::installer {
namespace {

// Path components, "." and empty ones aside; ".." stays and so never matches.
std::vector<std::string> components(const std::filesystem::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path) {
    std::string text = part.string();
    if (text.empty() || text == ".") continue;
    parts.push_back(std::move(text));
  }
  return parts;
}

bool is_number_1_to_999(std::string_view text) {
  if (text.empty() || text.size() > 3 || text[0] == '0') return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

Result<release::Asset> prepare_update_download(const UpdateCheck& check, std::string_view sha256,
                                               const Hosts& hosts) {
  if (!check.available || check.release.sha256 != sha256) return fail(kVersionChanged);
  const Manifest& m = check.release;
  release::Asset asset;
  asset.name = m.file;
  asset.size = m.size;
  asset.digest = "sha256:" + m.sha256;
  if (check.source == UpdateSource::github)
    asset.browser_download_url = github::installer_download_url(hosts, m.version, m.file);
  return asset;
}

Result<void> fetch_update_installer(download::FetchJob& job) {
  const Settings& settings = job.state.settings;
  if (!job.asset.browser_download_url.empty()) {
    if (auto response = github::request_github_installer(settings, job.asset, job.stop)) {
      auto streamed = job.stream(*response);
      if (streamed || streamed.error().kind == FailureKind::local_disk) return streamed;
    }
    if (job.stop.stop_requested()) return fail(FailureKind::cancelled, kCancelled);
    if (!job.file.reset()) return fail(kResetFailed);
    job.transfer.done = 0;
    job.transfer.message = kSwitchingToMirror;
    job.notify();
  }

  ZX_TRY(net::Client client, mirror::installer_client(settings));
  const auto& digest = job.asset.digest;
  if (!digest || !digest->starts_with("sha256:")) return fail(kManifestInvalid);
  const std::string oid = digest->substr(7);
  auto request = [&] {
    return mirror::request_lfs_download(client, settings.hosts, oid, job.asset.size,
                                        mirror::kLfsMediaType, job.stop);
  };
  ZX_TRY(net::Response response, request());
  // A signed object address may have expired between the two requests.
  if (response.status() == 401 || response.status() == 403) {
    ZX_TRY(response, request());
  }
  return job.stream(response);
}

bool is_update_file_name(std::string_view name, std::string_view file) {
  if (name == file) return true;
  std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view stem = file.substr(0, dot);
  std::string_view extension = file.substr(dot + 1);
  if (extension != "exe" && extension != "dmg") return false;
  std::string prefix = std::string(stem) + " (";
  std::string suffix = ")." + std::string(extension);
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix))
    return false;
  return is_number_1_to_999(
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

Result<InstallPlan> prepare_update_install(store::Store& store,
                                           const std::filesystem::path& downloads_dir,
                                           std::int64_t id) {
  if (store.installing) return fail(store::kInstalling);
  if (!store.pending_update) return fail(kNotChecked);
  const Manifest& pending = *store.pending_update;

  ZX_TRY(bool busy, store::has_active_transfers(store));
  if (busy) return fail(kOtherTransfers);

  auto stored = store::completed_update_path(store, id, pending.size, pending.sha256);
  if (!stored || !*stored) return fail(kInstallerMissing);

  std::filesystem::path path(**stored);
  std::string name = path.filename().string();
  if (!path.is_absolute() || components(path.parent_path()) != components(downloads_dir) ||
      !unicode::is_valid_utf8(name) || !is_update_file_name(name, pending.file))
    return fail(kInstallerMissing);

  store.installing = true;
  return InstallPlan{std::move(path), pending};
}

Result<platform::InstallerImage> verify_file_digest(const std::filesystem::path& path,
                                                    const Manifest& manifest) {
  auto image = platform::InstallerImage::open(path);
  if (!image) {
    return fail(image.error() == platform::InstallerImage::OpenEnd::missing ? kInstallerMissing
                                                                            : kVerifyFailed);
  }
  if (image->size() != manifest.size) return fail(kVerifyFailed);
  // Hashed on a second thread while the copy is made.
  hash::BackgroundHasher sha256(/*with_sha512=*/false);
  auto read = image->capture([&](std::string_view piece) { sha256.feed(piece); });
  if (!read) {
    return fail(read.error() == platform::InstallerImage::ReadEnd::read_failed ? kVerifyFailed
                                                                                : kStartFailed);
  }
  if (*read != manifest.size || sha256.finish().sha256_hex != manifest.sha256) return fail(kVerifyFailed);
  return std::move(*image);
}

std::string ready_signal_name() {
  return "Local\\ZarnixUpdateReady-" + std::to_string(platform::current_process_id());
}

Result<void> run_installer(const platform::InstallerImage& image, const std::filesystem::path& path,
                           std::chrono::milliseconds wait) {
  std::string pid = std::to_string(platform::current_process_id());
  switch (platform::start_installer(image, path, {"/S", "/ZARNIXUPDATE=" + pid},
                                    ready_signal_name(), wait)) {
    case platform::HandOver::ready: return {};
    case platform::HandOver::exited: return fail(kInstallerExited);
    case platform::HandOver::timed_out: return fail(kReadyTimedOut);
    case platform::HandOver::name_in_use: return fail(kInstallerWaiting);
    case platform::HandOver::failed: break;
  }
  return fail(kStartFailed);
}

Result<void> install_update_task(const std::filesystem::path& path, const Manifest& manifest,
                                 std::chrono::milliseconds wait) {
  ZX_TRY(platform::InstallerImage image, verify_file_digest(path, manifest));
  return run_installer(image, path, wait);
}

Result<void> install_update(Shared<store::Store>& store, const std::filesystem::path& downloads_dir,
                            std::int64_t id, const std::function<void()>& end_program,
                            std::chrono::milliseconds wait) {
  InstallPlan plan;
  {
    ZX_TRY(auto held, lock_state(store));
    ZX_TRY(plan, prepare_update_install(*held, downloads_dir, id));
  }
  auto task = runtime::run_blocking(
      [plan, wait] { return install_update_task(plan.path, plan.manifest, wait); });
  auto finished = task.wait();
  Result<void> outcome = finished ? std::move(*finished) : Result<void>(fail(kTaskFailed));
  if (outcome) {
    end_program();
    return {};
  }
  ZX_TRY(auto held, lock_state(store));
  held->installing = false;
  return outcome;
}

}  // namespace zarnix::update::installer
