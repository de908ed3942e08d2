#pragma once
// Our small PDF writer on qpdf's object layer: one document with one page holding one
// optional-content layer, stroked lines, the fourteen standard fonts (optionally embedded with
// faces of their metrics), embedded TrueType and OpenType fonts (subset when saved) with shaped
// glyph runs and a text map, a fill transparency, RGB images with an optional soft mask, and a
// buffered save into a byte sink. Lengths given to it are millimetres (2.834646 points each) unless a
// function says points. Every stream is Flate-compressed.
//
// Drawing never throws. A number that is not finite (or beyond single precision) cannot be
// written into a PDF: the first such number puts the document into a failed state (see
// error()), later drawing is ignored and save() refuses.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace pagemint::pdf {

// Points per millimetre inside the writer (72 / 25.4 rounded to six decimals).
inline constexpr double WRITER_PT_PER_MM = 2.834646;

enum class StandardFont {
  times_roman,
  times_bold,
  times_italic,
  times_bold_italic,
  helvetica,
  helvetica_bold,
  helvetica_oblique,
  helvetica_bold_oblique,
  courier,
  courier_oblique,
  courier_bold,
  courier_bold_oblique,
  symbol,
  zapf_dingbats,
};

// The PDF base font name, e.g. "Times-Roman".
std::string_view standard_font_base_name(StandardFont font);

// A font added to one document; valid only for that document.
struct FontRef {
  std::uint32_t index = 0;
  bool operator==(const FontRef&) const = default;
};

// One glyph of a shaped run, in visual order; lengths in ems. `code` is what the content shows
// for it: one per glyph and text it stands for, so each use gives back its own text. A glyph
// without advance that stands for no character (a dot or a part of a letter whose text its
// cluster's other glyphs give back) is drawn as a filled outline instead, so no reader takes it
// for text.
struct ShapedGlyph {
  std::uint32_t gid = 0;
  std::uint16_t code = 0;
  double x_advance = 0;
  double x_offset = 0;
  double y_offset = 0;
  bool outline = false;
};

struct ShapedRun {
  FontRef font;
  std::vector<ShapedGlyph> glyphs;
  double advance = 0;  // ems
  bool rtl = false;    // shown in reading order, right to left, so text extraction reads it so
};

// What one run is shaped from. `typed_at` (empty, or one more than `line` has code points) gives
// where each code point's typed text starts in `typed`; `script` is an ISO 15924 tag as HarfBuzz
// spells it, 0 to let the shaper guess.
struct ShapeInput {
  std::u32string_view line;
  std::size_t start = 0, length = 0;
  bool rtl = false;
  std::uint32_t script = 0;
  std::u32string_view typed;
  std::span<const std::size_t> typed_at;
};

struct PointMm {
  double x = 0;
  double y = 0;
};

// Pixels of one picture: 8-bit RGB rows top to bottom, and optionally one 8-bit alpha value per
// pixel used as the picture's soft mask.
struct RgbPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgb;                  // width * height * 3 bytes
  std::optional<std::span<const std::uint8_t>> alpha;  // width * height bytes
  // Large blocks of few colours (a QR code at print density): compressed at zlib's level 3, which
  // there takes a fifth of the default level's time for two fifths more in size.
  bool blocks = false;
};

// Where a picture goes: its lower-left corner at (translate_x, translate_y) millimetres from the
// page's lower-left corner; its natural size is width / dpi by height / dpi inches, multiplied
// by scale_x and scale_y.
struct ImagePlacement {
  double translate_x_mm = 0;
  double translate_y_mm = 0;
  double scale_x = 1;
  double scale_y = 1;
  double dpi = 96;
};

// Where save() writes to.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all of `bytes` or fails with the reason.
  virtual Result<void> write(std::span<const std::uint8_t> bytes) = 0;
};

// A sink that appends to a growable byte vector.
class VectorSink final : public ByteSink {
 public:
  Result<void> write(std::span<const std::uint8_t> bytes) override;
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Collects small writes into a fixed buffer and hands them on to a sink in large pieces.
class BufferedWriter final : public ByteSink {
 public:
  static constexpr std::size_t DEFAULT_CAPACITY = 8 * 1024;
  explicit BufferedWriter(ByteSink& inner, std::size_t capacity = DEFAULT_CAPACITY);
  Result<void> write(std::span<const std::uint8_t> bytes) override;
  // Hands on what is still buffered. Call once, after the last write.
  Result<void> finish();

 private:
  Result<void> flush_buffer();
  ByteSink& inner_;
  std::vector<std::uint8_t> buffer_;
  std::size_t capacity_;
};

class Document {
 public:
  // A document with the given title and one page of the given size holding one layer.
  Document(std::string_view title, double width_mm, double height_mm, std::string_view layer_name);
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  // The first failure met while drawing (a number that is not finite), if any.
  const std::optional<ErrorMessage>& error() const;

