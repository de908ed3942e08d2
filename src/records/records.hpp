#pragma once
// The page design as it reaches the native side. Plain value types; decoding lives in decode.hpp.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/shared_bytes.hpp"

namespace pagemint::records {

// Red, green, blue, each 0..255.
struct RgbColor {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const RgbColor&) const = default;
};

enum class GradientDirection { horizontal = 0, vertical = 1, diagonal = 2 };

struct GradientOptions {
  RgbColor start_color;
  RgbColor end_color;
  GradientDirection direction = GradientDirection::horizontal;
  bool operator==(const GradientOptions&) const = default;
};

struct QRCodeOptions {
  std::string data;
  std::uint32_t size = 0;  // side in pixels at 96 per inch
  RgbColor foreground_color;
  RgbColor background_color;
  std::string error_correction;  // "L", "M", "Q", "H" (interpreted by the renderer)
  std::string shape;
  std::optional<GradientOptions> foreground_gradient;
  std::optional<std::vector<std::uint8_t>> logo_data;
  std::optional<float> logo_size_ratio;
  std::optional<std::uint8_t> transparency;  // percent, 0..100 by convention
  std::optional<std::string> corner_style;
  std::optional<bool> logo_vectorized;  // three states: true, false, none
  std::optional<std::string> logo_vector_data;  // SVG text
  bool operator==(const QRCodeOptions&) const = default;
};

struct Margins {
  double top = 0, bottom = 0, left = 0, right = 0;  // millimetres
  bool operator==(const Margins&) const = default;
};

// Millimetres from the left margin rightwards and from the bottom margin upwards.
struct Position {
  double x = 0, y = 0;
  bool operator==(const Position&) const = default;
};

struct TextElement {
  std::string text;
  std::string font;  // a standard PDF font name or a custom family name
  double font_size = 0;  // points
  RgbColor color;
  Position position;
  bool operator==(const TextElement&) const = default;
};

struct ImageElement {
  SharedBytes image_data;  // the image file's bytes, shared with the arguments they came in
  std::optional<double> width;   // mm; none = derived
  std::optional<double> height;  // mm; none = derived
  Position position;
  bool operator==(const ImageElement&) const = default;
};

struct QRCodeElement {
  QRCodeOptions options;
  Position position;
  bool operator==(const QRCodeElement&) const = default;
};

struct Watermark {
  std::string text;
  double font_size = 0;  // points
  RgbColor color;
  double opacity = 0;  // 0..1 by convention
  double angle = 0;    // degrees
  bool operator==(const Watermark&) const = default;
};

struct TemplateData {
  double line_spacing = 0;  // mm
  Margins margins;
  std::optional<double> line_start_offset;  // mm
  std::optional<double> line_end_offset;    // mm
  std::vector<QRCodeElement> qr_codes;
  std::vector<TextElement> text_elements;
  std::vector<ImageElement> image_elements;
  std::optional<Watermark> watermark;
  bool operator==(const TemplateData&) const = default;
};

}  // namespace pagemint::records
