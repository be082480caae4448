// Thread per connection, blocking sockets; stop() shuts every socket down so
// no reply, however it hangs, can hold the test up.
#include "fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cctype>
#include <csignal>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zarnix::test {
namespace {

// Maps ASCII letters only and ignores the locale, so bytes outside A-Z pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The size check must come first: std::equal gets no end for b and would read past it if a were
// longer.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Returns a copy of the first match and ignores later duplicates. It is used on request headers
// and, in serve(), to see whether a scripted reply already carries its own framing header.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return v;
  return std::nullopt;
}

// Returns a view into the caller's text, so that text must outlive the result. A carriage return
// is stripped from the end only.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    // Codes without an entry, such as 304 or 503, still get a non-empty phrase, so the status line
    // keeps its three parts.
    default: return "Status";
  }
}

// The names come from a default Hosts, not from the one given to settings(). A host renamed there
// to something outside this list and its wildcards has to be put in Options::extra_names for the
// certificate to cover it.
std::vector<std::string> certificate_names(const std::vector<std::string>& extra) {
  Hosts h;
  std::vector<std::string> names{
      h.github_web, h.github_api, h.github_raw, h.github_objects, h.github_release_assets,
      h.github_avatars, h.github_user_images, h.github_private_user_images, h.catalog_site,
      "www." + h.catalog_site, h.mirror_host, h.modelscope_web, h.modelscope_lfs, h.translation,
      h.hellogithub_web, "*.github.com", "*.githubusercontent.com", "*.palmcat.app",
      "*.modelscope.cn", "*.zarnix.app", "*.gh-proxy.com", "localhost", "127.0.0.1"};
  names.insert(names.end(), extra.begin(), extra.end());
  return names;
}

}  // namespace

// ---------------------------------------------------------------- Reply

Reply Reply::ok(std::string body, std::string content_type) {
  Reply r;
  r.headers.emplace_back("Content-Type", std::move(content_type));
  r.body.push_back({std::move(body)});
  return r;
}

// With no pieces, serve() announces Content-Length: 0, or no length at all for 204 and 304.
Reply Reply::status_only(int status) {
  Reply r;
  r.status = status;
  return r;
}

Reply Reply::redirect(int status, std::string location) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// Callable on a temporary only, which lets the reply be moved along a chain of calls. It appends
// without replacing, so a repeated name is sent twice.
Reply Reply::with_header(std::string name, std::string value) && {
  headers.emplace_back(std::move(name), std::move(value));
  return std::move(*this);
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  return find_header(headers, name);
}

namespace {

// Decodes "a%2Bb+c" to "a+b c". A percent sign without two hex digits after it is kept literally,
// so "100%" stays "100%".
std::string form_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      // Skips the two hex digits; the loop's own increment steps over the percent sign.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// Splits on "&" and "=" before decoding, so an encoded separator stays inside its value: for
// "q=a%26b&page", "q" gives "a&b". A name without "=" ("page") gives an empty string, while an
// absent name gives nullopt.
std::optional<std::string> RecordedRequest::query_value(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    auto eq = pair.find('=');
    if (form_decode(pair.substr(0, eq)) != name) continue;
    return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- server

struct FakeServer::Impl {
  Options options;
  // Stays null for plain HTTP; serve() takes that as the sign to skip the TLS handshake.
  SSL_CTX* ssl_ctx = nullptr;
  int listen_fd = -1;
  int port = 0;
  std::thread acceptor;

  // One of handler and fixed is set, depending on which route() overload added the entry; answer()
  // looks at fixed first.
  struct Route {
    std::string method, host, path;
    Handler handler;
    std::shared_ptr<const Reply> fixed;  // instead of a handler: no copy per request
  };
  struct Connection {
    int fd;
    std::thread thread;
    // Set as the last step of serve(), after its final use of the mutex. That lets accept_loop()
    // join the thread while holding the mutex without a deadlock.
    std::atomic<bool> done{false};
  };

  // Guards stopping, routes, log, connections, accepted and the fd in a Connection. It is not
  // recursive, so code holding it must not call pause(), answer() or the public methods that lock
  // it.
  mutable std::mutex mutex;
  std::condition_variable cv;
  bool stopping = false;
  std::vector<Route> routes;
  std::vector<RecordedRequest> log;
  // A list because the serving threads keep pointers to their Connection: adding or erasing other
  // elements must not move it.
  std::list<Connection> connections;
  std::size_t accepted = 0;

  // Waits, unless the server stops first (then false).
  bool pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    // wait_for returns the predicate's value, so true here means the full delay passed without a
    // stop.
    return !cv.wait_for(lock, d, [this] { return stopping; });
  }
  void wait_for_stop() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return stopping; });
  }

  void accept_loop();
  void serve(Connection* c);
  std::shared_ptr<const Reply> answer(const RecordedRequest& r) const;
};