  // Graphics state. Colours are reals 0..1; the thickness is in points.
  void set_outline_color(double r, double g, double b);
  void set_fill_color(double r, double g, double b);
  void set_outline_thickness(double points);
  // A stroked open line ("m", "l", "S").
  void add_line(PointMm from, PointMm to);
  // Many horizontal lines from from_x_mm to to_x_mm, each one as add_line draws it: add(y_mm)
  // writes one straight into the content, with the x coordinates formatted once, so millions
  // of lines stay fast. `expected` lines are made room for at the first one.
  class HorizontalLines {
   public:
    void add(double y_mm);

   private:
    friend class Document;
    HorizontalLines(Document& document, double from_x_mm, double to_x_mm, std::uint64_t expected);
    Document& document_;
    std::string from_x_, to_x_, y_;
    std::uint64_t expected_;
    bool ok_ = true;
  };
  HorizontalLines horizontal_lines(double from_x_mm, double to_x_mm, std::uint64_t expected);

  // One of the standard fonts, encoded in WinAnsiEncoding. Each font is added once per document;
  // adding it again answers the same reference.
  Result<FontRef> add_standard_font(StandardFont font);
  // The same font embedded with a face of its metrics (a simple TrueType font, still encoded in
  // WinAnsiEncoding and subset to the codes used), so every reader shows the same glyphs. Symbol
  // and ZapfDingbats are never embedded.
  Result<FontRef> add_standard_font(StandardFont font, std::shared_ptr<const std::vector<std::uint8_t>> face);
  // A TrueType or OpenType font file, embedded as a Type0 font with two-byte glyph ids and
  // subset to the glyphs used when the document is saved. The same file content is embedded once.
  Result<FontRef> add_embedded_font(std::span<const std::uint8_t> bytes);
  // The same for bytes shared with the caller (large fallback faces are not copied); the first
  // face of a collection is used.
  Result<FontRef> add_embedded_font(std::shared_ptr<const std::vector<std::uint8_t>> bytes);

  // Glyph-level text with an embedded font (shaped by the caller's choice of runs).
  // Whether the embedded font maps the character to a glyph.
  bool has_glyph(FontRef font, char32_t cp) const;
  // Shapes one run of `line` (code points [start, start + length), the rest being context) in
  // the given direction, with the ligatures and kerning the canvas turns off left off too.
  // Advances and offsets are in ems. The run's characters are recorded for the text map.
  ShapedRun shape(FontRef font, std::u32string_view line, std::size_t start, std::size_t length, bool rtl);
  // The same for a run of a line whose shaped text may differ from the typed one (a cluster
  // shaped composed): each glyph's text map then holds the typed text of its cluster.
  ShapedRun shape(FontRef font, const ShapeInput& input);
  // Inside a text object: selects the font and shows the run's glyphs from the current text
  // position, leaving the position at the run's end.
  void show_run(const ShapedRun& run, double size_points);
  // A marked span whose text extraction gives `text` (the typed text, in logical order).
  void begin_actual_text(std::u32string_view text);
  void end_marked_content();
  // q / Q, and a fill transparency (0 clear .. 1 opaque) through a graphics state parameter set.
  void save_state();
  void restore_state();
  void set_fill_alpha(double alpha);

  // Text operators. write_text encodes UTF-8 text for the font: WinAnsiEncoding for a standard
  // font, glyph ids from the font's character map for an embedded one; characters the font
  // cannot encode are left out.
  void begin_text();                                          // BT
  void set_font(FontRef font, double size_points);           // Tf
  void set_text_position(double x_mm, double y_mm);          // Td, from millimetres
  void set_text_matrix(double a, double b, double c, double d, double e_points,
                       double f_points);                     // Tm, e and f in points
  void write_text(FontRef font, std::string_view utf8);      // Tj
  void end_text();                                            // ET
  // BT, Tf, Td, Tj, ET in one call.
  void use_text(std::string_view utf8, double size_points, double x_mm, double y_mm, FontRef font);

  // An image XObject drawn at the placement. Fails for an empty picture or buffers that do not
  // match its size.
  Result<void> add_image(const RgbPixels& pixels, const ImagePlacement& placement);

  // Writes the whole document to the sink. The error is the cause only (no prefix).
  Result<void> save(ByteSink& sink);

  // The page's content stream as written so far, uncompressed (for tests and diagnosis).
  std::string_view content() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Encodes UTF-8 text in WinAnsiEncoding, leaving out what it cannot hold (and invalid UTF-8).
std::string encode_win_ansi(std::string_view utf8);

// Decodes UTF-8 into code points, skipping invalid sequences.
std::vector<char32_t> decode_utf8(std::string_view utf8);

// A PDF number in fixed notation with at most six decimals ("0.5", "12", "-3.25"); a whole
// number of 2^31 or more keeps a decimal point ("4294967296.0") so that it is a real, not an
// integer a reader cannot hold; none for a value that is not finite or beyond single precision.
std::optional<std::string> format_number(double value);

}  // namespace pagemint::pdf
