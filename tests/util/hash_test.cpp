#include "util/hash.h"

#include <gtest/gtest.h>

namespace zarnix::hash {
namespace {

std::string hex_of(Algorithm algorithm, std::string_view bytes) {
  Hasher h(algorithm);
  h.update(bytes);
  return h.finish_hex();
}

TEST(HashTest, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex_of(Algorithm::Sha512, "abc"),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

// The background hasher hands buffers to its thread as they fill; pieces that
// straddle, exactly fill or exceed a buffer must all count once, in order.
TEST(BackgroundHasherTest, SameDigestsAsHashingInPlaceForEveryPieceSize) {
  std::string bytes;
  for (std::uint32_t x = 7; bytes.size() < 3 * BackgroundHasher::kBufferBytes * BackgroundHasher::kBuffers + 999;
       x = x * 1664525u + 1013904223u)
    bytes.push_back(static_cast<char>(x >> 24));
  const std::string sha256 = sha256_hex(bytes), sha512 = hex_of(Algorithm::Sha512, bytes);
  for (std::size_t piece : {std::size_t{1} << 12, BackgroundHasher::kBufferBytes - 1, BackgroundHasher::kBufferBytes,
                            3 * BackgroundHasher::kBufferBytes + 5, bytes.size()}) {
    for (bool with_sha512 : {false, true}) {
      BackgroundHasher h(with_sha512);
      for (std::size_t at = 0; at < bytes.size(); at += piece)
        h.feed(std::string_view(bytes).substr(at, piece));
      auto digests = h.finish();
      EXPECT_EQ(digests.sha256_hex, sha256) << piece;
      EXPECT_EQ(digests.sha512_hex, with_sha512 ? std::optional(sha512) : std::nullopt) << piece;
    }
  }
  EXPECT_EQ(BackgroundHasher(false).finish().sha256_hex, sha256_hex(""));
}

TEST(BackgroundHasherTest, DroppedBeforeTheEndStopsWithoutWaiting) {
  auto h = std::make_unique<BackgroundHasher>(true);
  h->feed(std::string(5 * BackgroundHasher::kBufferBytes, 'x'));
  h.reset();  // must not hang or crash with buffers still queued
}

}  // namespace
}  // namespace zarnix::hash
