// The update offer's readers: a manifest accepted by the checks is accepted
// again after a round trip, an accepted GitHub release gives a valid
// manifest, cleaned notes stay under the limit, and an LFS download address
// is always on the mirror's domain, over HTTPS, without user or port.
#include "fuzz_check.h"
#include "update/github/github.h"
#include "update/manifest.h"
#include "update/mirror/mirror.h"
#include "update/update.h"
#include "util/json.h"
#include "util/utf8.h"

namespace {

using namespace zarnix::update;

const zarnix::Hosts kHosts;
constexpr std::string_view kOid = "4a7d1ed414474e4033ac29ccb8653d9b4a7d1ed414474e4033ac29ccb8653d9b";
constexpr std::uint64_t kSize = 1048576;

void manifest(std::string_view text) {
  auto doc = zarnix::json::parse_strict(text);
  if (!doc) return;
  auto read = read_manifest(*doc);
  if (!read) return;
  auto valid = validate_manifest(*read, kUpdateTarget);
  if (!valid) return;
  FUZZ_CHECK(valid->notes.size() <= kMaxNotesBytes);
  auto again = read_manifest(zarnix::json::parse_strict(to_json(*valid).dump()).value());
  FUZZ_CHECK(again && *again == *valid);
  FUZZ_CHECK(validate_manifest(*again, kUpdateTarget));
}

void github_release(std::string_view text) {
  auto offer = github::check_github_update(text, kUpdateTarget, kHosts);
  if (!offer) return;
  FUZZ_CHECK(offer->notes.size() <= kMaxNotesBytes);
  auto valid = validate_manifest(*offer, kUpdateTarget);
  FUZZ_CHECK(valid && *valid == *offer);
}

void notes(std::string_view body) {
  std::string cleaned = clean_release_notes(body);
  FUZZ_CHECK(cleaned.size() <= kMaxNotesBytes);
  if (zarnix::unicode::is_valid_utf8(body)) FUZZ_CHECK(zarnix::unicode::is_valid_utf8(cleaned));
}

void lfs(std::string_view text) {
  auto doc = zarnix::json::parse_strict(text);
  if (!doc) return;
  auto action = mirror::parse_lfs_batch_response(*doc, kOid, kSize, kHosts);
  if (!action) return;
  const auto& href = action->href;
  FUZZ_CHECK(href.scheme == "https");
  FUZZ_CHECK(!href.user && !href.password);
  FUZZ_CHECK(!href.port);
  // The web host is "www.modelscope.cn": the domain is what follows "www.".
  std::string_view domain = std::string_view(kHosts.modelscope_web).substr(4);
  FUZZ_CHECK(href.host == domain || href.host.ends_with("." + std::string(domain)));
  if (action->authorization) FUZZ_CHECK(href.host == kHosts.modelscope_lfs);
}

}  // namespace

// Byte 0 (mod 4) picks the reader.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [choice, rest] = fuzz::split(data, size);
  switch (choice % 4) {
    case 0: manifest(rest); break;
    case 1: github_release(rest); break;
    case 2: notes(rest); break;
    case 3: lfs(rest); break;
  }
  return 0;
}
