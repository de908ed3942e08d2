/*
 * Tests serving front-end files from a table of brotli-compressed streams. Fixture compresses each
 * file and concatenates the streams into one blob, recording per key its offset, packed size and
 * raw size, and table() wraps that blob in an AssetTable. The Serving cases check path
 * normalization and the fallback chain reported through the miss callback, ServingFailures checks
 * the 404 and 500 answers, and EmbeddedTable compares the table built into the program with the
 * source folder on disk.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "context/assets.hpp"

namespace pagemint::context {
namespace {

std::string brotli(const std::string& raw) {
  // The buffer gets the library's worst-case bound plus slack; on return size holds the actual
  // compressed length, which the resize trims to.
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size()) + 16;
  std::string out(size, '\0');
  // Quality 5 and a 22-bit window only affect the size of the stream, not what decompression must
  // give back.
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, raw.size(),
                                    reinterpret_cast<const uint8_t*>(raw.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A small table made like the build step makes it: sorted keys over one blob.
class Fixture {
 public:
  explicit Fixture(const std::map<std::string, std::string>& files) {
    for (const auto& [key, raw] : files) {
      const std::string packed = brotli(raw);
      // std::map iterates in key order, so the entries come out sorted as the table expects.
      keys_.push_back(key);
      // key stays null until after the loop because keys_ may reallocate while growing, which
      // would leave earlier c_str pointers dangling.
      entries_.push_back({nullptr, blob_.size(), packed.size(), raw.size()});
      blob_ += packed;
    }
    // Each entry's key points into keys_, so the strings must not change after this.
    for (std::size_t i = 0; i < entries_.size(); ++i) entries_[i].key = keys_[i].c_str();
  }
  // Cuts the stream of one entry short, as a damaged build would leave it.
  void truncate(std::string_view key) {
    // Halving the recorded size keeps the offset, so decompression sees a stream that ends early.
    for (auto& e : entries_)
      if (e.key == key) e.size /= 2;
  }
  AssetTable table() const {
    // The table points into blob_ and keys_, so it must not outlive the Fixture.
    return AssetTable(reinterpret_cast<const unsigned char*>(blob_.data()), entries_);
  }

 private:
  std::string blob_;
  std::vector<std::string> keys_;
  std::vector<AssetEntry> entries_;
};

// The font value is built with an explicit length because it contains NUL bytes that a plain
// literal would cut off.
const std::map<std::string, std::string> SITE = {
    {"/index.html", "<!doctype html><p>page</p>"},
    {"/assets/index-3w2YQmg9.css", "body{margin:0}"},
    {"/fonts/Bebas-Neue-400-normal.woff2", std::string("wOF2\0\1\2font", 12)},
    {"/about.html", "<p>about</p>"},
    {"/docs/index.html", "<p>docs</p>"},
    {"/sounds/startup-splash.wav", std::string(70000, 'w')},
};

struct ServeCase {
  const char* name;
  const char* request;
  const char* served_key;
  const char* content_type;
  std::vector<std::string> misses;  // "missed -> next"
};

class Serving : public testing::TestWithParam<ServeCase> {};

TEST_P(Serving, FindsTheFileOrFallsBackToThePage) {
  const ServeCase& c = GetParam();
  Fixture fixture(SITE);
  std::vector<std::string> misses;
  // The callback receives each path that missed and the next candidate tried, in order.
  const auto response = serve_asset(fixture.table(), c.request, [&](std::string_view missed, std::string_view next) {
    misses.push_back(std::string(missed) + " -> " + std::string(next));
  });
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, SITE.at(c.served_key));
  EXPECT_EQ(response.content_type, c.content_type);
  EXPECT_EQ(misses, c.misses);
}

// Normalization drops a trailing slash and the query, decodes percent escapes in either letter
// case, and maps the root or an empty path to /index.html. A missing route tries path.html, then
// path/index.html, then the page, and a malformed escape is kept as written.
INSTANTIATE_TEST_SUITE_P(
    Requests, Serving,
    testing::Values(
        ServeCase{"Root", "/", "/index.html", "text/html; charset=utf-8", {}},
        ServeCase{"Empty", "", "/index.html", "text/html; charset=utf-8", {}},
        ServeCase{"StyleSheetWithTrailingSlash", "/assets/index-3w2YQmg9.css/", "/assets/index-3w2YQmg9.css",
                  "text/css; charset=utf-8", {}},
        ServeCase{"FontWithEncodedHyphens", "/fonts/Bebas%2DNeue%2d400%2Dnormal.woff2",
                  "/fonts/Bebas-Neue-400-normal.woff2", "font/woff2", {}},
        ServeCase{"QueryIsNotPartOfThePath", "/sounds/startup-splash.wav?v=2", "/sounds/startup-splash.wav",
                  "audio/wav", {}},
        ServeCase{"PageWithoutExtension", "/about", "/about.html", "text/html; charset=utf-8",
                  {"/about -> /about.html"}},
        ServeCase{"FolderWithPage", "/docs/", "/docs/index.html", "text/html; charset=utf-8",
                  {"/docs -> /docs.html", "/docs.html -> /docs/index.html"}},
        ServeCase{"UnknownPathGetsThePage", "/editor/settings", "/index.html", "text/html; charset=utf-8",
                  {"/editor/settings -> /editor/settings.html",
                   "/editor/settings.html -> /editor/settings/index.html",
                   "/editor/settings/index.html -> /index.html"}},
        ServeCase{"BrokenEscapeStaysLiteral", "/x%zz", "/index.html", "text/html; charset=utf-8",
                  {"/x%zz -> /x%zz.html", "/x%zz.html -> /x%zz/index.html", "/x%zz/index.html -> /index.html"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file (a font weight that was never shipped) is a 404, so the page sees it missing
// instead of taking the page's HTML for a font; a route without an extension still gets the page.
TEST(ServingFailures, AnswersAMissingFileWithNotFound) {
  Fixture fixture(SITE);
  // A request whose last segment has an extension is treated as a file and answered 404 with no
  // fallback; /x.y/z.css/ shows the trailing slash is dropped before that test, and a dot in a
  // folder name does not count.
  for (const char* request : {"/fonts/Bebas-Neue-700-normal.woff2", "/assets/gone.js", "/x.y/z.css/"}) {
    std::vector<std::string> misses;
    const auto response = serve_asset(fixture.table(), request, [&](std::string_view missed, std::string_view) {
      misses.emplace_back(missed);
    });
    EXPECT_EQ(response.status, 404) << request;
    EXPECT_EQ(response.content_type, "text/plain; charset=utf-8") << request;
    EXPECT_EQ(misses, std::vector<std::string>{}) << request;
  }
  // /x.y/route has no extension in its last segment, so it still gets the page.
  EXPECT_EQ(serve_asset(fixture.table(), "/x.y/route").status, 200);
}

TEST(ServingFailures, AnswersServerErrorWithoutPageOrWithDamagedStream) {
  Fixture no_page(std::map<std::string, std::string>{{"/app.js", "x"}});
  // With no /index.html in the table the fallback has nothing to serve, giving 500 with a fixed
  // message.
  const auto missing = serve_asset(no_page.table(), "/nothing");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, "The embedded front end has no index.html");

  Fixture damaged(SITE);
  damaged.truncate("/sounds/startup-splash.wav");
  const auto broken = serve_asset(damaged.table(), "/sounds/startup-splash.wav");
  EXPECT_EQ(broken.status, 500);
  // The error names the key and the decoder's reason.
  EXPECT_EQ(broken.body, "Failed to decompress asset /sounds/startup-splash.wav: the stream is truncated");
  // Other files of the same table are unaffected.
  EXPECT_EQ(serve_asset(damaged.table(), "/about").body, SITE.at("/about.html"));
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whatever the build embedded (the front end build or the placeholder page) comes back byte for byte.
TEST(EmbeddedTable, ServesEveryFileByteIdenticalToItsSource) {
  namespace fs = std::filesystem;
  // Walks the folder the build embedded and checks each regular file under its slash-separated
  // relative path as key.
  const fs::path source = embedded::source_folder();
  ASSERT_TRUE(fs::is_directory(source)) << source;
  std::size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(source)) {
    if (!item.is_regular_file()) continue;
    ++files;
    // generic_string uses forward slashes on every platform, matching the keys in the table.
    const std::string key = "/" + fs::relative(item.path(), source).generic_string();
    SCOPED_TRACE(key);
    const auto response = serve_asset(key);
    ASSERT_EQ(response.status, 200);
    // Comparing with == inside EXPECT_TRUE keeps large binary bodies out of the failure output.
    EXPECT_TRUE(response.body == read_file(item.path())) << "content differs";
    EXPECT_EQ(response.content_type, content_type_for(key));
  }
  // Equal counts, with every file already found, mean the table holds no extra entries.
  EXPECT_EQ(embedded::table().entries().size(), files);
  EXPECT_NE(embedded::table().find("/index.html"), nullptr);
  EXPECT_EQ(serve_asset("/").body, read_file(source / "index.html"));
}

}  // namespace
}  // namespace pagemint::context
