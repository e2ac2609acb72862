// The slot cell the module editor shows ahead of a block's controls when the IR or clone block
// uses one of the pedal's user slots: it fills the slot from a file or a TONE3000 tone, renames it
// or clears it. `UserIrActions` (impulse responses, "User IR N") and `UserProfileActions` (amp
// clones made from neural amp models, "User Profile N") differ only in the slot kind, the services
// they call, their texts and the name length; a clone load also asks for the model's level.
//
// The module editor makes the cell again whenever what its slot shows changes (a load, a rename,
// a preset load), so each action runs on the window's stable context and names its slot by
// number: it goes on when the cell is made again and ends at its next step once the window is
// gone; an upload already started runs to its end, and the progress dialog it opened is closed
// in every case.
// The services report their progress and outcomes in the status line; the actions add dialogs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class TextEditingController;
class ZumbButton;
class ZumbField;
class KitText;

// What a load uploads: an impulse response's bytes, or a model's text with the id of its pick,
// and the file name.
struct SlotLoadSource {
  Bytes bytes{};
  std::string text{};
  std::uint64_t modelId = 0;
  std::string fileName{};
};

class UserSlotActions : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    int slot = 0;  // 0..4; texts and TONE3000 use slot + 1
    // Connected and no preset load running.
    bool enabled = false;
    QString name{};
  };

  static constexpr double cellHeight = 120;

  UserSlotActions(ProviderContainer& container, QorKind kind, Params params, QWidget* parent = nullptr);

  QorKind kind() const { return kind_; }
  const Params& params() const { return params_; }
  int slotNumber() const { return params_.slot + 1; }
  // "User IR 3", "User Profile 3".
  QString slotLabel() const;
  // 10 for impulse responses, 15 for clones.
  int nameLength() const { return kind_ == QorKind::ir ? 10 : 15; }

  // The actions behind the buttons.
  using AfterUpload = std::function<QCoro::Task<void>()>;
  QCoro::Task<void> load(std::optional<SlotLoadSource> source = std::nullopt, AfterUpload onUploaded = {});
  QCoro::Task<void> loadFromT3k();
  QCoro::Task<void> rename();
  QCoro::Task<void> clear();

 private:
  ZumbButton* button(const char* key, const QString& label, std::function<QCoro::Task<void>()> action);

  ProviderContainer& container_;
  QorKind kind_;
  Params params_;
};

class UserIrActions : public UserSlotActions {
  Q_OBJECT

 public:
  UserIrActions(ProviderContainer& container, Params params, QWidget* parent = nullptr)
      : UserSlotActions(container, QorKind::ir, std::move(params), parent) {}
};

class UserProfileActions : public UserSlotActions {
  Q_OBJECT

 public:
  UserProfileActions(ProviderContainer& container, Params params, QWidget* parent = nullptr)
      : UserSlotActions(container, QorKind::clone, std::move(params), parent) {}
};

// The ".clo" button of clone slot number `slotNumber` (key "clo-download-" + number): shown only
// while the last converted clone was made for that slot; it saves the clone file.
class CloDownloadButton : public QWidget {
  Q_OBJECT

 public:
  CloDownloadButton(ProviderContainer& container, int slotNumber, QWidget* parent = nullptr);

  ZumbButton* button() const { return button_; }
  QSize sizeHint() const override;

 private:
  QCoro::Task<void> save();

  ProviderContainer& container_;
  int slotNumber_;
  ZumbButton* button_;
};

// The rename dialog: the trimmed new name, none when cancelled.
class RenameSlotDialog : public QWidget {
  Q_OBJECT

 public:
  RenameSlotDialog(QString slotLabel, QString name, int maxLength, ZumbDialogRoute<QString> route,
                   QWidget* parent = nullptr);

 private:
  void refresh();
  void submit();

  ZumbDialogRoute<QString> route_;
  int maxLength_;
  TextEditingController* text_;
  KitText* counter_;
  ZumbButton* confirm_;
};

// The clear confirmation: true from "Clear", false from "Cancel".
class ClearSlotDialog : public QWidget {
  Q_OBJECT

 public:
  ClearSlotDialog(QString slotLabel, QString line, ZumbDialogRoute<bool> route, QWidget* parent = nullptr);
};

}  // namespace zumbralo
