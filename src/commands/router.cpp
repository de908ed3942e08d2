/*
 * Turns a shell invoke into a call of one of five commands. invoke_handler matches the name and
 * moves the invoke and reply into a task on the runtime's workers. That task reads each argument
 * through an ArgumentReader in the command's order, and either answers the first failure or hands
 * the values and the reply to the command. The reader parses the JSON text on its first lookup and
 * keeps that result for every later key.
 */
#include "commands/router.hpp"

#include <cstring>

#include "commands/commands.hpp"
#include "json/blobs.hpp"
#include "json/writer.hpp"
#include "records/decode.hpp"
#include "runtime/runtime.hpp"

namespace pagemint::commands {

namespace {

// Each name's length is its case label in match_command, so the five lengths must stay distinct;
// two names of equal length would not compile as duplicate cases.
constexpr std::string_view kGeneratePdf = "generate_pdf";                    // 12 bytes
constexpr std::string_view kVectorizeLogo = "vectorize_logo";                // 14 bytes
constexpr std::string_view kGenerateQrCode = "generate_qr_code";             // 16 bytes
constexpr std::string_view kRenderImagePreview = "render_image_preview";     // 20 bytes
constexpr std::string_view kCancelPdfGeneration = "cancel_pdf_generation";   // 21 bytes

// Compares only expected.size() bytes, so it may be called only after the length switch has made
// name exactly that long; it then amounts to a whole-name match.
bool same(std::string_view name, std::string_view expected) {
  return std::memcmp(name.data(), expected.data(), expected.size()) == 0;
}

// The command's task, on a worker: read the arguments in order, then hand them over.
void run_command(Command command, Invoke invoke, Reply reply) {
  // The reader keeps a reference to invoke, a parameter of this function, so the invoke outlives
  // every lookup made in the switch.
  ArgumentReader args(command_name(command), invoke);
  switch (command) {
    case Command::generate_pdf: {
      auto design = args.required<records::TemplateData>("template", records::deserialize_template_data);
      if (!design) return reply(fail(design.error().message));
      auto token = args.optional<std::string>("cancellationTokenId", records::deserialize_string);
      if (!token) return reply(fail(token.error().message));
      return generate_pdf(std::move(*design), std::move(*token), std::move(reply),
                          invoke.raw_answer ? AnswerForm::raw_bytes : AnswerForm::json);
    }
    case Command::generate_qr_code: {
      auto options = args.required<records::QRCodeOptions>("options", records::deserialize_qr_code_options);
      if (!options) return reply(fail(options.error().message));
      return generate_qr_code(std::move(*options), std::move(reply));
    }
    case Command::vectorize_logo: {
      auto logo = args.required<std::vector<std::uint8_t>>("logoData", records::deserialize_bytes);
      if (!logo) return reply(fail(logo.error().message));
      return vectorize_logo(std::move(*logo), std::move(reply));
    }
    case Command::render_image_preview: {
      auto image = args.required<std::vector<std::uint8_t>>("imageData", records::deserialize_bytes);
      if (!image) return reply(fail(image.error().message));
      return render_image_preview(std::move(*image), std::move(reply));
    }
    case Command::cancel_pdf_generation: {
      // Unlike in generate_pdf, the token is required here, so an absent key answers with the
      // missing-key sentence.
      auto token = args.required<std::string>("cancellationTokenId", records::deserialize_string);
      if (!token) return reply(fail(token.error().message));
      return cancel_pdf_generation(std::move(*token), std::move(reply));
    }
  }
}

}  // namespace

std::optional<Command> match_command(std::string_view name) {
  // Only the five lengths can match; no other name costs a byte comparison.
  switch (name.size()) {
    case kGeneratePdf.size():
      if (same(name, kGeneratePdf)) return Command::generate_pdf;
      break;
    case kVectorizeLogo.size():
      if (same(name, kVectorizeLogo)) return Command::vectorize_logo;
      break;
    case kGenerateQrCode.size():
      if (same(name, kGenerateQrCode)) return Command::generate_qr_code;
      break;
    case kRenderImagePreview.size():
      if (same(name, kRenderImagePreview)) return Command::render_image_preview;
      break;
    case kCancelPdfGeneration.size():
      if (same(name, kCancelPdfGeneration)) return Command::cancel_pdf_generation;
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::string_view command_name(Command command) {
  switch (command) {
    case Command::generate_pdf: return kGeneratePdf;
    case Command::generate_qr_code: return kGenerateQrCode;
    case Command::vectorize_logo: return kVectorizeLogo;
    case Command::render_image_preview: return kRenderImagePreview;
    case Command::cancel_pdf_generation: return kCancelPdfGeneration;
  }
  // Reached only for a value outside the enumerators, for example one cast from an integer; it
  // gives an empty name.
  return {};
}

bool invoke_handler(Invoke invoke, Reply reply) {
  auto command = match_command(invoke.command);
  if (!command) return false;  // the invoke and this copy of the reply are dropped here
  // The task owns the invoke and the reply by move, so all parsing and decoding run on a worker,
  // not on the calling thread.
  runtime::spawn([command = *command, invoke = std::move(invoke), reply = std::move(reply)]() mutable {
    run_command(command, std::move(invoke), std::move(reply));
  });
  return true;
}

ArgumentReader::ArgumentReader(std::string_view command, const Invoke& invoke)
    : command_(command), invoke_(invoke) {}

std::string ArgumentReader::invalid_args(std::string_view key, std::string_view cause) const {
  std::string s = "invalid args `";
  s += key;
  s += "` for command `";
  s += command_;
  s += "`: ";
  s += cause;
  return s;
}

Result<const json::Value*> ArgumentReader::lookup(std::string_view key) {
  // Checked before any parse, on every lookup, so a bytes payload fails each argument with this
  // cause and its JSON text is never parsed.
  if (invoke_.bytes_payload) {
    return fail("command " + command_ + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload");
  }
  // Parsed once; a failed result is kept in args_ too, so after unparsable text every later key
  // fails with the same parser message.
  if (!parsed_) {
    args_ = json::parse_with_blobs(invoke_.args_json, invoke_.blobs);
    parsed_ = true;
  }
  if (!args_) return fail(args_.error().message);
  // Arguments that parse but are not an object give nullptr, which required reports as a missing
  // key and optional treats as absent.
  if (!args_->is_object()) return nullptr;
  return args_->find(key);
}

std::string answer_bytes(std::span<const std::uint8_t> bytes) { return json::bytes_text(bytes); }
std::string answer_text(std::string_view text) { return json::string_text(text); }
std::string answer_null() { return "null"; }

}  // namespace pagemint::commands
