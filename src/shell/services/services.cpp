#include "shell/services/services.hpp"

namespace pagemint::shell::services {

void dispatch_service(const context::Permissions&, Invoke invoke, Reply reply) {
  reply(fail("Command " + invoke.command + " not found"));
}

}  // namespace pagemint::shell::services
