#pragma once
// The print message's fields and the print dialog on GTK (the document's checks are in
// shell/print.hpp).

#include <gtk/gtk.h>
#include <jsc/jsc.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/print.hpp"
#include "util/result.hpp"

namespace pagemint::shell::gtk {

// The text fields "key" and "document" of a print message; none when it is no object.
PrintMessage read_print_message(JSCValue* message);

// The Base64 text of the document in a print message, or nothing when the message is not an
// object whose "key" is `key` and whose "document" is a text.
std::optional<std::string> signed_print_document(JSCValue* message, std::string_view key);

// A memory file (read position at its start) holding the PDF whose Base64 text is `base64`;
// fails with "The document to print is no PDF" and the like. For any thread; the descriptor is
// the caller's to close.
Result<int> print_document_file(std::string_view base64);

// The print dialog as it is shown (not yet shown): A4 at 100 %, only printers that take PDF,
// no Preview button. Its response is the caller's to handle.
GtkWidget* make_print_dialog(GtkWindow* parent);

// Decodes `base64` off the main thread, then shows the print dialog over `parent` and sends the
// document as it is to the printer chosen there. Returns at once. Automation builds take the
// dialog's choice from the test seam (test_seam.hpp) when it has one.
void print_pdf(GtkWindow* parent, std::string base64);

}  // namespace pagemint::shell::gtk
