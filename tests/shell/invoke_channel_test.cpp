/*
 * Tests the shell's invoke channel: naming commands from request paths, reading origins from URLs,
 * building the bridge script, reading and unpacking request bodies (including the split form
 * carrying blobs), and routing invokes by origin and permission. It also covers Parcels, which
 * holds large answers and hands them out in parts by ticket, bounded by page load, total bytes and
 * idle time, plus ShellError's debug form and Builder's service order. Local helpers stand in for
 * the real pieces: BodyOf streams a body, split_body packs one, route drives route_invoke and
 * collects its answers.
 */
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/app_context.hpp"
#include "json/blobs.hpp"
#include "json/value.hpp"
#include "shell/kept_blobs.hpp"
#include "shell/invoke_channel.hpp"
#include "shell/shell.hpp"
#include "util/base64.hpp"
#include "util/utf8.hpp"

namespace pagemint::shell {
namespace {

// The command is the percent-decoded rest of the path after the invoke prefix. It must be valid
// UTF-8, a trailing space is kept, and an empty name is allowed; other paths and broken escapes
// give nullopt.
TEST(InvokeChannel, CommandNamesComeFromThePath) {
  EXPECT_EQ(command_from_path("/__deskhost__/invoke/generate_pdf"), "generate_pdf");
  EXPECT_EQ(command_from_path("/__deskhost__/invoke/plugin%3Afs%7Cwrite_file"), "plugin:fs|write_file");
  EXPECT_EQ(command_from_path("/__deskhost__/invoke/generate_pdf%20"), "generate_pdf ");
  EXPECT_EQ(command_from_path("/__deskhost__/invoke/gr%C3%B6%C3%9Fe"), "größe");
  EXPECT_EQ(command_from_path("/__deskhost__/invoke/"), "");
  EXPECT_EQ(command_from_path("/index.html"), std::nullopt);
  EXPECT_EQ(command_from_path("/__deskhost__/invoke/bad%2"), std::nullopt);
  EXPECT_EQ(command_from_path("/__deskhost__/invoke/bad%zz"), std::nullopt);
  EXPECT_EQ(command_from_path("/__deskhost__/invoke/%FF"), std::nullopt);  // not UTF-8
}

// The host is lowercased and the port kept, while user info, path, query and fragment drop; URLs
// without a host give "null".
TEST(InvokeChannel, OriginsOfUrls) {
  EXPECT_EQ(app_origin(), "pagemint://localhost");
  EXPECT_EQ(origin_of("pagemint://localhost/index.html"), "pagemint://localhost");
  EXPECT_EQ(origin_of("http://LocalHost:1420/a?b#c"), "http://localhost:1420");
  EXPECT_EQ(origin_of("https://user@example.org/x"), "https://example.org");
  EXPECT_EQ(origin_of("about:blank"), "null");
  EXPECT_EQ(origin_of("file:///etc/passwd"), "null");
}

std::string source_file(const char* path) {
  // The path is taken from the PAGEMINT_SOURCE_DIR macro; a file that can't be opened reads as an
  // empty string, which the test asserts against.
  std::ifstream in(std::string(PAGEMINT_SOURCE_DIR) + "/" + path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The script is the bridge's file as it is, called with one JSON object of the launch's values:
// values made to end a string, a comment or the script come back whole from that object, and
// nothing but the call's end follows it.
TEST(InvokeChannel, TheBridgeIsItsFileCalledWithTheLaunchValuesAsData) {
  const std::string file = source_file("src/shell/bridge/bridge.js");
  ASSERT_FALSE(file.empty());
  // These values hold quotes, backslashes, comment and script closers, U+2028 and a control byte,
  // so any unescaped embedding would change the script. Parsing them back whole shows they went in
  // as JSON data.
  const std::string secret = "5eC7\"e7\\'); alert(1); //\n*/</script>\u2028\x01";
  const std::string arch = "x86_64\"}); window.chrome = 1; ({\"";
  const std::vector<std::string> granted = {"plugin:fs|write_file", "plugin:os|\"platform\""};
  const std::string s = bridge_script("linux", arch, secret, granted);

  // The script must be "(" + file + "\n)(" + config + ");\n"; the 3 trailing characters are
  // ");\n", so the config is what lies between.
  const std::string head = "(" + file + "\n)(";
  ASSERT_EQ(s.substr(0, head.size()), head);
  ASSERT_TRUE(s.ends_with(");\n"));
  auto config = json::parse(std::string_view(s).substr(head.size(), s.size() - head.size() - 3));
  ASSERT_TRUE(config) << config.error().message;
  auto text = [&](const char* name) {
    const json::Value* v = config->find(name);
    return v && v->is_string() ? v->as_string() : std::string("<missing>");
  };
  EXPECT_EQ(text("key"), secret);
  ASSERT_NE(config->find("os"), nullptr);
  EXPECT_EQ(config->find("os")->find("platform")->as_string(), "linux");
  EXPECT_EQ(config->find("os")->find("arch")->as_string(), arch);
  ASSERT_NE(config->find("granted"), nullptr);
  ASSERT_EQ(config->find("granted")->size(), granted.size());
  for (std::size_t i = 0; i < granted.size(); ++i)
    EXPECT_EQ(config->find("granted")->element(i).as_string(), granted[i]);

  // The shell's own names and limits, each from where the shell defines it.
  EXPECT_EQ(text("endpoint"), "pagemint://localhost/__deskhost__/invoke/");
  EXPECT_EQ(text("keepEndpoint"), "pagemint://localhost/__deskhost__/keep");
  EXPECT_EQ(text("keyHeader"), BRIDGE_KEY_HEADER);
  EXPECT_EQ(text("keepHeader"), KEEP_HEADER);
  EXPECT_EQ(text("goneText"), kept_blob_gone_text());
  EXPECT_EQ(text("parcelName"), PARCEL_MESSAGE_HANDLER);
  EXPECT_EQ(text("smallTooLarge"), "Invoke request body is larger than 1 MiB");
  EXPECT_EQ(config->find("parcelPart")->as_uint(), PARCEL_PART);
  EXPECT_EQ(config->find("smallLimit")->as_uint(), MAX_SMALL_INVOKE_BODY);
  EXPECT_EQ(config->find("largeBody")->size(), std::size(LARGE_BODY_SERVICE_COMMANDS));

  // The file names both globals itself and never mentions chrome, so the only "chrome" in the
  // script is the one inside the arch value.
  EXPECT_NE(file.find("'__DESKHOST__'"), std::string::npos);
  EXPECT_NE(file.find("'__DESKHOST_INTERNALS__'"), std::string::npos);
  EXPECT_EQ(file.find("chrome"), std::string::npos);
}

// Names match exactly: "plugin:fs|write_file " with a trailing space gets the small limit.
TEST(InvokeChannel, OnlyTheAppsCommandsAndTheFileWritersMayCarryLargeBodies) {
  for (const char* large : {"generate_pdf", "generate_qr_code", "vectorize_logo", "plugin:fs|write_file",
                            "plugin:fs|write_text_file", "plugin:fs|write"}) {
    EXPECT_EQ(invoke_body_limit(large), MAX_INVOKE_BODY) << large;
  }
  for (const char* small : {"plugin:fs|exists", "plugin:fs|read_file", "plugin:dialog|save", "plugin:fs|lstat",
                            "plugin:os|hostname", "plugin:fs|write_file "}) {
    EXPECT_EQ(invoke_body_limit(small), MAX_SMALL_INVOKE_BODY) << small;
  }
  // The two limits are 512 MiB and 1 MiB.
  EXPECT_EQ(body_too_large_text(MAX_INVOKE_BODY), "Invoke request body is larger than 512 MiB");
  EXPECT_EQ(body_too_large_text(MAX_SMALL_INVOKE_BODY), "Invoke request body is larger than 1 MiB");
}

// A body of `size` bytes as the backend hands it over: read as it arrives, counting what was read.
struct BodyOf final : BodyReader {
  explicit BodyOf(std::size_t size) : text(size, 'x') {}
  // Serves 'x' bytes in reads of at most the size asked, and 0 at the end; `at` counts what was
  // handed over so a test can see how much was read.
  Result<std::size_t> read(char* into, std::size_t size) override {
    const std::size_t n = std::min(size, text.size() - at);
    text.copy(into, n, at);
    at += n;
    return n;
  }
  std::string text;
  std::size_t at = 0;
};

// The announced size is only a hint: a 30-byte body announcing 512 MiB must not keep that much
// storage.
TEST(InvokeChannel, TheAnnouncedSizeIsAHintAndTheBodyEndsTheSizeItIs) {
  struct Case { const char* name; std::size_t size; std::size_t announced; };
  const Case cases[] = {
      {"tiny_body_announcing_512_mib", 30, std::size_t{512} << 20},
      {"announced_beyond_the_limit", 70000, std::size_t{200000000}},
      {"unannounced", std::size_t{3} << 20, 0},
      {"announced_exactly", std::size_t{5} << 20, std::size_t{5} << 20},
      {"announced_too_small", std::size_t{2} << 20, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BodyOf stream(c.size);
    auto body = read_invoke_body(&stream, MAX_INVOKE_BODY, c.announced);
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_EQ(body->size(), c.size);
    // The storage kept is about what arrived, whatever was announced.
    EXPECT_LE(body->capacity(), c.size + std::max<std::size_t>(64 << 10, c.size / 16));
  }
}

TEST(InvokeChannel, ABodyPastItsLimitIsRefusedWithoutReadingTheRest) {
  BodyOf stream(std::size_t{8} << 20);
  auto body = read_invoke_body(&stream, MAX_SMALL_INVOKE_BODY, 0);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message, "Invoke request body is larger than 1 MiB");
  // One byte past the limit is enough to refuse, so at most 1 MiB + 1 of the 8 MiB is read.
  EXPECT_LE(stream.at, MAX_SMALL_INVOKE_BODY + 1);
}

// The split body: u32 JSON length, u32 blob count, u32 blob lengths, JSON, blobs (little-endian).
std::string split_body(std::string_view json, const std::vector<std::string>& blobs, int skew = 0) {
  std::string out;
  auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 255);
  };
  put(static_cast<std::uint32_t>(json.size() + skew));
  put(static_cast<std::uint32_t>(blobs.size()));
  for (const auto& b : blobs) put(static_cast<std::uint32_t>(b.size()));
  out += json;
  for (const auto& b : blobs) out += b;
  return out;
}

TEST(InvokeChannel, SplitBodiesPutTheirBytesBackInPlace) {
  Invoke invoke;
  const std::string json = R"({"data":{"\u0000bytes":1},"path":"/a","more":[{"\u0000bytes":0}]})";
  ASSERT_TRUE(unpack_invoke_body(SPLIT_BODY_TYPE, split_body(json, {std::string("\x00\xff", 2), "%PDF"}), invoke));
  EXPECT_EQ(invoke.args_json, json);
  ASSERT_EQ(invoke.blobs.size(), 2u);
  auto value = json::parse_with_blobs(invoke.args_json, invoke.blobs);
  ASSERT_TRUE(value);
  const json::Value* data = value->find("data");
  ASSERT_TRUE(data && data->is_bytes());
  EXPECT_EQ(std::string(data->bytes().begin(), data->bytes().end()), "%PDF");
  const json::Value* more = value->find("more");
  ASSERT_TRUE(more && more->is_array() && more->size() == 1u);
  // more[0] is the two-byte blob 0 put in place of its placeholder.
  EXPECT_EQ(more->element(0).size(), 2u);
  EXPECT_EQ(value->find("path")->as_string(), "/a");

  // A placeholder naming no blob fails instead of standing in for anything.
  EXPECT_FALSE(json::parse_with_blobs(R"({"x":{"\u0000bytes":2}})", invoke.blobs));
  EXPECT_FALSE(json::parse_with_blobs(R"({"x":{"\u0000bytes":-1}})", invoke.blobs));
}

TEST(InvokeChannel, BodiesThatBreakTheirLayoutAreRefused) {
  // Every layout break gets this one message.
  const std::string refusal = "Invalid invoke request: the body does not match its layout";
  struct Case {
    const char* name;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"shorter than its head", std::string("\x01\x00", 2)},
      {"a JSON length past the end", split_body("{}", {"ab"}, 5)},
      {"a JSON length short of the blobs", split_body("{}", {"ab"}, -1)},
      {"trailing bytes", split_body("{}", {"ab"}) + "x"},
      {"more blobs than the body can hold", std::string("\x00\x00\x00\x00\xff\xff\xff\xff", 8)},
  };
  for (const Case& c : cases) {
    Invoke invoke;
    auto r = unpack_invoke_body(SPLIT_BODY_TYPE, c.body, invoke);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, refusal) << c.name;
  }
  // Only the split form has blobs to keep or name.
  for (const char* type : {"application/json", "application/octet-stream"}) {
    Invoke keeps, names;
    // Passing blobs to keep or names for blobs is refused for any type but the split form.
    EXPECT_EQ(unpack_invoke_body(type, "{}", keeps, "id-1", "").error().message, refusal) << type;
    EXPECT_EQ(unpack_invoke_body(type, "{}", names, "", "0:id-1").error().message, refusal) << type;
  }
  // Plain JSON and raw bytes keep their meaning.
  Invoke json_invoke, raw_invoke, empty_invoke;
  ASSERT_TRUE(unpack_invoke_body("application/json", R"({"a":1})", json_invoke));
  EXPECT_EQ(json_invoke.args_json, R"({"a":1})");
  EXPECT_FALSE(json_invoke.bytes_payload);
  ASSERT_TRUE(unpack_invoke_body("application/octet-stream", "\x01\x02", raw_invoke));
  EXPECT_TRUE(raw_invoke.bytes_payload);
  // An empty type with an empty body counts as JSON arguments "{}".
  ASSERT_TRUE(unpack_invoke_body("", "", empty_invoke));
  EXPECT_EQ(empty_invoke.args_json, "{}");
}

