// The real window and webview, driven in-process: needs a display (ctest runs under Xvfb).

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "context/app_context.hpp"
#include "json/blobs.hpp"
#include "shell/invoke_channel.hpp"
#include "shell/kept_blobs.hpp"
#include "shell/app.hpp"
#include "shell/gtk/backend.hpp"

namespace pagemint::shell {
namespace {

using namespace std::chrono_literals;

// The inline script in head runs while the page is parsed, before the body, recording the types of
// both globals. MarkersExistBeforePageScripts expects "object/object", so both must exist before
// any page script runs.
constexpr const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>test page</title>
<script>window.__early = typeof window.__DESKHOST_INTERNALS__ + '/' + typeof window.__DESKHOST__;</script>
</head><body><h1>test page</h1></body></html>)";

// The handler pushes invokes while tests read them, so every access takes the mutex.
struct Seen {
  std::mutex mutex;
  std::vector<Invoke> invokes;
};

// Each test builds the real window and webview through Builder, serving kPage for every asset and
// routing invokes to handle().
class ShellApp : public testing::Test {
 protected:
  // The webview keeps its storage under the XDG folders; each test process gets its own.
  static void SetUpTestSuite() {
    // One profile folder per test process, named by pid, so parallel test binaries do not share
    // webview storage.
    profile = std::filesystem::temp_directory_path() / ("pagemint-shell-" + std::to_string(getpid()));
    std::filesystem::create_directories(profile);
    // Overwrite flag 1 forces these values. They are set in SetUpTestSuite, before any SetUp
    // builds a webview, so storage lands under the profile.
    setenv("XDG_DATA_HOME", (profile / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (profile / "cache").c_str(), 1);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(profile, ec);
  }
  static inline std::filesystem::path profile;

  void SetUp() override {
    // Both X11 and Wayland are accepted; with neither, each test is skipped rather than failed.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display";
    auto ctx = context::build_app_context();
    ASSERT_TRUE(ctx);
    Builder builder;
    // Every path gets the same test page with status 200, so the app's index.html is kPage.
    builder.asset_server([](std::string_view) { return context::AssetResponse{200, "text/html", kPage}; });
    builder.invoke_handler([this](Invoke inv, Reply reply) { return handle(std::move(inv), std::move(reply)); });
    auto built = builder.build(std::move(*ctx));
    ASSERT_TRUE(built) << built.error().debug();
    app = std::move(*built);
    // Tests assume a loaded page; building fails the test if loading takes over 30 seconds.
    ASSERT_TRUE(app->wait_until_loaded(30s));
  }

  // Returning false leaves a command unhandled, and UnknownCommandIsNotFound expects such a call
  // to be rejected with "Command x not found".
  bool handle(Invoke inv, Reply reply) {
    {
      std::lock_guard lock(seen.mutex);
      // The invoke is copied into the record before replying, so tests see every call, including
      // ones answered later on another thread.
      seen.invokes.push_back(inv);
    }
    const std::string& c = inv.command;
    if (c == "echo") {
      // echo answers with the argument JSON text as given, so the page receives back the value it
      // sent.
      reply(inv.args_json);
    } else if (c == "bytes_later") {
      // The reply is copied into a detached thread and answers 50 ms after the handler has already
      // returned true, which tests answers that arrive later.
      std::thread([reply] {
        std::this_thread::sleep_for(50ms);
        reply(std::string("[37,80,68,70]"));
      }).detach();
    } else if (c == "slow") {
      // 600 ms is long enough that ASlowCommandDoesNotHoldOthers sees "fast" resolve first.
      std::thread([reply] {
        std::this_thread::sleep_for(600ms);
        reply(std::string("\"slow\""));
      }).detach();
    } else if (c == "pdf") {
      // Bytes, raw when the page asked for them so.
      static constexpr std::uint8_t kPdf[] = {37, 80, 68, 70, 0, 255};
      // raw_answer reflects the page's rawBytes option: the same six bytes go back either as raw
      // bytes or as a JSON array of numbers.
      reply(inv.raw_answer ? raw_bytes_answer(kPdf) : std::string("[37,80,68,70,0,255]"));
    } else if (c == "big") {
      // Past what a response carries itself: the page takes it in parts.
      if (inv.raw_answer) {
        // Twice PARCEL_PART plus 77 bytes forces at least three parts, the last one short. The
        // pattern (i*131 + i/977) & 255 is recomputed in the page; for i = 5 it gives 655 & 255 =
        // 143.
        std::vector<std::uint8_t> bytes(PARCEL_PART * 2 + 77);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 131 + i / 977) & 255);
        reply(raw_bytes_answer(bytes));
      } else {
        std::string text = "\"";
        // Each repetition is 10 UTF-8 bytes (é 2, € 3, 😀 4, space 1) but 5 UTF-16 units, so 500000
        // of them give 5,000,000 bytes and a JavaScript length of 2,500,000.
        for (int i = 0; i < 500000; ++i) text += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ";
        reply(text + "\"");
      }
    } else if (c == "big_later") {
      // A large answer that is ready only after the page asking for it was loaded again.
      std::thread([this, reply] {
        std::this_thread::sleep_for(400ms);
        // PARCEL_MIN * 4 characters of 'a' makes an answer large enough to travel in parts,
        // arriving after the page that asked was reloaded.
        reply("\"" + std::string(PARCEL_MIN * 4, 'a') + "\"");
        late_answered = true;
      }).detach();
    } else if (c == "fast") {
      reply(std::string("\"fast\""));
    } else if (c == "reject") {
      // The sentence includes quotes, so the page must receive it escaped correctly, as a string
      // rejection.
      reply(fail("Failed to do it: \"quoted\""));
    } else if (c == "twice") {
      // Only the first reply may reach the page; EachInvokeIsAnsweredExactlyOnce checks that the
      // second is counted nowhere.
      reply(std::string("1"));
      reply(std::string("2"));
    } else if (c == "drop") {
      // takes the call and never answers
    } else {
      return false;
    }
    return true;
  }

