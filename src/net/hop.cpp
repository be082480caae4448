/*
 * Drives a single curl transfer from request to last body byte, leaving redirects to the caller.
 * start sets up the handles and must succeed before await_head, which runs until the final headers
 * are in; next_chunk then hands out the body piece by piece. Waiting happens in pump, and curl's
 * callbacks run on the calling thread inside curl's own functions, so the fields they share with
 * the reader need no lock. The wake-up for a stop request may come from another thread and touches
 * just the multi handle.
 */
#include "net/hop.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <cstdlib>

#include "net/curl_url.h"
#include "util/messages.h"

namespace zarnix::net {

namespace {

using ascii::iequals;

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Body bytes gathered before curl is paused: bounds memory per request while
// sparing a pause for every socket read.
constexpr size_t kPendingLimit = 256 * 1024;
constexpr long kBulkBuffer = 128L * 1024;
constexpr long kSmallBuffer = 16L * 1024;

}  // namespace

size_t Hop::on_header(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Hop*>(self);
  size_t len = size * count;
  t->last_activity_ = Clock::now();
  if (t->head_done_) return len;  // trailers
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    // A new response block (after 100 Continue, for instance) starts afresh.
    t->fields_.clear();
    t->status = 0;
    auto space = line.find(' ');
    // In "HTTP/1.1 200 OK" the space is at index 8, so the three characters from index 9 give 200.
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
  // Splits at the first colon, so a value that holds colons itself, such as a Location address,
  // stays whole.
  t->fields_.emplace_back(std::string(body.substr(0, colon)), std::string(trim_ows(body.substr(colon + 1))));
  return len;
}

size_t Hop::on_write(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Hop*>(self);
  size_t len = size * count;
  // Tested before appending, so pending_ can end above the limit by one piece. A refused piece is
  // not lost: curl delivers it again once the transfer is resumed.
  if (t->pending_.size() >= kPendingLimit) {
    // Hold curl back until the reader has taken what is waiting.
    t->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  t->pending_.append(data, len);
  t->last_activity_ = Clock::now();
  return len;
}

CURLcode Hop::use_trust(CURL*, void* ssl_ctx, void* impl_ptr) {
  const auto* impl = static_cast<const Client::Impl*>(impl_ptr);
  // set1 takes a reference of its own, so when curl frees its SSL_CTX the store shared through
  // Impl survives.
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), impl->trust);
  return CURLE_OK;
}

int Hop::on_connected(void* self, char*, char*, int, int) {
  auto* t = static_cast<Hop*>(self);
  // Curl calls this once the connection is ready and before the request goes out, for a reused
  // connection too. From here on pump applies the read limit; until then the connect timeout
  // governs.
  t->connected_ = true;
  curl_tlssessioninfo* tls = nullptr;
  t->tls_ = nullptr;
  if (curl_easy_getinfo(t->easy_, CURLINFO_TLS_SSL_PTR, &tls) == CURLE_OK && tls &&
      tls->backend == CURLSSLBACKEND_OPENSSL)
    t->tls_ = static_cast<SSL*>(tls->internals);
  t->last_activity_ = Clock::now();
  return CURL_PREREQFUNC_OK;
}

std::optional<Failure> Hop::start(const Request& request, const std::string& url) {
  const ClientOptions& o = client_->options;
  // curl gets the address as the URL reader wrote it, the text the rules on
  // where a request may go were shown: curl's own reading of the raw text
  // refuses some the reader takes (a literal space, sent as %20).
  auto target = parse_url(url);
  // An address that cannot be parsed leaves origin_ empty, and the pool then closes the handle
  // instead of keeping it.
  if (target)
    origin_ = target->scheme + "://" + target->host + ":" + std::to_string(default_port(*target));
  easy_ = curl_easy_init();
  multi_ = client_->pool.take(origin_);
  if (!easy_ || !multi_) return Failure{"cannot create a transfer", FailureKind::connect};

  curl_easy_setopt(easy_, CURLOPT_URL, target ? target->text.c_str() : url.c_str());
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, o.https_only ? "https" : "http,https");
  // Client::send follows redirects itself, so that the policy is asked before the next address is
  // contacted.
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, request.bulk ? kBulkBuffer : kSmallBuffer);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
  if (o.user_agent) curl_easy_setopt(easy_, CURLOPT_USERAGENT, o.user_agent->c_str());
  if (client_->connect_to) curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, client_->connect_to);
  // Clears curl's default certificate locations; use_trust supplies the store that was parsed once
  // for the client.
  curl_easy_setopt(easy_, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, &Hop::use_trust);
  curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, client_.get());
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Hop::on_header);
  // The callbacks hold this object's address, so a Hop must stay where it was built. Client::send
  // keeps it behind a unique_ptr and moves the pointer alone.
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Hop::on_write);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &Hop::on_connected);
  curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);

  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (iequals(name, "content-type")) has_content_type = true;
    // "Name;" is curl's way to send a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    header_list_ = curl_slist_append(header_list_, line.c_str());
  }
  // A body given with HEAD is not sent.
  if (request.method == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" || request.body) {
    // The post options below would make the verb POST, so other methods name theirs here. A GET
    // with a body comes this way too, while a DELETE without one needs just the name.
    if (request.method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body || request.method == "POST") {
      const std::string& body = request.body ? *request.body : std::string();
      // The size must be set before the copy: curl then copies that many bytes, where it would
      // otherwise stop at the first NUL. A copy is needed because body ends with this block.
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, body.c_str());
      // curl would add a form content type and a 100-continue wait of its own.
      if (!has_content_type) header_list_ = curl_slist_append(header_list_, "Content-Type:");
      header_list_ = curl_slist_append(header_list_, "Expect:");
    }
  }
  if (header_list_) curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);

  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK)
    return Failure{"cannot start a transfer", FailureKind::connect};
  if (stop_.stop_possible()) {
    CURLM* multi = multi_;
    // Interrupts curl_multi_poll, so pump notices the stop at once instead of after up to a
    // second. The destructor drops this callback first, before the handle goes back to the pool,
    // where another request could take it.
    wake_.emplace(stop_, std::function<void()>([multi] { curl_multi_wakeup(multi); }));
  }
  return std::nullopt;
}

