// Cold start of the real window against a minimal GTK 3 + WebKitGTK 4.1
// window with a static page, on a private Xvfb, in the same run. The minimal
// window draws as the app does on this machine (the shell's own choice of GL
// and acceleration, from the same source file). Each round starts each
// program with a fresh home and watches the screen: the start page counts as
// drawn when the rail colour stands at the left edge of the window and the
// area beside it holds a picture (many colours); the boot screen when its
// blue logo is visible before that. From then on the whole window is grabbed
// every few milliseconds: the page is complete (every visible icon and the
// banner drawn) at the first grab of the picture that then stays unchanged for
// 1.5 s. At that moment the private memory (Private_Dirty over every mapping)
// is summed for the program alone and for the program with its WebKit
// processes (every descendant).
//
// The app also starts, in the same rounds, with a generated catalogue of
// --apps N entries (default 4000; 0 leaves it out) in its cache row, as a
// synchronisation leaves it, made by bench/make_catalog.py (or read from
// --catalog FILE).
//
// Usage: cold_start_bench [rounds] [--apps N] [--catalog FILE] [zarnix] [minimal_window]
// COLD_START_BENCH_SMAPS=DIR saves the smaps of each process at the moment of
// the measure as DIR/<home>.smaps for the program (homes app<round>,
// large<round>, peer<round>) and DIR/<home>.<process name>.smaps for its
// WebKit processes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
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

#include "catalog/catalog.h"
#include "store/database.h"
#include "store/store.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kScreenW = 1600, kScreenH = 1200;
constexpr int kWinW = 1220, kWinH = 830;
constexpr int kX0 = (kScreenW - kWinW) / 2, kY0 = (kScreenH - kWinH) / 2;
constexpr double kTimeout = 30.0;
// How long the window must stay unchanged for its picture to count as complete.
constexpr double kStill = 1.5;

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
  XImage* whole = nullptr;  // the window's area, grabbed through shared memory
  XShmSegmentInfo shm{};

  bool open_whole() {
    if (!XShmQueryExtension(display)) return false;
    whole = XShmCreateImage(display, DefaultVisual(display, DefaultScreen(display)),
                            DefaultDepth(display, DefaultScreen(display)), ZPixmap, nullptr, &shm,
                            kWinW, kWinH);
    if (!whole) return false;
    shm.shmid = shmget(IPC_PRIVATE, whole->bytes_per_line * whole->height, IPC_CREAT | 0600);
    if (shm.shmid < 0) return false;
    shm.shmaddr = whole->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    const bool attached = XShmAttach(display, &shm);
    XSync(display, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    return attached;
  }

  void close_whole() {
    if (!whole) return;
    XShmDetach(display, &shm);
    XDestroyImage(whole);
    shmdt(shm.shmaddr);
    whole = nullptr;
  }

  // The window's whole picture as it is now.
  std::string_view grab_whole() const {
    XShmGetImage(display, root, whole, kX0, kY0, AllPlanes);
    return {whole->data, static_cast<size_t>(whole->bytes_per_line) * whole->height};
  }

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
  double drawn = -1, complete = -1, boot = -1;
  long all_kib = 0, ui_kib = 0;
  std::string parts;
};

std::vector<std::string> base_env;

