// The module editor's looks and slot actions for a person to look at: an amp on its faceplate
// (desktop; tablet with its AMP LOOK switch; the look off on a phone), a block beside its pedal
// picture's place, the amp cards with their pairs; the IR and clone slot cells enabled and
// disabled, the .clo button, and the rename and clear dialogs over them; the parameter controls
// of a delay in the knob area's rows, a knob in scene 2, the footswitch selectors and the block
// header switches; the selector area under the knob area on desktop and phone, with STOMP and
// scenes.
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

#include "tests/ui/qor/block_action_fakes.h"
#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/model/amp_cab_info.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_stomp_state.h"
#include "zumbralo/state/clone_slot_upload.h"
#include "zumbralo/model/qor/qor_pedal_pics.h"
#include "zumbralo/theme/amp_look.h"
#include "zumbralo/ui/editor/editor_looks.h"
#include "zumbralo/t3k/t3k_service.h"
#include "zumbralo/ui/editor/footswitch_cell.h"
#include "zumbralo/ui/editor/knob_area.h"
#include "zumbralo/ui/editor/module_editor.h"
#include "zumbralo/ui/editor/parameter_controls.h"
#include "zumbralo/ui/editor/selector_area.h"
#include "zumbralo/ui/editor/user_slot_actions.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/knob_control.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// The base class gets the ShellPage, the margins and the provider overrides; this class adds the
// spacing and the captions. The draw functions below fill `column` from top to bottom, move time
// on with `advance` and end with `save`.
class Sheet : public gallery::GallerySheet {
 public:
  Sheet(QSize size, const char* colourway, std::vector<Override> overrides = {})
      : GallerySheet(size, colourway, new gallery::ShellPage, {20, 16, 20, 16}, std::move(overrides)) {
    column->setSpacing(10);
  }

  void caption(const QString& text) { column->addWidget(new KitText(text, kitLabelFont(12, 500, 0.6))); }
};

// Builds a row of sample knobs whose values rise by 13 from 20, so five knobs show 20, 33, 46, 59
// and 72. The labels repeat after the sixth. The row has no parent when it is returned, so the
// caller must put it into a layout or a parent widget.
QWidget* knobs(int count) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(8, 4, 8, 4);
  line->setSpacing(4);
  const char* names[] = {"Gain", "Bass", "Mid", "Treble", "Presence", "Master"};
  for (int i = 0; i < count; ++i) {
    line->addWidget(new KnobControl({.value = 20.0 + 13 * i, .label = names[i % 6], .size = 72}));
  }
  return row;
}

// The descriptions the looks are built from. Amp 301 pairs with cabs 401 and 402, but only 401 has
// an entry of its own under "cabs". The text is parsed on each call, and a slip in the JSON throws
// at run time, not at compile time.
AmpCabInfoTable infos() {
  return AmpCabInfoTable::fromJson(nlohmann::ordered_json::parse(R"({
    "amps": {"301": {"skin": "tweed", "basedOn": "A small tweed combo", "year": "1957", "tags": ["clean", "edge"],
                     "about": "Breaks up early and sweetly; the tone knob is the amp's soul.",
                     "tips": [["Gain", "Past noon it growls."]], "pairs": [401, 402]}},
    "cabs": {"401": {"grille": "black", "layout": "1x12", "about": "An open-back 1x12."}}
  })"));
}

// The picture is filed under the same id as the selected effect, so with `withPic` the selected
// effect has one and without it `pics` stays as LooksInput leaves it.
EditorLooks looksOf(std::int64_t id, bool withPic) {
  LooksInput input{.block = id < 400 ? 3 : 1, .selectedId = id, .picturesAllowed = true, .infos = infos()};
  if (withPic) input.pics = {{id, QorPedalPic{"pic", 1.4, id}}};
  return editorLooksOf(input);
}