Failure Hop::curl_failure(CURLcode code) const {
  std::string text = curl_easy_strerror(code);
  if (errbuf_[0]) text += std::string(": ") + errbuf_;
  if (code == CURLE_OPERATION_TIMEDOUT) return Failure{text, FailureKind::timeout};
  // The same curl error means a failed connection before the final headers and a broken reply
  // after them.
  return Failure{text, head_done_ ? FailureKind::broken : FailureKind::connect};
}

std::optional<PooledConnection> Hop::reusable_connection() const {
  // It is not enough that curl has finished: the reader must also have received the empty last
  // chunk. A body abandoned halfway therefore costs the connection.
  if (!ended_) return std::nullopt;
  PooledConnection c;
  // No socket: curl closed the connection when the reply ended (the server
  // asked it to, or curl itself saw more than the reply declared).
  if (curl_easy_getinfo(easy_, CURLINFO_ACTIVESOCKET, &c.socket) != CURLE_OK || c.socket == CURL_SOCKET_BAD)
    return std::nullopt;
  // Assumed if curl cannot tell, which leads to the stricter check for waiting bytes.
  long version = CURL_HTTP_VERSION_1_1;
  curl_easy_getinfo(easy_, CURLINFO_HTTP_VERSION, &version);
  c.http1 = version != CURL_HTTP_VERSION_2_0 && version != CURL_HTTP_VERSION_3;
  c.tls = tls_;
  if (!c.quiet()) return std::nullopt;
  return c;
}

// Alternates between letting curl work and sleeping until a socket, a limit or a wake-up calls.
// Returning nothing means that ready() holds or the transfer is over, even if it failed, so
// callers must look at result_ themselves.
template <class Ready>
std::optional<Failure> Hop::pump(Ready ready) {
  const auto& read_timeout = client_->options.read_timeout;
  for (;;) {
    // Comes before the limits, so data that has already arrived is still delivered after the
    // deadline.
    if (ready() || finished_) return std::nullopt;
    if (stop_.stop_requested()) return Failure{kCancelled, FailureKind::cancelled};
    auto now = Clock::now();
    if (deadline_ && now >= *deadline_)
      return Failure{"the request took longer than its time limit", FailureKind::timeout};
    if (read_timeout && connected_ && now - last_activity_ >= *read_timeout)
      return Failure{"no data arrived within the read limit", FailureKind::timeout};

    int running = 0;
    CURLMcode mc = curl_multi_perform(multi_, &running);
    if (mc != CURLM_OK) return Failure{curl_multi_strerror(mc), FailureKind::broken};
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
    // Rounded up, since 0.4 ms cut down to 0 would make the loop spin until the deadline.
    if (deadline_) wait = std::min(wait, std::chrono::ceil<milliseconds>(*deadline_ - now));
    if (read_timeout && connected_)
      wait = std::min(wait, std::chrono::ceil<milliseconds>(last_activity_ + *read_timeout - now));
    // A limit may have passed while curl was working, which makes the wait negative; with 0 the
    // next round reports the timeout.
    wait = std::max(wait, milliseconds(0));
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
}

std::optional<Failure> Hop::await_head() {
  last_activity_ = Clock::now();
  if (auto e = pump([this] { return head_done_; })) return e;
  // Once the headers are in, they win over a transfer error seen in the same round; next_chunk
  // reports that error when the body is read.
  if (head_done_) return std::nullopt;
  if (result_ != CURLE_OK) return curl_failure(result_);
  return Failure{"no response", FailureKind::connect};
}

// The returned view holds until the next call, which clears delivered_. An empty view means the
// end and a failure is remembered, so further calls give the same answer.
Result<std::string_view> Hop::next_chunk() {
  if (failure_) return std::unexpected(*failure_);
  delivered_.clear();
  if (ended_) return std::string_view();
  // The wait for this piece starts now, not when the reader took the last one.
  last_activity_ = Clock::now();
  if (pending_.empty() && paused_) {
    // Reset before resuming, because curl may call on_write from inside curl_easy_pause and that
    // call may pause again. For the same reason pending_ is tested afresh below.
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
    // Bytes that came in before an error are handed out first; the following call reports the
    // error. Swapping avoids a copy and lets the two buffers trade places.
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

void Hop::discard_body(size_t limit) {
  size_t seen = 0;
  // With a limit of 65,536, a body of exactly that size gets one more read, which can see its end;
  // one byte more stops the loop. Errors are dropped, and the connection is then not reused.
  while (seen <= limit) {
    auto chunk = next_chunk();
    if (!chunk || chunk->empty()) return;
    seen += chunk->size();
  }
}

}  // namespace zarnix::net
