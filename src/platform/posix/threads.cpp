#include "platform/threads.hpp"

#include <pthread.h>

#include <string>

namespace pagemint::platform {

void name_this_thread(std::string_view name) {
  // Linux keeps 15 bytes and refuses a longer name outright.
  const std::string kept(name.substr(0, 15));
  pthread_setname_np(pthread_self(), kept.c_str());
}

}  // namespace pagemint::platform
