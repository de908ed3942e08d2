// Compiles config/windows/pagemint.rc with mingw's windres (when installed) and reads the
// compiled resources back: the icon group, the version block and the manifest.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "context/app_context.hpp"

namespace pagemint::context {
namespace {

namespace fs = std::filesystem;

// These numbers are the standard Windows resource type codes that the tests look up.
constexpr int RT_ICON = 3, RT_GROUP_ICON = 14, RT_VERSION = 16, RT_MANIFEST = 24;

struct Resource {
  int type = 0;
  // Named (string) types and ids are stored as -1, so find never matches them.
  int id = 0;  // only numbered resources are used here
  std::vector<std::uint8_t> data;
};

// Reads little-endian; the top byte is widened to 32 bits before shifting because an int shifted
// left by 24 from a byte of 0x80 or more would overflow.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Reads a .res file: a sequence of headers (sizes, type, name, flags) each followed by its data.
std::vector<Resource> read_res(const std::vector<std::uint8_t>& b) {
  std::vector<Resource> out;
  std::size_t at = 0;
  // Each entry starts with its data size and its header size; the type and name follow, and the
  // data begins header_size bytes after the entry's start.
  while (at + 8 <= b.size()) {
    std::uint32_t data_size = u32(b, at), header_size = u32(b, at + 4);
    std::size_t p = at + 8;
    // A type or name is either the 0xFFFF marker followed by a 16-bit number (4 bytes in all) or a
    // zero-terminated UTF-16 string, which is skipped.
    auto ordinal = [&](int& value) {
      if (u16(b, p) == 0xFFFF) {
        value = u16(b, p + 2);
        p += 4;
      } else {
        value = -1;
        while (u16(b, p) != 0) p += 2;
        p += 2;
      }
    };
    Resource r;
    ordinal(r.type);
    ordinal(r.id);
    std::size_t data_at = at + header_size;
    r.data.assign(b.begin() + static_cast<long>(data_at), b.begin() + static_cast<long>(data_at + data_size));
    // Entries with no data, such as the empty leading entry of a .res file, are left out.
    if (data_size > 0) out.push_back(std::move(r));
    // Entries are aligned to 4 bytes; for example, data ending at offset 0x45 puts the next header
    // at (0x45 + 3) & ~3 = 0x48.
    at = (data_at + data_size + 3) & ~std::size_t{3};
  }
  return out;
}

// Produces little-endian UTF-16 by adding a zero byte after each character, which is right only
// for ASCII input.
std::string utf16(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

std::optional<std::string> find_windres() {
  // The cross-compiler's name is tried before the plain one; the shell's exit status 0 from
  // command -v means the tool was found, and its output is discarded.
  for (const char* name : {"x86_64-w64-mingw32-windres", "windres"}) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) return std::string(name);
  }
  return std::nullopt;
}

class WindowsResources : public testing::Test {
 protected:
  // Runs once for the whole suite, compiling into a temporary folder named by the process id so
  // that parallel runs do not collide.
  static void SetUpTestSuite() {
    auto windres = find_windres();
    if (!windres) return;
    fs::path dir = fs::temp_directory_path() / ("pagemint-rc-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    res_path = dir / "pagemint.res";
    coff_path = dir / "pagemint-res.o";
    std::string base = std::string("cd '") + PAGEMINT_SOURCE_DIR + "/config/windows' && " + *windres +
                       " --preprocessor=cpp pagemint.rc";
    compiled_res = std::system((base + " -O res -o '" + res_path.string() + "'").c_str()) == 0;
    // The COFF object is only checked for successful compilation; the tests read back just the
    // .res output.
    compiled_coff = std::system((base + " -O coff -o '" + coff_path.string() + "'").c_str()) == 0;
    // This is set even when compilation failed, so each test then fails in SetUp instead of being
    // skipped.
    available = true;
  }

  static void TearDownTestSuite() {
    std::error_code ec;
    if (!res_path.empty()) fs::remove_all(res_path.parent_path(), ec);
  }

  void SetUp() override {
    if (!available) GTEST_SKIP() << "mingw's windres is not installed";
    ASSERT_TRUE(compiled_res);
    std::ifstream in(res_path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Every test parses its own copy of the compiled resources.
    resources = read_res(bytes);
  }

  const Resource* find(int type, int id) const {
    for (const auto& r : resources) {
      if (r.type == type && r.id == id) return &r;
    }
    return nullptr;
  }

  static inline bool available = false, compiled_res = false, compiled_coff = false;
  static inline fs::path res_path, coff_path;
  std::vector<Resource> resources;
};

TEST_F(WindowsResources, CompileToAnObjectFile) { EXPECT_TRUE(compiled_coff); }

// Group data is a 6-byte header (with the type at offset 2 and the count at 4), followed by
// 14-byte entries whose bit count sits at +6 and image id at +12; a width or height byte of 0
// means 256.
TEST_F(WindowsResources, IconGroupHoldsSixPngImages) {
  const Resource* group = find(RT_GROUP_ICON, ICON_GROUP_ID);
  ASSERT_NE(group, nullptr);
  const auto& g = group->data;
  ASSERT_GE(g.size(), 6u);
  EXPECT_EQ(u16(g, 2), 1);  // icons, not cursors
  ASSERT_EQ(u16(g, 4), 6);
  std::vector<int> sizes;
  for (int i = 0; i < 6; ++i) {
    std::size_t e = 6 + static_cast<std::size_t>(i) * 14;
    int w = g[e] == 0 ? 256 : g[e], h = g[e + 1] == 0 ? 256 : g[e + 1];
    EXPECT_EQ(w, h);
    EXPECT_EQ(u16(g, e + 6), 32) << "bits per pixel";
    sizes.push_back(w);
    const Resource* image = find(RT_ICON, u16(g, e + 12));
    ASSERT_NE(image, nullptr);
    ASSERT_GE(image->data.size(), 24u);
    EXPECT_EQ(std::memcmp(image->data.data(), "\x89PNG\r\n\x1a\n", 8), 0) << "image " << i << " is a PNG";
    // A PNG stores its width big-endian at byte 16, so the little-endian read is compared with the
    // swapped width; for w = 16 both sides are 0x10000000.
    EXPECT_EQ(u32(image->data, 16), static_cast<std::uint32_t>(__builtin_bswap32(static_cast<std::uint32_t>(w))));
  }
  // The images must appear in the same order as ICON_GROUP_SIZES.
  EXPECT_EQ(sizes, (std::vector<int>(ICON_GROUP_SIZES.begin(), ICON_GROUP_SIZES.end())));
}

TEST_F(WindowsResources, VersionBlock) {
  const Resource* version = find(RT_VERSION, 1);
  ASSERT_NE(version, nullptr);
  std::string text(version->data.begin(), version->data.end());
  // VS_FIXEDFILEINFO: signature, then the numeric file and product versions 0.5.0.0.
  auto sig = text.find(std::string("\xBD\x04\xEF\xFE", 4));
  ASSERT_NE(sig, std::string::npos);
  // Each version word packs two parts as (high << 16) | low, so 0.5 becomes 5 in the high word.
  EXPECT_EQ(u32(version->data, sig + 8), (0u << 16) | 5u);  // file version, high: 0.5
  EXPECT_EQ(u32(version->data, sig + 12), 0u);              // file version, low: .0.0
  EXPECT_EQ(u32(version->data, sig + 16), (0u << 16) | 5u); // product version, high
  EXPECT_EQ(u32(version->data, sig + 20), 0u);
  EXPECT_NE(text.find(utf16("000004b0")), std::string::npos) << "language neutral, Unicode";
  for (auto [key, value] : std::map<std::string, std::string>{{"CompanyName", "nuvik"},
                                                              {"FileDescription", "Pagemint"},
                                                              {"FileVersion", "0.5.0-beta.1"},
                                                              {"ProductName", "Pagemint"},
                                                              {"ProductVersion", "0.5.0-beta.1"}}) {
    SCOPED_TRACE(key);
    // The UTF-16 terminator after the key makes this match a whole string, not the start of a
    // longer one.
    auto k = text.find(utf16(key) + std::string(2, '\0'));
    ASSERT_NE(k, std::string::npos);
    auto val = text.find(utf16(value) + std::string(2, '\0'), k);
    ASSERT_NE(val, std::string::npos);
    // The value is searched for from its key onward and must sit within 64 bytes, so it belongs to
    // this key rather than to a later entry.
    EXPECT_LT(val - k, 64u) << "the value follows its key";
  }
}

TEST_F(WindowsResources, ManifestAsksForCommonControls6) {
  const Resource* manifest = find(RT_MANIFEST, 1);
  ASSERT_NE(manifest, nullptr);
  std::string xml(manifest->data.begin(), manifest->data.end());
  EXPECT_NE(xml.find("name=\"Microsoft.Windows.Common-Controls\""), std::string::npos);
  EXPECT_NE(xml.find("version=\"6.0.0.0\""), std::string::npos);
  EXPECT_NE(xml.find("processorArchitecture=\"*\""), std::string::npos);
  // Any trustInfo or application element in the manifest fails these checks.
  EXPECT_EQ(xml.find("<trustInfo"), std::string::npos) << "nothing else is declared";
  EXPECT_EQ(xml.find("<application"), std::string::npos) << "nothing else is declared";
}

}  // namespace
}  // namespace pagemint::context
