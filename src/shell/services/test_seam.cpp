/*
 * Automation builds read scripted dialog and print answers from files named in the environment,
 * and log shell-open targets instead of launching them; in other builds every function reports
 * that nothing is scripted. Each call on the answers file takes the first non-blank line and
 * rewrites the file with the rest. One mutex serialises these read-modify-write steps and the open
 * log's appends across threads. A print choice comes from the print-to-file path when it is set,
 * otherwise from the next answer line parsed as JSON.
 */
#include "shell/services/test_seam.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "json/value.hpp"
#include "shell/platform.hpp"

namespace pagemint::shell::services::test_seam {

#if defined(PAGEMINT_AUTOMATION)

namespace {
std::mutex seam_mutex;
}

std::optional<std::string> next_dialog_answer() {
  const char* file = std::getenv("PAGEMINT_TEST_DIALOG_ANSWERS");
  if (!file || !*file) return std::nullopt;
  std::lock_guard lock(seam_mutex);
  std::ifstream in(file);
  std::string first, line;
  std::ostringstream rest;
  bool taken = false;
  while (std::getline(in, line)) {
    if (!taken) {
      // Blank lines before the first answer are skipped rather than taken; blank lines after it
      // are kept in the rest.
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      first = line;
      taken = true;
    } else {
      rest << line << '\n';
    }
  }
  in.close();
  std::ofstream(file, std::ios::trunc) << rest.str();
  // A missing or exhausted file answers "null", as a closed dialog does.
  return taken ? first : std::string("null");
}

std::optional<Result<PrintChoice>> next_print_choice() {
  if (const char* file = std::getenv("PAGEMINT_TEST_PRINT_TO"); file && *file) {
    auto uri = backend().file_uri(file);
    if (!uri) return fail(std::string("Test print file is no absolute path: ") + file);
    return PrintChoice{"Print to File", {{"output-uri", *uri}}};
  }
  auto answer = next_dialog_answer();
  if (!answer) return std::nullopt;
  auto value = json::parse(*answer);
  if (!value) return fail("Test print answer is not JSON: " + value.error().message);
  PrintChoice choice;
  // JSON null leaves the printer name empty, which means the dialog was closed.
  if (value->is_null()) return choice;
  const json::Value* printer = value->find("printer");
  const json::Value* settings = value->find("settings");
  if (!printer || !printer->is_string() || printer->as_string().empty() || (settings && !settings->is_object()))
    return fail("Test print answer is no {printer, settings} object");
  choice.printer = printer->as_string();
  if (settings) {
    for (const json::Member& m : settings->members()) {
      // For example, {"printer":"PDF","settings":{"copies":2}} fails here because 2 is not a
      // string.
      if (!m.value.is_string()) return fail("Test print setting " + m.name + " is no text");
      choice.settings.emplace_back(m.name, m.value.as_string());
    }
  }
  return choice;
}

bool record_open(std::string_view target) {
  const char* file = std::getenv("PAGEMINT_TEST_OPEN_LOG");
  if (!file || !*file) return false;
  std::lock_guard lock(seam_mutex);
  std::ofstream(file, std::ios::app) << target << '\n';
  return true;
}

#else

std::optional<std::string> next_dialog_answer() { return std::nullopt; }
std::optional<Result<PrintChoice>> next_print_choice() { return std::nullopt; }
bool record_open(std::string_view) { return false; }

#endif

}  // namespace pagemint::shell::services::test_seam
