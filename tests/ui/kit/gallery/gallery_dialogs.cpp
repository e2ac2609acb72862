// The shared dialogs over a page, one sheet per state, each written to a PNG file: the import
// progress dialog while it prepares, converts, stalls and uploads; the import error with the
// formats; the NAM level and boost-warning dialogs in a wide and a narrow window; the device
// card with settings rows beside and under their labels; and the global settings rows in cards,
// with their summaries, as they are and while a preset loads.
#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "tests/ui/kit/gallery/gallery_dialogs.h"

#include <cstdio>
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

#include "tests/support/driven_clone_import.h"
#include "zumbralo/platform/preferences_store.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_prefs.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/import_dialogs.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/nam_level_dialogs.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/settings_device_rows.h"
#include "zumbralo/ui/kit/settings_rows.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/kit/zumb_surface.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// A page of the shell's colour with a line of text, under whatever the sheet opens.
class Page : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), qcolor(BrowserBarColours::of(appTheme(this).colourway).top));
  }
};

// One window in a theme, on a virtual clock shared with a state container.
class DialogSheet : public gallery::GallerySheet {
 public:
  DialogSheet(QSize size, const char* colourway)
      : GallerySheet(size, colourway, new Page, {24, 20, 24, 20},
                     {test_support::drivenCloneImport(),
                      connectionPrefsProvider.overrideWithValue(
                          std::make_shared<ConnectionPrefs>(std::make_shared<MemoryPreferencesStore>()))}) {
    column->addWidget(new KitText(QString("%1 — %2 × %3").arg(colourway).arg(size.width()).arg(size.height()),
                                  kitLabelFont(12, 500, 0.6)));
    QCoreApplication::processEvents();
  }
};

struct Shot {
  const char* name;
  QSize size;
  const char* colourway;
  std::function<void(DialogSheet&)> open;
};

// A conversion that began `ago` before now.
CloneImportProgress conversion(DialogSheet& s, Millis ago) {
  return {.phase = ImportPhase::converting, .reportsProgress = true, .startedAt = s.clock->now() - ago};
}

void progress(DialogSheet& s, std::function<void(DialogSheet&)> state) {
  s.advance(200s);  // room for times in the past
  showImportProgressDialog(s.container, "Importing to User Profile 4", s.page);
  state(s);
  s.advance(DialogLayer::transition);
}

void card(DialogSheet& s) {
  // A settings card as the settings dialog will show it: the device rows, then settings rows
  // beside their controls and, narrower, stacked.
  s.container.set(detectedDeviceModelProvider, DeviceModel::emberCrate);
  s.container.set(deviceModelOverrideProvider, std::optional<DeviceModel>(DeviceModel::cinderVane));
  s.container.set(trustedDeviceNameProvider, std::optional<std::string>("Ember Crate MIDI 1"));
  s.container.set(connectedDeviceNameProvider, std::optional<std::string>("Ember Crate MIDI 1"));
  auto* cards = new QHBoxLayout;
  cards->setSpacing(24);
  auto* device = new ZumbSurface(new SettingsDeviceRows(s.container), {.padding = {18, 14, 18, 14}});
  device->setFixedWidth(460);
  cards->addWidget(device, 0, Qt::AlignTop);
  auto* rows = new QWidget;
  auto* rowColumn = new QVBoxLayout(rows);
  rowColumn->setContentsMargins(0, 0, 0, 0);
  rowColumn->setSpacing(14);
  const auto segmented = [] {
    return new ZumbSegmented<int>(
        {.value = 1, .segments = {{"Dry", 0}, {"Wet", 1}, {"Reamp", 2}}, .onChanged = [](int) {}, .height = 34});
  };
  for (int width : {380, 379}) {
    auto* row = new QorRow({.label = QString("Type (%1 px)").arg(width), .control = segmented(),
                            .caption = "What the EXP/FS jack does", .stackNarrow = true});
    // A layout asks a row its height for the layout's width, not for the row's own.
    row->setFixedSize(width, row->heightForWidth(width));
    rowColumn->addWidget(row);
  }
  auto* plain = new QorRow({.label = "ECO mode", .control = new ZumbToggle({.value = true, .onChanged = [](bool) {}}),
                            .caption = "Dims the screen after a minute"});
  plain->setFixedWidth(380);
  rowColumn->addWidget(plain);
  // A card does not ask its content's height for its width: give the rows theirs.
  rows->setFixedSize(380, rowColumn->totalHeightForWidth(380));
  auto* rowCard = new ZumbSurface(rows, {.padding = {18, 14, 18, 14}});
  cards->addWidget(rowCard, 0, Qt::AlignTop);
  cards->addStretch(1);
  s.column->addLayout(cards);
  s.column->addStretch(1);
}

