// One frame of the start splash as the window draws it: through the interface's 0.9 scale into
// 1280 × 800 pixels (1422 × 889 units), while it shows and while it leaves.
#include <memory>

#include <benchmark/benchmark.h>

#include <QImage>

#include "zumbralo/ui/kit/ui_scale.h"
#include "zumbralo/ui/start_splash.h"

namespace zumbralo {
namespace {

struct Window {
  explicit Window(std::shared_ptr<VirtualClock> clock) {
    splash = new StartSplash(std::move(clock), SynthwavePalette::forTheme(0), false, [] {});
    scale = std::make_unique<UiScale>(splash);
    scale->resize(1280, 800);
    scale->show();
    scale->QWidget::render(&image);  // the still layers are made on the first frame
  }
  void frame() {
    scale->QWidget::render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
  QImage image{QSize(1280, 800), QImage::Format_ARGB32_Premultiplied};
  StartSplash* splash;
  std::unique_ptr<UiScale> scale;
};

void BM_StartSplashFrame(benchmark::State& state) {
  auto clock = std::make_shared<VirtualClock>();
  std::unique_ptr<Window> window;
  for (auto _ : state) {
    if (!window || window->splash->leaving()) {
      state.PauseTiming();
      window = std::make_unique<Window>(clock);
      state.ResumeTiming();
    }
    clock->advance(std::chrono::milliseconds(16));
    window->frame();
  }
}
BENCHMARK(BM_StartSplashFrame)->Unit(benchmark::kMillisecond);

void BM_StartSplashExitFrame(benchmark::State& state) {
  auto clock = std::make_shared<VirtualClock>();
  Window window(clock);
  clock->advance(std::chrono::milliseconds(800));
  window.splash->leave();
  clock->advance(std::chrono::milliseconds(320));  // half way out: faded and zoomed
  for (auto _ : state) window.frame();
}
BENCHMARK(BM_StartSplashExitFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zumbralo
