#pragma once
// Automation builds only: end-to-end tests cannot reach native dialogs or watch the system open
// files, so they answer and observe through files named in the environment.
//   PAGEMINT_TEST_DIALOG_ANSWERS  a file of JSON answers, one a line; each dialog takes the first
//                                 line (and removes it) instead of showing itself; no line left
//                                 answers null, as a closed dialog does
//                                 The print dialog takes its line too: null (closed) or
//                                 {"printer": "<name as the dialog lists it>",
//                                  "settings": {"<print setting>": "<value>", ...}}
//   PAGEMINT_TEST_PRINT_TO        when set, every print dialog is answered with GTK's file printer
//                                 writing to this absolute path, and takes no line of the answers
//   PAGEMINT_TEST_OPEN_LOG        shell open appends each admitted target here instead of opening it

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace pagemint::shell::services::test_seam {

// The scripted answer for the next dialog, or nothing when dialogs are real.
std::optional<std::string> next_dialog_answer();

// What the print dialog is answered with: the printer's name (empty: the dialog was closed) and
// print settings (GtkPrintSettings keys such as "output-uri") laid over the shell's own.
struct PrintChoice {
  std::string printer;
  std::vector<std::pair<std::string, std::string>> settings;
};

// The scripted choice for the next print dialog, or nothing when dialogs are real; fails when
// the line is neither null nor such an object.
std::optional<Result<PrintChoice>> next_print_choice();

// True when the target was recorded instead of being opened.
bool record_open(std::string_view target);

}  // namespace pagemint::shell::services::test_seam
