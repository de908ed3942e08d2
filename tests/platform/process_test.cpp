// The descriptors, threads and helper processes the shell's backend asks the platform for.

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "platform/descriptors.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/threads.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pagemint::platform;

// Reads until read returns zero or an error, so it returns only at end of file. A short read is
// not enough to stop it, which means the writing end has to be closed before this is called.
std::string read_to_end(int fd) {
  std::string out;
  std::array<char, 256> buf{};
  for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) out.append(buf.data(), static_cast<std::size_t>(n));
  return out;
}

TEST(PlatformDescriptors, AMemoryFileIsReadFromItsStartAndASocketPairCarriesBytes) {
  const std::string pdf = "%PDF-1.7\n" + std::string(100000, 'x');
  // The 100000-byte payload spans many 256-byte reads, so the check shows that reading starts at
  // offset zero and carries on past a single buffer.
  auto file = memory_file("pagemint-test", pdf.data(), pdf.size());
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(read_to_end(*file), pdf);
  close_descriptor(*file);

  auto ends = socket_pair();
  ASSERT_TRUE(ends) << ends.error().message();
  EXPECT_EQ(send_all((*ends)[1], "hello", 5), 0);
  // The sending end is closed first so that read_to_end sees end of file on the other end rather
  // than blocking.
  close_descriptor((*ends)[1]);
  EXPECT_EQ(read_to_end((*ends)[0]), "hello");
  close_descriptor((*ends)[0]);
}

TEST(PlatformThreads, AThreadGetsTheStackAndTheNameAskedFor) {
  // 64 MiB. The check further down uses >=, so a larger stack than the one asked for still passes.
  constexpr std::size_t kStack = 64u * 1024 * 1024;
  std::size_t stack = 0;
  std::string name;
  const bool ran = run_with_stack("pm-big-stack", kStack, [&] {
    pthread_attr_t attr;
    // A failing ASSERT inside the lambda returns only from the lambda. stack and name then keep
    // their initial values, so the checks after the run fail.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    std::array<char, 32> buf{};
    pthread_getname_np(pthread_self(), buf.data(), buf.size());
    name = buf.data();
  });
  ASSERT_TRUE(ran);
  EXPECT_GE(stack, kStack);
  EXPECT_EQ(name, "pm-big-stack");
}

TEST(PlatformProcess, ADetachedHelperRunsInAProcessOfItsOwn) {
  // A random suffix keeps concurrent runs from writing to the same file.
  const fs::path out = fs::temp_directory_path() / ("pagemint_detached_" + std::to_string(std::random_device{}()));
  run_detached([&] { std::ofstream(out) << process_id() << " " << ::getpriority(PRIO_PROCESS, 0); });
  // The helper runs on its own schedule, so the file is polled every 5 ms for up to ten seconds. A
  // line without a space, from a write still in progress, is read again.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string text;
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream in(out);
    if (std::getline(in, text) && text.find(' ') != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  fs::remove(out);
  ASSERT_NE(text.find(' '), std::string::npos) << "the helper wrote nothing";
  EXPECT_NE(std::stoull(text), process_id());
  // The helper is expected to run 10 niceness steps below the test's priority, capped at 19, the
  // highest niceness. For example, a parent at 0 expects 10 and a parent at 15 expects 19.
  EXPECT_EQ(std::stoi(text.substr(text.find(' ') + 1)), std::min(::getpriority(PRIO_PROCESS, 0) + 10, 19));
}

TEST(PlatformProcess, TheSystemTellsItsFactsAndRandomBytes) {
  auto info = system_info();
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->machine.empty());
  EXPECT_FALSE(info->kernel_release.empty());
  const auto self = executable_path();
  ASSERT_TRUE(self);
  // read_to_end is defined in this test binary, so the object that holds it is the executable
  // itself. Only the file names are compared.
  EXPECT_EQ(library_of(reinterpret_cast<const void*>(&read_to_end)).value_or("").filename(), self->filename());
  EXPECT_NE(loaded_function("getpid"), nullptr);
  EXPECT_EQ(loaded_function("pagemint_no_such_function"), nullptr);

  std::array<unsigned char, 64> a{}, b{};
  ASSERT_TRUE(random_bytes(a.data(), a.size()));
  ASSERT_TRUE(random_bytes(b.data(), b.size()));
  // Two 64-byte draws that match by chance are practically impossible, so equal arrays mean the
  // source repeated itself.
  EXPECT_NE(a, b);
}

}  // namespace
