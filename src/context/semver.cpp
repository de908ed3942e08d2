/*
 * Parses strict version text from the right: build metadata is cut off at the first '+', the
 * pre-release at the first '-' of what remains, and the rest must be exactly three dot-separated
 * numbers. The helpers check numbers and identifiers and join identifiers back with dots.
 * compare_identifier ranks single pre-release identifiers for the three-way comparison. Build
 * identifiers are kept only for to_string and build_metadata.
 */
#include "context/semver.hpp"

#include <charconv>

namespace pagemint::context {

namespace {

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// "007" fails with a leading zero. A value past 2^64-1 makes from_chars report out of range, which
// is read as "too large".
Result<std::uint64_t> number(std::string_view s, std::string_view what) {
  if (!is_digits(s)) return fail(std::string(what) + " is not a number");
  if (s.size() > 1 && s[0] == '0') return fail(std::string(what) + " has a leading zero");
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return fail(std::string(what) + " is too large");
  return v;
}

// Splits on every dot, so "a..b", a trailing dot or an empty text (as after "1.0.0+") yields an
// empty identifier and fails. Only pre-release identifiers refuse leading zeros; build "001" is
// accepted.
Result<std::vector<std::string>> identifiers(std::string_view s, bool pre) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!is_identifier(id)) {
      return fail(std::string(pre ? "pre-release" : "build metadata") + " identifier `" + std::string(id) +
                  "` is empty or has a character outside [0-9A-Za-z-]");
    }
    if (pre && is_digits(id) && id.size() > 1 && id[0] == '0') {
      return fail("numeric pre-release identifier `" + std::string(id) + "` has a leading zero");
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += '.';
    out += ids[i];
  }
  return out;
}

// This relies on parse having refused leading zeros in numeric pre-release identifiers. "9"
// against "10" is 1 digit against 2, so it is less, and numbers of any length compare without
// overflow.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool na = is_digits(a), nb = is_digits(b);
  if (na && nb) {
    // Without leading zeros, a longer number is larger; equal lengths compare as text.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (na) return std::strong_ordering::less;
  if (nb) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

// The '+' must be split first: in "1.0.0+build-5" the dash belongs to build metadata and would
// otherwise start a pre-release.
Result<SemVer> SemVer::parse(std::string_view text) {
  auto failed = [&](const std::string& why) { return fail("Failed to parse version `" + std::string(text) + "`: " + why); };
  std::string_view rest = text;
  SemVer v;
  std::size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    auto b = identifiers(rest.substr(plus + 1), false);
    if (!b) return failed(b.error().message);
    v.build = std::move(*b);
    rest = rest.substr(0, plus);
  }
  std::size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    auto p = identifiers(rest.substr(dash + 1), true);
    if (!p) return failed(p.error().message);
    v.pre = std::move(*p);
    rest = rest.substr(0, dash);
  }
  std::size_t d1 = rest.find('.');
  std::size_t d2 = d1 == std::string_view::npos ? d1 : rest.find('.', d1 + 1);
  if (d1 == std::string_view::npos || d2 == std::string_view::npos || rest.find('.', d2 + 1) != std::string_view::npos) {
    return failed("expected three numbers MAJOR.MINOR.PATCH");
  }
  auto major = number(rest.substr(0, d1), "major version");
  if (!major) return failed(major.error().message);
  auto minor = number(rest.substr(d1 + 1, d2 - d1 - 1), "minor version");
  if (!minor) return failed(minor.error().message);
  auto patch = number(rest.substr(d2 + 1), "patch version");
  if (!patch) return failed(patch.error().message);
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) {
    out += '-';
    out += join(pre);
  }
  if (!build.empty()) {
    out += '+';
    out += join(build);
  }
  return out;
}

std::string SemVer::pre_release() const { return join(pre); }
std::string SemVer::build_metadata() const { return join(build); }

// 1.0.0-alpha.1 < 1.0.0-alpha.beta because "1" is numeric and "beta" is not; 1.0.0-alpha <
// 1.0.0-alpha.1 because all shared identifiers are equal and the shorter list ranks lower.
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above every pre-release of the same numbers.
  if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
  if (a.pre.empty()) return std::strong_ordering::greater;
  if (b.pre.empty()) return std::strong_ordering::less;
  std::size_t n = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  }
  return a.pre.size() <=> b.pre.size();
}

}  // namespace pagemint::context
