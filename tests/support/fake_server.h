// A scriptable HTTPS (or plain HTTP) server on 127.0.0.1 for tests, and the
// test CA that its certificate chains to.
//
//   test::FakeServer server;                       // TLS, any port
//   server.route("GET", "api.github.com", "/repos/a/b/releases/latest",
//                test::Reply::ok(R"({"tag_name":"v1"})"));
//   server.route("GET", "github.com", "/x", test::Reply::redirect(302, "https://github.com/y"));
//   server.route("GET", "*", "/slow", [](const test::RecordedRequest& r) {
//     return test::Reply{.body = {{"ab", 50ms}, {"cd", 50ms}}};   // pieces after delays
//   });
//   Settings settings = server.settings();         // every host routed here, CA trusted
//   auto api = net::api_client(settings);
//   auto body = net::fetch_checked(*api, server.url("api.github.com", "/repos/a/b/releases/latest"));
//   server.requests();                              // what arrived, in order
//   server.requests()[0].query_value("q");          // decoded query value
//   test::FakeServer plain({.tls = false});         // plain HTTP, routed from :80
//
// Replies: Reply::ok(body), Reply::status_only(404), Reply::redirect(302, to),
// .with_header(n, v); or a Reply{...} with pieces and delays, chunked, a false
// content_length, End::close (drop mid-body) or End::hang (stall), a
// head_delay, hang_before_head (never answer), or excess bytes after it all.
//
// One server answers every host name: Settings::connect_to sends HOST:443 (or
// :80 without TLS) to its port and the Host header picks the route. The
// certificate names the hosts of `Hosts{}`, their sub-domains (*.github.com,
// *.githubusercontent.com, *.palmcat.app, ...), localhost and 127.0.0.1, plus
// Options::extra_names. Routes match method, host ("*": any) and path; a route
// path with "?" matches the whole target. Unrouted requests get 404.
// Connections are kept alive between complete replies; the destructor stops
// every connection at once, hanging replies included.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.h"

namespace zarnix::test {

using namespace std::chrono_literals;

// The process's test CA, made on first use; `ca_file` is a PEM file that
// removes itself when the process ends.
struct TestCa {
  std::string ca_pem;
  std::string ca_file;
};
const TestCa& test_ca();

// A leaf certificate and key (PEM, also as files) signed by the test CA, for
// servers of other kinds (e.g. a Python one). Names may be DNS names,
// wildcards or IP addresses.
struct ServerCertificate {
  std::string cert_pem;
  std::string key_pem;
  std::string cert_file;
  std::string key_file;
};
ServerCertificate issue_server_certificate(const std::vector<std::string>& names);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Piece {
  std::string bytes;
  std::chrono::milliseconds delay{0};  // waited before the piece is sent
};

struct Reply {
  enum class End {
    complete,  // the whole reply; the connection stays open for the next one
    close,     // drop the connection after the pieces (mid-body if the length says more)
    hang,      // after the pieces send nothing more until the server stops
  };

  int status = 200;
  HeaderList headers;  // sent as given, in order
  std::vector<Piece> body;
  bool chunked = false;  // Transfer-Encoding: chunked instead of Content-Length
  // Content-Length to claim; default the pieces' total. Not sent when the
  // headers already name one.
  std::optional<std::size_t> content_length;
  End end = End::complete;
  std::chrono::milliseconds head_delay{0};  // before the status line
  bool hang_before_head = false;            // accept the request, never answer
  std::string excess;  // sent after the whole reply, beyond what it declares

  static Reply ok(std::string body, std::string content_type = "application/json");
  static Reply status_only(int status);
  static Reply redirect(int status, std::string location);
  Reply with_header(std::string name, std::string value) &&;
};

struct RecordedRequest {
  std::string method;
  std::string host;    // Host header without port
  std::string target;  // as sent: path and query
  std::string path;
  std::string query;   // without "?"
  HeaderList headers;
  std::string body;
  std::optional<std::string> header(std::string_view name) const;  // first, any letter case
  // The first query value of that name, form-decoded ("+" is a space).
  std::optional<std::string> query_value(std::string_view name) const;
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class FakeServer {
 public:
  struct Options {
    bool tls = true;
    std::vector<std::string> extra_names;  // more certificate names
  };

  FakeServer();
  explicit FakeServer(Options options);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int port() const;
  bool tls() const;

  void route(std::string method, std::string host, std::string path, Reply reply);
  void route(std::string method, std::string host, std::string path, Handler handler);

  // "https://HOST/PATH" (http without TLS); the port comes from connect_to.
  std::string url(std::string_view host, std::string_view path) const;
  // Settings whose hosts all lead here, with the test CA file; `hosts` may
  // rename them.
  Settings settings(Hosts hosts = {}) const;

  std::vector<RecordedRequest> requests() const;
  std::size_t count(std::string_view method, std::string_view host, std::string_view path) const;
  // Connections accepted so far: tells a reused connection from a new one.
  std::size_t connections_accepted() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zarnix::test