bool drawLooks(const QString& folder) {
  Sheet s({1400, 1150}, "graphite");
  s.caption("DESKTOP · AMP LOOK ON: the knobs on the tweed faceplate");
  s.column->addWidget(withAmpLook(s.container, looksOf(301, false), true, EditorLayout::desktop, "Tweed Deluxe", knobs(5)),
                      0, Qt::AlignLeft);
  // One caption serves both looks of the row below. Its run of spaces puts the phone's text
  // roughly over the second look, so it needs adjusting when the widths or the gap change.
  s.caption("TABLET · AMP LOOK ON, its switch above            PHONE · AMP LOOK OFF, its switch above");
  auto* pair = new QHBoxLayout;
  pair->addWidget(withAmpLook(s.container, looksOf(301, false), true, EditorLayout::tablet, "Tweed Deluxe", knobs(3)), 0,
                  Qt::AlignTop);
  pair->addSpacing(40);
  pair->addWidget(withAmpLook(s.container, looksOf(301, false), false, EditorLayout::phone, "Tweed Deluxe", knobs(3)), 0,
                  Qt::AlignTop);
  pair->addStretch(1);
  s.column->addLayout(pair);
  s.caption("DESKTOP · an effect beside its pedal picture's place (1360 wide, 4 knobs)");
  // The width is the sheet's 1400 less the side margins of 20 each, and `paramCount` must agree
  // with the number of knobs made in the same call, here 4.
  s.column->addWidget(withPedalPicture(looksOf(101, true), true, EditorLayout::desktop,
                                       {.width = 1360, .paramCount = 4, .maxKnob = 100}, knobs(4)),
                      0, Qt::AlignLeft);
  s.caption("THE AMP'S CARDS with its pairs");
  // Both pair ids of amp 301 get a name here, so that pairNamesOf can find 402 too, which has no
  // cab description in infos().
  const EffectLibrary library({EffectDefinition{.id = 401, .name = "Open 1x12"}, EffectDefinition{.id = 402, .name = "Closed 2x12"}});
  const EditorLooks amp = looksOf(301, false);
  // `amp.info` is dereferenced without a check, so the id given to looksOf must be one that
  // infos() describes, as 301 is.
  QWidget* cards = ampCabCardsOf(s.container, amp, pairNamesOf(*amp.info, {401, 402}, library), EditorLayout::desktop, false);
  cards->setFixedWidth(1000);
  s.column->addWidget(cards, 0, Qt::AlignLeft);
  // The stretch takes the height left over, so the rows above stay together at the top instead of
  // spreading over the sheet.
  s.column->addStretch(1);
  return s.save(QDir(folder).filePath("editor-looks.png"));
}

// `dialog` picks what lies over the cells: 1 is the rename dialog of the IR cell, 2 the clear
// dialog of the clone cell, and another value leaves the cells bare. It also decides the file
// name, so graphite with 1 gives editor-slots-rename-graphite.png and does not overwrite
// editor-slots-graphite.png.
bool drawSlotActions(const QString& folder, const char* colourway, int dialog) {
  // Mock mode: in a picture run the TONE3000 entry shows only there.
  Sheet s({1000, 640}, colourway, {t3kMockModeProvider.overrideWithValue(true)});
  // Set before the cells are built, so the profile cell finds the conversion in the container from
  // its start.
  s.container.set(qorLastConvertedCloProvider, std::optional(ConvertedClo{.bytes = Bytes{1}, .name = "Plexi", .slot = 2}));
  s.caption("USER IR 3 · enabled, TONE3000 offered");
  // The cells count slots from 0 and the captions from 1: slot 2 here is USER IR 3, and slot 1 of
  // the profile cell is USER PROFILE 2.
  auto* ir = new UserIrActions(s.container, {.slot = 2, .enabled = true, .name = "Big Room"});
  s.column->addWidget(ir, 0, Qt::AlignLeft);
  s.caption("USER IR 4 · disabled (a preset loads)");
  s.column->addWidget(new UserIrActions(s.container, {.slot = 3, .enabled = false, .name = "Small"}), 0, Qt::AlignLeft);
  s.caption("USER PROFILE 2 · with the .clo of its last conversion");
  auto* clone = new UserProfileActions(s.container, {.slot = 1, .enabled = true, .name = "Plexi Crunch"});
  s.column->addWidget(clone, 0, Qt::AlignLeft);
  s.column->addStretch(1);
  s.advance(10ms);
  const char* name = "slots";
  if (dialog == 1) {
    // Nobody answers the dialog in a picture run, so the action is detached instead of awaited and
    // is still pending when the sheet is saved.
    detach(ir->rename());
    name = "slots-rename";
  } else if (dialog == 2) {
    detach(clone->clear());
    name = "slots-clear";
  }
  // Runs the clock through the dialog's transition, so that the picture shows it fully open and
  // not part way in.
  s.advance(DialogLayer::transition);
  return s.save(QDir(folder).filePath(QString("editor-%1-%2.png").arg(name, colourway)));
}

