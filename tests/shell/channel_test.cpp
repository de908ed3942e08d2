// The channel without a window: who may invoke, each request answered exactly once, large
// answers held and taken in parts, and the print message's check, against a fake backend.

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "context/app_context.hpp"
#include "json/value.hpp"
#include "shell/app.hpp"
#include "shell/channel.hpp"
#include "shell/fake_backend.hpp"
#include "shell/invoke_channel.hpp"
#include "util/base64.hpp"

namespace pagemint::shell {
namespace {

using testing::fake_backend;

// One call to `finish`: its status, its content type and the body left after the skipped prefix.
struct Finished {
  int status = 0;
  std::string type;
  std::string body;
};

// Scheme request whose defaults describe a POST invoke of `echo` from the app's page. Tests change
// single fields to build the cases the channel must refuse. `finished` must point at a vector
// before `finish` is called; `request()` points it at the fixture's.
class FakeRequest final : public SchemeRequest {
 public:
  std::string path_ = "/__deskhost__/invoke/echo";
  std::string method_ = "POST";
  std::string uri_ = "pagemint://localhost/__deskhost__/invoke/echo";
  std::map<std::string, std::string> headers;
  std::optional<std::string> sender = "pagemint://localhost/index.html";
  std::string body;
  std::vector<Finished>* finished = nullptr;

  std::string path() const override { return path_; }
  std::string method() const override { return method_; }
  std::string uri() const override { return uri_; }
  std::optional<std::string> find_header(std::string_view name) const override {
    auto it = headers.find(std::string(name));
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
  // Always 0, so an announced body size reaches the channel only through headers such as
  // `BODY_LENGTH_HEADER`.
  std::size_t content_length() const override { return 0; }
  std::optional<std::string> sender_page() const override { return sender; }
  // Hands out a reader over a copy of `body`; reads never fail and return 0 once every byte has
  // been taken.
  std::unique_ptr<BodyReader> take_body() override {
    struct Reader final : BodyReader {
      std::string text;
      std::size_t at = 0;
      Result<std::size_t> read(char* into, std::size_t size) override {
        // `at` only grows by `n`, which never exceeds the bytes left, so the subtraction cannot
        // wrap.
        const std::size_t n = std::min(size, text.size() - at);
        text.copy(into, n, at);
        at += n;
        return n;
      }
    };
    auto reader = std::make_unique<Reader>();
    reader->text = body;
    return reader;
  }
  void finish(int status, std::string_view content_type, std::string text, std::size_t skip) override {
    // `min` keeps `substr` from throwing when `skip` is larger than the text.
    finished->push_back({status, std::string(content_type), text.substr(std::min(skip, text.size()))});
  }
};

// The JSON object a script composed as `(<file>\n)(<values>);` is called with.
json::Value launch_values(const std::string& script) {
  // `rfind` takes the last `\n)(`, so the same sequence inside the file part does not move the
  // cut.
  const std::size_t at = script.rfind("\n)(");
  auto values = json::parse(std::string_view(script).substr(at + 3, script.size() - at - 3 - 3));
  // On a parse failure the test fails and callers get a default `json::Value`.
  EXPECT_TRUE(values) << script.substr(at);
  return values ? std::move(*values) : json::Value();
}

// Builds an app context, a `Channel` that sends invokes to `handle`, and the two keys read from
// the bridge and print-signing scripts. Members are destroyed in reverse order, so the channel
// goes before the context it was built from.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = context::build_app_context();
    ASSERT_TRUE(built);
    ctx = std::make_unique<context::AppContext>(std::move(*built));
    channel = std::make_unique<Channel>(*ctx, [this](Invoke inv, Reply reply) { return handle(std::move(inv), reply); },
                                        nullptr);
    secret = launch_values(channel->bridge("linux", "x86_64")).find("key")->as_string();
    print_key = launch_values(channel->print_signing()).find("key")->as_string();
    // Runs the main-thread work that building the channel posted, so tests start with an empty
    // queue.
    fake_backend().run_posted();
  }

