// libFuzzer target: the SVG reader that counts what the pictures inside an SVG would take to
// decode, and the pictures' own headers as it reads them.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "image/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto checked = pagemint::image::check_svg_embedded_pictures(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!checked && checked.error().message.empty()) {
    std::fprintf(stderr, "invariant broken: a refusal without a sentence\n");
    std::abort();
  }
  return 0;
}
