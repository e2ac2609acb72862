// QorRow: one row of a settings card: a label with its control on the right, an optional caption
// under them, and, for the rows that ask for it, the control under the label when the row is
// narrow. Every settings card (the shell's global settings, the custom firmware's cards) is made
// of these rows.
//
// What stands here so far: label, control, caption and the stacking. The explanation that
// unfolds under a row, its link to the manual and the custom firmware's chip come with the
// custom firmware's settings views.
#pragma once

#include <QString>
#include <QWidget>

namespace zumbralo {

class KitText;

class QorRow : public QWidget {
  Q_OBJECT

 public:
  // Below this width a stacking row puts its control under the label.
  static constexpr int stackBelow = 380;
  static constexpr int gap = 12;          // between the label and the control beside it
  static constexpr int stackedGap = 8;    // between the label and the control under it
  static constexpr int captionGap = 4;

  struct Params {
    QString label{};
    QWidget* control = nullptr;  // taken over by the row; none: an empty box
    QString caption{};           // empty: none
    bool stackNarrow = false;
  };

  explicit QorRow(Params params, QWidget* parent = nullptr);

  QWidget* control() const { return control_; }
  KitText* labelView() const { return label_; }
  KitText* captionView() const { return caption_; }
  // Whether the control stands under the label at the row's width now.
  bool stacked() const { return stackedAt(width()); }
  bool stackedAt(int width) const { return stackNarrow_ && width < stackBelow; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Places {
    QRect label, control, caption;
    int height = 0;
  };
  Places placesAt(int width) const;
  QSize controlSize(int room, bool fill) const;

  KitText* label_;
  QWidget* control_;
  KitText* caption_ = nullptr;
  bool stackNarrow_;
};

}  // namespace zumbralo
