// What every copy of a Client shares. Include this header only from
// src/net/*.cpp.
#pragma once

#include <curl/curl.h>
#include <openssl/types.h>

#include "net/connection_pool.h"
#include "net/http.h"

namespace zarnix::net {

struct Client::Impl {
  ClientOptions options;
  // The system's trusted certificates plus the extra CA, parsed once and
  // shared by every connection (curl would re-read the bundle per connection).
  X509_STORE* trust = nullptr;
  curl_slist* connect_to = nullptr;
  mutable ConnectionPool pool;

  ~Impl();
};

}  // namespace zarnix::net