// A column of rows `width` wide in a card, each row as high as it asks to be at that width.
ZumbSurface* cardOf(int width, const std::vector<QWidget*>& rows) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  for (QWidget* row : rows) column->addWidget(row);
  content->setFixedSize(width, column->totalHeightForWidth(width));
  return new ZumbSurface(content, {.padding = {18, 14, 18, 14}});
}

KitText* summaryText(const std::string& text) {
  return new KitText(QString::fromStdString(text), kitLabelFont(12, 500, 0.6),
                     [](const AppTheme& t) { return qcolor(t.accent); });
}

// The global settings rows of an Ember Crate in two cards: the left 380 px wide (the levels
// spread, then shared at 379 px and shrunk at 300 px), the right 379 px (the jack's type under its
// label); each group under its folded card's summary.
void settingsRows(DialogSheet& s, bool loading) {
  ProviderContainer& c = s.container;
  c.set(deviceModelOverrideProvider, std::optional<DeviceModel>(DeviceModel::emberCrate));
  GlobalSettings g;
  g.inputLevel = 3;
  g.fxRecLevel = -4;
  g.btRecLevel = 0;
  g.monitorLevel = 12;
  g.mode = 1;
  g.backlight = 7;
  g.expFsTarget = 6;
  g.powerConfirm = 1;
  g.battOnly = 1;
  const GlobalSettings dual = g.copyWith({.expFsType = 2, .expFsTarget = 2, .expFsTarget2 = 17});
  c.set(globalSettingsProvider, std::optional<GlobalSettings>(g));
  c.set(presetLoadingProvider, loading);
  const auto levels = [&c, &g](int width) {
    auto* row = new SettingsLevelsRow(c, g, false);
    row->setFixedSize(width, row->heightForWidth(width));
    return row;
  };
  auto* cards = new QHBoxLayout;
  cards->setSpacing(24);
  cards->addWidget(cardOf(380, {summaryText(levelsSummary(g, false)), levels(380), levels(379), levels(300),
                                summaryText(usbSummary(g)), new SettingsUsbRows(c, g),
                                new SettingsStockBrightnessKnob(c, g)}),
                   0, Qt::AlignTop);
  auto* device = new KitText({}, kitLabelFont(12, 500, 0.6), [](const AppTheme& t) { return qcolor(t.accent); });
  bindDeviceSummary(device, c, [device](const std::string& text) { device->setText(QString::fromStdString(text)); });
  cards->addWidget(cardOf(379, {summaryText(expFsSummary(g, true)), new SettingsExpFsRows(c, g, nullptr, true),
                                summaryText(expFsSummary(dual, false)), new SettingsExpFsRows(c, dual, nullptr, false),
                                summaryText(powerSummary(g, false)), new SettingsPowerRows(c, g, true),
                                new SettingsReampRow(c, g, true), device, new SettingsReading}),
                   0, Qt::AlignTop);
  cards->addStretch(1);
  s.column->addLayout(cards);
  s.column->addStretch(1);
}

