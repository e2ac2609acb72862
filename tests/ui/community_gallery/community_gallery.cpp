// The community presets for a person to look at: the page in three columns (a pedal connected, a
// preset being tried, converted cards) and two, the phone form without a pedal, the loading and
// failed catalogue, the trying bar wide and compact with the LCD title, and the try dialogs
// (plain over unsaved edits, cross-pedal with its changes).
#include <memory>

#include <QDir>

#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/ui/qor/community_page.h"
#include "zumbralo/ui/qor/community_try.h"
#include "zumbralo/ui/qor/community_try_views.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/community_state.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/lcd_panel.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// One slot serves as both the current preset and the slot being tried, so connect and tryPreset
// describe the same place.
const PresetRef P01{PresetBank::user, 1};

// The entries differ in their optional fields so that cards are drawn with and without them: pad
// has no author, crunch and doom have no description, and of the two author links only crunch's
// has a label. The ids warm and crunch are looked up by tryPreset.
constexpr const char* kCatalog = R"({
  "type": "helvaran-qor-community-catalog", "schema": 1, "updated": "December 2026",
  "presets": [
    {"id": "warm", "name": "Warm Singing Lead", "pedal": "CV", "author": "Mira Okafor", "genres": ["rock", "blues"],
     "authorLink": "https://www.mira.example/presets", "guitar": "Tele, bridge pickup",
     "description": "A round lead with a long delay tail that sits behind the band and sings on held notes.",
     "voicedFor": "headphones, frfr", "controls": "FS1 boost, FS2 delay", "file": "warm.json", "sha256": "00",
     "audio": "warm.mp3"},
    {"id": "pad", "name": "Shimmer Pad", "pedal": "EC", "genres": ["ambient"], "tuning": "Drop D",
     "description": "Swells and a bright reverb for ambient beds.", "file": "pad.json", "sha256": "00"},
    {"id": "crunch", "name": "Plexi Crunch", "pedal": "T2", "author": "Ode", "authorLink": "https://ode.example",
     "authorLinkLabel": "Ode's page", "genres": ["rock", "classic"], "guitar": "Les Paul", "voicedFor": "amp_fx_return",
     "file": "crunch.json", "sha256": "00"},
    {"id": "clean", "name": "Glass Clean", "pedal": "CV", "author": "Jun", "genres": ["funk"],
     "description": "Compressed, bright and tight.", "controls": "FS1 chorus", "file": "clean.json", "sha256": "00"},
    {"id": "doom", "name": "Slow Doom", "pedal": "CV", "author": "Vera", "genres": ["metal"], "tuning": "C standard",
     "file": "doom.json", "sha256": "00"}
  ]})";

// The result of parse is dereferenced unchecked, so an edit to kCatalog must leave it a catalogue
// that parse accepts.
CommunityCatalog sample() { return *CommunityCatalog::parse(kCatalog, QUrl("https://site.example/app/community/catalog.json")); }

// A failure is made at the fetcher, so the page goes through its own loading and arrives at the
// failed state. Otherwise the parsed catalogue is put in place directly and nothing is fetched.
std::vector<Override> pageOverrides(DeviceModel filePedal, bool failed = false) {
  std::vector<Override> overrides{filePedalProvider.overrideWithValue(filePedal)};
  if (failed) {
    overrides.push_back(communityFetcherProvider.overrideWithValue(
        TextFetcher([](QUrl) -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; })));
  } else {
    overrides.push_back(communityCatalogProvider.overrideWithValue(sample()));
  }
  return overrides;
}

struct Sheet : gallery::GallerySheet {
  Sheet(QSize size, std::vector<Override> overrides, const char* colourway = "graphite")
      : GallerySheet(size, colourway, new gallery::ShellPage, {0, 0, 0, 0}, std::move(overrides)) {}
  bool saveAs(const QString& folder, const QString& name) {
    // Lets a dialog finish fading in before the picture is taken; a sheet without a dialog only
    // waits as long.
    advance(DialogLayer::transition);
    return save(QDir(folder).filePath("community-" + name + ".png"));
  }
  // Writes the connection's results straight into the providers, so the page sees a pedal with a
  // named current preset though none was probed.
  void connect() {
    container.set(connectionStateProvider, true);
    container.set(currentPresetProvider, std::optional<PresetRef>(P01));
    container.set(presetNamesProvider, std::map<PresetRef, std::string>{{P01, "Old Faith"}});
  }
  // Starts the trial for the entry with this id; an unknown id starts nothing. With undo set,
  // undoDoc points to an empty JSON value: the pointer is not null, and no sheet here carries the
  // undo out.
  void tryPreset(const std::string& id, bool undo) {
    const CommunityCatalog catalog = sample();
    for (const CommunityPreset& preset : catalog.presets) {
      if (preset.id != id) continue;
      container.notifier(communityTryingProvider)
          .start({.preset = preset,
                  .slot = P01,
                  .slotName = "Old Faith",
                  .undoDoc = undo ? std::make_shared<const nlohmann::ordered_json>() : nullptr,
                  .wasModified = false});
    }
  }
};

bool drawPage(const QString& folder, const char* name, QSize size, int columns, bool phone, bool connected,
              bool failed = false) {
  // The file pedal is the same on each of these pages while the catalogue mixes three pedal codes,
  // so some cards are for another pedal and show as converted.
  Sheet s(size, pageOverrides(DeviceModel::emberCrate, failed));
  // Done before the page is built, so it starts out with the pedal and the trial. Without a pedal
  // there is no trial either.
  if (connected) {
    s.connect();
    s.tryPreset("warm", true);
  }
  s.advance(10ms);
  s.column->addWidget(new CommunityPresetsPage(s.container, {.columns = columns, .phone = phone, .onClose = [] {}}));
  return s.saveAs(folder, name);
}

