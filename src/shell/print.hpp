#pragma once
// Printing a PDF document as it is: every page drawn as vectors at 100 % on paper of its own
// size, with no margins added, through the system's print dialog.

#include <gtk/gtk.h>

namespace pagemint::shell {

// The page's message handler that takes a PDF (its bytes) to print.
inline constexpr const char* PRINT_MESSAGE_HANDLER = "pagemintPrint";

// Shows the print dialog for the PDF in `pdf` over `parent` and prints what the user chooses.
// Returns at once; false when the bytes are no readable PDF (nothing is shown then).
// Automation builds answer the dialog with "print to the file named by PAGEMINT_TEST_PRINT_TO"
// when that variable is set.
bool print_pdf(GtkWindow* parent, GBytes* pdf);

}  // namespace pagemint::shell
