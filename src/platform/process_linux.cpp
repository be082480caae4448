#include "platform/process.h"

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace zarnix::platform {

Result<Finished> run_captured(const std::filesystem::path& program,
                              const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string path = program.string();
  argv.push_back(path.data());
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  GPid pid = 0;
  gint out_fd = -1;
  GError* error = nullptr;
  auto flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL |
                                        G_SPAWN_STDIN_FROM_DEV_NULL);
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &pid,
                                nullptr, &out_fd, nullptr, &error)) {
    std::string text = error ? error->message : "spawn failed";
    if (error) g_error_free(error);
    return fail(text);
  }
  // Read by length: the output may hold NUL bytes, and its last lines matter.
  Finished finished{0, {}};
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(out_fd, buffer, sizeof buffer);
    if (n > 0) {
      finished.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out_fd);
  int status = 0;
  pid_t reaped;
  do reaped = ::waitpid(pid, &status, 0);
  while (reaped < 0 && errno == EINTR);
  g_spawn_close_pid(pid);
  if (reaped < 0)
    finished.exit_code = -1;  // an unknown end is never a success
  else if (WIFEXITED(status))
    finished.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    finished.exit_code = 128 + WTERMSIG(status);
  else
    finished.exit_code = -1;
  return finished;
}

long current_process_id() { return static_cast<long>(::getpid()); }

}  // namespace zarnix::platform
