/*
 * Tests a path-scoped file layer in which an FsScope bounds a directory and each free function,
 * along with the Handles table of open files, takes that scope and refuses any path outside it.
 * The fixture makes a fresh temporary root holding a "cache" folder, which serves as the scope,
 * and an "outside" folder with a known file to aim at. Failures come back as a Result whose error
 * message is either "forbidden path: <path>" or "Failed to <action> <path>: <system cause>". Each
 * test builds its own scope, so no state is shared between tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "context/scoped_fs.hpp"

namespace pagemint::context::scoped_fs {
namespace {

namespace fs = std::filesystem;

// Views the string's characters as bytes without copying, so the span is valid only while the
// string lives; the tests pass literals or short-lived temporaries used within the same call.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class ScopedFs : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable buffer,
    // and a std::string's data() is writable.
    std::string tmpl = (fs::temp_directory_path() / "pagemint-fs-XXXXXX").string();
    // A null return means no folder was made; the fatal assertion stops the test before anything
    // uses the unset root.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "cache");
    fs::create_directories(root_ / "outside");
    // This file gives the refusal tests a real target whose content can be checked afterwards to
    // prove it was never touched.
    std::ofstream(root_ / "outside" / "secret.txt") << "secret";
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }
  // Paths are built as absolute strings because the error messages quote exactly the path that was
  // passed in.
  std::string at(const std::string& rel) const { return (root_ / rel).string(); }
  std::string contents(const std::string& rel) const {
    std::ifstream in(root_ / rel, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path root_;
};

TEST_F(ScopedFs, EveryOperationRefusesPathsOutsideTheScope) {
  FsScope scope(root_ / "cache");
  const std::string out = at("outside/secret.txt");
  const std::string in = at("cache/a.txt");
  struct Op {
    const char* name;
    std::function<Result<void>()> run;
    std::string refused;  // the path named in the refusal
  };
  // The .map calls turn each Result of some value into a Result<void>, so every operation fits the
  // one std::function type; each entry also records which of its paths the refusal should name.
  const std::vector<Op> ops = {
      {"read_file", [&] { return read_file(scope, out).map([](auto&&) {}); }, out},
      {"read_text_file", [&] { return read_text_file(scope, out).map([](auto&&) {}); }, out},
      {"write_file", [&] { return write_file(scope, out, bytes_of("x")); }, out},
      {"read_dir", [&] { return read_dir(scope, at("outside")).map([](auto&&) {}); }, at("outside")},
      {"copy_file", [&] { return copy_file(scope, out, in); }, out},
      {"rename", [&] { return rename(scope, out, in); }, out},
      {"remove", [&] { return remove(scope, out, false); }, out},
      {"exists", [&] { return exists(scope, out).map([](auto&&) {}); }, out},
      {"stat", [&] { return stat(scope, out).map([](auto&&) {}); }, out},
      {"mkdir", [&] { return mkdir(scope, at("outside/new"), true); }, at("outside/new")},
      {"truncate", [&] { return truncate(scope, out, 0); }, out},
  };
  // SCOPED_TRACE labels any failure with the operation's name, and ASSERT_FALSE stops at the first
  // operation that unexpectedly succeeds.
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    const auto result = op.run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "forbidden path: " + op.refused);
  }
  // Copying or moving into the outside is refused on the second path.
  std::ofstream(root_ / "cache" / "a.txt") << "a";
  // The source is inside the scope and exists by now, so this refusal can only come from checking
  // the destination; together with the list above, where copy_file and rename name the source,
  // this shows both paths are checked.
  EXPECT_EQ(copy_file(scope, in, out).error().message, "forbidden path: " + out);
  EXPECT_EQ(rename(scope, in, out).error().message, "forbidden path: " + out);
  // The unchanged content shows that neither the copy nor the rename wrote through before being
  // refused.
  EXPECT_EQ(contents("outside/secret.txt"), "secret");
}

TEST_F(ScopedFs, WritesReadsAndReportsSystemCauses) {
  FsScope scope(root_ / "cache");
  const std::string file = at("cache/print-preview-1.pdf");
  ASSERT_TRUE(write_file(scope, file, bytes_of("%PDF-1.7\n")));
  // The second write appends rather than replacing, giving 9 + 5 = 14 bytes, which is the size
  // stat must report below.
  ASSERT_TRUE(write_file(scope, file, bytes_of("%%EOF"), {.append = true, .create = true}));
  EXPECT_EQ(contents("cache/print-preview-1.pdf"), "%PDF-1.7\n%%EOF");
  EXPECT_EQ(read_file(scope, file).value(), std::vector<std::uint8_t>(bytes_of("%PDF-1.7\n%%EOF").begin(),
                                                                      bytes_of("%PDF-1.7\n%%EOF").end()));
  EXPECT_TRUE(exists(scope, file).value());
  const FileInfo info = stat(scope, file).value();
  EXPECT_TRUE(info.is_file);
  EXPECT_FALSE(info.is_directory);
  EXPECT_EQ(info.size, 14u);
  EXPECT_TRUE(info.mtime_ms.has_value());

  struct Case {
    const char* name;
    std::function<Result<void>()> op;
    std::string error;
  };
  // Each expected message has the form "Failed to <action> <path>: " followed by the system's
  // description of the error, so these texts match the C library's wording for each errno.
  const std::vector<Case> cases = {
      {"no create", [&] { return write_file(scope, at("cache/none.pdf"), bytes_of("x"), {.append = false, .create = false}); },
       "Failed to write file " + at("cache/none.pdf") + ": No such file or directory"},
      {"missing folder", [&] { return write_file(scope, at("cache/nope/a.pdf"), bytes_of("x")); },
       "Failed to write file " + at("cache/nope/a.pdf") + ": No such file or directory"},
      {"read missing", [&] { return read_file(scope, at("cache/none.pdf")).map([](auto&&) {}); },
       "Failed to read file " + at("cache/none.pdf") + ": No such file or directory"},
      {"read folder", [&] { return read_text_file(scope, at("cache")).map([](auto&&) {}); },
       "Failed to read file " + at("cache") + ": Is a directory"},
      {"remove missing", [&] { return remove(scope, at("cache/none.pdf"), false); },
       "Failed to remove " + at("cache/none.pdf") + ": No such file or directory"},
      {"mkdir twice", [&] { return mkdir(scope, at("cache"), false); },
       "Failed to create folder " + at("cache") + ": File exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = c.op();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
  }
}

TEST_F(ScopedFs, ManagesFoldersInsideTheCache) {
  FsScope scope(root_ / "cache");
  // The final true makes mkdir create the missing parent "a" as well as "b".
  ASSERT_TRUE(mkdir(scope, at("cache/a/b"), true));
  ASSERT_TRUE(write_file(scope, at("cache/a/b/z.txt"), bytes_of("z")));
  ASSERT_TRUE(copy_file(scope, at("cache/a/b/z.txt"), at("cache/a/y.txt")));
  ASSERT_TRUE(rename(scope, at("cache/a/y.txt"), at("cache/a/x.txt")));
  // Only "b" and "x.txt" remain in "a", since z.txt sits inside b and y.txt was renamed away; the
  // expected order puts "b" before "x.txt".
  const auto entries = read_dir(scope, at("cache/a")).value();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "b");
  EXPECT_TRUE(entries[0].is_directory);
  EXPECT_EQ(entries[1].name, "x.txt");
  EXPECT_TRUE(entries[1].is_file);
  ASSERT_TRUE(truncate(scope, at("cache/a/x.txt"), 0));
  EXPECT_EQ(contents("cache/a/x.txt"), "");

  // Without the recursive flag, removing a folder that still has content fails with the system's
  // cause; with it, the whole tree goes.
  const auto not_empty = remove(scope, at("cache/a"), false);
  ASSERT_FALSE(not_empty);
  EXPECT_EQ(not_empty.error().message, "Failed to remove " + at("cache/a") + ": Directory not empty");
  ASSERT_TRUE(remove(scope, at("cache/a"), true));
  // For a missing path, exists gives a false value rather than an error.
  EXPECT_FALSE(exists(scope, at("cache/a")).value());
}

TEST_F(ScopedFs, ReadsTextAsABrowserDecodesIt) {
  FsScope scope(root_ / "cache");
  ASSERT_TRUE(write_file(scope, at("cache/p.json"), bytes_of("\xEF\xBB\xBF{\"n\":\"caf\xC3\xA9 \xFF\"}")));
  // The three leading marker bytes are dropped, the valid two-byte sequence is kept, and the lone
  // invalid byte becomes the replacement sequence.
  EXPECT_EQ(read_text_file(scope, at("cache/p.json")).value(), "{\"n\":\"caf\xC3\xA9 \xEF\xBF\xBD\"}");
}

TEST(Utf8, ReplacesEachInvalidSequenceOnce) {
  // A truncated sequence collapses into a single replacement, while each byte of a surrogate,
  // overlong or out-of-range form gets its own replacement.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\x80" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                 // truncated three-byte sequence
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is not UTF-8
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},     // overlong form
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // beyond U+10FFFF
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(testing::PrintToString(in));
    EXPECT_EQ(to_valid_utf8(in), out);
  }
}

TEST_F(ScopedFs, OpenFilesAreWrittenByNumberAndCapped) {
  FsScope scope(root_ / "cache");
  Handles handles;
  // create opens a new file and returns its numeric id; that open slot stays held for the rest of
  // the test.
  const auto rid = handles.create(scope, at("cache/h.bin"));
  ASSERT_TRUE(rid) << rid.error().message;
  EXPECT_EQ(handles.write(*rid, bytes_of("hello")).value(), 5u);
  ASSERT_TRUE(handles.ftruncate(*rid, 4));
  EXPECT_EQ(contents("cache/h.bin"), "hell");
  // An id that was never handed out fails with a message that names the id.
  EXPECT_EQ(handles.write(999, bytes_of("x")).error().message, "Failed to write: no open file has the id 999");
  EXPECT_EQ(handles.open(scope, at("outside/secret.txt"), {.read = true}).error().message,
            "forbidden path: " + at("outside/secret.txt"));
  // create_new refuses a file that already exists, here the one made by create above.
  EXPECT_EQ(handles.open(scope, at("cache/h.bin"), {.write = true, .create_new = true}).error().message,
            "Failed to open " + at("cache/h.bin") + ": File exists");
  // Starting from 1 counts the file held since create, so after this loop exactly MAX_OPEN files
  // are open and the next open must fail.
  for (std::size_t i = 1; i < Handles::MAX_OPEN; ++i) ASSERT_TRUE(handles.open(scope, at("cache/h.bin"), {.read = true}));
  EXPECT_EQ(handles.open(scope, at("cache/h.bin"), {.read = true}).error().message,
            "Failed to open " + at("cache/h.bin") + ": too many open files");
}

}  // namespace
}  // namespace pagemint::context::scoped_fs
