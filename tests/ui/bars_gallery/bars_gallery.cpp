// The phone's bottom bar, the window's bar controls and the appearance dialog for a person to look
// at: the bar at 470 px (volume chip), 480 px (full row), 370 px (tuner glyph) and without tap
// tempo, the preset volume row; the bar with its master volume popover open; the desktop top
// bar's connection controls in each state beside the window buttons, and the LCD preset panel's
// rows; the appearance dialog on a pedal that reports its theme and, in a light colourway, without
// one.
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "tests/support/scripted_qor_controller.h"
#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/platform/fake_window_manager.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_tempo_state.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/dialogs/appearance_dialog.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/lcd_panel.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_surface.h"
#include "zumbralo/ui/phone/phone_bottom_bar.h"
#include "zumbralo/ui/window_controls.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// Fills its whole rectangle with the face gradient of the theme in force at this widget, looked up
// again on each paint, so it follows the scope it is placed in.
class Page : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), gradientIn(appTheme(this).faceGradient, QRectF(rect())));
  }
};

// The main page's bar look: the shell's edge gradient, a sheen line on top, the divider below.
void barDecoration(QPainter& p, const QRectF& box, const AppTheme& theme) {
  p.fillRect(box, gradientIn(theme.edgeGradient, box));
  p.fillRect(QRectF(box.left(), box.top(), box.width(), 1), qcolor(theme.colourway.sheen));
  // QRectF's bottom() is top plus height, so the strip ends flush with the box: a box from 0 to 60
  // gets its divider from 58 to 60.
  p.fillRect(QRectF(box.left(), box.bottom() - 2, box.width(), 2), qcolor(theme.colourway.divider));
}

// Makes a decoration that looks up the theme of `themeOf` when it paints, not when it is made. The
// QPointer turns null once that widget is destroyed, so a bar painted after that draws no
// decoration instead of reading a dead widget.
BoxDecoration barDecorationOf(QWidget* themeOf) {
  QPointer<QWidget> source(themeOf);
  return [source](QPainter& p, const QRectF& box) {
    if (source) barDecoration(p, box, appTheme(source));
  };
}

DecodedPresetState presetState() {
  return DecodedPresetState(false, 64, 132, {}, {}, 0, 0);
}

// Builds the state of a pedal that reports `theme` as the value paired with key 1 in its settings.
// With theme 2 the settings read {0, 7}, {1, 2}.
QorState pedalWithTheme(int theme) {
  QorInfo info;
  info.version = "CV-Qor1.5";
  info.caps = 0x8;
  info.settings = {{0, 7}, {1, theme}};
  QorState state;
  // The optional must hold a value before the next line reaches through it to set the info.
  state.caps = QorCapabilities{};
  state.caps->info = info;
  return state;
}

// Adds captions and phone bars to the gallery sheet's column from top to bottom, in the order of
// the calls. The container, page and clock the drawing functions use come from the base class.
class Sheet : public gallery::GallerySheet {
 public:
  Sheet(QSize size, const char* colourway, std::vector<Override> overrides = {})
      : GallerySheet(size, colourway, new Page, {0, 16, 0, 16}, std::move(overrides)) {
    column->setSpacing(8);
  }
  void caption(const QString& text) {
    // The holder gives the caption its own 16 px side margins, because the bars below go into the
    // column without any.
    auto* holder = new QWidget;
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(16, 6, 16, 0);
    line->addWidget(new KitText(text, kitLabelFont(12, 500, 0.6)));
    column->addWidget(holder);
  }
  // A phone bottom bar `width` wide, at the left of the sheet.
  PhoneBottomBar* bar(int width) {
    // The decoration takes its theme from the page, and the bar gets its parent when the layout
    // takes it in. Fixed width and left alignment together keep the layout from stretching or
    // centring the bar, so the picture shows exactly the width asked for.
    auto* bar = new PhoneBottomBar(container, barDecorationOf(page));
    bar->setFixedWidth(width);
    column->addWidget(bar, 0, Qt::AlignLeft);
    return bar;
  }
};

