// The pedal's own footswitches and its rear jack on an Ember Crate with the custom firmware: the
// EXP/FS card (the footswitch actions with their LED colours, then the stock jack rows with what
// the jack drives), and the banner the STOMP card shows while the switches are in CUSTOM mode.
// Every value is a setting of the pedal's info; a control writes one setting at a time and shows
// the pedal's value until the info says otherwise. A change of action that needs two writes sends
// the second only when the first was taken.
#pragma once

#include <optional>

#include <QWidget>

#include "zumbralo/model/global_settings.h"
#include "zumbralo/qor/qor_pedal_fs.h"

namespace zumbralo {

class ProviderContainer;

// What the rear jack drives: "STOCK target" or "Pedal A" (only with the jack type EXP).
class QorExpJackRow : public QWidget {
  Q_OBJECT

 public:
  QorExpJackRow(ProviderContainer& container, int value, bool typeIsExp, QWidget* parent = nullptr);

 private:
  void refresh();
  ProviderContainer& container_;
  int value_;
  bool typeIsExp_;
  bool busy_ = false;
};

// The footswitch mode and, in CUSTOM mode, the four actions and the two LED colours.
class QorPedalFsRows : public QWidget {
  Q_OBJECT

 public:
  explicit QorPedalFsRows(ProviderContainer& container, QWidget* parent = nullptr);
  // Gives the slot the new action: the writes qorPedalFsSlotWrites asks for, one after another,
  // stopping at the first that fails.
  void changeSlot(QorFsSlot slot, QorFsAction action);

 private:
  void refresh();
  ProviderContainer& container_;
  std::optional<QorPedalFs> shown_;
  bool busy_ = false;
  bool built_ = false;
};

// The EXP/FS card: the pedal footswitches (with the feature), then the stock jack rows.
class QorExpFsSection : public QWidget {
  Q_OBJECT

 public:
  explicit QorExpFsSection(ProviderContainer& container, QWidget* parent = nullptr);

 private:
  void refresh();
  ProviderContainer& container_;
  struct Built {
    bool feature = false;
    bool hasSettings = false;
    std::optional<int> jack{};
    int type = -1;
    bool operator==(const Built&) const = default;
  };
  std::optional<Built> built_;
  QWidget* stockRows_ = nullptr;
};

// "Pedal footswitches are set to CUSTOM…" with "Switch to STOCK", while they are.
class QorPedalFsStompBanner : public QWidget {
  Q_OBJECT

 public:
  explicit QorPedalFsStompBanner(ProviderContainer& container, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  ProviderContainer& container_;
  bool feature_ = false;
  bool busy_ = false;
};

}  // namespace zumbralo
