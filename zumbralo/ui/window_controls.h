// Three small controls of the main page's bars. WindowControls: the window's own minimise,
// maximise or restore, and close buttons (the window has no system title bar); the maximise
// button's icon follows the window's state however it changed. TopBarDragArea: the part of the top
// bar that moves the window. ConnectionControls: whether a pedal is connected, and Connect,
// Disconnect or Exit demo. PresetBarControls: the preset volume and BPM rows of the LCD preset
// panel.
#pragma once

#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class KitText;
class PhoneSliderRow;
class WindowManager;
class ZumbButton;
class ZumbIconButton;

class WindowControls : public QWidget {
  Q_OBJECT

 public:
  explicit WindowControls(ProviderContainer& container, QWidget* parent = nullptr);

  bool maximised() const { return maximised_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void setMaximised(bool maximised);

  std::shared_ptr<WindowManager> windows_;
  bool maximised_ = false;
  bool listening_ = false;
  ZumbIconButton* maximise_;
};

// Dragging the bar (where no control inside takes the press) moves the window.
class TopBarDragArea : public QWidget {
  Q_OBJECT

 public:
  explicit TopBarDragArea(ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::shared_ptr<WindowManager> windows_;
  QWidget* child_;
};

class ConnectionControls : public QWidget {
  Q_OBJECT

 public:
  // The room the battery indicator takes from the status text when `batteryTakesRoom` is set.
  static constexpr double batteryRoom = 31;

  ConnectionControls(ProviderContainer& container, double maxStatusWidth, bool batteryTakesRoom = false,
                     QWidget* parent = nullptr);

  QString statusText() const;
  ZumbButton* button() const { return button_; }

 private:
  void apply();

  ProviderContainer& container_;
  double maxStatusWidth_;
  bool batteryTakesRoom_;
  KitText* status_;
  QWidget* link_;
  QWidget* battery_;
  ZumbButton* button_;
};

class PresetBarControls : public QWidget {
  Q_OBJECT

 public:
  explicit PresetBarControls(ProviderContainer& container, double width = 300, QWidget* parent = nullptr);

  PhoneSliderRow* volumeRow() const { return volume_; }
  PhoneSliderRow* bpmRow() const { return bpm_; }

 private:
  void apply();

  ProviderContainer& container_;
  double width_;
  PhoneSliderRow* volume_ = nullptr;
  PhoneSliderRow* bpm_ = nullptr;
};

}  // namespace zumbralo
