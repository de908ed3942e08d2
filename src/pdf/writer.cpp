/*
 * Builds a one-page PDF with qpdf. The constructor sets up an empty file with one optional content
 * group (a layer) that is switched on, and one page sized from millimetres. Drawing methods append
 * operators to the State's content string; a failure is stored in State::error, and later calls
 * check failed() and do nothing. Fonts, images and alpha states are only recorded while drawing.
 * save() turns them into resource dictionaries, wraps the content in the layer's marked content,
 * deflates it, and streams the file through qpdf into a ByteSink.
 */
#include "pdf/writer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <stdexcept>

#include <fmt/format.h>
#include <hb.h>

// Ours first: pdf_syntax.hpp tells qpdf which of its interfaces are used.
#include "pdf/pdf_syntax.hpp"
#include "pdf/document_state.hpp"
#include "pdf/embedded_fonts.hpp"
#include "util/utf8.hpp"
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFWriter.hh>

namespace pagemint::pdf {

using namespace detail;

namespace {

// Indexed by the StandardFont's integer value, so the order here must follow that enum's order;
// save and standard_font_base_name both read it that way.
constexpr std::array<std::string_view, 14> BASE_NAMES = {
    "Times-Roman",     "Times-Bold",       "Times-Italic",       "Times-BoldItalic",
    "Helvetica",       "Helvetica-Bold",   "Helvetica-Oblique",  "Helvetica-BoldOblique",
    "Courier",         "Courier-Oblique",  "Courier-Bold",       "Courier-BoldOblique",
    "Symbol",          "ZapfDingbats",
};

// Hands qpdf's output to a ByteSink; a failing sink ends the write with its reason.
class SinkPipeline final : public Pipeline {
 public:
  // No next pipeline: this stage is the end of qpdf's output chain, and every byte goes straight
  // to the sink.
  explicit SinkPipeline(ByteSink& sink) : Pipeline("pagemint output", nullptr), sink_(sink) {}
  void write(unsigned char const* data, size_t len) override {
    // The throw unwinds out of QPDFWriter::write into save's catch, which returns the sink's
    // message as the failure.
    if (auto r = sink_.write(std::span(data, len)); !r) throw std::runtime_error(r.error().message);
  }
  // Nothing is held back here, so there is nothing to pass on at the end.
  void finish() override {}

