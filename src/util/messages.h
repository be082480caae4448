// The texts that several modules show the user, each written once here; a
// text of one module lives in that module's header.
#pragma once

namespace zarnix {

// The end of work the user's cancel stopped (its failure is of kind cancelled).
inline constexpr const char* kCancelled = "已取消";

}  // namespace zarnix
