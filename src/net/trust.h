// The certificates a client trusts. Include this header only from
// src/net/*.cpp.
#pragma once

#include <openssl/types.h>

#include <string>

#include "util/result.h"

namespace zarnix::net {

// The system's certificates, plus those of `extra_ca_file` when one is named.
// Without one every caller shares the system's store; either way the caller
// holds one reference and frees it with X509_STORE_free.
Result<X509_STORE*> build_trust(const std::string& extra_ca_file);

}  // namespace zarnix::net
