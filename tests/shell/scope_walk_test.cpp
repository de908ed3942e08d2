// The file operations against links planted, left dangling or swapped in below the allowed
// folder: every one is refused with "forbidden path: <path>" and nothing outside changes.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
#include <utility>

#include <gtest/gtest.h>

#include "context/fs_scope.hpp"
#include "context/scoped_fs.hpp"

namespace pagemint::context::scoped_fs {
namespace {

namespace fs = std::filesystem;

// Views the characters as unsigned bytes without copying, so the span points into `s` and is only
// valid while that storage lives.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Everything below a folder: names with their contents or link targets.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // The error_code overloads stop the walk at the first error instead of throwing. Without
  // follow_directory_symlink, a link to a folder is recorded, not descended into, so the snapshot
  // never reaches past a planted link.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const auto rel = fs::relative(it->path(), dir).string();
    // The link test comes first because is_regular_file follows links. Otherwise "to-victim" would
    // be recorded with the victim's contents, and a change through it would look like a change to
    // the link.
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      out[rel] = s.str();
    } else {
      // Folders, and any other kind of node, are recorded by name only, so a snapshot notices them
      // appearing or vanishing but not their times or modes.
      out[rel] = "<dir>";
    }
  }
  return out;
}

// Each test gets a fresh root holding "cache" (the only allowed folder) and "outside" (what must
// never change), with four links planted in cache before the scope is built.
class ScopeWalk : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the buffer must be
    // writable and the name is unique per test even when tests run in parallel.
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
    // The scope admits only cache_. The links already exist when it is made, so nothing depends on
    // checks done at construction time.
    scope_ = std::make_unique<FsScope>(cache_);
  }
  // The error_code overload keeps a failed cleanup from throwing out of TearDown; leftovers stay
  // in the temporary folder.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Paths are joined as text, so the link names stay in the string, and every refusal is expected
  // to echo this exact string back.
  std::string in_cache(const std::string& rel) const { return (cache_ / rel).string(); }

  fs::path root_, cache_, outside_;
  std::unique_ptr<FsScope> scope_;
};

// Owns one descriptor, with -1 meaning none. Copying is deleted so a descriptor is never closed
// twice. Move assignment closes the old descriptor before taking the new one, which lets the
// deep-tree walk below hold a single descriptor per step.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(Fd&& o) noexcept {
    if (fd >= 0) ::close(fd);
    fd = std::exchange(o.fd, -1);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Turns any result into "ok" or its error message, so cases with different result types compare as
// plain strings.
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
  // Every write case sends the single byte "x". The cases named "append" pass {true, true} as
  // their options.
  const auto write = [&](const std::string& p, WriteOptions o) { return answer_of(write_file(s, p, bytes_of("x"), o)); };
  const std::string dangling = in_cache("dangling"), victim = in_cache("to-victim"), via = in_cache("to-outside/x.txt"),
                    inside = in_cache("to-inside");
  // Each case pairs the path expected in "forbidden path: <path>" with a closure that captures the
  // scope, handles and paths by reference.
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
  // One snapshot before all cases; comparing after each case names the exact case that touched the
  // outside folder.
  const auto before = snapshot(outside_);
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(), "forbidden path: " + c.path) << c.name;
    EXPECT_EQ(snapshot(outside_), before) << c.name;
  }
  // The dangling link's target was never created, so no create, copy or open followed the link.
  EXPECT_FALSE(fs::exists(outside_ / "new.txt"));
  // The refusals also left the link itself in place rather than replacing it with a regular file.
  EXPECT_EQ(fs::read_symlink(cache_ / "dangling"), outside_ / "new.txt");  // the trap itself stays as it was
}

TEST_F(ScopeWalk, LinksThemselvesMayBeSeenListedAndRemoved) {
  // Nothing of these follows the link, so nothing outside can be reached through them.
  EXPECT_EQ(exists(*scope_, in_cache("dangling")), Result<bool>(true));
  // stat reports the link itself: is_symlink is true and is_file is false even though the target
  // is a regular file.
  auto info = stat(*scope_, in_cache("to-victim"));
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->is_symlink);
  EXPECT_FALSE(info->is_file);
  auto entries = read_dir(*scope_, cache_.string());
  ASSERT_TRUE(entries);
  // Five entries: the four planted links plus inside.txt. "dangling" comes first, as listings are
  // checked in name order here and in the non-UTF-8 test.
  ASSERT_EQ(entries->size(), 5u);
  EXPECT_EQ((*entries)[0].name, "dangling");
  EXPECT_TRUE((*entries)[0].is_symlink);
  // A recursive remove of a link to a folder removes the link; the two checks after it show the
  // target folder and the victim file survive.
  EXPECT_TRUE(remove(*scope_, in_cache("to-outside"), true));
  EXPECT_TRUE(remove(*scope_, in_cache("to-victim"), false));
  EXPECT_EQ(snapshot(outside_).at("victim.txt"), "original");
  EXPECT_TRUE(fs::exists(outside_ / "folder"));
}

