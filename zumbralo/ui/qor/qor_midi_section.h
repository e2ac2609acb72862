// The MIDI card of the custom firmware's settings: every MIDI setting the connected pedal offers,
// in one column. With MIDI maps v2: the map sub-section, the options, the map table with its
// actions and the live MIDI monitor; before them, on firmware with scenes, the fixed CC list. A row
// shows only when the pedal's info lists its setting; every change goes through
// qorWriteSettingFromUi, and every control is disabled while a Qor operation runs.
#pragma once

#include <optional>

#include <QString>
#include <QWidget>

#include "zumbralo/model/device_model.h"

namespace zumbralo {

class KitText;
class ProviderContainer;
class QorRow;
class QorSubHeader;
class QorManualLink;
class QorMidiMapSection;
class QorMidiMapTable;
class QorMidiMapActions;
class QorMidiMonitorView;
class QorMidiCcList;
template <typename T>
class ZumbDropdown;
template <typename T>
class ZumbSegmented;
class ZumbToggle;

// The CCs that firmware before MIDI maps v2 answers, fixed.
class QorMidiCcList : public QWidget {
  Q_OBJECT

 public:
  static inline const QString footnote = QStringLiteral("Switches react to a value of 64 or more");

  explicit QorMidiCcList(QWidget* parent = nullptr);
};

class QorMidiSection : public QWidget {
  Q_OBJECT

 public:
  explicit QorMidiSection(ProviderContainer& container, QWidget* parent = nullptr);

  // Nothing of the section is shown.
  bool empty() const;

  // The Bluetooth latency row's explanation for the pedal family.
  static QString btLatencyInfo(DeviceModel family);

 private:
  void refresh();
  void showBtInfo(DeviceModel family);

  ProviderContainer& container_;
  QWidget* body_;
  QorMidiMapSection* mapSection_;
  QorSubHeader* optionsHeader_;
  QorRow* channelRow_;
  QorRow* sameAgainRow_;
  QorRow* tempoScopeRow_;
  QorRow* drumSyncRow_;
  QorRow* btLatencyRow_ = nullptr;
  QWidget* btLatencySlot_;
  QWidget* mapParts_;
  QWidget* ccParts_;
  ZumbDropdown<int>* channel_;
  ZumbSegmented<int>* sameAgain_;
  ZumbSegmented<int>* tempoScope_;
  ZumbToggle* drumSync_;
  ZumbSegmented<int>* btLatency_ = nullptr;

  std::optional<int> channelValue_, sameAgainValue_, tempoScopeValue_, drumSyncValue_, btLatencyValue_;
  bool v2_ = false;
  bool scenes_ = false;
  bool busy_ = false;
  std::optional<DeviceModel> btFamily_;
};

}  // namespace zumbralo
