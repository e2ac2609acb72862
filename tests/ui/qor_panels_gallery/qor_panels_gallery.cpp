// The custom firmware's feature panels for a person to look at: the scene controls of a block in SC1
// wide (the phone's form) and compact (the desktop's), a block in a STOMP group, the SCENES switch
// with its dots, the stale note, the scene dots and badges, the scenes row with its explanation
// open, and the question before a block's scene values are deleted.
#include <memory>

#include <QDir>
#include <QHBoxLayout>

#include "tests/ui/qor/block_action_fakes.h"
#include "tests/ui/qor/panel_fakes.h"
#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/ui/qor/qor_pitch_mode_panel.h"
#include "zumbralo/ui/qor/qor_preset_order_views.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/qor/qor_preset_order_state.h"
#include "zumbralo/ui/qor/qor_scene_views.h"
#include "zumbralo/ui/qor/qor_tempo_views.h"
#include "zumbralo/ui/qor/qor_tuner_view.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/qor/qor_preset_order.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_scenes.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_surface.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test::RecordingScenes;
using test::RecordingTuner;

// Turns on every scene and tuner feature and swaps in notifiers that record calls instead of
// talking to a pedal. The support flags are fixed as well, since they would otherwise depend on a
// connected device, and the views hide or grey what is not supported.
std::vector<Override> scenesOverrides() {
  return {qorScenesProvider.overrideWith([] { return std::make_unique<RecordingScenes>(); }),
          qorScenesSupportedProvider.overrideWithValue(true), qorSceneOnOffSupportedProvider.overrideWithValue(true),
          qorTunerProvider.overrideWith([] { return std::make_unique<RecordingTuner>(); }),
          qorTunerSupportedProvider.overrideWithValue(true), qorTunerOutputSupportedProvider.overrideWithValue(true),
          qorDeviceFamilyProvider.overrideWithValue(DeviceModel::cinderVane)};
}

// An enabled block without scene values. The effect id matters: it is the model the values are
// taken to belong to, and is compared with the model selected in the preset.
QorSceneBlock blockOf(int slot, std::uint32_t effectId) {
  QorSceneBlock b;
  b.slot = slot;
  b.enabled = true;
  b.effectId = effectId;
  return b;
}

// Prepares one state that all pictures in this gallery start from: block 7 with valid scene
// values, block 2 with values for another model, and the other slots with none.
struct Sheet : gallery::GallerySheet {
  explicit Sheet(const char* colourway, QSize size = {1000, 760})
      : GallerySheet(size, colourway, new gallery::ShellPage, {24, 20, 24, 20}, scenesOverrides()) {
    QorScenesState s;
    s.active = 1;
    s.blocksRead = true;
    // Block 7 has values under two scenes and is switched off in scene 1, the active one. Its id
    // 701 equals the selected effect set below, so its values count as current.
    s.blocks.set(7, blockOf(7, 701).withValue(1, 0, 0.8).withValue(2, 1, 0.2).withOnOff(1, false));
    s.blocks.set(2, blockOf(2, 201).withValue(1, 0, 0.3));
    // The downcast holds because scenesOverrides() made this provider's notifier a
    // RecordingScenes. Without that override it would be undefined behaviour.
    static_cast<RecordingScenes&>(container.notifier(qorScenesProvider)).publish(s);
    SelectedEffects selected;
    selected.set(7, 701);
    // Block 2's values carry id 201 while 202 is selected here. That mismatch is what brings up
    // the stale note.
    selected.set(2, 202);  // the block's scene values were made for another model
    container.set(currentSelectedEffectsProvider, selected);
    // 1 << 4 sets only bit 4, which puts slot 4 in the footswitch group; the on/off control for
    // slot 4 is drawn under the matching header.
    container.set(currentPresetStateProvider,
                  std::optional<DecodedPresetState>(DecodedPresetState(false, 80, 120, {}, {}, 1 << 4, 0)));
  }
};

// Puts the content on a raised plate of fixed width, so the wide and the compact forms are each
// laid out at their own width whatever the window size.
QWidget* card(QWidget* content, int width) {
  auto* plate = new ZumbSurface(content, {.padding = {18, 16, 18, 16}, .radius = 14, .elevation = 1});
  plate->setFixedWidth(width);
  return plate;
}

// The layout is created with the host as parent, so Qt owns it and callers only add widgets.
QVBoxLayout* columnOf(QWidget* host) {
  auto* column = new QVBoxLayout(host);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  return column;
}

