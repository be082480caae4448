// One hop of a request, driven by the client. Include this header only from
// src/net/*.cpp.
#pragma once

#include <curl/curl.h>
#include <openssl/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/client_impl.h"
#include "net/connection_pool.h"
#include "net/http.h"
#include "util/ascii.h"

namespace zarnix::net {

using Clock = std::chrono::steady_clock;

// One hop of a request: an easy handle on a multi handle of its own, driven
// by pump() so that read stalls, the total limit and cancellation are ours to
// decide, precisely.
class Hop {
 public:
  Hop(std::shared_ptr<const Client::Impl> client, std::optional<Clock::time_point> deadline,
      std::stop_token stop)
      : client_(std::move(client)), deadline_(deadline), stop_(std::move(stop)) {}

  ~Hop() {
    wake_.reset();
    std::optional<PooledConnection> kept;
    if (multi_ && easy_) {
      kept = reusable_connection();
      curl_multi_remove_handle(multi_, easy_);
    }
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) client_->pool.give(multi_, std::move(origin_), kept);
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
      if (ascii::iequals(n, name)) return std::string_view(v);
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

}  // namespace zarnix::net
