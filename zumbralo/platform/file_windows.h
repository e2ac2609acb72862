// The file open and save windows through which every file the user reads or writes passes.
// `pickOneFile` shows the open window and reads the chosen file whole; `saveBytesFile` shows the
// save window and writes the given bytes to the chosen path. Cancelling either is not an error:
// both yield none. The rules every window follows (the file type entry, the refusal of a
// suggested name that holds a path character) live here; an implementation only shows its
// windows and reads and writes files: `QtFileWindows` (platform/dialogs/) on Qt's dialogs,
// `FakeFileWindows` for tests.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

struct PickedFile {
  Bytes bytes;
  std::string name;  // the file name without the folder
  bool operator==(const PickedFile&) const = default;
};

// A suggested file name that no file may carry; the save window is not shown.
class IllegalFileName : public std::invalid_argument {
 public:
  explicit IllegalFileName(const std::string& name) : std::invalid_argument("illegal file name: " + name) {}
};

// "Files (*.json,*.prst)", or "All Files (*.*)" for no extensions.
std::string fileTypeLabel(const std::vector<std::string>& extensions);
// "*.json;*.prst", or "*.*" for no extensions.
std::string fileTypePatterns(const std::vector<std::string>& extensions);
// The suggested name as the save window gets it: refused (`IllegalFileName`) when it holds one of
// < > : / \ | ? * ", cut to 259 characters.
std::string checkedSuggestedName(const std::string& fileName);
// The last part of a path, after the last slash or backslash.
std::string fileNameOfPath(const std::string& path);

class FileWindows {
 public:
  virtual ~FileWindows() = default;

  // `extensions` without dots, not empty. `checkName` is accepted and changes nothing. None when
  // the user cancels or the file cannot be read.
  QCoro::Task<std::optional<PickedFile>> pickOneFile(std::string title, std::vector<std::string> extensions,
                                                     bool checkName = true);
  // `extensions` empty for any file. The path written, or none when the user cancels; a refused
  // name (`IllegalFileName`) and a failed write are errors.
  QCoro::Task<std::optional<std::string>> saveBytesFile(Bytes bytes, std::string title, std::string fileName,
                                                        std::vector<std::string> extensions = {});

  struct OpenRequest {
    std::string title;
    std::string typeLabel;
    std::string typePatterns;
    std::vector<std::string> extensions;
  };
  struct SaveRequest {
    std::string title;
    std::string suggestedName;
    std::string typeLabel;
    std::string typePatterns;
    std::vector<std::string> extensions;  // empty: any file
  };

 protected:
  // The chosen path, or none when cancelled. The open window lets only an existing file be
  // chosen; the save window asks before it replaces a file and adds no extension of its own.
  virtual QCoro::Task<std::optional<std::string>> showOpenWindow(OpenRequest request) = 0;
  virtual QCoro::Task<std::optional<std::string>> showSaveWindow(SaveRequest request) = 0;
  // None when the file cannot be read.
  virtual std::optional<Bytes> readFile(const std::string& path) = 0;
  // Creates the file or replaces its whole content; throws on failure.
  virtual void writeFile(const std::string& path, const Bytes& bytes) = 0;
};

}  // namespace zumbralo