  // Runs the body in the page with a 20-second limit and returns the result as JSON text, or an
  // empty string after recording a failure.
  std::string script(const std::string& body) {
    auto r = app->run_script(body, 20s);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return r ? *r : std::string();
  }

  // Invokes in the page and reports {ok: value} or {err: rejection}.
  std::string invoke(const std::string& call) {
    // The call text is spliced into the page script as written, so callers pass JavaScript source,
    // quotes included.
    return script("try { return { ok: await window.__DESKHOST_INTERNALS__.invoke(" + call +
                  ") }; } catch (e) { return { err: e }; }");
  }

  Seen seen;
  // Atomic because it is set on the detached big_later thread and read while the main loop is
  // iterated.
  std::atomic<bool> late_answered{false};
  std::unique_ptr<App> app;
};

// session_bus_unreachable takes an address, a runtime folder and a PATH-style list; the bus counts
// as unreachable only when none of the three yields anything.
TEST(SessionBus, IsUnreachableOnlyWithoutAnAddressASocketOrALauncher) {
  const auto root = std::filesystem::temp_directory_path() / ("pagemint-bus-" + std::to_string(getpid()));
  const auto runtime = root / "run", with_bus = root / "run-bus", bin = root / "bin", plain = root / "plain";
  for (const auto& dir : {runtime, with_bus, bin, plain}) std::filesystem::create_directories(dir);
  // An empty file named "bus" is enough for the runtime folder to count as having a bus socket.
  std::ofstream(with_bus / "bus") << "";
  std::ofstream(bin / "dbus-launch") << "#!/bin/sh\n";
  // Only the launcher in bin is made executable; the one in plain is not and must not count.
  std::filesystem::permissions(bin / "dbus-launch", std::filesystem::perms::owner_all);
  std::ofstream(plain / "dbus-launch") << "not a program";  // not executable
  struct Case { const char* name; const char* address; std::string runtime_dir; std::string path; bool unreachable; };
  const Case cases[] = {
      {"nothing at all", nullptr, "", "", true},
      {"an empty address", "", runtime.string(), plain.string(), true},
      {"an address", "unix:path=/nowhere", "", "", false},
      {"a bus socket", nullptr, with_bus.string(), plain.string(), false},
      {"a launcher", nullptr, runtime.string(), plain.string() + ":" + bin.string(), false},
      {"no runtime folder or launcher", nullptr, "", "/nonexistent:" + plain.string(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gtk::session_bus_unreachable(c.address, c.runtime_dir.c_str(), c.path.c_str()), c.unreachable);
  }
  // Clean-up is skipped if an assertion above aborted the test, but the name holds the pid, so
  // later runs do not collide.
  std::filesystem::remove_all(root);
}

TEST_F(ShellApp, WindowHasItsTitleSizeAndMinimum) {
  GtkWindow* w = gtk::window_of(*app);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(gtk_window_get_title(w), "Pagemint");
  int width = 0, height = 0;
  // Both the default size and the current size must be 1200×800, so the window is shown at its
  // default.
  gtk_window_get_default_size(w, &width, &height);
  EXPECT_EQ(width, 1200);
  EXPECT_EQ(height, 800);
  gtk_window_get_size(w, &width, &height);
  EXPECT_EQ(width, 1200);
  EXPECT_EQ(height, 800);
  EXPECT_TRUE(gtk_window_get_resizable(w));
  EXPECT_TRUE(gtk_window_get_decorated(w));
  EXPECT_NE(gtk_window_get_icon(w), nullptr);
}

TEST_F(ShellApp, WebviewSettings) {
  WebKitSettings* s = webkit_web_view_get_settings(gtk::web_view_of(*app));
  EXPECT_FALSE(webkit_settings_get_enable_developer_extras(s));
  EXPECT_TRUE(webkit_settings_get_enable_javascript(s));
  EXPECT_STREQ(webkit_web_view_get_uri(gtk::web_view_of(*app)), "pagemint://localhost/index.html");
}

TEST_F(ShellApp, MarkersExistBeforePageScripts) {
  EXPECT_EQ(script("return window.__early;"), "\"object/object\"");
  EXPECT_EQ(script("return window.__DESKHOST__.os.platform;"), "\"linux\"");
  EXPECT_EQ(script("return typeof window.__DESKHOST_INTERNALS__.invoke;"), "\"function\"");
  // The internals global must be neither writable nor configurable, so page script cannot replace
  // it, and window.chrome must be undefined.
  EXPECT_EQ(script("const d = Object.getOwnPropertyDescriptor(window, '__DESKHOST_INTERNALS__');"
                   "return [d.writable, d.configurable, typeof window.chrome];"),
            "[false,false,\"undefined\"]");
}

TEST_F(ShellApp, UnknownCommandIsNotFound) {
  EXPECT_EQ(invoke("'x', {}"), R"({"err":"Command x not found"})");
  // Command names are matched case-sensitively: "Generate_pdf" is reported as not found.
  EXPECT_EQ(invoke("'Generate_pdf', {}"), R"({"err":"Command Generate_pdf not found"})");
}

TEST_F(ShellApp, AnswersResolveWithTheirJsonValue) {
  EXPECT_EQ(invoke("'bytes_later', {}"), R"({"ok":[37,80,68,70]})");
  EXPECT_EQ(invoke("'echo', { a: [1, 2], b: 'é' }"), R"({"ok":{"a":[1,2],"b":"é"}})");
}

TEST_F(ShellApp, RejectionsRejectWithTheSentence) {
  EXPECT_EQ(invoke("'reject', {}"), R"({"err":"Failed to do it: \"quoted\""})");
  EXPECT_EQ(script("try { await window.__DESKHOST_INTERNALS__.invoke('reject'); } catch (e) { return typeof e; }"),
            "\"string\"");
}

