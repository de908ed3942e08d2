// libFuzzer target: a custom font file's bytes as text elements use them: shaped for a few
// scripts, drawn, and embedded (subset) when the page is saved.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "pdf/fonts.hpp"
#include "pdf/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pagemint::pdf::Document document("fuzz", 210, 297, "layer");
  pagemint::pdf::TextFont font;
  font.custom = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  font.custom_name = "Fuzz";
  auto drawn = pagemint::pdf::draw_text(document, "Pagemint fi\tffl\n\xC3\xA9t\xC3\xA9 \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",
                                        font, 12, pagemint::pdf::TextFrame{}, "fuzz");
  if (!drawn && drawn.error().message.empty()) {
    std::fprintf(stderr, "invariant broken: a refusal without a sentence\n");
    std::abort();
  }
  pagemint::pdf::VectorSink sink;
  (void)document.save(sink);
  return 0;
}