// Draws two sheets, since tap tempo is fixed by an override when a sheet's container is made. The
// result is true when both were saved.
bool drawPhoneBars(const QString& folder) {
  Sheet sheet({520, 640}, "graphite", {qorTapTempoProvider.overrideWithValue(true)});
  sheet.container.set(currentPresetStateProvider, std::optional(presetState()));
  sheet.container.set(qorTempoProvider, std::optional(QorTempo{.bpm = 128, .delayMs = std::nullopt, .tap = std::nullopt}));
  sheet.caption("BOTTOM BAR 470 PX, TAP TEMPO: VOLUME CHIP, TUNER LABEL");
  sheet.bar(470);
  sheet.caption("BOTTOM BAR 480 PX, TAP TEMPO: MASTER VOLUME ROW");
  sheet.bar(480);
  sheet.caption("BOTTOM BAR 370 PX, TAP TEMPO: TUNER GLYPH");
  sheet.bar(370);
  sheet.caption("PRESET VOLUME ROW (UNDER THE CHAIN GRID), 400 PX");
  auto* preset = new PhonePresetVolume(sheet.container);
  preset->setFixedWidth(400);
  sheet.column->addWidget(preset, 0, Qt::AlignLeft);
  // The stretch takes up the height left over, so the rows above keep their own heights at the top
  // of the sheet.
  sheet.column->addStretch();
  // The result is kept rather than returned, so a failed save here does not stop the second sheet
  // from being drawn.
  const bool one = sheet.save(folder + "/bars_phone_bottom_bar.png");

  Sheet plain({520, 360}, "clear-white", {qorTapTempoProvider.overrideWithValue(false)});
  plain.container.set(presetLoadingProvider, true);
  plain.caption("470 PX WITHOUT TAP TEMPO, LIGHT COLOURWAY, A PRESET LOADING");
  plain.bar(470);
  plain.caption("370 PX WITHOUT TAP TEMPO");
  plain.bar(370);
  plain.column->addStretch();
  return plain.save(folder + "/bars_phone_bottom_bar_plain.png") && one;
}

bool drawPopover(const QString& folder) {
  Sheet sheet({520, 300}, "graphite", {qorTapTempoProvider.overrideWithValue(true)});
  sheet.container.set(globalVolumeProvider, 42);
  // Here the stretch comes before the bar, which puts the bar at the bottom and leaves the sheet's
  // free space above it.
  sheet.column->addStretch();
  sheet.caption("THE VOLUME CHIP'S POPOVER (CLOSES 3 S AFTER THE LAST TOUCH)");
  PhoneBottomBar* bar = sheet.bar(470);
  sheet.advance(10ms);
  auto* chip = bar->findChild<PhoneVolChip*>("phone-vol-chip");
  // Sends a full left click straight to the chip. As in real Qt events, the held buttons include
  // the left one on the press and are empty on the release.
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent click(type, QPointF(10, 10), chip->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(chip, &click);
  }
  // Just 10 ms pass on the sheet's clock after the click, then the posted events run, so the
  // popover's state is read early in its 3 s.
  sheet.clock->advance(10ms);
  QCoreApplication::processEvents();
  const bool ok = bar->popoverOpen();
  // A popover that stays closed is reported and makes the result false, but the picture is still
  // saved for a person to see.
  if (!ok) std::printf("the popover did not open\n");
  // Saved at once: the sheet's settling time stays well inside the popover's 3 s.
  return sheet.save(folder + "/bars_phone_popover.png") && ok;
}

// A desktop top bar's right end: the connection controls in their well and the window buttons.
QWidget* topBarEnd(ProviderContainer& container) {
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(0);
  row->addStretch();
  row->addWidget(new ZumbRecess(new ConnectionControls(container, 220), {.radius = 18, .padding = {12, 5, 5, 5}}));
  row->addSpacing(8);
  row->addWidget(new WindowControls(container));
  // The drag area wraps the finished bar, so the row's leading stretch and the controls at its
  // right end lie inside the draggable strip.
  auto* area = new TopBarDragArea(container, bar);
  area->setFixedHeight(60);
  return area;
}