// Fills in what the samples share. Range, unit, options, mask and sync id keep the defaults of
// EffectParameter until the caller sets them.
EffectParameter galleryParam(std::int64_t algId, WidgetType type, const char* name, double def = 0) {
  EffectParameter p;
  p.name = name;
  p.algId = algId;
  p.widgetType = type;
  p.defaultValue = Number(def);
  return p;
}

bool drawControls(const QString& folder) {
  Sheet s({1400, 1000}, "graphite");
  // A delay with tempo version 3: its time synced (a note list with its source), its rate not
  // (a knob with "Sync off"), the sync switch, a -1..1 switch, a list, a packed switch without
  // its value (disabled) and a plain knob.
  EffectParameter time = galleryParam(1, WidgetType::knob, "Time", 350);
  time.max = Number(1000.0);
  // The link to a sync switch goes by `algId`: 4 is the `sync` parameter made below, while the 5
  // of `rate` belongs to no parameter or value on this sheet.
  time.syncToggleAlgId = 4;
  EffectParameter rate = galleryParam(2, WidgetType::knob, "Mod Rate", 2);
  rate.unit = "Hz";
  rate.syncToggleAlgId = 5;
  EffectParameter sync = galleryParam(4, WidgetType::toggle, "Sync");
  EffectParameter polarity = galleryParam(3, WidgetType::toggle, "Phase");
  polarity.min = Number(-1.0);
  polarity.max = Number(1.0);
  EffectParameter mode = galleryParam(6, WidgetType::select, "Mode");
  mode.options = std::vector<std::string>{"Tape", "Digital", "Analog"};
  EffectParameter trail = galleryParam(7, WidgetType::toggle, "Trail", 1);
  trail.mask = 1;
  const EffectParameter mix = galleryParam(0, WidgetType::knob, "Mix", 40);
  QorBlockValues values;
  // Only ids 1 and 4 get block values. The other parameters have just the number beside them in
  // `params`, and the missing entry for id 7 is what leaves the packed Trail switch disabled.
  values.set(1, Number(std::int64_t{4}));
  values.set(4, Number(std::int64_t{1}));
  // While Time is synced its value stands for a note in the list and not for a time, hence 4 here
  // against a default of 350.
  const std::vector<std::pair<EffectParameter, double>> params{
      {mix, 40}, {time, 4}, {rate, 2.5}, {sync, 1}, {polarity, 0}, {mode, 7}, {trail, 0}};
  // The 1300 and the 7 come back in knobRowPlan below, and the 1300 again in the area's fixed
  // width. A parameter added to `params` needs the 7 raised in both calls, or the plan no longer
  // fits the cells.
  const KnobSizing sizing = knobAreaSizing(EditorLayout::desktop, false, 1300, 7, 0, std::nullopt);
  std::vector<KnobAreaCell> cells;
  for (const auto& [p, v] : params) {
    const ParameterControlInput in{.block = 7, .parameter = p, .value = v, .blockValues = values,
                                   .fittedKnobSize = sizing.fitted, .selectedId = 709, .tempoV3 = true,
                                   .tempo = SyncTempo{.bpm = 120, .global = true, .syncFlags = 4, .dlySyncedNote = 0}};
    // The lambda is kept in the cell and runs after this turn of the loop has ended, so it holds
    // its own copy of `in`; a reference would dangle. The key is made from the same block 7 and
    // effect 709 that the input names.
    cells.push_back({.key = parameterKey(7, 709, p), .make = [in] { return new ParameterControl(in, {}); }});
  }
  s.caption("DESKTOP · a delay's controls in the knob area: note list with its GLOBAL source, Sync off, switches, a list");
  auto* area = new KnobAreaView;
  area->set(std::move(cells), knobRowPlan(1300, sizing.cellWidth(), 7, 0, false), false);
  area->setFixedWidth(1300);
  s.column->addWidget(area, 0, Qt::AlignLeft);

  s.caption("SCENE 2 active: a knob that follows the base, one with its own scene-2 value, one stale");
  QorScenesState scenes;
  scenes.active = 2;
  // Scene 1 stores a value for parameter 0 and scene 2 one for parameter 1, both for effect 101.
  // With scene 2 active, parameter 0 therefore has no scene value and follows the base, while
  // parameter 1 has its own 75.
  scenes.blocks.set(1, QorSceneBlock{.slot = 1, .enabled = true, .effectId = 101, .s1 = {{0, 30}}, .s2 = {{1, 75}}});
  auto* sceneRow = new QHBoxLayout;
  for (const auto& [algId, stale] : std::vector<std::pair<int, bool>>{{0, false}, {1, false}, {0, true}}) {
    // The position in `ids` is the block number, so the first entry stands for block 0 and the
    // second for block 1. The stale case selects effect 102 while the scene block was stored for
    // 101, so the stored scene no longer matches what is selected.
    const std::vector<std::optional<std::int64_t>> ids{std::nullopt, stale ? 102 : 101};
    sceneRow->addWidget(new ParameterControl({.block = 1, .parameter = galleryParam(algId, WidgetType::knob, "Depth"),
                                              .value = 50, .selectedIds = ids, .scenes = scenes},
                                             {}));
  }
  sceneRow->addStretch(1);
  s.column->addLayout(sceneRow);

  s.caption("FOOTSWITCHES, capacity 3 with FS1 full: the plain cell, STOMP below, the phone's stacked form; header switches");
  auto* fsRow = new QHBoxLayout;
  // Does nothing, but gives the cells a handler, so that they are drawn as ones that can be
  // changed.
  const auto onFs = [](FootswitchAssignment) {};
  // Bit n of a mask stands for slot n. 0b111 puts slots 0, 1 and 2 on FS1, which fills its
  // capacity of 3, and slot 5 is not among them, so this cell shows FS1 full for a block outside
  // it.
  fsRow->addWidget(new FootswitchCell({.slot = 5, .fs1Mask = 0b111, .onChanged = onFs, .capacity = 3,
                                       .label = "Foot Switch"}));
  // Slot 1 is one of the three in 0b111, so this is the view of a member of the full group, and
  // the note agrees with the mask.
  fsRow->addWidget(new FootswitchCell({.slot = 1, .fs1Mask = 0b111, .onChanged = onFs, .capacity = 3, .label = "STOMP",
                                       .note = QString("STOMP: FS1"), .labelBelow = true}));
  // Slot 6 is in `fs2Mask`, so this cell shows a block assigned to FS2 while FS1 is full.
  auto* stacked = new FootswitchCell({.slot = 6, .fs1Mask = 0b111, .fs2Mask = 1 << 6, .onChanged = onFs, .capacity = 3,
                                      .label = "STOMP", .stacked = true});
  stacked->setFixedWidth(340);
  fsRow->addWidget(stacked, 0, Qt::AlignTop);
  auto* headers = new QVBoxLayout;
  headers->addWidget(new BlockHeaderToggle({.label = "On", .value = true, .onChanged = [](bool) {}}));
  // Has no `onChanged`, unlike the toggles above and below it, so the column also shows a switch
  // without a handler.
  headers->addWidget(new BlockHeaderToggle({.label = "Stomp", .value = false}));
  headers->addWidget(new BlockHeaderToggle({.compact = true, .label = "Scenes", .value = true, .onChanged = [](bool) {}}));
  fsRow->addLayout(headers);
  fsRow->addStretch(1);
  s.column->addLayout(fsRow);
  s.column->addStretch(1);
  return s.save(QDir(folder).filePath("editor-controls.png"));
}

