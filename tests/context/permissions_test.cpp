/*
 * Exercises permission resolution for the web front end: the grant list in release and development
 * builds, command authorization by window and origin, the shell-open pattern, navigation
 * classification and the filesystem scope. Each parameterized suite builds Permissions with
 * resolve_permissions and passes one case through authorize, check_shell_open or
 * classify_navigation, comparing both the verdict and the exact error text. ScopeFolders creates a
 * real temporary tree with symbolic links so FsScope is judged against actual paths, and the
 * cache-folder test changes XDG_CACHE_HOME and restores it afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "context/permissions.hpp"

namespace pagemint::context {
namespace {

namespace fs = std::filesystem;

TEST(GrantList, HoldsExactlyTheGrantedCommandsForEveryWindowOfTheAppsPages) {
  // The list is sorted, so the comparison also checks that grants iterate in name order; names
  // missing from it are checked as refusals in the Acl suite.
  const std::vector<std::string> expected = {
      "plugin:dialog|ask",          "plugin:dialog|confirm",      "plugin:dialog|message",
      "plugin:dialog|open",         "plugin:dialog|save",         "plugin:fs|copy_file",
      "plugin:fs|create",           "plugin:fs|exists",           "plugin:fs|ftruncate",
      "plugin:fs|mkdir",            "plugin:fs|open",             "plugin:fs|read_dir",
      "plugin:fs|read_file",        "plugin:fs|read_text_file",   "plugin:fs|remove",
      "plugin:fs|rename",           "plugin:fs|stat",             "plugin:fs|truncate",
      "plugin:fs|write",            "plugin:fs|write_file",       "plugin:fs|write_text_file",
      "plugin:os|arch",             "plugin:os|exe_extension",    "plugin:os|family",
      "plugin:os|locale",           "plugin:os|os_type",          "plugin:os|platform",
      "plugin:os|version",          "plugin:path|basename",       "plugin:path|dirname",
      "plugin:path|extname",        "plugin:path|is_absolute",    "plugin:path|join",
      "plugin:path|normalize",      "plugin:path|resolve",        "plugin:path|resolve_directory",
      "plugin:shell-open|open",
  };
  // Both build kinds must grant the same command names; only the number of entries per grant
  // differs.
  for (bool dev : {false, true}) {
    SCOPED_TRACE(dev ? "development build" : "release build");
    const Permissions p = resolve_permissions(dev, "/home/u/.cache/com.nuvik.pagemint");
    std::vector<std::string> names;
    for (const auto& [name, entries] : p.grants) {
      names.push_back(name);
      // Release builds give one entry per command and development builds five; the first entry is
      // the local one, and every entry applies to all windows through "*".
      ASSERT_EQ(entries.size(), dev ? 5u : 1u) << name;
      EXPECT_TRUE(entries[0].local);
      for (const auto& e : entries) EXPECT_EQ(e.windows, std::vector<std::string>{"*"});
    }
    EXPECT_EQ(names, expected);
    // Five capabilities in both builds, with fs first and core:path last.
    ASSERT_EQ(p.capabilities.size(), 5u);
    EXPECT_EQ(p.capabilities[0].identifier, "fs");
    EXPECT_EQ(p.capabilities[4].identifier, "core:path");
  }
}

struct AclCase {
  const char* name;
  bool development_build;
  const char* command;
  const char* window;
  const char* origin;
  const char* error;  // empty when admitted
};

class Acl : public testing::TestWithParam<AclCase> {};

TEST_P(Acl, AdmitsByCommandWindowAndOrigin) {
  const AclCase& c = GetParam();
  const Permissions p = resolve_permissions(c.development_build, "/home/u/.cache/com.nuvik.pagemint");
  const auto result = authorize(p, c.command, Caller{c.window, c.origin});
  // An empty error string marks a case expected to be admitted.
  if (*c.error == '\0') {
    EXPECT_TRUE(result) << result.error().message;
  } else {
    ASSERT_FALSE(result);
    // A refusal names only the command, in the same words whether the command, the window or the
    // origin failed.
    EXPECT_EQ(result.error().message, c.error);
  }
}

// A granted command passes from any window label, and app commands such as generate_pdf pass from
// the app's own origin. Other origins must match in scheme, host and port: the dev server counts
// only in development builds, over http by name or https by loopback address, while look-alike
// hosts, other ports, an opaque "null" origin and a scheme that merely shares the prefix are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Calls, Acl,
    testing::Values(
        AclCase{"GrantedFromOwnPage", false, "plugin:fs|write_file", "main", "pagemint://localhost", ""},
        AclCase{"GrantedFromAnyWindow", false, "plugin:dialog|save", "other", "pagemint://localhost", ""},
        AclCase{"AppCommandFromOwnPage", false, "generate_pdf", "main", "pagemint://localhost", ""},
        AclCase{"ReadLinesNotGranted", false, "plugin:fs|read_text_file_lines", "main", "pagemint://localhost",
                "Command plugin:fs|read_text_file_lines not allowed by ACL"},
        AclCase{"LstatNotGranted", false, "plugin:fs|lstat", "main", "pagemint://localhost",
                "Command plugin:fs|lstat not allowed by ACL"},
        AclCase{"HostnameNotGranted", false, "plugin:os|hostname", "main", "pagemint://localhost",
                "Command plugin:os|hostname not allowed by ACL"},
        AclCase{"WindowServiceNotGranted", false, "plugin:window|close", "main", "pagemint://localhost",
                "Command plugin:window|close not allowed by ACL"},
        AclCase{"DevServerRefusedInRelease", false, "plugin:fs|write_file", "main", "http://localhost:1420",
                "Command plugin:fs|write_file not allowed by ACL"},
        AclCase{"DevServerAppCommandRefusedInRelease", false, "generate_pdf", "main", "http://127.0.0.1:1420",
                "Command generate_pdf not allowed by ACL"},
        AclCase{"DevServerByNameInDevelopment", true, "plugin:fs|write_file", "main", "http://localhost:1420", ""},
        AclCase{"DevServerByAddressOverHttps", true, "plugin:dialog|open", "main", "https://127.0.0.1:1420", ""},
        AclCase{"OtherPortRefusedInDevelopment", true, "plugin:fs|write_file", "main", "http://localhost:1421",
                "Command plugin:fs|write_file not allowed by ACL"},
        AclCase{"LookAlikeHostRefused", true, "plugin:fs|write_file", "main", "http://localhost:1420.evil.test",
                "Command plugin:fs|write_file not allowed by ACL"},
        AclCase{"RemotePageRefused", false, "plugin:fs|read_text_file", "main", "https://evil.test",
                "Command plugin:fs|read_text_file not allowed by ACL"},
        AclCase{"RemotePageAppCommandRefused", true, "generate_qr_code", "main", "https://evil.test",
                "Command generate_qr_code not allowed by ACL"},
        AclCase{"OpaqueOriginRefused", false, "plugin:fs|read_file", "main", "null",
                "Command plugin:fs|read_file not allowed by ACL"},
        AclCase{"SchemeLookAlikeRefused", false, "plugin:fs|read_file", "main", "pagemint-evil://localhost",
                "Command plugin:fs|read_file not allowed by ACL"}),
    [](const auto& info) { return std::string(info.param.name); });

struct OpenCase {
  const char* name;
  const char* target;
  bool admitted;
};

class ShellOpen : public testing::TestWithParam<OpenCase> {};

TEST_P(ShellOpen, MatchesTheWholeTarget) {
  const OpenCase& c = GetParam();
  const Permissions p = resolve_permissions(false, "/home/u/.cache/com.nuvik.pagemint");
  // The target must match the whole pattern, not just contain a match.
  const auto result = check_shell_open(p, c.target);
  EXPECT_EQ(static_cast<bool>(result), c.admitted);
  if (!result) {
    // The refusal message quotes the target exactly as given.
    EXPECT_EQ(result.error().message,
              "Failed to open " + std::string(c.target) + ": the target is not allowed by the shell-open pattern");
  }
}

// Admitted are absolute paths ending in .pdf in any letter case, on drive letters with either
// slash, UNC paths with a share, POSIX paths, and the donation page over https with its path.
// Refused are bare names, text after .pdf, UNC without a share, file URLs, plain http, a bare
// host, other or prefixed hosts, and a target spanning two lines.
INSTANTIATE_TEST_SUITE_P(
    Targets, ShellOpen,
    testing::Values(
        OpenCase{"DriveLetterBackslash", R"(C:\Users\a\AppData\Local\com.nuvik.pagemint\print-preview-1.pdf)", true},
        OpenCase{"DriveLetterForwardSlash", "c:/Users/a/print-preview-1.pdf", true},
        OpenCase{"UpperCaseExtension", R"(D:\out\letter.PDF)", true},
        OpenCase{"MixedCaseExtension", "/tmp/letter.pDf", true},
        OpenCase{"Unc", R"(\\server\share\letters\a.pdf)", true},
        OpenCase{"Posix", "/home/u/.cache/com.nuvik.pagemint/print-preview-2.pdf", true},
        OpenCase{"DonationPage", "https://" PAGEMINT_TEST_DONATION_HOST "/pagemint", true},
        OpenCase{"BareName", "letter.pdf", false},
        OpenCase{"PdfExe", "/home/u/letter.pdf.exe", false},
        OpenCase{"UncWithoutShare", R"(\\server\letter.pdf)", false},
        OpenCase{"FileUrl", "file:///home/u/letter.pdf", false},
        OpenCase{"Http", "http://" PAGEMINT_TEST_DONATION_HOST "/pagemint", false},
        OpenCase{"DonationHostWithoutPath", "https://" PAGEMINT_TEST_DONATION_HOST "/", false},
        OpenCase{"OtherHost", "https://evil.test/pagemint", false},
        OpenCase{"DonationHostAsPrefix", "https://" PAGEMINT_TEST_DONATION_HOST ".evil.test/x", false},
        OpenCase{"NewlineSmuggled", "/tmp/a.pdf\n/bin/sh", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct NavCase {
  const char* name;
  bool development_build;
  const char* url;
  Navigation expected;
};

class Navigations : public testing::TestWithParam<NavCase> {};

TEST_P(Navigations, StayInsideTheAppOrGoToTheBrowser) {
  const NavCase& c = GetParam();
  const Permissions p = resolve_permissions(c.development_build, "/home/u/.cache/com.nuvik.pagemint");
  // classify_navigation returns one of three outcomes: allow, open_externally or refuse.
  EXPECT_EQ(classify_navigation(p, c.url), c.expected);
}

// Own-origin pages and blobs and about:blank stay in the app; other web URLs go to the browser,
// including the dev server in release builds; blobs of other origins, file URLs and data URLs are
// refused outright.
INSTANTIATE_TEST_SUITE_P(
    Urls, Navigations,
    testing::Values(NavCase{"OwnPage", false, "pagemint://localhost/index.html", Navigation::allow},
                    NavCase{"OwnBlob", false, "blob:pagemint://localhost/0b1c", Navigation::allow},
                    NavCase{"Blank", false, "about:blank", Navigation::allow},
                    NavCase{"ExternalHttps", false, "https://evil.test/", Navigation::open_externally},
                    NavCase{"DevServerInRelease", false, "http://localhost:1420/", Navigation::open_externally},
                    NavCase{"DevServerInDevelopment", true, "http://localhost:1420/index.html", Navigation::allow},
                    NavCase{"ForeignBlob", false, "blob:https://evil.test/0b1c", Navigation::refuse},
                    NavCase{"FileUrl", false, "file:///etc/passwd", Navigation::refuse},
                    NavCase{"Data", false, "data:text/html,<p>x</p>", Navigation::refuse}),
    [](const auto& info) { return std::string(info.param.name); });

// A fresh folder per test run, removed at the end.
class ScopeFolders : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the template is passed by its
    // data pointer and then read back.
    std::string tmpl = (fs::temp_directory_path() / "pagemint-scope-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    cache_ = root_ / "cache";
    fs::create_directories(cache_ / "sub");
    // cache-evil shares the cache folder's name as a prefix, showing that admission goes by whole
    // path components.
    fs::create_directories(root_ / "cache-evil");
    fs::create_directories(root_ / "outside");
    // link-out points from inside the cache to outside and link-in points from outside back into
    // it, so the cases can show paths are judged as written.
    fs::create_symlink(root_ / "outside", cache_ / "link-out");
    fs::create_symlink(cache_ / "sub", root_ / "outside" / "link-in");
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing during TearDown.
    fs::remove_all(root_, ec);
  }
  // Builds absolute paths under the temporary root.
  std::string at(const std::string& rel) const { return (root_ / rel).string(); }
  fs::path root_, cache_;
};

TEST_F(ScopeFolders, AdmitsTheCacheFolderAndDialogPathsOnly) {
  FsScope scope(cache_);
  // Grants one file only; neighbours such as other.json and picked.json.bak stay refused.
  scope.allow_file(root_ / "outside" / "picked.json");
  struct Case {
    std::string path;
    bool admitted;
  };
  // A . segment is accepted but any .. segment is refused, even cache/sub/../x.pdf, which would
  // land inside the cache folder; relative and empty paths are refused too.
  const std::vector<Case> cases = {
      {at("cache"), true},
      {at("cache/print-preview-1.pdf"), true},
      {at("cache/sub/deeper/new.pdf"), true},
      {at("cache/./sub/x.pdf"), true},
      {at("outside/picked.json"), true},
      // Judged as written: a link into the cache folder from outside stays outside, and a link
      // inside it passes this check but is never followed by the file operations.
      {at("outside/link-in/x.pdf"), false},
      {at("outside/other.json"), false},
      {at("outside/picked.json.bak"), false},
      {at("cache/../outside/x.pdf"), false},
      {at("cache/sub/../x.pdf"), false},
      {at("cache/link-out/x.pdf"), true},
      {at("cache/link-out"), true},
      {at("cache-evil/x.pdf"), false},
      {at("cache-evil"), false},
      {"cache/x.pdf", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto result = scope.check(c.path);
    EXPECT_EQ(static_cast<bool>(result), c.admitted);
    if (!result) {
      // Each refusal message quotes the path exactly as passed.
      EXPECT_EQ(result.error().message, "forbidden path: " + c.path);
    }
  }
}

TEST_F(ScopeFolders, GrowthIsSeenByLaterChecksOfEveryCopy) {
  // fs_scope is reached through a pointer, so a const Permissions and its copies all see grants
  // added later.
  const Permissions p = resolve_permissions(false, cache_);
  const Permissions copy = p;
  const std::string picked = at("outside/letter.pdf");
  // Before the grant the picked file lies outside the scope.
  ASSERT_FALSE(copy.fs_scope->check(picked));
  p.fs_scope->allow_file(picked);
  EXPECT_TRUE(copy.fs_scope->check(picked));
  // A picked folder admits what lies below it.
  p.fs_scope->allow_directory(root_ / "cache-evil");
  // allow_directory admits paths at any depth below the folder.
  EXPECT_TRUE(copy.fs_scope->check(at("cache-evil/a/b.pdf")));
}

TEST(CacheFolder, FollowsTheCacheHomeVariable) {
  // The old value is kept so the environment is restored for later tests in the same process.
  const char* saved_xdg = std::getenv("XDG_CACHE_HOME");
  const std::string saved = saved_xdg ? saved_xdg : "";
  setenv("XDG_CACHE_HOME", "/srv/cache", 1);
  // An absolute XDG_CACHE_HOME becomes the cache root, with the application's identifier folder
  // appended.
  EXPECT_EQ(app_cache_dir(), fs::path("/srv/cache/com.nuvik.pagemint"));
  setenv("XDG_CACHE_HOME", "relative/cache", 1);  // not absolute: ignored
  // The fallback is the .cache folder under HOME.
  EXPECT_EQ(app_cache_dir(), fs::path(std::getenv("HOME")) / ".cache" / "com.nuvik.pagemint");
  if (saved_xdg) {
    setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CACHE_HOME");
  }
}

}  // namespace
}  // namespace pagemint::context
