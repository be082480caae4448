// Cold start of the real window against a minimal GTK 3 + WebKitGTK 4.1
// window with a static page, on a private Xvfb (software GL), in the same run.
// Each round starts each program with a fresh home and watches the screen:
// the start page counts as drawn when the rail colour stands at the left edge
// of the window and the area beside it holds a picture (many colours); the
// boot screen when its blue logo is visible before that. One second later the
// private memory (Private_Dirty over every mapping) is summed for the program
// alone and for the program with its WebKit processes (every descendant).
//
// Usage: cold_start_bench [rounds] [zarnix] [minimal_window]
// COLD_START_BENCH_SMAPS=DIR saves the smaps of each program at the moment of
// the measure as DIR/app<round>.smaps and DIR/peer<round>.smaps.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kScreenW = 1600, kScreenH = 1200;
constexpr int kWinW = 1220, kWinH = 830;
constexpr int kX0 = (kScreenW - kWinW) / 2, kY0 = (kScreenH - kWinH) / 2;
constexpr double kTimeout = 30.0;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            int stdout_fd = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(stdout_fd >= 0 ? stdout_fd : null, 1);
    if (!getenv("COLD_START_BENCH_VERBOSE")) dup2(null, 2);
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  return pid;
}

void stop_group(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, WNOHANG);
  // Let the web processes of the group go before the next start.
  for (int i = 0; i < 200 && kill(-pid, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::vector<pid_t> descendants(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    children[ppid].push_back(std::stoi(name));
  }
  std::vector<pid_t> out{root};
  for (size_t i = 0; i < out.size(); ++i)
    for (pid_t c : children[out[i]]) out.push_back(c);
  return out;
}

// Private_Dirty of every mapping, in KiB.
long private_dirty_kib(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  long sum = 0;
  while (std::getline(smaps, line))
    if (line.rfind("Private_Dirty:", 0) == 0) sum += std::atol(line.c_str() + 14);
  return sum;
}

std::string process_name(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

struct ScreenWatch {
  Display* display = nullptr;
  Window root = 0;

  XImage* grab(int x, int y, int w, int h) const {
    return XGetImage(display, root, kX0 + x, kY0 + y, w, h, AllPlanes, ZPixmap);
  }

  // The rail colour at the left edge, and a picture beside it.
  bool page_drawn() const {
    XImage* rail = grab(6, 560, 4, 4);
    if (!rail) return false;
    unsigned long px = XGetPixel(rail, 1, 1);
    XDestroyImage(rail);
    if ((px & 0xffffff) != 0xf1f4f9) return false;
    XImage* area = grab(300, 100, 880, 260);
    if (!area) return false;
    std::set<unsigned long> colours;
    for (int y = 0; y < area->height; y += 4)
      for (int x = 0; x < area->width; x += 4) colours.insert(XGetPixel(area, x, y) & 0xffffff);
    XDestroyImage(area);
    return colours.size() >= 64;
  }

  // The logo's blue near the centre of the window (asked only while the rail
  // is not drawn: the start page's banner has blue there too).
  bool boot_drawn() const {
    XImage* centre = grab(kWinW / 2 - 160, kWinH / 2 - 200, 320, 320);
    if (!centre) return false;
    bool blue = false;
    for (int y = 0; y < centre->height && !blue; y += 2)
      for (int x = 0; x < centre->width && !blue; x += 2) {
        unsigned long px = XGetPixel(centre, x, y);
        int r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
        blue = b > 200 && r < 110 && g < 160;
      }
    XDestroyImage(centre);
    return blue;
  }
};

struct Round {
  double drawn = -1, boot = -1;
  long all_kib = 0, ui_kib = 0;
  std::string parts;
};

std::vector<std::string> base_env;

Round run_one(const ScreenWatch& screen, const std::string& program, const fs::path& home,
              bool watch_boot) {
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
  std::vector<std::string> env = base_env;
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
  env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
  env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
  env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());

  Round round;
  auto start = Clock::now();
  pid_t pid = spawn({program}, env);
  while (since(start) < kTimeout) {
    if (screen.page_drawn()) {
      round.drawn = since(start);
      break;
    }
    // Only a frame without the rail counts as the boot screen.
    if (watch_boot && round.boot < 0 && screen.boot_drawn()) round.boot = since(start);
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (round.drawn >= 0) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (pid_t p : descendants(pid)) {
      long kib = private_dirty_kib(p);
      // COLD_START_BENCH_SMAPS=DIR keeps each program's mappings for a look.
      if (const char* dir = getenv("COLD_START_BENCH_SMAPS"); dir && p == pid) {
        std::ifstream in("/proc/" + std::to_string(p) + "/smaps");
        std::ofstream(fs::path(dir) / (home.filename().string() + ".smaps")) << in.rdbuf();
      }
      round.all_kib += kib;
      if (p == pid) round.ui_kib = kib;
      round.parts += " " + process_name(p) + "=" + std::to_string(kib / 1024) + "M";
    }
  }
  stop_group(pid);
  return round;
}

struct Stats {
  double min, median;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  if (rounds < 5) rounds = 5;
  std::string app = argc > 2 ? argv[2] : ZARNIX_APP;
  std::string peer = argc > 3 ? argv[3] : MINIMAL_WINDOW;

  // A program linked moments ago has its pages still dirty in the page cache,
  // and mapped by one process they count as its private dirty memory.
  for (const std::string& program : {app, peer}) {
    int fd = open(program.c_str(), O_RDONLY);
    if (fd >= 0) {
      fsync(fd);
      close(fd);
    }
  }

  fs::path tmp = fs::temp_directory_path() / ("cold_start_bench." + std::to_string(getpid()));
  fs::create_directories(tmp);

  // A private X server; -displayfd reports the display once it is ready.
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return 1;
  std::vector<std::string> xenv;
  for (char** e = environ; *e; ++e) xenv.emplace_back(*e);
  pid_t xvfb = fork();
  if (xvfb == 0) {
    setpgid(0, 0);
    close(pipe_fd[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    std::string fd = std::to_string(pipe_fd[1]);
    std::string screen = std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24";
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
           "-nolisten", "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fd[1]);
  char buf[32] = {};
  ssize_t got = read(pipe_fd[0], buf, sizeof buf - 1);
  close(pipe_fd[0]);
  if (got <= 0) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  std::string display = ":" + std::string(buf, std::strcspn(buf, "\n"));

  // A private session bus for both programs.
  int bus_pipe[2];
  if (pipe(bus_pipe) != 0) return 1;
  pid_t bus = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, xenv,
                    bus_pipe[1]);
  close(bus_pipe[1]);
  std::string bus_address;
  {
    char line[512] = {};
    ssize_t n = read(bus_pipe[0], line, sizeof line - 1);
    if (n > 0) bus_address = std::string(line, std::strcspn(line, "\n"));
  }

  for (const auto& e : xenv) {
    static const char* drop[] = {"DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=",
                                 "HOME=", "XDG_"};
    bool keep = true;
    for (const char* d : drop) keep = keep && e.rfind(d, 0) != 0;
    if (keep) base_env.push_back(e);
  }
  base_env.push_back("DISPLAY=" + display);
  base_env.push_back("GDK_BACKEND=x11");
  base_env.push_back("NO_AT_BRIDGE=1");
  // Cold: no shader cache from an earlier round.
  base_env.push_back("MESA_SHADER_CACHE_DISABLE=true");
  if (!bus_address.empty()) base_env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address);

  ScreenWatch screen;
  screen.display = XOpenDisplay(display.c_str());
  if (!screen.display) {
    std::fprintf(stderr, "cannot open %s\n", display.c_str());
    return 1;
  }
  screen.root = DefaultRootWindow(screen.display);

  std::vector<double> app_drawn, peer_drawn, app_all, peer_all, app_ui, peer_ui;
  int boot_first = 0;
  for (int r = 1; r <= rounds; ++r) {
    Round a = run_one(screen, app, tmp / ("app" + std::to_string(r)), true);
    Round p = run_one(screen, peer, tmp / ("peer" + std::to_string(r)), false);
    if (a.drawn < 0 || p.drawn < 0) {
      std::fprintf(stderr, "round %d: %s was not drawn within %.0f s\n", r,
                   a.drawn < 0 ? "zarnix" : "the minimal window", kTimeout);
      continue;
    }
    if (a.boot >= 0 && a.boot < a.drawn) ++boot_first;
    std::printf(
        "round %d: zarnix boot screen %s, start page %.3f s, private %.1f MiB (zarnix alone "
        "%.1f;%s); minimal window %.3f s, private %.1f MiB (alone %.1f;%s)\n",
        r, a.boot >= 0 ? (std::to_string(a.boot).substr(0, 5) + " s").c_str() : "not seen",
        a.drawn, a.all_kib / 1024.0, a.ui_kib / 1024.0, a.parts.c_str(), p.drawn,
        p.all_kib / 1024.0, p.ui_kib / 1024.0, p.parts.c_str());
    std::fflush(stdout);
    app_drawn.push_back(a.drawn);
    peer_drawn.push_back(p.drawn);
    app_all.push_back(a.all_kib / 1024.0);
    peer_all.push_back(p.all_kib / 1024.0);
    app_ui.push_back(a.ui_kib / 1024.0);
    peer_ui.push_back(p.ui_kib / 1024.0);
  }

  if (screen.display) XCloseDisplay(screen.display);
  stop_group(bus);
  stop_group(xvfb);
  std::error_code ec;
  fs::remove_all(tmp, ec);
  if (app_drawn.size() < 1) return 1;

  auto line = [](const char* what, const std::vector<double>& v, const char* unit) {
    auto s = stats(v);
    std::printf("%-40s min %8.3f %s  median %8.3f %s\n", what, s.min, unit, s.median, unit);
  };
  std::printf("boot screen drawn before the start page in %d of %zu rounds\n", boot_first,
              app_drawn.size());
  line("zarnix start page drawn", app_drawn, "s  ");
  line("minimal window drawn", peer_drawn, "s  ");
  line("zarnix private, with web processes", app_all, "MiB");
  line("minimal private, with web processes", peer_all, "MiB");
  line("zarnix private, process alone", app_ui, "MiB");
  line("minimal private, process alone", peer_ui, "MiB");
  std::printf("ratio cold_start/minimal_window %.2f\n",
              stats(app_drawn).median / stats(peer_drawn).median);
  std::printf("ratio private_dirty_with_web_processes/minimal_window %.2f\n",
              stats(app_all).median / stats(peer_all).median);
  std::printf("ratio private_dirty_process_alone/minimal_window %.2f\n",
              stats(app_ui).median / stats(peer_ui).median);
  return 0;
}
