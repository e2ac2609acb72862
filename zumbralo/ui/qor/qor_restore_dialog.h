// Restoring a backup file onto the pedal: the file pick, and the "Restore a backup" dialog
// (key "qor-restore-dialog"), which shows what the file holds, lets the user choose sections and
// presets, previews the restore against a fresh read of the pedal and runs it.
//
// The dialog keeps its choices, the request of the last preview and the problems while it is
// open. Every flow it starts ends quietly at its next step once the dialog is gone; a restore
// already running on the pedal still completes, and its outcome then reaches the user through the
// backup card's message only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "zumbralo/model/device_model.h"
#include "zumbralo/backup/qor_backup_file.h"
#include "zumbralo/backup/qor_backup_runner.h"
#include "zumbralo/backup/qor_restore_rules.h"
#include "zumbralo/ui/qor/qor_view_parts.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/qor/qor_restore_request.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

// "Made 2024-05-06 10:00 on CV-Qor1.0 · 50 presets", in local time.
std::string qorRestoreMadeLine(const QorBackup& backup);
// The edition text above the sections when the editions differ.
std::string qorRestoreMismatchText(bool backupIsNam);
// "From Ember Crate to Cinder Vane: converted for this pedal, the changes are listed before Restore"
std::string qorRestoreCrossText(DeviceModel source, DeviceModel target);
// "Replace the NAM model in slot 03", "Replace the NAM models in slots 03, 07".
std::string qorRestoreNamSwitchText(const std::vector<int>& slots);
// "Convert Sync ON to ms / Hz (2 presets): this firmware has no Sync per block"
std::string qorRestoreSyncSwitchText(std::size_t presets);
// The restore's outcome message: the backup view's message (the result's text without one), then,
// with report lines, an empty line and the lines.
std::string qorRestoreOutcomeText(const std::optional<std::string>& message, const QorRestoreResult& result);
// "• " + each of the first `limit` lines, then "… n more" when there are more.
std::vector<std::string> qorRestoreBullets(const std::vector<std::string>& lines, std::size_t limit);

using QorRestorePrepared = std::pair<std::optional<QorRestoreRequest>, std::vector<std::string>>;
// The preparation a preview runs: (request, problems).
using QorRestorePreparer = std::function<QCoro::Task<QorRestorePrepared>(
    ProviderContainer& container, std::string text, std::set<std::string> sections, std::optional<int> start,
    std::optional<std::set<int>> picks)>;

class QorRestoreDialog : public ZumbDialog {
  Q_OBJECT

 public:
  static constexpr double width = 480;
  // Conversion changes shown before "… n more"; lines left out and notes.
  static constexpr std::size_t changesShown = 40;
  static constexpr std::size_t linesShown = 20;
  static constexpr std::size_t problemsShown = 12;

  // The route's answer is the text of a backup to open the dialog again with.
  QorRestoreDialog(ProviderContainer& container, std::string text, ZumbDialogRoute<std::string> route,
                   QWidget* parent = nullptr);

  // None when the text is no backup.
  const QorBackup* backup() const { return backup_.get(); }
  QorRestoreRules rules() const;
  const std::set<std::string>& sections() const { return sections_; }
  const std::optional<std::set<int>>& picks() const { return picks_; }
  const std::optional<int>& start() const { return start_; }
  const std::optional<QorRestoreRequest>& request() const { return request_; }
  const std::vector<std::string>& problems() const { return problems_; }
  bool running() const { return running_; }

  // The preview: prepares the restore of the chosen sections and presets (with `prepare`, the
  // real preparation when none) and keeps its request and problems. The working flag is cleared
  // also when the preparation throws, before the error goes on.
  QCoro::Task<void> preview(QorRestorePreparer prepare = {});
  // Asks for the risk notice, runs the request, then closes with the outcome.
  QCoro::Task<void> restore();

 private:
  void rebuild();
  QWidget* buildScrolling();
  QWidget* buildSections(const QorRestoreRules& rules);
  QWidget* buildPlan(const QorRestoreRules& rules);
  void setSection(const std::string& key, bool on);
  void replan(std::optional<bool> namOverwrite, std::optional<bool> unsync);
  bool busy() const;
  // The switched-on sections that the pedal can take now.
  std::set<std::string> chosenSections() const;
  static QCoro::Task<void> previewFlow(QPointer<QorRestoreDialog> self, ProviderContainer& container, std::string text,
                                       std::set<std::string> sections, std::optional<int> start,
                                       std::optional<std::set<int>> picks, QorRestorePreparer prepare);
  static QCoro::Task<void> restoreFlow(QPointer<QorRestoreDialog> self, ProviderContainer& container);
  // The touch note under the progress while running.
  std::optional<QString> touchNote() const;

  ProviderContainer& container_;
  std::string text_;
  ZumbDialogRoute<std::string> route_;
  std::shared_ptr<const QorBackup> backup_;
  std::set<std::string> sections_;
  std::optional<std::set<int>> picks_;
  std::optional<int> start_;
  std::optional<QorRestoreRequest> request_;
  std::vector<std::string> problems_;
  bool running_ = false;
  bool busyShown_ = false;
  SwapHost body_;
};

// Opens the dialog with the text of a backup file and completes when it has closed (and the
// restore's outcome has been shown).
QCoro::Task<void> openQorRestoreDialog(QWidget* context, ProviderContainer& container, std::string text);

// The file window "Restore a pedal backup", then the dialog with the file's text (UTF-8, malformed
// bytes replaced). Nothing when the window is cancelled, the file is empty or `context` is gone;
// "Restore failed" when the window fails.
QCoro::Task<void> qorPickAndRestore(QWidget* context, ProviderContainer& container);

}  // namespace zumbralo