TEST_F(ScopeWalk, ARecursiveRemoveLeavesWhatLinksInsideItPointAt) {
  // Two links sit inside the tree, one at depth two pointing at the outside folder and one
  // pointing at the victim; the tree must go while both targets stay intact.
  fs::create_directories(cache_ / "tree" / "sub");
  fs::create_symlink(outside_, cache_ / "tree" / "sub" / "out");
  fs::create_symlink(outside_ / "victim.txt", cache_ / "tree" / "v");
  const auto before = snapshot(outside_);
  EXPECT_TRUE(remove(*scope_, in_cache("tree"), true));
  EXPECT_FALSE(fs::exists(cache_ / "tree"));
  EXPECT_EQ(snapshot(outside_), before);
}

TEST_F(ScopeWalk, AFolderSwappedForALinkBetweenCallsIsRefused) {
  // Both calls go through the scope while "work" is a real folder, so any state the scope keeps
  // about it is primed before the swap.
  ASSERT_TRUE(mkdir(*scope_, in_cache("work"), false));
  ASSERT_TRUE(write_file(*scope_, in_cache("work/a.txt"), bytes_of("a")));
  // The folder is renamed away and a link to outside takes its name. The same path string must now
  // be refused, and a.txt must not appear outside.
  fs::rename(cache_ / "work", cache_ / "work-old");
  fs::create_symlink(outside_, cache_ / "work");
  EXPECT_EQ(answer_of(write_file(*scope_, in_cache("work/a.txt"), bytes_of("b"))), "forbidden path: " + in_cache("work/a.txt"));
  EXPECT_FALSE(fs::exists(outside_ / "a.txt"));
}

TEST_F(ScopeWalk, NonUtf8NamesAreLeftOutOfListings) {
  // "caf\xC3\xA9" is valid two-byte UTF-8 and is listed; a lone 0xFF byte can never start a UTF-8
  // sequence, so that name is left out.
  std::ofstream(cache_ / "caf\xC3\xA9.txt") << "ok";
  std::ofstream(cache_ / "bad\xFF.txt") << "unreadable";
  auto entries = read_dir(*scope_, cache_.string());
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.name);
  // The expected order is plain byte order: 'c' sorts before 'd' and 'i', and "to-inside" sorts
  // before "to-outside" and "to-victim".
  EXPECT_EQ(names, (std::vector<std::string>{"caf\xC3\xA9.txt", "dangling", "inside.txt", "to-inside", "to-outside", "to-victim"}));
}

// A component flipping between a real folder and a link out while writes run: no write may ever
// land outside, whichever state each one meets.
TEST_F(ScopeWalk, ALinkSwappedInDuringWritesNeverLeadsOutside) {
  // "flip" starts as a real folder; the thread below keeps exchanging what that name refers to
  // while this thread writes.
  fs::create_directories(cache_ / "flip");
  const auto before = snapshot(outside_);
  std::atomic<bool> stop{false};
  // The thread creates its link and spare folder itself, then loops until stop is set, moving one
  // of them onto "flip" and back on each turn.
  std::thread flipper([&] {
    const std::string flip = (cache_ / "flip").string(), real = (cache_ / "flip-real").string(),
                      link = (cache_ / "flip-link").string();
    ::symlink(outside_.c_str(), link.c_str());
    ::mkdir(real.c_str(), 0777);
    // Even turns move the link, odd turns the real folder, so a write may meet either state, or a
    // moment when the rename has not happened yet.
    for (int i = 0; !stop.load(); ++i) {
      // Atomically replace "flip" by the link or by a folder.
      ::rename(i % 2 ? real.c_str() : link.c_str(), flip.c_str());
      ::rename(flip.c_str(), i % 2 ? real.c_str() : link.c_str());
    }
  });
  // Results that are neither success nor a refusal, such as a parent missing mid-swap, count in
  // neither tally and are allowed.
  int refused = 0, written = 0;
  // 3000 writes over seven file names (i % 7) give the races many chances across both states.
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
  // At least one write must have been decided, so the test cannot pass merely because every
  // attempt failed some other way.
  EXPECT_GT(refused + written, 0);
  // The real check: whatever mix of states the writes met, nothing outside was created or changed.
  EXPECT_EQ(snapshot(outside_), before);
}