TEST_F(ShellApp, TheHandlerSeesNameArgumentsAndCaller) {
  invoke("'echo', { z: 1, a: null }");
  std::lock_guard lock(seen.mutex);
  ASSERT_EQ(seen.invokes.size(), 1u);
  EXPECT_EQ(seen.invokes[0].command, "echo");
  // The argument JSON keeps the page's key order, z before a.
  EXPECT_EQ(seen.invokes[0].args_json, R"({"z":1,"a":null})");
  EXPECT_EQ(seen.invokes[0].caller.window_label, "main");
  EXPECT_EQ(seen.invokes[0].caller.origin, "pagemint://localhost");
  // An object argument is JSON, not a bytes payload.
  EXPECT_FALSE(seen.invokes[0].bytes_payload);
}

TEST_F(ShellApp, NoArgumentsSendAnEmptyObject) {
  EXPECT_EQ(invoke("'echo'"), R"({"ok":{}})");
}

// A Uint8Array passed as the whole argument arrives as a bytes payload; args_json then holds the
// raw bytes rather than JSON.
TEST_F(ShellApp, RawBytesArriveAsABytesPayload) {
  invoke("'echo', new Uint8Array([1, 2, 255])");
  std::lock_guard lock(seen.mutex);
  ASSERT_EQ(seen.invokes.size(), 1u);
  EXPECT_TRUE(seen.invokes[0].bytes_payload);
  EXPECT_EQ(seen.invokes[0].args_json, std::string("\x01\x02\xff", 3));
}

