#include "util/ordered_sink.h"

#include <gtest/gtest.h>

#include <string>

namespace zarnix::util {
namespace {

// Pieces taken and put back whole, and bytes fed in any sizes, arrive once
// and in order; a failed call stops the calls after it and shows at the end.
TEST(OrderedSinkTest, KeepsTheOrderAndStopsAtTheFirstFailure) {
  std::string seen;
  int calls = 0;
  OrderedSink sink(2, 4, [&](std::string_view bytes) {
    ++calls;
    seen.append(bytes);
    return seen.size() < 9;
  });
  std::vector<char> piece = sink.take();
  ASSERT_EQ(piece.size(), 4u);
  piece[0] = 'a';
  piece[1] = 'b';
  sink.put(std::move(piece), 2);
  sink.feed("cdefghij");  // "cdef", then "ghij" fails the sink
  sink.feed("klm");
  EXPECT_FALSE(sink.finish());
  EXPECT_EQ(seen, "abcdefghij");
  EXPECT_EQ(calls, 3);
}

TEST(OrderedSinkTest, NothingFedFinishesWell) {
  int calls = 0;
  OrderedSink sink(1, 8, [&](std::string_view) { return ++calls, true; });
  EXPECT_TRUE(sink.finish());
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace zarnix::util