// A second name of a file may be a hard link planted from outside; the walk cannot see where it
// leads, so such a file is neither read nor written (nor emptied before being refused).
TEST_F(ScopeWalk, AFileWithASecondNameIsRefusedForEveryReadAndWrite) {
  const FsScope& s = *scope_;
  Handles handles;
  // link(2) gives the outside victim a second name inside cache. Both names share one inode, so
  // writing through "hard" would change "victim.txt".
  ASSERT_EQ(::link((outside_ / "victim.txt").c_str(), (cache_ / "hard").c_str()), 0);
  const std::string hard = in_cache("hard");
  const std::vector<std::pair<const char*, std::function<std::string()>>> cases = {
      {"read", [&] { return answer_of(read_file(s, hard)); }},
      {"read text", [&] { return answer_of(read_text_file(s, hard)); }},
      {"write", [&] { return answer_of(write_file(s, hard, bytes_of("x"))); }},
      {"append", [&] { return answer_of(write_file(s, hard, bytes_of("x"), {true, true})); }},
      {"truncate", [&] { return answer_of(truncate(s, hard, 0)); }},
      {"copy from", [&] { return answer_of(copy_file(s, hard, in_cache("copy.txt"))); }},
      {"copy onto", [&] { return answer_of(copy_file(s, in_cache("inside.txt"), hard)); }},
      {"open to read", [&] { return answer_of(handles.open(s, hard, {.read = true})); }},
      {"open to write", [&] { return answer_of(handles.open(s, hard, {.write = true, .truncate = true})); }},
      {"create", [&] { return answer_of(handles.create(s, hard)); }},
  };
  const auto before = snapshot(outside_);
  // After each operation the outside snapshot must be unchanged; for "open to write" with
  // truncate, this shows the file was not emptied before the refusal.
  for (const auto& [name, run] : cases) {
    EXPECT_EQ(run(), "forbidden path: " + hard) << name;
    EXPECT_EQ(snapshot(outside_), before) << name;
  }
  // "copy from" produced no partial destination file.
  EXPECT_FALSE(fs::exists(cache_ / "copy.txt"));
  // Its own link may still be removed, which leaves the file outside alone.
  EXPECT_EQ(answer_of(remove(s, hard, false)), "ok");
  EXPECT_EQ(snapshot(outside_), before);
}

