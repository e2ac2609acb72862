// The dialogs of loading a user slot: the progress dialog that the slot actions show while an
// impulse response or an amp clone goes to the pedal, and the dialog that reports a failed load.
//   ZumbDialogRoute<bool> progress = showImportProgressDialog(container, "Importing to User IR 3", this);
//   … the job …
//   progress.pop();   // the caller closes it when the job ends
//   while (co_await showImportErrorDialog(this, {.title = …, .message = …, .retry = true})) { … }
// The progress dialog follows the status line and the progress of long jobs and, while a clone
// is converted and uploaded, the clone import's two phases with their times and a cancel.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/clone_import.h"
#include "zumbralo/ui/kit/image_blur.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class KitText;
class ZumbButton;
class ZumbSpinner;

// A recessed track 8 high with an accent fill over the fraction from the left; without a
// fraction a fill of 30 % of the track sweeps across it, left to right in 1400 ms, again and
// again, on the clock of its ClockScope, for as long as it is shown without a fraction.
class ImportBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr Millis sweepPeriod{1400};
  static constexpr double sweepWidth = 0.3;

  explicit ImportBar(std::optional<double> fraction = std::nullopt, QWidget* parent = nullptr);
  void setFraction(std::optional<double> fraction);
  const std::optional<double>& fraction() const { return fraction_; }

  bool isSweeping() const { return static_cast<bool>(frames_); }
  // 0..1: where the sweeping fill stands, 0 flush with the left end.
  double sweepValue() const;
  // The fill's rectangle in the widget; empty when nothing is filled.
  QRectF fillRect() const;

  QSize sizeHint() const override { return {120, 8}; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();

  std::optional<double> fraction_;
  std::shared_ptr<Clock> clock_;
  Millis startedAt_{0};
  std::unique_ptr<Timer> frames_;
  BlurCache blur_;
};

// The two phases of a clone import: converting, then uploading, with times and the cancel.
// Ticks once a second while shown, so that the elapsed time moves.
class CloneImportBody : public QWidget {
  Q_OBJECT

 public:
  static constexpr Millis tick{1000};
  // How long without a report the conversion must have gone to count as stalled.
  static constexpr int stallSeconds = 30;

  CloneImportBody(std::function<Millis()> now, std::function<void()> onCancel, QWidget* parent = nullptr);
  ~CloneImportBody() override;

  void setProgress(const CloneImportProgress& progress);
  bool isTicking() const { return static_cast<bool>(ticks_); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct PhaseRow;
  void refresh();

  std::function<Millis()> now_;
  std::function<void()> onCancel_;
  std::optional<CloneImportProgress> progress_;
  KitText* headline_;
  std::unique_ptr<PhaseRow> convert_;
  std::unique_ptr<PhaseRow> upload_;
  KitText* noCancelNote_;
  ZumbButton* cancel_;
  std::unique_ptr<Timer> ticks_;
  std::shared_ptr<Clock> clock_;
};

// The progress dialog's page: the frame and the body that fits the job, rebuilt when a clone
// import begins or ends.
class ImportProgressDialog : public QWidget {
  Q_OBJECT

 public:
  ImportProgressDialog(ProviderContainer& container, QString title, QWidget* parent = nullptr);

  ZumbDialog* frame() const { return frame_; }
  // The clone import's body while one is shown, else null.
  CloneImportBody* cloneBody() const { return cloneBody_; }

 private:
  void rebuild(bool clone);
  void refreshPlain();

  ProviderContainer& container_;
  QString title_;
  ZumbDialog* frame_ = nullptr;
  CloneImportBody* cloneBody_ = nullptr;
  KitText* status_ = nullptr;
  QWidget* progress_ = nullptr;
  ImportBar* bar_ = nullptr;
  KitText* percent_ = nullptr;
};

// Shows the progress dialog over `context`. Neither Esc nor a press beside it closes it; the
// caller closes it through the route when the job ends.
ZumbDialogRoute<bool> showImportProgressDialog(ProviderContainer& container, QString title, QWidget* context);

struct ImportErrorOptions {
  QString title{};
  QString message{};
  // Lists the neural amp model formats the converter takes.
  bool showFormats = false;
  // Offers "Retry" beside "Close"; else one "OK".
  bool retry = false;
};

// True from "Retry"; false from "Close" or "OK", and when the dialog is closed otherwise.
QCoro::Task<bool> showImportErrorDialog(QWidget* context, ImportErrorOptions options);

}  // namespace zumbralo
