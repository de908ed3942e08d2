#pragma once
// The process-wide map from PDF-generation token id to its cancel flag.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "util/invoke.hpp"
#include "util/result.hpp"

namespace pagemint::commands {

// Once true, stays true. Shared by the registry entry, the command's task and the job.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Answers true when the generation must stop.
using CancelCheck = std::function<bool()>;

// Inserts `token_id` with a new false flag; refuses an id that is already registered and
// leaves that entry alone.
Result<CancelFlag> register_token(const std::string& token_id);

// Sets the flag of a registered id; "not found" for any other.
Result<void> request_cancellation(const std::string& token_id);

// Removes the entry of the id, whatever its flag; nothing when absent.
void remove_token(const std::string& token_id);

CancelCheck is_cancelled(CancelFlag flag);
CancelCheck never_cancelled();

// The cancel_pdf_generation command's task, on a worker: requests the cancellation and answers
// null, or the "not found" sentence. It does not wait for the generation to stop.
void run_cancel_pdf_generation(const std::string& token_id, Reply reply);

// Removes the token it holds when destroyed. Arm it only after a successful registration, so a
// refused duplicate never removes the entry of the call that owns the id.
class CancellationGuard {
 public:
  CancellationGuard() = default;
  explicit CancellationGuard(std::string token_id) : token_id_(std::move(token_id)) {}
  CancellationGuard(CancellationGuard&& other) noexcept : token_id_(std::exchange(other.token_id_, std::nullopt)) {}
  CancellationGuard& operator=(CancellationGuard&&) = delete;
  CancellationGuard(const CancellationGuard&) = delete;
  ~CancellationGuard() { release(); }

  // Removes the token now (idempotent).
  void release() {
    if (token_id_) remove_token(*std::exchange(token_id_, std::nullopt));
  }

 private:
  std::optional<std::string> token_id_;
};

}  // namespace pagemint::commands