  // `echo` answers with its arguments, `twice` answers twice, and `drop` takes the command but
  // never answers. Returning false for any other name is what makes the channel answer "Command …
  // not found".
  bool handle(Invoke inv, Reply reply) {
    if (inv.command == "echo") {
      reply(inv.args_json);
    } else if (inv.command == "twice") {
      reply(std::string("1"));
      reply(std::string("2"));
    } else if (inv.command != "drop") {
      return false;
    }
    return true;
  }

  // A valid invoke of `command`: the invoke path, the app's origin, the current secret and a
  // `finish` that records into this fixture.
  std::shared_ptr<FakeRequest> request(const std::string& command) {
    auto r = std::make_shared<FakeRequest>();
    r->path_ = std::string(INVOKE_PATH) + command;
    r->uri_ = app_origin() + r->path_;
    r->headers[BRIDGE_KEY_HEADER] = secret;
    r->finished = &finished;
    return r;
  }

  // Runs the main thread's work until `count` requests are finished (or a few seconds pass).
  void wait_finished(std::size_t count) {
    // Runs posted main-thread work until enough requests are finished, for at most ten seconds. It
    // sleeps 1 ms only when nothing ran.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (finished.size() < count && std::chrono::steady_clock::now() < until) {
      if (fake_backend().run_posted() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Whatever would still come (a second answer) has had its chance.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // This last run lets a late second answer be recorded, so tests can check that exactly one
    // arrived.
    fake_backend().run_posted();
  }

  std::unique_ptr<context::AppContext> ctx;
  std::unique_ptr<Channel> channel;
  std::string secret, print_key;
  std::vector<Finished> finished;
};

// `caller_of` yields the app's origin only when the secret matches, the sender is the app's page,
// the host is right and any `Origin` header names that page. A page of another origin is reported
// with its own origin; every other refusal is reported as `null`. The window label is `main` in
// every case.
TEST_F(ChannelTest, OnlyTheAppsTopFrameWithTheSecretIsTheAppsPage) {
  struct Case {
    const char* name;
    std::function<void(FakeRequest&)> change;
    const char* origin;
  };
  const std::vector<Case> cases = {
      {"the app's page", [](FakeRequest&) {}, "pagemint://localhost"},
      {"an Origin that is the page's", [](FakeRequest& r) { r.headers["Origin"] = "pagemint://localhost"; },
       "pagemint://localhost"},
      {"no secret", [](FakeRequest& r) { r.headers.erase(BRIDGE_KEY_HEADER); }, "null"},
      {"a wrong secret", [](FakeRequest& r) { r.headers[BRIDGE_KEY_HEADER][0] ^= 1; }, "null"},
      {"the secret cut short", [](FakeRequest& r) { r.headers[BRIDGE_KEY_HEADER].pop_back(); }, "null"},
      {"another webview", [](FakeRequest& r) { r.sender.reset(); }, "null"},
      {"a page of another origin", [](FakeRequest& r) { r.sender = "https://evil.example/"; }, "https://evil.example"},
      {"a page without an address", [](FakeRequest& r) { r.sender = ""; }, "null"},
      {"another host of the scheme", [](FakeRequest& r) { r.uri_ = "pagemint://elsewhere/__deskhost__/invoke/echo"; },
       "null"},
      {"an Origin that is not the page's", [](FakeRequest& r) { r.headers["Origin"] = "https://evil.example"; }, "null"},
      {"the Origin null", [](FakeRequest& r) { r.headers["Origin"] = "null"; }, "null"},
      {"an empty Origin", [](FakeRequest& r) { r.headers["Origin"] = ""; }, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = request("echo");
    c.change(*r);
    // `caller_of` is applied directly, without `on_request`.
    const Caller caller = channel->caller_of(*r);
    EXPECT_EQ(caller.origin, c.origin);
    EXPECT_EQ(caller.window_label, "main");
  }
}

TEST_F(ChannelTest, AnInvokeIsAnsweredOnceOnTheMainThread) {
  auto r = request("echo");
  r->headers["Content-Type"] = "application/json";
  r->body = R"({"a":1})";
  // The fixture's handle is dropped right after `on_request`, so the channel must keep the request
  // alive until it answers. The answer comes through posted main-thread work, which
  // `wait_finished` runs.
  channel->on_request(r);
  r.reset();
  wait_finished(1);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].status, 200);
  EXPECT_EQ(finished[0].type, "application/json");
  EXPECT_EQ(finished[0].body, R"({"a":1})");
  EXPECT_EQ(channel->answered(), 1u);
}

// Every refusal answers 400 with a JSON string naming the reason; the wording for a foreign frame
// is not checked.
TEST_F(ChannelTest, RefusedRequestsAreAnsweredWithTheirSentence) {
  struct Case {
    const char* name;
    std::function<void(FakeRequest&)> change;
    const char* answer;
  };
  const std::vector<Case> cases = {
      {"a foreign frame", [](FakeRequest& r) { r.headers.erase(BRIDGE_KEY_HEADER); }, nullptr},
      {"a GET", [](FakeRequest& r) { r.method_ = "GET"; }, "\"Invalid invoke request: GET /__deskhost__/invoke/echo\""},
      {"a body announced past the limit",
       [](FakeRequest& r) { r.headers[BODY_LENGTH_HEADER] = std::to_string((std::size_t{512} << 20) + 1); },
       "\"Invoke request body is larger than 512 MiB\""},
      {"a name the handler does not take", [](FakeRequest& r) { r.path_ = std::string(INVOKE_PATH) + "nothing"; },
       "\"Command nothing not found\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    finished.clear();
    auto r = request("echo");
    c.change(*r);
    channel->on_request(r);
    r.reset();
    wait_finished(1);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].status, 400);
    if (c.answer) {
      EXPECT_EQ(finished[0].body, c.answer);
    }
  }
}

