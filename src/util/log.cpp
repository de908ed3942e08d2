/*
 * Implements the process-wide logger. It parses PAGEMINT_LOG directives into a Filter and keeps
 * the active Config (filter, colour flag, optional capture buffer) in a State that is never
 * destroyed, behind an atomic shared_ptr. Each event that passes the filter is written as one
 * escaped line to standard output under a mutex. current() builds the environment config lazily
 * and only once; install() and Capture swap the config through set_config, which also refreshes
 * the cheap min_level threshold. A Capture sends events to an in-memory buffer and puts back the
 * config it replaced when it is destroyed.
 */
#include "util/log.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

#include "util/utf8.hpp"

namespace pagemint::log {

namespace {

// Casting to unsigned char keeps std::isspace defined for bytes above 0x7F.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Lowercases a copy so "WARN" and "Warn" both match. An unknown word gives nothing, which makes
// the whole filter unparsable.
std::optional<LevelFilter> parse_level(std::string_view s) {
  std::string lower;
  for (char c : s) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "trace" || lower == "5") return LevelFilter::trace;
  if (lower == "debug" || lower == "4") return LevelFilter::debug;
  if (lower == "info" || lower == "3") return LevelFilter::info;
  if (lower == "warn" || lower == "2") return LevelFilter::warn;
  if (lower == "error" || lower == "1") return LevelFilter::error;
  if (lower == "off" || lower == "0") return LevelFilter::off;
  return std::nullopt;
}

// Targets are module paths: letters, digits, '_', '-', '.', and "::" separators.
bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    auto c = static_cast<unsigned char>(t[i]);
    if (std::isalnum(c) || c == '_' || c == '-' || c == '.') continue;
    if (c == ':') {
      // A ':' is accepted only as the first of exactly two colons with text on both sides: "a::b"
      // passes, while "::a", "a:b", "a:::b" and "a::" fail.
      if (i + 1 < t.size() && t[i + 1] == ':' && i > 0 && i + 2 < t.size() && t[i + 2] != ':') {
        ++i;
        continue;
      }
      return false;
    }
    return false;
  }
  return true;
}

// `target` matches a directive for `prefix` when it is that module or one inside it.
bool target_matches(std::string_view target, std::string_view prefix) {
  // The empty prefix is the default directive and matches every target.
  if (prefix.empty()) return true;
  if (target.size() < prefix.size() || target.compare(0, prefix.size(), prefix) != 0) return false;
  // A match must end on a module boundary: prefix "pagemint::commands" matches
  // "pagemint::commands::x" but not "pagemint::commandsx".
  return target.size() == prefix.size() || target.compare(prefix.size(), 2, "::") == 0;
}

// LevelFilter::off ranks above every Level, so a directive set to off rejects every event.
bool passes(Level level, LevelFilter filter) { return static_cast<int>(level) >= static_cast<int>(filter); }

// ---- the subscriber ----------------------------------------------------------------------------

struct Config {
  Filter filter;
  bool colors = true;
  std::shared_ptr<Capture::Buffer> capture;  // set while a test captures
};

}  // namespace

struct Capture::Buffer {
  mutable std::mutex mutex;
  std::vector<CapturedEvent> events;
};

namespace {

// Never destroyed: events may be written from pool threads while the process exits.
struct State {
  // Readers load a shared_ptr snapshot, so a config replaced mid-event stays alive until that
  // event is done.
  std::atomic<std::shared_ptr<const Config>> config;
  // Mirrors the filter's max_level so most rejected events never walk the directives.
  std::atomic<int> min_level{static_cast<int>(LevelFilter::info)};  // fast rejection
  std::once_flag lazy;
  std::mutex write_mutex;
};

State& state() {
  // Allocated and never freed, so no static destructor runs while other threads still log.
  static State* s = new State();
  return *s;
}

void set_config(std::shared_ptr<const Config> c) {
  auto& s = state();
  // For example, the filter "a=debug,warn" has max_level debug, so the threshold lets DEBUG
  // through.
  s.min_level.store(static_cast<int>(c->filter.max_level()), std::memory_order_relaxed);
  s.config.store(std::move(c));
}

std::optional<std::string_view> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string_view(v);
}

std::shared_ptr<const Config> current() {
  auto& s = state();
  // The first call builds the config from the environment. install() uses up the flag first, so
  // its config is not overwritten, and the load check leaves any config already stored in place.
  std::call_once(s.lazy, [&] {
    if (!s.config.load()) {
      auto c = std::make_shared<Config>();
      c->filter = Filter::from_env_value(env("PAGEMINT_LOG"));
      c->colors = colors_from_env_value(env("NO_COLOR"));
      set_config(std::move(c));
    }
  });
  return s.config.load();
}

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";

