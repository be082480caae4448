/*
 * Writes a response body chunk by chunk into the temporary file and accepts it only if its length,
 * and its digest when the release gives one, match. stream_body does the work over any chunk
 * source and verify_download decides at the end; `transfer.done` carries the byte count from one
 * to the other.
 */
#include "download/stream.h"

#include "util/ascii.h"
#include "util/hash.h"

namespace zarnix::download {

std::string http_failure_text(int status) { return "下载失败（HTTP " + std::to_string(status) + "）"; }

Result<void> stream_to_part_file(net::Response& response, const StreamTarget& target) {
  return stream_body(response.status(), [&response] { return response.next_chunk(); }, target);
}

Result<void> stream_body(int status, const NextChunk& next, const StreamTarget& target) {
  if (status < 200 || status > 299) return fail(http_failure_text(status));
  store::Transfer& transfer = target.transfer;
  const release::Asset& asset = target.asset;

  hash::BackgroundHasher hasher(asset.digest && asset.digest->starts_with("sha512:"));
  auto last_event = target.clock();

  for (;;) {
    auto chunk = next();
    if (!chunk) return fail(kBodyBroken);
    if (chunk->empty()) break;
    // Checked before writing, so an overlong body never reaches the disk.
    if (transfer.done > asset.size || chunk->size() > asset.size - transfer.done) return fail(kTooLarge);
    if (!target.file.write(*chunk)) return fail(FailureKind::local_disk, kWriteFailed);
    hasher.feed(*chunk);
    // Counted only after the write and the size check, so `done` stays within the expected size
    // and the subtraction above cannot wrap: with size 100 and 90 done, 10 more bytes are accepted
    // and 11 are refused.
    transfer.done += chunk->size();

    auto now = target.clock();
    if (now - last_event > kProgressInterval) {
      target.notify(transfer);
      last_event = now;
    }
  }
  if (!target.file.sync()) return fail(FailureKind::local_disk, kSyncFailed);

  auto [sha256_hex, sha512_hex] = hasher.finish();
  ZX_TRY_VOID(verify_download(asset, transfer.done, sha256_hex,
                              sha512_hex ? std::optional<std::string_view>(*sha512_hex) : std::nullopt));
  // The record gets the bare SHA-256 hex even when a SHA-512 was compared, and only once
  // verification has passed.
  transfer.digest = std::move(sha256_hex);
  return {};
}

Result<void> verify_download(const release::Asset& asset, std::uint64_t written,
                             std::string_view sha256_hex,
                             std::optional<std::string_view> sha512_hex) {
  if (written != asset.size) return fail(kIncomplete);
  // Without a release digest the size alone decides.
  if (!asset.digest) return {};
  std::string computed = sha512_hex ? "sha512:" + std::string(*sha512_hex)
                                    : "sha256:" + std::string(sha256_hex);
  if (!ascii::iequals(*asset.digest, computed)) return fail(kDigestMismatch);
  return {};
}

}  // namespace zarnix::download
