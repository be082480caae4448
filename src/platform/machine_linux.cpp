#include "platform/machine.h"

#include <sys/utsname.h>

namespace zarnix::platform {

std::string machine_name() {
  utsname info{};
  if (uname(&info) != 0) return {};
  return info.machine;
}

}  // namespace zarnix::platform
