/*
 * Hands each command's decoded arguments on to its run_ task, moving them in along with the reply.
 * Every answer and every worker-thread rule is left to those tasks.
 */
#include "commands/commands.hpp"

#include "commands/cancellation.hpp"
#include "commands/generate_pdf.hpp"
#include "commands/image_preview.hpp"
#include "commands/qr_commands.hpp"

namespace pagemint::commands {

void generate_pdf(records::TemplateData template_data, std::optional<std::string> cancellation_token_id,
                  Reply reply, AnswerForm form) {
  // The answer form passes through as given, so a request for raw bytes reaches the PDF task
  // unchanged.
  run_generate_pdf(std::move(template_data), std::move(cancellation_token_id), std::move(reply), form);
}

void generate_qr_code(records::QRCodeOptions options, Reply reply) {
  run_generate_qr_code(std::move(options), std::move(reply));
}

void vectorize_logo(std::vector<std::uint8_t> logo_data, Reply reply) {
  run_vectorize_logo(std::move(logo_data), std::move(reply));
}

void render_image_preview(std::vector<std::uint8_t> image_data, Reply reply) {
  run_render_image_preview(std::move(image_data), std::move(reply));
}

void cancel_pdf_generation(std::string cancellation_token_id, Reply reply) {
  // The id is passed as an lvalue because the task takes it by const reference.
  run_cancel_pdf_generation(cancellation_token_id, std::move(reply));
}

}  // namespace pagemint::commands
