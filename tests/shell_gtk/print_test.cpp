// What the print handler takes from a message and what it keeps of the document, and the print
// dialog: only a message signed with the key, only a PDF, the bytes as they came.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <gtk/gtkunixprint.h>

#include "shell/gtk/print.hpp"
#include "shell/services/test_seam.hpp"

namespace pagemint::shell::gtk {
namespace {

// The key the handler is given in every case below; the keyed case carries exactly this text,
// while the wrong, short, empty and non-text keys each differ from it in one way.
constexpr const char* kKey = "7f3a9c0d5e1b2a4f6c8d0e2f4a6b8c0d7f3a9c0d5e1b2a4f6c8d0e2f4a6b8c0d";

// One message form: name becomes the test's suffix through the instantiation's lambda, and taken
// says whether signed_print_document must hand back the document.
struct MessageCase {
  const char* name;
  const char* script;  // evaluates to the message as the page would post it
  bool taken;
};

class SignedMessages : public testing::TestWithParam<MessageCase> {};

// One context for the whole run, never released: releasing the last one ends JavaScriptCore's VM,
// whose teardown trips the undefined-behaviour checker's type check on the library's own
// shared pointers.
JSCContext* shared_context() {
  // A function-local static, so the context is made on the first call and the same one is returned
  // to every later test.
  static JSCContext* context = jsc_context_new();
  return context;
}

TEST_P(SignedMessages, OnlyTheKeyedFormIsTaken) {
  // A length of -1 reads the script up to its terminating NUL; the returned value holds a
  // reference that the unref at the end drops.
  JSCValue* message = jsc_context_evaluate(shared_context(), GetParam().script, -1);
  auto document = signed_print_document(message, kKey);
  EXPECT_EQ(document.has_value(), GetParam().taken);
  if (document) {
    // A taken message yields its document field as the same Base64 text, not decoded.
    EXPECT_EQ(*document, "JVBERi0=");
  }
  g_object_unref(message);
}

INSTANTIATE_TEST_SUITE_P(
    Print, SignedMessages,
    testing::Values(
        MessageCase{"keyed", R"(({ key: '7f3a9c0d5e1b2a4f6c8d0e2f4a6b8c0d7f3a9c0d5e1b2a4f6c8d0e2f4a6b8c0d', document: 'JVBERi0=' }))", true},
        MessageCase{"bare_text", "'JVBERi0='", false},
        MessageCase{"no_key", "({ document: 'JVBERi0=' })", false},
        MessageCase{"wrong_key", R"(({ key: '0f3a9c0d5e1b2a4f6c8d0e2f4a6b8c0d7f3a9c0d5e1b2a4f6c8d0e2f4a6b8c0d', document: 'JVBERi0=' }))", false},
        MessageCase{"short_key", "({ key: '7f3a', document: 'JVBERi0=' })", false},
        MessageCase{"empty_key", "({ key: '', document: 'JVBERi0=' })", false},
        MessageCase{"key_not_text", "({ key: 7, document: 'JVBERi0=' })", false},
        MessageCase{"document_not_text", R"(({ key: '7f3a9c0d5e1b2a4f6c8d0e2f4a6b8c0d7f3a9c0d5e1b2a4f6c8d0e2f4a6b8c0d', document: [37, 80] }))", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads until read returns 0 at end of file or -1 on error, so an error ends the text early rather
// than failing.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

TEST(PrintDocumentFile, KeepsThePdfAsItCameFromItsStart) {
  // "%PDF-1.4\n%\xE2\xE3\n" with a byte of every kind a PDF may hold.
  auto fd = print_document_file("JVBERi0xLjQKJeLjCgD/");
  ASSERT_TRUE(fd) << fd.error().message;
  // The length is given because the expected bytes hold a NUL, where the pointer-only string
  // constructor would stop.
  EXPECT_EQ(read_all(*fd), std::string("%PDF-1.4\n%\xE2\xE3\n\0\xFF", 15));
  close(*fd);
}

// Base64 that decodes but is no PDF, and empty input, share one error; text that is no valid
// Base64 gets the other.
TEST(PrintDocumentFile, RefusesWhatIsNoPdf) {
  struct Case {
    const char* base64;
    const char* error;
  } cases[] = {
      {"PGh0bWw+", "The document to print is no PDF"},  // "<html>"
      {"", "The document to print is no PDF"},
      {"JVBER", "The document to print is no Base64 text"},
      {"JVBE*i0=", "The document to print is no Base64 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base64);
    auto fd = print_document_file(c.base64);
    ASSERT_FALSE(fd);
    EXPECT_EQ(fd.error().message, c.error);
  }
}

TEST(PrintDialog, OffersNoPreviewAndPrintsA4AtFullSize) {
  // gtk_init_check returns false when no display can be opened, so the test is skipped there
  // rather than failed.
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  GtkWidget* dialog = make_print_dialog(nullptr);
  auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  // The preview button answers with GTK_RESPONSE_APPLY; a missing widget and a hidden one both
  // count as no preview.
  GtkWidget* preview = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_APPLY);
  EXPECT_TRUE(!preview || !gtk_widget_get_visible(preview));
  // Exactly PDF generation, with the preview flag left out, which is what hides that button.
  EXPECT_EQ(gtk_print_unix_dialog_get_manual_capabilities(unix_dialog), GTK_PRINT_CAPABILITY_GENERATE_PDF);
  GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(unix_dialog);
  EXPECT_EQ(gtk_print_settings_get_scale(settings), 100.0);
  g_object_unref(settings);
  GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(unix_dialog);
  EXPECT_STREQ(gtk_paper_size_get_name(gtk_page_setup_get_paper_size(setup)), GTK_PAPER_NAME_A4);
  // The page setup is A4 with a top margin of zero points.
  EXPECT_EQ(gtk_page_setup_get_top_margin(setup, GTK_UNIT_POINTS), 0.0);
  // The same dialog told it may preview does show the button: the check above sees it.
  gtk_print_unix_dialog_set_manual_capabilities(unix_dialog, static_cast<GtkPrintCapabilities>(
                                                                 GTK_PRINT_CAPABILITY_GENERATE_PDF | GTK_PRINT_CAPABILITY_PREVIEW));
  preview = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_APPLY);
  EXPECT_TRUE(preview && gtk_widget_get_visible(preview));
  gtk_widget_destroy(dialog);
}

TEST(PrintChoice, IsReadFromTheDialogAnswers) {
  const auto file = std::filesystem::temp_directory_path() / ("pagemint-print-answers-" + std::to_string(getpid()));
  std::ofstream(file) << "null\n"
                      << R"({"printer": "queue", "settings": {"output-uri": "file:///tmp/x.pdf", "n-copies": "2"}})" << '\n'
                      << R"({"settings": {}})" << '\n'
                      << R"({"printer": "queue", "settings": {"n-copies": 2}})" << '\n';
  setenv("PAGEMINT_TEST_DIALOG_ANSWERS", file.c_str(), 1);
  // Each call consumes the next line of the answers file; an absent outer result means this build
  // does not read answers at all.
  auto closed = services::test_seam::next_print_choice();
  if (!closed) {
    std::filesystem::remove(file);
    GTEST_SKIP() << "only automation builds read dialog answers";
  }
  // The null line reads as a successful choice whose printer name is empty.
  ASSERT_TRUE(*closed);
  EXPECT_EQ((*closed)->printer, "");
  auto chosen = services::test_seam::next_print_choice();
  ASSERT_TRUE(chosen && *chosen);
  EXPECT_EQ((*chosen)->printer, "queue");
  using Settings = std::vector<std::pair<std::string, std::string>>;
  // The settings come back ordered by key, not in the order the line gave them.
  EXPECT_EQ((*chosen)->settings, (Settings{{"n-copies", "2"}, {"output-uri", "file:///tmp/x.pdf"}}));
  auto nameless = services::test_seam::next_print_choice();
  ASSERT_TRUE(nameless && !*nameless);
  // A line lacking printer is refused with an error rather than skipped.
  EXPECT_EQ(nameless->error().message, "Test print answer is no {printer, settings} object");
  auto number = services::test_seam::next_print_choice();
  ASSERT_TRUE(number && !*number);
  // Every setting value must be a JSON string; the number 2 is refused.
  EXPECT_EQ(number->error().message, "Test print setting n-copies is no text");
  // A file to print to stands for every answer, as a file address GTK can read back.
  setenv("PAGEMINT_TEST_PRINT_TO", "/tmp/a letter#1.pdf", 1);
  auto to_file = services::test_seam::next_print_choice();
  ASSERT_TRUE(to_file && *to_file);
  EXPECT_EQ((*to_file)->printer, "Print to File");
  // The space and # are percent-encoded in the file URI.
  EXPECT_EQ((*to_file)->settings, (Settings{{"output-uri", "file:///tmp/a%20letter%231.pdf"}}));
  setenv("PAGEMINT_TEST_PRINT_TO", "letter.pdf", 1);
  auto relative = services::test_seam::next_print_choice();
  ASSERT_TRUE(relative && !*relative);
  EXPECT_EQ(relative->error().message, "Test print file is no absolute path: letter.pdf");
  // The variables and file are removed so later tests in the same process see none of them.
  unsetenv("PAGEMINT_TEST_PRINT_TO");
  unsetenv("PAGEMINT_TEST_DIALOG_ANSWERS");
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace pagemint::shell::gtk
