#pragma once
// Helpers for the command suites: calls through the router with real JSON, designs and logos
// made on the spot, and gates that hold a composition at one of its progress steps.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/invoke.hpp"

namespace pagemint::commands::testing {

// Sends one invoke through invoke_handler (which must take it) and gives the future answer.
std::future<Answer> start(std::string command, std::string args_json);

// The answer of an invoke, waiting at most 60 seconds (a hung command fails the test).
Answer call(std::string command, std::string args_json);
Answer wait(std::future<Answer>& answer);

// The bytes of a JSON byte-array answer (empty when it is not one).
std::vector<std::uint8_t> bytes_of(const std::string& answer_json);
bool is_pdf(const Answer& answer);
bool is_png(const Answer& answer);

// The args object of generate_pdf: {"template": <design>} plus the token when given.
std::string pdf_args(const std::string& design_json, std::string_view token_id = {});
// A design with 20 mm margins and 10 mm spacing; `extra` members are added to it.
std::string design_json(const std::string& extra = {});
// QR-code options for "https://pagemint.test/<data>" at 200 px, level `level`; `extra` members added.
std::string qr_options_json(std::string_view data, std::string_view level, const std::string& extra = {});
std::string bytes_json(const std::vector<std::uint8_t>& bytes);

// A PNG of width x height, grey at 1 bit per pixel (so even 10000 x 10000 is small to hold).
std::vector<std::uint8_t> grey_png(std::uint32_t width, std::uint32_t height);
// A small opaque RGB PNG of one colour.
std::vector<std::uint8_t> solid_png(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                                    std::uint8_t b);

// Installs the composer progress hook for its lifetime: the first `max_held` compositions that
// report `at` wait there until open() (or destruction). All reported percentages are recorded.
class StageGate {
 public:
  explicit StageGate(std::uint8_t at, std::size_t max_held = 1);
  ~StageGate();
  StageGate(const StageGate&) = delete;
  StageGate& operator=(const StageGate&) = delete;

  // Waits until `count` compositions are held at the step (fails the test after 60 s).
  bool wait_held(std::size_t count = 1);
  void open();
  std::vector<std::uint8_t> reports() const;

 private:
  std::uint8_t at_;
  std::size_t max_held_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t held_ = 0;
  bool open_ = false;
  std::vector<std::uint8_t> reports_;
};

// Leaves exactly two runtime workers free for its lifetime by parking tasks on the others.
class TwoFreeWorkers {
 public:
  TwoFreeWorkers();
  ~TwoFreeWorkers();
  TwoFreeWorkers(const TwoFreeWorkers&) = delete;
  TwoFreeWorkers& operator=(const TwoFreeWorkers&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t parked_ = 0;
  bool release_ = false;
};

}  // namespace pagemint::commands::testing
