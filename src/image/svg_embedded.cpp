// Pictures that an SVG document carries inside itself (data: addresses), sized from their headers
// before the SVG renderer decodes them, which it would do without any limit of ours.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "image/image.hpp"
#include "util/base64.hpp"
#include "util/hex.hpp"
#include "util/utf8.hpp"

namespace pagemint::image {

namespace {

// Nested SVG pictures inside SVG pictures, at most this deep.
constexpr int kMaxNesting = 4;

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

std::string percent_decoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && util::hex_digit(s[i + 1]) >= 0 && util::hex_digit(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(util::hex_digit(s[i + 1]) * 16 + util::hex_digit(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Lenient, as renderers are: blanks and other stray characters are passed over.
std::string base64_decoded(std::string_view s) {
  std::string out;
  util::decode_base64(s, out, {.url_alphabet = true});
  return out;
}

bool iequals_prefix(std::string_view s, std::size_t at, std::string_view prefix) {
  if (s.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[at + i])) != prefix[i]) return false;
  return true;
}

// Characters an SVG's entities may expand to, in all; far more than any real drawing needs.
constexpr std::size_t kMaxExpansion = 64u * 1024 * 1024;

class Scan {
 public:
  Result<void> document(std::string_view svg, int depth) {
    if (depth > kMaxNesting) return fail("SVG pictures nested too deeply");
    // Nothing is loaded from outside, and entities are expanded here, under a budget, rather than
    // by the parser.
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(svg.data(), static_cast<int>(svg.size()), nullptr, nullptr,
                                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // A document this parser cannot read is looked at as plain text.
    if (!doc) return text_value(svg, depth);
    doc_ = doc.get();
    auto ok = element(xmlDocGetRootElement(doc.get()), depth);
    doc_ = nullptr;
    return ok;
  }

 private:
  std::uint64_t total_ = 0;
  std::size_t expanded_ = 0;
  xmlDoc* doc_ = nullptr;

  // An entity's replacement text with its character and entity references resolved.
  Result<void> expand_raw(std::string_view raw, std::string& out, int level) {
    if (level > 16) return fail("SVG entities nested too deeply");
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const std::size_t semi = raw[i] == '&' ? raw.find(';', i) : std::string_view::npos;
      if (semi == std::string_view::npos) {
        out.push_back(raw[i]);
        continue;
      }
      const std::string name(raw.substr(i + 1, semi - i - 1));
      i = semi;
      if (!name.empty() && name[0] == '#') {
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        const std::uint32_t cp = static_cast<std::uint32_t>(std::strtoul(name.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10));
        util::append_utf8(out, static_cast<char32_t>(std::min<std::uint32_t>(cp, 0x10FFFF)));
      } else if (xmlEntity* ent = xmlGetDocEntity(doc_, reinterpret_cast<const xmlChar*>(name.c_str()));
                 ent && ent->content) {
        if (ent->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
          out += reinterpret_cast<const char*>(ent->content);
        } else if (ent->etype == XML_INTERNAL_GENERAL_ENTITY) {
          if (auto ok = expand_raw(reinterpret_cast<const char*>(ent->content), out, level + 1); !ok) return ok;
        }
      }
      if (out.size() + expanded_ > kMaxExpansion) return fail("SVG entities expand too far");
    }
    return {};
  }

  // The text of a node list (an attribute's value, an element's own text), entities expanded.
  Result<std::string> text_of(xmlNode* list) {
    std::string out;
    for (xmlNode* c = list; c; c = c->next) {
      if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) {
        out += reinterpret_cast<const char*>(c->content);
      } else if (c->type == XML_ENTITY_REF_NODE && c->name) {
        std::string ref(1, '&');
        ref.append(reinterpret_cast<const char*>(c->name));
        ref.push_back(';');
        if (auto ok = expand_raw(ref, out, 0); !ok) return tl::unexpected(ok.error());
      }
    }
    expanded_ += out.size();
    if (expanded_ > kMaxExpansion) return fail("SVG entities expand too far");
    return out;
  }

  Result<void> element(xmlNode* node, int depth) {
    for (xmlNode* n = node; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      for (xmlAttr* a = n->properties; a; a = a->next) {
        auto value = text_of(a->children);
        if (!value) return tl::unexpected(value.error());
        if (auto ok = text_value(*value, depth); !ok) return ok;
      }
      // Style sheets and other text held directly by the element.
      auto own = text_of(n->children);
      if (!own) return tl::unexpected(own.error());
      if (auto ok = text_value(*own, depth); !ok) return ok;
      if (auto ok = element(n->children, depth); !ok) return ok;
    }
    return {};
  }

  // Every data: address in a value, wherever it stands (an href, a CSS url(), ...).
  Result<void> text_value(std::string_view text, int depth) {
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (!iequals_prefix(text, at, "data:")) continue;
      const std::size_t comma = text.find(',', at + 5);
      if (comma == std::string_view::npos) return {};
      const std::string_view header = text.substr(at + 5, comma - at - 5);
      std::size_t end = comma + 1;
      while (end < text.size() && text[end] != '"' && text[end] != '\'' && text[end] != ')') ++end;
      const std::string_view payload = text.substr(comma + 1, end - comma - 1);
      const bool base64 = header.size() >= 7 && iequals_prefix(header, header.size() - 7, ";base64");
      const std::string bytes = base64 ? base64_decoded(percent_decoded(payload)) : percent_decoded(payload);
      if (auto ok = picture(bytes, depth); !ok) return ok;
      at = end;
    }
    return {};
  }

  Result<void> picture(std::string_view bytes, int depth) {
    const auto data = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (sniff_format(data)) {
      auto size = peek_size(data);
      if (!size) return fail("an embedded picture does not tell its size");
      total_ += std::uint64_t{size->width} * size->height * 4;
      if (total_ > MAX_DECODE_BYTES)
        return fail(fmt::format("an embedded picture of {}x{} pixels brings the pictures inside the SVG past 512 MiB",
                                size->width, size->height));
      return {};
    }
    // Anything else that the renderer might read as a picture is an SVG document or nothing.
    if (bytes.find("<svg") != std::string_view::npos || bytes.find(":svg") != std::string_view::npos)
      return document(bytes, depth + 1);
    return {};
  }
};

}  // namespace

Result<void> check_svg_embedded_pictures(std::string_view svg) {
  Scan scan;
  return scan.document(svg, 0);
}

}  // namespace pagemint::image
