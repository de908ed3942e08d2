// Native GTK dialogs. They run on the main thread without blocking it: each answers from its
// "response" handler. A dialog closed without a choice answers null (open, save) or false.

#include <gtk/gtk.h>

#include <cctype>
#include <filesystem>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "json/writer.hpp"
#include "shell/gtk/backend.hpp"
#include "shell/services/internal.hpp"
#include "shell/services/test_seam.hpp"

namespace pagemint::shell::gtk {

using namespace services;

namespace {

// Picks the dialog's parent: the active visible toplevel, else the first visible toplevel in GTK's
// list, else null. Popups and hidden windows are skipped. Only the list is freed, because GTK does
// not reference the windows in it.
GtkWindow* parent_window() {
  GtkWindow* fallback = nullptr;
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* chosen = nullptr;
  for (GList* w = windows; w; w = w->next) {
    auto* win = GTK_WINDOW(w->data);
    if (gtk_window_get_window_type(win) != GTK_WINDOW_TOPLEVEL || !gtk_widget_get_visible(GTK_WIDGET(win))) continue;
    if (gtk_window_is_active(win)) {
      chosen = win;
      break;
    }
    if (!fallback) fallback = win;
  }
  g_list_free(windows);
  return chosen ? chosen : fallback;
}

// "pdf" becomes "*.[pP][dD][fF]": GTK 3 matches patterns with letter case.
std::string any_case_pattern(const std::string& extension) {
  std::string out = "*.";
  for (char c : extension) {
    // The cast keeps bytes above 127 from reaching isalpha, tolower and toupper as negative
    // values, which would be undefined.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// Adds one filter per entry of the optional "filters" argument, named by its "name" and matching
// each of its "extensions" in any letter case. An absent argument adds nothing. The first
// malformed entry returns an error, but filters added before it stay on the chooser, which the
// caller then drops.
Result<void> add_filters(GtkFileChooser* chooser, const Args& args) {
  const json::Value* filters = args.find("filters", true);
  if (!filters) return {};
  if (!filters->is_array() || filters->is_bytes()) {
    // An array gets this far only when it is bytes. Empty bytes count as no filters, and anything
    // else is refused.
    if (filters->is_array() && filters->size() == 0) return {};
    return args.invalid("filters", "expected a sequence of filters, found " + json::describe(*filters));
  }
  for (const json::Value& f : filters->items()) {
    const json::Value* name = f.find("name");
    const json::Value* exts = f.find("extensions");
    if (!f.is_object() || !name || !name->is_string() || !exts || !exts->is_array() || exts->is_bytes()) {
      // An entry that looks valid gets here only when its extensions are bytes. With a text name
      // and empty bytes it is skipped. An ordinary empty list is not caught here and becomes a
      // filter with no patterns.
      if (exts && exts->is_array() && exts->size() == 0 && name && name->is_string()) continue;
      return args.invalid("filters", "expected a filter with a name and a list of extensions");
    }
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name->as_string().c_str());
    for (const json::Value& e : exts->items()) {
      if (!e.is_string()) {
        // The new filter is floating. Sinking it and then dropping it frees it, since the chooser
        // never took it.
        g_object_unref(g_object_ref_sink(filter));
        return args.invalid("filters", "expected an extension text, found " + json::describe(e));
      }
      // A lone "*" stays the match-all pattern, so it is not bracketed into "*.*".
      gtk_file_filter_add_pattern(filter, e.as_string() == "*" ? "*" : any_case_pattern(e.as_string()).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  return {};
}

// An absolute path to an existing folder opens that folder. An absolute path whose parent exists
// opens the parent. Anything else opens the documents folder, or home without one. When saving,
// the last component becomes the name, so "report.pdf" opens documents named "report.pdf".
void apply_default_path(GtkFileChooser* chooser, const std::optional<std::string>& path, bool saving) {
  namespace fs = std::filesystem;
  // The shared error code makes a filesystem error count as "not a folder" instead of throwing.
  std::error_code ec;
  const fs::path p(path.value_or(""));
  if (p.is_absolute() && fs::is_directory(p, ec)) {
    gtk_file_chooser_set_current_folder(chooser, p.c_str());
    return;
  }
  if (p.is_absolute() && fs::is_directory(p.parent_path(), ec)) {
    gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
  } else {
    // Without a folder GTK would start in the process's working folder; users expect their documents.
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    const fs::path start = documents && fs::is_directory(documents, ec) ? fs::path(documents) : fs::path(g_get_home_dir());
    gtk_file_chooser_set_current_folder(chooser, start.c_str());
  }
  if (saving && !p.filename().empty()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
}

// Holds what the response needs from show to answer. It is freed by on_file_response, so the
// permissions it points to must outlive the dialog.
struct FileDialog {
  const context::Permissions* permissions;
  Reply reply;
  bool multiple;
  bool directory;
  GtkFileChooserNative* native;
};

// A chosen folder is allowed as a whole folder, and anything else as that one file.
void grow_scope(const context::Permissions& p, const std::string& path, bool directory) {
  if (directory) {
    p.fs_scope->allow_directory(path);
  } else {
    p.fs_scope->allow_file(path);
  }
}

// The handler takes ownership of the state and frees it on return. The answer stays null unless
// the dialog is accepted with at least one path. With multiple it is a JSON array of texts,
// otherwise the first path as a JSON text.
void on_file_response(GtkNativeDialog*, gint response, gpointer data) {
  std::unique_ptr<FileDialog> d(static_cast<FileDialog*>(data));
  std::string answer = json_null();
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d->native));
    std::vector<std::string> paths;
    for (GSList* n = names; n; n = n->next) {
      // GTK returns newly allocated names, so each is copied before it is freed.
      paths.emplace_back(static_cast<char*>(n->data));
      g_free(n->data);
    }
    g_slist_free(names);
    // The scope grows before the page learns the path, so its next call already sees it.
    for (const auto& path : paths) grow_scope(*d->permissions, path, d->directory);
    if (!paths.empty()) {
      if (d->multiple) {
        std::string list(1, '[');
        for (const auto& path : paths) {
          if (list.size() > 1) list.push_back(',');
          json::append_string(list, path);
        }
        list.push_back(']');
        answer = std::move(list);
      } else {
        answer = json_string(paths.front());
      }
    }
  }
  // This drops the reference taken at creation, so d->native is unusable afterwards. The reply is
  // sent last, after the scope has grown.
  g_object_unref(d->native);
  d->reply(std::move(answer));
}

// A scripted answer of the automation build, with the same scope growth a real dialog makes.
void answer_from_script(const context::Permissions& p, const std::string& answer, bool directory, Reply& reply) {
  // A scripted answer is handed on in its own text once it parses. Only a text, or the text items
  // of an array, grow the scope.
  auto value = json::parse(answer);
  if (!value) return reply(fail("Test dialog answer is not JSON: " + value.error().message));
  if (value->is_string()) grow_scope(p, value->as_string(), directory);
  if (value->is_array() && !value->is_bytes()) {
    for (const json::Value& v : value->items())
      if (v.is_string()) grow_scope(p, v.as_string(), directory);
  }
  reply(answer);
}

// All four arguments are checked before a scripted answer or any dialog. "multiple" and
// "directory" have no effect when saving.
void file_dialog(const context::Permissions& p, bool saving, const Args& args, Reply reply) {
  auto title = args.optional_string("title", true);
  auto default_path = args.optional_string("defaultPath", true);
  auto multiple = args.flag("multiple", false, true);
  auto directory = args.flag("directory", false, true);
  // The first failing argument answers, in the order title, defaultPath. Flags are checked in a
  // loop of their own because their result type differs.
  for (const auto* r : {&title, &default_path}) {
    if (!*r) return reply(tl::unexpected(r->error()));
  }
  for (const auto* r : {&multiple, &directory}) {
    if (!*r) return reply(tl::unexpected(r->error()));
  }
  const bool pick_folder = !saving && *directory;
  const bool many = !saving && *multiple;
  if (auto scripted = test_seam::next_dialog_answer()) return answer_from_script(p, *scripted, pick_folder, reply);

  const GtkFileChooserAction action = saving        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : pick_folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string fallback_title = saving ? "Save File" : pick_folder ? "Open Folder" : "Open File";
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(title->value_or(fallback_title).c_str(), parent_window(), action,
                                  saving ? "_Save" : "_Open", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, many);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (auto filters = add_filters(chooser, args); !filters) {
    // The chooser is dropped before the error reply, so nothing is left shown or connected.
    g_object_unref(native);
    return reply(tl::unexpected(filters.error()));
  }
  apply_default_path(chooser, *default_path, saving);

  // The reply moves into the state, which on_file_response owns from here.
  auto* state = new FileDialog{&p, std::move(reply), many, pick_folder, native};
  g_signal_connect(native, "response", G_CALLBACK(on_file_response), state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

enum class MessageKind { message, ask, confirm };

struct MessageDialog {
  Reply reply;
  MessageKind kind;
};

// The dialog is destroyed before the answer. A message answers null whatever closed it. Ask and
// confirm answer true only for OK or Yes, so closing the window answers false.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<MessageDialog> d(static_cast<MessageDialog*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (d->kind == MessageKind::message) return d->reply(json_null());
  d->reply(json_bool(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES));
}

// Only "message" is required. A scripted answer is handed back in its own text without being
// parsed.
void message_dialog(MessageKind kind, const Args& args, Reply reply) {
  auto text = args.string("message");
  if (!text) return reply(tl::unexpected(text.error()));
  auto title = args.optional_string("title");
  auto level = args.optional_string("kind");
  auto ok_label = args.optional_string("okLabel");
  auto cancel_label = args.optional_string("cancelLabel");
  for (const auto* r : {&title, &level, &ok_label, &cancel_label}) {
    if (!*r) return reply(tl::unexpected(r->error()));
  }
  if (auto scripted = test_seam::next_dialog_answer()) return reply(*scripted);

  GtkMessageType type = kind == MessageKind::message ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION;
  // An absent or unknown kind keeps info for messages and question for ask and confirm.
  if (*level == std::optional<std::string>("warning")) type = GTK_MESSAGE_WARNING;
  if (*level == std::optional<std::string>("error")) type = GTK_MESSAGE_ERROR;
  // The "%s" format keeps a percent sign in the message from being read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent_window(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, GTK_BUTTONS_NONE, "%s", text->c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title->value_or("Pagemint").c_str());
  auto* d = GTK_DIALOG(dialog);
  switch (kind) {
    case MessageKind::message:
      // Each kind has its own default labels, with an underscore marking the mnemonic.
      gtk_dialog_add_button(d, ok_label->value_or("_OK").c_str(), GTK_RESPONSE_OK);
      break;
    case MessageKind::ask:
      gtk_dialog_add_button(d, cancel_label->value_or("_No").c_str(), GTK_RESPONSE_NO);
      gtk_dialog_add_button(d, ok_label->value_or("_Yes").c_str(), GTK_RESPONSE_YES);
      break;
    case MessageKind::confirm:
      gtk_dialog_add_button(d, cancel_label->value_or("_Cancel").c_str(), GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(d, ok_label->value_or("_OK").c_str(), GTK_RESPONSE_OK);
      break;
  }
  // Enter answers yes, as the page's own confirm() does.
  gtk_dialog_set_default_response(d, kind == MessageKind::ask ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
  // Freed by on_message_response when the single response arrives.
  auto* state = new MessageDialog{std::move(reply), kind};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), state);
  gtk_widget_show_all(dialog);
}

}  // namespace

// Sends each command to its dialog, and any other command fails naming args.command().
void run_dialog(const context::Permissions& p, std::string_view command, Args args, Reply reply) {
  if (command == "open" || command == "save") return file_dialog(p, command == "save", args, std::move(reply));
  if (command == "message") return message_dialog(MessageKind::message, args, std::move(reply));
  if (command == "ask") return message_dialog(MessageKind::ask, args, std::move(reply));
  if (command == "confirm") return message_dialog(MessageKind::confirm, args, std::move(reply));
  reply(fail("Command " + args.command() + " not found"));
}

}  // namespace pagemint::shell::gtk
