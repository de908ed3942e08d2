// What the print messages' checks take and what the signing script is made of: only a message
// signed with the key, only a PDF, the launch values as data.

#include <string>

#include <gtest/gtest.h>

#include "shell/print.hpp"

namespace pagemint::shell {
namespace {

constexpr const char* kKey = "7f3a9c0d5e1b2a4f6c8d0e2f4a6b8c0d7f3a9c0d5e1b2a4f6c8d0e2f4a6b8c0d";

TEST(PrintSigningScript, IsTheFileCalledWithTheLaunchValuesAsData) {
  const std::string script = print_signing_script(kKey);
  // The key and the handler's name appear once each, in the JSON argument after the file.
  const std::string config = std::string("{\"handler\":\"pagemintPrint\",\"key\":\"") + kKey + "\"}";
  EXPECT_TRUE(script.ends_with(")(" + config + ");\n"));
  EXPECT_EQ(script.find(kKey), script.rfind(kKey));
  EXPECT_TRUE(script.starts_with("(// The print handler's signature"));
  // A key that would end the text stays inside it.
  const std::string odd = print_signing_script("\"});alert(1);({\"");
  EXPECT_NE(odd.find(R"("key":"\"});alert(1);({\""})"), std::string::npos);
}

TEST(PrintDocumentBytes, KeepsThePdfAsItCameAndRefusesWhatIsNoPdf) {
  auto pdf = print_document_bytes("JVBERi0xLjQKJeLjCgD/");
  ASSERT_TRUE(pdf) << pdf.error().message;
  EXPECT_EQ(*pdf, std::string("%PDF-1.4\n%\xE2\xE3\n\0\xFF", 15));
  struct Case {
    const char* base64;
    const char* error;
  } cases[] = {
      {"PGh0bWw+", "The document to print is no PDF"},  // "<html>"
      {"", "The document to print is no PDF"},
      {"JVBER", "The document to print is no Base64 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base64);
    auto refused = print_document_bytes(c.base64);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, c.error);
  }
}

}  // namespace
}  // namespace pagemint::shell
