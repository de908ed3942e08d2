#include "json/writer.hpp"

#include <array>
#include <cstring>

namespace pagemint::json {
namespace {

// "0".."255" packed into four bytes each, the last byte holding the length.
constexpr std::array<std::array<char, 4>, 256> make_byte_table() {
  std::array<std::array<char, 4>, 256> t{};
  for (int i = 0; i < 256; ++i) {
    if (i >= 100) {
      t[i] = {char('0' + i / 100), char('0' + i / 10 % 10), char('0' + i % 10), 3};
    } else if (i >= 10) {
      t[i] = {char('0' + i / 10), char('0' + i % 10), 0, 2};
    } else {
      t[i] = {char('0' + i), 0, 0, 1};
    }
  }
  return t;
}
constexpr auto BYTE_TABLE = make_byte_table();

constexpr char HEX[] = "0123456789abcdef";

}  // namespace

void append_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of plain characters
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15]};
        out.append(esc, 6);
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void append_bytes(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t start = out.size();
  // Each byte takes at most three digits and a comma; write into that room, then trim.
  out.resize(start + 2 + bytes.size() * 4);
  char* p = out.data() + start;
  *p++ = '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto& entry = BYTE_TABLE[bytes[i]];
    std::memcpy(p, entry.data(), 4);  // the table row is four bytes; extra ones are overwritten
    p += entry[3];
    *p++ = ',';
  }
  if (!bytes.empty()) --p;  // the last comma
  *p++ = ']';
  out.resize(static_cast<std::size_t>(p - out.data()));
}

}  // namespace pagemint::json