TEST(InvokeChannel, RejectionsAreJsonStrings) {
  // Rejections are JSON string literals, with quotes and newlines escaped.
  EXPECT_EQ(rejection_json("Command x not found"), "\"Command x not found\"");
  EXPECT_EQ(rejection_json("a \"b\"\n"), "\"a \\\"b\\\"\\n\"");
}

struct Routed {
  std::vector<Answer> answers;
  std::vector<std::string> handled;
};

// Builds a fresh context and routes one call with "{}" arguments from the main frame at the app's
// origin. The handler records each command; when handler_takes is set it replies null and returns
// true, otherwise it returns false and route_invoke must answer itself.
Routed route(const std::string& command, bool handler_takes) {
  Routed r;
  auto ctx = context::build_app_context();
  EXPECT_TRUE(ctx);
  InvokeHandler handler = [&](Invoke inv, Reply reply) {
    r.handled.push_back(inv.command);
    if (!handler_takes) return false;
    reply(std::string("null"));
    return true;
  };
  route_invoke(ctx->permissions, handler, Invoke{command, "{}", Caller{"main", "pagemint://localhost"}},
               [&](Answer a) { r.answers.push_back(std::move(a)); });
  return r;
}

// The declining handler still saw the call; the not-found message keeps the name verbatim, so its
// trailing space shows as two spaces.
TEST(InvokeChannel, UnhandledNamesAreNotFound) {
  Routed r = route("generate_pdf ", false);
  ASSERT_EQ(r.answers.size(), 1u);
  EXPECT_EQ(r.answers[0].error().message, "Command generate_pdf  not found");
  EXPECT_EQ(r.handled, std::vector<std::string>{"generate_pdf "});
}

