// The print dialog and the print job on GTK: the document goes to the printer as it is, from a
// memory file.

#include "shell/gtk/print.hpp"

#include <string>

#include <gtk/gtkunixprint.h>

#include "platform/descriptors.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "shell/services/test_seam.hpp"
#include "util/log.hpp"

namespace pagemint::shell::gtk {

namespace {

constexpr std::string_view kTarget = "pagemint::shell::print";

// A4 without margins, upright: the export's own page, so that nothing is scaled or moved.
GtkPageSetup* a4_page_setup() {
  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  gtk_page_setup_set_paper_size(setup, a4);
  gtk_paper_size_free(a4);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin, gtk_page_setup_set_left_margin,
                   gtk_page_setup_set_right_margin}) {
    set(setup, 0.0, GTK_UNIT_POINTS);
  }
  return setup;
}

GtkPrintSettings* default_settings() {
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_scale(settings, 100.0);
  gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_ALL);
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  gtk_print_settings_set_paper_size(settings, a4);
  gtk_paper_size_free(a4);
  gtk_print_settings_set_orientation(settings, GTK_PAGE_ORIENTATION_PORTRAIT);
  // Print to File writes the document as it is, so only a PDF name fits it.
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  return settings;
}

void print_failed(const std::string& why) { log::warn(kTarget, "Printing failed", {{"error", why}}); }

// Sends the document in `fd` (taken over) to `printer` as it is. Only a printer that takes PDF
// can be given it; the dialog offers no other (it is told the document is PDF only).
void send(GtkPrinter* printer, GtkPrintSettings* settings, GtkPageSetup* setup, int fd) {
  const std::string name = gtk_printer_get_name(printer);
  if (!gtk_printer_accepts_pdf(printer)) {
    platform::close_descriptor(fd);
    return print_failed("The printer " + name + " does not take PDF documents; choose another printer or print to a file");
  }
  GtkPrintJob* job = gtk_print_job_new("Pagemint", printer, settings, setup);
  GError* err = nullptr;
  if (!gtk_print_job_set_source_fd(job, fd, &err)) {
    print_failed(err ? err->message : "the document could not be handed to the print job");
    if (err) g_error_free(err);
    g_object_unref(job);
    platform::close_descriptor(fd);
    return;
  }
  log::info(kTarget, "Sending the PDF to the printer", {{"printer", name}});
  // The job reads the descriptor until it is done; the descriptor is closed with the callback's data.
  gtk_print_job_send(
      job,
      [](GtkPrintJob*, gpointer, const GError* error) {
        if (error) return print_failed(error->message);
        log::info(kTarget, "Print finished", {{"result", "printed"}});
      },
      GINT_TO_POINTER(fd), [](gpointer p) { platform::close_descriptor(GPOINTER_TO_INT(p)); });
  g_object_unref(job);
}

void cancelled() { log::info(kTarget, "Print finished", {{"result", "cancelled"}}); }

void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  const int fd = GPOINTER_TO_INT(data);
  auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(unix_dialog);
  if (response == GTK_RESPONSE_OK && printer) {
    GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(unix_dialog);
    GtkPageSetup* setup = GTK_PAGE_SETUP(g_object_ref(gtk_print_unix_dialog_get_page_setup(unix_dialog)));
    g_object_ref(printer);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    send(printer, settings, setup, fd);
    g_object_unref(printer);
    g_object_unref(setup);
    g_object_unref(settings);
    return;
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  platform::close_descriptor(fd);
  cancelled();
}

void show_dialog(GtkWindow* parent, int fd) {
  GtkWidget* dialog = make_print_dialog(parent);
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), GINT_TO_POINTER(fd));
  gtk_widget_show(dialog);
}

#if defined(PAGEMINT_AUTOMATION)
// The test's choice stands for the dialog's: the printer is looked up among those the dialog
// would list, and the job is sent as after the dialog.
struct Scripted {
  services::test_seam::PrintChoice choice;
  int fd;
  GtkPrinter* printer = nullptr;
};

