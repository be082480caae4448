#include "net/http.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "util/ascii.h"
#include "util/messages.h"

namespace zarnix::net {

using Clock = std::chrono::steady_clock;

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using ascii::iequals;

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

Failure net_error(FailureKind kind, std::string text) { return Failure{std::move(text), kind}; }

struct UrlHandle {
  CURLU* h = curl_url();
  UrlHandle() = default;
  UrlHandle(const UrlHandle&) = delete;
  ~UrlHandle() { curl_url_cleanup(h); }
};

// Body bytes gathered before curl is paused: bounds memory per request while
// sparing a pause for every socket read.
constexpr size_t kPendingLimit = 256 * 1024;
constexpr long kBulkBuffer = 128L * 1024;
constexpr long kSmallBuffer = 16L * 1024;
constexpr size_t kRedirectBodyLimit = 64 * 1024;

constexpr unsigned kUrlSetFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;

std::optional<std::string> url_part(CURLU* h, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  CURLUcode rc = curl_url_get(h, part, &out, flags);
  // curl may hand back a copy even when it fails (a host it cannot convert
  // to punycode), so it is freed whatever the code.
  std::unique_ptr<char, decltype(&curl_free)> owned(out, &curl_free);
  if (rc != CURLUE_OK || !out) return std::nullopt;
  return std::string(out);
}

// Normalises the handle too: lower-case host, no fragment (never sent).
Result<Url> url_from(CURLU* h) {
  Url u;
  u.host = ascii::to_lower(url_part(h, CURLUPART_HOST, CURLU_PUNYCODE).value_or(""));
  if (!u.host.empty()) curl_url_set(h, CURLUPART_HOST, u.host.c_str(), 0);
  curl_url_set(h, CURLUPART_FRAGMENT, nullptr, 0);
  auto text = url_part(h, CURLUPART_URL);
  auto scheme = url_part(h, CURLUPART_SCHEME);
  if (!text || !scheme) return fail(kInvalidAddress);
  u.text = *text;
  u.scheme = ascii::to_lower(*scheme);
  if (auto port = url_part(h, CURLUPART_PORT)) u.port = std::atoi(port->c_str());
  u.user = url_part(h, CURLUPART_USER);
  u.password = url_part(h, CURLUPART_PASSWORD);
  u.path = url_part(h, CURLUPART_PATH).value_or("/");
  u.query = url_part(h, CURLUPART_QUERY).value_or("");
  return u;
}

int default_port(const Url& u) {
  if (u.port) return *u.port;
  if (u.scheme == "https") return 443;
  if (u.scheme == "http") return 80;
  return 0;
}

bool same_origin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && default_port(a) == default_port(b);
}

bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Credentials must not travel to another site with a redirect.
bool is_sensitive_header(std::string_view name) {
  return iequals(name, "authorization") || iequals(name, "cookie") ||
         iequals(name, "proxy-authorization");
}

}  // namespace

// ---------------------------------------------------------------- Headers

void Headers::add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& [n, v] : fields_)
    if (iequals(n, name)) return std::string_view(v);
  return std::nullopt;
}

std::vector<std::string_view> Headers::all(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [n, v] : fields_)
    if (iequals(n, name)) out.emplace_back(v);
  return out;
}

namespace {

Result<Url> read_url(const std::string& text) {
  UrlHandle u;
  if (!u.h) return fail(kInvalidAddress);
  if (curl_url_set(u.h, CURLUPART_URL, text.c_str(), kUrlSetFlags) != CURLUE_OK)
    return fail(kInvalidAddress);
  return url_from(u.h);
}

}  // namespace

Result<Url> parse_url(std::string_view text) {
  ZX_TRY(Url first, read_url(std::string(text)));
  // A host is decoded only after its form is judged, so "%31%32%37.1" comes
  // out as "127.1", which curl reads as 127.0.0.1 when the request is sent.
  // The written form read again is the address requests go to.
  return read_url(first.text);
}

bool is_plain_https(const Url& url) {
  return url.scheme == "https" && !url.user && !url.password && !url.port;
}