// Lays the phone's forms and the desktop's side by side over the same state, so a difference
// between the two columns comes from the widgets' own wide or compact form.
bool drawScenes(const QString& folder, const char* colourway) {
  Sheet s(colourway);
  ProviderContainer& c = s.container;
  auto* row = new QHBoxLayout;
  row->setSpacing(24);
  s.column->addLayout(row);

  auto* wide = new QWidget;
  QVBoxLayout* w = columnOf(wide);
  w->addWidget(new QorSectionHeader("Phone: DLY in SC1"));
  w->addWidget(new QorBlockSceneSelector(c, true));
  w->addWidget(new QorSceneOnOffControl(c, 7, true));
  w->addWidget(new QorSubHeader("MOD in the FS1 group"));
  // Slot 4 has no scene values but belongs to the group, so this control shows the group's case
  // instead of the scene's.
  w->addWidget(new QorSceneOnOffControl(c, 4, true));
  w->addWidget(new QorSubHeader("DRV: values for another model"));
  w->addWidget(new QorSceneSwitch(c, 2, 2, false), 0, Qt::AlignLeft);
  w->addWidget(new QorSceneStaleNote(c, 2));
  w->addStretch(1);
  row->addWidget(card(wide, 380), 0, Qt::AlignTop);

  auto* compact = new QWidget;
  QVBoxLayout* k = columnOf(compact);
  k->addWidget(new QorSectionHeader("Desktop: DLY in SC1"));
  auto* controls = new QHBoxLayout;
  controls->setSpacing(20);
  controls->addStretch(1);
  controls->addWidget(new QorBlockSceneSelector(c, false));
  controls->addWidget(new QorSceneOnOffControl(c, 7, false));
  controls->addStretch(1);
  k->addLayout(controls);
  k->addWidget(new QorSubHeader("SCENES switch: wide and compact"));
  auto* switches = new QHBoxLayout;
  switches->addWidget(new QorSceneSwitch(c, 7, 7, false));
  switches->addSpacing(24);
  switches->addWidget(new QorSceneSwitch(c, 7, 7, true));
  switches->addSpacing(24);
  // Slot 5 has no entry in the published scenes, so this switch shows the off state beside the two
  // for block 7.
  switches->addWidget(new QorSceneSwitch(c, 5, 5, false));
  switches->addStretch(1);
  k->addLayout(switches);
  k->addWidget(new QorSubHeader("Card dots and preset badges"));
  auto* marks = new QHBoxLayout;
  marks->setSpacing(16);
  marks->addWidget(new QorSceneDots(true, true));
  marks->addWidget(new QorSceneDots(true, false));
  marks->addWidget(new QorSceneDots(false, true));
  marks->addWidget(new QorSceneIndicator(c));
  marks->addStretch(1);
  k->addLayout(marks);
  k->addWidget(new QorSubHeader("Settings: scenes"));
  auto* section = new QorScenesSection(c);
  k->addWidget(section);
  k->addStretch(1);
  row->addWidget(card(compact, 520), 0, Qt::AlignTop);
  row->addStretch(1);
  s.column->addStretch(1);
  s.advance(50ms);
  // Opened only after a first layout, so the explanation unfolds from the row's real height. The
  // next advance outlasts the panel's animation, which would otherwise be caught halfway.
  if (auto* r = section->findChild<QorRow*>()) r->toggleInfo();
  s.advance(QorInfoPanel::duration + 100ms);
  return s.save(QDir(folder).filePath(QString("qor-scenes-%1.png").arg(colourway)));
}

// Switching SCENES off for a block that has values asks before deleting them. Block 7 has values,
// so this is the way to that question.
bool drawScenesOff(const QString& folder) {
  Sheet s("graphite", {900, 560});
  auto* view = new QorSceneSwitch(s.container, 7, 7, false);
  s.column->addWidget(view, 0, Qt::AlignLeft | Qt::AlignTop);
  s.column->addStretch(1);
  s.advance(50ms);
  // Calls the toggle's handler directly instead of clicking, which makes the picture independent
  // of where the toggle sits. The handler may be empty on a disabled toggle, hence the second
  // test.
  if (auto* toggle = view->findChild<ZumbToggle*>("header-switch"); toggle && toggle->params().onChanged) {
    toggle->params().onChanged(false);
  }
  s.advance(DialogLayer::transition);
  return s.save(QDir(folder).filePath("qor-scenes-off-dialog.png"));
}

QorTunerState tunerOf(int flags, std::optional<int> note, int octave, double cents, double hz = 0) {
  QorTunerState t;
  t.viewOpen = true;
  QorTunerReading r;
  r.flags = flags;
  r.note = note;
  r.octave = octave;
  r.cents = cents;
  r.hz = hz;
  r.a4 = 440;
  t.reading = r;
  return t;
}

