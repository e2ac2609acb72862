// The appearance dialog: the pedal colourway that colours the whole interface and the amp look,
// both preferences of this computer applied at the tap, and the screen theme of the pedal's LCD,
// which is the pedal's own setting: a tap writes it to the pedal, and the chips follow what the
// pedal then reports. It keeps no state of its own.
#pragma once

#include <functional>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class KitText;
class ZumbToggle;

// A choice of the dialog: a pill with a leading swatch and the label; filled and ringed in the
// accent while selected. Without a tap action it is inert (basic cursor, taps ignored).
class AppearanceChip : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    QString label{};
    bool selected = false;
    QWidget* leading = nullptr;
    std::function<void()> onTap{};
  };

  explicit AppearanceChip(Params params, QWidget* parent = nullptr);
  const Params& params() const { return params_; }
  bool tappable() const { return static_cast<bool>(params_.onTap); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Params params_;
  bool pressing_ = false;
};

class AppearanceDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr double width = 560;

  AppearanceDialog(ProviderContainer& container, ZumbDialogRoute<bool> route, QWidget* parent = nullptr);
  ~AppearanceDialog() override;

  // The footer (the names in effect and Close), which the dialog's frame keeps out of the scrolling
  // part; until then it belongs to the dialog.
  QWidget* footer() const { return footerBox_; }

 private:
  void apply();
  QWidget* colourwayChips();
  QWidget* themeChips();
  void setScreen(int id);

  ProviderContainer& container_;
  ZumbDialogRoute<bool> route_;
  QWidget* colourways_ = nullptr;
  QWidget* themes_ = nullptr;
  KitText* themeSubtitle_ = nullptr;
  ZumbToggle* ampLook_ = nullptr;
  QPointer<QWidget> footerBox_;
  KitText* footer_ = nullptr;
};

// Opens the dialog over the window of `context`; completes when it closes.
QCoro::Task<void> showAppearanceDialog(QWidget* context, ProviderContainer& container);

// The subtitle of the screen themes: how the theme follows the pedal, or what it needs to.
QString screenThemeSubtitle(bool followsPedal);

}  // namespace zumbralo