namespace {

void form_encode(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '*' || c == '-' || c == '.' || c == '_';
    if (plain) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

}  // namespace

std::string with_query(std::string_view address,
                       const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out(address);
  auto hash = out.find('#');
  std::string fragment;
  if (hash != std::string::npos) {
    fragment = out.substr(hash);
    out.resize(hash);
  }
  bool first = true;
  for (const auto& [name, value] : pairs) {
    if (first && out.find('?') == std::string::npos) {
      out += '?';
    } else if (!(first && (out.back() == '?' || out.back() == '&'))) {
      out += '&';
    }
    first = false;
    form_encode(out, name);
    out += '=';
    form_encode(out, value);
  }
  return out + fragment;
}

// ---------------------------------------------------------------- Client::Impl

// A connection left for the next request to the same origin: the only one
// its multi handle keeps (each holds at most one, so the pool knows every
// connection it hands on).
struct PooledConnection {
  curl_socket_t socket = CURL_SOCKET_BAD;
  SSL* tls = nullptr;  // curl's, for as long as the connection lives
  bool http1 = true;

  // An idle HTTP/1 connection holds nothing: a byte waiting there, in the
  // socket or in the TLS layer, can only be more than the last reply declared
  // (or the server's goodbye) and would be read as the start of the next
  // answer. HTTP/2 frames each stream, and idle frames are its own business.
  bool quiet() const {
    if (!http1) return true;
    if (tls && SSL_has_pending(tls)) return false;
    pollfd p{socket, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
  }
};

struct Client::Impl {
  ClientOptions options;
  // The system's trusted certificates plus the extra CA, parsed once and
  // shared by every connection (curl would re-read the bundle per connection).
  X509_STORE* trust = nullptr;
  curl_slist* connect_to = nullptr;

  struct Idle {
    CURLM* multi;
    std::string origin;  // "scheme://host:port" its connection leads to
    PooledConnection connection;
  };
  static constexpr size_t kIdleLimit = 8;
  mutable std::mutex mutex;
  mutable std::vector<Idle> idle;  // the most recently used last

  ~Impl() {
    for (const Idle& i : idle) curl_multi_cleanup(i.multi);
    X509_STORE_free(trust);
    curl_slist_free_all(connect_to);
  }

  // A multi handle with a quiet connection to the origin, else a new one.
  CURLM* take_multi(const std::string& origin) const {
    for (;;) {
      std::optional<Idle> found;
      {
        std::lock_guard lock(mutex);
        auto it = std::find_if(idle.rbegin(), idle.rend(), [&](const Idle& i) { return i.origin == origin; });
        if (it != idle.rend()) {
          found = *it;
          idle.erase(std::next(it).base());
        }
      }
      if (!found) break;
      if (found->connection.quiet()) return found->multi;
      curl_multi_cleanup(found->multi);
    }
    CURLM* m = curl_multi_init();
    if (m) curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, 1L);
    return m;
  }

  // Keeps the handle, and with it the connection, only when there is one
  // worth keeping; otherwise its connection closes here.
  void give_multi(CURLM* m, std::string origin, std::optional<PooledConnection> connection) const {
    if (!connection || origin.empty()) {
      curl_multi_cleanup(m);
      return;
    }
    CURLM* oldest = nullptr;
    {
      std::lock_guard lock(mutex);
      idle.push_back({m, std::move(origin), *connection});
      if (idle.size() > kIdleLimit) {
        oldest = idle.front().multi;
        idle.erase(idle.begin());
      }
    }
    if (oldest) curl_multi_cleanup(oldest);
  }
};

namespace {

Result<void> add_ca_file(X509_STORE* store, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (!in) return fail("cannot read CA file " + path);
  std::string pem = buffer.str();
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
    ++added;
  }
  BIO_free(bio);
  ERR_clear_error();
  if (added == 0) return fail("no certificate in CA file " + path);
  return {};
}

// Where this libcurl build looks for the system's certificates.
std::pair<std::string, std::string> system_ca_locations() {
  std::string file = X509_get_default_cert_file();
  std::string dir = X509_get_default_cert_dir();
  if (CURL* e = curl_easy_init()) {
    char* p = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_CAINFO, &p) == CURLE_OK && p) file = p;
    p = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_CAPATH, &p) == CURLE_OK && p) dir = p;
    curl_easy_cleanup(e);
  }
  return {file, dir};
}