 private:
  ByteSink& sink_;
};

}  // namespace

// The font's value must be 0 to 13, the array's indices; there is no bounds check.
std::string_view standard_font_base_name(StandardFont font) {
  return BASE_NAMES[static_cast<std::size_t>(font)];
}

std::vector<char32_t> decode_utf8(std::string_view s) {
  std::vector<char32_t> out;
  // A UTF-8 string never has more code points than bytes, so this one reservation is enough.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t len = util::utf8_sequence_at(s, i);
    // Decoding picks up again at the very next byte, so the bytes that follow a bad lead byte
    // still get a chance to start a character.
    if (len == 0) {  // a broken sequence loses its lead byte only
      ++i;
      continue;
    }
    // Keeps the payload bits of a lead byte of length 1 to 4. For example, "é" is C3 A9: C3 & 0x1F
    // = 0x03, then (0x03 << 6) | (A9 & 0x3F) = 0xC0 | 0x29 = U+00E9.
    static constexpr unsigned char LEAD_BITS[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t cp = static_cast<unsigned char>(s[i]) & LEAD_BITS[len];
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Code points that win_ansi_code gives no byte for are dropped, not replaced, so the result can be
// shorter than the text. Its bytes are what write_text records in standard_codes.
std::string encode_win_ansi(std::string_view utf8) {
  std::string out;
  for (char32_t cp : decode_utf8(utf8)) {
    if (auto code = win_ansi_code(cp)) out += static_cast<char>(*code);
  }
  return out;
}

// Callers treat a nullopt here as a number that is not finite.
std::optional<std::string> format_number(double value) {
  std::string s;
  if (!append_number(s, value)) return std::nullopt;
  return s;
}

// --- sinks ---

Result<void> VectorSink::write(std::span<const std::uint8_t> bytes) {
  // A failed growth of the vector becomes an error Result instead of an exception leaving the
  // sink.
  try {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  } catch (const std::exception& e) {
    return fail(std::string("out of memory: ") + e.what());
  }
  return {};
}

// A capacity of 1 stands in for 0, so the size tests in write still work; every non-empty write
// then bypasses the buffer.
BufferedWriter::BufferedWriter(ByteSink& inner, std::size_t capacity)
    : inner_(inner), capacity_(capacity == 0 ? 1 : capacity) {
  buffer_.reserve(capacity_);
}

Result<void> BufferedWriter::flush_buffer() {
  if (buffer_.empty()) return {};
  auto r = inner_.write(buffer_);
  // The buffer is cleared even when the inner write fails, so those bytes are not sent again.
  buffer_.clear();
  return r;
}

Result<void> BufferedWriter::write(std::span<const std::uint8_t> bytes) {
  // Flushing first keeps the bytes in order. With capacity 8, 5 bytes buffered and 4 more written,
  // 9 > 8, so the 5 go out and the 4 are buffered.
  if (buffer_.size() + bytes.size() > capacity_) {
    if (auto r = flush_buffer(); !r) return r;
  }
  // A write this large always comes after a flush, or after finding the buffer empty, so sending
  // it directly keeps the order.
  if (bytes.size() >= capacity_) return inner_.write(bytes);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

// Must be called after the last write, or the buffered tail never reaches the inner sink.
Result<void> BufferedWriter::finish() { return flush_buffer(); }

// --- the document ---

Document::Document(std::string_view title, double width_mm, double height_mm, std::string_view layer_name)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.title = std::string(title);
  s.pdf.emptyPDF();
  s.width_pt = width_mm * WRITER_PT_PER_MM;
  s.height_pt = height_mm * WRITER_PT_PER_MM;
  auto width = format_number(s.width_pt);
  auto height = format_number(s.height_pt);
  // The page box is still built, with 0 sides, so construction can finish; the stored error makes
  // save refuse.
  if (!width || !height) {
    s.error = ErrorMessage{"The page size is not a finite number"};
    width.emplace(1, '0');
    height = width;
  }

  // A single layer is listed both in /Order and in /ON, so viewers show it as a layer that starts
  // visible. save wraps all page content in /OC /OC0 to tie the drawing to it.
  QOH ocg = QOH::newDictionary();
  ocg.replaceKey("/Type", QOH::newName("/OCG"));
  ocg.replaceKey("/Name", QOH::newUnicodeString(std::string(layer_name)));
  s.layer = s.pdf.makeIndirectObject(ocg);
  QOH ocgs = QOH::newArray();
  ocgs.appendItem(s.layer);
  QOH config = QOH::newDictionary();
  config.replaceKey("/Order", ocgs);
  config.replaceKey("/ON", ocgs);
  QOH properties = QOH::newDictionary();
  properties.replaceKey("/OCGs", ocgs);
  properties.replaceKey("/D", config);
  s.pdf.getRoot().replaceKey("/OCProperties", properties);

  QOH page = QOH::newDictionary();
  page.replaceKey("/Type", QOH::newName("/Page"));
  QOH box = QOH::newArray();
  box.appendItem(QOH::newInteger(0));
  box.appendItem(QOH::newInteger(0));
  box.appendItem(QOH::newReal(*width));
  box.appendItem(QOH::newReal(*height));
  page.replaceKey("/MediaBox", box);
  s.page = s.pdf.makeIndirectObject(page);
  // false appends the page after any existing pages; the empty PDF has none, so this becomes page
  // one.
  s.pdf.addPage(s.page, false);
}

Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

const std::optional<ErrorMessage>& Document::error() const { return state_->error; }
std::string_view Document::content() const { return state_->content; }

void Document::set_outline_color(double r, double g, double b) { state_->op({r, g, b}, "RG"); }
void Document::set_fill_color(double r, double g, double b) { state_->op({r, g, b}, "rg"); }
void Document::set_outline_thickness(double points) { state_->op({points}, "w"); }

void Document::add_line(PointMm from, PointMm to) {
  State& s = *state_;
  // If any of the three operators fails, the content is cut back to mark, so no half-written path
  // stays behind.
  std::size_t mark = s.content.size();
  s.op({from.x * WRITER_PT_PER_MM, from.y * WRITER_PT_PER_MM}, "m");
  s.op({to.x * WRITER_PT_PER_MM, to.y * WRITER_PT_PER_MM}, "l");
  s.op({}, "S");
  if (s.failed()) s.content.resize(mark);
}

Document::HorizontalLines Document::horizontal_lines(double from_x_mm, double to_x_mm, std::uint64_t expected) {
  return HorizontalLines(*this, from_x_mm, to_x_mm, expected);
}

Document::HorizontalLines::HorizontalLines(Document& document, double from_x_mm, double to_x_mm,
                                           std::uint64_t expected)
    : document_(document), expected_(expected) {
  // The x values are formatted once for the whole run; ok_ records whether both were finite.
  ok_ = append_number(from_x_, from_x_mm * WRITER_PT_PER_MM) && append_number(to_x_, to_x_mm * WRITER_PT_PER_MM);
}

void Document::HorizontalLines::add(double y_mm) {
  State& s = *document_.state_;
  if (s.failed()) return;
  y_.clear();
  // A non-finite y, or bad x values, sets the error. From then on failed() stops every later add.
  if (!ok_ || !append_number(y_, y_mm * WRITER_PT_PER_MM)) {
    s.error = ErrorMessage{NOT_FINITE};
    return;
  }
  if (expected_ > 0) {
    // One allocation for the whole run, sized by this line (later ones are no longer).
    const std::uint64_t line = from_x_.size() + to_x_.size() + 2 * y_.size() + 10;
    // The count is capped at 2^26 lines, so a huge expected value cannot ask for an unbounded
    // reservation. Reserving happens once, because expected_ is then cleared.
    const std::uint64_t want = s.content.size() + std::min<std::uint64_t>(expected_, std::uint64_t{1} << 26) * line;
    if (want > s.content.capacity()) s.content.reserve(static_cast<std::size_t>(want));
    expected_ = 0;
  }
  // "<from_x> <y> m\n<to_x> <y> l\nS\n" in one growth of the content.
  const std::size_t at = s.content.size();
  // The 10 fixed bytes are " ", " m\n", " " and " l\nS\n" (1 + 3 + 1 + 5), matching the pieces
  // written below.
  s.content.resize(at + from_x_.size() + to_x_.size() + 2 * y_.size() + 10);
  char* p = s.content.data() + at;
  auto put = [&p](std::string_view piece) {
    std::memcpy(p, piece.data(), piece.size());
    p += piece.size();
  };
  put(from_x_);
  put(" ");
  put(y_);
  put(" m\n");
  put(to_x_);
  put(" ");
  put(y_);
  put(" l\nS\n");
}

Result<FontRef> Document::add_standard_font(StandardFont font) {
  State& s = *state_;
  // Each standard font gets one slot. A repeated call returns the same FontRef, whose value is the
  // slot index used for the /F name in set_font and save.
  auto& ref = s.standard_refs[static_cast<std::size_t>(font)];
  if (!ref) {
    ref = static_cast<std::uint32_t>(s.fonts.size());
    s.fonts.push_back({false, static_cast<std::size_t>(font)});
  }
  return FontRef{*ref};
}

Result<FontRef> Document::add_standard_font(StandardFont font, std::shared_ptr<const std::vector<std::uint8_t>> face) {
  auto ref = add_standard_font(font);
  if (!ref) return ref;
  auto i = static_cast<std::size_t>(font);
  // Only the first face given for a font is kept, and only after read_metrics accepts it. Symbol
  // and ZapfDingbats never take one. When the check fails, the standard slot stays registered
  // anyway.
  if (face && font != StandardFont::symbol && font != StandardFont::zapf_dingbats && !state_->standard_faces[i]) {
    if (auto metrics = read_metrics(*face); !metrics) return tl::unexpected(metrics.error());
    state_->standard_faces[i] = std::move(face);
  }
  return ref;
}

Result<FontRef> Document::add_embedded_font(std::span<const std::uint8_t> bytes) {
  State& s = *state_;
  for (std::size_t i = 0; i < s.embedded.size(); ++i) {
    const auto& known = *s.embedded[i]->bytes;
    // Identical bytes reuse the existing font, so the same data passed twice makes one font
    // resource. Only new data is copied into shared storage.
    if (known.size() == bytes.size() && std::equal(known.begin(), known.end(), bytes.begin())) {
      return FontRef{s.embedded_refs[i]};
    }
  }
  return add_embedded_font(std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
}

Result<FontRef> Document::add_embedded_font(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  State& s = *state_;
  if (!bytes) return fail(std::string("the data is not a TrueType or OpenType font"));
  for (std::size_t i = 0; i < s.embedded.size(); ++i) {
    const auto& known = s.embedded[i]->bytes;
    // Pointer equality is checked before the byte comparison to skip it for a buffer that is
    // already shared.
    if (known == bytes || (known->size() == bytes->size() && *known == *bytes)) return FontRef{s.embedded_refs[i]};
  }
  auto metrics = read_metrics(*bytes);
  if (!metrics) return tl::unexpected(metrics.error());
  auto font = std::make_unique<EmbeddedFont>();
  font->bytes = std::move(bytes);
  font->metrics = std::move(*metrics);
  // The blob reads the bytes in place with no destroy callback. The bytes must outlive the
  // HarfBuzz objects, which is why EmbeddedFont keeps the shared pointer beside them.
  font->blob = hb_blob_create(reinterpret_cast<const char*>(font->bytes->data()),
                              static_cast<unsigned>(font->bytes->size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  font->face = hb_face_create(font->blob, 0);
  font->font = hb_font_create(font->face);
  if (hb_face_get_glyph_count(font->face) == 0) return fail(std::string("the font has no glyphs"));
  auto ref = static_cast<std::uint32_t>(s.fonts.size());
  // The slot records where the font sits in embedded, while the returned ref is its position in
  // fonts; embedded_refs maps back from one to the other.
  s.fonts.push_back({true, s.embedded.size()});
  s.embedded.push_back(std::move(font));
  s.embedded_refs.push_back(ref);
  return FontRef{ref};
}

void Document::save_state() { state_->op({}, "q"); }
void Document::restore_state() { state_->op({}, "Q"); }

void Document::set_fill_alpha(double alpha) {
  State& s = *state_;
  if (s.failed()) return;
  // A non-finite alpha counts as opaque. The value is clamped to 0 to 1 and rounded to
  // thousandths, so 0.2504 and 0.25 share one state, keyed 250.
  if (!std::isfinite(alpha)) alpha = 1;
  long thousandths = std::lround(std::clamp(alpha, 0.0, 1.0) * 1000.0);
  // A new name takes the map's size at insertion, giving GS0, GS1 and so on in order of first use.
  // A repeated alpha reuses its name.
  auto [it, added] = s.alpha_states.try_emplace(thousandths, fmt::format("GS{}", s.alpha_states.size()));
  s.content += "/" + it->second + " gs\n";
}

Result<void> Document::add_image(const RgbPixels& pixels, const ImagePlacement& placement) {
  State& s = *state_;
  if (pixels.width == 0 || pixels.height == 0) return fail(std::string("an image needs at least one pixel"));
  std::uint64_t count = std::uint64_t{pixels.width} * pixels.height;
  if (pixels.rgb.size() != count * 3) return fail(std::string("the image's colour data does not match its size"));
  if (pixels.alpha && pixels.alpha->size() != count) {
    return fail(std::string("the image's mask data does not match its size"));
  }
  // Size in points is pixels / dpi × 72 × scale. For example, 300 pixels at 150 dpi with scale 1
  // gives 144 points.
  double w = pixels.width / placement.dpi * 72.0 * placement.scale_x;
  double h = pixels.height / placement.dpi * 72.0 * placement.scale_y;
  double x = placement.translate_x_mm * WRITER_PT_PER_MM;
  double y = placement.translate_y_mm * WRITER_PT_PER_MM;
  if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(x) || !std::isfinite(y)) {
    s.error = ErrorMessage{NOT_FINITE};
    return fail(s.error->message);
  }
  // The checks above still report bad input, but a document that has already failed draws nothing
  // and returns success here.
  if (s.failed()) return {};

  auto image_dict = [&](QOH stream, std::uint32_t width, std::uint32_t height, const char* space) {
    QOH dict = stream.getDict();
    dict.replaceKey("/Type", QOH::newName("/XObject"));
    dict.replaceKey("/Subtype", QOH::newName("/Image"));
    dict.replaceKey("/Width", QOH::newInteger(width));
    dict.replaceKey("/Height", QOH::newInteger(height));
    dict.replaceKey("/ColorSpace", QOH::newName(space));
    dict.replaceKey("/BitsPerComponent", QOH::newInteger(8));
    dict.replaceKey("/Interpolate", QOH::newBool(false));
  };
  try {
    auto rgb = pixels.blocks ? deflate_parts({pixels.rgb}, 3) : deflate(pixels.rgb);
    if (!rgb) return tl::unexpected(rgb.error());
    QOH image = flate_stream(s.pdf, std::move(*rgb));
    image_dict(image, pixels.width, pixels.height, "/DeviceRGB");
    if (pixels.alpha) {
      auto alpha = deflate(*pixels.alpha);
      if (!alpha) return tl::unexpected(alpha.error());
      QOH mask = flate_stream(s.pdf, std::move(*alpha));
      image_dict(mask, pixels.width, pixels.height, "/DeviceGray");
      // The grey mask gives each pixel its opacity, using the same width and height as the colour
      // data.
      image.getDict().replaceKey("/SMask", mask);
    }
    std::string name = fmt::format("Im{}", s.image_count++);
    s.image_resources.replaceKey("/" + name, image);
    s.op({}, "q");
    // The image occupies the unit square, so this matrix stretches it to w by h points and places
    // its lower left corner at (x, y).
    s.op({w, 0, 0, h, x, y}, "cm");
    s.content += "/" + name + " Do\n";
    s.op({}, "Q");
  } catch (const std::exception& e) {
    return fail(std::string("the image could not be stored: ") + e.what());
  }
  return {};
}

Result<void> Document::save(ByteSink& sink) {
  State& s = *state_;
  // Any error stored while drawing stops the save before anything reaches the sink.
  if (s.error) return fail(s.error->message);
  try {
    QPDF& pdf = s.pdf;
    QOH info = QOH::newDictionary();
    info.replaceKey("/Title", QOH::newUnicodeString(s.title));
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));

    QOH fonts = QOH::newDictionary();
    for (std::size_t i = 0; i < s.fonts.size(); ++i) {
      const State::Slot& slot = s.fonts[i];
      // /F{i} is the name set_font writes with Tf, so the order of fonts must not change between
      // drawing and saving.
      std::string key = fmt::format("/F{}", i);
      if (!slot.embedded) {
        auto font = static_cast<StandardFont>(slot.index);
        QOH dict = QOH::newDictionary();
        dict.replaceKey("/Type", QOH::newName("/Font"));
        dict.replaceKey("/Subtype", QOH::newName("/Type1"));
        dict.replaceKey("/BaseFont", QOH::newName(fmt::format("/{}", standard_font_base_name(font))));
        // The two symbolic fonts keep their own built-in encodings.
        if (font != StandardFont::symbol && font != StandardFont::zapf_dingbats) {
          dict.replaceKey("/Encoding", QOH::newName("/WinAnsiEncoding"));
        }
        if (const auto& face = s.standard_faces[slot.index]) {
          // The embedded face replaces the plain dictionary. It is given the WinAnsi codes that
          // write_text marked as used.
          auto embedded = embed_standard_face(pdf, face, s.standard_codes[slot.index]);
          if (!embedded) return tl::unexpected(embedded.error());
          dict = *embedded;
        }
        fonts.replaceKey(key, pdf.makeIndirectObject(dict));
        continue;
      }
      auto embedded = embed_font(pdf, *s.embedded[slot.index]);
      if (!embedded) return tl::unexpected(embedded.error());
      fonts.replaceKey(key, pdf.makeIndirectObject(*embedded));
    }

    QOH resources = QOH::newDictionary();
    if (!s.fonts.empty()) resources.replaceKey("/Font", fonts);
    if (s.image_count > 0) resources.replaceKey("/XObject", s.image_resources);
    if (!s.alpha_states.empty()) {
      QOH states = QOH::newDictionary();
      for (const auto& [thousandths, name] : s.alpha_states) {
        QOH gs = QOH::newDictionary();
        gs.replaceKey("/Type", QOH::newName("/ExtGState"));
        // The /ca value comes back from the key, so 250 is written as 0.25.
        gs.replaceKey("/ca", QOH::newReal(format_number(static_cast<double>(thousandths) / 1000.0).value_or("1")));
        states.replaceKey("/" + name, pdf.makeIndirectObject(gs));
      }
      resources.replaceKey("/ExtGState", states);
    }
    QOH props = QOH::newDictionary();
    props.replaceKey("/OC0", s.layer);
    resources.replaceKey("/Properties", props);
    s.page.replaceKey("/Resources", resources);

    // Wraps the whole page in the layer's marked content, so everything drawn belongs to it.
    auto content = deflate_parts({as_bytes("/OC /OC0 BDC\n"), as_bytes(s.content), as_bytes("EMC\n")});
    if (!content) return tl::unexpected(content.error());
    s.page.replaceKey("/Contents", flate_stream(pdf, std::move(*content)));

    SinkPipeline pipeline(sink);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&pipeline);
    // Object streams need PDF 1.5 or later, so the version is raised to match the generate mode.
    writer.setMinimumPDFVersion("1.5");
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setCompressStreams(true);
    writer.setDecodeLevel(qpdf_dl_none);
    // A deterministic ID is computed from the file's content, so the same document saves to the
    // same bytes each time.
    writer.setDeterministicID(true);
    writer.write();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return {};
}

}  // namespace pagemint::pdf
