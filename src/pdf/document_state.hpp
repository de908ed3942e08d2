#pragma once
// The state of a Document, shared by the files that implement it: the qpdf document and page,
// the content written so far, and the fonts, images and transparencies it uses.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf/embedded_fonts.hpp"
#include "pdf/pdf_syntax.hpp"
#include "pdf/writer.hpp"

namespace pagemint::pdf {

struct Document::State {
  using QOH = detail::QOH;
  using EmbeddedFont = detail::EmbeddedFont;


  QPDF pdf;
  QOH page;
  QOH layer;
  QOH image_resources = QOH::newDictionary();
  std::string content;
  std::optional<ErrorMessage> error;
  std::string title;
  double width_pt = 0, height_pt = 0;

  struct Slot {
    bool embedded = false;
    std::size_t index = 0;  // into standard fonts (as StandardFont) or embedded
  };
  std::vector<Slot> fonts;
  std::array<std::optional<std::uint32_t>, 14> standard_refs{};
  std::array<std::shared_ptr<const std::vector<std::uint8_t>>, 14> standard_faces{};
  std::array<std::array<bool, 256>, 14> standard_codes{};
  std::vector<std::unique_ptr<EmbeddedFont>> embedded;
  std::vector<std::uint32_t> embedded_refs;
  std::size_t image_count = 0;
  std::map<long, std::string> alpha_states;  // alpha in thousandths -> resource name
  std::array<double, 6> text_matrix{1, 0, 0, 1, 0, 0};
  std::string outlines;  // glyphs drawn as shapes, painted once the text object ends

  bool failed() const { return error.has_value(); }

  // Appends numbers separated by blanks, then the operator; nothing when a number is not finite.
  void op(std::initializer_list<double> numbers, std::string_view name) {
    if (failed()) return;
    const std::size_t mark = content.size();
    for (double v : numbers) {
      if (!detail::append_number(content, v)) {
        content.resize(mark);
        error = ErrorMessage{detail::NOT_FINITE};
        return;
      }
      content += ' ';
    }
    content += name;
    content += '\n';
  }

  const Slot* slot(FontRef ref) const { return ref.index < fonts.size() ? &fonts[ref.index] : nullptr; }

  // Queues a glyph of the font as a filled path at (x, y) in the current text space.
  void add_outline(const EmbeddedFont& font, std::uint32_t gid, double x, double y, double scale);
};

}  // namespace pagemint::pdf
