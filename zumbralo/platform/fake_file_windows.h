// File windows for tests: each window takes the next scripted answer (a path, or none for a
// cancel; no answer left cancels too), files live in memory, and every window shown is recorded.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/platform/file_windows.h"

namespace zumbralo {

class FakeFileWindows final : public FileWindows {
 public:
  std::deque<std::optional<std::string>> openAnswers;
  std::deque<std::optional<std::string>> saveAnswers;
  std::map<std::string, Bytes> files;      // path -> content
  std::vector<OpenRequest> openWindows;    // every open window shown, in order
  std::vector<SaveRequest> saveWindows;
  std::optional<std::string> writeError;   // the next writes fail with this text

  // A file to pick: stored under `path` and the next open window answers with it.
  void scriptPick(const std::string& path, Bytes bytes) {
    files[path] = std::move(bytes);
    openAnswers.push_back(path);
  }

 protected:
  QCoro::Task<std::optional<std::string>> showOpenWindow(OpenRequest request) override;
  QCoro::Task<std::optional<std::string>> showSaveWindow(SaveRequest request) override;
  std::optional<Bytes> readFile(const std::string& path) override;
  void writeFile(const std::string& path, const Bytes& bytes) override;
};

}  // namespace zumbralo
