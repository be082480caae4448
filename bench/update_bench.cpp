// The self-update's heavier steps next to the programs a user would reach
// for: the mirror fetch (libgit2 into a throw-away bare repository) against
// the git program fetching the same branch from the same local HTTPS server,
// and the installer's verification (open, sealed copy, SHA-256) against
// `openssl dgst -sha256` (and sha256sum, a weaker peer) over the same 64 MiB
// file. Plus the release-notes cleaner.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>

#include "ratio_main.h"
#include "support/fake_server.h"
#include "support/git_server.h"
#include "update/installer/installer.h"
#include "update/mirror/mirror.h"
#include "update/update.h"
#include "util/hash.h"

namespace {

using namespace zarnix;

// Both fixtures start from this manifest: Mirror publishes it unchanged, while Installer replaces
// the size and digest with those of the file it writes.
update::Manifest offer() {
  update::Manifest m;
  m.version = "0.3.0";
  m.target = "windows-x64";
  m.file = "Zarnix-0.3.0-windows-x64-Setup.exe";
  m.size = 48'000'000;
  m.sha256 = std::string(64, 'a');
  m.published_at = "2026-05-01T08:00:00Z";
  m.notes = "• 修复";
  return m;
}

// Publishes a branch with two small entries, the manifest as JSON and the pointer text that names
// the installer's digest and size, so a fetch never moves the 48,000,000 bytes the manifest speaks
// of.
struct Mirror {
  Mirror() {
    update::Manifest m = offer();
    // The path below root is also the path of the URL that BM_GitProgramFetch builds, so the two
    // must change together.
    test::make_branch(root.path() / "studios/Tolvar5826/Zarnix.git", update::mirror::kBranch,
                      {{update::mirror::kManifestEntry, update::to_json(m).dump()},
                       {m.file, update::mirror::lfs_pointer_text(m.sha256, m.size)}});
    server = std::make_unique<test::GitServer>(root.path());
    // The fetch code takes its CA file and host from these settings, which turns it to the local
    // server.
    settings.ca_file = test::test_ca().ca_file;
    settings.hosts.modelscope_web = server->authority();
  }
  // Declared before server, so it is destroyed after it and the served folder outlives the server.
  test::ScratchGitRoot root;
  std::unique_ptr<test::GitServer> server;
  Settings settings;
};

// Built on the first call and then shared by both fetch benchmarks, so they read the same branch
// from the same server.
Mirror& mirror() {
  static Mirror m;
  return m;
}

void BM_MirrorFetch(benchmark::State& state) {
  for (auto _ : state) {
    auto got = update::mirror::fetch_update_mirror(mirror().settings);
    if (!got) state.SkipWithError(got.error().text.c_str());
  }
}
BENCHMARK(BM_MirrorFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration makes a new bare repository, fetches one commit, reads the manifest out of it and
// deletes the folder. The steps are joined with &&, so a failure in any of them gives a non-zero
// status.
void BM_GitProgramFetch(benchmark::State& state) {
  test::ScratchGitRoot scratch;
  std::string url = "https://" + mirror().server->authority() + "/studios/Tolvar5826/Zarnix.git";
  // The single quotes keep the outer shell from expanding $d, which is set only in the inner one.
  std::string command = "GIT_SSL_CAINFO='" + test::test_ca().ca_file + "' sh -c 'd=$(mktemp -d -p " +
                        scratch.path().string() + ") && git init -q --bare \"$d\" && git -C \"$d\" fetch -q --no-tags --depth 1 " +
                        url + " refs/heads/updates:refs/remotes/origin/channel && git -C \"$d\" cat-file -p " +
                        "refs/remotes/origin/channel:latest-installer.json > /dev/null && rm -rf \"$d\"'";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("git fetch failed");
}
// Wall-clock time is needed because git works in a child process, whose CPU time is not counted as
// this program's.
BENCHMARK(BM_GitProgramFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writes a file and a manifest that agrees with it, so the verification has to read all of it and
// can succeed.
struct Installer {
  Installer() {
    path = dir.path() / "Zarnix-0.3.0-windows-x64-Setup.exe";
    // 64u << 20 is 67,108,864 bytes, a multiple of 8, so the loop below fills the string to its
    // last byte.
    std::string bytes(64u << 20, '\0');
    // The fixed seed gives the same bytes, and so the same digest, in every run.
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      auto x = random();
      std::memcpy(bytes.data() + i, &x, 8);
    }
    // The temporary stream closes at the end of this statement, so the file is fully written
    // before anything opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    manifest = offer();
    manifest.size = bytes.size();
    manifest.sha256 = hash::sha256_hex(bytes);
  }
  test::ScratchGitRoot dir;
  std::filesystem::path path;
  update::Manifest manifest;
};

Installer& installer() {
  static Installer i;
  return i;
}

void BM_VerifyInstaller(benchmark::State& state) {
  for (auto _ : state) {
    auto image = update::installer::verify_file_digest(installer().path, installer().manifest);
    if (!image) state.SkipWithError(image.error().text.c_str());
    // The app frees the copy only after the installer, which runs from it,
    // has ended; giving its 64 MiB of pages back is not part of the wait.
    state.PauseTiming();
    // The local ends with this statement, so the image is destroyed while the clock stands still;
    // left in `image`, it would be freed after ResumeTiming.
    if (image) platform::InstallerImage freed = std::move(*image);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * installer().manifest.size));
}
BENCHMARK(BM_VerifyInstaller)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256sumProgram(benchmark::State& state) {
  // Calling installer() here, ahead of the loop, keeps the writing of the file out of the measured
  // time.
  std::string command = "sha256sum '" + installer().path.string() + "' > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("sha256sum failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * installer().manifest.size));
}
BENCHMARK(BM_Sha256sumProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpensslDgstProgram(benchmark::State& state) {
  std::string command = "openssl dgst -sha256 '" + installer().path.string() + "' > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("openssl failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * installer().manifest.size));
}
BENCHMARK(BM_OpensslDgstProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

// Repeats a block of heading, bullet, table row and mixed Chinese and English text until the body
// has at least 10,000 bytes; size() counts UTF-8 bytes, not characters.
void BM_CleanReleaseNotes(benchmark::State& state) {
  std::string body;
  for (int i = 0; body.size() < 10'000; ++i) {
    body += "## 版本 " + std::to_string(i) + "\n- **修复** `问题` 第 " + std::to_string(i) +
            " 项\n| a | b |\n普通的一行说明文字，带一些 English words.\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(update::clean_release_notes(body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_CleanReleaseNotes);

}  // namespace

// The names must equal the benchmark functions' names, since a comparison whose name has no
// recorded times prints no line. A ratio below 1 means the project was faster: 20 ms against 40 ms
// prints 0.50.
int main(int argc, char** argv) {
  return zarnix::bench::run_with_ratios(
      argc, argv,
      {{"mirror_fetch/git_program", "BM_MirrorFetch", "BM_GitProgramFetch"},
       {"verify_installer_64mib/openssl_dgst", "BM_VerifyInstaller", "BM_OpensslDgstProgram"},
       {"verify_installer_64mib/sha256sum", "BM_VerifyInstaller", "BM_Sha256sumProgram"}});
}
