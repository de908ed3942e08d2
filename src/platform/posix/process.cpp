/*
 * POSIX process helpers: the process id, the executable's path read from /proc/self/exe, uname's
 * machine and release, environment setting, and dladdr and dlsym lookups. run_detached forks
 * twice, so the work runs in a grandchild that the caller never waits for.
 */
#include "platform/process.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace pagemint::platform {

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An empty link target is treated as unknown, like a failed read.
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

std::optional<SystemInfo> system_info() {
  struct utsname u {};
  if (::uname(&u) != 0) return std::nullopt;
  return SystemInfo{u.machine, u.release};
}

void set_environment(const char* name, const char* value, bool replace) { ::setenv(name, value, replace ? 1 : 0); }

std::optional<std::filesystem::path> library_of(const void* address) {
  Dl_info info{};
  // dladdr answers 0 when the address lies in no loaded object.
  if (!::dladdr(address, &info) || !info.dli_fname) return std::nullopt;
  return std::filesystem::path(info.dli_fname);
}

void* loaded_function(const char* name) { return ::dlsym(RTLD_DEFAULT, name); }

void run_detached(std::function<void()> fn) {
  const pid_t helper = ::fork();
  // If fork fails, fn never runs and nothing is reported.
  if (helper < 0) return;
  if (helper == 0) {
    // The helper's own child does the work, so that nobody has to wait for it.
    if (::fork() != 0) ::_exit(0);
    if (int null = ::open("/dev/null", O_RDWR); null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    // The processes it starts inherit the lower priority.
    ::setpriority(PRIO_PROCESS, 0, 10);
    // fn runs in the grandchild with stdout and stderr on /dev/null; _exit then skips the exit
    // handlers and static destructors copied from the parent.
    fn();
    ::_exit(0);
  }
  ::waitpid(helper, nullptr, 0);
}

}  // namespace pagemint::platform
