#include "platform/process.h"

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zarnix::platform {

Result<Finished> run_captured(const std::filesystem::path& program,
                              const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string path = program.string();
  argv.push_back(path.data());
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL);
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &out, nullptr, &status,
                    &error)) {
    std::string text = error ? error->message : "spawn failed";
    if (error) g_error_free(error);
    return fail(text);
  }
  Finished finished{0, out ? std::string(out) : std::string()};
  g_free(out);
  if (WIFEXITED(status))
    finished.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    finished.exit_code = 128 + WTERMSIG(status);
  else
    finished.exit_code = -1;
  return finished;
}

long current_process_id() { return static_cast<long>(::getpid()); }

}  // namespace zarnix::platform
