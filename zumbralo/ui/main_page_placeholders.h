// Stand-ins for the pieces the main page and the phone layout place whose own work is still under
// way: each takes the inputs the real piece takes and shows a plain framed box in its place (the
// window buttons and the drag area already work the window), so the pages can be laid out, run
// and tested before the pieces arrive. Every one goes when its piece lands.
#pragma once

#include <functional>
#include <optional>

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/model/preset_ref.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/main_page_parts.h"

namespace zumbralo {

class WindowManager;

// A framed box with a caption naming what will stand there.
class PlaceholderPiece : public QWidget {
  Q_OBJECT

 public:
  PlaceholderPiece(QString caption, QSize hint, QWidget* parent = nullptr);
  const QString& caption() const { return caption_; }
  QSize sizeHint() const override { return hint_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
  QSize hint_;
};

class PlaceholderChainView : public PlaceholderPiece {
  Q_OBJECT

 public:
  explicit PlaceholderChainView(ProviderContainer& container, QWidget* parent = nullptr);
};

enum class EditorForm { desktop, phone, tablet };

class PlaceholderModuleEditor : public PlaceholderPiece {
  Q_OBJECT

 public:
  PlaceholderModuleEditor(ProviderContainer& container, int module, EditorForm form,
                          std::optional<double> knobSize = std::nullopt, QWidget* parent = nullptr);
  int module() const { return module_; }
  EditorForm form() const { return form_; }
  std::optional<double> knobSize() const { return knobSize_; }

 private:
  int module_;
  EditorForm form_;
  std::optional<double> knobSize_;
};

class PlaceholderPhoneChainGrid : public PlaceholderPiece {
  Q_OBJECT

 public:
  PlaceholderPhoneChainGrid(ProviderContainer& container, bool tall, QWidget* parent = nullptr);
  bool tall() const { return tall_; }

 private:
  bool tall_;
};

class PlaceholderPhonePresetVolume : public PlaceholderPiece {
  Q_OBJECT

 public:
  explicit PlaceholderPhonePresetVolume(ProviderContainer& container, QWidget* parent = nullptr);
};

class PlaceholderPhoneBottomBar : public PlaceholderPiece {
  Q_OBJECT

 public:
  PlaceholderPhoneBottomBar(ProviderContainer& container, BarDecoration decoration, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  BarDecoration decoration_;
};

class PlaceholderConnectionControls : public PlaceholderPiece {
  Q_OBJECT

 public:
  PlaceholderConnectionControls(ProviderContainer& container, double width, bool batteryTakesRoom,
                                QWidget* parent = nullptr);
  double statusWidth() const { return width_; }
  bool batteryTakesRoom() const { return batteryTakesRoom_; }
  void setWidth(double width, bool batteryTakesRoom);

 private:
  double width_;
  bool batteryTakesRoom_;
};

class PlaceholderPresetBarControls : public PlaceholderPiece {
  Q_OBJECT

 public:
  explicit PlaceholderPresetBarControls(ProviderContainer& container, QWidget* parent = nullptr);
};

// The window's minimise, maximise or restore, and close buttons ("window-minimise",
// "window-maximise", "window-close"); the maximise icon follows the window's events.
class PlaceholderWindowControls : public QWidget {
  Q_OBJECT

 public:
  explicit PlaceholderWindowControls(ProviderContainer& container, QWidget* parent = nullptr);
};

// Holds `child`; a press on the area that no control of the child takes moves the window.
class PlaceholderTopBarDragArea : public QWidget {
  Q_OBJECT

 public:
  PlaceholderTopBarDragArea(ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::shared_ptr<WindowManager> windows_;  // none where the container has no window
};

// The dialogs and the menu the page's actions open.
QCoro::Task<void> placeholderShowAppearanceDialog(QWidget* context, ProviderContainer& container);
QCoro::Task<void> placeholderShowPhoneOverflowMenu(QWidget* context, ProviderContainer& container);

}  // namespace zumbralo
