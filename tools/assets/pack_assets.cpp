// Packs every file of a folder into one blob of Brotli streams and writes the pieces that embed
// it: the blob itself, an assembly file that pulls it in with .incbin and a C++ index sorted by
// key. Runs at build time only.
//
//   pack_assets <source folder> <output folder>

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Item {
  std::string key;  // "/assets/index.js"
  fs::path file;
  std::string raw;
  std::string packed;
  bool ok = false;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A Brotli stream of stored (uncompressed) meta-blocks: a valid stream that decodes at copy
// speed. Bits are written least significant first.
std::string stored_stream(const std::string& raw) {
  std::string out;
  unsigned bits = 0, count = 0;
  auto put = [&](unsigned value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      bits |= ((value >> i) & 1u) << count;
      if (++count == 8) {
        out += static_cast<char>(bits);
        bits = count = 0;
      }
    }
  };
  auto flush = [&] {
    if (count) out += static_cast<char>(bits);
    bits = count = 0;
  };
  put(0, 1);  // window of 2^16 - 16 bytes; stored blocks never refer back
  constexpr std::size_t CHUNK = 1u << 20;
  for (std::size_t at = 0; at < raw.size(); at += CHUNK) {
    const std::size_t len = std::min(CHUNK, raw.size() - at);
    const std::size_t m = len - 1;
    const unsigned nibbles = m < (1u << 16) ? 4 : m < (1u << 20) ? 5 : 6;  // the fewest, as decoders demand
    put(0, 1);                                 // ISLAST
    put(nibbles - 4, 2);                       // MNIBBLES
    put(static_cast<unsigned>(m), nibbles * 4);  // MLEN - 1
    put(1, 1);                                 // ISUNCOMPRESSED
    flush();
    out.append(raw, at, len);
  }
  put(1, 1);  // ISLAST
  put(1, 1);  // ISLASTEMPTY
  flush();
  return out;
}

bool round_trips(const std::string& packed, const std::string& raw) {
  std::string back(raw.size() + 1, '\0');
  std::size_t size = back.size();
  return BrotliDecoderDecompress(packed.size(), reinterpret_cast<const uint8_t*>(packed.data()), &size,
                                 reinterpret_cast<uint8_t*>(back.data())) == BROTLI_DECODER_RESULT_SUCCESS &&
         size == raw.size() && std::equal(raw.begin(), raw.end(), back.begin());
}

// Text compresses far better at the top quality; large media gains little and would take minutes.
// Where compression saves under an eighth of a large file (sound, video, images), the stored form
// costs a few percent of size but spares every request the decoding (a quarter second for the
// start-up sound).
bool already_compressed(const std::string& key) {
  for (const char* ext : {".png", ".jpg", ".jpeg", ".webp", ".gif", ".mp4", ".webm", ".mp3", ".ogg", ".woff2", ".woff"}) {
    if (key.size() > std::strlen(ext) && key.ends_with(ext)) return true;
  }
  return false;
}

bool compress(Item& item) {
  const int quality = already_compressed(item.key)            ? 5
                      : item.raw.size() <= (4u << 20) ? BROTLI_MAX_QUALITY
                                                      : 9;
  std::size_t out_size = BrotliEncoderMaxCompressedSize(item.raw.size());
  if (out_size == 0) out_size = item.raw.size() + 1024;
  item.packed.resize(out_size);
  if (!BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, item.raw.size(),
                             reinterpret_cast<const uint8_t*>(item.raw.data()), &out_size,
                             reinterpret_cast<uint8_t*>(item.packed.data()))) {
    return false;
  }
  item.packed.resize(out_size);
  if (item.raw.size() >= (1u << 20) && item.packed.size() > item.raw.size() - item.raw.size() / 8) {
    item.packed = stored_stream(item.raw);
  }
  return round_trips(item.packed, item.raw);
}

// Keys become C++ string literals; escape everything outside plain printable ASCII.
std::string literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

bool write_file(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: pack_assets <source folder> <output folder>\n";
    return 2;
  }
  const fs::path source = fs::absolute(argv[1]);
  const fs::path out_dir = argv[2];
  std::error_code ec;
  fs::create_directories(out_dir, ec);

  std::vector<Item> items;
  for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    Item item;
    item.file = it->path();
    item.key = '/';
    item.key += fs::relative(it->path(), source).generic_string();
    items.push_back(std::move(item));
  }
  if (ec) {
    std::cerr << "pack_assets: cannot list " << source << ": " << ec.message() << "\n";
    return 1;
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });

  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  const unsigned n = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), 16));
  for (unsigned t = 0; t < n; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < items.size();) {
        items[i].raw = read_all(items[i].file);
        items[i].ok = compress(items[i]);
        items[i].raw = std::to_string(items[i].raw.size());  // keep only the size
      }
    });
  }
  for (auto& w : workers) w.join();

  std::string blob;
  std::ostringstream index;
  index << "// Generated by tools/assets/pack_assets from " << source.generic_string() << "; do not edit.\n"
        << "#include \"context/asset_table.hpp\"\n\n"
        << "extern \"C\" const unsigned char pagemint_assets_blob[];\n\n"
        << "namespace pagemint::context::embedded {\n\n"
        << "static const AssetEntry entries[] = {\n";
  std::size_t total_raw = 0;
  for (auto& item : items) {
    if (!item.ok) {
      std::cerr << "pack_assets: cannot compress " << item.file << "\n";
      return 1;
    }
    const std::size_t raw_size = std::stoull(item.raw);
    total_raw += raw_size;
    index << "    {" << literal(item.key) << ", " << blob.size() << "u, " << item.packed.size() << "u, " << raw_size
          << "u},\n";
    blob += item.packed;
  }
  if (items.empty()) index << "    {\"\", 0u, 0u, 0u},\n";
  index << "};\n\n"
        << "AssetTable table() {\n"
        << "  return AssetTable(pagemint_assets_blob, std::span<const AssetEntry>(entries, " << items.size()
        << "u));\n}\n\n"
        << "const char* source_folder() { return " << literal(source.generic_string()) << "; }\n\n"
        << "}  // namespace pagemint::context::embedded\n";

  const fs::path blob_path = fs::absolute(out_dir / "assets.bin");
  std::ostringstream as;
  as << "/* Generated by tools/assets/pack_assets; do not edit. */\n"
     << "    .section .rodata.pagemint_assets,\"a\"\n"
     << "    .balign 16\n"
     << "    .globl pagemint_assets_blob\n"
     << "    .type pagemint_assets_blob, @object\n"
     << "pagemint_assets_blob:\n"
     << "    .incbin \"" << blob_path.generic_string() << "\"\n"
     << "    .byte 0\n"  // keeps the symbol valid when the blob is empty
     << "    .size pagemint_assets_blob, . - pagemint_assets_blob\n"
     << "    .section .note.GNU-stack,\"\",@progbits\n";

  if (!write_file(blob_path, blob) || !write_file(out_dir / "assets_blob.S", as.str()) ||
      !write_file(out_dir / "assets_index.cpp", index.str())) {
    std::cerr << "pack_assets: cannot write to " << out_dir << "\n";
    return 1;
  }
  std::cout << "pack_assets: " << items.size() << " files, " << total_raw << " bytes -> " << blob.size()
            << " bytes\n";
  return 0;
}