TEST_F(ShellApp, ByteArraysTravelApartFromTheJsonAndBackAsTheyWere) {
  // Typed bytes and long lists of byte values leave the JSON text; short or mixed lists stay.
  const std::string long_list = "Array.from({ length: 100 }, (_, i) => i)";
  // Blobs are taken in order: a (typed) becomes blob 0 and b.c (100 byte values) becomes blob 1. d
  // is too short, and e holds 256, which is no byte, so both stay in the JSON.
  invoke("'echo', { a: new Uint8Array([1, 2, 255]), b: { c: " + long_list + " }, d: [1, 2, 3], e: " + long_list +
         ".concat([256]), f: 'text' }");
  {
    std::lock_guard lock(seen.mutex);
    ASSERT_EQ(seen.invokes.size(), 1u);
    const Invoke& inv = seen.invokes[0];
    ASSERT_EQ(inv.blobs.size(), 2u);
    EXPECT_EQ(inv.blobs[0], (std::vector<std::uint8_t>{1, 2, 255}));
    EXPECT_EQ(inv.blobs[1].size(), 100u);
    EXPECT_EQ(inv.blobs[1][99], 99);
    // parse_with_blobs puts the blobs back where they were taken out, so values come back as bytes
    // where the page sent byte arrays.
    auto value = json::parse_with_blobs(inv.args_json, inv.blobs);
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->find("a")->is_bytes());
    EXPECT_TRUE(value->find("b")->find("c")->is_bytes());
    EXPECT_EQ(value->find("d")->size(), 3u);
    EXPECT_EQ(value->find("e")->size(), 101u);
    EXPECT_FALSE(value->find("e")->is_bytes());
    EXPECT_EQ(value->find("f")->as_string(), "text");
  }
  // Answers of bytes: a list of numbers as before, a Uint8Array when asked for raw bytes.
  EXPECT_EQ(invoke("'pdf', {}"), R"({"ok":[37,80,68,70,0,255]})");
  // With rawBytes the same answer arrives as a Uint8Array holding the six bytes, including 0 and
  // 255.
  EXPECT_EQ(script("const v = await window.__DESKHOST_INTERNALS__.invoke('pdf', {}, { rawBytes: true });"
                   "return [v instanceof Uint8Array, Array.from(v)];"),
            R"([true,[37,80,68,70,0,255]])");
}

TEST_F(ShellApp, LargeAnswersArriveWholeAndAreHeldNoLonger) {
  // Both at once, so that their parts interleave.
  EXPECT_EQ(script("const I = window.__DESKHOST_INTERNALS__;"
                   "const [v, t] = await Promise.all([I.invoke('big', {}, { rawBytes: true }), I.invoke('big', {})]);"
                   "let wrong = -1;"
                   "for (let i = 0; i < v.length && wrong < 0; i++)"
                   "  if (v[i] !== ((i * 131 + Math.floor(i / 977)) & 255)) wrong = i;"
                   "return [v instanceof Uint8Array, v.length, wrong, t === '\u00e9\u20ac\U0001F600 '.repeat(500000)];"),
            "[true," + std::to_string(PARCEL_PART * 2 + 77) + ",-1,true]");
  // After both answers are delivered, no parcel is kept. The script that follows then shows that
  // made-up, empty or non-string tickets get refusals from the parcel handler.
  EXPECT_EQ(parcels().held(), 0u);
  // Page script that asks for a part itself, with a made-up ticket or none, gets nothing.
  EXPECT_EQ(script("const h = window.webkit.messageHandlers.deskhostParcel;"
                   "const tries = ['0123456789abcdef0123456789abcdef', '', 42];"
                   "const out = [];"
                   "for (const t of tries) out.push(await h.postMessage(t).then(() => 'answered', () => 'refused'));"
                   "return out;"),
            R"(["refused","refused","refused"])");
}

