// libFuzzer target: the preset file reader that takes photos and logos out of the file's text.
// Whatever the file, each preview slot has its blob, and the text left is JSON when the file was.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "invariant.hpp"
#include "json/value.hpp"
#include "shell/services/preset_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  // Odd sizes also ask for previews fitted to a canvas scale.
  const auto split = pagemint::shell::services::split_preset(file, size % 2 ? 3.78 : 0);
  if (split.whole) {
    if (!split.blobs.empty()) broken("a whole file with blobs taken out");
    return 0;
  }
  for (std::size_t p : split.previews)
    if (p + 1 >= split.blobs.size()) broken("a preview slot past the blobs");
  // Taking values out leaves JSON wherever the file was JSON as the native reader reads it (the
  // page's reader takes more, such as numbers past the range of a double).
  std::string_view text = file;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!pagemint::json::parse(split.json) && pagemint::json::parse(text)) broken("the text left is no JSON");
  return 0;
}
