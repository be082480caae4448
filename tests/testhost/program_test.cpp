// Drives the built zarnix-testhost program as outside checks do.
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assets/assets.h"
#include "util/json.h"

// POSIX leaves it to the program to declare this variable. It is handed to posix_spawn so that the
// child inherits the test's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using zarnix::SortedJson;

const char* kProgram = ZARNIX_BINARY_DIR "/zarnix-testhost";

// A directory of its own for a test, removed with all its contents at the end. Declare it before a
// Child: locals are destroyed in reverse order, so the program has stopped before its files go.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
    std::string pattern = (fs::temp_directory_path() / "zarnix-testhost-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

// The program as a child, its standard output and error read through pipes.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    // The program's own name goes in as argv[0]. This has to happen before the pointers are taken,
    // because inserting moves the strings.
    args.insert(args.begin(), kProgram);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, kProgram, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its copies of the write ends. While one stayed open, the pipes would not
    // report end of file after the child exits, and error_text would block.
    close(out[1]);
    close(err[1]);
    out_ = fdopen(out[0], "r");
    err_ = fdopen(err[0], "r");
  }
  ~Child() {
    // After wait() the process id is no longer ours and may belong to another process, so no
    // signal is sent then.
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    fclose(out_);
    fclose(err_);
  }
  // Blocks until a line arrives and keeps its newline. An empty string means the child closed its
  // output without writing more.
  std::string line() {
    char buf[512];
    return fgets(buf, sizeof buf, out_) ? std::string(buf) : std::string();
  }
  // Reads to end of file, so it returns only once the child has ended or closed its standard
  // error.
  std::string error_text() {
    std::string text;
    char buf[512];
    while (fgets(buf, sizeof buf, err_)) text += buf;
    return text;
  }
  // Gives the exit code, or -1 if a signal ended the child. The pipes are not drained meanwhile,
  // so the output has to fit in their buffers.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  FILE* out_ = nullptr;
  FILE* err_ = nullptr;
};

TEST(ProgramTest, ServesTheCoreAndThePageOnLoopback) {
  TempDir temp;
  const fs::path data = temp.path / "deep" / "data";
  const fs::path settings = temp.path / "settings.json";
  std::ofstream(settings) << R"({"hosts": {"github_api": "api.test"}, "connect_to": {}})";

  Child child({"--listen", "127.0.0.1:0", "--data-dir", data.string(), "--downloads",
               (temp.path / "downloads").string(), "--settings", settings.string()});
  // Port 0 lets the system choose a port, and this line tells which. Waiting for it also means
  // that no polling is needed before the first request.
  const std::string ready = child.line();
  const std::string prefix = "zarnix-testhost listening on http://127.0.0.1:";
  ASSERT_TRUE(ready.starts_with(prefix)) << ready;
  // stoi stops at the first character that is not a digit, so the newline does no harm.
  const int port = std::stoi(ready.substr(prefix.size()));
  // The data directory is created at start together with its missing parent "deep", while the
  // downloads directory is not.
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_FALSE(fs::exists(temp.path / "downloads"));

  httplib::Client client("127.0.0.1", port);
  auto unknown = client.Post("/ipc/Startup", "{}", "application/json");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(SortedJson::parse(unknown->body), "Command Startup not found");

  auto opened = client.Get("/opened");
  ASSERT_TRUE(opened);
  EXPECT_EQ(SortedJson::parse(opened->body), SortedJson::array());

  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"),
            zarnix::assets::content_security_policy());
  EXPECT_NE(page->body.find("/__zarnix_bridge.js"), std::string::npos);

  const fs::path root = ZARNIX_ASSETS_DIR;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = "/" + fs::relative(entry.path(), root).generic_string();
    // The page is served with the bridge script tag inserted, so its bytes differ from the file on
    // disk.
    if (!entry.is_regular_file() || path == "/index.html") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string built(std::istreambuf_iterator<char>(in), {});
    auto res = client.Get(path.c_str());
    ASSERT_TRUE(res) << path;
    EXPECT_TRUE(res->body == built) << path;
  }
}

TEST(ProgramTest, RefusesBadStartOptions) {
  TempDir temp;
  const fs::path bad_settings = temp.path / "bad.json";
  std::ofstream(bad_settings) << R"({"hosts": {"github_api": 443}})";
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--listen", "0.0.0.0:0"}, "loopback"},
      {{"--listen", "192.168.0.1:8080"}, "loopback"},
      {{"--settings", bad_settings.string()}, "github_api"},
      {{"--settings", (temp.path / "missing.json").string()}, "settings"},
      {{"--verbose"}, "unknown option"},
  };
  for (auto& c : cases) {
    // Appended after the bad option, so args[0] still names it in failure messages. Should a row
    // be accepted by mistake, the program gets directories inside the temporary one.
    c.args.insert(c.args.end(), {"--data-dir", (temp.path / "data").string(), "--downloads",
                                 (temp.path / "dl").string()});
    Child child(c.args);
    EXPECT_EQ(child.wait(), 2) << c.args[0];
    EXPECT_NE(child.error_text().find(c.says), std::string::npos) << c.args[0];
    // Empty output shows that the program gave up before printing its ready line.
    EXPECT_EQ(child.line(), "");
  }
}

}  // namespace