// Setters of page script that swallow what is stored under an index or under a part's names
// leave the bridge's queue of parts and the parts themselves as they are.
TEST_F(ShellApp, LargeAnswersArriveWholeUnderPrototypeSetters) {
  // The getters return undefined and the setters drop writes for array indexes 0 to 3 and for
  // data, at and last, so any bridge code relying on those would lose parts.
  EXPECT_EQ(script("const swallow = { set(v) {}, get() { return undefined; }, configurable: true };"
                   "for (const n of ['0', '1', '2', '3']) Object.defineProperty(Array.prototype, n, swallow);"
                   "for (const n of ['data', 'at', 'last']) Object.defineProperty(Object.prototype, n, swallow);"
                   "const I = window.__DESKHOST_INTERNALS__;"
                   "const [v, t] = await Promise.all([I.invoke('big', {}, { rawBytes: true }), I.invoke('big', {})]);"
                   "return [v.length, v[5] === ((5 * 131) & 255), t.length];"),
            "[" + std::to_string(PARCEL_PART * 2 + 77) + ",true,2500000]");
  // Even under those setters, every part was taken and nothing is held afterwards.
  EXPECT_EQ(parcels().held(), 0u);
}

TEST_F(ShellApp, AnAnswerReadyAfterAReloadIsNotHeld) {
  // The call is started and not awaited; the reload then removes the page that would receive the
  // answer.
  script("window.__DESKHOST_INTERNALS__.invoke('big_later'); return 1;");
  webkit_web_view_reload(gtk::web_view_of(*app));
  // Waits for the thread to send its reply, then pumps another 200 ms so the shell handles that
  // late answer before the counts are read.
  EXPECT_TRUE(app->iterate_until([this] { return late_answered.load(); }, 10s));
  app->iterate_until([] { return false; }, 200ms);
  // Neither parcels nor their bytes are kept for a page that no longer exists.
  EXPECT_EQ(parcels().held(), 0u);
  EXPECT_EQ(parcels().held_bytes(), 0u);
}

TEST_F(ShellApp, LargeByteArraysAreSentOnceAndNamedAfterwards) {
  // One photo-sized list, held by the page as a design holds its images.
  script("window.__photo = Array.from({ length: 200000 }, (_, i) => (i * 7) & 255); return true;");
  // found_count is a running total shared by all tests, so only its difference from this baseline
  // is checked.
  const std::size_t found_before = kept_blobs().found_count();
  script("window.__buffer = new Uint8Array(100000); return true;");
  // The buffer's first byte is set to 1, then 2, so the two calls can show that the typed array
  // travelled afresh each time.
  for (int i = 0; i < 2; ++i) {
    // A typed array is a buffer the page may fill again between calls: it travels every time.
    script("window.__buffer[0] = " + std::to_string(i + 1) + "; return true;");
    invoke("'echo', { photo: window.__photo, small: new Uint8Array([1, 2]), buffer: window.__buffer }");
  }
  // The list was handed over once, ahead of the first call; both calls named it only.
  EXPECT_EQ(kept_blobs().found_count() - found_before, 2u);
  // The shell let it go (as when its bound is reached): the page sends the bytes again, and the
  // command runs once, with them.
  kept_blobs().clear();
  // After the clear, the call naming the photo still runs once and succeeds, with the bytes sent
  // again.
  EXPECT_EQ(invoke("'fast', { photo: window.__photo }"), R"({"ok":"fast"})");
  std::lock_guard lock(seen.mutex);
  // Three handler calls: two echoes and one fast. Each carried the full 200000-byte photo as its
  // first blob.
  ASSERT_EQ(seen.invokes.size(), 3u);
  for (const Invoke& inv : seen.invokes) {
    ASSERT_GE(inv.blobs.size(), 1u);
    ASSERT_EQ(inv.blobs[0].size(), 200000u);
    EXPECT_EQ(inv.blobs[0][199999], (199999 * 7) & 255);
  }
  EXPECT_EQ(seen.invokes[1].blobs[1], (std::vector<std::uint8_t>{1, 2}));  // the small one travels every time
  // The buffer is blob 2 in each echo; its first byte differs between the calls, showing it was
  // not reused from the store.
  EXPECT_EQ(seen.invokes[0].blobs[2][0], 1);
  EXPECT_EQ(seen.invokes[1].blobs[2][0], 2);
}

