/*
 * Runs the open and save windows as coroutines over four steps a subclass supplies: showing each
 * window, reading and writing. Both build a request from the title and extensions, wait for a path
 * and stop with none if there is none. The save path checks the suggested name first, so a refused
 * name shows no window.
 */
#include "zumbralo/platform/file_windows.h"

#include <string_view>

namespace zumbralo {

namespace {

std::string joined(const std::vector<std::string>& extensions, const std::string& before, const std::string& separator) {
  std::string out;
  // The separator goes before every item but the first; an empty list gives an empty text.
  for (std::size_t i = 0; i < extensions.size(); ++i) out += (i ? separator : "") + before + extensions[i];
  return out;
}

}  // namespace

std::string fileTypeLabel(const std::vector<std::string>& extensions) {
  if (extensions.empty()) return "All Files (*.*)";
  return "Files (" + joined(extensions, "*.", ",") + ")";
}

std::string fileTypePatterns(const std::vector<std::string>& extensions) {
  if (extensions.empty()) return "*.*";
  return joined(extensions, "*.", ";");
}

std::string checkedSuggestedName(const std::string& fileName) {
  if (fileName.find_first_of("<>:/\\|?*\"") != std::string::npos) throw IllegalFileName(fileName);
  // 259 characters, not bytes: never cut a UTF-8 sequence in two.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < fileName.size(); ++i) {
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so "é", two bytes, counts once. The
    // start of character 260 ends the result just before it.
    if ((static_cast<unsigned char>(fileName[i]) & 0xC0) != 0x80 && ++characters > 259) return fileName.substr(0, i);
  }
  return fileName;
}

std::string fileNameOfPath(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  // A path that ends in a slash gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

QCoro::Task<std::optional<PickedFile>> FileWindows::pickOneFile(std::string title, std::vector<std::string> extensions,
                                                                bool checkName) {
  (void)checkName;
  OpenRequest request{title, fileTypeLabel(extensions), fileTypePatterns(extensions), extensions};
  const std::optional<std::string> path = co_await showOpenWindow(std::move(request));
  if (!path) co_return std::optional<PickedFile>();
  std::optional<Bytes> bytes = readFile(*path);
  // The caller cannot tell an unreadable file from a cancelled window.
  if (!bytes) co_return std::optional<PickedFile>();
  co_return std::optional<PickedFile>(PickedFile{std::move(*bytes), fileNameOfPath(*path)});
}

QCoro::Task<std::optional<std::string>> FileWindows::saveBytesFile(Bytes bytes, std::string title, std::string fileName,
                                                                   std::vector<std::string> extensions) {
  SaveRequest request{title, checkedSuggestedName(fileName), fileTypeLabel(extensions), fileTypePatterns(extensions),
                      extensions};
  const std::optional<std::string> path = co_await showSaveWindow(std::move(request));
  if (!path) co_return std::optional<std::string>();
  // A throw here leaves through the task, so a returned path means the write did not fail.
  writeFile(*path, bytes);
  co_return std::optional<std::string>(*path);
}

}  // namespace zumbralo
