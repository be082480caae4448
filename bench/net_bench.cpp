// fetch_checked of a 10 MiB body from the local HTTPS fake server, next to the
// curl program fetching the same address with the same trust (system
// certificates plus the test CA) in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "net/api.h"
#include "support/fake_server.h"

namespace {

using namespace zarnix;

constexpr size_t kBody = 10 * 1024 * 1024;

struct Fixture {
  test::FakeServer server;
  Settings settings = server.settings();
  std::string url = server.url("github.com", "/big");
  std::string bundle;  // system certificates + test CA, for the curl program
  Fixture() {
    server.route("GET", "github.com", "/big", test::Reply::ok(std::string(kBody, 'a'), "text/plain"));
    std::stringstream all;
    all << std::ifstream("/etc/ssl/certs/ca-certificates.crt").rdbuf() << test::test_ca().ca_pem;
    bundle = test::test_ca().ca_file + ".bundle.pem";
    std::ofstream(bundle) << all.str();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_FetchChecked_SharedClient(benchmark::State& state) {
  Fixture& f = fixture();
  net::Client client = net::api_client(f.settings).value();
  for (auto _ : state) {
    auto body = net::fetch_checked(client, f.url);
    if (!body || body->size() != kBody) state.SkipWithError("fetch failed");
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBody));
}
BENCHMARK(BM_FetchChecked_SharedClient)->Unit(benchmark::kMillisecond)->UseRealTime();

// A client built for each request: new connection, certificate store loaded,
// like one run of the curl program.
void BM_FetchChecked_NewClient(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    net::Client client = net::api_client(f.settings).value();
    auto body = net::fetch_checked(client, f.url);
    if (!body || body->size() != kBody) state.SkipWithError("fetch failed");
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBody));
}
BENCHMARK(BM_FetchChecked_NewClient)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlProgram(benchmark::State& state) {
  Fixture& f = fixture();
  std::string command = "curl -s -f -o /dev/null --cacert '" + f.bundle + "' --connect-to ::127.0.0.1:" +
                        std::to_string(f.server.port()) + " '" + f.url + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBody));
}
BENCHMARK(BM_CurlProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
