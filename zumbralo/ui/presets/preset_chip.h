// The pieces every preset list shares: the small slot chip with a preset's label ("P07"), the
// row of a list (PresetChip: slot chip and name, selected and enabled as its owner says), the
// rail's text style and a plain icon. The owner passes every value in and hears taps through
// the chip's action; the chips keep nothing of their own.
#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/kit_text.h"

namespace zumbralo {

// The rail's text: the application font at `size`, weight 500 and no letter spacing unless given.
QFont railStyle(double size, int weight = 500, double letterSpacing = 0);

// The scroll bar of a preset list on the LCD, in the screen's colours of `theme`.
KitScrollView::Look presetListLook(const AppTheme& theme);

// A slot label in a small rounded chip: on the screen's accent when filled, else outlined.
class PresetSlotChip : public QWidget {
  Q_OBJECT

 public:
  PresetSlotChip(QString label, bool filled, double fontSize, QWidget* parent = nullptr);
  void set(QString label, bool filled);

  const QString& label() const { return label_; }
  bool filled() const { return filled_; }
  QFont labelFont() const;
  QColor textColor() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  bool filled_;
  double fontSize_;
};

// One row of a preset list. Disabled (no tap or not enabled) it is drawn at 40 % and ignores taps.
class PresetChip : public QWidget {
  Q_OBJECT

 public:
  // The room below each chip in a list.
  static constexpr int gap = 3;

  struct Params {
    QString label{};
    std::optional<QString> name{};
    bool selected = false;
    bool enabled = true;
    std::function<void()> onTap{};
  };

  explicit PresetChip(Params params, QWidget* parent = nullptr);
  void setParams(Params params);
  const Params& params() const { return params_; }
  bool tappable() const { return params_.enabled && params_.onTap; }

  PresetSlotChip* slotChip() const { return slot_; }
  // The name's view; hidden when the name is missing or empty.
  KitText* nameView() const { return name_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void apply();

  Params params_;
  PresetSlotChip* slot_;
  KitText* name_;
};

// An icon of the shipped set in a colour of the theme, `size` units square; no action.
class PresetIcon : public QWidget {
  Q_OBJECT

 public:
  PresetIcon(QString icon, double size, KitText::Ink ink, QWidget* parent = nullptr);
  QColor color() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString icon_;
  double size_;
  KitText::Ink ink_;
};

}  // namespace zumbralo
