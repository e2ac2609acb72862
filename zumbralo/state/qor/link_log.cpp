/*
 * Keeps the log as notifier state: add copies the lines, appends one, trims the copy and publishes
 * it. Watching qorWireProvider makes build run again with an empty list.
 */
#include "zumbralo/state/qor/link_log.h"

#include <iterator>
#include <utility>

#include "zumbralo/state/qor/device_qor_wire.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {

std::string timeOfDay(const QDateTime& at) { return at.toString(QStringLiteral("HH:mm:ss")).toStdString(); }

LinkLogLines LinkLog::build(Ref& ref) {
  wallClock_ = ref.read(wallClockProvider);
  ref.watch(qorWireProvider);
  return {};
}

void LinkLog::add(const std::string& text) {
  LinkLogLines next = state();
  // Uses the system time while wallClock_ holds no function.
  next.push_back(timeOfDay(wallClock_ ? wallClock_() : QDateTime::currentDateTime()) + "  " + text);
  // With 301 lines the first one goes.
  if (next.size() > kLines) next.erase(next.begin(), next.end() - static_cast<std::ptrdiff_t>(kLines));
  setState(std::move(next));
}

const NotifierProvider<LinkLog> linkLogProvider("linkLogProvider");

}  // namespace zumbralo
