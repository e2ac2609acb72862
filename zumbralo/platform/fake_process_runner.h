// A process runner for tests: one canned answer, or one that fails or takes its time on the
// clock; it records every run and every detached start (which fails too when the answer does).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zumbralo/platform/process_runner.h"

namespace zumbralo {

class FakeProcessRunner final : public ProcessRunner {
 public:
  struct Answer {
    ProcessResult result{};
    bool fails = false;   // the program cannot be started
    Millis takes{0};      // how long it runs, whatever the limit
  };
  struct Run {
    std::string program;
    std::vector<std::string> arguments;
    Millis limit{0};
    bool operator==(const Run&) const = default;
  };

  explicit FakeProcessRunner(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

  // What every run gives from now on; by default exit code 0 and no output.
  void answer(Answer answer) { answer_ = std::move(answer); }
  QCoro::Task<ProcessResult> run(std::string program, std::vector<std::string> arguments, Millis limit) override;
  void startDetached(std::string program, std::vector<std::string> arguments) override;

  const std::vector<Run>& runs() const { return runs_; }
  // The detached starts, their limit 0.
  const std::vector<Run>& started() const { return started_; }

 private:
  std::shared_ptr<Clock> clock_;
  Answer answer_;
  std::vector<Run> runs_;
  std::vector<Run> started_;
};

}  // namespace zumbralo