// ---- the whole editor on seeded state ----

struct Seed {
  // Block number to the id of the effect selected in it, such as 3 to 301 for the amp.
  std::map<std::int64_t, std::int64_t> selected;
  bool clone = false;
  bool ampLook = true;
  // Keyed by effect id. seed() does not read it: drawEditors passes it on as a provider override
  // when it makes the container.
  std::map<std::int64_t, QorPedalPic> pics{};
};

// One editor per panel, over a container seeded with a preset: shipped assets and amp
// descriptions, a Cinder Vane connected, the preset's models and values.
void seed(ProviderContainer& c, const Seed& s) {
  c.set(deviceModelOverrideProvider, std::optional(DeviceModel::cinderVane));
  c.set(connectionStateProvider, true);
  SelectedEffects selected;
  for (const auto& [block, id] : s.selected) selected.set(block, id);
  c.set(currentSelectedEffectsProvider, selected);
  ParameterValues values;
  OrderedMap<std::int64_t, Number> amp;
  // Values of the amp in block 3, by parameter id. Only this block and the delay in block 7 get
  // values; the other blocks have no stored ones.
  for (const auto& [algId, v] : std::vector<std::pair<int, int>>{{0, 62}, {1, 45}, {2, 58}, {3, 70}, {4, 35}, {5, 80}}) {
    amp.set(algId, Number(v));
  }
  values.set(3, amp);
  OrderedMap<std::int64_t, Number> delay;
  delay.set(0, Number(40));
  delay.set(1, Number(375));
  delay.set(2, Number(30));
  values.set(7, delay);
  c.set(currentParametersProvider, values);
  OrderedMap<std::string, bool> on;
  for (const char* name : {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"}) on.set(name, true);
  // Must come after the loop, which switches the EQ on with the rest. It leaves the EQ as the one
  // block that is off.
  on.set("EQ", false);
  // The last two arguments are the masks of FS1 and FS2: 0b101 puts slots 0 and 2, NR and DRV, on
  // FS1 and leaves FS2 empty.
  c.set(currentPresetStateProvider, std::optional(DecodedPresetState(s.clone, 75, 120, on, {}, 0b101, 0)));
  // Names of user IRs by effect id. The preset of drawWholeEditors selects 416 in block 4, so its
  // IR editor has the name "Big Room" to show.
  c.set(userNamesProvider, std::map<std::int64_t, std::string>{{416, "Big Room"}, {417, "Tight Cab"}});
  c.notifier(ampLookProvider).set(s.ampLook);
}

struct Panel {
  QString caption;
  ModuleEditorParams params;
  Seed seed;
  // Widths of a sheet's panels plus 24 between neighbours must fit into the sheet's width less 40
  // for the side margins: two panels of 660 need 1344 of the 1360 that a 1400 sheet offers.
  int width;
};

// Panels side by side on one sheet, each with its own container so the seeds stay apart.
bool drawEditors(const QString& folder, const QString& name, QSize size, std::vector<Panel> panels) {
  Sheet s(size, "graphite");
  auto* row = new QHBoxLayout;
  row->setSpacing(24);
  std::vector<std::unique_ptr<ProviderContainer>> containers;
  for (const Panel& panel : panels) {
    // Held by pointer, so that a container stays at its address when the vector grows; the editors
    // of earlier panels keep using theirs. All of them run on the sheet's clock, so one
    // `s.advance` moves every panel.
    containers.push_back(std::make_unique<ProviderContainer>(
        std::vector<Override>{overrideClock(s.clock), qorPedalPicsProvider.overrideWithValue(panel.seed.pics)}));
    ProviderContainer& c = *containers.back();
    // The state is complete before the editor is built, so the editor starts on the preset and not
    // on an empty one.
    seed(c, panel.seed);
    (void)c.read(qorPedalPicsProvider);
    (void)c.read(dataAssetsProvider);
    (void)c.read(ampCabInfoProvider);
    // The three reads above create their providers, and this step lets the work they start run
    // before the editor is built on them.
    s.advance(Millis(50));
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    column->addWidget(new KitText(panel.caption, kitLabelFont(12, 500, 0.6)));
    auto* surface = new gallery::ShellPage;
    surface->setFixedWidth(panel.width);
    auto* inner = new QVBoxLayout(surface);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(new ModuleEditor(c, panel.params));
    inner->addStretch(1);
    column->addWidget(surface, 1);
    row->addLayout(column);
  }
  row->addStretch(1);
  s.column->addLayout(row, 1);
  s.advance(Millis(100));
  const bool ok = s.save(QDir(folder).filePath(name));
  // The editors go before their containers.
  delete s.page;
  // `containers` is declared after `s` and would be destroyed before it, with the editors still
  // alive, so the page is deleted by hand while the containers exist. The null keeps the sheet
  // from touching the deleted page afterwards.
  s.page = nullptr;
  return ok;
}

bool drawWholeEditors(const QString& folder) {
  // Blocks 6 and 8 have no selected effect, although seed() gives FX2 and RVB an on/off state.
  const std::map<std::int64_t, std::int64_t> preset{{0, 1}, {1, 101}, {2, 201}, {3, 301}, {4, 416}, {5, 501}, {7, 701}};
  Seed amp{.selected = preset};
  Seed ampOff = amp;
  ampOff.ampLook = false;
  Seed picture = amp;
  // One seed serves the amp picture and the drive picture: 301 is the effect of block 3 and 201
  // that of block 2, and the panel's `module` decides which of them is shown.
  picture.pics = {{301, QorPedalPic{"tweed", 1.3, 301}}, {201, QorPedalPic{"clean_boost", 0.62, 201}}};
  bool ok = drawEditors(folder, "editor-whole-amp.png", {1400, 520},
                        {{"DESKTOP · AMP, AMP LOOK ON: the faceplate", {.module = 3}, amp, 1340}});
  // The call stands before `&& ok`, so a failed sheet does not stop the later ones from being
  // drawn, yet still makes the result false. With the operands swapped, the first failure would
  // skip the rest.
  ok = drawEditors(folder, "editor-whole-amp-off.png", {1400, 470},
                   {{"DESKTOP · AMP, AMP LOOK OFF: plain knobs", {.module = 3}, ampOff, 1340}}) && ok;
  ok = drawEditors(folder, "editor-whole-amp-picture.png", {1400, 560},
                   {{"DESKTOP · AMP with a pedal picture: the drawn pedal left of the knobs", {.module = 3}, picture,
                     1340}}) && ok;
  ok = drawEditors(folder, "editor-whole-drive-picture.png", {1400, 520},
                   {{"DESKTOP · DRV with a pedal picture, as high as the knobs", {.module = 2}, picture, 1340}}) && ok;
  ok = drawEditors(folder, "editor-whole-ir-dly.png", {1400, 480},
                   {{"DESKTOP · IR with user IR 1", {.module = 4}, amp, 660},
                    {"DESKTOP · DLY with tap tempo", {.module = 7}, amp, 660}}) && ok;
  ok = drawEditors(folder, "editor-whole-eq-tablet.png", {1400, 380},
                   {{"DESKTOP · EQ", {.module = 5}, amp, 660},
                    {"TABLET · DRV", {.module = 2, .tablet = true, .knobSize = 96}, amp, 660}}) && ok;
  // Three widths on one sheet, each chosen for the line breaks its caption names. Together they
  // take 304 + 388 + 600 and two gaps of 24, which is 1340.
  ok = drawEditors(folder, "editor-whole-narrow.png", {1400, 560},
                   {{"DESKTOP · NR at 304 px", {.module = 0}, amp, 304},
                    {"DESKTOP · DRV at 388 px: four knobs on one line", {.module = 2}, amp, 388},
                    {"DESKTOP · IR at 600 px: the slot actions take a row", {.module = 4}, amp, 600}}) && ok;
  // Three phones of 400 with two gaps of 24 take 1248 of the 1260 between the margins, so a wider
  // panel needs a wider sheet.
  ok = drawEditors(folder, "editor-whole-phone.png", {1300, 1000},
                   {{"PHONE · AMP", {.module = 3, .phone = true}, amp, 400},
                    {"PHONE · IR", {.module = 4, .phone = true}, amp, 400},
                    {"PHONE · DLY", {.module = 7, .phone = true}, amp, 400}}) && ok;
  return ok;
}

// One state per area: STOMP (with a capacity), the preset's groups and, when given, a playing scene
// with the block's scene values and on/off.
struct SelectorState {
  bool stomp = true;
  int capacity = 9;
  // Masks with bit n for slot n. Both at 0 means that the preset stores no groups.
  int fs1 = 0, fs2 = 0;
  // Empty also means that the pedal is treated as having no scenes: selectorContainer derives both
  // support flags from it.
  std::optional<QorScenesState> scenes{};
};

// Makes the container for one area and leaves it in `keep`, which owns it. The returned pointer is
// valid as long as `keep` lives, also when more containers are added, since the vector holds
// pointers to them.
ProviderContainer* selectorContainer(std::vector<std::unique_ptr<ProviderContainer>>& keep,
                                     std::shared_ptr<VirtualClock> clock, const SelectorState& st) {
  const bool scenes = st.scenes.has_value();
  keep.push_back(std::make_unique<ProviderContainer>(std::vector<Override>{
      overrideClock(clock), qorControllerProvider.overrideWith([] { return std::make_unique<test::AssigningQorController>(); }),
      qorScenesProvider.overrideWith([] { return std::make_unique<test::RecordingScenes>(); }),
      qorStompProvider.overrideWithValue(st.stomp), qorScenesSupportedProvider.overrideWithValue(scenes),
      qorSceneOnOffSupportedProvider.overrideWithValue(scenes)}));
  ProviderContainer& c = *keep.back();
  OrderedMap<std::string, bool> states;
  states.set("DRV", true);
  c.set(currentPresetStateProvider, std::optional(DecodedPresetState(false, 100, 120, states, {"DRV"}, st.fs1, st.fs2)));
  c.set(qorStompCapacityProvider, st.capacity);
  // The cast holds because the override above makes the scenes notifier a RecordingScenes; change
  // one and the other must follow. Without scenes nothing is published.
  if (scenes) static_cast<test::RecordingScenes&>(c.notifier(qorScenesProvider)).publish(*st.scenes);
  return &c;
}

bool drawSelectorArea(const QString& folder) {
  // Declared before the sheet, so destroyed after it: the areas go with the sheet while their
  // containers still exist. drawEditors has the opposite order and must delete its page by hand.
  std::vector<std::unique_ptr<ProviderContainer>> containers;
  Sheet s({1000, 900}, "graphite");
  EffectParameter level = galleryParam(0, WidgetType::knob, "Level", 50);
  // Stands in for the edited block's effect in all the areas, the EQ's too. Its one parameter has
  // id 0, the id the scene values below are stored under.
  const EffectDefinition drive{.id = 201, .name = "Drive", .alg = {level}};
  // Adds one area to the column on a container of its own, so the groups and scenes of one case
  // cannot reach the next.
  const auto place = [&](const SelectorState& st, SelectorAreaInput input, int width) {
    auto* area = new SelectorArea(*selectorContainer(containers, s.clock, st), input);
    area->setFixedWidth(width);
    s.column->addWidget(area, 0, Qt::AlignLeft);
  };
  QorScenesState sc1;
  sc1.active = 1;
  sc1.blocksRead = true;
  sc1.blocks.set(5, QorSceneBlock{.sc1 = false, .slot = 5, .enabled = true, .effectId = 0, .s1 = {{0, 30}}});
  // Copied once `sc1` is complete, so scene state 2 keeps block 5 as it was and adds block 2 with
  // its own value of 70.
  QorScenesState sc2 = sc1;
  sc2.active = 2;
  sc2.blocks.set(2, QorSceneBlock{.slot = 2, .enabled = true, .effectId = 0, .s2 = {{0, 70}}});

  s.caption("DESKTOP · STOMP, 3 per switch: DRV on FS1 beside NR and FX1 (FS1 is full for the others)");
  // 0b111 holds slots 0, 1 and 2, that is NR, FX1 and DRV, and fills the capacity of 3. `1 << 7`
  // puts DLY on FS2.
  place({.capacity = 3, .fs1 = 0b111, .fs2 = 1 << 7}, {.editedBlock = 2, .slot = 2, .definition = drive}, 900);
  s.caption("DESKTOP · no groups stored: DRV's firmware default instead of a selector");
  place({}, {.editedBlock = 2, .slot = 2, .definition = drive}, 900);
  s.caption("DESKTOP · SC1 plays: the EQ's STOMP selector, the scene selector and its SC1 ON / OFF");
  // The shifts bind tighter than the `|`, so the mask is 32 + 128 = 160: slots 5 and 7, the EQ and
  // DLY, are on FS2.
  place({.fs2 = 1 << 5 | 1 << 7, .scenes = sc1}, {.editedBlock = 5, .slot = 5, .definition = drive}, 900);
  s.caption("DESKTOP · SC1 plays: a block in no group, switched off in SC1");
  // Both masks stay 0, so block 5 is in no group, and its entry in `sc1` has `.sc1 = false`, which
  // switches it off while SC1 plays.
  place({.scenes = sc1}, {.editedBlock = 5, .slot = 5, .definition = drive}, 900);
  s.caption("PHONE · SC1 plays, the EQ in no group: full-width parts, 70 high each       PHONE · SC2, DRV on FS1");
  auto* phones = new QHBoxLayout;
  // Like `place`, but side by side and in the phone form, with the same number as edited block and
  // slot. Two areas of 390, each followed by 40, take 860 of the 960 between the margins.
  const auto phone = [&](const SelectorState& st, int block) {
    auto* area = new SelectorArea(*selectorContainer(containers, s.clock, st),
                                  {.editedBlock = block, .slot = block, .definition = drive, .phone = true});
    area->setFixedWidth(390);
    phones->addWidget(area, 0, Qt::AlignTop);
    phones->addSpacing(40);
  };
  phone({.scenes = sc1}, 5);
  // `1 << 2` is DRV's own bit, so block 2 is the sole member of FS1, and `sc2` gives it a scene
  // value to show.
  phone({.fs1 = 1 << 2, .scenes = sc2}, 2);
  phones->addStretch(1);
  s.column->addLayout(phones);
  s.column->addStretch(1);
  return s.save(QDir(folder).filePath("editor-selector-area.png"));
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    bool ok = zumbralo::drawLooks(folder);
    ok = zumbralo::drawControls(folder) && ok;
    ok = zumbralo::drawSelectorArea(folder) && ok;
    // Both colourways get the bare cells, and the two dialogs are drawn in graphite alone. Each
    // call builds a fresh sheet and container, so nothing left open by one reaches the next.
    ok = zumbralo::drawSlotActions(folder, "graphite", 0) && ok;
    ok = zumbralo::drawSlotActions(folder, "clear-white", 0) && ok;
    ok = zumbralo::drawSlotActions(folder, "graphite", 1) && ok;
    ok = zumbralo::drawSlotActions(folder, "graphite", 2) && ok;
    ok = zumbralo::drawWholeEditors(folder) && ok;
    return ok;
  });
}