std::string_view level_color(Level l) {
  switch (l) {
    case Level::trace: return "\x1b[35m";
    case Level::debug: return "\x1b[34m";
    case Level::info: return "\x1b[32m";
    case Level::warn: return "\x1b[33m";
    case Level::error: return "\x1b[31m";
  }
  return "";
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::trace: return "TRACE";
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO";
    case Level::warn: return "WARN";
    case Level::error: return "ERROR";
  }
  return "INFO";
}

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter f;
  std::size_t start = 0;
  // The "<=" test visits the empty part after a trailing comma. An empty text yields a single
  // empty part, leaving a filter with no directives and max_level off.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view part = trim(text.substr(start, comma - start));
    start = comma + 1;
    if (part.empty()) continue;
    Directive d;
    std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      // A bare word is a level when it names one, otherwise a target at every level.
      if (auto lvl = parse_level(part)) {
        d.level = *lvl;
      } else if (valid_target(part)) {
        d.target = std::string(part);
        // A bare target lets every level through for that module and its children.
        d.level = LevelFilter::trace;
      } else {
        return std::nullopt;
      }
    } else {
      // Both sides are trimmed, so "a = debug" works. An empty target such as "=debug" fails
      // valid_target and rejects the whole text.
      std::string_view target = trim(part.substr(0, eq));
      std::string_view level = trim(part.substr(eq + 1));
      auto lvl = parse_level(level);
      if (!lvl || !valid_target(target)) return std::nullopt;
      d.target = std::string(target);
      d.level = *lvl;
    }
    // A later directive for the same target replaces an earlier one.
    auto same = std::find_if(f.directives_.begin(), f.directives_.end(),
                             [&](const Directive& o) { return o.target == d.target; });
    if (same != f.directives_.end()) {
      *same = std::move(d);
    } else {
      f.directives_.push_back(std::move(d));
    }
  }
  // Longer targets come first, so enabled() returns on the most specific match; the empty default
  // target sorts last.
  std::stable_sort(f.directives_.begin(), f.directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  // max_level is the lowest enum value among the directives: "a=debug,warn" gives debug, and no
  // directives gives off.
  f.max_level_ = LevelFilter::off;
  for (const auto& d : f.directives_) {
    if (static_cast<int>(d.level) < static_cast<int>(f.max_level_)) f.max_level_ = d.level;
  }
  return f;
}

Filter Filter::info() { return *parse("info"); }

Filter Filter::from_env_value(std::optional<std::string_view> raw) {
  // Bytes that are not valid UTF-8 fall back to "info" without being parsed.
  if (!raw || !util::valid_utf8(*raw)) return info();
  if (auto f = parse(*raw)) return *f;
  return info();
}

bool Filter::enabled(Level level, std::string_view target) const {
  for (const auto& d : directives_) {
    if (target_matches(target, d.target)) return passes(level, d.level);
  }
  // With no matching directive the event is dropped: the filter "a=debug" alone drops every event
  // of target "b".
  return false;
}

bool colors_from_env_value(std::optional<std::string_view> raw) {
  // Colours are off only when NO_COLOR is present, non-empty and valid UTF-8.
  if (!raw || raw->empty() || !util::valid_utf8(*raw)) return true;
  return false;
}

namespace {

// Appends `text` with every control character written as an escape, so no message or field
// (a command name, a path, a platform message) can end the line early and forge another, or
// send terminal escapes. Line and paragraph separators of Unicode count as control characters.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Printable ASCII and most UTF-8 bytes are copied as they are; only 0xC2 and 0xE2 need a look
    // at the following bytes.
    if (c >= 0x20 && c != 0x7F && c != 0xC2 && c != 0xE2) {
      out += static_cast<char>(c);
      continue;
    }
    if (c == 0xC2 || c == 0xE2) {
      // U+0080..U+009F (C1 controls) and U+2028, U+2029.
      const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                      static_cast<unsigned char>(text[i + 1]) <= 0x9F;
      const bool separator = c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                             (text[i + 2] == '\xA8' || text[i + 2] == '\xA9');
      if (!c1 && !separator) {
        out += static_cast<char>(c);
        continue;
      }
      // For C2 85 the code point is the second byte, 0x85. For E2 80 A8 it is 0x2000 + (0xA8 -
      // 0x80) = 0x2028.
      const unsigned cp = c1 ? static_cast<unsigned char>(text[i + 1])
                             : 0x2000u + (static_cast<unsigned char>(text[i + 2]) - 0x80u);
      out += fmt::format("\\u{{{:04x}}}", cp);
      i += c1 ? 1 : 2;
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Other control bytes are written in hex: ESC (0x1B) becomes \x1b.
        out += "\\x";
        out += HEX[c >> 4];
        out += HEX[c & 0xF];
    }
  }
}

}  // namespace

