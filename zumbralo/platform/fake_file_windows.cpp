/*
 * Answers file windows from queues and serves reads and writes from a map, recording each window's
 * request before its answer is taken.
 */
#include "zumbralo/platform/fake_file_windows.h"

#include <stdexcept>

namespace zumbralo {

namespace {

// An empty queue and a queued nullopt both read as a cancel, but only the latter is removed.
std::optional<std::string> next(std::deque<std::optional<std::string>>& answers) {
  if (answers.empty()) return std::nullopt;
  std::optional<std::string> answer = answers.front();
  answers.pop_front();
  return answer;
}

}  // namespace

QCoro::Task<std::optional<std::string>> FakeFileWindows::showOpenWindow(OpenRequest request) {
  openWindows.push_back(std::move(request));
  co_return next(openAnswers);
}

QCoro::Task<std::optional<std::string>> FakeFileWindows::showSaveWindow(SaveRequest request) {
  saveWindows.push_back(std::move(request));
  co_return next(saveAnswers);
}

std::optional<Bytes> FakeFileWindows::readFile(const std::string& path) {
  const auto it = files.find(path);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

void FakeFileWindows::writeFile(const std::string& path, const Bytes& bytes) {
  // The error is not used up: writes keep failing, with files unchanged, until the test clears it.
  if (writeError) throw std::runtime_error(*writeError);
  files[path] = bytes;
}

}  // namespace zumbralo