void print_scripted(services::test_seam::PrintChoice choice, int fd) {
  auto* scripted = new Scripted{std::move(choice), fd};
  gtk_enumerate_printers(
      [](GtkPrinter* printer, gpointer data) -> gboolean {
        auto* s = static_cast<Scripted*>(data);
        // GTK's file printer has a translated name; the test names it in English.
        const bool named = s->choice.printer == gtk_printer_get_name(printer) ||
                           (s->choice.printer == "Print to File" && gtk_printer_is_virtual(printer));
        if (!named) return FALSE;
        s->printer = GTK_PRINTER(g_object_ref(printer));
        return TRUE;
      },
      scripted,
      [](gpointer data) {
        auto* s = static_cast<Scripted*>(data);
        if (!s->printer) {
          print_failed("No printer named " + s->choice.printer);
          platform::close_descriptor(s->fd);
        } else {
          GtkPrintSettings* settings = default_settings();
          gtk_print_settings_set_printer(settings, s->choice.printer.c_str());
          for (const auto& [key, value] : s->choice.settings) gtk_print_settings_set(settings, key.c_str(), value.c_str());
          GtkPageSetup* setup = a4_page_setup();
          send(s->printer, settings, setup, s->fd);
          g_object_unref(setup);
          g_object_unref(settings);
          g_object_unref(s->printer);
        }
        delete s;
      },
      FALSE);
}
#endif

void print_document(GtkWindow* parent, int fd) {
#if defined(PAGEMINT_AUTOMATION)
  if (auto choice = services::test_seam::next_print_choice()) {
    if (!*choice) {
      platform::close_descriptor(fd);
      return print_failed((*choice).error().message);
    }
    if ((*choice)->printer.empty()) {
      platform::close_descriptor(fd);
      return cancelled();
    }
    return print_scripted(std::move(**choice), fd);
  }
#endif
  show_dialog(parent, fd);
}

}  // namespace

GtkWidget* make_print_dialog(GtkWindow* parent) {
  GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, parent);
  auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  GtkPrintSettings* settings = default_settings();
  GtkPageSetup* setup = a4_page_setup();
  gtk_print_unix_dialog_set_settings(unix_dialog, settings);
  gtk_print_unix_dialog_set_page_setup(unix_dialog, setup);
  g_object_unref(setup);
  g_object_unref(settings);
  // The document is PDF and nothing more is done to it here: printers that cannot take PDF are
  // left out of the list, and without the preview capability there is no Preview button (the
  // page's own preview shows the very file).
  gtk_print_unix_dialog_set_manual_capabilities(unix_dialog, GTK_PRINT_CAPABILITY_GENERATE_PDF);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  return dialog;
}

PrintMessage read_print_message(JSCValue* message) {
  if (!message || !jsc_value_is_object(message)) return {};
  auto text_of = [message](const char* name) -> std::optional<std::string> {
    JSCValue* v = jsc_value_object_get_property(message, name);
    std::optional<std::string> out;
    if (v && jsc_value_is_string(v)) {
      char* text = jsc_value_to_string(v);
      if (text) out = text;
      g_free(text);
    }
    if (v) g_object_unref(v);
    return out;
  };
  return {text_of("key"), text_of("document")};
}

std::optional<std::string> signed_print_document(JSCValue* message, std::string_view key) {
  return shell::signed_print_document(read_print_message(message), key);
}

Result<int> print_document_file(std::string_view base64) {
  auto checked = print_document_bytes(base64);
  if (!checked) return tl::unexpected(checked.error());
  const std::string& pdf = *checked;
  auto fd = platform::memory_file("pagemint-print", pdf.data(), pdf.size());
  if (!fd) return fail("The document to print could not be kept: " + fd.error().message());
  return *fd;
}

void print_pdf(GtkWindow* parent, std::string base64) {
  if (parent) g_object_ref(parent);
  runtime::spawn_blocking(
      "read_print_document", [base64 = std::move(base64)] { return print_document_file(base64); },
      [parent](runtime::Join<Result<int>> joined) {
        Result<int> file = joined ? std::move(*joined) : fail("Reading the document to print failed");
        post_to_main([parent, file = std::move(file)] {
          if (!file) {
            log::warn(kTarget, "The document to print was refused", {{"error", file.error().message}});
          } else {
            log::info(kTarget, "Printing a PDF");
            print_document(parent, *file);
          }
          if (parent) g_object_unref(parent);
        });
      });
}

}  // namespace pagemint::shell::gtk