// Whether dir holds certificates under their subject hash ("1a2b3c4d.0"),
// the form OpenSSL can look up one at a time.
bool has_hashed_certificates(const std::string& dir) {
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t dot = name.find('.');
    if (dot == 8 && dot + 1 < name.size() &&
        std::all_of(name.begin(), name.begin() + 8, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }) &&
        std::all_of(name.begin() + 9, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return true;
  }
  return false;
}

// A store that trusts the system's certificates. The hashed directory is
// read lazily, a certificate at a time as handshakes ask for issuers, and
// keeps only those in memory; the whole bundle file (some 140 certificates
// parsed up front, most of a megabyte of heap) is the fallback for a machine
// without one.
X509_STORE* new_system_store() {
  X509_STORE* s = X509_STORE_new();
  if (!s) return nullptr;
  static const auto locations = system_ca_locations();
  const auto& [file, dir] = locations;
  if (!(has_hashed_certificates(dir) && X509_STORE_load_path(s, dir.c_str()) == 1))
    X509_STORE_load_file(s, file.c_str());
  ERR_clear_error();
  return s;
}

// The system's store, shared by every client that adds no CA of its own.
X509_STORE* system_store() {
  static X509_STORE* store = new_system_store();
  return store;
}

Result<X509_STORE*> build_trust(const std::string& extra_ca_file) {
  if (extra_ca_file.empty()) {
    X509_STORE* system = system_store();
    if (!system) return fail("cannot create a certificate store");
    X509_STORE_up_ref(system);
    return system;
  }
  X509_STORE* store = new_system_store();
  if (!store) return fail("cannot create a certificate store");
  if (auto added = add_ca_file(store, extra_ca_file); !added) {
    X509_STORE_free(store);
    return std::unexpected(added.error());
  }
  return store;
}

}  // namespace

// ---------------------------------------------------------------- Transfer

// One hop of a request: an easy handle on a multi handle of its own, driven
// by pump() so that read stalls, the total limit and cancellation are ours to
// decide, precisely.
class Transfer {
 public:
  Transfer(std::shared_ptr<const Client::Impl> client, std::optional<Clock::time_point> deadline,
           std::stop_token stop)
      : client_(std::move(client)), deadline_(deadline), stop_(std::move(stop)) {}

