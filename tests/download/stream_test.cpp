/*
 * Checks the loop that takes a body in pieces, writes and hashes it, reports progress and compares
 * size and digest, with no network, disk or real clock. Script hands out the pieces and sets the
 * time at which each arrives; MemoryFile keeps the bytes and can fail on request; Harness joins
 * them and collects the events. A test fills the script, calls run and then looks at the result,
 * the file and the transfer.
 */
#include "download/stream.h"

#include <gtest/gtest.h>

#include <deque>

#include "util/hash.h"

namespace zarnix::download {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class MemoryFile : public platform::OutputFile {
 public:
  Result<void> write(std::string_view bytes) override {
    // Checked before appending, so a refused write leaves nothing behind. With a limit of 3 and
    // "ab" stored, "cd" would make 4 and is refused whole.
    if (fail_write_after && content.size() + bytes.size() > *fail_write_after) return fail("full");
    content.append(bytes);
    return {};
  }
  Result<void> sync() override {
    if (fail_sync) return fail("io");
    ++syncs;
    return {};
  }
  Result<void> reset() override {
    content.clear();
    return {};
  }
  std::string content;
  std::optional<std::size_t> fail_write_after;
  bool fail_sync = false;
  int syncs = 0;
};

// A body in pieces, each arriving at a given time after the start.
struct Script {
  struct Step {
    std::string bytes;
    std::chrono::milliseconds at{0};
    bool error = false;
  };
  std::deque<Step> steps;
  Clock::time_point now{};  // what the clock answers

  // Each call uses up a step, so a script serves one run. An empty view means the end of the body.
  NextChunk source() {
    return [this]() -> Result<std::string_view> {
      if (steps.empty()) return std::string_view();
      // The returned view points into this copy. A local would die on return and pop_front
      // destroys the queued step, so the bytes live here until the next call.
      current = steps.front();
      steps.pop_front();
      // Set before the piece is handed over, so the stream reads its arrival time from the clock.
      now = Clock::time_point(current.at);
      if (current.error) return std::unexpected(Failure{});
      return std::string_view(current.bytes);
    };
  }
  Step current;
};

// The callbacks capture this, so a Harness must not be copied or moved once built.
struct Harness {
  store::Transfer transfer{
      .id = 1, .repo = "Acme/app", .name = "a.exe", .status = store::TransferStatus::downloading};
  release::Asset asset;
  MemoryFile file;
  Script script;
  std::vector<store::Transfer> events;
  Notifier notify = [this](const store::Transfer& t) { events.push_back(t); };
  SteadyClock clock = [this] { return script.now; };

