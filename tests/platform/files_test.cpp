// What every platform backend must keep: a call given a folder and a name never follows a link
// at that name, and a FIFO never holds the thread.

#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace pagemint::platform;

class PlatformFiles : public ::testing::Test {
 protected:
  // Each run uses a randomly named folder under the temporary directory. Its inside folder holds
  // two links, to-file and to-folder, that point to a file and a folder in outside. dir_ is a
  // handle on inside, and the *_at calls go through it.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("pagemint_platform_" + std::to_string(std::random_device{}()));
    fs::create_directories(root_ / "inside");
    fs::create_directories(root_ / "outside" / "folder");
    std::ofstream(root_ / "outside" / "victim.txt") << "keep";
    fs::create_symlink(root_ / "outside" / "victim.txt", root_ / "inside" / "to-file");
    fs::create_symlink(root_ / "outside" / "folder", root_ / "inside" / "to-folder");
    auto dir = open_folder(root_ / "inside");
    ASSERT_TRUE(dir) << dir.error().message();
    dir_ = std::move(*dir);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Returns the target file's contents, so a test can show that nothing written through a link
  // reached it.
  std::string victim() {
    std::ifstream in(root_ / "outside" / "victim.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_;
  Handle dir_;
};

TEST_F(PlatformFiles, NoCallFollowsALinkAtItsName) {
  // Opening a linked folder may fail as a link loop or as not-a-directory, and either shows the
  // link was not followed.
  const auto refused = [](const std::error_code& e) {
    return e == std::errc::too_many_symbolic_link_levels || e == std::errc::not_a_directory;
  };
  struct Case {
    const char* what;
    // The path parameter lets the calls that take a whole path reach the links without using the
    // folder handle.
    std::error_code (*call)(const Handle& dir, const fs::path& inside);
    bool (*expected)(const std::error_code&);
  };
  const Case cases[] = {
      {"open_at for reading", [](const Handle& d, const fs::path&) { return open_at(d, "to-file", {}).error(); },
       +[](const std::error_code& e) { return e == std::errc::too_many_symbolic_link_levels; }},
      {"open_at for writing",
       [](const Handle& d, const fs::path&) { return open_at(d, "to-file", {.access = Access::write}).error(); },
       +[](const std::error_code& e) { return e == std::errc::too_many_symbolic_link_levels; }},
      {"open_at making a new file",
       [](const Handle& d, const fs::path&) {
         // Asking for a new file fails with file_exists because the name is already taken, by the
         // link itself.
         return open_at(d, "to-file", {.access = Access::write, .create_new = true}).error();
       },
       +[](const std::error_code& e) { return e == std::errc::file_exists; }},
      {"open_at a folder", [](const Handle& d, const fs::path&) { return open_at(d, "to-folder", {.folder = true}).error(); },
       +refused},
      {"open_folder_at", [](const Handle& d, const fs::path&) { return open_folder_at(d, "to-folder").error(); }, +refused},
      {"open_folder", [](const Handle&, const fs::path& in) { return open_folder(in / "to-folder").error(); }, +refused},
      {"open_file", [](const Handle&, const fs::path& in) { return open_file(in / "to-file").error(); },
       +[](const std::error_code& e) { return e == std::errc::too_many_symbolic_link_levels; }},
      {"create_new_file", [](const Handle&, const fs::path& in) { return create_new_file(in / "to-file").error(); },
       +[](const std::error_code& e) { return e == std::errc::file_exists; }},
  };
  for (const Case& c : cases) {
    const std::error_code e = c.call(dir_, root_ / "inside");
    // The message names the failing case and its error, since one loop covers every call.
    EXPECT_TRUE(c.expected(e)) << c.what << ": " << e.message();
  }
  EXPECT_EQ(victim(), "keep");

  auto st = status_at(dir_, "to-file");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->kind, Kind::link);
  // remove_at must succeed, returning an empty error code, and must remove the link rather than
  // the file it points to, as the next two checks show.
  EXPECT_FALSE(remove_at(dir_, "to-file", false));
  EXPECT_EQ(victim(), "keep");
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "inside" / "to-file")));
}

TEST_F(PlatformFiles, AFifoWithoutAReaderIsAnsweredAtOnce) {
  ASSERT_EQ(::mkfifo((root_ / "inside" / "pipe").c_str(), 0600), 0);
  // Opening a FIFO for writing with no reader would otherwise wait for one; here the open must
  // fail at once with ENXIO.
  auto f = open_at(dir_, "pipe", {.access = Access::write});
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), std::errc::no_such_device_or_address);
}

TEST_F(PlatformFiles, AFileWrittenIsReadBackAndListedByName) {
  auto made = open_at(dir_, "new.txt", {.access = Access::write, .create_new = true});
  ASSERT_TRUE(made) << made.error().message();
  const std::string text = "written whole";
  // These calls return an error code that is empty on success, hence EXPECT_FALSE.
  EXPECT_FALSE(write_all(*made, text.data(), text.size()));
  EXPECT_FALSE(made->close());
  EXPECT_FALSE(made->is_open());

  auto read = open_at(dir_, "new.txt", {});
  ASSERT_TRUE(read);
  char buf[64];
  auto n = read_some(*read, buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), text);
  auto st = status(*read);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->kind, Kind::regular);
  EXPECT_EQ(st->size, text.size());
  // The new file has a single name, that is a link count of one.
  EXPECT_EQ(st->names, 1u);
  EXPECT_TRUE(st->owned_by_user);

  auto names = list_folder(dir_);
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  // The listing holds the links under their own names and no "." or ".." entries; sorting first
  // makes the comparison independent of directory order.
  EXPECT_EQ(*names, (std::vector<std::string>{"new.txt", "to-file", "to-folder"}));
}

}  // namespace