// Every copy of a `Reply` shares one `PendingAnswer`: the first reply is sent, and later replies,
// including a failure, are dropped. When the last copy is released with no reply, the page gets a
// 400 "ended without an answer". The counter ends at 2, one for each answered request.
TEST_F(ChannelTest, ASecondAnswerIsDroppedAndNoAnswerStillRejects) {
  auto counter = std::make_shared<std::atomic<std::size_t>>(0);
  {
    auto r = request("twice");
    Reply reply = PendingAnswer::reply_of(std::make_shared<PendingAnswer>(r, "twice", counter));
    reply(std::string("1"));
    reply(std::string("2"));
    reply(fail(std::string("late")));
  }
  {
    // Every copy of the reply let go unanswered: the page still hears of it, once.
    auto r = request("drop");
    Reply reply = PendingAnswer::reply_of(std::make_shared<PendingAnswer>(r, "drop", counter));
    // The copy shows the missing-answer reply is sent only after every copy is gone, and only
    // once.
    Reply copy = reply;
  }
  wait_finished(2);
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_EQ(finished[0].status, 200);
  EXPECT_EQ(finished[0].body, "1");
  EXPECT_EQ(finished[1].status, 400);
  EXPECT_EQ(finished[1].body, "\"Command drop ended without an answer\"");
  EXPECT_EQ(counter->load(), 2u);
  // Through the handler as well: "twice" answers twice, the page gets the first.
  finished.clear();
  // The same rule holds through `on_request` and the fixture's handler.
  auto r = request("twice");
  channel->on_request(r);
  r.reset();
  wait_finished(1);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].body, "1");
}

