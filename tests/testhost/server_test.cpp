/*
 * Runs the test host's HTTP server inside the test process and talks to it with a real client over
 * loopback. A POST under /ipc/ reaches fake_dispatch and comes back as 200 with the value or 400
 * with the failure text. Events emitted on the host handle pass through the shared hub to the open
 * /events streams, and actions on the recording desktop are read back from /opened. SetUp wires
 * these parts together and binds the port before a thread runs the server; TearDown stops the
 * server and joins that thread. The last tests cover the packed files and the place where the
 * bridge script tag goes.
 */
#include "testhost/host.h"

#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "app/args.h"
#include "assets/assets.h"
#include "runtime/pool.h"

namespace zarnix::testhost {
namespace {

namespace fs = std::filesystem;

// A few commands that show each way an answer can come back.
bool fake_dispatch(CommandCall& call, const CommandContext&) {
  // Returning true means the command was taken and its answer comes through respond. False means
  // that no such command exists, and the client then gets "Command Startup not found" for the name
  // Startup.
  if (call.name == "echo") {
    call.respond(SortedJson{{"args", call.args}});
  } else if (call.name == "refuse") {
    call.respond(fail("数据暂时不可用"));
  } else if (call.name == "favorite") {
    // A missing "saved" leaves an error here instead of a value, and its text becomes the 400
    // answer.
    auto saved = args::Reader{call.args, "favorite"}.flag("saved");
    call.respond(saved ? Result<SortedJson>(SortedJson::array()) : Result<SortedJson>(std::unexpected(saved.error())));
  } else if (call.name == "later") {
    // The call is moved into the task because the answer may be given after this function has
    // returned, when the caller's object can no longer be relied on.
    runtime::spawn_task([call = std::move(call)] { call.respond(SortedJson("done")); });
  } else {
    return false;
  }
  return true;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events_ = std::make_shared<EventHub>();
    desktop_ = std::make_shared<RecordingDesktop>();
    // An exit request lands in the fixture as a number and does not end the test process.
    handle_ = std::make_shared<HostHandle>(events_, [this](int code) { exit_code_ = code; });
    server_ = std::make_unique<Server>(
        ServerParts{fake_dispatch, CommandContext{nullptr, handle_}, events_, desktop_});
    // Binding to port 0 yields the port the system chose. It is done before the thread starts, so
    // port_ is set before a test asks for a client.
    auto port = server_->bind("127.0.0.1", 0);
    ASSERT_TRUE(port) << port.error().text;
    port_ = *port;
    thread_ = std::thread([this] { server_->run(); });
  }
  void TearDown() override {
    // stop() makes run() return so that the join can finish. If SetUp failed before starting the
    // thread, there is nothing to join, and googletest still calls TearDown.
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  // A new client for each call, so a long /events request does not share a connection with other
  // requests.
  httplib::Client client() { return httplib::Client("127.0.0.1", port_); }

  std::pair<int, SortedJson> ipc(const std::string& command, const std::string& body) {
    auto res = client().Post(("/ipc/" + command).c_str(), body, "application/json");
    // Status 0 stands for a request that got no HTTP answer. It matches no expected status in the
    // table below.
    if (!res) return {0, nullptr};
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    return {res->status, SortedJson::parse(res->body)};
  }

  std::shared_ptr<EventHub> events_;
  std::shared_ptr<RecordingDesktop> desktop_;
  std::shared_ptr<HostHandle> handle_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  int port_ = 0;
  int exit_code_ = -1;
};

// An empty body counts as an empty argument object, while a body that is not JSON is refused.
// Failure texts arrive as JSON strings, so they go through the same parse as values.
TEST_F(ServerTest, IpcAnswersValuesAndFailureTexts) {
  struct Case {
    const char* command;
    const char* body;
    int status;
    SortedJson answer;
  } cases[] = {
      {"echo", R"({"repo":"a/b","n":1})", 200, {{"args", {{"repo", "a/b"}, {"n", 1}}}}},
      {"echo", "", 200, {{"args", SortedJson::object()}}},
      {"later", "{}", 200, "done"},
      {"refuse", "{}", 400, "数据暂时不可用"},
      {"favorite", R"({"repo":"a/b"})", 400,
       "invalid args `saved` for command `favorite`: command favorite missing required key saved"},
      {"favorite", R"({"repo":"a/b","saved":true})", 200, SortedJson::array()},
      {"Startup", "{}", 400, "Command Startup not found"},
      {"echo", "{not json", 400, "invalid JSON arguments for command echo"},
  };
  for (const auto& c : cases) {
    auto [status, answer] = ipc(c.command, c.body);
    EXPECT_EQ(status, c.status) << c.command << " " << c.body;
    EXPECT_EQ(answer, c.answer) << c.command << " " << c.body;
  }
  EXPECT_EQ(client().Get("/ipc/echo")->status, 404);  // commands are POSTed
}

TEST_F(ServerTest, EventsReachEveryOpenStream) {
  // What one reader thread has received so far. The reader appends under the mutex, and the test
  // waits on the condition for the opening frame.
  struct Stream {
    std::mutex mutex;
    std::condition_variable changed;
    std::string received;
    std::thread thread;
  };
  Stream streams[2];
  for (auto& s : streams)
    s.thread = std::thread([this, &s] {
      client().Get("/events", [&](const char* data, std::size_t size) {
        std::lock_guard lock(s.mutex);
        s.received.append(data, size);
        s.changed.notify_all();
        // Returning false ends the request. The search for the closing blank line starts at
        // "event:", so the blank line after ": connected" does not count. Before the event arrives
        // the inner find gives npos, the outer one too, and the stream stays open.
        return s.received.find("\n\n", s.received.find("event:")) == std::string::npos;
      });
    });
  // Emit only once both streams are live: each opens with a comment frame.
  for (auto& s : streams) {
    std::unique_lock lock(s.mutex);
    // The predicate is checked before waiting, so a frame that has already arrived is not missed.
    // The 30 seconds are only an upper limit.
    ASSERT_TRUE(s.changed.wait_for(lock, std::chrono::seconds(30),
                                   [&] { return s.received.starts_with(": connected\n\n"); }));
  }
  EXPECT_EQ(events_->subscribers(), 2u);
  handle_->emit("transfer", SortedJson{{"id", 7}, {"status", "downloading"}, {"name", "中文.zip"}});

  for (auto& s : streams) {
    s.thread.join();
    // After the join nothing else writes to received, so it is read without the lock. The keys
    // arrive sorted as id, name, status, although they were emitted in another order, and the
    // Chinese name is not escaped.
    EXPECT_EQ(s.received,
              ": connected\n\nevent: transfer\n"
              "data: {\"id\":7,\"name\":\"中文.zip\",\"status\":\"downloading\"}\n\n");
  }
}

TEST_F(ServerTest, OpenedListsDesktopActionsInOrder) {
  EXPECT_EQ(SortedJson::parse(client().Get("/opened")->body), SortedJson::array());
  ASSERT_TRUE(desktop_->open_uri("https://github.com/a/b"));
  ASSERT_TRUE(desktop_->show_path("/tmp/Zarnix/x.zip", true));
  ASSERT_TRUE(desktop_->show_path("/tmp/Zarnix", false));
  // Comparing parsed JSON ignores spacing and key order, but the order of the array still counts.
  EXPECT_EQ(SortedJson::parse(client().Get("/opened")->body), SortedJson::parse(R"([
    {"url": "https://github.com/a/b"},
    {"path": "/tmp/Zarnix/x.zip", "select": true},
    {"path": "/tmp/Zarnix", "select": false}
  ])"));
}

TEST_F(ServerTest, HandleHasNoWindowAndHandsOnExit) {
  EXPECT_EQ(handle_->window("main"), nullptr);
  handle_->exit(3);
  EXPECT_EQ(exit_code_, 3);
}

TEST_F(ServerTest, ServesEveryPackedFileWithThePolicyOnThePage) {
  const fs::path root = ZARNIX_ASSETS_DIR;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string path = "/" + fs::relative(entry.path(), root).generic_string();
    std::ifstream in(entry.path(), std::ios::binary);
    std::string built(std::istreambuf_iterator<char>(in), {});
    auto res = client().Get(path.c_str());
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    const std::string type = res->get_header_value("Content-Type");
    // Compared as a prefix, because the header may add a charset to the stored type.
    EXPECT_TRUE(type.starts_with(std::string(assets::find(path)->mime))) << path << " " << type;
    if (path == "/index.html") {
      EXPECT_EQ(res->body, insert_bridge(built));
      EXPECT_EQ(res->get_header_value("Content-Security-Policy"), assets::content_security_policy());
    } else {
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing the contents of the file.
      EXPECT_TRUE(res->body == built) << path;
      EXPECT_FALSE(res->has_header("Content-Security-Policy")) << path;
    }
  }
  // Without this count an empty assets directory would pass, since the loop would check nothing.
  EXPECT_GE(files, 3);