TEST_F(ShellApp, AListHandedOverAheadIsNamedByTheFirstInvoke) {
  const std::size_t found_before = kept_blobs().found_count();
  // The invoke is sent while the hand-over is still under way: it waits for it, then names it.
  EXPECT_EQ(script("window.__photo = Array.from({ length: 300000 }, (_, i) => (i * 3) & 255);"
                   "const I = window.__DESKHOST_INTERNALS__;"
                   "const handed = I.keep([window.__photo, [1, 2]]);"
                   "const answer = await I.invoke('fast', { photo: window.__photo });"
                   "await handed; await I.keep([window.__photo]); return answer;"),
            R"("fast")");
  // Across the whole script, only one lookup of a kept list was counted.
  EXPECT_EQ(kept_blobs().found_count() - found_before, 1u);
  std::lock_guard lock(seen.mutex);
  ASSERT_EQ(seen.invokes.size(), 1u);
  // The invoke carries only the photo; the [1, 2] list handed over alongside it appears nowhere in
  // the call.
  ASSERT_EQ(seen.invokes[0].blobs.size(), 1u);
  ASSERT_EQ(seen.invokes[0].blobs[0].size(), 300000u);
  EXPECT_EQ(seen.invokes[0].blobs[0][299999], (299999 * 3) & 255);
}

TEST_F(ShellApp, SimultaneousCallsWithAFreshListHandItOverOnce) {
  const std::size_t found_before = kept_blobs().found_count();
  EXPECT_EQ(script("window.__logo = Array.from({ length: 257000 }, (_, i) => (i * 5) & 255);"
                   "const I = window.__DESKHOST_INTERNALS__;"
                   "const calls = [0, 1, 2, 3].map(() => I.invoke('fast', { options: { logo_data: window.__logo } }));"
                   "return (await Promise.all(calls)).join();"),
            R"("fast,fast,fast,fast")");
  // One hand-over; each of the four calls named the list.
  EXPECT_EQ(kept_blobs().entries(), 1u);
  // Four calls started at once named one stored list: one entry, four lookups.
  EXPECT_EQ(kept_blobs().found_count() - found_before, 4u);
  std::lock_guard lock(seen.mutex);
  ASSERT_EQ(seen.invokes.size(), 4u);
  for (const Invoke& inv : seen.invokes) {
    ASSERT_EQ(inv.blobs.size(), 1u);
    EXPECT_EQ(inv.blobs[0].size(), 257000u);
  }
}

TEST_F(ShellApp, AListTheShellLetGoIsSentAgainAndNoOther) {
  script("window.__a = Array.from({ length: 70000 }, (_, i) => i & 255);"
         "window.__b = Array.from({ length: 70000 }, (_, i) => (i * 3) & 255);"
         "const I = window.__DESKHOST_INTERNALS__; await I.keep([window.__a]); await I.keep([window.__b]); return 1;");
  // Each keep stored one list; both lists are 70000 bytes long, long enough to be kept.
  ASSERT_EQ(kept_blobs().entries(), 2u);
  // Other blobs push the least recently used one, the first list, out of the bounded store.
  const SharedBytes filler(std::vector<std::uint8_t>(65536, 1));
  // 1023 fillers of 65536 bytes each add 67,043,328 bytes under fresh names; the test comment
  // above says this pushes out the least recently used list, __a.
  for (int i = 0; i < 1023; ++i) kept_blobs().keep("filler-" + std::to_string(i), filler);
  EXPECT_EQ(invoke("'fast', { photo: window.__a }"), R"({"ok":"fast"})");
  // Baseline taken after __a had to be sent again, so only the call naming __b is counted.
  const std::size_t found = kept_blobs().found_count();
  // The second list is still named, not sent: the bridge forgot only what the shell let go.
  EXPECT_EQ(invoke("'fast', { photo: window.__b }"), R"({"ok":"fast"})");
  // Only __b was named from the store; the bridge still knew it was kept.
  EXPECT_EQ(kept_blobs().found_count() - found, 1u);
  std::lock_guard lock(seen.mutex);
  ASSERT_EQ(seen.invokes.size(), 2u);
  // Both calls arrived with the right bytes, whether resent (__a) or looked up (__b).
  EXPECT_EQ(seen.invokes[0].blobs.at(0)[69999], 69999 & 255);
  EXPECT_EQ(seen.invokes[1].blobs.at(0)[69999], (69999 * 3) & 255);
}

TEST_F(ShellApp, AReloadForgetsTheKeptBlobs) {
  script("await window.__DESKHOST_INTERNALS__.keep([Array.from({ length: 70000 }, (_, i) => i & 255)]); return 1;");
  ASSERT_EQ(kept_blobs().entries(), 1u);
  webkit_web_view_reload(gtk::web_view_of(*app));
  // Pumps the loop until the store is empty, failing after 10 seconds.
  EXPECT_TRUE(app->iterate_until([] { return kept_blobs().entries() == 0; }, 10s));
}

