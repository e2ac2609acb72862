// The preset lists for a person to look at: the rail searching "lead" beside the rail on the
// factory bank during a long operation and the rail with no pedal, in a dark and a light
// colourway; the phone preset bar as it is, modified and busy; and the picker dropped under the
// bar on a phone-sized screen, scrolled to the current factory preset.
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>

#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/presets/phone_preset_bar.h"
#include "zumbralo/ui/presets/preset_rail.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

class Sheet : public gallery::GallerySheet {
 public:
  Sheet(QSize size, const char* colourway) : GallerySheet(size, colourway, new gallery::ShellPage, {16, 12, 16, 12}) {
    column->setSpacing(8);
  }
  // Has no parent yet; the layout it is added to hands it to the sheet's page.
  QWidget* caption(const QString& text) { return new KitText(text, kitLabelFont(12, 500, 0.6)); }
};

// User presets 16 to 50 stay unnamed except 41, so lists also show bare labels. A search for
// "lead" finds four: P03, P06, P10 and P41.
std::map<PresetRef, std::string> sampleNames() {
  std::map<PresetRef, std::string> names;
  const char* user[] = {"Clean Sky", "Crunch", "Lead Solo", "Ambient", "Funk", "Big lead", "Blues Bar", "Octaves",
                        "Shimmer", "Lead Boost", "Tremolo", "Surf", "Doom", "Country", "Jazz Box"};
  // The bound must equal the number of names in the array; index 0 names preset 1.
  for (int i = 0; i < 15; ++i) names[{PresetBank::user, i + 1}] = user[i];
  names[{PresetBank::user, 41}] = "lead three";
  for (int i = 1; i <= 50; ++i) names[{PresetBank::factory, i}] = "Factory " + std::to_string(i);
  return names;
}

// The views go before the containers of their columns.
bool saveAndClose(Sheet& s, const QString& path) {
  // Saves first, as the picture is made from the page that the next line deletes. The columns are
  // declared after the sheet and so are destroyed before it; views left on the page would outlive
  // the containers they were built on.
  const bool ok = s.save(path);
  delete s.page;
  return ok;
}

// One container per column: each rail shows its own pedal's state.
struct Column {
  // Takes the sheet's clock, so the state in each column and the sheet run on the same time.
  explicit Column(const std::shared_ptr<VirtualClock>& clock) : container({overrideClock(clock)}) {}
  ProviderContainer container;
};

bool drawRails(const QString& folder, const char* colourway) {
  Sheet s({900, 900}, colourway);
  Column searching(s.clock), busy(s.clock), offline(s.clock);
  // The offline column is left out: it gets no connection and no names, which is the state its
  // rail is meant to show.
  for (ProviderContainer* c : {&searching.container, &busy.container}) {
    c->set(connectionStateProvider, true);
    c->set(presetNamesProvider, sampleNames());
  }
  // P10 is among the hits for "lead", so the marked chip stays in the searched list.
  searching.container.set(currentPresetProvider, std::optional(PresetRef{PresetBank::user, 10}));
  searching.container.set(presetSearchProvider, std::string("lead"));
  searching.container.set(globalVolumeProvider, 68);
  busy.container.set(presetTabProvider, PresetBank::factory);
  busy.container.set(currentPresetProvider, std::optional(PresetRef{PresetBank::factory, 3}));
  // The loading flag alone stands for the long operation; no work is started.
  busy.container.set(presetLoadingProvider, true);

  auto* row = new QHBoxLayout;
  row->setSpacing(24);
  const std::pair<const char*, Column*> columns[] = {
      {"SEARCH \"lead\", P10 CURRENT", &searching}, {"FACTORY BANK, LONG OPERATION", &busy}, {"NO PEDAL", &offline}};
  for (const auto& [title, column] : columns) {
    auto* cell = new QVBoxLayout;
    cell->addWidget(s.caption(title));
    // The stretch gives the rail all the height under its caption.
    cell->addWidget(new PresetRail(column->container, {.showMasterVolume = column != &offline}), 1);
    row->addLayout(cell);
  }
  // Takes up the spare width, so the rails stand together at the left.
  row->addStretch(1);
  s.column->addLayout(row, 1);
  // The colourway is part of the name, so the second run does not write over the first picture.
  return saveAndClose(s, QDir(folder).filePath(QString("presets-rail-%1.png").arg(colourway)));
}

bool drawBars(const QString& folder) {
  Sheet s({460, 330}, "graphite");
  Column plain(s.clock), modified(s.clock), busy(s.clock);
  const std::pair<const char*, Column*> columns[] = {
      {"AS IT IS", &plain}, {"MODIFIED", &modified}, {"BUSY (A LONG OPERATION)", &busy}};
  for (const auto& [title, column] : columns) {
    ProviderContainer& c = column->container;
    c.set(connectionStateProvider, true);
    c.set(presetNamesProvider, sampleNames());
    // Comparing with the column's address sets one flag for one bar: "modified" gets the first,
    // "busy" the second, and the plain bar neither.
    c.set(presetModifiedProvider, column == &modified);
    c.set(presetLoadingProvider, column == &busy);
    s.column->addWidget(s.caption(title));
    s.column->addWidget(new PhonePresetBar(c, {PresetBank::user, 10}));
  }
  s.column->addStretch(1);
  return saveAndClose(s, QDir(folder).filePath("presets-phone-bar.png"));
}

// Uses the sheet's own container instead of a column, so nothing local is destroyed before the
// views and the page need not be deleted by hand.
bool drawPicker(const QString& folder, const char* colourway) {
  Sheet s({420, 760}, colourway);
  ProviderContainer& c = s.container;
  c.set(connectionStateProvider, true);
  c.set(presetNamesProvider, sampleNames());
  // Number 30 of 50 lies well down the factory bank, so the picker has to scroll to bring it into
  // view.
  c.set(currentPresetProvider, std::optional(PresetRef{PresetBank::factory, 30}));
  auto* bar = new PhonePresetBar(c, {PresetBank::factory, 30});
  s.column->addWidget(bar);
  s.column->addStretch(1);
  // Lets the sheet do its pending work with no time passing, before the picker is opened from the
  // bar.
  s.advance(0ms);
  openPhonePresetPicker(bar, c);
  return s.save(QDir(folder).filePath(QString("presets-picker-%1.png").arg(colourway)));
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    bool ok = zumbralo::drawRails(folder, "graphite");
    // The drawing stands left of the && so that it runs even after an earlier sheet failed. With
    // `ok` first, one failure would skip the sheets that follow.
    ok = zumbralo::drawRails(folder, "clear-white") && ok;
    ok = zumbralo::drawBars(folder) && ok;
    ok = zumbralo::drawPicker(folder, "graphite") && ok;
    ok = zumbralo::drawPicker(folder, "clear-white") && ok;
    return ok;
  });
}
