/*
 * Tests the logging module in four parts: the filter read from a directive string, the text of one
 * formatted line, the subscriber installed from the environment, and an in-process capture for
 * tests. Filter cases form a parameterized table, named and printed by their name field.
 * Subscriber tests fork a child, so that setenv and install_from_env change only that process; the
 * parent reads the child's standard output through a pipe and splits it into lines. Capture tests
 * check that a capture applies its own filter, that nested captures take events in turn and that
 * the earlier subscriber is in force again when they end.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "util/log.hpp"

namespace pagemint::log {
namespace {

using namespace std::chrono;

// ---- the filter ------------------------------------------------------------------------------

struct FilterCase {
  // Used as the test's name, so it holds only letters, digits and underscores.
  const char* name;
  // An absent variable and an empty one differ: absent gives the default info filter, while empty
  // hides everything.
  std::optional<std::string> variable;  // nothing: absent
  Level level;
  const char* target;
  // Whether an event of this level and target should pass.
  bool shown;
};

// Lets googletest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class FilterTable : public testing::TestWithParam<FilterCase> {};

TEST_P(FilterTable, DecidesEachEvent) {
  const auto& c = GetParam();
  // from_env_value never refuses: an absent or unreadable value becomes a usable filter, unlike
  // parse below.
  Filter f = c.variable ? Filter::from_env_value(std::string_view(*c.variable)) : Filter::from_env_value(std::nullopt);
  EXPECT_EQ(f.enabled(c.level, c.target), c.shown);
}

// Ends with a byte that cannot occur in valid UTF-8, so the whole value is unreadable and falls
// back to info.
const std::string kInvalidUtf8 = std::string("debug\xff");

// A bare level sets the default, and a later one wins; target=level applies to that target and its
// children after "::", never to a name that merely starts the same; the most specific target wins;
// a bare target enables all levels for it and turns the default off; one unreadable directive
// makes the whole value act as info, so "debug,pagemint=verbose" still hides debug.
INSTANTIATE_TEST_SUITE_P(
    Log, FilterTable,
    testing::Values(
        FilterCase{"absent_info_shown", std::nullopt, Level::info, "pagemint::commands", true},
        FilterCase{"absent_warn_shown", std::nullopt, Level::warn, "anything", true},
        FilterCase{"absent_error_shown", std::nullopt, Level::error, "pagemint::pdf::generator", true},
        FilterCase{"absent_debug_hidden", std::nullopt, Level::debug, "pagemint::commands", false},
        FilterCase{"info_debug_hidden", "info", Level::debug, "pagemint::commands", false},
        FilterCase{"debug_debug_shown", "debug", Level::debug, "pagemint::commands", true},
        FilterCase{"debug_trace_hidden", "debug", Level::trace, "pagemint::commands", false},
        FilterCase{"upper_case_level", "DEBUG", Level::debug, "x", true},
        FilterCase{"numeric_level", "4", Level::debug, "x", true},
        FilterCase{"target_debug_shown", "pagemint::commands=debug,warn", Level::debug, "pagemint::commands", true},
        FilterCase{"target_child_shown", "pagemint::commands=debug,warn", Level::debug, "pagemint::commands::pdf", true},
        FilterCase{"other_info_hidden", "pagemint::commands=debug,warn", Level::info, "pagemint::qr::generator", false},
        FilterCase{"other_warn_shown", "pagemint::commands=debug,warn", Level::warn, "pagemint::qr::generator", true},
        FilterCase{"prefix_is_not_module", "pagemint::commands=debug,warn", Level::info, "pagemint::commandsx", false},
        FilterCase{"bare_target_all_levels", "pagemint::qr", Level::trace, "pagemint::qr::generator", true},
        FilterCase{"bare_target_others_off", "pagemint::qr", Level::error, "pagemint::pdf", false},
        FilterCase{"most_specific_wins", "pagemint=error,pagemint::pdf=debug", Level::debug, "pagemint::pdf::generator", true},
        FilterCase{"less_specific_applies", "pagemint=error,pagemint::pdf=debug", Level::warn, "pagemint::qr", false},
        FilterCase{"later_default_wins", "warn,info", Level::info, "x", true},
        FilterCase{"blank_entries_ignored", " debug , ", Level::debug, "x", true},
        FilterCase{"off_hides_all", "off", Level::error, "x", false},
        FilterCase{"empty_hides_error", "", Level::error, "pagemint::commands", false},
        FilterCase{"unknown_level_is_info", "pagemint::commands=loud", Level::info, "x", true},
        FilterCase{"unknown_level_no_debug", "pagemint::commands=loud", Level::debug, "pagemint::commands", false},
        FilterCase{"missing_target_is_info", "=debug", Level::debug, "x", false},
        FilterCase{"bad_target_is_info", "a b=debug", Level::info, "x", true},
        FilterCase{"one_bad_directive_is_info", "debug,pagemint=verbose", Level::debug, "x", false},
        FilterCase{"span_syntax_is_info", "[span]=debug", Level::info, "x", true},
        FilterCase{"invalid_utf8_is_info", kInvalidUtf8, Level::info, "x", true},
        FilterCase{"invalid_utf8_no_debug", kInvalidUtf8, Level::debug, "x", false}),
    [](const testing::TestParamInfo<FilterCase>& i) { return std::string(i.param.name); });

// Here warn as the default plus debug for one target gives debug; an empty filter enables nothing,
// so off.
TEST(LogFilter, MaxLevelIsTheMostVerboseDirective) {
  EXPECT_EQ(Filter::parse("warn,pagemint::commands=debug")->max_level(), LevelFilter::debug);
  EXPECT_EQ(Filter::parse("")->max_level(), LevelFilter::off);
  EXPECT_EQ(Filter::info().max_level(), LevelFilter::info);
}

// parse returns nothing for an unknown level, a second "=", or a target that starts with "::";
// from_env_value would turn these into info.
TEST(LogFilter, ParseRefusesWhatItCannotRead) {
  EXPECT_FALSE(Filter::parse("pagemint=loud"));
  EXPECT_FALSE(Filter::parse("a=b=c"));
  EXPECT_FALSE(Filter::parse("::x=info"));
  EXPECT_TRUE(Filter::parse("pagemint::qr::generator=trace"));
}

// Colours stay on unless NO_COLOR holds a non-empty value; a value that is not valid Unicode also
// leaves them on.
TEST(LogColors, FollowNoColor) {
  EXPECT_TRUE(colors_from_env_value(std::nullopt));
  EXPECT_TRUE(colors_from_env_value(""));
  EXPECT_FALSE(colors_from_env_value("1"));
  EXPECT_FALSE(colors_from_env_value("true"));
  EXPECT_TRUE(colors_from_env_value(std::string_view("\xff", 1)));  // not valid Unicode: stays on
}

// ---- the line format --------------------------------------------------------------------------

system_clock::time_point at_2025_01_02() {
  // 2025-01-02T03:04:05.123456Z
  return system_clock::time_point(seconds(1735787045) + microseconds(123456));
}

// UTC timestamp with six fraction digits and Z, the level in five columns after one space, then
// target, colon, message and each field as key=value.
TEST(LogLine, PlainLayout) {
  Event e{Level::info, "pagemint::commands", "PDF generation completed", {{"duration_ms", "12.5"}}};
  EXPECT_EQ(format_line(e, false, at_2025_01_02()),
            "2025-01-02T03:04:05.123456Z  INFO pagemint::commands: PDF generation completed duration_ms=12.5");
}

// INFO and WARN take one padding space, so two spaces follow the Z; ERROR and DEBUG fill all five
// columns.
TEST(LogLine, LevelsAreRightAlignedInFiveColumns) {
  Event e{Level::warn, "t", "m", {}};
  EXPECT_EQ(format_line(e, false, at_2025_01_02()), "2025-01-02T03:04:05.123456Z  WARN t: m");
  e.level = Level::error;
  EXPECT_EQ(format_line(e, false, at_2025_01_02()), "2025-01-02T03:04:05.123456Z ERROR t: m");
  e.level = Level::debug;
  EXPECT_EQ(format_line(e, false, at_2025_01_02()), "2025-01-02T03:04:05.123456Z DEBUG t: m");
}

TEST(LogLine, SeveralFieldsInOrder) {
  // Fields are written in the order given, not sorted by key.
  Event e{Level::warn, "pagemint::commands", "Duplicate", {{"token_id", "job-1"}, {"n", "2"}}};
  EXPECT_EQ(format_line(e, false, at_2025_01_02()),
            "2025-01-02T03:04:05.123456Z  WARN pagemint::commands: Duplicate token_id=job-1 n=2");
}

// A command name, path or platform message with control characters stays on one line: nothing
// can forge a second event or send terminal escapes. Everything else is written as it is.
TEST(LogLine, ControlCharactersAreEscapedInEveryPart) {
  struct Case {
    std::string text, written;
  };
  const std::vector<Case> cases = {
      {"plain UTF-8 \xC3\xA9\xE2\x82\xAC stays", "plain UTF-8 \xC3\xA9\xE2\x82\xAC stays"},
      {"a\nb", "a\\nb"},
      {"a\r\tb", "a\\r\\tb"},
      {"bell\x07 esc\x1b[31m del\x7f nul" + std::string(1, '\0'), "bell\\x07 esc\\x1b[31m del\\x7f nul\\x00"},
      {"next line\xC2\x85 and\xE2\x80\xA8sep", "next line\\u{0085} and\\u{2028}sep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    // The same text goes into target, message and field value, so each part is shown to be
    // escaped.
    Event e{Level::info, "t" + c.text, "m" + c.text, {{"f", c.text}}};
    EXPECT_EQ(format_line(e, false, at_2025_01_02()),
              "2025-01-02T03:04:05.123456Z  INFO t" + c.written + ": m" + c.written + " f=" + c.written);
  }
  // A field value that carries a newline and a whole fake line after it; with colours on, the
  // result must still be a single line.
  Event forged{Level::info, "pagemint::shell", "Command not found", {{"cmd", "plugin:fs|lstat\n2099-01-01T00:00:00Z  INFO pagemint::shell: FORGED"}}};
  const std::string line = format_line(forged, true, at_2025_01_02());
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

TEST(LogLine, ColouredLayoutHasEscapesAroundTheSameText) {
  Event e{Level::info, "pagemint::commands", "done", {{"k", "v"}}};
  std::string line = format_line(e, true, at_2025_01_02());
  // The level is green and the timestamp dim, each followed by a reset.
  EXPECT_NE(line.find("\x1b[32m INFO\x1b[0m"), std::string::npos) << line;
  EXPECT_NE(line.find("\x1b[2m2025-01-02T03:04:05.123456Z\x1b[0m"), std::string::npos) << line;
  // Removing every SGR sequence must leave exactly the plain line, so colours add escapes and
  // nothing else.
  std::string stripped = std::regex_replace(line, std::regex("\x1b\\[[0-9;]*m"), "");
  EXPECT_EQ(stripped, format_line(e, false, at_2025_01_02()));
}

TEST(LogLine, MicrosecondsArePaddedToSix) {
  Event e{Level::info, "t", "m", {}};
  // 42 microseconds prints as .000042; the first 27 characters are the whole timestamp.
  auto t = system_clock::time_point(seconds(1735787045) + microseconds(42));
  EXPECT_EQ(format_line(e, false, t).substr(0, 27), "2025-01-02T03:04:05.000042Z");
}

// ---- the installed subscriber (in a child process, with its own environment) ----------------

struct Output {
  std::string text;
  // The raw status filled by waitpid; -1 until then.
  int status = -1;
};

// Forks; the child sets the environment, installs the subscriber from it and writes one event
// per level; the parent collects its standard output.
Output run_child(std::optional<std::string> filter, std::optional<std::string> no_color) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // Whatever the parent has buffered would otherwise be written a second time by the child.
  std::cout.flush();
  // fflush(nullptr) flushes every C stream as well as cout.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // Standard output goes into the pipe before the subscriber is installed, so its lines reach
    // the parent.
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    // Each variable is set or removed explicitly, so the parent's environment does not decide the
    // case.
    if (filter) setenv("PAGEMINT_LOG", filter->c_str(), 1); else unsetenv("PAGEMINT_LOG");
    if (no_color) setenv("NO_COLOR", no_color->c_str(), 1); else unsetenv("NO_COLOR");
    install_from_env();
    // One event per level, trace to error; the tests count which of them come out.
    trace("pagemint::commands", "trace line");
    debug("pagemint::commands", "PDF generation progress: 5%");
    info("pagemint::commands", "PDF generation completed", {{"duration_ms", "1.5"}});
    warn("pagemint::qr::generator", "warn line");
    error("pagemint::pdf::generator", "error line");
    // _exit skips stdio's flush, so it is done here; _exit also keeps the child from running the
    // test framework's exit handlers.
    std::fflush(stdout);
    _exit(0);
  }
  // Without closing its own write end the parent would never see end of file, and the read loop
  // would block after the child exits.
  close(fds[1]);
  Output out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  // Reaps the child, so no zombie is left behind.
  waitpid(pid, &out.status, 0);
  return out;
}

// Splits at each newline; a newline at the end does not add an empty last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// NO_COLOR=1 keeps escapes out, so the first line can be matched whole; the timestamp varies and
// is matched only by its shape.
TEST(LogSubscriber, AbsentVariableWritesInfoWarnErrorOnly) {
  auto out = run_child(std::nullopt, "1");
  auto lines = lines_of(out.text);
  ASSERT_EQ(lines.size(), 3u) << out.text;
  std::regex line(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO pagemint::commands: PDF generation completed duration_ms=1\.5$)");
  EXPECT_TRUE(std::regex_match(lines[0], line)) << lines[0];
  EXPECT_NE(lines[1].find(" WARN pagemint::qr::generator: warn line"), std::string::npos);
  EXPECT_NE(lines[2].find("ERROR pagemint::pdf::generator: error line"), std::string::npos);
}

TEST(LogSubscriber, DebugShowsProgressLines) {
  // debug adds the progress line but still hides trace: four lines.
  auto out = run_child("debug", "1");
  auto lines = lines_of(out.text);
  ASSERT_EQ(lines.size(), 4u) << out.text;
  EXPECT_NE(lines[0].find("DEBUG pagemint::commands: PDF generation progress: 5%"), std::string::npos);
}

TEST(LogSubscriber, UnparsableIsAsInfo) {
  // An unreadable value behaves like an absent one: info, warn and error.
  auto out = run_child("pagemint::commands=chatty", "1");
  EXPECT_EQ(lines_of(out.text).size(), 3u) << out.text;
}

TEST(LogSubscriber, EmptyWritesNothing) {
  // An empty filter hides even errors.
  auto out = run_child("", "1");
  EXPECT_EQ(out.text, "");
}

TEST(LogSubscriber, NoColorSetGivesNoEscapes) {
  auto out = run_child(std::nullopt, "1");
  EXPECT_EQ(out.text.find('\x1b'), std::string::npos);
}

TEST(LogSubscriber, NoColorEmptyOrAbsentKeepsColours) {
  // An empty NO_COLOR keeps colours just as an absent one does.
  EXPECT_NE(run_child(std::nullopt, "").text.find("\x1b[32m INFO"), std::string::npos);
  EXPECT_NE(run_child(std::nullopt, std::nullopt).text.find("\x1b[32m INFO"), std::string::npos);
}

// ---- capture for tests -------------------------------------------------------------------------

TEST(LogCapture, RecordsEventsFromEveryThread) {
  auto cap = capture_for_testing();
  warn("pagemint::commands", "Duplicate cancellation token ID detected", {{"token_id", "a"}});
  // An event logged on another thread is recorded too.
  std::thread([] { info("pagemint::runtime", "from a thread"); }).join();
  auto events = cap.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, Level::warn);
  EXPECT_EQ(events[0].message, "Duplicate cancellation token ID detected");
  // field returns the value for a key, or nullopt when the event lacks it.
  EXPECT_EQ(events[0].field("token_id"), "a");
  EXPECT_EQ(events[0].field("missing"), std::nullopt);
  EXPECT_EQ(events[1].target, "pagemint::runtime");
  // events can be narrowed by level and target.
  EXPECT_EQ(cap.events(Level::warn, "pagemint::commands").size(), 1u);
  // lines holds the formatted text of each event.
  EXPECT_NE(cap.lines()[0].find(" WARN pagemint::commands: Duplicate"), std::string::npos);
  cap.clear();
  EXPECT_TRUE(cap.events().empty());
}

TEST(LogCapture, AppliesItsOwnFilter) {
  auto cap = capture_for_testing("info");
  // enabled answers for the filter now in force, which is the capture's own "info".
  EXPECT_FALSE(enabled(Level::debug, "pagemint::commands"));
  debug("pagemint::commands", "hidden");
  info("pagemint::commands", "shown");
  ASSERT_EQ(cap.events().size(), 1u);
  EXPECT_EQ(cap.events()[0].message, "shown");
}

TEST(LogCapture, NestsAndRestores) {
  // The base subscriber: an error-only filter without colours.
  install(*Filter::parse("error"), false);
  {
    auto outer = capture_for_testing("debug");
    {
      auto inner = capture_for_testing("warn");
      // Below inner's warn, so dropped; it is not handed on to outer either.
      info("t", "to nobody");
      warn("t", "to inner");
      EXPECT_EQ(inner.events().size(), 1u);
    }
    debug("t", "to outer");
    // outer holds only its own debug event, so inner's warn never reached it.
    EXPECT_EQ(outer.events().size(), 1u);
  }
  // With both captures gone, the error-only filter installed above is in force again.
  EXPECT_FALSE(enabled(Level::warn, "t"));
  EXPECT_TRUE(enabled(Level::error, "t"));
  // Puts back the default info filter for the tests that run after this one in the same process.
  install(Filter::info(), false);
}

}  // namespace
}  // namespace pagemint::log