// Puts the catalogue text into the cache row of the app's library in home,
// as a synchronisation does, and checks that a start would choose it.
bool seed_catalog(const fs::path& home, const std::string& text, size_t apps) {
  using namespace zarnix;
  const fs::path dir = home / ".local/share" / "app.zarnix.desktop";
  fs::create_directories(dir);
  {
    auto db = store::Database::open(dir / "library.db");
    if (!db) return false;
    auto opened = store::open_store(std::move(*db), catalog::embedded_sources("github.com"));
    if (!opened || !store::write_catalog_row(*opened, text)) return false;
  }
  auto db = store::Database::open(dir / "library.db");
  if (!db) return false;
  auto reopened = store::open_store(std::move(*db), catalog::embedded_sources("github.com"));
  return reopened && reopened->catalog.apps.size() >= apps;
}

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
    // The last change of the picture: the grab that first saw the final one.
    std::string last;
    double changed = round.drawn;
    while (since(start) < kTimeout) {
      const double at = since(start);
      std::string_view now = screen.grab_whole();
      if (now != last) {
        last.assign(now);
        changed = at;
      } else if (at - changed >= kStill) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    round.complete = changed;
    for (pid_t p : descendants(pid)) {
      long kib = private_dirty_kib(p);
      // COLD_START_BENCH_SMAPS=DIR keeps each program's mappings for a look.
      if (const char* dir = getenv("COLD_START_BENCH_SMAPS")) {
        std::ifstream in("/proc/" + std::to_string(p) + "/smaps");
        const std::string name = home.filename().string() + (p == pid ? "" : "." + process_name(p));
        std::ofstream(fs::path(dir) / (name + ".smaps")) << in.rdbuf();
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

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  size_t apps = 4000;
  std::string catalog_file;
  std::vector<std::string> programs;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--apps" && i + 1 < argc)
      apps = std::strtoul(argv[++i], nullptr, 10);
    else if (arg == "--catalog" && i + 1 < argc)
      catalog_file = argv[++i];
    else if (!arg.empty() && std::isdigit(static_cast<unsigned char>(arg[0])))
      rounds = std::atoi(argv[i]);
    else
      programs.emplace_back(arg);
  }
  if (rounds < 7) rounds = 7;
  std::string app = programs.size() > 0 ? programs[0] : ZARNIX_APP;
  std::string peer = programs.size() > 1 ? programs[1] : MINIMAL_WINDOW;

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

  std::string large;
  if (apps > 0) {
    if (catalog_file.empty()) {
      catalog_file = (tmp / "catalog.json").string();
      const std::string make = "python3 '" ZARNIX_SOURCE_DIR "/bench/make_catalog.py' --count " +
                               std::to_string(apps) + " --out '" + catalog_file + "'";
      if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "could not make a catalogue of %zu apps\n", apps);
        return 1;
      }
    }
    auto text = read_file(catalog_file);
    if (!text) {
      std::fprintf(stderr, "cannot read %s\n", catalog_file.c_str());
      return 1;
    }
    large = std::move(*text);
  }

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

  if (!screen.open_whole()) {
    std::fprintf(stderr, "the X server has no shared-memory images\n");
    return 1;
  }

  struct Series {
    std::vector<double> drawn, complete, all, alone;
    void add(const Round& r) {
      drawn.push_back(r.drawn);
      complete.push_back(r.complete);
      all.push_back(r.all_kib / 1024.0);
      alone.push_back(r.ui_kib / 1024.0);
    }
  };
  Series ours, big, floor;
  int boot_first = 0;
  auto shown = [](const char* name, const Round& r) {
    std::printf(" %s: drawn %.3f s, complete %.3f s, private %.1f MiB (alone %.1f;%s)", name,
                r.drawn, r.complete, r.all_kib / 1024.0, r.ui_kib / 1024.0, r.parts.c_str());
  };
  for (int r = 1; r <= rounds; ++r) {
    const std::string n = std::to_string(r);
    Round a = run_one(screen, app, tmp / ("app" + n), true);
    Round b;
    if (!large.empty()) {
      if (!seed_catalog(tmp / ("large" + n), large, apps)) {
        std::fprintf(stderr, "round %d: the generated catalogue was not taken\n", r);
        return 1;
      }
      b = run_one(screen, app, tmp / ("large" + n), false);
    }
    Round p = run_one(screen, peer, tmp / ("peer" + n), false);
    if (a.drawn < 0 || p.drawn < 0 || (!large.empty() && b.drawn < 0)) {
      std::fprintf(stderr, "round %d: a program was not drawn within %.0f s\n", r, kTimeout);
      continue;
    }
    if (a.boot >= 0 && a.boot < a.drawn) ++boot_first;
    std::printf("round %d: zarnix boot screen %s;", r,
                a.boot >= 0 ? (std::to_string(a.boot).substr(0, 5) + " s").c_str() : "not seen");
    shown("zarnix", a);
    if (!large.empty()) shown("| zarnix, large catalogue", b);
    shown("| minimal window", p);
    std::printf("\n");
    std::fflush(stdout);
    ours.add(a);
    if (!large.empty()) big.add(b);
    floor.add(p);
  }

  screen.close_whole();
  if (screen.display) XCloseDisplay(screen.display);
  stop_group(bus);
  stop_group(xvfb);
  std::error_code ec;
  fs::remove_all(tmp, ec);
  if (ours.drawn.size() < 1) return 1;

  auto line = [](const std::string& what, const std::vector<double>& v, const char* unit) {
    auto s = stats(v);
    std::printf("%-52s min %8.3f %s  median %8.3f %s\n", what.c_str(), s.min, unit, s.median,
                unit);
  };
  const std::string size = " (" + std::to_string(apps) + " apps)";
  std::printf("boot screen drawn before the start page in %d of %zu rounds\n", boot_first,
              ours.drawn.size());
  line("zarnix start page drawn", ours.drawn, "s  ");
  line("zarnix start page complete", ours.complete, "s  ");
  if (!big.drawn.empty()) {
    line("zarnix start page drawn" + size, big.drawn, "s  ");
    line("zarnix start page complete" + size, big.complete, "s  ");
  }
  line("minimal window drawn", floor.drawn, "s  ");
  line("minimal window complete", floor.complete, "s  ");
  line("zarnix private, with web processes", ours.all, "MiB");
  if (!big.all.empty()) line("zarnix private, with web processes" + size, big.all, "MiB");
  line("minimal private, with web processes", floor.all, "MiB");
  line("zarnix private, process alone", ours.alone, "MiB");
  line("minimal private, process alone", floor.alone, "MiB");
  auto ratio = [](const std::string& what, const std::vector<double>& a,
                  const std::vector<double>& b) {
    std::printf("ratio %s %.2f\n", what.c_str(), stats(a).median / stats(b).median);
  };
  // Both the first picture and the complete page against the floor's first
  // picture: its page is complete when drawn.
  ratio("cold_start/minimal_window", ours.drawn, floor.drawn);
  ratio("cold_start_complete/minimal_window", ours.complete, floor.drawn);
  ratio("private_dirty_with_web_processes/minimal_window", ours.all, floor.all);
  ratio("private_dirty_process_alone/minimal_window", ours.alone, floor.alone);
  if (!big.drawn.empty()) {
    const std::string n = std::to_string(apps);
    ratio("cold_start_" + n + "_apps/minimal_window", big.drawn, floor.drawn);
    ratio("cold_start_" + n + "_apps/builtin_catalogue", big.drawn, ours.drawn);
    ratio("cold_start_complete_" + n + "_apps/builtin_catalogue", big.complete, ours.complete);
    ratio("private_dirty_with_web_processes_" + n + "_apps/builtin_catalogue", big.all, ours.all);
  }
  return 0;
}
