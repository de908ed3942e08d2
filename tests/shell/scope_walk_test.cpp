// The file operations against links planted, left dangling or swapped in below the allowed
// folder: every one is refused with "forbidden path: <path>" and nothing outside changes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "context/fs_scope.hpp"
#include "context/scoped_fs.hpp"

namespace pagemint::context::scoped_fs {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Everything below a folder: names with their contents or link targets.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const auto rel = fs::relative(it->path(), dir).string();
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      out[rel] = s.str();
    } else {
      out[rel] = "<dir>";
    }
  }
  return out;
}

class ScopeWalk : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "pagemint-walk-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    cache_ = root_ / "cache";
    outside_ = root_ / "outside";
    fs::create_directories(cache_);
    fs::create_directories(outside_ / "folder");
    std::ofstream(outside_ / "victim.txt") << "original";
    std::ofstream(cache_ / "inside.txt") << "inside";
    // The traps, all below the allowed folder.
    fs::create_symlink(outside_ / "new.txt", cache_ / "dangling");          // target missing
    fs::create_symlink(outside_ / "victim.txt", cache_ / "to-victim");      // existing file
    fs::create_symlink(outside_, cache_ / "to-outside");                    // folder
    fs::create_symlink(cache_ / "inside.txt", cache_ / "to-inside");        // even inside
    scope_ = std::make_unique<FsScope>(cache_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string in_cache(const std::string& rel) const { return (cache_ / rel).string(); }

  fs::path root_, cache_, outside_;
  std::unique_ptr<FsScope> scope_;
};

template <class T>
std::string answer_of(const Result<T>& r) {
  return r ? std::string("ok") : r.error().message;
}

TEST_F(ScopeWalk, EveryOperationRefusesALinkAtAnyComponent) {
  const FsScope& s = *scope_;
  Handles handles;
  struct Case {
    const char* name;
    std::string path;
    std::function<std::string()> run;
  };
  const auto write = [&](const std::string& p, WriteOptions o) { return answer_of(write_file(s, p, bytes_of("x"), o)); };
  const std::string dangling = in_cache("dangling"), victim = in_cache("to-victim"), via = in_cache("to-outside/x.txt"),
                    inside = in_cache("to-inside");
  const std::vector<Case> cases = {
      {"write through a dangling link", dangling, [&] { return write(dangling, {}); }},
      {"append through a dangling link", dangling, [&] { return write(dangling, {true, true}); }},
      {"copy onto a dangling link", dangling, [&] { return answer_of(copy_file(s, in_cache("inside.txt"), dangling)); }},
      {"open to create through a dangling link", dangling,
       [&] { return answer_of(handles.open(s, dangling, {.write = true, .create = true})); }},
      {"open create-new through a dangling link", dangling,
       [&] { return answer_of(handles.open(s, dangling, {.write = true, .create_new = true})); }},
      {"create through a dangling link", dangling, [&] { return answer_of(handles.create(s, dangling)); }},
      {"overwrite a file outside", victim, [&] { return write(victim, {}); }},
      {"truncate a file outside", victim, [&] { return answer_of(truncate(s, victim, 0)); }},
      {"read a file outside", victim, [&] { return answer_of(read_file(s, victim)); }},
      {"copy a file outside in", victim, [&] { return answer_of(copy_file(s, victim, in_cache("copied.txt"))); }},
      {"write below a linked folder", via, [&] { return write(via, {}); }},
      {"create a folder below a linked folder", in_cache("to-outside/a/b"),
       [&] { return answer_of(mkdir(s, in_cache("to-outside/a/b"), true)); }},
      {"list a linked folder", in_cache("to-outside"), [&] { return answer_of(read_dir(s, in_cache("to-outside"))); }},
      {"remove below a linked folder", in_cache("to-outside/victim.txt"),
       [&] { return answer_of(remove(s, in_cache("to-outside/victim.txt"), false)); }},
      {"remove a linked folder's contents", in_cache("to-outside/folder"),
       [&] { return answer_of(remove(s, in_cache("to-outside/folder"), true)); }},
      {"rename into a linked folder", via, [&] { return answer_of(rename(s, in_cache("inside.txt"), via)); }},
      {"rename out of a linked folder", in_cache("to-outside/victim.txt"),
       [&] { return answer_of(rename(s, in_cache("to-outside/victim.txt"), in_cache("stolen.txt"))); }},
      {"stat below a linked folder", via, [&] { return answer_of(stat(s, via)); }},
      {"exists below a linked folder", via, [&] { return answer_of(exists(s, via)); }},
      {"a link to a file inside is not followed either", inside, [&] { return write(inside, {}); }},
  };
  const auto before = snapshot(outside_);
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(), "forbidden path: " + c.path) << c.name;
    EXPECT_EQ(snapshot(outside_), before) << c.name;
  }
  EXPECT_FALSE(fs::exists(outside_ / "new.txt"));
  EXPECT_EQ(fs::read_symlink(cache_ / "dangling"), outside_ / "new.txt");  // the trap itself stays as it was
}