  ~Transfer() {
    wake_.reset();
    std::optional<PooledConnection> kept;
    if (multi_ && easy_) {
      kept = reusable_connection();
      curl_multi_remove_handle(multi_, easy_);
    }
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) client_->give_multi(multi_, std::move(origin_), kept);
    curl_slist_free_all(header_list_);
  }

  std::optional<Failure> start(const Request& request, const std::string& url);
  // Runs until the final status and headers are in.
  std::optional<Failure> await_head();
  Result<std::string_view> next_chunk();
  // Reads a body nobody wants (a redirect's) so that its connection ends
  // clean; one longer than `limit` is not worth the wait and goes with it.
  void discard_body(size_t limit);

  int status = 0;
  Headers take_headers() {
    Headers h;
    for (auto& [name, value] : fields_) h.add(std::move(name), std::move(value));
    fields_.clear();
    return h;
  }
  std::optional<std::string_view> header(std::string_view name) const {
    for (const auto& [n, v] : fields_)
      if (iequals(n, name)) return std::string_view(v);
    return std::nullopt;
  }

 private:
  template <class Ready>
  std::optional<Failure> pump(Ready ready);
  Failure curl_failure(CURLcode code) const;
  // The connection, if it may serve another request: the reply was read to
  // its clean end, curl kept the connection and nothing follows the reply.
  std::optional<PooledConnection> reusable_connection() const;

  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_write(char* data, size_t size, size_t count, void* self);
  static int on_connected(void* self, char*, char*, int, int);
  static CURLcode use_trust(CURL*, void* ssl_ctx, void* impl);

  std::shared_ptr<const Client::Impl> client_;
  std::optional<Clock::time_point> deadline_;
  std::stop_token stop_;
  std::optional<std::stop_callback<std::function<void()>>> wake_;

  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  std::string origin_;
  SSL* tls_ = nullptr;  // of the connection the request went out on
  curl_slist* header_list_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE] = {};

  bool head_done_ = false;
  bool connected_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  bool paused_ = false;
  bool ended_ = false;
  std::optional<Failure> failure_;
  std::vector<std::pair<std::string, std::string>> fields_;
  std::string pending_;    // received, not yet handed out
  std::string delivered_;  // what the last next_chunk() points into
  Clock::time_point last_activity_ = Clock::now();
};

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  size_t len = size * count;
  t->last_activity_ = Clock::now();
  if (t->head_done_) return len;  // trailers
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    // A new response block (after 100 Continue, for instance) starts afresh.
    t->fields_.clear();
    t->status = 0;
    auto space = line.find(' ');
    if (space != std::string_view::npos) t->status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    return len;
  }
  std::string_view body = line;
  while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) body.remove_suffix(1);
  if (body.empty()) {
    if (t->status >= 200) t->head_done_ = true;  // 1xx blocks are skipped
    return len;
  }
  if ((body.front() == ' ' || body.front() == '\t') && !t->fields_.empty()) {
    // Obsolete line folding: the line continues the previous value.
    t->fields_.back().second += " " + std::string(trim_ows(body));
    return len;
  }
  auto colon = body.find(':');
  if (colon == std::string_view::npos) return len;
  t->fields_.emplace_back(std::string(body.substr(0, colon)), std::string(trim_ows(body.substr(colon + 1))));
  return len;
}

size_t Transfer::on_write(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  size_t len = size * count;
  if (t->pending_.size() >= kPendingLimit) {
    // Hold curl back until the reader has taken what is waiting.
    t->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  t->pending_.append(data, len);
  t->last_activity_ = Clock::now();
  return len;
}

CURLcode Transfer::use_trust(CURL*, void* ssl_ctx, void* impl_ptr) {
  const auto* impl = static_cast<const Client::Impl*>(impl_ptr);
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), impl->trust);
  return CURLE_OK;
}

int Transfer::on_connected(void* self, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(self);
  t->connected_ = true;
  curl_tlssessioninfo* tls = nullptr;
  t->tls_ = nullptr;
  if (curl_easy_getinfo(t->easy_, CURLINFO_TLS_SSL_PTR, &tls) == CURLE_OK && tls &&
      tls->backend == CURLSSLBACKEND_OPENSSL)
    t->tls_ = static_cast<SSL*>(tls->internals);
  t->last_activity_ = Clock::now();
  return CURL_PREREQFUNC_OK;
}

std::optional<Failure> Transfer::start(const Request& request, const std::string& url) {
  const ClientOptions& o = client_->options;
  // curl gets the address as the URL reader wrote it, the text the rules on
  // where a request may go were shown: curl's own reading of the raw text
  // refuses some the reader takes (a literal space, sent as %20).
  auto target = parse_url(url);
  if (target)
    origin_ = target->scheme + "://" + target->host + ":" + std::to_string(default_port(*target));
  easy_ = curl_easy_init();
  multi_ = client_->take_multi(origin_);
  if (!easy_ || !multi_) return net_error(FailureKind::connect, "cannot create a transfer");

  curl_easy_setopt(easy_, CURLOPT_URL, target ? target->text.c_str() : url.c_str());
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, o.https_only ? "https" : "http,https");
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, request.bulk ? kBulkBuffer : kSmallBuffer);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
  if (o.user_agent) curl_easy_setopt(easy_, CURLOPT_USERAGENT, o.user_agent->c_str());
  if (client_->connect_to) curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, client_->connect_to);
  curl_easy_setopt(easy_, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, &Transfer::use_trust);
  curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, client_.get());
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &Transfer::on_connected);
  curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);

  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (iequals(name, "content-type")) has_content_type = true;
    // "Name;" is curl's way to send a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    header_list_ = curl_slist_append(header_list_, line.c_str());
  }
  if (request.method == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" || request.body) {
    if (request.method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body || request.method == "POST") {
      const std::string& body = request.body ? *request.body : std::string();
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, body.c_str());
      // curl would add a form content type and a 100-continue wait of its own.
      if (!has_content_type) header_list_ = curl_slist_append(header_list_, "Content-Type:");
      header_list_ = curl_slist_append(header_list_, "Expect:");
    }
  }
  if (header_list_) curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);

  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK)
    return net_error(FailureKind::connect, "cannot start a transfer");
  if (stop_.stop_possible()) {
    CURLM* multi = multi_;
    wake_.emplace(stop_, std::function<void()>([multi] { curl_multi_wakeup(multi); }));
  }
  return std::nullopt;
}

