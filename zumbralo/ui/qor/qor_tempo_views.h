// The pedal's tempo as the user sees and sets it: the BPM readout that is also an entry field,
// the TAP button, T and Space as tap keys, the GLOBAL / PRESET mark, the toolbar's tempo chip, and
// the card laid over the window when the tempo was changed from outside. The tempo, the taps and
// when the card shows belong to the Qor controller; these show its providers and pass on the
// user's actions.
#pragma once

#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/qor/qor_tempo_state.h"
#include "zumbralo/ui/kit/image_blur.h"

namespace zumbralo {

class KitText;
class TextEditingController;
class ZumbField;

// The focused widget takes text (a line or text edit, or lies inside one).
bool qorTextInputFocused();

// While `view` lives, T and Space (without Control, Alt or Meta; no repeats) tap the tempo when
// `view` is shown with no dialog above it, no text field has the focus and the pedal has tap tempo.
void useQorTapKeys(QWidget* view, ProviderContainer& container);

// The eighth note of the readout in `colour`: a 5 × 9 grid of square cells, centred, each cell
// the floor of the room (1..64 px).
void paintQorNoteIcon(QPainter& p, const QRectF& box, const QColor& colour);

// The BPM readout (key "qor-tempo-readout") with its field (key "qor-tempo-field"), where Enter
// asks the pedal for the typed tempo, and the delay's synced note (key "qor-tempo-note").
class QorTempoReadout : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    bool boxed = true;
    bool bpmUnit = true;
    bool delayNote = true;
    double height = 26;
    double fieldWidth = 30;
    double fontSize = 12;
  };
  QorTempoReadout(ProviderContainer& container, Params params, QWidget* parent = nullptr);
  const Params& params() const { return params_; }
  // What the field shows now.
  QString text() const;
  bool measuring() const { return measuring_; }
  ZumbField* field() const { return field_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showTempo(const std::optional<QorTempo>& tempo);
  void submit(const QString& typed);

  ProviderContainer& container_;
  Params params_;
  std::optional<QorTempo> tempo_;
  bool measuring_ = false;
  // The click that gave the field its focus places the cursor after the focus selected the
  // digits; its release selects them again.
  bool selectAtRelease_ = false;
  TextEditingController* text_;
  ZumbField* field_;
  QWidget* icon_;
  KitText* dot_ = nullptr;
  KitText* note_ = nullptr;
};

// The TAP button (key "qor-tap-button"), `height` high: a tap goes to the pedal at the press;
// lit while taps are measured.
class QorTapButton : public QWidget {
  Q_OBJECT

 public:
  QorTapButton(ProviderContainer& container, double height, double minWidth, QWidget* parent = nullptr);
  bool lit() const { return lit_; }
  bool pressed() const { return pressed_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ProviderContainer& container_;
  double height_;
  double minWidth_;
  bool lit_ = false;
  bool pressed_ = false;
  BlurCache blur_;
};

// "GLOBAL" (key "tempo-global-mark") or "PRESET" (key "tempo-preset-mark"), and under a global
// tempo the note that the preset's own BPM is not used (key "tempo-preset-unused").
class QorGlobalTempoMark : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    bool global = false;
    std::optional<int> presetBpm{};
    std::optional<int> bpm{};
    double fontSize = 10;
  };
  explicit QorGlobalTempoMark(Params params, QWidget* parent = nullptr);
  const Params& params() const { return params_; }

 private:
  Params params_;
};

// The mark as the toolbar shows it: nothing without the tempo-scope setting.
class QorTempoGlobalBadge : public QWidget {
  Q_OBJECT

 public:
  explicit QorTempoGlobalBadge(ProviderContainer& container, QWidget* parent = nullptr);

 private:
  void rebuild();
  ProviderContainer& container_;
  QWidget* mark_ = nullptr;
};

// The toolbar's tempo chip (key "qor-tempo-chip"): readout, mark and TAP; nothing while the pedal
// is probed or has no tap tempo.
class QorTempoChip : public QWidget {
  Q_OBJECT

 public:
  explicit QorTempoChip(ProviderContainer& container, QWidget* parent = nullptr);
};

// The card that announces a tempo changed from outside (key "qor-tempo-overlay"), laid out for
// the room `available`; a tap closes it.
class QorTempoOverlayCard : public QWidget {
  Q_OBJECT

 public:
  QorTempoOverlayCard(QorTempoOverlay overlay, QSizeF available, std::function<void()> close,
                      QWidget* parent = nullptr);
  const QorTempoOverlay& overlay() const { return overlay_; }
  // The font size the number is drawn at (shrunk to fit).
  double bpmSize() const { return bpmSize_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QorTempoOverlay overlay_;
  double bpmSize_;
  double baseSize_;
  double captionSize_;
  QSizeF size_;
  std::function<void()> close_;
  BlurCache blur_;
};

// The page with the outside-tempo card over it while there is one; presses beside the card reach
// the page.
class QorTempoOverlayLayer : public QWidget {
  Q_OBJECT

 public:
  QorTempoOverlayLayer(ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);
  QorTempoOverlayCard* card() const { return card_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showCard(const std::optional<QorTempoOverlay>& overlay);
  void place();

  ProviderContainer& container_;
  QWidget* child_;
  QPointer<QorTempoOverlayCard> card_;
  std::optional<QorTempoOverlay> overlay_;
};

}  // namespace zumbralo
