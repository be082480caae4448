/*
 * Hands curl multi handles to requests and takes them back with their open connection, keyed by
 * origin. take removes the handle from the list, so a connection is never lent to two requests at
 * once, and give puts it back at the end. The mutex guards just the list; probing and closing
 * connections happen outside it, so slow network work does not hold up other threads.
 */
#include "net/connection_pool.h"

#include <openssl/ssl.h>
#include <poll.h>

#include <algorithm>
#include <iterator>

namespace zarnix::net {

bool PooledConnection::quiet() const {
  if (!http1) return true;
  if (tls && SSL_has_pending(tls)) return false;
  pollfd p{socket, POLLIN, 0};
  // A zero timeout asks without waiting. Data, a hang-up or a poll error gives a nonzero result,
  // and the connection counts as unusable.
  return ::poll(&p, 1, 0) == 0;
}

CURLM* ConnectionPool::take(const std::string& origin) {
  for (;;) {
    std::optional<Idle> found;
    {
      std::lock_guard lock(mutex_);
      auto it = std::find_if(idle_.rbegin(), idle_.rend(), [&](const Idle& i) { return i.origin == origin; });
      if (it != idle_.rend()) {
        found = *it;
        // A reverse iterator's base() lies one element further on, so it is advanced first to
        // erase the element just copied.
        idle_.erase(std::next(it).base());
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

void ConnectionPool::give(CURLM* m, std::string origin, std::optional<PooledConnection> connection) {
  if (!connection || origin.empty()) {
    curl_multi_cleanup(m);
    return;
  }
  CURLM* oldest = nullptr;
  {
    std::lock_guard lock(mutex_);
    idle_.push_back({m, std::move(origin), *connection});
    // Adding a ninth handle evicts the front one, which has been idle longest.
    if (idle_.size() > kIdleLimit) {
      oldest = idle_.front().multi;
      idle_.erase(idle_.begin());
    }
  }
  if (oldest) curl_multi_cleanup(oldest);
}

void ConnectionPool::clear() {
  std::vector<Idle> closing;
  {
    std::lock_guard lock(mutex_);
    closing.swap(idle_);
  }
  for (const Idle& i : closing) curl_multi_cleanup(i.multi);
}

}  // namespace zarnix::net
