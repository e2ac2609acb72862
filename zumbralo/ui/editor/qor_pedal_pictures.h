// The pedal pictures of effect models: the thumbnail in the model menu, the full picture, and
// the picture beside a block's controls, sized to them. A picture file that is missing or cannot
// be decoded is drawn instead: a stompbox of our own in a colour taken from the key, so that the
// views keep their shape and a model keeps its look from run to run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QPixmap>
#include <QWidget>

#include "zumbralo/model/qor/qor_pedal_pics.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo {

// The picture at `path` (relative to the assets' folder) from the image cache, loaded into it
// on first use; null when the file is missing or cannot be decoded.
QPixmap qorPedalImage(const std::string& path);

// The picture's height beside controls of `measured` height (none before the first
// measurement): 8 px less than the controls (260 px guessed), no higher than fills
// `maxPictureWidth` at the picture's `aspect`, then between 120 and 600 px.
double qorPedalPictureHeight(std::optional<double> measured, double maxPictureWidth, double aspect);

// A 44 x 44 thumbnail (key "pedal-thumb-<fxId>") with the hero picture fitted in.
class QorPedalThumb : public QWidget {
  Q_OBJECT

 public:
  static constexpr int side = 44;

  explicit QorPedalThumb(QorPedalPic pic, QWidget* parent = nullptr);
  const QorPedalPic& pic() const { return pic_; }

  // Hands the hero picture of each of `pics` to the image cache, each path once per run however
  // often the list comes again (the model menu calls it on every build).
  static void precache(QWidget* context, const QorPedalPics& pics);
  // How many hero pictures were handed to the image cache in this run.
  static int precached();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QorPedalPic pic_;
};

// The full picture (key "pedal-picture-<fxId>"), `aspect` x `height` wide and `height` high.
class QorPedalPicture : public QWidget {
  Q_OBJECT

 public:
  QorPedalPicture(QorPedalPic pic, double height, QWidget* parent = nullptr);
  const QorPedalPic& pic() const { return pic_; }
  // Another picture or height: the shown picture stays until the new one is ready.
  void setPicture(QorPedalPic pic, double height);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QorPedalPic pic_;
  QPixmap shown_;
};

// The picture to the left of a block's controls (key "pedal-beside-block", its row
// "pedal-picture-row"): the controls in a box `childWidth` wide, the picture as high as that box
// less its 4 px above and below, at most as wide as `maxPictureWidth`. The box is measured after
// each layout; a change of more than 0.5 px resizes the picture, so layout jitter cannot loop.
class QorPedalBesideBlock : public QWidget {
  Q_OBJECT

 public:
  QorPedalBesideBlock(QorPedalPic pic, QWidget* child, double childWidth, double maxPictureWidth,
                      QWidget* parent = nullptr);
  const QorPedalPic& pic() const { return pic_; }
  QWidget* child() const { return child_; }
  QorPedalPicture* picture() const { return picture_; }
  std::optional<double> measuredHeight() const { return measured_; }
  // How often the picture was sized, the first build included.
  int builds() const { return builds_; }

  // Takes a measurement of the controls' box: stored, and the picture resized, when it differs
  // from the stored one by more than 0.5 px.
  void measured(double height);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  void measureAfterFrame();

  QorPedalPic pic_;
  QWidget* child_;
  QWidget* box_;
  QorPedalPicture* picture_;
  double maxPictureWidth_;
  std::optional<double> measured_;
  int builds_ = 0;
  // The end of the frame, on the clock of the scope the view is shown in.
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<Timer> afterFrame_;
};

}  // namespace zumbralo