bool drawWindowControls(const QString& folder) {
  bool ok = true;
  struct State {
    const char* caption;
    bool connected;
    const char* name;
    bool demo;
    bool ble;
    bool maximised;
  };
  Sheet sheet({760, 620}, "graphite", {qorCinderVaneProvider.overrideWithValue(false)});
  const State states[] = {{"DISCONNECTED", false, nullptr, false, false, false},
                          {"CONNECTED OVER BLE, WINDOW MAXIMISED", true, "Cinder Vane 2F1A", false, true, true},
                          {"DEMO", true, "Ember Crate (demo)", true, false, false}};
  // Each state in a container of its own, drawn one under another on the sheet.
  std::vector<std::unique_ptr<ProviderContainer>> keep;
  for (const State& s : states) {
    // A window manager for this state alone, so that the maximised flag of the second state does
    // not show in the others.
    auto own = std::make_shared<FakeWindowManager>();
    own->state().maximized = s.maximised;
    // The container shares the sheet's clock, so advancing the sheet moves time here too. `keep`
    // holds the containers past the save, because the widgets take them by reference.
    keep.push_back(std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideClock(sheet.clock), windowManagerProvider.overrideWithValue(std::shared_ptr<WindowManager>(own))}));
    ProviderContainer& c = *keep.back();
    c.set(connectionStateProvider, s.connected);
    // Without a name the provider stays as it was made, which is the disconnected state's case.
    if (s.name) c.set(connectedDeviceNameProvider, std::optional<std::string>(s.name));
    c.set(transportKindProvider, s.ble ? TransportKind::ble : TransportKind::usb);
    if (s.demo) c.set(qorDemoProvider, std::optional(kQorMockVariants[0]));
    sheet.caption(s.caption);
    sheet.column->addWidget(topBarEnd(c));
  }
  sheet.container.set(currentPresetStateProvider, std::optional(presetState()));
  sheet.caption("PRESET BAR CONTROLS ON THE LCD PANEL (EMBER CRATE: VOLUME AND BPM)");
  auto* lcd = new LcdPanel(new PresetBarControls(sheet.container), {.padding = {14, 12, 14, 14}, .radius = 14,
                                                                     .bezel = 7, .glow = true});
  sheet.column->addWidget(lcd, 0, Qt::AlignLeft);
  // A second container is needed because the sheet's own one fixes the pedal family to the other
  // value. `keep` takes ownership on the next line.
  auto* loading = new ProviderContainer({overrideClock(sheet.clock), qorCinderVaneProvider.overrideWithValue(true)});
  keep.emplace_back(loading);
  loading->set(currentPresetStateProvider, std::optional(presetState()));
  loading->set(presetLoadingProvider, true);
  sheet.caption("CINDER VANE: VOLUME ONLY, WHILE A PRESET LOADS");
  sheet.column->addWidget(new LcdPanel(new PresetBarControls(*loading), {.padding = {14, 12, 14, 14}, .radius = 14,
                                                                         .bezel = 7, .glow = true}),
                          0, Qt::AlignLeft);
  sheet.column->addStretch();
  ok = sheet.save(folder + "/bars_window_controls.png") && ok;
  return ok;
}

// Draws the dialog over a sheet in `colourway`. With `follows` a pedal state carrying theme 2 is
// published first; without it the selected colourway stands alone.
bool drawAppearance(const QString& folder, const char* colourway, bool follows, const char* file) {
  Sheet sheet({760, 820}, colourway,
              {qorControllerProvider.overrideWith([] { return std::make_unique<ScriptedQorController>(); })});
  sheet.container.notifier(pedalColourwayProvider).select(colourway);
  if (follows) {
    // The cast is valid because the override above makes this provider build a
    // ScriptedQorController.
    static_cast<ScriptedQorController&>(sheet.container.notifier(qorControllerProvider)).publish(pedalWithTheme(2));
  }
  sheet.column->addStretch();
  // The dialog's task is detached rather than awaited, so the function goes on and takes the
  // picture while the dialog is up.
  detach(showAppearanceDialog(sheet.page, sheet.container), "appearance dialog");
  // Moves past the dialog's transition, so the picture does not catch it half way.
  sheet.advance(DialogLayer::transition);
  return sheet.save(folder + "/" + file);
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    bool ok = zumbralo::drawPhoneBars(folder);
    // The drawing call stands left of && here and below, so a failed sheet makes the result false
    // without skipping the sheets after it.
    ok = zumbralo::drawPopover(folder) && ok;
    ok = zumbralo::drawWindowControls(folder) && ok;
    ok = zumbralo::drawAppearance(folder, "graphite", true, "bars_appearance_dialog.png") && ok;
    ok = zumbralo::drawAppearance(folder, "clear-white", false, "bars_appearance_dialog_light.png") && ok;
    return ok;
  });
}
