#include "shell/print.hpp"

#include "json/writer.hpp"
#include "shell/channel.hpp"
#include "shell/print_signing_script.hpp"
#include "util/base64.hpp"

namespace pagemint::shell {

std::string print_signing_script(std::string_view key) {
  // The launch's values as one JSON object, the script's only argument: whatever they hold, they
  // stay data.
  std::string config = "{\"handler\":" + json::string_text(PRINT_MESSAGE_HANDLER) + ",\"key\":" + json::string_text(key) + "}";
  // The file is one function expression; the line break keeps a comment at its end from
  // swallowing the call.
  return "(" + std::string(generated::PRINT_SIGNING_SOURCE) + "\n)(" + config + ");\n";
}

std::optional<std::string> signed_print_document(PrintMessage message, std::string_view key) {
  if (!message.key || !same_secret(*message.key, key)) return std::nullopt;
  return std::move(message.document);
}

Result<std::string> print_document_bytes(std::string_view base64) {
  if (base64.size() / 4 * 3 > MAX_PRINT_DOCUMENT)
    return fail("The document to print is larger than " + std::to_string(MAX_PRINT_DOCUMENT >> 20) + " MiB");
  std::string pdf;
  if (!util::decode_base64(base64, pdf, {.strict = true})) return fail("The document to print is no Base64 text");
  // Only the leading "%PDF-" is looked at: the printing system reads the rest in its own processes.
  if (!pdf.starts_with("%PDF-")) return fail("The document to print is no PDF");
  return pdf;
}

}  // namespace pagemint::shell
