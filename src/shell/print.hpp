#pragma once
// Printing a PDF document as it is: the file itself, not a redrawing of it, goes to the printer
// chosen in the system's print dialog, so the printing system gets the export's own vectors,
// text and transparency on A4 at 100 %. The shell never parses or draws the document: only its
// first bytes are looked at, off the main thread. What here needs no window; the backend shows
// the dialog and sends the job (gtk/print.hpp).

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

// The text fields of a print message; nothing for one that is absent or no text.
struct PrintMessage {
  std::optional<std::string> key;
  std::optional<std::string> document;
};

// The Base64 text of the document in a print message, or nothing when its key is not `key`
// or it has no document.
std::optional<std::string> signed_print_document(PrintMessage message, std::string_view key);

// The PDF whose Base64 text is `base64`; fails with "The document to print is no PDF" and the
// like. For any thread.
Result<std::string> print_document_bytes(std::string_view base64);

}  // namespace pagemint::shell
