// One 1 GiB release file from the local HTTPS fake server through the whole
// transfer worker (stream, hash, sync, zone mark, publish), next to
// `curl -s -o FILE URL && sha256sum FILE` against the same server in the same
// run, once in a folder on the disk and once on /dev/shm. The fair peer is
// `curl -o` alone: it neither hashes nor syncs. The server lives in a child
// process, so the worker's peak resident memory is this process's own.
//
//   build/bench/download_bench [rounds] [folder...]   (default: 5 rounds; the temp folder and /dev/shm)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "download/manager.h"
#include "support/fake_server.h"
#include "util/hash.h"

namespace {

using namespace zarnix;
using Clock = std::chrono::steady_clock;

// Exactly 1024 blocks of 1 MiB, so the loops in serve() and main() both end on this size, and 1024
// divided by seconds gives MiB/s in the summary.
constexpr std::size_t kSize = std::size_t{1} << 30;
constexpr const char* kPath = "/Acme/app/releases/download/v1/bench.bin";
constexpr const char* kUrl = "https://github.com/Acme/app/releases/download/v1/bench.bin";

// The same bytes on both sides: a 1 MiB block of noise, repeated.
std::string block() {
  // The generator starts from a fixed seed, so the serving child and the parent that computes the
  // digest get identical bytes. The seed must not be zero, because xorshift would then stay at
  // zero.
  std::string b(1 << 20, '\0');
  std::uint64_t x = 0x9e3779b97f4a7c15ULL;
  for (char& c : b) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  return b;
}

// Serves the file until killed; writes its port to `out` first.
[[noreturn]] void serve(int out) {
  const std::string one = block();
  std::string body;
  // Reserving the full size keeps the appends from reallocating and copying a body that grows to 1
  // GiB.
  body.reserve(kSize);
  while (body.size() < kSize) body += one;
  test::FakeServer server;
  server.route("GET", "github.com", kPath, test::Reply::ok(std::move(body), "application/octet-stream"));
  // The port is sent only once the route is in place, so the parent's blocking read also serves as
  // the ready signal.
  int port = server.port();
  // _exit skips the exit handlers and stdio buffers the child inherited from the parent through
  // fork.
  if (::write(out, &port, sizeof port) != sizeof port) _exit(1);
  ::pause();
  _exit(0);
}

// Turns the worker's events into something the bench can block on: emit() stores the payload that
// ends a transfer, and wait() hands it over once.
class EndSignal : public AppHandle {
 public:
  // The event name is ignored. Each payload must carry a string `status`; any value other than the
  // three final ones is dropped.
  void emit(std::string_view, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    std::string status = payload["status"];
    if (status == "complete" || status == "failed" || status == "cancelled") {
      last_ = payload;
      cv_.notify_all();
    }
  }
  std::shared_ptr<AppWindow> window(std::string_view) override { return nullptr; }
  void exit(int) override {}
  nlohmann::ordered_json wait() {
    std::unique_lock lock(mutex_);
    // Testing last_ rather than relying on the notification alone means an end that arrives before
    // wait() is called is not lost.
    cv_.wait(lock, [&] { return !last_.is_null(); });
    // Resetting to null matters between rounds: otherwise the next wait() would return at once
    // with the previous round's result.
    return std::exchange(last_, nullptr);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  nlohmann::ordered_json last_;
};

// On Linux ru_maxrss is in KiB and is a high-water mark that never falls, so the second folder's
// "before" figure already includes the first folder's peak.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Needs at least one sample, which main() ensures by running at least one round.
double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Takes a copy so that sorting leaves the caller's round order alone. An even count averages the
// middle pair: 3, 1, 2, 4 gives (2 + 3) / 2 = 2.5.
double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One folder's samples in seconds, one per round in each vector. `curl_sha` includes the curl time
// of the same round.
struct Times {
  std::string label;
  std::vector<double> worker, curl_sha, curl;
};

// Every round in one folder: the worker first, then curl into the same folder.
int run_folder(const std::filesystem::path& base, int rounds, int port, const test::TestCa& ca,
               const std::string& digest, Times& times) {
  auto scratch = base / ("zarnix-bench-" + std::to_string(::getpid()) + "-" + times.label);
  std::filesystem::create_directories(scratch);
  const auto downloads = scratch / "Zarnix";

  Settings settings;
  settings.connect_to[":443"] = "127.0.0.1:" + std::to_string(port);
  settings.ca_file = ca.ca_file;
  auto handle = std::make_shared<EndSignal>();
  auto state = build_app_state(scratch / "library.db", downloads, handle, AppServices{settings, nullptr});
  if (!state) {
    std::fprintf(stderr, "state: %s\n", state.error().text.c_str());
    return 1;
  }
  (*lock_state((*state)->store))->catalog.apps = {nlohmann::json::parse(R"({"fullName":"Acme/app"})")};

  // curl's --cacert replaces its default certificates, so the bundle joins the system ones with
  // the test CA.
  const std::string bundle = (scratch / "bundle.pem").string();
  {
    std::stringstream all;
    all << std::ifstream("/etc/ssl/certs/ca-certificates.crt").rdbuf() << ca.ca_pem;
    std::ofstream(bundle) << all.str();
  }
  const std::string curl_file = (scratch / "curl.bin").string();
  // The empty host and port in --connect-to match any target, so the URL still names github.com
  // while the connection goes to the local server.
  const std::string curl = "curl -s -o '" + curl_file + "' --cacert '" + bundle +
                           "' --connect-to ::127.0.0.1:" + std::to_string(port) + " '" + kUrl + "'";
  const std::string sha256sum = "sha256sum '" + curl_file + "' > /dev/null";

  // Mind the names: `curl_times` is curl plus sha256sum, while `fetch_times` is curl alone.
  std::vector<double>& worker_times = times.worker;
  std::vector<double>& curl_times = times.curl_sha;
  std::vector<double>& fetch_times = times.curl;
  long rss_before = peak_rss_kib();
  for (int round = 0; round < rounds; ++round) {
    {
      // The server has a route for the file only, so the release data is planted here, stamped
      // anew each round. The scope releases the cache lock before start_download runs.
      auto cache = lock_state((*state)->release_cache);
      release::ReleaseInfo info;
      info.assets = {{"bench.bin", kSize, digest, kUrl}};
      (*cache)->entries["Acme/app"] = {Clock::now(), info};
    }
    auto start = Clock::now();
    auto queued = download::start_download(download_context(*state), "Acme/app", "bench.bin",
                                           download::Source::Github);
    if (!queued) {
      std::fprintf(stderr, "download: %s\n", queued.error().text.c_str());
      return 1;
    }
    // start_download only queues the transfer, so the timed span runs on until the final event
    // arrives.
    auto last = handle->wait();
    worker_times.push_back(seconds_since(start));
    if (last["status"] != "complete") {
      std::fprintf(stderr, "transfer ended: %s\n", last.dump().c_str());
      return 1;
    }
    // Removed outside the timed spans, under the name the worker reported, so the next round
    // starts without the file.
    std::filesystem::remove(downloads / last["name"].get<std::string>());

    start = Clock::now();
    if (std::system(curl.c_str()) != 0) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    // `start` is not reset before sha256sum: 2.0 s of curl and 1.5 s of hashing are recorded as
    // 2.0 here and 3.5 below.
    fetch_times.push_back(seconds_since(start));
    if (std::system(sha256sum.c_str()) != 0) {
      std::fprintf(stderr, "sha256sum failed\n");
      return 1;
    }
    curl_times.push_back(seconds_since(start));
    std::filesystem::remove(curl_file);
    std::printf("round %d: worker %.2f s, curl + sha256sum %.2f s (curl alone %.2f s)\n", round + 1,
                worker_times.back(), curl_times.back(), fetch_times.back());
  }
  long rss_after = peak_rss_kib();

  std::printf("peak resident memory of this process: %.1f MiB before the transfers, %.1f MiB after\n",
              rss_before / 1024.0, rss_after / 1024.0);

  std::filesystem::remove_all(scratch);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, and max raises that to 1, so the minimum and median
  // always have a sample.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const auto& ca = test::test_ca();  // made before the fork: both sides share it

  int fds[2];
  if (::pipe(fds) != 0) return 1;
  // Forked before any app state is built, so the child inherits none of it.
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    serve(fds[1]);
  }
  ::close(fds[1]);
  int port = 0;
  // Blocks until the child sends its port. As the parent has closed its own write end, a child
  // that dies early makes this read return 0 instead of hanging.
  if (::read(fds[0], &port, sizeof port) != sizeof port) return 1;