  auto root_page = client().Get("/");
  ASSERT_TRUE(root_page);
  EXPECT_EQ(root_page->status, 200);
  EXPECT_NE(root_page->body.find("<script src=\"/__zarnix_bridge.js\"></script>"), std::string::npos);
  EXPECT_EQ(root_page->get_header_value("Content-Type"), "text/html; charset=utf-8");

  auto bridge = client().Get("/__zarnix_bridge.js");
  ASSERT_TRUE(bridge);
  EXPECT_EQ(bridge->status, 200);
  EXPECT_EQ(bridge->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_NE(bridge->body.find("__ZARNIX__"), std::string::npos);

  EXPECT_EQ(client().Get("/assets/missing.js")->status, 404);
}

// The rows show the order of choice: before the first script tag in either letter case, else right
// after the opening head tag, else at the very start.
TEST(InsertBridgeTest, GoesBeforeTheFirstScript) {
  const std::string tag = "<script src=\"/__zarnix_bridge.js\"></script>";
  struct Case {
    std::string page, served;
  } cases[] = {
      {"<head><link><SCRIPT type=module src=/a.js></SCRIPT></head>",
       "<head><link>" + tag + "<SCRIPT type=module src=/a.js></SCRIPT></head>"},
      {"<head><title>x</title></head><body><script src=/b.js></script></body>",
       "<head><title>x</title></head><body>" + tag + "<script src=/b.js></script></body>"},
      {"<head></head><body></body>", "<head>" + tag + "</head><body></body>"},
      {"<p>bare</p>", tag + "<p>bare</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(insert_bridge(c.page), c.served) << c.page;
}

}  // namespace
}  // namespace zarnix::testhost