TEST_F(ScopeWalk, LinksThemselvesMayBeSeenListedAndRemoved) {
  // Nothing of these follows the link, so nothing outside can be reached through them.
  EXPECT_EQ(exists(*scope_, in_cache("dangling")), Result<bool>(true));
  auto info = stat(*scope_, in_cache("to-victim"));
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->is_symlink);
  EXPECT_FALSE(info->is_file);
  auto entries = read_dir(*scope_, cache_.string());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 5u);
  EXPECT_EQ((*entries)[0].name, "dangling");
  EXPECT_TRUE((*entries)[0].is_symlink);
  EXPECT_TRUE(remove(*scope_, in_cache("to-outside"), true));
  EXPECT_TRUE(remove(*scope_, in_cache("to-victim"), false));
  EXPECT_EQ(snapshot(outside_).at("victim.txt"), "original");
  EXPECT_TRUE(fs::exists(outside_ / "folder"));
}

TEST_F(ScopeWalk, ARecursiveRemoveLeavesWhatLinksInsideItPointAt) {
  fs::create_directories(cache_ / "tree" / "sub");
  fs::create_symlink(outside_, cache_ / "tree" / "sub" / "out");
  fs::create_symlink(outside_ / "victim.txt", cache_ / "tree" / "v");
  const auto before = snapshot(outside_);
  EXPECT_TRUE(remove(*scope_, in_cache("tree"), true));
  EXPECT_FALSE(fs::exists(cache_ / "tree"));
  EXPECT_EQ(snapshot(outside_), before);
}

TEST_F(ScopeWalk, AFolderSwappedForALinkBetweenCallsIsRefused) {
  ASSERT_TRUE(mkdir(*scope_, in_cache("work"), false));
  ASSERT_TRUE(write_file(*scope_, in_cache("work/a.txt"), bytes_of("a")));
  fs::rename(cache_ / "work", cache_ / "work-old");
  fs::create_symlink(outside_, cache_ / "work");
  EXPECT_EQ(answer_of(write_file(*scope_, in_cache("work/a.txt"), bytes_of("b"))), "forbidden path: " + in_cache("work/a.txt"));
  EXPECT_FALSE(fs::exists(outside_ / "a.txt"));
}

TEST_F(ScopeWalk, NonUtf8NamesAreLeftOutOfListings) {
  std::ofstream(cache_ / "caf\xC3\xA9.txt") << "ok";
  std::ofstream(cache_ / "bad\xFF.txt") << "unreadable";
  auto entries = read_dir(*scope_, cache_.string());
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"caf\xC3\xA9.txt", "dangling", "inside.txt", "to-inside", "to-outside", "to-victim"}));
}

// A component flipping between a real folder and a link out while writes run: no write may ever
// land outside, whichever state each one meets.
TEST_F(ScopeWalk, ALinkSwappedInDuringWritesNeverLeadsOutside) {
  fs::create_directories(cache_ / "flip");
  const auto before = snapshot(outside_);
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    const std::string flip = (cache_ / "flip").string(), real = (cache_ / "flip-real").string(),
                      link = (cache_ / "flip-link").string();
    ::symlink(outside_.c_str(), link.c_str());
    ::mkdir(real.c_str(), 0777);
    for (int i = 0; !stop.load(); ++i) {
      // Atomically replace "flip" by the link or by a folder.
      ::rename(i % 2 ? real.c_str() : link.c_str(), flip.c_str());
      ::rename(flip.c_str(), i % 2 ? real.c_str() : link.c_str());
    }
  });
  int refused = 0, written = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string target = in_cache("flip/f" + std::to_string(i % 7) + ".txt");
    auto r = write_file(*scope_, target, bytes_of("x"));
    if (r) {
      ++written;
    } else if (r.error().message == "forbidden path: " + target) {
      ++refused;
    }
  }
  stop = true;
  flipper.join();
  EXPECT_GT(refused + written, 0);
  EXPECT_EQ(snapshot(outside_), before);
}

}  // namespace
}  // namespace pagemint::context::scoped_fs
