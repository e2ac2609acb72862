// One frame of the start splash at 1280 × 800 pixels (1422 × 889 units at the interface's 0.9
// scale), drawn as the window draws it: the animated frame and the exit's frame.
#include <memory>

#include <benchmark/benchmark.h>

#include <QImage>

#include "zumbralo/ui/start_splash.h"

namespace zumbralo {
namespace {

QImage windowImage() {
  QImage image(QSize(1280, 800), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(0.9);
  return image;
}

void BM_StartSplashFrame(benchmark::State& state) {
  auto clock = std::make_shared<VirtualClock>();
  QImage target = windowImage();
  std::unique_ptr<StartSplash> splash;
  for (auto _ : state) {
    if (!splash || splash->leaving()) {
      state.PauseTiming();
      splash = std::make_unique<StartSplash>(clock, SynthwavePalette::forTheme(0), false, [] {});
      splash->resize(1422, 889);
      splash->render(&target);  // the still layers are made on the first frame
      state.ResumeTiming();
    }
    clock->advance(std::chrono::milliseconds(16));
    splash->render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_StartSplashFrame)->Unit(benchmark::kMillisecond);

void BM_StartSplashExitFrame(benchmark::State& state) {
  auto clock = std::make_shared<VirtualClock>();
  StartSplash splash(clock, SynthwavePalette::forTheme(3), false, [] {});
  splash.resize(1422, 889);
  QImage target = windowImage();
  clock->advance(std::chrono::milliseconds(800));
  splash.leave();
  clock->advance(std::chrono::milliseconds(320));  // half way out: faded and zoomed
  for (auto _ : state) {
    splash.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_StartSplashExitFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zumbralo
