// A preset dragged in the rail, stopped with the pointer held: over the middle of another row (the
// outline and the swap icon, "Swap with P07"), over the upper part of a row (the bar in the gap
// above it, "Insert between P05 and P06"), and over the lower part of the last row with the list
// scrolled to its end (the bar below P50, "Insert after P50"); and a swap in a light colourway. The drag is made of real pointer
// events, as a user's mouse makes it; each picture is taken at the top of the indicator's blink.
#include <cstdio>
#include <map>
#include <string>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QWindow>

#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_preset_order_state.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/presets/preset_rail.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

std::map<PresetRef, std::string> sampleNames() {
  std::map<PresetRef, std::string> names;
  const char* user[] = {"Clean Sky", "Crunch", "Lead Solo", "Ambient", "Funk", "Big lead", "Blues Bar", "Octaves",
                        "Shimmer", "Lead Boost", "Tremolo", "Surf", "Doom", "Country", "Jazz Box"};
  for (int i = 0; i < 15; ++i) names[{PresetBank::user, i + 1}] = user[i];
  names[{PresetBank::user, 48}] = "Wah Funk";
  names[{PresetBank::user, 50}] = "Last Call";
  return names;
}

QorReorderRow* rowOf(PresetRail* rail, int number) {
  return rail->findChild<QorReorderRow*>(QString::fromStdString("reorder-" + PresetRef{PresetBank::user, number}.label()));
}

// Drags preset `from` by the mouse to `fraction` down preset `to`, and holds it there.
bool dragInRail(gallery::GallerySheet& s, PresetRail* rail, int from, int to, double fraction) {
  QorReorderRow* source = rowOf(rail, from);
  QorReorderRow* target = rowOf(rail, to);
  if (!source || !target) return false;
  QWindow* window = rail->window()->windowHandle();
  auto at = [window](QWidget* row, double f) {
    return window->mapFromGlobal(row->mapToGlobal(QPoint(70, static_cast<int>(f * row->height()))));
  };
  QTest::mousePress(window, Qt::LeftButton, {}, at(source, 0.5));
  QTest::mouseMove(window, at(source, 0.5) + QPoint(0, QApplication::startDragDistance() + 2));
  QTest::mouseMove(window, at(target, 0.5));
  QTest::mouseMove(window, at(target, fraction));
  // save() lets 400 ms more pass: 768 ms in all, the top of the blink.
  s.advance(368ms);
  return rail->drag().dragging().has_value();
}

bool drawDrag(const QString& folder, const char* name, const QString& caption, int from, int to, double fraction,
              bool toEnd = false, const char* colourway = "graphite") {
  gallery::GallerySheet s({330, 780}, colourway, new gallery::ShellPage, {16, 12, 16, 12},
                          {qorReorderEnabledProvider.overrideWithValue(true)});
  ProviderContainer& c = s.container;
  c.set(connectionStateProvider, true);
  c.set(presetNamesProvider, sampleNames());
  c.set(currentPresetProvider, std::optional(PresetRef{PresetBank::user, 2}));
  s.column->addWidget(new KitText(caption, kitLabelFont(12, 500, 0.6)));
  auto* rail = new PresetRail(c, {});
  s.column->addWidget(rail, 1);
  s.advance(0ms);
  if (toEnd) {
    rail->list()->setOffset(rail->list()->maxOffset());
    s.advance(0ms);
  }
  const bool dragging = dragInRail(s, rail, from, to, fraction);
  if (!dragging) std::printf("no drag under way for %s\n", name);
  const bool ok = s.save(QDir(folder).filePath(QString("preset-drag-%1.png").arg(name)));
  QTest::mouseRelease(rail->window()->windowHandle(), Qt::LeftButton, {}, QPoint(1, 1));
  delete s.page;
  return ok && dragging;
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    using zumbralo::drawDrag;
    bool ok = drawDrag(folder, "swap", "P02 OVER THE MIDDLE OF P07", 2, 7, 0.5);
    ok = drawDrag(folder, "insert", "P09 OVER THE TOP OF P06", 9, 6, 0.15) && ok;
    ok = drawDrag(folder, "after-p50", "P46 BELOW P50, LIST AT ITS END", 46, 50, 0.9, true) && ok;
    ok = drawDrag(folder, "swap-clear-white", "P12 OVER THE MIDDLE OF P04", 12, 4, 0.5, false, "clear-white") && ok;
    return ok;
  });
}