std::vector<Shot> shots() {
  const auto prefs = std::make_shared<AppearancePrefs>();
  return {
      {"progress-preparing", {900, 520}, "graphite",
       [](DialogSheet& s) {
         s.container.set(presetLoadStatusProvider, std::optional<std::string>("uploading IR to User IR 3…"));
         s.container.set(importProgressProvider, std::optional<double>(0.456));
         progress(s, [](DialogSheet&) {});
       }},
      {"progress-converting", {900, 620}, "graphite",
       [](DialogSheet& s) {
         progress(s, [](DialogSheet& t) {
           CloneImportProgress p = conversion(t, 72s);
           p.convertFraction = 0.62;
           p.convertRemaining = 95s;
           test_support::drivenCloneImportOf(t.container).show(p);
         });
       }},
      {"progress-converting", {900, 620}, "clear-white",
       [](DialogSheet& s) {
         progress(s, [](DialogSheet& t) { test_support::drivenCloneImportOf(t.container).show(conversion(t, 12s)); });
       }},
      {"progress-stalled", {900, 620}, "graphite",
       [](DialogSheet& s) {
         progress(s, [](DialogSheet& t) {
           CloneImportProgress p = conversion(t, 131s);
           p.convertFraction = 0.18;
           p.isStalled = true;
           test_support::drivenCloneImportOf(t.container).show(p);
         });
       }},
      {"progress-uploading", {900, 620}, "graphite",
       [](DialogSheet& s) {
         progress(s, [](DialogSheet& t) {
           CloneImportProgress p = conversion(t, 150s).copyWith({.phase = ImportPhase::uploading, .convertFraction = 1.0,
                                                                 .convertEndedAt = t.clock->now() - 25s, .sent = 7,
                                                                 .total = 20});
           test_support::drivenCloneImportOf(t.container).show(p);
         });
       }},
      {"import-error", {900, 560}, "graphite",
       [](DialogSheet& s) {
         detach(showImportErrorDialog(s.page, {.title = "Clone import failed",
                                               .message = "This file is not a WaveNet model the converter can read.",
                                               .showFormats = true,
                                               .retry = true}));
         s.advance(DialogLayer::transition);
       }},
      {"nam-level-wide", {900, 720}, "graphite",
       [prefs](DialogSheet& s) {
         detach(askNamLevel(s.page, prefs, "Amber 1959 Bright — Tone3000 capture with a long name",
                            {.initialNormalize = false, .initialTrimDb = -3.5}));
         s.advance(DialogLayer::transition);
       }},
      {"nam-level-narrow", {400, 760}, "clear-white",
       [prefs](DialogSheet& s) {
         detach(askNamLevel(s.page, prefs, "Amber 1959 Bright — Tone3000 capture with a long name"));
         s.advance(DialogLayer::transition);
       }},
      {"nam-boost-wide", {900, 520}, "graphite",
       [prefs](DialogSheet& s) {
         detach(namBoostReview(s.page, prefs, "Quiet Amp")(CloLevelReport{.normalizeDb = 23.46}, CloLevelOptions{.normalize = true}));
         s.advance(DialogLayer::transition);
       }},
      {"nam-boost-narrow", {400, 620}, "graphite",
       [prefs](DialogSheet& s) {
         detach(namBoostReview(s.page, prefs, "Quiet Amp")(CloLevelReport{.normalizeDb = 20}, CloLevelOptions{.normalize = true}));
         s.advance(DialogLayer::transition);
       }},
      {"device-card", {1000, 520}, "graphite", card},
      {"device-card", {1000, 520}, "clear-white", card},
      {"settings-rows", {900, 1180}, "graphite", [](DialogSheet& s) { settingsRows(s, false); }},
      {"settings-rows-loading", {900, 1180}, "clear-white", [](DialogSheet& s) { settingsRows(s, true); }},
  };
}

}  // namespace

bool drawDialogSheets(const QString& folder) {
  bool ok = true;
  for (const Shot& shot : shots()) {
    DialogSheet sheet(shot.size, shot.colourway);
    shot.open(sheet);
    ok = sheet.save(QDir(folder).filePath(QString("dialogs-%1-%2.png").arg(shot.name, shot.colourway))) && ok;
  }
  return ok;
}

}  // namespace zumbralo
