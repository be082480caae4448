// fetch_checked of a 10 MiB body from the local HTTPS fake server, next to the
// curl program fetching the same address with the same trust (system
// certificates plus the test CA) in the same run. The shared client keeps its
// connection, so its fair peer is curl's transfer phase alone (total time
// less the time to the end of the TLS handshake), not a whole curl process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "net/api.h"
#include "ratio_main.h"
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

// The same curl run, timed by curl itself from the handshake's end to the
// body's end.
void BM_CurlTransferPhase(benchmark::State& state) {
  Fixture& f = fixture();
  std::string command = "curl -s -f -o /dev/null -w '%{time_total} %{time_appconnect}\\n' --cacert '" +
                        f.bundle + "' --connect-to ::127.0.0.1:" + std::to_string(f.server.port()) + " '" +
                        f.url + "'";
  for (auto _ : state) {
    FILE* out = popen(command.c_str(), "r");
    double total = 0, appconnect = 0;
    if (!out || std::fscanf(out, "%lf %lf", &total, &appconnect) != 2) state.SkipWithError("curl failed");
    if (out) pclose(out);
    state.SetIterationTime(total - appconnect);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBody));
}
BENCHMARK(BM_CurlTransferPhase)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  return zarnix::bench::run_with_ratios(
      argc, argv,
      {{"fetch_checked_10mib_shared/curl_transfer_phase", "BM_FetchChecked_SharedClient",
        "BM_CurlTransferPhase"},
       {"fetch_checked_10mib_new_client/curl_program", "BM_FetchChecked_NewClient", "BM_CurlProgram"}});
}
