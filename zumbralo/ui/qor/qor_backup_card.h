// The backup of the whole pedal as the user sees it: the card with "Back up now" and "Restore…",
// what a backup holds for the edition and firmware at hand, the progress of a backup that runs
// (with its Cancel on the NAM edition), the outcome of the last backup or restore and what that
// restore left out; and the "Backup & restore" dialog that holds the card where the settings
// dialog does not (the phone's menu, the unsupported-firmware screen). Everything they show comes
// from the backup view's state and the Qor controller; they keep none of their own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class KitText;
class QorRow;
class ZumbButton;

// The row's caption, by edition and whether the pedal reads its slots back.
QString qorBackupCaption(bool nam, bool readBack);
// The row's explanation, by edition.
QString qorBackupInfo(bool nam);

// "Not restored / plays differently here:" and the first 30 lines as bullets, then
// "… N more" for the rest (view key "qor-backup-report"; its lines "qor-backup-report-line",
// the count "qor-backup-report-more").
class QorBackupReport : public QWidget {
  Q_OBJECT

 public:
  static constexpr int shownLines = 30;
  explicit QorBackupReport(const std::vector<std::string>& lines, QWidget* parent = nullptr);
};

// View key "qor-backup-card". Its parts: the row "qor-backup-row" with the buttons
// "qor-backup-now" and "qor-backup-restore", the note "qor-backup-usb-note", the progress
// "qor-restore-progress", the button "qor-backup-cancel", the message "qor-backup-message" and
// the report.
class QorBackupCard : public QWidget {
  Q_OBJECT

 public:
  explicit QorBackupCard(ProviderContainer& container, QWidget* parent = nullptr);

  QorRow* row() const { return row_; }

 private:
  // What the lower part shows; it is built again only when this changes.
  struct Live {
    bool busy = false;
    bool notice = false;
    bool cancel = false;
    std::optional<std::string> message{};
    bool error = false;
    std::vector<std::string> report{};
    bool operator==(const Live&) const = default;
  };

  void refresh();
  void buildRow(bool nam, bool readBack);
  void buildLive(const Live& live);

  ProviderContainer& container_;
  QWidget* rowHost_;
  QWidget* liveHost_;
  QorRow* row_ = nullptr;
  ZumbButton* backup_ = nullptr;
  ZumbButton* restore_ = nullptr;
  ZumbButton* cancel_ = nullptr;
  std::optional<std::pair<bool, bool>> rowShows_;
  std::optional<Live> liveShows_;
};

// "Backup & restore": 480 wide, the card in a scroll area under the title, and "Close" at the
// bottom right, which runs `close` (view key "qor-backup-dialog"; "qor-backup-dialog-title",
// "qor-backup-dialog-close").
class QorBackupDialog : public ZumbDialog {
  Q_OBJECT

 public:
  static constexpr double width = 480;
  QorBackupDialog(ProviderContainer& container, std::function<void()> close, QWidget* parent = nullptr);
};

}  // namespace zumbralo
