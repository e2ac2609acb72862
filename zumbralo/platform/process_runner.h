// Running a helper program of the system and reading what it prints: without a console window,
// with its input closed, within a time limit. The program is named by its full path, never
// looked up on the search path, so a program of the same name elsewhere cannot stand in for it.
// A program may also be started on its own (the app's downloaded installer), with its own window.
// Tests use FakeProcessRunner.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoroTask>

#include "zumbralo/runtime/clock.h"

namespace zumbralo {

struct ProcessResult {
  int exitCode = 0;
  std::string output{};  // standard output, as printed
  bool operator==(const ProcessResult&) const = default;
};

// A program that could not be started, crashed or ran past its limit.
class ProcessRunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // The exit code and output once the program ends. Fails with ProcessRunError when it cannot
  // start or crashes, and when it has not ended after `limit` (it is then killed).
  virtual QCoro::Task<ProcessResult> run(std::string program, std::vector<std::string> arguments, Millis limit) = 0;
  // Starts the program on its own, without waiting for it or reading what it prints; it goes on
  // running after this process ends. Fails with ProcessRunError when it cannot be started.
  virtual void startDetached(std::string program, std::vector<std::string> arguments) = 0;
};

// QProcess on the Qt event loop, the limit on the clock; on Windows without a console window.
class QtProcessRunner final : public ProcessRunner {
 public:
  explicit QtProcessRunner(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}
  QCoro::Task<ProcessResult> run(std::string program, std::vector<std::string> arguments, Millis limit) override;
  void startDetached(std::string program, std::vector<std::string> arguments) override;

 private:
  std::shared_ptr<Clock> clock_;
};

}  // namespace zumbralo
