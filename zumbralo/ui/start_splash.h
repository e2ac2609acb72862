// The boot screen: for about 2.6 s at start a night sky over a perspective grid that scrolls
// toward the viewer, a glowing horizon, a pulsing wave and the program's title fading in. A tap
// ends it early; it then zooms in slightly while it fades out over 650 ms and is gone for the
// rest of the run. Its colours follow the pedal's screen theme as last seen.
//
// StartSplashLayer covers the application's content with a StartSplash; the animations run on
// the state container's clock.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "zumbralo/runtime/animation.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/theme/colour.h"
#include "zumbralo/ui/kit/image_blur.h"

class QPainter;

namespace zumbralo {

struct SynthwavePalette {
  int id = 0;
  Colour skyTop, skyHorizon, horizonGlow, horizon, ground, grid, titleA, titleB, sub, foot, wave, waveGlow;

  // The palette of screen theme 0-5; theme 0's for any other id.
  static const SynthwavePalette& forTheme(int id);
  bool operator==(const SynthwavePalette& o) const { return id == o.id; }
};

// Paints the scene at `seconds` into `size`. Keeps what does not move (the sky, the fixed grid,
// the horizon and their blur) from frame to frame while the size and palette stay.
class SynthwavePainter {
 public:
  void paint(QPainter& painter, QSizeF size, const SynthwavePalette& palette, double seconds);
  // Where the horizon lies, as a fraction of the height: lower on a window narrower than tall.
  static double horizonFraction(QSizeF size) { return size.width() >= size.height() ? 0.66 : 0.62; }

 private:
  struct Still {
    QSize pixels;
    int palette = -1;
    QImage back;      // sky, ground, the fixed grid lines, the horizon glow and line
    QImage vignette;
  };
  void prepare(QSizeF size, double unit, qreal dpr, const SynthwavePalette& palette);
  Still still_;
};

class StartSplash : public QWidget {
  Q_OBJECT

 public:
  static constexpr Millis showDuration{2610};
  static constexpr Millis reducedShowDuration{1000};
  static constexpr Millis exitDuration{650};

  // Starts at once. `onDone` runs once, after the exit, and may destroy the splash.
  StartSplash(std::shared_ptr<Clock> clock, const SynthwavePalette& palette, bool reducedMotion,
              std::function<void()> onDone, QString version = "1.5", QWidget* parent = nullptr);

  // Ends the boot screen early (a tap does it); nothing while it already leaves.
  void leave();

  const SynthwavePalette& palette() const { return palette_; }
  bool reducedMotion() const { return reducedMotion_; }
  bool leaving() const { return exit_.status() != Animation::Status::dismissed; }
  // The scene's time in seconds, the fade-in of an element (start, length in ms) and the exit's
  // progress: what a frame is drawn from.
  double sceneSeconds() const;
  double fadeIn(int startMs, int lengthMs) const;
  double exitProgress() const { return exit_.value(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void paintFrame(QPainter& p);
  void paintWords(QPainter& p, QSizeF size, double horizon);
  void paintLabels(QPainter& p, QSizeF size);

  std::shared_ptr<Clock> clock_;
  SynthwavePalette palette_;
  bool reducedMotion_;
  std::function<void()> onDone_;
  QString version_;
  Animation show_;
  Animation exit_;
  SynthwavePainter scene_;
  BlurCache glows_;
  QImage frozen_;  // the frame the exit fades
};

// True unless the process runs as a test (isTestRun).
bool startSplashEnabled();

class StartSplashLayer : public QWidget {
  Q_OBJECT

 public:
  StartSplashLayer(ProviderContainer& container, QWidget* content, bool enabled = startSplashEnabled(),
                   QWidget* parent = nullptr);

  // The boot screen while it is shown, else null.
  StartSplash* splash() const { return splash_; }
  // The screen theme the boot screen took its palette from.
  int theme() const { return theme_; }

 private:
  QPointer<StartSplash> splash_;
  int theme_ = 0;
};

}  // namespace zumbralo
