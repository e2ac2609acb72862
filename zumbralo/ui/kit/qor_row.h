// QorRow: one row of a settings card: a label with its control on the right, an optional caption
// under them, and, for the rows that ask for it, the control under the label when the row is
// narrow. A row may carry the "QOR" chip after its label and an explanation that an info button
// after the label unfolds under the row (QorInfoPanel), with a link into the manual. Every
// settings card (the shell's global settings, the custom firmware's cards) is made of these rows.
#pragma once

#include <QString>
#include <QWidget>

namespace zumbralo {

class KitText;
class ProviderContainer;
class QorChip;
class QorInfoPanel;
class ZumbIconButton;

class QorRow : public QWidget {
  Q_OBJECT

 public:
  // Below this width a stacking row puts its control under the label.
  static constexpr int stackBelow = 380;
  static constexpr int gap = 12;          // between the label and the control beside it
  static constexpr int stackedGap = 8;    // between the label and the control under it
  static constexpr int captionGap = 4;
  static constexpr int markGap = 6;       // between the label and the chip or info button after it

  struct Params {
    QString label{};
    QWidget* control = nullptr;  // taken over by the row; none: an empty box
    QString caption{};           // empty: none
    QString info{};              // the explanation; empty: no info button and no panel
    QString infoAnchor{};        // of the manual or the MIDI guide; empty: no manual link
    bool stackNarrow = false;
    bool qorChip = false;
    // Where the manual link reads the pedal's family and the link opener, and the info panel
    // whether to animate; none: the Cinder Vane's site and the desktop's opener.
    ProviderContainer* container = nullptr;
  };

  explicit QorRow(Params params, QWidget* parent = nullptr);

  QWidget* control() const { return control_; }
  KitText* labelView() const { return label_; }
  KitText* captionView() const { return caption_; }
  QorChip* chip() const { return chip_; }
  ZumbIconButton* infoButton() const { return infoButton_; }
  QorInfoPanel* infoPanel() const { return panel_; }
  bool infoOpen() const;
  // Opens or closes the explanation, as the info button does.
  void toggleInfo();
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
    QRect label, chip, info, control, caption, panel;
    int height = 0;
  };
  // The label line (the label, the chip and the info button after it) in `width` from `top`.
  int placeLabelLine(Places& at, int width, int top) const;
  int marksWidth() const;
  Places placesAt(int width) const;
  QSize controlSize(int room, bool fill) const;

  KitText* label_;
  QWidget* control_;
  KitText* caption_ = nullptr;
  QorChip* chip_ = nullptr;
  ZumbIconButton* infoButton_ = nullptr;
  QorInfoPanel* panel_ = nullptr;
  bool stackNarrow_;
};

}  // namespace zumbralo
