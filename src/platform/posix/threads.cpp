/*
 * Wraps pthreads to name the calling thread and to run a function on a thread with a chosen stack
 * size, which is joined before returning.
 */
#include "platform/threads.hpp"

#include <pthread.h>

#include <string>
#include <utility>

namespace pagemint::platform {

void name_this_thread(std::string_view name) {
  // Linux keeps 15 bytes and refuses a longer name outright.
  const std::string kept(name.substr(0, 15));
  pthread_setname_np(pthread_self(), kept.c_str());
}

bool run_with_stack(std::string_view name, std::size_t stack_bytes, std::function<void()> fn) {
  // job lives on the caller's stack; the thread may use it only because the caller joins before
  // returning.
  struct Job {
    std::string name;
    std::function<void()> fn;
  } job{std::string(name), std::move(fn)};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0) return false;
  // pthread_create is not tried when the stack size is refused.
  const bool made = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
                    pthread_create(
                        &thread, &attr,
                        [](void* arg) -> void* {
                          auto* job = static_cast<Job*>(arg);
                          name_this_thread(job->name);
                          job->fn();
                          return nullptr;
                        },
                        &job) == 0;
  // Destroyed whether or not creation succeeded.
  pthread_attr_destroy(&attr);
  if (made) pthread_join(thread, nullptr);
  return made;
}

}  // namespace pagemint::platform
