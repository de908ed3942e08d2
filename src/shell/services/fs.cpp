// The file-system service: JSON in, scoped file operations, JSON out.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "context/scoped_fs.hpp"
#include "json/writer.hpp"
#include "runtime/runtime.hpp"
#include "shell/services/internal.hpp"
#include "shell/services/held_pictures.hpp"
#include "shell/services/preset_file.hpp"
#include "shell/services/services.hpp"
#include "util/base64.hpp"
#include "util/elastic_pool.hpp"
#include "util/log.hpp"

namespace pagemint::shell::services {

namespace {

namespace sfs = context::scoped_fs;

// A path argument, resolved against its base folder option when one is named.
Result<std::string> path_arg(const context::Permissions& p, const Args& args, std::string_view key,
                             std::string_view base_key) {
  auto path = args.string(key);
  if (!path) return path;
  auto base = args.optional_string(base_key, true);
  if (!base) return tl::unexpected(base.error());
  if (!*base) return path;
  auto folder = base_directory(p, **base);
  if (!folder) return tl::unexpected(folder.error());
  // An absolute path ignores the base folder; the scope check judges it either way.
  return (*folder / *path).string();
}

Answer done(const Result<void>& r) {
  if (!r) return tl::unexpected(r.error());
  return json_null();
}

std::string dir_entries_json(const std::vector<sfs::DirEntry>& entries) {
  std::string out = "[";
  for (const auto& e : entries) {
    if (out.size() > 1) out += ',';
    out += "{\"name\":";
    json::append_string(out, e.name);
    out += ",\"isFile\":" + json_bool(e.is_file) + ",\"isDirectory\":" + json_bool(e.is_directory) +
           ",\"isSymlink\":" + json_bool(e.is_symlink) + "}";
  }
  return out + "]";
}

std::string millis_json(const std::optional<std::int64_t>& ms) { return ms ? std::to_string(*ms) : "null"; }

std::string file_info_json(const sfs::FileInfo& i) {
  return "{\"isFile\":" + json_bool(i.is_file) + ",\"isDirectory\":" + json_bool(i.is_directory) +
         ",\"isSymlink\":" + json_bool(i.is_symlink) + ",\"size\":" + std::to_string(i.size) +
         ",\"mtime\":" + millis_json(i.mtime_ms) + ",\"atime\":" + millis_json(i.atime_ms) +
         ",\"ctime\":" + millis_json(i.ctime_ms) + ",\"readonly\":" + json_bool(i.readonly) +
         ",\"mode\":" + std::to_string(i.mode) + "}";
}

sfs::Handles& handles() {
  static sfs::Handles table;
  return table;
}

Result<std::uint32_t> rid_arg(const Args& args) {
  auto rid = args.unsigned_integer("rid");
  if (!rid) return tl::unexpected(rid.error());
  if (*rid > UINT32_MAX) return args.invalid("rid", "no open file has this id");
  return static_cast<std::uint32_t>(*rid);
}

Answer body_answer(std::string body, bool raw_answer) {
  if (!raw_answer) return json::bytes_text({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
  return body;
}

std::string_view raw_prefix(bool raw_answer) { return raw_answer ? std::string_view(&RAW_ANSWER_MARK, 1) : std::string_view(); }

// The template preset at `path` as the page opens it (preset_file.hpp), with the page's own bound
// on its size; with `hold`, its previewed photos stay here until the page takes them
// (held_pictures.hpp); `px_per_mm` sizes the previews by the canvas's scale (0: not known).
// `read_start`: when reading the file began, for the log.
Answer preset_answer(const std::string& path, const std::vector<std::uint8_t>& file, bool hold, double px_per_mm,
                     std::chrono::steady_clock::time_point read_start, bool raw_answer) {
  if (file.size() > MAX_PRESET_FILE_BYTES) {
    return fail("Failed to read file " + path + ": the file is larger than " +
                std::to_string(MAX_PRESET_FILE_BYTES >> 20) + " MiB");
  }
  const auto start = std::chrono::steady_clock::now();
  SplitPreset split = split_preset(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()), px_per_mm);
  // Nothing can be held without a ticket: then the photos go out whole.
  std::string ticket = hold ? HeldPictures::new_ticket() : std::string();
  std::vector<HeldPicture> held = ticket.empty() ? std::vector<HeldPicture>{} : hold_previewed(split);
  std::string body = split_preset_body(split, raw_prefix(raw_answer));
  if (!held.empty()) {
    append_held_trailer(body, held, ticket);
    held_pictures().hold(std::move(ticket), path, std::move(held));
  }
  const auto ms = [](auto from, auto to) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
  };
  log::debug("pagemint::shell", "Preset read",
             {{"file_bytes", std::to_string(file.size())}, {"answer_bytes", std::to_string(body.size())},
              {"previews", std::to_string(split.previews.size())}, {"read_ms", ms(read_start, start)},
              {"ms", ms(start, std::chrono::steady_clock::now())}});
  return body_answer(std::move(body), raw_answer);
}

// The photos a preset answer left here, given to the page that holds their ticket.
Answer held_answer(const std::string& path, std::string_view ticket, bool raw_answer) {
  auto held = held_pictures().take(ticket, path);
  if (!held) return fail(pictures_gone_text(path));
  return body_answer(held_body(std::move(*held), raw_prefix(raw_answer)), raw_answer);
}

// A text that the page sends in `parts` with the bytes of `pictures` between them, each to be
// written as its standard Base64: parts[0], Base64 of pictures[0], parts[1], ... The page then
// neither builds nor carries the photos' text (a design's photos are most of its file, and
// usually held here already); the file is the text it would have written.
Result<void> write_text_with_pictures(const context::FsScope& scope, const std::string& path, const Args& args,
                                      const json::Value& data, const sfs::WriteOptions& options) {
  const json::Value* parts = data.find("parts");
  const json::Value* pictures = data.find("pictures");
  const auto refuse = [&](std::string why) { return args.invalid("data", why); };
  // An empty list may be held in the form of bytes.
  if (!parts || !parts->is_array() || parts->is_bytes() || !pictures || !pictures->is_array() ||
      (pictures->is_bytes() && pictures->size() > 0) || parts->size() != pictures->size() + 1) {
    return refuse("expected parts (texts) and pictures (byte arrays), one part more than pictures");
  }
  std::vector<std::span<const std::uint8_t>> bytes;
  std::size_t size = 0;
  for (const json::Value& part : parts->items()) {
    if (!part.is_string()) return refuse("expected a text part, found " + json::describe(part));
    size += part.as_string().size();
  }
  for (const json::Value& picture : pictures->size() > 0 ? pictures->items() : std::span<const json::Value>()) {
    // A short list may come as plain numbers, which the parser keeps as bytes when they are.
    if (!picture.is_bytes() && !(picture.is_array() && picture.size() == 0))
      return refuse("expected a picture's bytes, found " + json::describe(picture));
    bytes.push_back(picture.is_bytes() ? picture.bytes() : std::span<const std::uint8_t>());
    size += util::base64_length(bytes.back().size());
  }
  // Not filled first: every byte is written below, and filling 100 MB costs as much as encoding it.
  std::unique_ptr<char[]> text(new char[std::max<std::size_t>(size, 1)]);
  // Where each picture's Base64 goes; the large ones are encoded on a few threads, in slices of
  // whole groups of three bytes.
  struct Slice {
    const std::uint8_t* from;
    std::size_t size;
    char* to;
  };
  std::vector<Slice> slices;
  // What is written, in order: the parts, and each picture's slices once they are encoded.
  struct Piece {
    const char* from;
    std::size_t size;
    std::size_t slice;  // the slice it waits for, or none
  };
  constexpr std::size_t NONE = SIZE_MAX;
  std::vector<Piece> pieces;
  constexpr std::size_t SLICE = std::size_t{3} << 20;
  char* at = text.get();
  for (std::size_t i = 0; i < parts->items().size(); ++i) {
    const std::string& part = parts->items()[i].as_string();
    pieces.push_back({at, part.size(), NONE});
    at = std::copy(part.begin(), part.end(), at);
    if (i == bytes.size()) break;
    for (std::size_t from = 0; from < bytes[i].size(); from += SLICE) {
      const std::size_t n = std::min(SLICE, bytes[i].size() - from);
      slices.push_back({bytes[i].data() + from, n, at + from / 3 * 4});
      pieces.push_back({slices.back().to, util::base64_length(n), slices.size() - 1});
    }
    at += util::base64_length(bytes[i].size());
  }
  // Helpers encode the slices in order while this thread writes those done.
  std::atomic<std::size_t> next{0};
  std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[slices.size()]);
  for (std::size_t k = 0; k < slices.size(); ++k) done[k] = false;
  const auto encode = [&](std::size_t k) {
    util::encode_base64(slices[k].from, slices[k].size, slices[k].to);
    done[k] = true;
    done[k].notify_one();
  };
  const auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < slices.size();) encode(k);
  };
  // On the runtime's blocking threads: the Base64 of a design's photos takes a single thread about
  // as long again as writing the file.
  util::JobGroup helpers(runtime::detail::blocking_pool());
  const std::size_t count = std::min<std::size_t>(
      {slices.size(), 8, static_cast<std::size_t>(std::max(1u, std::thread::hardware_concurrency()))});
  for (std::size_t h = 0; h < count; ++h) helpers.post(work);
  std::size_t piece = 0;
  auto written = sfs::write_file(
      scope, path,
      [&]() -> std::optional<std::span<const std::uint8_t>> {
        if (piece == pieces.size()) return std::nullopt;
        // Pieces lie one after another: those ready now go in one write.
        const char* from = pieces[piece].from;
        std::size_t size = 0;
        for (; piece < pieces.size(); ++piece) {
          const std::size_t k = pieces[piece].slice;
          if (k != NONE && !done[k]) {
            if (size > 0) break;
            // Nothing ready: take a slice no helper has taken, or wait for this one.
            if (const std::size_t mine = next.fetch_add(1); mine < slices.size()) encode(mine);
            done[k].wait(false);
          }
          size += pieces[piece].size;
        }
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(from), size);
      },
      options);
  // A failed write leaves slices to encode; they finish before their buffer goes.
  next = slices.size();
  helpers.wait();
  return written;
}

}  // namespace

