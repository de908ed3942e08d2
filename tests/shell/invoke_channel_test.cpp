#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/app_context.hpp"
#include "shell/invoke_channel.hpp"
#include "shell/shell.hpp"

namespace pagemint::shell {
namespace {

TEST(InvokeChannel, CommandNamesComeFromThePath) {
  EXPECT_EQ(command_from_path("/__deskhost__/invoke/generate_pdf"), "generate_pdf");
  EXPECT_EQ(command_from_path("/__deskhost__/invoke/plugin%3Afs%7Cwrite_file"), "plugin:fs|write_file");
  EXPECT_EQ(command_from_path("/__deskhost__/invoke/generate_pdf%20"), "generate_pdf ");
  EXPECT_EQ(command_from_path("/__deskhost__/invoke/gr%C3%B6%C3%9Fe"), "größe");
  EXPECT_EQ(command_from_path("/__deskhost__/invoke/"), "");
  EXPECT_EQ(command_from_path("/index.html"), std::nullopt);
  EXPECT_EQ(command_from_path("/__deskhost__/invoke/bad%2"), std::nullopt);
  EXPECT_EQ(command_from_path("/__deskhost__/invoke/bad%zz"), std::nullopt);
  EXPECT_EQ(command_from_path("/__deskhost__/invoke/%FF"), std::nullopt);  // not UTF-8
}

TEST(InvokeChannel, OriginsOfUrls) {
  EXPECT_EQ(app_origin(), "pagemint://localhost");
  EXPECT_EQ(origin_of("pagemint://localhost/index.html"), "pagemint://localhost");
  EXPECT_EQ(origin_of("http://LocalHost:1420/a?b#c"), "http://localhost:1420");
  EXPECT_EQ(origin_of("https://user@example.org/x"), "https://example.org");
  EXPECT_EQ(origin_of("about:blank"), "null");
  EXPECT_EQ(origin_of("file:///etc/passwd"), "null");
}

TEST(InvokeChannel, BridgeScriptDefinesOnlyTheTwoMarkers) {
  std::string s = bridge_script("linux", "x86_64", "5eC7e7");
  EXPECT_NE(s.find("'__DESKHOST__'"), std::string::npos);
  EXPECT_NE(s.find("'__DESKHOST_INTERNALS__'"), std::string::npos);
  EXPECT_NE(s.find("\"pagemint://localhost/__deskhost__/invoke/\""), std::string::npos);
  EXPECT_NE(s.find("platform: \"linux\", arch: \"x86_64\""), std::string::npos);
  EXPECT_EQ(s.find("chrome"), std::string::npos);
  // The secret lives in the script's closure, never on window.
  EXPECT_NE(s.find("const key = \"5eC7e7\";"), std::string::npos);
}

TEST(InvokeChannel, RejectionsAreJsonStrings) {
  EXPECT_EQ(rejection_json("Command x not found"), "\"Command x not found\"");
  EXPECT_EQ(rejection_json("a \"b\"\n"), "\"a \\\"b\\\"\\n\"");
}

struct Routed {
  std::vector<Answer> answers;
  std::vector<std::string> handled;
};

Routed route(const std::string& command, bool handler_takes) {
  Routed r;
  auto ctx = context::build_app_context();
  EXPECT_TRUE(ctx);
  InvokeHandler handler = [&](Invoke inv, Reply reply) {
    r.handled.push_back(inv.command);
    if (!handler_takes) return false;
    reply(std::string("null"));
    return true;
  };
  route_invoke(ctx->permissions, handler, Invoke{command, "{}", Caller{"main", "pagemint://localhost"}},
               [&](Answer a) { r.answers.push_back(std::move(a)); });
  return r;
}

TEST(InvokeChannel, UnhandledNamesAreNotFound) {
  Routed r = route("generate_pdf ", false);
  ASSERT_EQ(r.answers.size(), 1u);
  EXPECT_EQ(r.answers[0].error().message, "Command generate_pdf  not found");
  EXPECT_EQ(r.handled, std::vector<std::string>{"generate_pdf "});
}

TEST(InvokeChannel, HandledNamesAreAnsweredByTheHandlerOnly) {
  Routed r = route("generate_pdf", true);
  ASSERT_EQ(r.answers.size(), 1u);
  EXPECT_EQ(*r.answers[0], "null");
}

TEST(InvokeChannel, ServiceCommandsNeverReachTheHandler) {
  Routed r = route("plugin:fs|lstat", true);
  EXPECT_TRUE(r.handled.empty());
  ASSERT_EQ(r.answers.size(), 1u);
  EXPECT_FALSE(r.answers[0]);
}

TEST(InvokeChannel, CallsFromForeignPagesAreRefusedFirst) {
  Routed r;
  auto ctx = context::build_app_context();
  ASSERT_TRUE(ctx);
  bool called = false;
  route_invoke(ctx->permissions, [&](Invoke, Reply) { return called = true; },
               Invoke{"plugin:fs|read_file", "{}", Caller{"main", "https://evil.example"}},
               [&](Answer a) { r.answers.push_back(std::move(a)); });
  EXPECT_FALSE(called);
  ASSERT_EQ(r.answers.size(), 1u);
  EXPECT_EQ(r.answers[0].error().message, "Command plugin:fs|read_file not allowed by ACL");
}

TEST(ShellError, DiagnosticForm) {
  ShellError e{ShellError::Kind::DisplayUnavailable, "cannot open display: :99"};
  EXPECT_EQ(e.debug(), "DisplayUnavailable(\"cannot open display: :99\")");
  ShellError q{ShellError::Kind::WebviewUnavailable, "a \"b\""};
  EXPECT_EQ(q.debug(), "WebviewUnavailable(\"a \\\"b\\\"\")");
}

TEST(Builder, KeepsTheServicesInOrder) {
  Builder b;
  b.service(Service::dialog).service(Service::file_system).service(Service::shell_open).service(Service::os_info);
  ASSERT_EQ(b.services().size(), 4u);
  std::vector<std::string> names;
  for (Service s : b.services()) names.emplace_back(service_name(s));
  EXPECT_EQ(names, (std::vector<std::string>{"dialog", "fs", "shell-open", "os"}));
  EXPECT_FALSE(b.automation_allowed());
}

}  // namespace
}  // namespace pagemint::shell
