/*
 * Builds bare git repositories from lists of files in memory and runs a Python HTTPS server over a
 * folder of them as a child process. The repository must exist on disk before a client asks for
 * it, while the server itself only needs the root folder. Starting the server blocks until the
 * child prints its port on a pipe, so a constructed object already has a port that can be used.
 * Requests are read back from a log file that the child is told to write, and the destructor ends
 * the child before it removes that file.
 */
#include "git_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "fake_server.h"

extern char** environ;

namespace zarnix::test {
namespace {

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Single quotes keep spaces from splitting the argument in the shell; a path that itself holds a
// single quote does not fit this form.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

void make_branch(const std::filesystem::path& bare, const std::string& branch,
                 const std::vector<TreeFile>& files) {
  std::filesystem::remove_all(bare);
  std::filesystem::create_directories(bare);
  run("git init -q --bare " + quoted(bare));
  // One fast-import stream: a blob per file, then the commit naming them.
  std::filesystem::path stream = bare / "fixture.stream";
  {
    std::ofstream out(stream, std::ios::binary);
    // Marks number the blobs from 1, and the second loop counts again in the same order, so both
    // loops must pass over the same entries. For a file, a 160000 entry and another file, the
    // blobs are :1 and :2, and the commit names :1, the commit id and :2.
    int mark = 0;
    for (const auto& file : files) {
      if (file.mode == "160000") continue;
      out << "blob\nmark :" << ++mark << "\ndata " << file.content.size() << "\n"
          << file.content << "\n";
    }
    // The 8 is the byte count of "fixture" plus its newline and must follow any change to that
    // message. The fixed time and committer make equal files give equal commit ids.
    out << "commit " << branch << "\ncommitter Fixture <fixture@example.invalid> 1700000000 +0000\n"
        << "data 8\nfixture\n";
    mark = 0;
    for (const auto& file : files) {
      if (file.mode == "160000")
        out << "M 160000 " << file.content << " " << file.name << "\n";
      else
        out << "M " << file.mode << " :" << ++mark << " " << file.name << "\n";
    }
    out << "\n";
  }
  run("git -C " + quoted(bare) + " fast-import --quiet < " + quoted(stream));
  std::filesystem::remove(stream);
}

ScratchGitRoot::ScratchGitRoot() {
  static std::atomic<int> counter{0};
  // The process id keeps parallel test programs apart, the counter keeps objects within one
  // program apart.
  path_ = std::filesystem::temp_directory_path() /
          ("zarnix-git-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchGitRoot::~ScratchGitRoot() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

GitServer::GitServer(std::filesystem::path root, Options options) {
  static std::atomic<int> counter{0};
  log_ = std::filesystem::temp_directory_path() /
         ("zarnix-git-log-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove(log_);
  // Issued when the first server is made and then shared by the later ones in this process.
  static const ServerCertificate cert = issue_server_certificate({"localhost"});
  std::vector<std::string> args = {"python3", ZARNIX_SOURCE_DIR "/tests/support/git_https_server.py",
                                   "--root",  root.string(),
                                   "--cert",  cert.cert_file,
                                   "--key",   cert.key_file,
                                   "--log",   log_.string()};
  if (options.redirect_to) {
    args.push_back("--redirect-to");
    args.push_back(*options.redirect_to);
  }
  // The pointers lead into the strings of args, so args must not change from here until the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its copy of the write end; otherwise a child that dies without printing
  // would never give end of file, and fgets would wait forever.
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("cannot start the git server");
  }
  FILE* out = fdopen(pipe_fds[0], "r");
  char line[64] = {};
  // Waits for the child's first line; "port 40123" sets port_ to 40123, and end of file or other
  // text counts as a failed start.
  bool ok = out && fgets(line, sizeof line, out) && std::sscanf(line, "port %d", &port_) == 1;
  if (out) fclose(out);
  if (!ok) {
    // No destructor runs for an object whose constructor throws, so the child is ended and reaped
    // here.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the git server did not start");
  }
}

GitServer::~GitServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  std::filesystem::remove(log_, ec);
}

std::vector<std::string> GitServer::log() const {
  std::vector<std::string> lines;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace zarnix::test
