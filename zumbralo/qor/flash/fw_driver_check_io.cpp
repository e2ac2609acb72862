// The Windows half of the driver check: the registry tool of the system folder, by its full
// path.
#include "zumbralo/qor/flash/fw_driver_check.h"

#ifdef Q_OS_WIN
#include <windows.h>

#include <QString>
#endif

namespace zumbralo {

std::optional<std::string> fwRegistryToolPath() {
#ifdef Q_OS_WIN
  wchar_t folder[MAX_PATH];
  const UINT units = GetSystemDirectoryW(folder, MAX_PATH);
  if (units == 0 || units >= MAX_PATH) return std::nullopt;
  return QString::fromWCharArray(folder, static_cast<qsizetype>(units)).toStdString() + "\\reg.exe";
#else
  return std::nullopt;
#endif
}

}  // namespace zumbralo