TEST_F(ShellApp, OnlyTheBridgeOfTheTopFrameMayInvoke) {
  // The page's own post, a guessed key and a sandboxed frame: none reaches the handler.
  const std::string post =
      "fetch('pagemint://localhost/__deskhost__/invoke/echo', Object.assign({ method: 'POST', body: '{}' }, ";
  // A POST made by the page itself, without the bridge's key, is refused with the ACL sentence and
  // never reaches the handler.
  EXPECT_EQ(script("return await " + post + "{})).then((r) => r.json());"), R"("Command echo not allowed by ACL")");
  EXPECT_EQ(script("return await " + post + "{ headers: { 'X-Deskhost-Key': 'guess' } })).then((r) => r.json());"),
            R"("Command echo not allowed by ACL")");
  // Nor may anything but the bridge hand bytes over to keep.
  const std::size_t held = kept_blobs().bytes_held();
  // The hand-built body is a full keep request under a planted name, sent with the same content
  // type the bridge uses. It must still be refused, and the store's byte count must not change.
  EXPECT_EQ(script("const body = new Uint8Array(8 + 4 + 4 + 70000); new DataView(body.buffer).setUint32(0, 4, true);"
                   "new DataView(body.buffer).setUint32(4, 1, true); new DataView(body.buffer).setUint32(8, 70000, true);"
                   "body.set([110, 117, 108, 108], 12);"
                   "return await fetch('pagemint://localhost/__deskhost__/keep', { method: 'POST', body,"
                   " headers: { 'Content-Type': 'application/x-deskhost-invoke', 'X-Deskhost-Keep': 'planted' } })"
                   ".then((r) => r.json());"),
            R"("Invalid keep request")");
  EXPECT_EQ(kept_blobs().bytes_held(), held);
  std::lock_guard lock(seen.mutex);
  // None of the attempts reached the handler.
  EXPECT_TRUE(seen.invokes.empty());
}

TEST_F(ShellApp, EachInvokeIsAnsweredExactlyOnce) {
  EXPECT_EQ(invoke("'twice', {}"), R"({"ok":1})");
  // Pumps 100 ms so the second reply has time to arrive before the count of answered invokes is
  // read.
  app->iterate_until([] { return false; }, 100ms);
  EXPECT_EQ(app->answered_invokes(), 1u);
}

TEST_F(ShellApp, ADroppedCallIsStillAnswered) {
  // A handler that accepts a call and never replies still gives the page a rejection naming the
  // command.
  EXPECT_EQ(invoke("'drop', {}"), R"({"err":"Command drop ended without an answer"})");
}

TEST_F(ShellApp, ServiceCommandsBypassTheHandler) {
  // A "plugin:" command goes to the services, so the handler records nothing, whatever the service
  // answers.
  std::string r = invoke("'plugin:nothing|x', {}");
  EXPECT_TRUE(r.starts_with("{\"err\":")) << r;
  std::lock_guard lock(seen.mutex);
  EXPECT_TRUE(seen.invokes.empty());
}

TEST_F(ShellApp, ASlowCommandDoesNotHoldOthers) {
  std::string r = script(R"(
    const order = [];
    const invoke = window.__DESKHOST_INTERNALS__.invoke;
    const slow = invoke('slow', {}).then((v) => order.push(v));
    await invoke('fast', {}).then((v) => order.push(v));
    await slow;
    return order;)");
  // "fast" resolves while "slow" is still sleeping on its thread, so calls are not answered in the
  // order they were made.
  EXPECT_EQ(r, R"(["fast","slow"])");
}

TEST_F(ShellApp, NavigationAwayFromTheAppIsRefused) {
  // The page asks to navigate to a local file; 500 ms of pumping gives the navigation time to
  // happen if it were allowed.
  script("location.href = 'file:///etc/hostname'; return 1;");
  app->iterate_until([] { return false; }, 500ms);
  // Both the URI and the title remain those of the app page.
  EXPECT_STREQ(webkit_web_view_get_uri(gtk::web_view_of(*app)), "pagemint://localhost/index.html");
  EXPECT_EQ(script("return document.title;"), "\"test page\"");
}

}  // namespace
}  // namespace pagemint::shell
