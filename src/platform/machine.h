// What the running machine is.
#pragma once

#include <string>

namespace zarnix::platform {

// The kernel's machine name (uname), e.g. "x86_64" or "aarch64"; empty when
// unknown.
std::string machine_name();

}  // namespace zarnix::platform
