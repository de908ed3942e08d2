// The invoke channel's parsing links against the access check, the services and the platform's
// backend, which need the whole application; the parsing never calls them, so here they only stop
// the run if it does.

#include <cstdio>
#include <cstdlib>

#include "context/permissions.hpp"
#include "shell/platform.hpp"
#include "shell/services/services.hpp"

namespace pagemint::context {
Result<void> authorize(const Permissions&, std::string_view, const Caller&) {
  std::fputs("the access check was reached from parsing\n", stderr);
  std::abort();
}
}  // namespace pagemint::context

namespace pagemint::shell::services {
void dispatch_service(const context::Permissions&, Invoke, Reply) {
  std::fputs("a service was reached from parsing\n", stderr);
  std::abort();
}
}  // namespace pagemint::shell::services

namespace pagemint::shell {
Backend& backend() {
  std::fputs("the platform's backend was reached from parsing\n", stderr);
  std::abort();
}
}  // namespace pagemint::shell
