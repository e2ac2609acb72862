/*
 * Finds out from the Windows registry whether a pedal family's USB product id is bound to the
 * USBMidi2 service. `fwUpdateDriverIsUsbMidi2` maps the family to its id, has `fwUsbMidi2For` run
 * the query, and turns any exception into false; `fwUsbMidi2For` itself throws when the query runs
 * too long.
 */
#include "zumbralo/qor/flash/fw_driver_check.h"

#include <vector>

#include <QRegularExpression>
#include <QString>

#include "zumbralo/platform/test_run.h"

namespace zumbralo {

std::string fwUpdateProductId(DeviceModel family) {
  switch (family) {
    case DeviceModel::cinderVane: return "0285";
    case DeviceModel::emberCrate: return "0287";
    case DeviceModel::torvane2: return "0299";
    case DeviceModel::unknown: break;
  }
  return "";
}

bool fwRegNamesUsbMidi2(std::string_view output) {
  // Matched against one line at a time; the last `\s*` also takes the carriage return of a Windows
  // line end.
  static const QRegularExpression line(QStringLiteral("^\\s*Service\\s+REG_SZ\\s+USBMidi2\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
  std::size_t start = 0;
  // A last line without a newline is read too: `end` becomes the size, then `start` passes it and
  // the loop stops.
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view one = output.substr(start, end - start);
    if (line.match(QString::fromUtf8(one.data(), static_cast<qsizetype>(one.size()))).hasMatch()) return true;
    start = end + 1;
  }
  return false;
}

QCoro::Task<bool> fwUsbMidi2For(std::shared_ptr<Clock> clock, std::shared_ptr<ProcessRunner> runner, std::string productId,
                                std::optional<std::string> tool) {
  if (isTestRun() || !tool) co_return false;
  // `/s` searches all the keys below the product id, so one matching entry is enough.
  std::vector<std::string> arguments = {"query", "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_84EF&PID_" + productId,
                                        "/s", "/v", "Service"};
  QCoro::Task<ProcessResult> query = runner->run(*tool, std::move(arguments), kFwRegistryQueryLimit);
  std::optional<ProcessResult> result = co_await withTimeout(*clock, kFwRegistryQueryLimit, std::move(query));
  if (!result) throw ProcessRunError(*tool + ": no end within 5 s");
  co_return result->exitCode == 0 && fwRegNamesUsbMidi2(result->output);
}

QCoro::Task<bool> fwUpdateDriverIsUsbMidi2(std::shared_ptr<Clock> clock, std::shared_ptr<ProcessRunner> runner,
                                           DeviceModel family, std::optional<std::string> tool) {
  if (family == DeviceModel::unknown) co_return false;
  try {
    const bool named = co_await fwUsbMidi2For(std::move(clock), std::move(runner), fwUpdateProductId(family), std::move(tool));
    co_return named;
  } catch (...) {
    co_return false;
  }
}

}  // namespace zumbralo
