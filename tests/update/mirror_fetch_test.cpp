/*
 * Fetches the update offer from real Git repositories served on this machine and checks what is
 * accepted. A test writes a branch with publish, serves root_ through a GitServer and calls
 * fetch_update_mirror with settings that point at that server. A good branch holds a manifest and,
 * under the installer's name, an LFS pointer that agrees with it. Bad content answers
 * kManifestInvalid, while trouble with the transfer, such as too much data, a redirect or a
 * missing branch, answers kRepositoryUnreadable.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "fixtures.h"
#include "support/deep_json.h"
#include "support/fake_server.h"
#include "support/git_server.h"
#include "update/mirror/mirror.h"

namespace zarnix::update::mirror {
namespace {

using test::TreeFile;
using testing::offer;

// Repositories are created under this path inside the served folder, so it must be the path that
// the fetch asks for.
const std::string kRepo = "studios/Tolvar5826/Zarnix.git";

// The files of a good mirror branch for `m`.
std::vector<TreeFile> good_files(const Manifest& m) {
  return {{kManifestEntry, testing::manifest_text(m)}, {m.file, testing::pointer_text(m)}};
}

// The system's temporary folder pointed at a private one, so a test can see
// what a fetch leaves behind.
class PrivateTmp {
 public:
  // TMPDIR belongs to the whole process, so two of these must not be active at once on different
  // threads. The folder is made before the variable points at it.
  PrivateTmp() {
    const char* old = std::getenv("TMPDIR");
    if (old) saved_ = old;
    std::filesystem::create_directories(dir_.path() / "tmp");
    setenv("TMPDIR", (dir_.path() / "tmp").c_str(), 1);
  }
  // The body runs before dir_ is destroyed, so the variable no longer names the private folder by
  // then. An empty saved_ means the variable was unset, which differs from being set to an empty
  // text.
  ~PrivateTmp() {
    if (saved_)
      setenv("TMPDIR", saved_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  bool empty() const { return std::filesystem::is_empty(dir_.path() / "tmp"); }

 private:
  test::ScratchGitRoot dir_;
  std::optional<std::string> saved_;
};

class MirrorFetchTest : public ::testing::Test {
 protected:
  // The last test uses the result after its server has stopped, so it must not depend on the
  // server staying alive.
  Settings settings_for(const test::GitServer& server) {
    Settings settings;
    settings.ca_file = test::test_ca().ca_file;
    settings.hosts.modelscope_web = server.authority();
    return settings;
  }
  // Publishing to the same branch again changes what the next fetch sees, which lets one server go
  // through many cases.
  void publish(const std::vector<TreeFile>& files, const std::string& branch = kBranch) {
    test::make_branch(root_.path() / kRepo, branch, files);
  }
  test::ScratchGitRoot root_;
};

TEST_F(MirrorFetchTest, ReadsTheOfferAndLeavesNoTemporaryRepository) {
  Manifest m = offer();
  auto files = good_files(m);
  files.push_back({"README.md", "other files are ignored"});
  // It has the manifest's file name but lies in a folder, so it must not be taken for the
  // manifest.
  files.push_back({"old/latest-installer.json", "{}"});
  publish(files);
  test::GitServer server(root_.path());
  // Created after the branch and the server, so that what they may have put in the usual temporary
  // folder does not count.
  PrivateTmp tmp;

  auto got = fetch_update_mirror(settings_for(server));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, m);
  EXPECT_TRUE(tmp.empty());
}

TEST_F(MirrorFetchTest, RefusesBranchesThatBreakTheManifestRules) {
  Manifest m = offer();
  std::string manifest = testing::manifest_text(m);
  std::string pointer = testing::pointer_text(m);
  // Spaces after a JSON value are legal, so the padding changes nothing but the size. The size
  // asked for must not be below the manifest's own, or the unsigned subtraction wraps.
  auto padded = [&](std::size_t size) { return manifest + std::string(size - manifest.size(), ' '); };
  std::string crlf_pointer = pointer;
  // The insert moves the line feed from at to at + 1, so the search goes on from at + 2 and does
  // not find the same one again.
  for (std::size_t at = 0; (at = crlf_pointer.find('\n', at)) != std::string::npos; at += 2)
    crlf_pointer.insert(at, "\r");
  auto extra_key = update::to_json(m);
  extra_key["channel"] = "stable";
  Manifest upper = m;
  // The pointer for this case is made from the same changed digest, so the two agree and the
  // capital letter is what gets refused.
  upper.sha256[0] = 'F';
  // Takes off the closing brace and adds another notes member with a new brace, which relies on
  // the manifest text ending in that brace.
  std::string doubled = manifest.substr(0, manifest.size() - 1) + R"(,"notes":"again"})";

  struct Case {
    const char* what;
    std::vector<TreeFile> files;
  } cases[] = {
      {"manifest executable", {{kManifestEntry, manifest, "100755"}, {m.file, pointer}}},
      {"manifest a link", {{kManifestEntry, "elsewhere.json", "120000"}, {"elsewhere.json", manifest}, {m.file, pointer}}},
      {"manifest in a sub-tree only", {{"sub/latest-installer.json", manifest}, {m.file, pointer}}},
      {"manifest missing", {{m.file, pointer}}},
      {"manifest 16385 bytes", {{kManifestEntry, padded(16385)}, {m.file, pointer}}},
      {"manifest with another key", {{kManifestEntry, extra_key.dump()}, {m.file, pointer}}},
      {"manifest with a key twice", {{kManifestEntry, doubled}, {m.file, pointer}}},
      // Within the size limit, unlike the far deeper replies of other readers.
      {"manifest nested past the depth limit", {{kManifestEntry, zarnix::testing::with_deep_member(manifest, 2'000)}, {m.file, pointer}}},
      {"manifest sha256 upper case", {{kManifestEntry, testing::manifest_text(upper)}, {m.file, testing::pointer_text(upper)}}},
      {"manifest not JSON", {{kManifestEntry, "version=0.3.0"}, {m.file, pointer}}},
      {"pointer with CR LF", {{kManifestEntry, manifest}, {m.file, crlf_pointer}}},
      {"pointer with an extension line", {{kManifestEntry, manifest}, {m.file, pointer + "ext-0-foo sha256:00\n"}}},
      {"pointer of another size", {{kManifestEntry, manifest}, {m.file, lfs_pointer_text(m.sha256, m.size + 1)}}},
      {"installer stored as a real file", {{kManifestEntry, manifest}, {m.file, std::string(4096, 'x')}}},
      {"pointer executable", {{kManifestEntry, manifest}, {m.file, pointer, "100755"}}},
      {"pointer a sub-module", {{kManifestEntry, manifest}, {m.file, "0123456789abcdef0123456789abcdef01234567", "160000"}}},
      {"pointer missing", {{kManifestEntry, manifest}}},
  };
  test::GitServer server(root_.path());
  for (const auto& c : cases) {
    publish(c.files);
    auto got = fetch_update_mirror(settings_for(server));
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().text, kManifestInvalid) << c.what;
  }
  // The largest manifest file that is allowed.
  publish({{kManifestEntry, padded(16384)}, {m.file, pointer}});
  EXPECT_TRUE(fetch_update_mirror(settings_for(server)));
}

TEST_F(MirrorFetchTest, StopsFetchesThatBringTooMuch) {
  Manifest m = offer();
  // Git stores equal contents once, so each padding file holds its own number. With 4090 of them
  // there are 4092 blobs, the root tree, the pad tree and one commit, which makes 4095.
  auto with_blobs = [&](int extra) {
    auto files = good_files(m);
    for (int i = 0; i < extra; ++i)
      files.push_back({"pad/" + std::to_string(i), std::to_string(i) + "\n"});
    return files;
  };
  test::GitServer server(root_.path());
  // Blobs, the two trees and the commit: 4095 objects pass, 4096 do not.
  publish(with_blobs(4090));
  EXPECT_TRUE(fetch_update_mirror(settings_for(server)));
  publish(with_blobs(4091));
  auto too_many = fetch_update_mirror(settings_for(server));
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().text, kRepositoryUnreadable);

  std::string noise;
  // Random-looking bytes hardly compress, so the transfer stays near 1.2 million bytes where plain
  // padding would shrink. The fixed start value repeats the same bytes in each run; it must not be
  // 0, which these shifts would leave at 0.
  std::uint64_t x = 88172645463325252ull;
  while (noise.size() < 1'200'000) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    noise.append(reinterpret_cast<const char*>(&x), sizeof x);
  }
  auto files = good_files(m);
  files.push_back({"noise.bin", noise});
  publish(files);
  auto too_big = fetch_update_mirror(settings_for(server));
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().text, kRepositoryUnreadable);
}

TEST_F(MirrorFetchTest, FollowsNoRedirectToAnotherHost) {
  publish(good_files(offer()));
  test::GitServer target(root_.path());
  // Both servers serve the same folder, so a followed redirect would find a good branch and the
  // fetch would succeed.
  test::GitServer redirecting(root_.path(),
                              {.redirect_to = "https://127.0.0.1:" + std::to_string(target.port())});
  auto got = fetch_update_mirror(settings_for(redirecting));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, kRepositoryUnreadable);
  EXPECT_EQ(redirecting.log().size(), 2u);  // the connection and the first request
  EXPECT_TRUE(target.log().empty());        // never contacted
  // The copy the redirect points at works when asked directly.
  EXPECT_TRUE(fetch_update_mirror(settings_for(target)));
}

TEST_F(MirrorFetchTest, UnreachableOrMissingBranchIsUnreadable) {
  publish(good_files(offer()), "refs/heads/main");
  // Declared outside the block so that the address is still at hand once the server has stopped.
  // The first fetch reaches a repository without the wanted branch, the second reaches nothing,
  // and both give the same message.
  std::optional<Settings> settings;
  {
    test::GitServer server(root_.path());
    settings = settings_for(server);
    auto no_branch = fetch_update_mirror(*settings);
    ASSERT_FALSE(no_branch);
    EXPECT_EQ(no_branch.error().text, kRepositoryUnreadable);
  }
  auto gone = fetch_update_mirror(*settings);  // nothing listens there now
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text, kRepositoryUnreadable);
}

}  // namespace
}  // namespace zarnix::update::mirror
