// libFuzzer target: a vector logo's SVG as the page composer places it over a QR code: read,
// measured and drawn (no resource outside the text is ever loaded), then the page saved.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "pdf/images.hpp"
#include "pdf/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pagemint::pdf::Document document("fuzz", 210, 297, "layer");
  auto placed = pagemint::pdf::add_vector_logo(document, std::string_view(reinterpret_cast<const char*>(data), size),
                                               20, 20, 40, 0.3f);
  if (!placed && placed.error().message.empty()) {
    std::fprintf(stderr, "invariant broken: a refusal without a sentence\n");
    std::abort();
  }
  pagemint::pdf::VectorSink sink;
  (void)document.save(sink);
  return 0;
}
