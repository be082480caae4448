#include "runtime/heap.h"

#include <malloc.h>

#include "runtime/pool.h"

namespace zarnix::runtime {
namespace {

// Pool threads come and go in bursts (icons, feeds), and a server answers on
// many threads; an arena per thread would keep each burst's freed pages. Two
// arenas keep contention low enough.
constexpr int kMallocArenas = 2;
// Large buffers (answers, the catalogue's texts, downloads' blocks) are mapped
// on their own and given back when freed. Left to itself, malloc raises this
// bound to the largest block freed so far, and later blocks of that size are
// carved from the arenas, whose freed pages stay dirty.
constexpr int kMmapThreshold = 128 * 1024;

}  // namespace

void set_heap_policy() {
  ::mallopt(M_ARENA_MAX, kMallocArenas);
  ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  // A burst of background work (start-up, a synchronisation) frees most of
  // what it built; its pages go back when the burst ends.
  for (runtime::TaskPool* pool : {&runtime::tasks(), &runtime::blocking()})
    pool->set_when_idle(give_back_free_pages);
}

void give_back_free_pages() { ::malloc_trim(0); }

}  // namespace zarnix::runtime
