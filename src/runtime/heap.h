// How the programs that serve the front end (the desktop shell and the test
// host) keep their heap small: answers of megabytes and bursts of background
// work free most of what they built, and glibc keeps freed pages otherwise.
#pragma once

#include <cstddef>

namespace zarnix::runtime {

// Answers at least this large (the startup snapshot, a synchronised
// catalogue) are followed by give_back_free_pages once they are handed over.
inline constexpr std::size_t kLargeAnswerBytes = 256 * 1024;

// Few malloc arenas, large blocks mapped on their own, and the free pages
// given back whenever a burst of pool work ends. Call once at start, before
// any thread is made.
void set_heap_policy();

// Gives every arena's free pages back to the system.
void give_back_free_pages();

}  // namespace zarnix::runtime
