#include "shell/print.hpp"

#include <cmath>
#include <cstdlib>
#include <string>

#include <poppler.h>

#include "util/log.hpp"

namespace pagemint::shell {

namespace {

constexpr std::string_view kTarget = "pagemint::shell::print";

struct Job {
  PopplerDocument* document = nullptr;
  ~Job() {
    if (document) g_object_unref(document);
  }
};

// Paper of the page's own size, named A4 when it is A4, so the printer picks its A4 tray.
GtkPageSetup* page_setup_for(double width_pt, double height_pt) {
  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  const bool is_a4 = std::abs(gtk_paper_size_get_width(a4, GTK_UNIT_POINTS) - width_pt) < 1.0 &&
                     std::abs(gtk_paper_size_get_height(a4, GTK_UNIT_POINTS) - height_pt) < 1.0;
  GtkPaperSize* paper = is_a4 ? a4 : gtk_paper_size_new_custom("pagemint-page", "Page", width_pt, height_pt, GTK_UNIT_POINTS);
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin, gtk_page_setup_set_left_margin,
                   gtk_page_setup_set_right_margin}) {
    set(setup, 0.0, GTK_UNIT_POINTS);
  }
  if (paper != a4) gtk_paper_size_free(paper);
  gtk_paper_size_free(a4);
  return setup;
}

void on_request_page_setup(GtkPrintOperation*, GtkPrintContext*, gint page_nr, GtkPageSetup* setup, gpointer data) {
  auto* job = static_cast<Job*>(data);
  PopplerPage* page = poppler_document_get_page(job->document, page_nr);
  if (!page) return;
  double w = 0, h = 0;
  poppler_page_get_size(page, &w, &h);
  g_object_unref(page);
  GtkPageSetup* own = page_setup_for(w, h);
  gtk_page_setup_set_paper_size(setup, gtk_page_setup_get_paper_size(own));
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  g_object_unref(own);
}

// The context is in points from the paper's corner (full page, unit points): the page is drawn
// by the PDF renderer's printing path, which keeps text, rules and pictures as they are.
void on_draw_page(GtkPrintOperation*, GtkPrintContext* context, gint page_nr, gpointer data) {
  auto* job = static_cast<Job*>(data);
  PopplerPage* page = poppler_document_get_page(job->document, page_nr);
  if (!page) return;
  cairo_t* cr = gtk_print_context_get_cairo_context(context);
  cairo_save(cr);
  poppler_page_render_for_printing(page, cr);
  cairo_restore(cr);
  g_object_unref(page);
}

void on_done(GtkPrintOperation* op, GtkPrintOperationResult result, gpointer) {
  if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
    GError* err = nullptr;
    gtk_print_operation_get_error(op, &err);
    log::warn(kTarget, "Printing failed", {{"error", err ? err->message : "unknown error"}});
    if (err) g_error_free(err);
  } else {
    log::info(kTarget, "Print finished", {{"result", result == GTK_PRINT_OPERATION_RESULT_APPLY ? "printed" : "cancelled"}});
  }
  g_object_unref(op);
}

const char* scripted_file() {
#if defined(PAGEMINT_AUTOMATION)
  const char* file = std::getenv("PAGEMINT_TEST_PRINT_TO");
  if (file && *file) return file;
#endif
  return nullptr;
}

}  // namespace

bool print_pdf(GtkWindow* parent, GBytes* pdf) {
  GError* err = nullptr;
  PopplerDocument* document = poppler_document_new_from_bytes(pdf, nullptr, &err);
  if (!document) {
    log::warn(kTarget, "The document to print is no readable PDF", {{"error", err ? err->message : "unknown error"}});
    if (err) g_error_free(err);
    return false;
  }
  const int pages = poppler_document_get_n_pages(document);
  if (pages < 1) {
    g_object_unref(document);
    return false;
  }
  auto* job = new Job{document};
  double w = 0, h = 0;
  if (PopplerPage* first = poppler_document_get_page(document, 0)) {
    poppler_page_get_size(first, &w, &h);
    g_object_unref(first);
  }

  GtkPrintOperation* op = gtk_print_operation_new();
  gtk_print_operation_set_n_pages(op, pages);
  gtk_print_operation_set_use_full_page(op, TRUE);
  gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
  GtkPageSetup* setup = page_setup_for(w, h);
  gtk_print_operation_set_default_page_setup(op, setup);
  g_object_unref(setup);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_scale(settings, 100.0);
  gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_ALL);
  gtk_print_operation_set_print_settings(op, settings);
  g_object_unref(settings);
  g_signal_connect(op, "request-page-setup", G_CALLBACK(on_request_page_setup), job);
  g_signal_connect(op, "draw-page", G_CALLBACK(on_draw_page), job);
  g_signal_connect(op, "done", G_CALLBACK(on_done), nullptr);
  g_object_set_data_full(G_OBJECT(op), "pagemint-job", job, [](gpointer p) { delete static_cast<Job*>(p); });

  GtkPrintOperationAction action = GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG;
  if (const char* file = scripted_file()) {
    gtk_print_operation_set_export_filename(op, file);
    action = GTK_PRINT_OPERATION_ACTION_EXPORT;
  } else {
    gtk_print_operation_set_allow_async(op, TRUE);
  }
  log::info(kTarget, "Printing a PDF", {{"pages", std::to_string(pages)}});
  // The reference is the operation's own until "done" lets it go.
  const GtkPrintOperationResult result = gtk_print_operation_run(op, action, parent, &err);
  if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
    log::warn(kTarget, "The print dialog could not be shown", {{"error", err ? err->message : "unknown error"}});
    if (err) g_error_free(err);
  }
  return true;
}

}  // namespace pagemint::shell