// Only regular files carry data: a FIFO would block a thread for ever, a device never ends.
TEST_F(ScopeWalk, OnlyRegularFilesAreReadOrWritten) {
  const FsScope& s = *scope_;
  // A FIFO opened for reading blocks until a writer appears, so any operation that opened it
  // plainly would hang the test rather than fail it.
  ASSERT_EQ(::mkfifo((cache_ / "fifo").c_str(), 0600), 0);
  std::vector<std::string> nodes = {in_cache("fifo")};
  // A device node needs the right to make one; where the tests run as root it is checked too.
  if (::mknod((cache_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) nodes.push_back(in_cache("null"));
  // Each node, the FIFO and the device if one could be made, must be refused by every read, write,
  // append and copy with the "not a regular file" reason.
  for (const std::string& node : nodes) {
    SCOPED_TRACE(node);
    EXPECT_EQ(answer_of(read_file(s, node)), "Failed to read file " + node + ": not a regular file");
    EXPECT_EQ(answer_of(read_text_file(s, node)), "Failed to read file " + node + ": not a regular file");
    EXPECT_EQ(answer_of(write_file(s, node, bytes_of("x"))), "Failed to write file " + node + ": not a regular file");
    EXPECT_EQ(answer_of(write_file(s, node, bytes_of("x"), {true, true})),
              "Failed to write file " + node + ": not a regular file");
    EXPECT_EQ(answer_of(copy_file(s, node, in_cache("c.txt"))),
              "Failed to copy file " + node + " to " + in_cache("c.txt") + ": not a regular file");
  }
}

// Reads are bounded whatever the file claims: sparse files cost nothing to make here.
TEST_F(ScopeWalk, ReadsStopAtTheirBound) {
  // ftruncate extends the new empty file to the given size as a hole, so a file claiming over 512
  // MiB takes almost no disk. The descriptor closes when the lambda returns.
  const auto sized = [&](const char* name, std::size_t size) {
    const Fd f{::open((cache_ / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)};
    EXPECT_EQ(::ftruncate(f.fd, static_cast<off_t>(size)), 0);
    return in_cache(name);
  };
  // Each file is one byte past its bound: MAX_READ_BYTES for binary reads and MAX_READ_TEXT_BYTES
  // for text reads.
  const std::string big = sized("big.bin", MAX_READ_BYTES + 1), text = sized("big.json", MAX_READ_TEXT_BYTES + 1);
  // The messages fix the bounds as 512 MiB for bytes and 256 MiB for text, so changing either
  // constant changes these expected sentences.
  EXPECT_EQ(answer_of(read_file(*scope_, big)), "Failed to read file " + big + ": the file is larger than 512 MiB");
  EXPECT_EQ(answer_of(read_text_file(*scope_, text)),
            "Failed to read file " + text + ": the file is larger than 256 MiB");
}

// The allowed folder itself may be a planted link: it is then refused, never trusted.
TEST_F(ScopeWalk, AnApplicationFolderThatIsALinkAdmitsNothing) {
  const fs::path planted = root_ / "planted-cache";
  fs::create_symlink(outside_, planted);
  // The scope is built on a path that is itself a link to the outside folder, so every path under
  // it would resolve outside.
  FsScope scope(planted);
  const std::string profile = (planted / ".profile").string();
  const auto before = snapshot(outside_);
  // The write, the listing of the root itself, and the read of a file that exists outside are all
  // refused, and the snapshot shows nothing was touched.
  EXPECT_EQ(answer_of(write_file(scope, profile, bytes_of("x"))), "forbidden path: " + profile);
  EXPECT_EQ(answer_of(read_dir(scope, planted.string())), "forbidden path: " + planted.string());
  EXPECT_EQ(answer_of(read_file(scope, (planted / "victim.txt").string())),
            "forbidden path: " + (planted / "victim.txt").string());
  EXPECT_EQ(snapshot(outside_), before);

  // A missing folder is made for the user alone on first use.
  const fs::path fresh = root_ / "fresh" / "com.example";
  // Neither "fresh" nor its parent exists yet; the first write creates them.
  FsScope made(fresh);
  EXPECT_EQ(answer_of(write_file(made, (fresh / "a.txt").string(), bytes_of("a"))), "ok");
  struct stat st {};
  // lstat inspects the folder itself, not a link target, and its permission bits must be exactly
  // 0700, owner only.
  ASSERT_EQ(::lstat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A recursive remove holds no descriptor per level, so a tree deeper than the descriptor limit
// still goes.
TEST_F(ScopeWalk, ARecursiveRemoveOfAVeryDeepTreeSucceeds) {
  // 1500 levels is far deeper than the 256-descriptor limit set below, so a remove that kept one
  // descriptor open per level would run out.
  constexpr int DEPTH = 1500;
  {
    // The tree is built inside a block so the last level's descriptor is closed before the limit
    // is lowered.
    Fd at{::open(cache_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    ASSERT_EQ(::mkdirat(at.fd, "deep", 0700), 0);
    // Each reassignment closes the previous level's descriptor, so building the tree holds one
    // descriptor at a time.
    at = Fd{::openat(at.fd, "deep", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    for (int i = 0; i < DEPTH; ++i) {
      ASSERT_EQ(::mkdirat(at.fd, "d", 0700), 0);
      // Files appear at i = 0, 100, …, 1400, fifteen in all, so the remove also has to delete
      // files along the way, not only empty folders.
      if (i % 100 == 0) ::close(::openat(at.fd, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
      at = Fd{::openat(at.fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
      ASSERT_GE(at.fd, 0);
    }
  }
  // Only the soft limit is lowered to 256. The old value is kept so it can be restored right after
  // the remove, before any assertion can stop the test.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit low = old;
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const std::string answer = answer_of(remove(*scope_, in_cache("deep"), true));
  ::setrlimit(RLIMIT_NOFILE, &old);
  // The remove must report success and leave no trace of "deep".
  EXPECT_EQ(answer, "ok");
  EXPECT_FALSE(fs::exists(cache_ / "deep"));
}

}  // namespace
}  // namespace pagemint::context::scoped_fs
