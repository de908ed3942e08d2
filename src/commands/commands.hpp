#pragma once
// The commands, called by the router on a runtime worker with their decoded arguments.
// Each answers through `reply` exactly once, from any thread (use the wire forms of router.hpp),
// and must not block the worker: CPU-heavy work goes to runtime::spawn_blocking.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/records.hpp"
#include "util/invoke.hpp"

namespace pagemint::commands {

// How a value of bytes is answered: as a JSON array of numbers, or, when the page asked for it,
// as the raw bytes (util/invoke.hpp).
enum class AnswerForm { json, raw_bytes };

// Answers the PDF document's bytes.
void generate_pdf(records::TemplateData template_data, std::optional<std::string> cancellation_token_id,
                  Reply reply, AnswerForm form = AnswerForm::json);

// Answers the PNG image's bytes.
void generate_qr_code(records::QRCodeOptions options, Reply reply);

// Answers the SVG document as text.
void vectorize_logo(std::vector<std::uint8_t> logo_data, Reply reply);

// Answers a PNG preview of a picture the webview cannot show.
void render_image_preview(std::vector<std::uint8_t> image_data, Reply reply);

// Answers null.
void cancel_pdf_generation(std::string cancellation_token_id, Reply reply);

}  // namespace pagemint::commands