TEST(InvokeChannel, HandledNamesAreAnsweredByTheHandlerOnly) {
  Routed r = route("generate_pdf", true);
  ASSERT_EQ(r.answers.size(), 1u);
  EXPECT_EQ(*r.answers[0], "null");
}

// Plugin commands are answered without the handler; this call's answer is a failure, not the
// handler's null.
TEST(InvokeChannel, ServiceCommandsNeverReachTheHandler) {
  Routed r = route("plugin:fs|lstat", true);
  EXPECT_TRUE(r.handled.empty());
  ASSERT_EQ(r.answers.size(), 1u);
  EXPECT_FALSE(r.answers[0]);
}

// The origin check comes before both the services and the handler: another host, a port, a longer
// host name and an uppercase form with a slash are all refused with the same ACL message.
TEST(InvokeChannel, CallsFromForeignPagesAreRefusedFirst) {
  auto ctx = context::build_app_context();
  ASSERT_TRUE(ctx);
  // Only the app's own scheme and host is the app; "null" (sandboxed frames, data: workers) never is.
  for (const char* origin : {"https://evil.example", "null", "", "pagemint://evilhost", "pagemint://localhost:8080",
                             "pagemint://localhost.evil", "PAGEMINT://LOCALHOST/"}) {
    for (const char* command : {"plugin:fs|read_file", "generate_pdf"}) {
      Routed r;
      bool called = false;
      // The handler sets `called` and returns true through the assignment, so reaching it at all
      // shows in the test.
      route_invoke(ctx->permissions, [&](Invoke, Reply) { return called = true; },
                   Invoke{command, "{}", Caller{"main", origin}}, [&](Answer a) { r.answers.push_back(std::move(a)); });
      EXPECT_FALSE(called) << origin;
      ASSERT_EQ(r.answers.size(), 1u);
      EXPECT_EQ(r.answers[0].error().message, std::string("Command ") + command + " not allowed by ACL") << origin;
    }
  }
}