Failure Transfer::curl_failure(CURLcode code) const {
  std::string text = curl_easy_strerror(code);
  if (errbuf_[0]) text += std::string(": ") + errbuf_;
  if (code == CURLE_OPERATION_TIMEDOUT) return net_error(FailureKind::timeout, text);
  return net_error(head_done_ ? FailureKind::broken : FailureKind::connect, text);
}

std::optional<PooledConnection> Transfer::reusable_connection() const {
  if (!ended_) return std::nullopt;
  PooledConnection c;
  // No socket: curl closed the connection when the reply ended (the server
  // asked it to, or curl itself saw more than the reply declared).
  if (curl_easy_getinfo(easy_, CURLINFO_ACTIVESOCKET, &c.socket) != CURLE_OK || c.socket == CURL_SOCKET_BAD)
    return std::nullopt;
  long version = CURL_HTTP_VERSION_1_1;
  curl_easy_getinfo(easy_, CURLINFO_HTTP_VERSION, &version);
  c.http1 = version != CURL_HTTP_VERSION_2_0 && version != CURL_HTTP_VERSION_3;
  c.tls = tls_;
  if (!c.quiet()) return std::nullopt;
  return c;
}

template <class Ready>
std::optional<Failure> Transfer::pump(Ready ready) {
  const auto& read_timeout = client_->options.read_timeout;
  for (;;) {
    if (ready() || finished_) return std::nullopt;
    if (stop_.stop_requested()) return net_error(FailureKind::cancelled, kCancelled);
    auto now = Clock::now();
    if (deadline_ && now >= *deadline_)
      return net_error(FailureKind::timeout, "the request took longer than its time limit");
    if (read_timeout && connected_ && now - last_activity_ >= *read_timeout)
      return net_error(FailureKind::timeout, "no data arrived within the read limit");

    int running = 0;
    CURLMcode mc = curl_multi_perform(multi_, &running);
    if (mc != CURLM_OK) return net_error(FailureKind::broken, curl_multi_strerror(mc));
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
        finished_ = true;
        result_ = msg->data.result;
      }
    }
    if (ready() || finished_) return std::nullopt;

    now = Clock::now();
    auto wait = std::chrono::milliseconds(1000);
    if (deadline_) wait = std::min(wait, std::chrono::ceil<milliseconds>(*deadline_ - now));
    if (read_timeout && connected_)
      wait = std::min(wait, std::chrono::ceil<milliseconds>(last_activity_ + *read_timeout - now));
    wait = std::max(wait, milliseconds(0));
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
}

std::optional<Failure> Transfer::await_head() {
  last_activity_ = Clock::now();
  if (auto e = pump([this] { return head_done_; })) return e;
  if (head_done_) return std::nullopt;
  if (result_ != CURLE_OK) return curl_failure(result_);
  return net_error(FailureKind::connect, "no response");
}

