// The file-system service: JSON in, scoped file operations, JSON out.

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "context/scoped_fs.hpp"
#include "json/writer.hpp"
#include "shell/services/internal.hpp"
#include "shell/services/held_pictures.hpp"
#include "shell/services/preset_file.hpp"
#include "shell/services/services.hpp"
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
