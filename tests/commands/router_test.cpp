/*
 * Tests the command router: exact name matching, declining unknown names, reading and refusing
 * arguments, and the wire form of answers. call() passes an Invoke to invoke_handler with a
 * callback that keeps the first answer and notes whether it ran on a worker thread. It then counts
 * any further callbacks, so a test can require exactly one answer. Argument refusals are checked
 * against their full text in a parameter table. ArgumentReader is also exercised directly to show
 * how required and optional keys treat null and absent members.
 */
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "commands/router.hpp"
#include "runtime/runtime.hpp"

namespace pagemint::commands {
namespace {

using namespace std::chrono_literals;

// Line spacing and margins only; spliced into the template member of PDF cases.
constexpr const char* kDesign = R"({"line_spacing": 10, "margins": {"top": 20, "bottom": 20, "left": 20, "right": 20}})";

struct Outcome {
  Answer answer;
  // Set from runtime::on_worker_thread inside the callback, so it tells which thread answered.
  bool on_worker = false;
  // How many times the callback ran by the time the count is read.
  int calls = 0;
};

// Invokes through the real handler and waits for the one answer.
Outcome call(std::string command, std::string args, bool bytes_payload = false) {
  // The callback captures the promise and counter by shared_ptr, so both stay alive if it runs
  // after this frame returns.
  auto done = std::make_shared<std::promise<Outcome>>();
  auto f = done->get_future();
  auto calls = std::make_shared<std::atomic<int>>(0);
  Invoke invoke{std::move(command), std::move(args), Caller{"main", "pagemint://localhost"}};
  invoke.bytes_payload = bytes_payload;
  bool handled = invoke_handler(std::move(invoke), [done, calls](Answer a) {
    // Only the first answer fulfils the promise, since setting a promise twice throws; later
    // answers only raise the count.
    if (calls->fetch_add(1) == 0) done->set_value(Outcome{std::move(a), runtime::on_worker_thread(), 1});
  });
  EXPECT_TRUE(handled);
  // Waits up to 20s for the answer.
  EXPECT_EQ(f.wait_for(20s), std::future_status::ready);
  Outcome o = f.get();
  // Gives a second answer time to arrive before the count is read, so a duplicate shows as calls
  // == 2.
  std::this_thread::sleep_for(5ms);
  o.calls = calls->load();
  return o;
}

// ---- names -------------------------------------------------------------------------------------

TEST(Router, MatchesItsNamesExactly) {
  EXPECT_EQ(match_command("generate_pdf"), Command::generate_pdf);
  EXPECT_EQ(match_command("generate_qr_code"), Command::generate_qr_code);
  EXPECT_EQ(match_command("vectorize_logo"), Command::vectorize_logo);
  EXPECT_EQ(match_command("cancel_pdf_generation"), Command::cancel_pdf_generation);
  EXPECT_EQ(match_command("render_image_preview"), Command::render_image_preview);
  for (const char* other : {"Generate_pdf", "GENERATE_PDF", "generate_pdf ", " generate_pdf", "generate_pd",
                            "generate_pdfs", "generate_qr_codE", "vectorise_logo", "cancel_pdf_generatio", "",
                            "plugin:dialog|open"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(match_command(other), std::nullopt);
  }
  // The 13-byte view ends with a NUL after the name and is refused, so matching uses the view's
  // full length.
  EXPECT_EQ(match_command(std::string_view("generate_pdf\0", 13)), std::nullopt);
}

TEST(Router, DeclinesOtherNamesWithoutAnswering) {
  bool answered = false;
  // Unknown names make invoke_handler return false.
  EXPECT_FALSE(invoke_handler(Invoke{"generate_pdf ", "{}", {}}, [&](Answer) { answered = true; }));
  EXPECT_FALSE(invoke_handler(Invoke{"x", "{}", {}}, [&](Answer) { answered = true; }));
  // Gives a stray asynchronous answer time to arrive before checking that none came.
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(answered);
}

// ---- argument reading ------------------------------------------------------------------------

struct ArgCase {
  const char* name;
  const char* command;
  std::string args;
  const char* rejection;  // nullptr: the arguments pass (the command's own answer follows)
  // The args go in as a raw bytes payload rather than JSON text.
  bool bytes_payload = false;
};

void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class ArgumentTable : public testing::TestWithParam<ArgCase> {};

TEST_P(ArgumentTable, AnswersExactly) {
  const auto& c = GetParam();
  Outcome o = call(c.command, c.args, c.bytes_payload);
  EXPECT_EQ(o.calls, 1);
  // Every answer, refusals included, is delivered on a worker thread.
  EXPECT_TRUE(o.on_worker);
  if (c.rejection) {
    ASSERT_FALSE(o.answer);
    EXPECT_EQ(o.answer.error().message, c.rejection);
  } else if (!o.answer) {
    // Arguments that pass may still fail inside the command, but never with an argument refusal.
    EXPECT_FALSE(o.answer.error().message.starts_with("invalid args")) << o.answer.error().message;
  }
}

// Left unclosed: each case appends its own members and the closing brace.
const std::string kDesignWith = std::string(R"({"template": )") + kDesign;

// Non-object args read as a missing key, and keys are case-sensitive. With both members malformed,
// template is reported. A null token runs generate_pdf, but cancel requires a string. A bytes
// payload is refused naming the first key read.
INSTANTIATE_TEST_SUITE_P(
    Router, ArgumentTable,
    testing::Values(
        ArgCase{"pdf_without_template", "generate_pdf", "{}",
                "invalid args `template` for command `generate_pdf`: command generate_pdf missing required key template"},
        ArgCase{"pdf_args_not_an_object", "generate_pdf", "[1, 2]",
                "invalid args `template` for command `generate_pdf`: command generate_pdf missing required key template"},
        ArgCase{"pdf_key_is_case_sensitive", "generate_pdf", std::string(R"({"Template": )") + kDesign + "}",
                "invalid args `template` for command `generate_pdf`: command generate_pdf missing required key template"},
        ArgCase{"pdf_template_null", "generate_pdf", R"({"template": null})",
                "invalid args `template` for command `generate_pdf`: invalid type: null, expected struct TemplateData"},
        ArgCase{"pdf_token_is_a_number", "generate_pdf", kDesignWith + R"(, "cancellationTokenId": 5})",
                "invalid args `cancellationTokenId` for command `generate_pdf`: invalid type: integer `5`, expected a string"},
        ArgCase{"pdf_both_malformed_reports_template", "generate_pdf", R"({"template": "x", "cancellationTokenId": 5})",
                "invalid args `template` for command `generate_pdf`: invalid type: string \"x\", expected struct TemplateData"},
        ArgCase{"pdf_token_null_runs", "generate_pdf", kDesignWith + R"(, "cancellationTokenId": null})", nullptr},
        ArgCase{"pdf_token_absent_runs", "generate_pdf", kDesignWith + "}", nullptr},
        ArgCase{"pdf_extra_members_ignored", "generate_pdf",
                kDesignWith + R"(, "cancellationTokenId": "router-test", "extra": [1, 2, 3], "zzz": {}})", nullptr},
        ArgCase{"pdf_bytes_payload", "generate_pdf", "%PDF",
                "invalid args `template` for command `generate_pdf`: command generate_pdf expected a value for key "
                "template but the IPC call used a bytes payload",
                true},
        ArgCase{"cancel_token_null", "cancel_pdf_generation", R"({"cancellationTokenId": null})",
                "invalid args `cancellationTokenId` for command `cancel_pdf_generation`: invalid type: null, expected a string"},
        ArgCase{"cancel_without_token", "cancel_pdf_generation", R"({})",
                "invalid args `cancellationTokenId` for command `cancel_pdf_generation`: command cancel_pdf_generation "
                "missing required key cancellationTokenId"},
        ArgCase{"logo_byte_too_large", "vectorize_logo", R"({"logoData": [1, 256]})",
                "invalid args `logoData` for command `vectorize_logo`: invalid value: integer `256`, expected u8"},
        ArgCase{"logo_not_a_sequence", "vectorize_logo", R"({"logoData": "abc"})",
                "invalid args `logoData` for command `vectorize_logo`: invalid type: string \"abc\", expected a sequence"},
        ArgCase{"logo_bytes_payload", "vectorize_logo", std::string("\x89PNG", 4),
                "invalid args `logoData` for command `vectorize_logo`: command vectorize_logo expected a value for key "
                "logoData but the IPC call used a bytes payload",
                true},
        ArgCase{"qr_without_options", "generate_qr_code", R"({"option": {}})",
                "invalid args `options` for command `generate_qr_code`: command generate_qr_code missing required key options"},
        ArgCase{"qr_options_wrong_kind", "generate_qr_code", R"({"options": 3})",
                "invalid args `options` for command `generate_qr_code`: invalid type: integer `3`, expected struct QRCodeOptions"}),
    [](const testing::TestParamInfo<ArgCase>& i) { return std::string(i.param.name); });

TEST(Router, ArgumentsThatAreNotJsonTextNameTheParserFault) {
  // An unterminated object yields the template prefix followed by the parser's own message, whose
  // wording is not fixed here.
  Outcome o = call("generate_pdf", "{");
  ASSERT_FALSE(o.answer);
  EXPECT_TRUE(o.answer.error().message.starts_with("invalid args `template` for command `generate_pdf`: "))
      << o.answer.error().message;
  EXPECT_GT(o.answer.error().message.size(), std::string("invalid args `template` for command `generate_pdf`: ").size());
}

TEST(Router, ReaderReadsOnlyWhatItIsAskedFor) {
  Invoke invoke{"generate_pdf", R"({"a": "text", "b": null})", {}};
  ArgumentReader reader("generate_pdf", invoke);
  ArgumentReader::Decoder<std::string> text = [](const json::Value& v) -> Result<std::string> {
    if (!v.is_string()) return fail("not text");
    return v.as_string();
  };
  EXPECT_EQ(reader.required<std::string>("a", text).value(), "text");
  // Optional gives nullopt both for a null member and an absent key. Required on null runs the
  // decoder and prefixes its message with the key and command.
  EXPECT_EQ(reader.optional<std::string>("b", text).value(), std::nullopt);
  EXPECT_EQ(reader.optional<std::string>("c", text).value(), std::nullopt);
  EXPECT_EQ(reader.required<std::string>("b", text).error().message,
            "invalid args `b` for command `generate_pdf`: not text");
}

// ---- answers -----------------------------------------------------------------------------------

TEST(RouterAnswers, WireForms) {
  const std::uint8_t pdf[] = {37, 80, 68, 70};
  // Bytes are written as a JSON array of decimal numbers without spaces; no bytes give [].
  EXPECT_EQ(answer_bytes(pdf), "[37,80,68,70]");
  EXPECT_EQ(answer_bytes({}), "[]");
  const std::uint8_t edges[] = {0, 9, 10, 99, 100, 255};
  EXPECT_EQ(answer_bytes(edges), "[0,9,10,99,100,255]");
  EXPECT_EQ(answer_text("<svg a=\"1\">\\\n\t\x01</svg>"), "\"<svg a=\\\"1\\\">\\\\\\n\\t\\u0001</svg>\"");
  EXPECT_EQ(answer_text("größe"), "\"größe\"");
  EXPECT_EQ(answer_null(), "null");
}

TEST(RouterAnswers, LargeByteVectorsRoundTrip) {
  std::vector<std::uint8_t> bytes(1 << 20);
  // 1 MiB of values i * 7, wrapping modulo 256; the parser must read them back as bytes, each
  // equal.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  std::string text = answer_bytes(bytes);
  auto parsed = json::parse(text);
  ASSERT_TRUE(parsed);
  ASSERT_TRUE(parsed->is_bytes());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), parsed->bytes().begin(), parsed->bytes().end()));
}

}  // namespace
}  // namespace pagemint::commands
