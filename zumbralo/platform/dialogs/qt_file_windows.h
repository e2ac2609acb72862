// The file windows on Qt's file dialogs, owned by the application's main window so that they
// stay in front of it. Each dialog runs without blocking the event loop: the window is opened
// and its end awaited.
#pragma once

#include <QPointer>
#include <QWidget>

#include "zumbralo/platform/file_windows.h"

namespace zumbralo {

class QtFileWindows final : public FileWindows {
 public:
  // `owner` may be null (a window of its own); it is not owned.
  explicit QtFileWindows(QWidget* owner) : owner_(owner) {}

 protected:
  QCoro::Task<std::optional<std::string>> showOpenWindow(OpenRequest request) override;
  QCoro::Task<std::optional<std::string>> showSaveWindow(SaveRequest request) override;
  std::optional<Bytes> readFile(const std::string& path) override;
  void writeFile(const std::string& path, const Bytes& bytes) override;

 private:
  QPointer<QWidget> owner_;
};

// Qt's form of a file type entry: the label's words and the patterns separated by blanks, since
// Qt reads the patterns from the parentheses ("Files (*.json *.prst)"; "All Files (*)").
QString qtNameFilter(const std::vector<std::string>& extensions);

}  // namespace zumbralo