// An answer longer than `PARCEL_PART` is held. `finish` sends only a note, with a ticket and
// whether the answer is raw bytes, and `parcel_reply` hands out the parts in order. After the last
// part the ticket is gone.
TEST_F(ChannelTest, LargeAnswersAreHeldAndTakenInPartsOnce) {
  struct Case {
    const char* name;
    std::string answer;
    bool raw;
  };
  // `PARCEL_PART + 77` bytes need a second part. Because 131 is odd, `i * 131 mod 256` runs
  // through all 256 byte values in every 256 consecutive positions.
  std::string bytes(PARCEL_PART + 77, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) & 255);
  const std::string text = "\"" + std::string(PARCEL_PART + 5, 'a') + "\"";
  const std::vector<Case> cases = {
      {"text", text, false},
      {"bytes", raw_bytes_answer(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())), true},
  };
  auto counter = std::make_shared<std::atomic<std::size_t>>(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    finished.clear();
    PendingAnswer::reply_of(std::make_shared<PendingAnswer>(request("big"), "big", counter))(c.answer);
    wait_finished(1);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].type, PARCEL_ANSWER_TYPE);
    auto note = json::parse(finished[0].body);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->find("raw")->as_boolean(), c.raw);
    const std::string ticket = note->find("ticket")->as_string();
    std::string whole;
    for (bool last = false; !last;) {
      auto part = Channel::parcel_reply(ticket);
      ASSERT_TRUE(part);
      // "<at> <last> <data>"
      const std::size_t space = part->find(' ');
      // Each part's offset must equal the bytes gathered so far, so parts come in order with no
      // gap or overlap.
      EXPECT_EQ(std::stoul(part->substr(0, space)), whole.size());
      last = part->substr(space + 1, 1) == "1";
      // Data starts after `<at> <flag> `, and the flag is one character, so it begins three
      // characters past the first space.
      std::string data = part->substr(space + 3);
      if (c.raw) {
        std::string decoded;
        // Raw answers travel as strict base64 in each part; decoding restores the original bytes.
        ASSERT_TRUE(util::decode_base64(data, decoded, {.strict = true}));
        data = decoded;
      }
      whole += data;
    }
    EXPECT_EQ(whole, c.raw ? bytes : text);
    // A ticket works until its last part and not after; an unknown ticket is refused too.
    EXPECT_FALSE(Channel::parcel_reply(ticket));
  }
  EXPECT_FALSE(Channel::parcel_reply("not-a-ticket"));
}

// `print_document` returns the document only when the message carries the print key (not the
// invoke secret), the message has a document, and the sender is the app's page. `EXPECT_NE` at the
// end confirms the two keys differ.
TEST_F(ChannelTest, APrintMessageNeedsTheKeyAndTheAppsPage) {
  struct Case {
    const char* name;
    PrintMessage message;
    const char* page;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"keyed from the app's page", {print_key, "JVBERi0="}, "pagemint://localhost/index.html", true},
      {"without a key", {std::nullopt, "JVBERi0="}, "pagemint://localhost/index.html", false},
      {"with the invoke secret", {secret, "JVBERi0="}, "pagemint://localhost/index.html", false},
      {"without a document", {print_key, std::nullopt}, "pagemint://localhost/index.html", false},
      {"keyed from another page", {print_key, "JVBERi0="}, "https://evil.example/", false},
      {"keyed from no page", {print_key, "JVBERi0="}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = channel->print_document(c.message, c.page);
    EXPECT_EQ(document.has_value(), c.taken);
    if (document) {
      EXPECT_EQ(*document, "JVBERi0=");
    }
  }
  EXPECT_NE(print_key, secret);
}

// The app's page and `about:blank` are allowed only with the second argument true. A foreign
// address, or the app's page with the second argument false and the third true, is refused.
TEST_F(ChannelTest, NavigationStaysInTheApp) {
  EXPECT_EQ(channel->navigation("pagemint://localhost/index.html", true, false), NavigationStep::allow);
  EXPECT_EQ(channel->navigation("about:blank", true, false), NavigationStep::allow);
  EXPECT_EQ(channel->navigation("about:blank", false, false), NavigationStep::refuse);
  EXPECT_EQ(channel->navigation("https://evil.example/", true, true), NavigationStep::refuse);
  EXPECT_EQ(channel->navigation("pagemint://localhost/index.html", false, true), NavigationStep::refuse);
}

}  // namespace
}  // namespace pagemint::shell

