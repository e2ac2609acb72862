#include "zumbralo/platform/fake_process_runner.h"

namespace zumbralo {

QCoro::Task<ProcessResult> FakeProcessRunner::run(std::string program, std::vector<std::string> arguments, Millis limit) {
  runs_.push_back(Run{program, arguments, limit});
  const Answer answer = answer_;
  const std::shared_ptr<Clock> clock = clock_;
  if (answer.fails) throw ProcessRunError(program + ": cannot be started");
  // A program that hangs keeps the caller waiting: the limit is the caller's to keep.
  if (answer.takes > Millis(0)) co_await clock->sleep(answer.takes);
  co_return answer.result;
}

void FakeProcessRunner::startDetached(std::string program, std::vector<std::string> arguments) {
  started_.push_back(Run{program, std::move(arguments), Millis(0)});
  if (answer_.fails) throw ProcessRunError(program + ": cannot be started");
}

}  // namespace zumbralo
