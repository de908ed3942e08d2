/*
 * Gives the composer's tests scratch folders, a shell runner, and checks built on them that hand a
 * PDF to qpdf, mutool and pdftoppm. judge_pdf and uncompressed_pdf write the bytes into a
 * ScratchDir, run a command through run, and read back the result before the folder is removed at
 * scope end. render_page instead writes its image next to the given PDF. WorkingDir changes the
 * process-wide current folder until it is destroyed.
 */
#include "support.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace pagemint::pdf::testing {

ScratchDir::ScratchDir() {
  // mkdtemp replaces the trailing XXXXXX in place and creates that folder, so the pattern string
  // itself becomes the path.
  std::string pattern = (std::filesystem::temp_directory_path() / "pagemint-pdf-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // Set PAGEMINT_KEEP_SCRATCH to look at what a test wrote.
  if (std::getenv("PAGEMINT_KEEP_SCRATCH")) {
    std::fprintf(stderr, "kept %s\n", path_.c_str());
    return;
  }
  // The error_code overload keeps remove_all from throwing inside a destructor; a folder that
  // cannot be removed is left behind.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path ScratchDir::write(std::string_view name, std::span<const std::uint8_t> bytes) const {
  auto file = path_ / std::string(name);
  // A name such as "a/b.pdf" needs its subfolder made first; failures of the stream itself go
  // unreported.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return file;
}

// previous_ is taken in the initialiser list, before the change, so the destructor can restore it.
WorkingDir::WorkingDir(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}
WorkingDir::~WorkingDir() { std::filesystem::current_path(previous_); }

CommandResult run(const std::string& command) {
  CommandResult result;
  // Appending 2>&1 puts the command's standard error into output as well, so tool warnings count
  // in the checks below.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  // If the shell cannot be started, status stays -1 and output stays empty.
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  int status = pclose(pipe);
  // A command ended by a signal also gets -1; otherwise status is its exit code.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string judge_pdf(std::span<const std::uint8_t> pdf) {
  ScratchDir dir;
  auto file = dir.write("judged.pdf", pdf);
  std::string complaints;
  auto check = run("qpdf --check '" + file.string() + "'");
  // qpdf can exit with 0 and still warn, so the success sentence must appear too; otherwise
  // everything it said is a complaint.
  if (check.status != 0 || check.output.find("No syntax or stream encoding errors found") == std::string::npos) {
    complaints += check.output;
  }
  // At 20 dpi the drawing is cheap: only whether mutool draws the file silently matters, not the
  // picture.
  auto draw = run("mutool draw -q -r 20 -o '" + (dir.path() / "judged.png").string() + "' '" + file.string() + "'");
  // Debian's mutool is built without colour management and says so for every file.
  std::string said = std::regex_replace(draw.output, std::regex("warning: ICC support is not available\n"), "");
  if (draw.status != 0 || !said.empty()) complaints += said;
  return complaints;
}

std::string uncompressed_pdf(std::span<const std::uint8_t> pdf) {
  ScratchDir dir;
  auto in = dir.write("in.pdf", pdf);
  auto out = dir.path() / "out.pdf";
  // The QDF form with object streams disabled leaves every object and stream as readable text.
  auto r = run("qpdf --qdf --object-streams=disable '" + in.string() + "' '" + out.string() + "'");
  if (r.status != 0) throw std::runtime_error("qpdf --qdf failed: " + r.output);
  auto bytes = read_file(out);
  return {bytes.begin(), bytes.end()};
}

VectorSinkProbe::VectorSinkProbe(Document& document) {
  VectorSink sink;
  auto saved = document.save(sink);
  if (!saved) throw std::runtime_error(saved.error().message);
  bytes = std::move(sink.bytes());
  text = uncompressed_pdf(bytes);
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

records::TemplateData empty_template() {
  records::TemplateData t;
  t.line_spacing = 10;
  t.margins = {20, 20, 20, 20};
  return t;
}

std::vector<std::uint8_t> solid_png(std::uint32_t width, std::uint32_t height, records::RgbColor color,
                                    std::optional<std::uint8_t> alpha) {
  image::Image img;
  img.width = width;
  img.height = height;
  img.channels = alpha ? 4 : 3;
  // The 64-bit count keeps width times height from overflowing, e.g. 70000 by 70000.
  for (std::uint64_t i = 0; i < std::uint64_t{width} * height; ++i) {
    img.pixels.insert(img.pixels.end(), {color.r, color.g, color.b});
    if (alpha) img.pixels.push_back(*alpha);
  }
  auto png = image::encode_png(img);
  if (!png) throw std::runtime_error(png.error().message);
  return *png;
}

std::filesystem::path system_test_font() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

image::Image render_page(const std::filesystem::path& pdf, int dpi, Renderer renderer) {
  auto base = pdf.parent_path() / (pdf.stem().string() + "-render");
  const std::string png = base.string() + ".png";
  // With -singlefile pdftoppm writes base plus ".png" without a page suffix, the same name mutool
  // is told to write, so both are read back from one path.
  auto r = renderer == Renderer::poppler
               ? run("pdftoppm -png -singlefile -r " + std::to_string(dpi) + " '" + pdf.string() + "' '" +
                     base.string() + "'")
               : run("mutool draw -q -r " + std::to_string(dpi) + " -o '" + png + "' '" + pdf.string() + "' 1");
  if (r.status != 0) throw std::runtime_error("rendering failed: " + r.output);
  auto bytes = read_file(png);
  auto decoded = image::decode_image(bytes);
  if (!decoded) throw std::runtime_error(decoded.error().message);
  return *decoded;
}

}  // namespace pagemint::pdf::testing