Result<std::string_view> Transfer::next_chunk() {
  if (failure_) return std::unexpected(*failure_);
  delivered_.clear();
  if (ended_) return std::string_view();
  // The wait for this piece starts now, not when the reader took the last one.
  last_activity_ = Clock::now();
  if (pending_.empty() && paused_) {
    paused_ = false;
    curl_easy_pause(easy_, CURLPAUSE_CONT);
  }
  if (pending_.empty()) {
    if (auto e = pump([this] { return !pending_.empty(); })) {
      failure_ = std::move(e);
      return std::unexpected(*failure_);
    }
  }
  if (!pending_.empty()) {
    delivered_.swap(pending_);
    return std::string_view(delivered_);
  }
  if (result_ != CURLE_OK) {
    failure_ = curl_failure(result_);
    return std::unexpected(*failure_);
  }
  ended_ = true;
  return std::string_view();
}

void Transfer::discard_body(size_t limit) {
  size_t seen = 0;
  while (seen <= limit) {
    auto chunk = next_chunk();
    if (!chunk || chunk->empty()) return;
    seen += chunk->size();
  }
}

// ---------------------------------------------------------------- Response

Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

Result<std::string_view> Response::next_chunk() {
  if (!transfer_) return std::string_view();
  return transfer_->next_chunk();
}

// ---------------------------------------------------------------- Client

Result<Client> Client::create(ClientOptions options) {
  global_init();
  auto impl = std::make_shared<Impl>();
  auto trust = build_trust(options.ca_file);
  if (!trust) return std::unexpected(trust.error());
  impl->trust = *trust;
  for (const auto& [from, to] : options.connect_to) {
    std::string entry = from + ":" + to;
    impl->connect_to = curl_slist_append(impl->connect_to, entry.c_str());
  }
  impl->options = std::move(options);
  return Client(std::move(impl));
}

const ClientOptions& Client::options() const {
  static const ClientOptions none;
  return impl_ ? impl_->options : none;
}

Result<Response> Client::send(Request request) const {
  if (!impl_) return std::unexpected(net_error(FailureKind::connect, "the client was not built"));
  std::optional<Clock::time_point> deadline;
  if (request.total_timeout) deadline = Clock::now() + *request.total_timeout;
  std::vector<std::string> requested{request.url};
  std::string current = request.url;
  bool redirected = false;

  for (;;) {
    auto transfer = std::make_unique<Transfer>(impl_, deadline, request.stop);
    if (auto e = transfer->start(request, current)) return std::unexpected(*e);
    if (auto e = transfer->await_head()) return std::unexpected(*e);

    auto location = transfer->header("location");
    if (!impl_->options.redirect_policy || !is_redirect_status(transfer->status) || !location) {
      Response response;
      response.status_ = transfer->status;
      response.headers_ = transfer->take_headers();
      response.url_ = current;
      response.redirected_ = redirected;
      response.transfer_ = std::move(transfer);
      return response;
    }

    UrlHandle base;
    std::string target(*location);
    if (!base.h || curl_url_set(base.h, CURLUPART_URL, current.c_str(), kUrlSetFlags) != CURLUE_OK ||
        curl_url_set(base.h, CURLUPART_URL, target.c_str(), kUrlSetFlags) != CURLUE_OK)
      return std::unexpected(net_error(FailureKind::connect, "redirect to an invalid address"));
    auto next = url_from(base.h);
    if (!next) return std::unexpected(net_error(FailureKind::connect, next.error().text));
    auto verdict = impl_->options.redirect_policy(requested, *next);
    if (!verdict) return std::unexpected(net_error(FailureKind::redirect, verdict.error().text));

    int status = transfer->status;
    transfer->discard_body(kRedirectBodyLimit);
    transfer.reset();
    if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
      if (request.method != "HEAD") request.method = "GET";
      request.body.reset();
      std::erase_if(request.headers, [](const auto& h) { return iequals(h.first, "content-type"); });
    }
    auto from = parse_url(current);
    if (!from || !same_origin(*from, *next))
      std::erase_if(request.headers, [](const auto& h) { return is_sensitive_header(h.first); });
    current = next->text;
    requested.push_back(current);
    redirected = true;
  }
}

}  // namespace zarnix::net
