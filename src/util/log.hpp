#pragma once
// Process-wide structured logger. Events carry a level, a target (the source module, e.g.
// "pagemint::qr::generator"), a message and name=value fields.
//
// One subscriber serves the whole process. `install_from_env` installs it at start-up with the
// filter read from PAGEMINT_LOG and the colour choice read from NO_COLOR; an event written before
// that installs the same subscriber lazily, so nothing is ever lost or written twice.
//
// Output: one line per event on standard output,
//   2025-01-02T03:04:05.123456Z  INFO pagemint::commands: PDF generation completed duration_ms=12.5
// (UTC time stamp with six fractional digits and "Z", the level right-aligned in five columns,
// the target and a colon, the message, then the fields as name=value separated by blanks).
// With colours on, the time stamp and target are dimmed, the level is coloured and field names
// are italic.
//
// Filter directives (PAGEMINT_LOG), comma-separated:
//   info                         every target at INFO and above
//   debug                        every target at DEBUG and above
//   pagemint::commands           that target (and its children "pagemint::commands::...") at every level
//   pagemint::commands=debug     that target at DEBUG and above
//   pagemint::commands=debug,warn   that target at DEBUG, every other target at WARN
// Level names: trace, debug, info, warn, error, off (any letter case), or 0 (off) to 5 (trace).
// The most specific (longest) matching target directive decides; a directive without target is
// the default for all other targets. Blank entries between commas are ignored. When the variable
// is absent, not valid UTF-8, or any directive cannot be parsed, the filter is "info"; when it is
// set but empty (no directives), nothing is written.

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pagemint::log {

enum class Level { trace, debug, info, warn, error };

// The most verbose level a directive lets through, or nothing at all (`off`).
enum class LevelFilter { trace, debug, info, warn, error, off };

struct Field {
  std::string_view name;
  std::string value;
};

// True when the installed filter lets an event of this level and target through. Cheap; call it
// before building expensive fields.
bool enabled(Level level, std::string_view target);

// Writes one event when the filter lets it through. Thread-safe; lines are never interleaved.
void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields = {});

inline void trace(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::trace, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::error, target, message, fields);
}

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level);

// One directive: a target (empty for every target) and the level filter it sets.
struct Directive {
  std::string target;
  LevelFilter level = LevelFilter::trace;
  bool operator==(const Directive&) const = default;
};

// A parsed set of directives. An empty set lets nothing through.
class Filter {
 public:
  Filter() = default;

  // Parses directives; nothing when any of them cannot be parsed.
  static std::optional<Filter> parse(std::string_view directives);

  // The start-up rules: `raw` is the variable's bytes, or nothing when it is absent. Absent, not
  // valid UTF-8 or unparsable gives "info"; set but empty gives the empty filter.
  static Filter from_env_value(std::optional<std::string_view> raw);

  // The single directive "info".
  static Filter info();

  bool enabled(Level level, std::string_view target) const;

  // The most verbose level any directive lets through (`off` for the empty filter).
  LevelFilter max_level() const { return max_level_; }

  // Directives sorted from most to least specific target.
  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;
  LevelFilter max_level_ = LevelFilter::off;
};

// Colours stay on unless NO_COLOR holds a non-empty value; `raw` is nothing when it is absent.
bool colors_from_env_value(std::optional<std::string_view> raw);

// An event as the subscriber sees it.
struct Event {
  Level level = Level::info;
  std::string target;
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;
};

// Formats one output line (without the line break) at the given instant.
std::string format_line(const Event& event, bool colors, std::chrono::system_clock::time_point at);

// Installs the process-wide subscriber with this filter and colour choice (replacing the one in
// place; the first call wins the race with lazy installation, later calls reconfigure).
void install(Filter filter, bool colors);

// Installs the subscriber from PAGEMINT_LOG and NO_COLOR. Call first thing in `main`.
void install_from_env();

// --- Test support -------------------------------------------------------------------------------

// An event recorded by a capture, with its line as it would have been written (no colours).
struct CapturedEvent {
  Level level = Level::info;
  std::string target;
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string line;

  // The value of the named field, or nothing.
  std::optional<std::string> field(std::string_view name) const;
};

// While alive, events that pass `directives` are recorded in memory instead of being written,
// process-wide (events from any thread, the runtime's workers included). Destroying the capture
// restores the subscriber it replaced. Captures nest. Not for concurrent tests in one process.
class Capture {
 public:
  struct Buffer;
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  ~Capture();

  // Everything recorded so far, in order.
  std::vector<CapturedEvent> events() const;
  // Those of one level (and target, when given).
  std::vector<CapturedEvent> events(Level level, std::string_view target = {}) const;
  // The recorded lines, in order.
  std::vector<std::string> lines() const;
  void clear();

 private:
  friend Capture capture_for_testing(std::string_view directives);
  explicit Capture(std::string_view directives);
  std::shared_ptr<Buffer> buffer_;
  std::shared_ptr<const void> previous_;
};

// Starts recording; `directives` is a filter as above (default: every event).
[[nodiscard]] Capture capture_for_testing(std::string_view directives = "trace");

}  // namespace pagemint::log
