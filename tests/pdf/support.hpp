#pragma once
// Helpers for the composer's tests: scratch folders, small fixtures made on the spot, and the
// outside tools (qpdf, poppler, mupdf) that judge the documents we write.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.hpp"
#include "pdf/writer.hpp"
#include "records/records.hpp"

namespace pagemint::pdf::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(std::string_view name, std::span<const std::uint8_t> bytes) const;

 private:
  std::filesystem::path path_;
};

// Changes the working folder for as long as it lives.
class WorkingDir {
 public:
  explicit WorkingDir(const std::filesystem::path& dir);
  ~WorkingDir();

 private:
  std::filesystem::path previous_;
};

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and standard error together
};
// Runs a shell command made only of our own paths and fixed options.
CommandResult run(const std::string& command);

// What qpdf --check and mutool say is wrong with a PDF: empty when both are content.
std::string judge_pdf(std::span<const std::uint8_t> pdf);

// The saved document with every stream and object stream uncompressed (qpdf's QDF form), as text.
std::string uncompressed_pdf(std::span<const std::uint8_t> pdf);

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

// Saves a document and keeps its uncompressed text.
struct VectorSinkProbe {
  explicit VectorSinkProbe(Document& document);
  std::vector<std::uint8_t> bytes;
  std::string text;
};

// A template with 20 mm margins, 10 mm spacing and nothing on it.
records::TemplateData empty_template();

// A PNG of the given size filled with one colour (RGB, or RGBA with the given alpha).
std::vector<std::uint8_t> solid_png(std::uint32_t width, std::uint32_t height, records::RgbColor color,
                                    std::optional<std::uint8_t> alpha = std::nullopt);

// A font file installed on this machine by the build dependencies (DejaVu Sans).
std::filesystem::path system_test_font();

enum class Renderer { poppler, mupdf };

// The page of a PDF rendered by pdftoppm (or mutool draw) at `dpi`, as an 8-bit image.
image::Image render_page(const std::filesystem::path& pdf, int dpi, Renderer renderer = Renderer::poppler);

}  // namespace pagemint::pdf::testing
