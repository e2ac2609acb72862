// The link's log: every step of connecting, syncing and recovering the link, whatever the pedal
// runs, and what the Qor controller did on it, each line stamped with the time of day
// (wallClockProvider), the last 300 kept, oldest first. It starts again with every new wire, as
// the controller's state does.
//   container.notifier(linkLogProvider).add("link: sync: connect start (usb)");
#pragma once

#include <QDateTime>
#include <cstddef>
#include <string>
#include <vector>

#include "zumbralo/device/link_stats.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

using LinkLogLines = std::vector<std::string>;

class LinkLog : public Notifier<LinkLogLines> {
 public:
  static constexpr std::size_t kLines = 300;

  LinkLogLines build(Ref& ref) override;
  // Appends "HH:MM:SS  " + text, keeping the last 300 lines.
  void add(const std::string& text);

 private:
  WallClock wallClock_;
};

extern const NotifierProvider<LinkLog> linkLogProvider;

// "09:05:03", the stamp of log lines and records.
std::string timeOfDay(const QDateTime& at);

}  // namespace zumbralo
