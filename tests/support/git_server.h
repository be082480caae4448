// Git repositories built at test time with git plumbing, served over smart
// HTTPS (git http-backend behind tests/support/git_https_server.py) with a
// certificate of the test CA for "localhost".
//
//   test::ScratchGitRoot root;
//   test::make_branch(root.path() / "studios/o/r.git", "refs/heads/updates",
//                     {{"latest-installer.json", text}, {"run.sh", "x", "100755"}});
//   test::GitServer server(root.path());
//   settings.hosts.modelscope_web = server.authority();   // "localhost:PORT"
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zarnix::test {

struct TreeFile {
  std::string name;  // a path; "a/b" makes a sub-tree
  std::string content;
  std::string mode = "100644";  // 100755, 120000 (link: content is the target), 160000 (content: a commit id)
};

// A fresh bare repository at `bare` whose `branch` holds one commit of these files.
void make_branch(const std::filesystem::path& bare, const std::string& branch,
                 const std::vector<TreeFile>& files);

// A private folder removed with its contents at the end.
class ScratchGitRoot {
 public:
  ScratchGitRoot();
  ~ScratchGitRoot();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class GitServer {
 public:
  struct Options {
    // Every request gets a 302 to the same path under this origin.
    std::optional<std::string> redirect_to;
  };
  explicit GitServer(std::filesystem::path root) : GitServer(std::move(root), Options{}) {}
  GitServer(std::filesystem::path root, Options options);
  ~GitServer();
  GitServer(const GitServer&) = delete;
  GitServer& operator=(const GitServer&) = delete;

  int port() const { return port_; }
  // "accept" per connection, "METHOD PATH" per request, in order.
  std::vector<std::string> log() const;
  // "localhost:PORT": the host setting that leads here (the certificate
  // names localhost; libgit2 has no connect-to, so the port goes in the host).
  std::string authority() const { return "localhost:" + std::to_string(port_); }

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace zarnix::test