Answer run_fs(const context::Permissions& p, std::string_view command, const Args& args, bool raw_answer) {
  const context::FsScope& scope = *p.fs_scope;
  const std::string_view cmd = command;

  if (cmd == "copy_file" || cmd == "rename") {
    const bool copy = cmd == "copy_file";
    auto from = path_arg(p, args, copy ? "fromPath" : "oldPath", copy ? "fromPathBaseDir" : "oldPathBaseDir");
    if (!from) return tl::unexpected(from.error());
    auto to = path_arg(p, args, copy ? "toPath" : "newPath", copy ? "toPathBaseDir" : "newPathBaseDir");
    if (!to) return tl::unexpected(to.error());
    return done(copy ? sfs::copy_file(scope, *from, *to) : sfs::rename(scope, *from, *to));
  }
  if (cmd == "write" || cmd == "ftruncate") {
    auto rid = rid_arg(args);
    if (!rid) return tl::unexpected(rid.error());
    if (cmd == "ftruncate") {
      auto len = args.find("len") ? args.unsigned_integer("len") : Result<std::uint64_t>(0);
      if (!len) return tl::unexpected(len.error());
      return done(handles().ftruncate(*rid, *len));
    }
    auto data = args.bytes("data");
    if (!data) return tl::unexpected(data.error());
    auto written = handles().write(*rid, *data);
    if (!written) return tl::unexpected(written.error());
    return std::to_string(*written);
  }

  auto path = path_arg(p, args, "path", "baseDir");
  if (!path) return tl::unexpected(path.error());

  if (cmd == "read_file") {
    auto preset = args.flag("preset", false, true);
    if (!preset) return tl::unexpected(preset.error());
    auto hold = args.flag("hold", false, true);
    if (!hold) return tl::unexpected(hold.error());
    auto held = args.optional_string("held", true);
    if (!held) return tl::unexpected(held.error());
    // The canvas's device pixels per millimetre, for the previews' size.
    const json::Value* scale = args.find("pxPerMm", true);
    if (scale && !scale->is_number()) return args.invalid("pxPerMm", "expected a number, found " + json::describe(*scale));
    if ((*hold || *held || scale) && !*preset) {
      return args.invalid(*hold ? "hold" : *held ? "held" : "pxPerMm", "only a preset is read so");
    }
    if (*held) return held_answer(*path, **held, raw_answer);
    const auto start = std::chrono::steady_clock::now();
    auto bytes = sfs::read_file(scope, *path);
    if (!bytes) return tl::unexpected(bytes.error());
    if (*preset) return preset_answer(*path, *bytes, *hold, scale ? scale->as_double() : 0, start, raw_answer);
    return raw_answer ? raw_bytes_answer(*bytes) : json::bytes_text(*bytes);
  }
  if (cmd == "read_text_file") {
    auto text = sfs::read_text_file(scope, *path);
    if (!text) return tl::unexpected(text.error());
    return json_string(*text);
  }
  if (cmd == "write_file" || cmd == "write_text_file") {
    auto append = args.flag("append", false, true);
    if (!append) return tl::unexpected(append.error());
    auto create = args.flag("create", true, true);
    if (!create) return tl::unexpected(create.error());
    const sfs::WriteOptions options{*append, *create};
    if (cmd == "write_text_file") {
      if (const json::Value* data = args.find("data"); data && data->is_object()) {
        return done(write_text_with_pictures(scope, *path, args, *data, options));
      }
      auto text = args.string("data");
      if (!text) return tl::unexpected(text.error());
      const auto* b = reinterpret_cast<const std::uint8_t*>(text->data());
      return done(sfs::write_file(scope, *path, {b, text->size()}, options));
    }
    auto data = args.bytes("data");
    if (!data) return tl::unexpected(data.error());
    return done(sfs::write_file(scope, *path, *data, options));
  }
  if (cmd == "read_dir") {
    auto entries = sfs::read_dir(scope, *path);
    if (!entries) return tl::unexpected(entries.error());
    return dir_entries_json(*entries);
  }
  if (cmd == "remove" || cmd == "mkdir") {
    auto recursive = args.flag("recursive", false, true);
    if (!recursive) return tl::unexpected(recursive.error());
    return done(cmd == "remove" ? sfs::remove(scope, *path, *recursive) : sfs::mkdir(scope, *path, *recursive));
  }
  if (cmd == "exists") {
    auto found = sfs::exists(scope, *path);
    if (!found) return tl::unexpected(found.error());
    return json_bool(*found);
  }
  if (cmd == "stat") {
    auto info = sfs::stat(scope, *path);
    if (!info) return tl::unexpected(info.error());
    return file_info_json(*info);
  }
  if (cmd == "truncate") {
    auto len = args.find("len") ? args.unsigned_integer("len") : Result<std::uint64_t>(0);
    if (!len) return tl::unexpected(len.error());
    return done(sfs::truncate(scope, *path, *len));
  }
  if (cmd == "open" || cmd == "create") {
    Result<std::uint32_t> rid = 0u;
    if (cmd == "create") {
      rid = handles().create(scope, *path);
    } else {
      sfs::OpenOptions o;
      for (auto [key, field] : {std::pair{"read", &o.read}, std::pair{"write", &o.write},
                                std::pair{"append", &o.append}, std::pair{"truncate", &o.truncate},
                                std::pair{"create", &o.create}, std::pair{"createNew", &o.create_new}}) {
        auto v = args.flag(key, key == std::string_view("read"), true);
        if (!v) return tl::unexpected(v.error());
        *field = *v;
      }
      rid = handles().open(scope, *path, o);
    }
    if (!rid) return tl::unexpected(rid.error());
    return std::to_string(*rid);
  }
  return fail("Command " + args.command() + " not found");
}

}  // namespace pagemint::shell::services
