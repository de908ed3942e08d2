// The operating system is reached through src/platform only: no file outside its POSIX backend
// (src/platform/posix) includes a POSIX or Linux header, not the platform's own headers, the
// shell's core, its GTK backend or the start-up either, so a port writes one new platform backend
// beside it and one new shell backend beside src/shell/gtk. The toolkit's own Unix headers
// (gio/gunixinputstream.h, gtk/gtkunixprint.h) belong to the GTK backend and are not POSIX's.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool is_system_header(const std::string& name) {
  static constexpr std::array<std::string_view, 5> folders = {"sys/", "linux/", "asm/", "netinet/", "arpa/"};
  static constexpr std::array<std::string_view, 22> headers = {
      "unistd.h", "fcntl.h",  "dirent.h", "pthread.h", "sched.h",  "spawn.h",     "poll.h",   "dlfcn.h",
      "malloc.h", "pwd.h",    "grp.h",    "termios.h", "syslog.h", "semaphore.h", "libgen.h", "ftw.h",
      "fnmatch.h", "glob.h",  "utime.h",  "mqueue.h",  "netdb.h",  "ifaddrs.h"};
  for (auto f : folders)
    if (name.starts_with(f)) return true;
  for (auto h : headers)
    if (name == h) return true;
  return false;
}

// "file:line: <header>" for every system header included outside the platform's POSIX backend.
std::vector<std::string> stray_includes(const fs::path& src) {
  static const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const fs::path rel = fs::relative(entry.path(), src);
    if (rel.string().starts_with("platform/posix/")) continue;
    std::ifstream in(entry.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (std::regex_search(line, m, include) && is_system_header(m[1].str())) {
        found.push_back(rel.string() + ":" + std::to_string(n) + ": <" + m[1].str() + ">");
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(PlatformSeam, OnlyThePlatformLayerIncludesSystemHeaders) {
  const auto found = stray_includes(fs::path(PAGEMINT_SOURCE_DIR) / "src");
  std::string listed;
  for (const auto& f : found) listed += f + "\n";
  EXPECT_TRUE(found.empty()) << "Call the operating system through src/platform instead:\n" << listed;
}

TEST(PlatformSeam, TheScanFindsAnIncludeOutsideThePlatformLayer) {
  // A scan that recognised nothing would pass for ever.
  const fs::path root = fs::temp_directory_path() / ("pagemint_seam_" + std::to_string(std::random_device{}()));
  fs::remove_all(root);
  const std::array<std::pair<const char*, const char*>, 7> files = {{
      {"qr/a.cpp", "#include <cstdlib>\n  #  include <sys/mman.h>\n"},
      {"util/b.hpp", "#include <stdlib.h>\n#include \"unistd.h\"\n#include <tl/expected.hpp>\n"},
      {"platform/posix/c.cpp", "#include <unistd.h>\n"},
      {"platform/d.hpp", "#include <fcntl.h>\n"},
      {"shell/e.cpp", "#include <pthread.h>\n"},
      {"shell/gtk/f.cpp", "#include <gio/gunixinputstream.h>\n#include <sys/socket.h>\n"},
      {"main.cpp", "#include <dlfcn.h>\n"},
  }};
  for (const auto& [name, text] : files) {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name) << text;
  }
  EXPECT_EQ(stray_includes(root),
            (std::vector<std::string>{"main.cpp:1: <dlfcn.h>", "platform/d.hpp:1: <fcntl.h>", "qr/a.cpp:2: <sys/mman.h>",
                                      "shell/e.cpp:1: <pthread.h>", "shell/gtk/f.cpp:2: <sys/socket.h>",
                                      "util/b.hpp:2: <unistd.h>"}));
  fs::remove_all(root);
}

}  // namespace