namespace {

// The two ends a connection can have; SSL or not.
class Stream {
 public:
  // Takes ownership of ssl but not of fd, which serve() closes itself.
  Stream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~Stream() {
    if (ssl_) SSL_free(ssl_);
  }
  long read(char* buf, size_t n) {
    if (ssl_) return SSL_read(ssl_, buf, static_cast<int>(n));
    return ::recv(fd_, buf, n, 0);
  }
  bool write(std::string_view data) {
    while (!data.empty()) {
      // A send may take only part of the data, so the loop drops what was accepted and goes on
      // with the rest. MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE.
      long n = ssl_ ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                    : ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  void close_notify() {
    if (ssl_) SSL_shutdown(ssl_);
  }

  // Reads until `pattern` is in the buffer; answers its end position.
  std::optional<size_t> read_until(std::string_view pattern) {
    // The matched bytes stay in the buffer and the caller erases them. The search runs before the
    // size check, so the 1 MiB bound stops only input in which the pattern has not turned up.
    for (;;) {
      auto at = buffer.find(pattern);
      if (at != std::string::npos) return at + pattern.size();
      if (buffer.size() > (1 << 20)) return std::nullopt;
      if (!fill()) return std::nullopt;
    }
  }
  // Appends to out instead of replacing it, which is how read_body() joins several chunks. Bytes
  // beyond n stay buffered.
  bool read_exactly(size_t n, std::string& out) {
    while (buffer.size() < n)
      if (!fill()) return false;
    out.append(buffer, 0, n);
    buffer.erase(0, n);
    return true;
  }
  // Lives as long as the connection: one read may bring in the end of a head, its body and the
  // start of the next request, and the surplus must be there for the next call.
  std::string buffer;

 private:
  bool fill() {
    char chunk[16384];
    long n = read(chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }
  int fd_;
  SSL* ssl_;
};

// Consumes the head only and leaves the body to read_body(). An empty result, from a closed
// connection, an oversized head or a request line without two spaces, makes serve() end the
// connection.
std::optional<RecordedRequest> read_request(Stream& s) {
  auto end = s.read_until("\r\n\r\n");
  if (!end) return std::nullopt;
  std::string head = s.buffer.substr(0, *end);
  s.buffer.erase(0, *end);

  RecordedRequest r;
  size_t line_end = head.find("\r\n");
  std::string_view request_line(head.data(), line_end);
  auto sp1 = request_line.find(' ');
  auto sp2 = request_line.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return std::nullopt;
  r.method = std::string(request_line.substr(0, sp1));
  r.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  auto q = r.target.find('?');
  // Without "?" q is npos, so the path is the whole target and query stays empty.
  r.path = r.target.substr(0, q);
  if (q != std::string::npos) r.query = r.target.substr(q + 1);

  size_t pos = line_end + 2;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    std::string_view line(head.data() + pos, e - pos);
    pos = e + 2;
    if (line.empty()) break;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  std::string host = r.header("host").value_or("");
  // A bracketed IPv6 host contains colons itself, so it is cut after the bracket: "[::1]:443"
  // becomes "[::1]". Other hosts are cut at the last colon: "localhost:8080" becomes "localhost".
  if (!host.empty() && host.front() == '[') {
    host = host.substr(0, host.find(']') + 1);
  } else if (auto colon = host.rfind(':'); colon != std::string::npos) {
    host.resize(colon);
  }
  r.host = host;
  return r;
}

// Must run after read_request() on the same stream, or the body bytes would be parsed as the next
// request. Chunked encoding wins over Content-Length; with neither header the body is empty.
bool read_body(Stream& s, RecordedRequest& r) {
  if (auto te = r.header("transfer-encoding"); te && iequals(*te, "chunked")) {
    for (;;) {
      auto end = s.read_until("\r\n");
      if (!end) return false;
      // The size is hexadecimal and parsing stops at the first other character, so "1a;x=y" gives
      // 26 and the chunk extension is ignored.
      size_t size = std::stoul(s.buffer.substr(0, *end), nullptr, 16);
      s.buffer.erase(0, *end);
      std::string ignored;
      if (size == 0) return s.read_until("\r\n").has_value() && s.read_exactly(2, ignored);
      if (!s.read_exactly(size, r.body) || !s.read_exactly(2, ignored)) return false;
    }
  }
  if (auto cl = r.header("content-length")) return s.read_exactly(std::stoul(*cl), r.body);
  return true;
}

}  // namespace

std::shared_ptr<const Reply> FakeServer::Impl::answer(const RecordedRequest& r) const {
  Handler handler;
  {
    std::lock_guard lock(mutex);
    // Searches from the newest route back, so a test can override an earlier route by adding
    // another with the same method, host and path.
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
      if (it->method != r.method) continue;
      if (it->host != "*" && !iequals(it->host, r.host)) continue;
      const std::string& target = it->path.find('?') != std::string::npos ? r.target : r.path;
      if (it->path != target) continue;
      if (it->fixed) return it->fixed;
      handler = it->handler;
      break;
    }
  }
  // The handler runs on a copy, after the lock is released. It may therefore call back into the
  // server, for example requests() or route(), and a slow one does not block other connections.
  if (handler) return std::make_shared<const Reply>(handler(r));
  Reply missing = Reply::ok("no route", "text/plain");
  missing.status = 404;
  return std::make_shared<const Reply>(std::move(missing));
}

void FakeServer::Impl::accept_loop() {
  for (;;) {
    int fd = ::accept(listen_fd, nullptr, nullptr);
    // Taken after accept() returns and before stopping is read, so a connection racing with the
    // destructor is either closed here or already in the list that the destructor shuts down.
    std::lock_guard lock(mutex);
    if (stopping) {
      if (fd >= 0) ::close(fd);
      return;
    }
    // Reap finished connections so long tests do not pile up threads.
    for (auto it = connections.begin(); it != connections.end();) {
      if (it->done) {
        it->thread.join();
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
    if (fd < 0) continue;
    ++accepted;
    int one = 1;
    // Turns off Nagle's algorithm, so small pieces are not held back to be merged and their
    // scripted delays stay visible to the client.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Connection& c = connections.emplace_back();
    c.fd = fd;
    c.thread = std::thread([this, p = &c] { serve(p); });
  }
}

void FakeServer::Impl::serve(Connection* c) {
  SSL* ssl = nullptr;
  if (ssl_ctx) {
    ssl = SSL_new(ssl_ctx);
    SSL_set_fd(ssl, c->fd);
  }
  {
    // This block ends before the socket is shut down and closed, so the SSL object is freed while
    // its descriptor is still open.
    Stream s(c->fd, ssl);
    bool alive = !ssl || SSL_accept(ssl) == 1;
    while (alive) {
      auto request = read_request(s);
      if (!request) break;
      // Has to be sent before read_body(): a client that waits for the interim reply holds its
      // body back until then.
      if (auto expect = request->header("expect"); expect && iequals(*expect, "100-continue"))
        s.write("HTTP/1.1 100 Continue\r\n\r\n");
      if (!read_body(s, *request)) break;
      {
        std::lock_guard lock(mutex);
        // Logged before the reply is chosen, so a client that has its answer finds the request in
        // requests(). Requests that hang or match no route are logged too.
        log.push_back(*request);
      }
      // The shared pointer must live through the sending, because reply below refers to the object
      // it holds.
      std::shared_ptr<const Reply> answer_ptr = answer(*request);
      const Reply& reply = *answer_ptr;

      if (reply.hang_before_head) {
        wait_for_stop();
        break;
      }
      if (reply.head_delay.count() > 0 && !pause(reply.head_delay)) break;
      std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
      size_t total = 0;
      for (const auto& p : reply.body) total += p.bytes.size();
      for (const auto& [n, v] : reply.headers) head += n + ": " + v + "\r\n";
      if (reply.chunked) {
        if (!find_header(reply.headers, "transfer-encoding")) head += "Transfer-Encoding: chunked\r\n";
      } else if (reply.status != 204 && reply.status != 304 &&
                 !find_header(reply.headers, "content-length")) {
        // Pieces "ab" and "cd" give 4. Claiming 10 for them together with End::close makes the
        // client see a body cut short after 4 bytes.
        head += "Content-Length: " + std::to_string(reply.content_length.value_or(total)) + "\r\n";
      }
      head += "\r\n";
      if (!s.write(head)) break;

      // These carry no body whatever the reply says; bytes sent anyway would
      // corrupt the next response on this connection.
      bool head_only = request->method == "HEAD" || reply.status == 204 || reply.status == 304;
      bool ok = true;
      for (const auto& piece : reply.body) {
        if (head_only) break;
        if (piece.delay.count() > 0 && !pause(piece.delay)) { ok = false; break; }
        // An empty piece works as a pure delay. Sent as a chunk, its size of 0 would end the body
        // early.
        if (piece.bytes.empty()) continue;
        if (reply.chunked) {
          char size[32];
          // The chunk size is written in hex: 26 bytes give "1a".
          snprintf(size, sizeof size, "%zx\r\n", piece.bytes.size());
          ok = s.write(size) && s.write(piece.bytes) && s.write("\r\n");
        } else {
          ok = s.write(piece.bytes);
        }
        if (!ok) break;
      }
      if (!ok) break;
      if (reply.end == Reply::End::hang) {
        wait_for_stop();
        break;
      }
      if (reply.end == Reply::End::close) break;  // abrupt: no close_notify, no last chunk
      if (reply.chunked && !head_only && !s.write("0\r\n\r\n")) break;
      if (!reply.excess.empty() && !s.write(reply.excess)) break;
      if (auto conn = request->header("connection"); conn && iequals(*conn, "close")) {
        s.close_notify();
        break;
      }
    }
  }
  ::shutdown(c->fd, SHUT_RDWR);
  {
    // Closing and marking fd under the mutex keeps the destructor from shutting down a descriptor
    // number the system may have handed out again.
    std::lock_guard lock(mutex);
    ::close(c->fd);
    c->fd = -1;
  }
  c->done = true;
}

FakeServer::FakeServer() : FakeServer(Options{}) {}

FakeServer::FakeServer(Options options) : impl_(std::make_unique<Impl>()) {
  // Applies to the whole process. SSL_write has no counterpart to MSG_NOSIGNAL, so a client that
  // drops its connection mid-reply could otherwise kill the test.
  std::signal(SIGPIPE, SIG_IGN);
  impl_->options = std::move(options);
  if (impl_->options.tls) {
    ServerCertificate cert = issue_server_certificate(certificate_names(impl_->options.extra_names));
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    // The BIO reads cert's memory in place, so cert must outlive the parsing.
    BIO* cb = BIO_new_mem_buf(cert.cert_pem.data(), static_cast<int>(cert.cert_pem.size()));
    X509* x = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    BIO_free(cb);
    BIO* kb = BIO_new_mem_buf(cert.key_pem.data(), static_cast<int>(cert.key_pem.size()));
    EVP_PKEY* k = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    BIO_free(kb);
    if (!x || !k || SSL_CTX_use_certificate(ctx, x) != 1 || SSL_CTX_use_PrivateKey(ctx, k) != 1)
      throw std::runtime_error("fake server: certificate setup failed");
    // The context holds its own references to the certificate and key, so the local ones are
    // released.
    X509_free(x);
    EVP_PKEY_free(k);
    impl_->ssl_ctx = ctx;
  }

  impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(impl_->listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, so parallel tests do not collide; getsockname() below
  // reads back the choice.
  addr.sin_port = 0;
  if (::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(impl_->listen_fd, 128) != 0)
    throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
  socklen_t len = sizeof addr;
  getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  impl_->port = ntohs(addr.sin_port);
  // Started last, because the thread reads listen_fd and ssl_ctx without a lock. It holds a plain
  // pointer to Impl, which stays valid since the destructor joins it first.
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

FakeServer::~FakeServer() {
  {
    std::lock_guard lock(impl_->mutex);
    // Set in the same locked section that shuts the sockets down. The shutdown ends blocking reads
    // and writes, and the notify below ends scripted delays and hangs.
    impl_->stopping = true;
    for (auto& c : impl_->connections)
      if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
  }
  impl_->cv.notify_all();
  ::shutdown(impl_->listen_fd, SHUT_RDWR);  // wakes accept()
  // Joined before the connections are walked without the lock: once this thread is gone, nothing
  // adds to or erases from the list. The connection threads are joined unlocked because they need
  // the mutex to close their sockets.
  impl_->acceptor.join();
  for (auto& c : impl_->connections) c.thread.join();
  ::close(impl_->listen_fd);
  if (impl_->ssl_ctx) SSL_CTX_free(impl_->ssl_ctx);
}

int FakeServer::port() const { return impl_->port; }
bool FakeServer::tls() const { return impl_->options.tls; }

void FakeServer::route(std::string method, std::string host, std::string path, Reply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back({std::move(method), std::move(host), std::move(path), nullptr,
                           std::make_shared<const Reply>(std::move(reply))});
}

void FakeServer::route(std::string method, std::string host, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back({std::move(method), std::move(host), std::move(path), std::move(handler), nullptr});
}

std::string FakeServer::url(std::string_view host, std::string_view path) const {
  return std::string(tls() ? "https://" : "http://") + std::string(host) + std::string(path);
}

Settings FakeServer::settings(Hosts hosts) const {
  Settings s;
  s.hosts = std::move(hosts);
  std::string port = tls() ? "443" : "80";
  std::string target = "127.0.0.1:" + std::to_string(impl_->port);
  const Hosts& h = s.hosts;
  for (const std::string* name :
       {&h.github_web, &h.github_api, &h.github_raw, &h.github_objects, &h.github_release_assets,
        &h.github_avatars, &h.github_user_images, &h.github_private_user_images, &h.catalog_site,
        &h.mirror_host, &h.modelscope_web, &h.modelscope_lfs, &h.translation, &h.hellogithub_web})
    s.connect_to[*name + ":" + port] = target;
  // Every other name too (sub-domains, "www." forms): nothing leaves loopback.
  s.connect_to[":" + port] = target;
  if (tls()) s.ca_file = test_ca().ca_file;
  return s;
}

std::size_t FakeServer::connections_accepted() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->accepted;
}

std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  // A snapshot by value, so the caller can go through it while further requests are being logged.
  return impl_->log;
}

// Compares the path without its query, so "/x?a=1" counts for "/x". Unlike in route(), "*" is no
// wildcard for the host here.
std::size_t FakeServer::count(std::string_view method, std::string_view host, std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<std::size_t>(std::count_if(impl_->log.begin(), impl_->log.end(), [&](const auto& r) {
    return r.method == method && iequals(r.host, host) && r.path == path;
  }));
}

}  // namespace zarnix::test
