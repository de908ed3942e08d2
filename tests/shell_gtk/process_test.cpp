// The real executable: start-up failure without a display, and the window under X (Xvfb in
// the test run) as xdotool and xwininfo see it.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace pagemint::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kBinary = std::string(PAGEMINT_BINARY_DIR) + "/pagemint";

struct Child {
  pid_t pid = -1;
  fs::path dir;  // holds out.txt, err.txt and the child's XDG folders

  std::string read(const char* name) const {
    std::ifstream in(dir / name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Waits for the exit status (or -1 after the time-out, having killed the child).
  int wait(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    kill_now();
    return -1;
  }

  // True when the child has ended (its status is then kept in `status`).
  bool exited() {
    if (pid <= 0) return true;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return true;
    }
    return false;
  }
  int status = 0;

  void kill_now() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }

  ~Child() {
    kill_now();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Starts the binary with the current environment minus `unset` plus `set`, its output in files.
std::unique_ptr<Child> start(const std::vector<std::string>& unset,
                             const std::vector<std::pair<std::string, std::string>>& set = {}) {
  auto c = std::make_unique<Child>();
  c->dir = fs::temp_directory_path() / ("pagemint-proc-" + std::to_string(getpid()) + "-" +
                                        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(c->dir);
  std::string out = (c->dir / "out.txt").string(), err = (c->dir / "err.txt").string();
  std::string data = (c->dir / "data").string(), cache = (c->dir / "cache").string();
  c->pid = fork();
  if (c->pid == 0) {
    for (const auto& name : unset) unsetenv(name.c_str());
    for (const auto& [name, value] : set) setenv(name.c_str(), value.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    setenv("NO_COLOR", "1", 1);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, STDOUT_FILENO);
    dup2(e, STDERR_FILENO);
    execl(kBinary.c_str(), kBinary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return c;
}

// Runs a shell command and returns its standard output.
// What our own process wrote to stderr: the web content process shares the stream, and its
// GLib warnings (for example about a missing session bus on a bare X server) are not ours.
std::string own_stderr(const std::string& err) {
  std::istringstream in(err);
  std::string line, own;
  while (std::getline(in, line)) {
    if (line.empty() || line.starts_with("** (WebKitWebProcess:") || line.starts_with("** (WebKitNetworkProcess:")) continue;
    // The web process opens the start-up sound's output during the splash; on a machine without a
    // sound card its audio libraries say so on their own.
    if (line.starts_with("ALSA lib ") || line.starts_with("AL lib: ")) continue;
    own += line + "\n";
  }
  return own;
}

std::string shell(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
  return out;
}

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

TEST(Process, WithoutADisplayStartUpFailsWith101) {
  auto c = start({"DISPLAY", "WAYLAND_DISPLAY"});
  EXPECT_EQ(c->wait(30s), 101);
  EXPECT_EQ(c->read("err.txt"),
            "Failed to start Deskhost application. This is a critical startup error that may be caused by: missing "
            "system dependencies, corrupted installation, or incompatible system configuration. Please check system "
            "requirements and try reinstalling the application.: DisplayUnavailable(\"cannot open display: no DISPLAY "
            "or WAYLAND_DISPLAY is set\")\n");
}

TEST(Process, WithAnUnusableDisplayStartUpFailsWith101) {
  // A display number nothing listens on.
  auto c = start({"WAYLAND_DISPLAY"}, {{"DISPLAY", ":9876"}});
  EXPECT_EQ(c->wait(30s), 101);
  EXPECT_TRUE(c->read("err.txt").ends_with(": DisplayUnavailable(\"cannot open display: :9876\")\n")) << c->read("err.txt");
}

struct Geometry {
  int x = -1, y = -1, width = -1, height = -1;
};

Geometry geometry_of(const std::string& window) {
  std::string info = shell("xwininfo -id " + window + " 2>/dev/null");
  Geometry g;
  std::smatch m;
  if (std::regex_search(info, m, std::regex(R"(Width: (\d+))"))) g.width = std::stoi(m[1]);
  if (std::regex_search(info, m, std::regex(R"(Height: (\d+))"))) g.height = std::stoi(m[1]);
  if (std::regex_search(info, m, std::regex(R"(Absolute upper-left X: +(-?\d+))"))) g.x = std::stoi(m[1]);
  if (std::regex_search(info, m, std::regex(R"(Absolute upper-left Y: +(-?\d+))"))) g.y = std::stoi(m[1]);
  return g;
}

// Polls until the window has this size (or the time is up); returns the last size seen.
Geometry settle(const std::string& window, int width, int height) {
  Geometry g;
  for (int i = 0; i < 100; ++i) {
    g = geometry_of(window);
    if (g.width == width && g.height == height) break;
    std::this_thread::sleep_for(50ms);
  }
  return g;
}

TEST(Process, WindowOpensAt1200x800AndRefusesToShrink) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  if (!have("xdotool") || !have("xwininfo")) GTEST_SKIP() << "xdotool or xwininfo missing";
  auto c = start({"WAYLAND_DISPLAY"});
  // xdotool's search can fail when a window vanishes while it looks (GTK and WebKit make and drop
  // helper windows at start-up), so it is retried until the time is up.
  std::string found;
  for (int i = 0; i < 60 && found.empty(); ++i) {
    if (c->exited()) break;
    found = shell("timeout 5 xdotool search --all --onlyvisible --pid " + std::to_string(c->pid) +
                  " --name '^Pagemint$' 2>/dev/null | head -n 1");
    if (found.empty()) std::this_thread::sleep_for(250ms);
  }
  ASSERT_FALSE(found.empty()) << "no visible window titled Pagemint; stderr: " << c->read("err.txt");
  std::string window = found.substr(0, found.find('\n'));
  EXPECT_EQ(shell("xdotool getwindowname " + window), "Pagemint\n");

  Geometry g = settle(window, 1200, 800);
  EXPECT_EQ(g.width, 1200);
  EXPECT_EQ(g.height, 800);

  // Smaller in both directions, and in each direction alone: it stays at its minimum.
  for (auto [w, h] : std::vector<std::pair<int, int>>{{600, 400}, {1199, 800}, {1200, 799}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    shell("xdotool windowsize " + window + " " + std::to_string(w) + " " + std::to_string(h));
    std::this_thread::sleep_for(300ms);
    g = settle(window, 1200, 800);
    EXPECT_EQ(g.width, 1200);
    EXPECT_EQ(g.height, 800);
    ASSERT_FALSE(c->exited()) << "the application ended, status " << c->status << "; stderr: " << c->read("err.txt")
                              << "; stdout: " << c->read("out.txt");
  }
  // Larger is fine.
  shell("xdotool windowsize " + window + " 1400 900");
  g = settle(window, 1400, 900);
  EXPECT_EQ(g.width, 1400);
  EXPECT_EQ(g.height, 900);

  EXPECT_EQ(own_stderr(c->read("err.txt")), "");
  ::kill(c->pid, SIGTERM);
  c->wait(10s);
}

}  // namespace
}  // namespace pagemint::shell
