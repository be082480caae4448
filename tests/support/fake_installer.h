// Fake update installers: shell scripts that record their arguments and then
// raise the ready signal, exit, hang, or raise it and exit a little later.
// They learn the signal's name from "/ZARNIXUPDATE=<pid>" (the last argument)
// unless one is given.
#pragma once

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zarnix::testing {

enum class Installer { signals, exits, hangs, signals_then_exits };

// Sends one datagram to the abstract socket named by $name.
inline constexpr const char* kRaiseSignal =
    "python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)"
    ".sendto(b\"1\", \"\\0\" + sys.argv[1])' \"$name\"\n";

// Writes the script to `path` (mode 0755). The script writes its arguments,
// one per line, to `path` + ".args" and its pid to `path` + ".pid".
inline void write_fake_installer(const std::filesystem::path& path, Installer kind,
                                 const std::string& signal_name = "") {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "#!/bin/sh\n";
  out << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << path.string() << ".args'\n";
  out << "echo $$ > '" << path.string() << ".pid'\n";
  if (signal_name.empty())
    out << "for a in \"$@\"; do last=\"$a\"; done\nname='Local\\ZarnixUpdateReady-'\"${last#/ZARNIXUPDATE=}\"\n";
  else
    out << "name='" << signal_name << "'\n";
  switch (kind) {
    case Installer::signals: out << kRaiseSignal << "sleep 2\n"; break;
    case Installer::exits: out << "exit 3\n"; break;
    case Installer::hangs: out << "exec sleep 30\n"; break;
    case Installer::signals_then_exits: out << kRaiseSignal << "sleep 0.5\nexit 0\n"; break;
  }
  out.close();
  std::filesystem::permissions(path, std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);
}

// Ends a fake installer that is still running (by the pid it wrote).
inline void stop_fake_installer(const std::filesystem::path& path) {
  std::ifstream in(path.string() + ".pid");
  long pid = 0;
  if (in >> pid && pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace zarnix::testing
