// The community presets page on a large catalogue: opening it (the catalogue read, the filters and
// the cards in view) and one keystroke of the search, at 1,000 and 13,000 presets (a catalogue of
// some 1 MiB, the size every feed of the site is capped at). Peak resident memory is reported.
#include <sys/resource.h>

#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include <QLineEdit>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/ui/qor/community_page.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/community_state.h"
#include "zumbralo/ui/kit/zumb_field.h"

namespace zumbralo {
namespace {

std::string catalogOf(int presets) {
  static const char* const pedals[] = {"CV", "EC", "T2"};
  static const char* const genres[] = {"rock", "blues", "ambient", "metal", "jazz", "funk", "country", "pop"};
  std::string text = R"({"type":"helvaran-qor-community-catalog","schema":1,"updated":"May 2026","presets":[)";
  for (int i = 0; i < presets; ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) text += ',';
    text += R"({"id":"p)" + n + R"(","name":"Preset )" + n + R"(","pedal":")" + pedals[i % 3] + R"(","author":"Player )" +
            std::to_string(i % 211) + R"(","genres":[")" + genres[i % 8] + R"(",")" + genres[(i / 8) % 8] +
            R"("],"guitar":"Strat","description":"A tone shared by a player, number )" + n +
            R"(.","file":"p)" + n + R"(.json","sha256":"00"})";
  }
  return text + "]}";
}

double peakResidentMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct PageEnv {
  explicit PageEnv(int presets) : catalog(catalogOf(presets)) {
    const std::string* text = &catalog;
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideClock(clock), communityFetcherProvider.overrideWithValue(
                                  TextFetcher([text](QUrl) -> QCoro::Task<std::optional<std::string>> { co_return *text; }))});
    window = std::make_unique<test::KitWindow>(QSize{1200, 900}, false, "graphite", 0, clock);
    container->read(communityCatalogProvider);
    window->settle();
  }
  ~PageEnv() {
    window.reset();
    container.reset();
    clock->flush();
  }
  CommunityPresetsPage* open() {
    auto* page = new CommunityPresetsPage(*container, {.columns = 3, .phone = false, .onClose = {}});
    page->setParent(window->content);
    page->setGeometry(0, 0, 1200, 900);
    page->show();
    window->settle();
    QCoreApplication::processEvents();
    return page;
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::string catalog;
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<test::KitWindow> window;
};

void BM_CommunityPageOpens(benchmark::State& state) {
  PageEnv env(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CommunityPresetsPage* page = env.open();
    benchmark::DoNotOptimize(page);
    state.PauseTiming();
    delete page;
    env.window->settle();
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = peakResidentMb();
}
BENCHMARK(BM_CommunityPageOpens)->Arg(1000)->Arg(13000)->Unit(benchmark::kMillisecond);

// One character typed into the search and taken back, in turn: every preset is matched again and
// the list follows.
void BM_CommunityPageKeystroke(benchmark::State& state) {
  PageEnv env(static_cast<int>(state.range(0)));
  CommunityPresetsPage* page = env.open();
  QLineEdit* editor = page->findChild<ZumbField*>("community-search")->editor();
  bool typed = false;
  for (auto _ : state) {
    if (typed) {
      editor->backspace();
    } else {
      editor->insert("1");
    }
    typed = !typed;
    env.window->settle();
    QCoreApplication::processEvents();
  }
  state.counters["peak_MB"] = peakResidentMb();
}
BENCHMARK(BM_CommunityPageKeystroke)->Arg(1000)->Arg(13000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zumbralo
