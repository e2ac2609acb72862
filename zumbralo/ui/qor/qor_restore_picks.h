// Which presets of a backup a restore takes and where they go: the two rows under the "User
// presets (P01–P50)" switch of the restore dialog (how many are chosen with "Choose…", and the
// "Where" dropdown), and the chooser dialog that picks single presets. Neither keeps the choice:
// the restore dialog holds it and passes it back in.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/backup/qor_backup_file.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"

namespace zumbralo {

class KitText;
class ZumbButton;
class ZumbToggle;

// "All 50 presets", or "3 of 50 presets".
std::string qorRestorePicksText(int count, const std::optional<std::set<int>>& picks);
// "Their own numbers" (-1), then "From P01 on" (0) … "From P50 on" (49).
std::vector<DropdownItem<int>> qorRestoreWhereItems();
// The start slot of a "Where" entry: none for a negative value.
std::optional<int> qorRestoreStartOf(int value);
// The picks a chooser's answer stands for: none when it holds every preset of the backup.
std::optional<std::set<int>> qorRestorePicksOf(const QorBackup& backup, std::set<int> chosen);

// The two rows: "All 50 presets" with "Choose…" ("qor-restore-picks-text", "qor-restore-choose"),
// and "Where" with its dropdown, 190 wide ("qor-restore-where").
class QorRestorePresetPicks : public QWidget {
  Q_OBJECT

 public:
  static constexpr double whereWidth = 190;

  struct Params {
    std::shared_ptr<const QorBackup> backup{};
    // None: all presets.
    std::optional<std::set<int>> picks{};
    // None: each preset to its own number.
    std::optional<int> start{};
    bool enabled = true;
    std::function<void(std::optional<std::set<int>>)> onPicks{};
    std::function<void(std::optional<int>)> onStart{};
  };

  explicit QorRestorePresetPicks(Params params, QWidget* parent = nullptr);
  const Params& params() const { return params_; }
  ZumbDropdown<int>* where() const { return where_; }
  // Opens the chooser, as "Choose…" does; the answer reaches `onPicks` while the row stands.
  void choose();

 private:
  Params params_;
  ZumbDropdown<int>* where_;
};

// "Presets to restore", 420 wide (key "qor-restore-chooser"): "All" and "None"
// ("qor-restore-chooser-all", "-none"), the count ("qor-restore-chooser-count"), a row per preset
// of the backup ("qor-restore-chooser-name-" + index, its switch "qor-restore-chooser-" + index),
// "Cancel" and "OK" ("qor-restore-chooser-cancel", "-ok"), which takes the chosen set and is
// disabled while none is chosen.
class QorRestorePresetChooser : public QWidget {
  Q_OBJECT

 public:
  static constexpr double width = 420;

  QorRestorePresetChooser(std::shared_ptr<const QorBackup> backup, std::optional<std::set<int>> picks,
                          ZumbDialogRoute<std::set<int>> route, QWidget* parent = nullptr);
  const std::set<int>& chosen() const { return chosen_; }

 private:
  void setChosen(std::set<int> chosen);
  void refresh();

  std::shared_ptr<const QorBackup> backup_;
  ZumbDialogRoute<std::set<int>> route_;
  std::set<int> chosen_;
  KitText* count_;
  ZumbButton* ok_;
  std::vector<std::pair<int, ZumbToggle*>> toggles_;
};

// The chosen set, none when cancelled.
QCoro::Task<std::optional<std::set<int>>> askQorRestorePresets(QWidget* context, std::shared_ptr<const QorBackup> backup,
                                                               std::optional<std::set<int>> picks);

}  // namespace zumbralo
