// A preset's text written from its parts and the bytes of its pictures: the file is the text
// with each picture's standard Base64 between the parts.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/app_context.hpp"
#include "json/writer.hpp"
#include "shell/invoke_channel.hpp"
#include "shell/services/internal.hpp"
#include "shell/services/services.hpp"

namespace pagemint::shell::services {
namespace {

struct Folder {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("pagemint-write-" + std::to_string(std::random_device{}()));
  std::string path = (dir / "letter.json").string();
  decltype(context::build_app_context()) ctx = context::build_app_context();

  Folder() {
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(ctx);
    if (ctx) ctx->permissions.fs_scope->allow_directory(dir);
  }
  ~Folder() { std::filesystem::remove_all(dir); }

  // write_text_file with `data` as given (JSON text), the pictures as blobs beside it.
  Answer write(const std::string& data, const std::vector<SharedBytes>& pictures = {}) const {
    auto args = Args::parse("plugin:fs|write_text_file", R"({"path":)" + json::string_text(path) + R"(,"data":)" + data + "}",
                            pictures);
    EXPECT_TRUE(args) << args.error().message;
    return run_fs(ctx->permissions, "write_text_file", *args, false);
  }
  std::string contents() const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

std::string blob(int i) { return R"({"\u0000bytes":)" + std::to_string(i) + "}"; }

TEST(PresetWrite, PutsEachPicturesBase64BetweenTheParts) {
  Folder folder;
  // Large enough to be encoded in slices on several threads, of a length that needs padding.
  std::vector<std::uint8_t> photo((std::size_t{7} << 20) + 1);
  std::mt19937 rng(3);
  for (auto& b : photo) b = static_cast<std::uint8_t>(rng());
  const std::vector<SharedBytes> pictures = {SharedBytes{1, 2, 3, 4}, SharedBytes(photo), SharedBytes{255, 216}};
  auto written = folder.write(R"({"parts":["{\n  \"a\": \"","\",\n  \"b\": \"","\",\n  \"é\": \"","\"\n}"],"pictures":[)" +
                              blob(0) + "," + blob(1) + "," + blob(2) + "]}",
                              pictures);
  ASSERT_TRUE(written) << written.error().message;
  const std::string photo_text = base64_text({reinterpret_cast<const char*>(photo.data()), photo.size()});
  EXPECT_EQ(folder.contents(), "{\n  \"a\": \"AQIDBA==\",\n  \"b\": \"" + photo_text + "\",\n  \"é\": \"/9g=\"\n}");

  // A design without pictures: one part.
  ASSERT_TRUE(folder.write(R"({"parts":["{\n}"],"pictures":[]})"));
  EXPECT_EQ(folder.contents(), "{\n}");
  // A plain text is written as it is, over the file.
  ASSERT_TRUE(folder.write(R"("{}")"));
  EXPECT_EQ(folder.contents(), "{}");
}

TEST(PresetWrite, RefusesPartsThatDoNotFitThePictures) {
  Folder folder;
  const std::string why = "invalid args `data` for command `plugin:fs|write_text_file`: ";
  const std::string pieces = "expected parts (texts) and pictures (byte arrays), one part more than pictures";
  struct Case {
    const char* name;
    std::string data;
    std::string error;
  };
  const Case cases[] = {
      {"as_many_parts_as_pictures", R"({"parts":["a"],"pictures":[[1]]})", why + pieces},
      {"no_pictures_member", R"({"parts":["a"]})", why + pieces},
      {"a_part_that_is_no_text", R"({"parts":["a",1],"pictures":[[1]]})", why + "expected a text part, found integer `1`"},
      {"a_picture_that_is_no_bytes", R"({"parts":["a","b"],"pictures":["AQ=="]})",
       why + "expected a picture's bytes, found string \"AQ==\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = folder.write(c.data);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, c.error);
  }
  EXPECT_FALSE(std::filesystem::exists(folder.path));
}

}  // namespace
}  // namespace pagemint::shell::services