  explicit Harness(std::string body, std::optional<std::string> digest = std::nullopt) {
    asset = {"a.exe", body.size(), std::move(digest), "https://github.com/a.exe"};
  }
  Result<void> run(int status = 200) {
    return stream_body(status, script.source(), {transfer, asset, file, notify, clock});
  }
};

TEST(StreamTest, WritesHashesAndSetsTheSha256) {
  const std::string body = "hello, world";
  for (std::optional<std::string> digest :
       {std::optional<std::string>(), std::optional<std::string>("sha256:" + hash::sha256_hex(body))}) {
    Harness h(body, digest);
    h.script.steps = {{"hello, "}, {"world"}};
    ASSERT_TRUE(h.run());
    EXPECT_EQ(h.file.content, body);
    EXPECT_EQ(h.file.syncs, 1);
    EXPECT_EQ(h.transfer.done, body.size());
    EXPECT_EQ(h.transfer.digest, hash::sha256_hex(body));
  }
}

TEST(StreamTest, DigestComparisonIgnoresLetterCaseAndUsesSha512WhenGiven) {
  const std::string body = "release bytes";
  hash::Hasher sha512(hash::Algorithm::Sha512);
  sha512.update(body);
  std::string sha512_hex = sha512.finish_hex();
  std::string upper = hash::sha256_hex(body);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // The whole text has to match: one extra digit fails, and so does an algorithm that is not
  // known, rather than passing unchecked.
  struct Case {
    std::string digest;
    bool ok;
  } cases[] = {
      {"sha256:" + upper, true},
      {"SHA256:" + hash::sha256_hex(body), true},  // the whole text compares without case
      {"sha512:" + sha512_hex, true},
      {"sha512:" + hash::sha256_hex(body), false},  // a SHA-512 digest is checked against SHA-512
      {"sha256:" + std::string(64, '0'), false},
      {"sha256:" + hash::sha256_hex(body) + "0", false},
      {"md5:abc", false},
  };
  for (const auto& c : cases) {
    Harness h(body, c.digest);
    h.script.steps = {{body}};
    auto r = h.run();
    EXPECT_EQ(r.has_value(), c.ok) << c.digest;
    if (c.ok) {
      EXPECT_EQ(h.transfer.digest, hash::sha256_hex(body)) << "the SHA-256, whatever was checked";
    } else {
      EXPECT_EQ(r.error().text, "文件校验值与发布记录不一致，已丢弃临时文件");
      EXPECT_EQ(h.transfer.digest, "");
    }
  }
}

// Pieces of uneven sizes, several MiB in all: hashing runs behind the writes,
// across many buffers, and must still see every byte once and in order.
TEST(StreamTest, LongBodyInUnevenPiecesHashesEveryByteInOrder) {
  std::string body;
  // Unsigned arithmetic wraps, so the bytes are the same in each run. The top byte is taken
  // because the low bits of such a generator repeat quickly.
  for (std::uint32_t x = 1; body.size() < (5u << 20) + 12345; x = x * 1103515245u + 12345u)
    body.push_back(static_cast<char>(x >> 24));
  hash::Hasher sha512(hash::Algorithm::Sha512);
  sha512.update(body);
  for (std::string digest : {"sha256:" + hash::sha256_hex(body), "sha512:" + sha512.finish_hex()}) {
    Harness h(body, digest);
    // Sizes run 1, 8, 57, 400, 2801, 19608 and on, between 1 and 400000, so the loop always
    // advances. The position moves by the old n before n changes, and substr shortens the last
    // piece.
    for (std::size_t at = 0, n = 1; at < body.size(); at += n, n = n * 7 % 400'000 + 1)
      h.script.steps.push_back({body.substr(at, n)});
    auto r = h.run();
    ASSERT_TRUE(r) << digest << ": " << r.error().text;
    EXPECT_EQ(h.file.content, body);
    EXPECT_EQ(h.transfer.digest, hash::sha256_hex(body));
  }
}

TEST(StreamTest, Failures) {
  // The expected size is 4. In "one byte more" the second piece would make 5, so it is refused
  // before it is written and the file keeps "ab"; done counts written bytes alone.
  struct Case {
    std::string name;
    std::deque<Script::Step> steps;
    int status = 200;
    std::optional<std::size_t> fail_write_after;
    bool fail_sync = false;
    std::string text;
    std::string written;
  } cases[] = {
      {"404", {{"abcd"}}, 404, {}, false, "下载失败（HTTP 404）", ""},
      {"204 is accepted but short", {}, 204, {}, false, "文件不完整，请重新下载", ""},
      {"one byte more", {{"ab"}, {"cde"}}, 200, {}, false, "下载文件超出预期大小", "ab"},
      {"one byte less", {{"ab"}, {"c"}}, 200, {}, false, "文件不完整，请重新下载", "abc"},
      {"broken body", {{"ab"}, {"", 0ms, true}}, 200, {}, false, "网络连接中断，请重试", "ab"},
      {"disk full", {{"ab"}, {"cd"}}, 200, 3, false, "无法写入文件，请检查剩余空间", "ab"},
      {"sync fails", {{"abcd"}}, 200, {}, true, "无法保存下载文件", "abcd"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h("abcd");
    h.script.steps = c.steps;
    h.file.fail_write_after = c.fail_write_after;
    h.file.fail_sync = c.fail_sync;
    auto r = h.run(c.status);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, c.text);
    EXPECT_EQ(h.file.content, c.written);
    EXPECT_EQ(h.transfer.done, c.written.size());
    EXPECT_EQ(h.transfer.digest, "");
    // Only the disk's own failures stop a fetch that could try another source.
    EXPECT_EQ(r.error().kind == FailureKind::local_disk, c.name == "disk full" || c.name == "sync fails");
  }
}

// With no steps the first read is already the end, and a size of zero is a complete file.
TEST(StreamTest, EmptyFileOfSizeZero) {
  Harness h("");
  ASSERT_TRUE(h.run());
  EXPECT_EQ(h.transfer.done, 0u);
  EXPECT_EQ(h.transfer.digest, hash::sha256_hex(""));
}

TEST(StreamTest, ProgressAtMostEvery160Milliseconds) {
  Harness h(std::string(8, 'x'));
  // Time of each chunk's arrival; an event needs more than 160 ms since the last.
  h.script.steps = {{"x", 100ms}, {"x", 160ms}, {"x", 161ms}, {"x", 300ms},
                    {"x", 321ms}, {"x", 322ms}, {"x", 900ms}, {"x", 901ms}};
  ASSERT_TRUE(h.run());
  std::vector<std::uint64_t> done;
  for (const auto& e : h.events) done.push_back(e.done);
  // The clock starts at 0. The piece at 160 is not late enough, 161 reports 3; 321 is exactly 160
  // after that, 322 reports 6; 900 reports 7, and 901 comes too soon, so the last byte has no
  // event here.
  EXPECT_EQ(done, (std::vector<std::uint64_t>{3, 6, 7}));
  for (const auto& e : h.events) EXPECT_EQ(e.digest, "") << "events during streaming carry no digest";
}

TEST(VerifyDownload, SizeFirstThenDigest) {
  release::Asset a{"a", 3, std::nullopt, "u"};
  EXPECT_TRUE(verify_download(a, 3, "x", std::nullopt));
  EXPECT_EQ(verify_download(a, 2, "x", std::nullopt).error().text, "文件不完整，请重新下载");
  EXPECT_EQ(verify_download(a, 4, "x", std::nullopt).error().text, "文件不完整，请重新下载");
  a.digest = "sha256:AB";
  EXPECT_TRUE(verify_download(a, 3, "ab", std::nullopt));
  // The digest matches, so the size text shows that size is judged first.
  EXPECT_EQ(verify_download(a, 2, "ab", std::nullopt).error().text, "文件不完整，请重新下载");
  // A given SHA-512 is what gets compared, so the fitting SHA-256 does not help.
  EXPECT_FALSE(verify_download(a, 3, "ab", "ab"));
  a.digest = "sha512:CD";
  EXPECT_TRUE(verify_download(a, 3, "ab", "cd"));
}

}  // namespace
}  // namespace zarnix::download