  std::string digest;
  {
    const std::string one = block();
    hash::Hasher h(hash::Algorithm::Sha256);
    // Feeding the same block 1024 times hashes the whole body without holding 1 GiB here, which
    // would spoil the memory figure.
    for (std::size_t n = 0; n < kSize; n += one.size()) h.update(one);
    digest = "sha256:" + h.finish_hex();
  }

  std::vector<std::filesystem::path> folders;
  for (int i = 2; i < argc; ++i) folders.emplace_back(argv[i]);
  if (folders.empty()) folders = {std::filesystem::temp_directory_path(), "/dev/shm"};

  std::vector<Times> all;
  for (const auto& base : folders) {
    // Only the exact path /dev/shm is labelled "shm"; every other folder is "disk". The label also
    // goes into the scratch folder's name.
    Times times{base == "/dev/shm" ? "shm" : "disk", {}, {}, {}};
    if (run_folder(base, rounds, port, ca, digest, times) != 0) {
      ::kill(child, SIGTERM);
      return 1;
    }
    all.push_back(std::move(times));
  }
  for (const auto& t : all) {
    std::printf("1 GiB in %s, %d rounds: worker min %.2f s median %.2f s (%.0f MiB/s); curl -o min %.2f s "
                "median %.2f s; curl + sha256sum min %.2f s median %.2f s\n",
                t.label.c_str(), rounds, min_of(t.worker), median_of(t.worker), 1024 / median_of(t.worker),
                min_of(t.curl), median_of(t.curl), min_of(t.curl_sha), median_of(t.curl_sha));
  }
  // Above 1 the worker is slower than curl alone: medians of 2.4 s and 2.0 s give 1.20.
  for (const auto& t : all)
    std::printf("ratio download_1gib_%s/curl_o %.2f\n", t.label.c_str(), median_of(t.worker) / median_of(t.curl));

  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  return 0;
}