TEST(InvokeChannel, Base64OfBytes) {
  using namespace std::string_view_literals;
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\x00"sv, "//4A"},
  };
  // The standard padding cases for one to six bytes, then bytes at 0x80 and above with a NUL
  // inside.
  for (auto [bytes, text] : cases) EXPECT_EQ(base64_text(std::string(bytes.data(), bytes.size())), text) << text;
}

// Finds "name": and takes the text up to the next comma or brace, stripping surrounding quotes; a
// missing field gives an empty string. Nested values and escaped quotes are beyond it.
std::string note_field(const std::string& note, const std::string& name) {
  const auto at = note.find("\"" + name + "\":");
  if (at == std::string::npos) return {};
  // The 3 skips the key's two quotes and the colon.
  auto from = at + name.size() + 3;
  auto to = note.find_first_of(",}", from);
  std::string v = note.substr(from, to - from);
  if (!v.empty() && v.front() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

TEST(Parcels, BytesAreHandedOutInPartsInOrderAndOnlyOnce) {
  Parcels store;
  std::string body(1, '\0');  // the raw answer's mark, which is not sent
  // 2 * PARCEL_PART + 5 bytes after the mark make three parts, two full and one of 5; the varying
  // pattern shows parts out of order or overlapping.
  for (std::size_t i = 0; i < 2 * PARCEL_PART + 5; ++i) body += static_cast<char>((i * 131 + i / 977) & 255);
  const std::string expected = body.substr(1);
  const std::string note = *store.hold(body, 1, true, store.load());
  EXPECT_EQ(note_field(note, "raw"), "true");
  EXPECT_EQ(note_field(note, "size"), std::to_string(expected.size()));
  const std::string ticket = note_field(note, "ticket");
  ASSERT_EQ(ticket.size(), 32u);
  EXPECT_EQ(store.held(), 1u);

  std::string got;
  std::vector<bool> lasts;
  while (auto part = store.take(ticket)) {
    std::string decoded;
    // Raw answers are sent as strict base64, each part decoding to at most PARCEL_PART bytes.
    EXPECT_TRUE(util::decode_base64(part->data, decoded, {.strict = true}));
    EXPECT_LE(decoded.size(), PARCEL_PART);
    EXPECT_EQ(part->at, got.size());  // counted from the first byte sent, past the mark
    got += decoded;
    lasts.push_back(part->last);
    // Stops after six parts, so a store whose last part never comes can't hang the test.
    if (lasts.size() > 5) break;
  }
  EXPECT_EQ(lasts, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(got, expected);
  // Gone with its last part: asking again, or for a ticket never given, finds nothing.
  EXPECT_EQ(store.held(), 0u);
  EXPECT_FALSE(store.take(ticket));
  EXPECT_FALSE(store.take(""));
  // A well-formed ticket that was never given also finds nothing.
  EXPECT_FALSE(store.take("0123456789abcdef0123456789abcdef"));
}

TEST(Parcels, TextIsCutBetweenCharactersAndTicketsDiffer) {
  Parcels store;
  // A two-byte character straddles the first cut, a four-byte one the second.
  std::string text = "\"" + std::string(PARCEL_PART - 2, 'a') + "\xC3\xA9" + std::string(PARCEL_PART - 4, 'b') +
                     "\xF0\x9F\x98\x80" + "\"";
  const std::string first = note_field(*store.hold(text, 0, false, store.load()), "ticket");
  const std::string second = note_field(*store.hold("\"other\"", 0, false, store.load()), "ticket");
  EXPECT_NE(first, second);
  std::string got;
  while (auto part = store.take(first)) {
    // Text parts are sent as they are and each is valid UTF-8, so the cuts move to character
    // boundaries.
    EXPECT_TRUE(util::valid_utf8(part->data));
    got += part->data;
    if (part->last) break;
  }
  EXPECT_EQ(got, text);
  // Clearing forgets the ones not taken (the page that could take them is gone).
  EXPECT_EQ(store.held(), 1u);
  store.clear();
  EXPECT_FALSE(store.take(second));
}

// What is held has bounds: its page load, a total, and a time without being taken from.
TEST(Parcels, AnswersGoWithTheirPageAndAreBoundInSizeAndTime) {
  using namespace std::chrono_literals;
  // t0 sits an hour past the clock's epoch, so the later times are plain offsets from it.
  const auto t0 = Parcels::Clock::time_point{} + 1h;
  // A total of 3 MiB, and 30 s without being taken from before a parcel goes.
  Parcels store(3 << 20, 30s);
  const std::string mb(1 << 20, 'x');
  // An answer that finishes after its page was loaded again is not held at all.
  const std::uint64_t old_page = store.load();
  auto kept = store.hold(mb, 0, true, old_page, t0);
  ASSERT_TRUE(kept);
  store.clear();
  EXPECT_EQ(store.held_bytes(), 0u);
  // After clear, an answer for the earlier page number is refused as coming from a page loaded
  // again, and the ticket from before is gone.
  EXPECT_EQ(store.hold(mb, 0, true, old_page, t0).error().message,
            "The answer was dropped: the page that asked for it was loaded again");
  EXPECT_FALSE(store.take(note_field(*kept, "ticket"), t0));
  // Up to the total; past it the new answer is refused, and what waits is kept.
  const std::uint64_t page = store.load();
  const std::string a = note_field(*store.hold(mb + mb, 0, true, page, t0), "ticket");
  const std::string b = note_field(*store.hold(mb, 0, true, page, t0 + 20s), "ticket");
  // 2 MiB + 1 MiB fill the 3 MiB exactly; another 1 MiB would make 4 MiB, so it is refused and
  // what waits is kept.
  auto refused = store.hold(mb, 0, true, page, t0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "The answer (1.0 MiB) cannot be held now: with the answers waiting to be taken it would pass 3 MiB; try "
            "again when they are taken");
  EXPECT_EQ(store.held(), 2u);
  EXPECT_EQ(store.held_bytes(), std::size_t{3} << 20);
  // One answer alone is held whatever its size.
  Parcels lone(1 << 20, 30s);
  // 2 MiB goes into a 1 MiB store because nothing else is held.
  EXPECT_TRUE(lone.hold(mb + mb, 0, true, lone.load(), t0));
  // Taking a part keeps a parcel; one not taken from for the idle time goes.
  ASSERT_TRUE(store.take(a, t0 + 25s));
  store.drop_idle(t0 + 49s);
  EXPECT_EQ(store.held(), 2u);
  store.drop_idle(t0 + 50s);
  EXPECT_EQ(store.held(), 1u);
  EXPECT_FALSE(store.take(b, t0 + 50s));
  store.drop_idle(t0 + 55s);
  EXPECT_EQ(store.held(), 0u);
  EXPECT_EQ(store.held_bytes(), 0u);
  EXPECT_FALSE(store.take(a, t0 + 55s));
}

TEST(ShellError, DiagnosticForm) {
  ShellError e{ShellError::Kind::DisplayUnavailable, "cannot open display: :99"};
  // The kind's name, then the message as a quoted string with quotes escaped.
  EXPECT_EQ(e.debug(), "DisplayUnavailable(\"cannot open display: :99\")");
  ShellError q{ShellError::Kind::WebviewUnavailable, "a \"b\""};
  EXPECT_EQ(q.debug(), "WebviewUnavailable(\"a \\\"b\\\"\")");
}

TEST(Builder, KeepsTheServicesInOrder) {
  Builder b;
  // Services come back in the order added, under the names service_name gives them; automation
  // stays off unless asked for.
  b.service(Service::dialog).service(Service::file_system).service(Service::shell_open).service(Service::os_info);
  ASSERT_EQ(b.services().size(), 4u);
  std::vector<std::string> names;
  for (Service s : b.services()) names.emplace_back(service_name(s));
  EXPECT_EQ(names, (std::vector<std::string>{"dialog", "fs", "shell-open", "os"}));
  EXPECT_FALSE(b.automation_allowed());
}

}  // namespace
}  // namespace pagemint::shell
