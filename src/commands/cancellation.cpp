#include "commands/cancellation.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "util/log.hpp"
#include "util/recovering_mutex.hpp"

namespace pagemint::commands {
namespace {

constexpr std::string_view kTarget = "pagemint::commands";

// A holder of the lock can only fail by an exception leaving the map operation (an allocation
// failing while an id is copied in, or the logger throwing); the mutex is marked then, and
// every later operation warns and goes on with the map as it finds it.
struct Registry {
  RecoveringMutex lock;
  std::unordered_map<std::string, CancelFlag> flags;
};

// Created on first use, alive until the process ends (never destroyed, so jobs still running at
// exit cannot touch a dead map).
Registry& cancellation_registry() {
  static Registry* registry = new Registry();
  return *registry;
}

}  // namespace

Result<CancelFlag> register_token(const std::string& token_id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto& reg = cancellation_registry();
  bool inserted = reg.lock.with(kTarget, "Mutex was poisoned during cancellation token registration, but continuing", [&] {
    if (reg.flags.contains(token_id)) {
      log::warn(kTarget, "Duplicate cancellation token ID detected - token already exists in cancellation state",
                {{"token_id", token_id}});
      return false;
    }
    reg.flags.emplace(token_id, flag);
    return true;
  });
  if (!inserted) {
    return fail(fmt::format("Cancellation token '{}' already exists. Please use a unique token ID.", token_id));
  }
  return flag;
}

Result<void> request_cancellation(const std::string& token_id) {
  auto& reg = cancellation_registry();
  bool found = reg.lock.with(kTarget, "Mutex was poisoned during cancellation request, but continuing", [&] {
    auto it = reg.flags.find(token_id);
    if (it == reg.flags.end()) return false;
    it->second->store(true, std::memory_order_relaxed);
    log::info(kTarget, fmt::format("Cancellation requested for token: {}", token_id));
    return true;
  });
  if (!found) {
    return fail(fmt::format(
        "Cancellation token '{}' not found. The operation may have already completed or the token ID is invalid.",
        token_id));
  }
  return {};
}

void remove_token(const std::string& token_id) {
  auto& reg = cancellation_registry();
  reg.lock.with(kTarget, "Mutex was poisoned during cancellation token cleanup, but continuing with cleanup",
                [&] { reg.flags.erase(token_id); });
}

CancelCheck is_cancelled(CancelFlag flag) {
  return [flag = std::move(flag)] { return flag->load(std::memory_order_relaxed); };
}

CancelCheck never_cancelled() {
  return [] { return false; };
}

void run_cancel_pdf_generation(const std::string& token_id, Reply reply) {
  auto requested = request_cancellation(token_id);
  if (!requested) return reply(fail(std::move(requested.error().message)));
  reply(Answer("null"));
}

}  // namespace pagemint::commands