std::string format_line(const Event& e, bool colors, std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  auto since = at.time_since_epoch();
  auto secs = duration_cast<seconds>(since);
  auto micros = duration_cast<microseconds>(since - secs).count();
  // duration_cast truncates toward zero, so an instant 0.25 s before the epoch gives secs 0 and
  // micros -250000; borrowing one second turns this into -1 and 750000.
  if (micros < 0) {
    secs -= seconds(1);
    micros += 1000000;
  }
  std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  // gmtime_r converts to UTC, which matches the trailing "Z".
  gmtime_r(&t, &tm);
  std::string out;
  out.reserve(64 + e.message.size());
  auto stamp = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                           tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
  // Pads to five columns: "INFO" becomes " INFO", "ERROR" stays as it is.
  auto level = fmt::format("{:>5}", level_name(e.level));
  if (colors) {
    out += kDim;
    out += stamp;
    out += kReset;
    out += ' ';
    out += level_color(e.level);
    out += level;
    out += kReset;
    out += ' ';
    out += kDim;
    append_escaped(out, e.target);
    out += ':';
    out += kReset;
  } else {
    out += stamp;
    out += ' ';
    out += level;
    out += ' ';
    append_escaped(out, e.target);
    out += ':';
  }
  out += ' ';
  append_escaped(out, e.message);
  for (const auto& [name, value] : e.fields) {
    out += ' ';
    if (colors) {
      out += kItalic;
      append_escaped(out, name);
      out += kReset;
      out += kDim;
      out += '=';
      out += kReset;
    } else {
      append_escaped(out, name);
      out += '=';
    }
    append_escaped(out, value);
  }
  return out;
}

bool enabled(Level level, std::string_view target) {
  auto& s = state();
  // Before the first event the threshold is the default's; current() installs the real one.
  auto cfg = current();
  // This is checked after current(), so the threshold of a lazily built config is already in
  // force.
  if (static_cast<int>(level) < s.min_level.load(std::memory_order_relaxed)) return false;
  return cfg->filter.enabled(level, target);
}

void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  auto cfg = current();
  auto& s = state();
  // The cheap threshold test runs first; the per-target directive walk runs only for levels that
  // could pass.
  if (static_cast<int>(level) < s.min_level.load(std::memory_order_relaxed)) return;
  if (!cfg->filter.enabled(level, target)) return;
  Event e;
  e.level = level;
  e.target = std::string(target);
  e.message = std::string(message);
  e.fields.reserve(fields.size());
  for (const auto& f : fields) e.fields.emplace_back(std::string(f.name), f.value);
  auto now = std::chrono::system_clock::now();
  // While a capture is installed, nothing reaches standard output; the event is stored with its
  // uncoloured line.
  if (cfg->capture) {
    CapturedEvent c{e.level, e.target, e.message, e.fields, format_line(e, false, now)};
    std::lock_guard lock(cfg->capture->mutex);
    cfg->capture->events.push_back(std::move(c));
    return;
  }
  std::string line = format_line(e, cfg->colors, now);
  line += '\n';
  // Holding the lock across fwrite and fflush keeps whole lines from different threads apart, and
  // each line is flushed at once.
  std::lock_guard lock(s.write_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void install(Filter filter, bool colors) {
  auto c = std::make_shared<Config>();
  c->filter = std::move(filter);
  c->colors = colors;
  auto& s = state();
  // Uses up the once-flag so a later current() does not replace this config with one built from
  // the environment.
  std::call_once(s.lazy, [] {});
  set_config(std::move(c));
}

void install_from_env() { install(Filter::from_env_value(env("PAGEMINT_LOG")), colors_from_env_value(env("NO_COLOR"))); }

std::optional<std::string> CapturedEvent::field(std::string_view name) const {
  for (const auto& [n, v] : fields) {
    if (n == name) return v;
  }
  return std::nullopt;
}

Capture::Capture(std::string_view directives) : buffer_(std::make_shared<Buffer>()) {
  // The replaced config is kept type-erased and restored by the destructor, so nested captures
  // unwind in reverse order.
  auto prev = current();
  previous_ = prev;
  auto c = std::make_shared<Config>();
  // Directives that cannot be parsed fall back to "info" instead of failing the capture.
  c->filter = Filter::parse(directives).value_or(Filter::info());
  c->colors = false;
  c->capture = buffer_;
  set_config(std::move(c));
}

Capture::~Capture() { set_config(std::static_pointer_cast<const Config>(previous_)); }

std::vector<CapturedEvent> Capture::events() const {
  std::lock_guard lock(buffer_->mutex);
  // Returns a copy made under the lock, so callers can read it while other threads keep logging.
  return buffer_->events;
}

std::vector<CapturedEvent> Capture::events(Level level, std::string_view target) const {
  std::lock_guard lock(buffer_->mutex);
  std::vector<CapturedEvent> out;
  for (const auto& e : buffer_->events) {
    // An empty target selects events of every target.
    if (e.level == level && (target.empty() || e.target == target)) out.push_back(e);
  }
  return out;
}

std::vector<std::string> Capture::lines() const {
  std::lock_guard lock(buffer_->mutex);
  std::vector<std::string> out;
  for (const auto& e : buffer_->events) out.push_back(e.line);
  return out;
}

void Capture::clear() {
  std::lock_guard lock(buffer_->mutex);
  buffer_->events.clear();
}

// Capture cannot be copied and declares no move, so this works only because a returned prvalue is
// constructed directly in the caller.
Capture capture_for_testing(std::string_view directives) { return Capture(directives); }

}  // namespace pagemint::log
