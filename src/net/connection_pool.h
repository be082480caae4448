// Connections kept open between requests to the same origin. Include this
// header only from src/net/*.cpp.
#pragma once

#include <curl/curl.h>
#include <openssl/types.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zarnix::net {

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
  bool quiet() const;
};

// The idle multi handles of one client, each with its one connection.
class ConnectionPool {
 public:
  ConnectionPool() = default;
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;
  ~ConnectionPool() { clear(); }

  // A multi handle with a quiet connection to the origin, else a new one.
  CURLM* take(const std::string& origin);
  // Keeps the handle, and with it the connection, only when there is one
  // worth keeping; otherwise its connection closes here.
  void give(CURLM* m, std::string origin, std::optional<PooledConnection> connection);
  // Closes every idle connection.
  void clear();

 private:
  struct Idle {
    CURLM* multi;
    std::string origin;  // "scheme://host:port" its connection leads to
    PooledConnection connection;
  };
  static constexpr size_t kIdleLimit = 8;
  std::mutex mutex_;
  std::vector<Idle> idle_;  // the most recently used last
};

}  // namespace zarnix::net