// The tuner view as its dialog shows it over the bar's chips, in a window of `size`.
bool drawTuner(const QString& folder, const char* name, QorTunerState state, QSize size = {1000, 760}) {
  Sheet s("graphite", size);
  ProviderContainer& c = s.container;
  static_cast<RecordingTuner&>(c.notifier(qorTunerProvider)).publish(state);
  // Bit 0 of the flags says that the tuner is on: 0x23 & 1 is 1, so the chips light up, while 0x00
  // leaves them off. A state without a reading counts as off.
  c.set(qorTunerOnProvider, std::optional<bool>(state.reading && (state.reading->flags & 1)));
  auto* chips = new QHBoxLayout;
  chips->setSpacing(12);
  // The three chip styles and the button read the same providers, so one picture shows whether
  // they agree with the view about on and off.
  chips->addWidget(new QorTunerChip(c, {.height = 40, .style = QorTunerChipStyle::full}));
  chips->addWidget(new QorTunerChip(c, {.height = 40, .style = QorTunerChipStyle::label}));
  chips->addWidget(new QorTunerChip(c, {.height = 40, .style = QorTunerChipStyle::glyph}));
  chips->addWidget(new QorTunerButton(c));
  chips->addStretch(1);
  s.column->addLayout(chips);
  s.column->addStretch(1);
  s.advance(50ms);
  // The task lasts as long as the view stays open, so it is detached rather than awaited.
  detach(showQorTuner(s.page, c), "gallery tuner");
  s.advance(DialogLayer::transition + 200ms);
  return s.save(QDir(folder).filePath(QString("qor-tuner-%1.png").arg(name)));
}

// The tempo controls: readouts before and with a tempo and its synced note, TAP plain and lit,
// the marks, and the card of a tempo changed by MIDI over the page.
bool drawTempo(const QString& folder) {
  Sheet s("graphite", {1000, 640});
  ProviderContainer& c = s.container;
  // Prepared here but published only after the first layout below. The same 124 stands in the
  // tempo and in its tap info, so the readout has one consistent value.
  QorTempo tempo;
  tempo.bpm = 124;
  QorTapInfo tap;
  tap.version = 3;
  tap.bpm = 124;
  tap.syncNote = 7;
  tap.syncFlags = 0x06;
  tempo.tap = tap;
  auto* layer = new QorTempoOverlayLayer(c, new QWidget);
  // The layer was given a plain widget to cover. Finding it again as the layer's child puts the
  // controls under the overlay, where the page would be.
  auto* rows = new QVBoxLayout(layer->findChild<QWidget*>());
  rows->setSpacing(16);
  auto* first = new QHBoxLayout;
  first->setSpacing(16);
  first->addWidget(new QorTempoReadout(c, {}));
  // The global mark has a preset tempo of 100 that differs from the running 124; the one after it
  // has neither a global tempo nor a preset's.
  first->addWidget(new QorGlobalTempoMark({.global = true, .presetBpm = 100, .bpm = 124, .fontSize = 10}));
  first->addWidget(new QorGlobalTempoMark({.global = false, .presetBpm = std::nullopt, .bpm = 124, .fontSize = 10}));
  first->addWidget(new QorTapButton(c, 32, 54));
  first->addWidget(new QorTapButton(c, 48, 66));
  first->addStretch(1);
  rows->addLayout(first);
  rows->addStretch(1);
  s.column->addWidget(layer, 1);
  s.advance(50ms);
  // Set after the controls are on screen, so they have to pick the tempo up as a change, as they
  // do when a pedal reports it.
  c.set(qorTempoProvider, std::optional<QorTempo>(tempo));
  c.set(qorTapMeasuringProvider, true);
  QorTapInfo outside;
  outside.bpm = 132;
  outside.flags = 0;
  // 132 differs from the 124 on the readout, so the card can be told apart from it in the picture.
  c.notifier(qorTempoOverlayProvider).show(outside);
  s.advance(100ms);
  return s.save(QDir(folder).filePath("qor-tempo.png"));
}