namespace pagemint::shell {
namespace {

// One application per session: a launch hands over to one already running, except when
// WebDriver drives it; the one running raises its window when a later launch asks.
TEST(SingleInstance, ALaunchHandsOverUnlessWebDriverDrivesIt) {
  // `claims` is how many single-instance claims the run makes; `windows` is how many windows it
  // opens.
  struct Case {
    const char* name;
    bool running_elsewhere;
    bool automation;
    bool driven;
    std::size_t claims;
    int windows;
  };
  const Case cases[] = {
      {"the first launch", false, false, false, 1, 1},
      {"a later launch", true, false, false, 1, 0},
      {"a later launch in a test build", true, true, false, 1, 0},
      {"a launch WebDriver drives", true, true, true, 0, 1},
      {"WebDriver without automation allowed", true, false, true, 1, 0},
  };
  // The fake backend is shared by every case and every test, so each case resets it and the loop
  // restores its flags afterwards.
  auto& fake = testing::fake_backend();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = context::build_app_context();
    ASSERT_TRUE(ctx);
    fake.claims.clear();
    fake.windows_opened = 0;
    fake.running_elsewhere = c.running_elsewhere;
    fake.driven = c.driven;
    fake.raise = nullptr;
    Builder builder;
    builder.allow_automation(c.automation);
    // `run` succeeds both when the launch hands over to another instance and when it opens its own
    // window.
    ASSERT_TRUE(builder.run(std::move(*ctx)));
    EXPECT_EQ(fake.claims.size(), c.claims);
    if (!fake.claims.empty()) {
      EXPECT_EQ(fake.claims.front(), "com.nuvik.pagemint");
    }
    EXPECT_EQ(fake.windows_opened, c.windows);
  }
  fake.running_elsewhere = false;
  fake.driven = false;
}

// `during_run` fires while `run` is going; calling the `raise` callback that `run` installed
// stands in for a later launch asking for the window.
TEST(SingleInstance, TheRunningWindowIsRaisedWhenAskedFor) {
  auto& fake = testing::fake_backend();
  auto ctx = context::build_app_context();
  ASSERT_TRUE(ctx);
  fake.raise = nullptr;
  fake.windows_raised = 0;
  fake.during_run = [&fake] {
    ASSERT_TRUE(fake.raise);
    fake.raise();
  };
  Builder builder;
  ASSERT_TRUE(builder.run(std::move(*ctx)));
  fake.during_run = nullptr;
  EXPECT_EQ(fake.windows_raised, 1);
}

// Building with no configured window fails with `NoWindowConfigured` and opens no window.
TEST(Builder, AConfigurationWithoutAWindowOpensNone) {
  auto ctx = context::build_app_context();
  ASSERT_TRUE(ctx);
  ctx->config.windows.clear();
  const int before = testing::fake_backend().windows_opened;
  auto built = Builder().build(std::move(*ctx));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().debug(), "NoWindowConfigured(\"the configuration lists no window\")");
  EXPECT_EQ(testing::fake_backend().windows_opened, before);
}

// The bridge script's launch values carry the platform and a 64-character key. The print-signing
// script names `PRINT_MESSAGE_HANDLER` and carries a different key. The window must report loaded
// within one second.
TEST(Builder, TheWindowGetsTheScriptsWithTheLaunchValues) {
  auto ctx = context::build_app_context();
  ASSERT_TRUE(ctx);
  Builder builder;
  builder.allow_automation();
  auto built = builder.build(std::move(*ctx));
  ASSERT_TRUE(built);
  const WindowSetup& setup = testing::fake_backend().last_setup;
  EXPECT_FALSE(setup.automation);  // allowed, but WebDriver did not start the process
  const json::Value bridge = launch_values(setup.bridge_script);
  EXPECT_EQ(bridge.find("os")->find("platform")->as_string(), "linux");
  EXPECT_EQ(bridge.find("key")->as_string().size(), 64u);
  const json::Value signing = launch_values(setup.print_signing_script);
  EXPECT_EQ(signing.find("handler")->as_string(), PRINT_MESSAGE_HANDLER);
  EXPECT_NE(signing.find("key")->as_string(), bridge.find("key")->as_string());
  EXPECT_TRUE((*built)->wait_until_loaded(std::chrono::seconds(1)));
}

}  // namespace
}  // namespace pagemint::shell