// A catalogue of 2,000 presets, scrolled far down: the rows there are made as they come into view.
bool drawLargePage(const QString& folder) {
  std::string text = R"({"type": "helvaran-qor-community-catalog", "schema": 1, "presets": [)";
  const char* const genres[] = {"rock", "blues", "ambient", "metal", "funk"};
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i + 1);
    // Pedal, author and genre repeat at different rates, which mixes the cards. For i = 38 this
    // gives p39, pedal CV, Player 1 (38 % 37) and metal (38 % 5 = 3). The comma goes before each
    // entry but the first.
    text += (i ? "," : "") + std::string(R"({"id": "p)") + n + R"(", "name": "Shared Tone )" + n +
            R"(", "pedal": ")" + (i % 2 ? "EC" : "CV") + R"(", "author": "Player )" + std::to_string(i % 37) +
            R"(", "genres": [")" + genres[i % 5] + R"("], "description": "A tone a player shared, number )" + n +
            R"(, with a delay that sits behind the band.", "file": "p)" + n + R"(.json", "sha256": "00"})";
  }
  text += "]}";
  Sheet s({1280, 900}, {filePedalProvider.overrideWithValue(DeviceModel::cinderVane),
                        communityCatalogProvider.overrideWithValue(
                            *CommunityCatalog::parse(text, QUrl("https://site.example/app/community/catalog.json")))});
  s.connect();
  s.column->addWidget(new CommunityPresetsPage(s.container, {.columns = 3, .phone = false, .onClose = [] {}}));
  // The page needs a moment of virtual time and its posted events handled before the list has a
  // range to scroll in.
  s.advance(10ms);
  QCoreApplication::processEvents();
  // The layout's parent widget is searched, so the list is found however deep in the page it lies.
  if (auto* list = s.column->parentWidget()->findChild<KitScrollView*>("community-list")) {
    for (int step = 0; step < 4; ++step) {
      // Rows are made as they come into view, which can change maxOffset and so move the halfway
      // point. Four rounds set it again, each followed by time and events for the new rows.
      list->setOffset(list->maxOffset() / 2);
      s.advance(10ms);
      QCoreApplication::processEvents();
    }
  }
  return s.saveAs(folder, "page-large-scrolled");
}

bool drawBars(const QString& folder) {
  Sheet s({1100, 420}, pageOverrides(DeviceModel::cinderVane));
  s.connect();
  s.tryPreset("crunch", true);
  // The sheet has no margins, as the full pages need; the loose bars get their own here.
  s.column->setContentsMargins(24, 24, 24, 24);
  s.column->setSpacing(16);
  // Both bars read the one trial in the container, so they differ only in layout.
  s.column->addWidget(new CommunityTryingBar(s.container, {.padding = {}, .onPage = false, .compact = false}));
  s.column->addWidget(new CommunityTryingBar(s.container, {.padding = {}, .onPage = false, .compact = true}));
  // The name passed in is the slot's own, the same one connect and tryPreset use, while the trial
  // comes from the container.
  auto* title = new CommunityLcdTitle(s.container, "Old Faith", kitFont(18, 600, 0.8),
                                      [](const AppTheme& theme) { return qcolor(theme.screen.ink); });
  auto* lcd = new LcdPanel(title, {.padding = {14, 12, 14, 12}, .radius = 14, .bezel = 7, .glow = true});
  lcd->setFixedWidth(420);
  s.column->addWidget(lcd);
  // Takes up the spare height, so the bars and the LCD keep their own heights at the top.
  s.column->addStretch(1);
  return s.saveAs(folder, "bars");
}

bool drawTryDialog(const QString& folder, const char* name, bool modified, bool cross) {
  Sheet s({900, 760}, pageOverrides(DeviceModel::cinderVane));
  // Gives the dialog a widget inside the sheet to open from, so the sheet's picture includes it.
  auto* host = new QWidget;
  s.column->addWidget(host);
  CommunityTryDialogOptions options;
  // The changes are written by hand, not worked out by a conversion, and serve only to fill the
  // dialog. The don't-ask callback is set only when the pedal stays the same.
  if (cross) {
    options.crossFrom = DeviceModel::emberCrate;
    options.crossTo = DeviceModel::cinderVane;
    options.changes = {"FX1: the Ember Crate's Octaver becomes the Cinder Vane's Pitch Shift",
                       "AMP: the extra knob Bright is dropped", "EQ: the 10-band EQ becomes the 5-band GT EQ 1"};
  } else {
    options.onDontAsk = [](bool) {};
  }
  // The dialog's task ends with an answer that nobody gives here, so it is left running and the
  // sheet is saved with the dialog open.
  detach(showTryDialog(host, "Warm Singing Lead", "P01 Old Faith", modified, options), "try dialog");
  return s.saveAs(folder, name);
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    using namespace zumbralo;
    bool ok = drawPage(folder, "page-3-columns", {1280, 900}, 3, false, true);
    // Drawing comes before && ok, so one failed sheet does not keep the rest from being written.
    ok = drawPage(folder, "page-2-columns", {960, 900}, 2, false, true) && ok;
    ok = drawPage(folder, "page-phone", {400, 860}, 1, true, false) && ok;
    ok = drawPage(folder, "page-failed", {960, 500}, 2, false, false, true) && ok;
    ok = drawLargePage(folder) && ok;
    ok = drawBars(folder) && ok;
    ok = drawTryDialog(folder, "try-dialog-unsaved", true, false) && ok;
    ok = drawTryDialog(folder, "try-dialog-plain", false, false) && ok;
    ok = drawTryDialog(folder, "try-dialog-cross", false, true) && ok;
    return ok;
  });
}
