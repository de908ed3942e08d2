#pragma once
// Printing a PDF document as it is: the file itself, not a redrawing of it, goes to the printer
// chosen in the system's print dialog, so the printing system gets the export's own vectors,
// text and transparency on A4 at 100 %. The shell never parses or draws the document: only its
// first bytes are looked at, off the main thread.

#include <gtk/gtk.h>
#include <jsc/jsc.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pagemint::shell {

// The page's message handler that takes a PDF to print.
inline constexpr const char* PRINT_MESSAGE_HANDLER = "pagemintPrint";

// The largest document printed, in bytes (the largest body the invoke channel takes).
inline constexpr std::size_t MAX_PRINT_DOCUMENT = std::size_t{512} << 20;

// Script for the app's top frame, run before the page's own (src/shell/bridge/print_signing.js
// called with the launch's values as one JSON object): it makes the page's calls to the
// print handler send {key, document}, so that a message without `key` (from any other frame,
// which sees the bare handler) is known not to be the app's page's.
std::string print_signing_script(std::string_view key);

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

}  // namespace pagemint::shell