// The pitch block's "Sounds" tab: greyed while read-only, closed, and open with its starting points.
bool drawPitch(const QString& folder, const char* colourway) {
  Sheet s(colourway, {700, 360});
  QorPitchModels models;
  for (const char* name : {"Octave up", "Octave down", "Fifth above", "Detune wide", "Shimmer"}) {
    // Every starting point has effect id 650, the same as the panels below, so all five fit the
    // block being shown.
    models.startingPoints.push_back({.name = name, .fxId = 650, .values = {}});
  }
  auto* row = new QHBoxLayout;
  row->setSpacing(40);
  // Without a handler and with false as the last argument this panel can choose nothing, which
  // gives the greyed form. The other two get an empty handler just to count as usable.
  row->addWidget(new QorPitchModePanel(models, 650, {}, false), 0, Qt::AlignTop);
  row->addWidget(new QorPitchModePanel(models, 650, [](const QorPitchStartingPoint&) {}, true), 0, Qt::AlignTop);
  auto* open = new QorPitchModePanel(models, 650, [](const QorPitchStartingPoint&) {}, true);
  row->addWidget(open, 0, Qt::AlignTop);
  row->addStretch(1);
  s.column->addLayout(row);
  s.column->addStretch(1);
  s.advance(50ms);
  // The menu is placed relative to its tab, so it opens only once the row has been laid out.
  open->menu()->toggle();
  s.advance(400ms);
  const bool ok = s.save(QDir(folder).filePath(QString("qor-pitch-%1.png").arg(colourway)));
  // Closed again before the sheet goes out of scope, so no open menu is left while its panel is
  // destroyed. The picture is already saved by then.
  open->menu()->close();
  s.advance(400ms);
  return ok;
}

// Turns the question's yes or no into a task without a result for detach. Taking the task by value
// moves it into this coroutine's frame, which keeps it alive while the question stays open.
QCoro::Task<void> answerIgnored(QCoro::Task<bool> question) { co_await std::move(question); }

// The question before presets move (with unsaved edits on the current preset) over the rail's
// undo strip of the move before.
bool drawPresetOrder(const QString& folder) {
  Sheet s("graphite", {900, 620});
  ProviderContainer& c = s.container;
  // Only slots 0 and 4 have names, so the lines of the question show both a named preset and one
  // without a name.
  std::map<PresetRef, std::string> names{{qorUserRef(0), "Lead Boost"}, {qorUserRef(4), "Ambient Pad"}};
  c.set(presetNamesProvider, names);
  c.set(presetModifiedProvider, true);
  // The move is stamped with the sheet's own clock, so the undo strip is fresh. A time from the
  // system clock could make it look expired, or set in the future.
  c.set(qorLastPresetOrderProvider,
        std::optional<QorLastPresetOrder>(QorLastPresetOrder{{}, qorOrderInsert(3, 7), c.read(clockProvider)->now()}));
  auto* bar = new QorReorderUndoBar(c);
  bar->setFixedWidth(280);
  s.column->addWidget(bar, 0, Qt::AlignLeft);
  s.column->addStretch(1);
  s.advance(50ms);
  // Moves preset 0 to the insert position 5, which shifts the presets between them as well. The
  // text therefore has more than one line to show.
  const std::vector<std::string> lines = qorReorderLines(0, QorReorderTarget::insertAt(5), names);
  // The unsaved edits set above add their warning to this question. It stays unanswered, so no
  // preset is moved.
  detach(answerIgnored(qorConfirmPresetOrder(s.page, c, lines, "Move presets?")), "gallery order");
  s.advance(DialogLayer::transition + 100ms);
  return s.save(QDir(folder).filePath("qor-preset-order-dialog.png"));
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    using namespace zumbralo;
    bool ok = drawScenes(folder, "graphite");
    ok = drawScenes(folder, "clear-white") && ok;
    ok = drawScenesOff(folder) && ok;
    // Nearly in tune at 1.4 cents. The next picture has note 7 in octave 2, an E of about 82.4 Hz,
    // and 18.6 cents above that is the 83.3 Hz given.
    ok = drawTuner(folder, "in-tune", tunerOf(0x23, 0, 4, 1.4, 440.4)) && ok;
    ok = drawTuner(folder, "sharp-short", tunerOf(0x03, 7, 2, 18.6, 83.3), {900, 480}) && ok;
    // A reading with no recognised note: hz stays 0 and the frequency comes in bassHz alone, so
    // the view has to show something without a note name.
    QorTunerState bass = tunerOf(0x01, std::nullopt, 1, 0);
    bass.bassHz = 41.0;
    ok = drawTuner(folder, "bass", bass) && ok;
    ok = drawTempo(folder) && ok;
    ok = drawPitch(folder, "graphite") && ok;
    ok = drawPresetOrder(folder) && ok;
    ok = drawPitch(folder, "clear-white") && ok;
    // No flag is set, so the chips show the tuner as off although its view is open, here in a
    // window as narrow as a phone.
    ok = drawTuner(folder, "closed", tunerOf(0x00, std::nullopt, 0, 0), {420, 760}) && ok;
    return ok;
  });
}
