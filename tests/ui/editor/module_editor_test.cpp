// The module editor: its rules as tables, and the view on the preset editor's environment (fake
// pedal, shipped assets) in an offscreen window on the same virtual clock, found by its keys.
#include "zumbralo/ui/editor/qor_slot_actions_cell.h"
#include "zumbralo/ui/editor/module_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include "tests/ui/qor/block_action_fakes.h"
#include "tests/state/preset_editor_env.h"
#include "tests/ui/kit/kit_window.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/ui/kit/zumb_field.h"
#include "tests/ui/kit/user_click.h"
#include "zumbralo/model/amp_cab_info.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/qor/qor_stomp_state.h"
#include "zumbralo/model/qor/qor_pedal_pics.h"
#include "zumbralo/theme/amp_look.h"
#include "zumbralo/ui/editor/editor_looks.h"
#include "zumbralo/ui/editor/footswitch_cell.h"
#include "zumbralo/ui/editor/knob_area.h"
#include "zumbralo/ui/editor/parameter_controls.h"
#include "zumbralo/ui/editor/user_slot_actions.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/model_origin_badge.h"
#include "zumbralo/ui/kit/knob_control.h"
#include "zumbralo/ui/kit/tap_tempo_control.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_pieces.h"
#include "zumbralo/ui/kit/zumb_toggle.h"
#include "zumbralo/ui/qor/qor_eq_curve.h"
#include "zumbralo/state/qor/qor_pitch_models_supported.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/state/qor/qor_scenes.h"
#include "zumbralo/state/qor/qor_pedals.h"
#include "zumbralo/ui/qor/qor_midi_pedals_ui.h"
#include <QDir>

namespace zumbralo::state_test {
namespace {

using Id = std::int64_t;
using test::KitWindow;

// Expectations below are partly read from these assets and partly written out as ids such as 201
// or 319, so a change of the shipped tables can change what the tests must expect.
const DataAssets& assets() { return fixtures::shippedAssets(); }

// Builds a preset with all nine named blocks on, so that the clone flag is what tells one test's
// preset from another's. A test that sets it replaces the preset decoded in SetUp, with that
// preset's footswitch assignments.
DecodedPresetState stateOf(bool clone, int fs1 = 0, int fs2 = 0) {
  OrderedMap<std::string, bool> on;
  for (const char* name : {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"}) on.set(name, true);
  return DecodedPresetState(clone, 75, 120, on, {}, fs1, fs2);
}

// ---- rules ----

TEST(ModuleEditorRules, TheEditedBlockAndItsTitle) {
  struct Case {
    const char* what;
    int module;
    bool nam;
    NamFeatures features;
    std::optional<bool> clone;  // none: no decoded preset
    int block;
    const char* title;
  };
  // Outside the NAM edition, 3 and 9 are one position and the clone flag picks the block; without
  // a decoded preset there is nothing to decide by and the number stays. In the edition, 3 becomes
  // 9 whatever the flag says, and a module the edition lacks falls back to block 0.
  for (const Case& c : {
           Case{"AMP in clone mode edits the Clone, titled as AMP", 3, false, {}, true, 9, "AMP"},
           Case{"the Clone outside clone mode edits the AMP", 9, false, {}, false, 3, "AMP"},
           Case{"no decoded preset: the module itself", 9, false, {}, std::nullopt, 9, "AMP"},
           Case{"a plain block", 7, false, {}, false, 7, "DLY"},
           Case{"NAM: the AMP position is the NAM block", 3, true, {}, false, 9, "NAM"},
           Case{"NAM: FX1 is not in the edition", 1, true, {}, false, 0, "GATE"},
           Case{"NAM: DLY without the edition's effects", 7, true, {}, false, 0, "GATE"},
           Case{"NAM: DLY with them", 7, true, {.fx = true}, false, 7, "DLY"},
           Case{"NAM: IR with the cab block", 4, true, {.ir = true}, false, 4, "IR"},
           Case{"NAM: the OUT block", 10, true, {}, false, 10, "OUT"},
       }) {
    SCOPED_TRACE(c.what);
    // An empty optional is a case of its own: no preset decoded is not the same as a preset with
    // clone mode off.
    const std::optional<DecodedPresetState> state = c.clone ? std::optional(stateOf(*c.clone)) : std::nullopt;
    const int block = moduleEditorBlockOf(c.module, c.nam, c.features, state);
    EXPECT_EQ(block, c.block);
    // The title is asked for the resolved block, not for the module. Module 3 in the NAM edition
    // resolves to 9 first and is then titled NAM; outside the edition the same 9 is titled AMP.
    EXPECT_EQ(moduleEditorTitleOf(block, c.nam, assets().modules), c.title);
  }
  EXPECT_EQ(moduleEditorTitleOf(6, true, assets().modules), "") << "FX2 has no NAM title";
  // Outside the edition, a number without a table entry still gets a title made from the number
  // itself.
  EXPECT_EQ(moduleEditorTitleOf(12, false, assets().modules), "M12");
}

TEST(ModuleEditorRules, ThePickerListPutsAnUnlistedModelFirstAndKeepsTheIrKind) {
  // 201 belongs to this pedal's own drives, so this list is the plain one that the unlisted case
  // is compared with.
  const PickerListInput drv{.block = 2, .selectedId = 201, .model = DeviceModel::cinderVane};
  const PickerList plain = pickerListOf(assets(), drv);
  ASSERT_GE(plain.shown.size(), 2u);
  EXPECT_EQ(plain.shown.front(), 201);
  EXPECT_EQ(std::count(plain.shown.begin(), plain.shown.end(), 211), 0) << "another pedal's drive";

  PickerListInput unlisted = drv;
  unlisted.selectedId = 211;
  const PickerList first = pickerListOf(assets(), unlisted);
  EXPECT_EQ(first.shown.front(), 211);
  // Behind the added model the list must be the plain one, unchanged: adding 211 neither drops nor
  // reorders an entry.
  EXPECT_EQ(std::vector<Id>(first.shown.begin() + 1, first.shown.end()), plain.shown);

  PickerListInput ir{.block = 4, .selectedId = 417, .model = DeviceModel::cinderVane, .irSlots = 10};
  const PickerList users = pickerListOf(assets(), ir);
  // The ids of the user slots have a gap: the first five slots are 416 to 420, the sixth is 422.
  // Id 421 is no slot, so a slot's number can't be taken as id minus 416 over the whole range.
  EXPECT_EQ(users.shown, (std::vector<Id>{416, 417, 418, 419, 420, 422, 423, 424, 425, 426}));
  EXPECT_GT(users.all.size(), users.shown.size()) << "the switch picks from both kinds";
  ir.irSlots = 5;
  EXPECT_EQ(pickerListOf(assets(), ir).shown, (std::vector<Id>{416, 417, 418, 419, 420}));
  // The kind of the selected id decides the kind of the whole list. With a factory cab selected,
  // the user IRs disappear from what is shown.
  ir.selectedId = 401;
  const PickerList cabs = pickerListOf(assets(), ir);
  EXPECT_TRUE(std::none_of(cabs.shown.begin(), cabs.shown.end(), isUserIrId));
  EXPECT_EQ(cabs.shown.front(), 401);

  // The edition's list is checked by its length and by position 2, so a selected model that is
  // already listed must not be moved to the front.
  const PickerList nam = pickerListOf(assets(), {.block = 9, .selectedId = 9102, .namEdition = true});
  EXPECT_EQ(nam.shown.size(), 20u);
  EXPECT_EQ(nam.shown[2], 9102) << "listed: stays in its place";
}

TEST(ModuleEditorRules, UserIrsAreLabelledWithTheirSlotNumber) {
  const std::map<Id, std::string> names{{417, "Big Room"}};
  EXPECT_EQ(pickerItemLabel(417, 4, assets().library, names), "U2: Big Room");
  // Without a user name the library's name stands in. 422 is labelled U6, since the gap at 421 is
  // not counted as a slot.
  EXPECT_EQ(pickerItemLabel(422, 4, assets().library, {}), "U6: " + QString::fromStdString(assets().library.find(422)->name));
  EXPECT_EQ(pickerItemLabel(401, 4, assets().library, {}), QString::fromStdString(assets().library.find(401)->name));
  EXPECT_EQ(pickerItemLabel(417, 3, assets().library, names), "Big Room") << "only the IR block numbers them";
  // An id that neither the names nor the library know still gets a readable label instead of an
  // empty entry.
  EXPECT_EQ(pickerItemLabel(99999, 2, assets().library, {}), "#99999");
}

TEST(ModuleEditorRules, TheOtherModelNote) {
  struct Case {
    DeviceModel model;
    int block;
    const char* text;
  };
  // The wording has three moving parts. The pedal in use decides which other pedal and firmware
  // are named, the block decides the closing noun (effect, amp, delay, cab), and the bracket names
  // the substitute that plays. The cab rows have no bracket.
  for (const Case& c : {
           Case{DeviceModel::emberCrate, 4,
                "X is a Cinder Vane cab: it needs Ember Crate Qor 1.0, this firmware does not have it. Pick a model "
                "to edit the cab."},
           Case{DeviceModel::cinderVane, 1,
                "X is a Ember Crate model: it needs Qor 1.0, this firmware does not have it (it plays COMP 1). Pick a "
                "model to edit the effect."},
           Case{DeviceModel::cinderVane, 3,
                "X is a Ember Crate model: it needs Qor 1.0, this firmware does not have it (it plays TWD Deluxe). "
                "Pick a model to edit the amp."},
           Case{DeviceModel::torvane2, 7,
                "X is a Ember Crate model: it needs Qor 1.0, this firmware does not have it (it plays Pure). Pick a "
                "model to edit the delay."},
           Case{DeviceModel::cinderVane, 4,
                "X is a Ember Crate model: it needs Qor 1.0, this firmware does not have it. Pick a model to edit the "
                "cab."},
       }) {
    EXPECT_EQ(otherModelUnsupportedNote(c.model, c.block, "X"), c.text);
  }
  const DeviceCapabilities& caps = assets().capabilities;
  // The first call is the one that gets a note: a model of the other pedal, with both flags false.
  // Each later call changes one thing, and that alone silences the note: the feature that plays
  // the model, the read-only state that has its own note, a model of this pedal, or no model
  // selected.
  EXPECT_TRUE(otherModelNoteApplies(caps, DeviceModel::cinderVane, 3, 319, false, false));
  EXPECT_FALSE(otherModelNoteApplies(caps, DeviceModel::cinderVane, 3, 319, false, true)) << "the feature plays it";
  EXPECT_FALSE(otherModelNoteApplies(caps, DeviceModel::cinderVane, 3, 319, true, false)) << "the read-only note says it";
  EXPECT_FALSE(otherModelNoteApplies(caps, DeviceModel::cinderVane, 3, 301, false, false));
  EXPECT_FALSE(otherModelNoteApplies(caps, DeviceModel::cinderVane, 3, std::nullopt, false, false));
}

TEST(ModuleEditorRules, NotesComeInTheirOrder) {
  // All the causes are set at once, so that the result shows the order of the notes and not just
  // their presence. Inputs that can't occur together on a pedal are fine here.
  const std::vector<EditorNote> all = editorNotesOf({.slot = 4,
                                                     .block = 4,
                                                     .model = DeviceModel::emberCrate,
                                                     .modelName = "M",
                                                     .cloneMode = true,
                                                     .fxReadOnly = true,
                                                     .pitchReadOnly = true,
                                                     .otherModel = true,
                                                     .eqReadOnly = true});
  std::vector<QString> keys;
  for (const EditorNote& n : all) keys.push_back(n.key);
  EXPECT_EQ(keys, (std::vector<QString>{"note-ir-clone", "note-fx-read-only", "note-pitch-read-only",
                                        "note-other-model", "note-eq-read-only"}));
  EXPECT_EQ(all[0].text, "Clone mode: the pedal does not play the IR, on or off (the Clone replaces AMP + IR).");
  // The slot decides this wording too: this input with slot 4 speaks of Air and the reverb, the
  // one with slot 7 below speaks of Pure and the delay. The firmware's name follows the pedal
  // model.
  EXPECT_EQ(all[1].text, "M needs Ember Crate Qor 1.0: this firmware plays it as Air. Pick a model to edit the reverb.");
  // With irAfterClone set, the clone note keeps its place at the front but says the opposite: the
  // cab is heard after the Clone.
  EXPECT_EQ(editorNotesOf({.slot = 4, .block = 4, .cloneMode = true, .irAfterClone = true})[0].text,
            "Clone mode: with the IR on, the pedal plays this cab after the Clone (turn it off if the capture already "
            "has a cab).");
  EXPECT_EQ(editorNotesOf({.slot = 7, .block = 7, .model = DeviceModel::cinderVane, .modelName = "M",
                           .fxReadOnly = true})[0]
                .text,
            "M needs Qor 1.0: this firmware plays it as Pure. Pick a model to edit the delay.");
  // Clone mode off and clone mode unknown are different inputs with the same answer: the IR note
  // needs a definite yes.
  EXPECT_TRUE(editorNotesOf({.slot = 4, .block = 4, .cloneMode = false}).empty());
  EXPECT_TRUE(editorNotesOf({.slot = 4, .block = 4}).empty()) << "no decoded preset";
}

TEST(ModuleEditorRules, TheAmpFaceRowShrinksItsKnobsTogetherOnlyWhenTooWide) {
  // Without a known width there is nothing to fit into, so the knobs keep the size asked for.
  EXPECT_EQ(ampFaceKnobSize(100, std::nullopt, 6), 100);
  EXPECT_EQ(ampFaceKnobSize(100, 1000, 6), 100) << "6 x 116 + 20 + 40 fits";
  // Six knobs of 100 need 6 x 116 + 60 = 756 px. In 500 px the size is scaled by 500 / 756 and
  // rounded down: 66. In 50 px the same sum gives 6, and the lower bound of 40 takes over.
  EXPECT_EQ(ampFaceKnobSize(100, 500, 6), std::floor(100 * 500 / 756.0));
  EXPECT_EQ(ampFaceKnobSize(100, 50, 6), 40) << "never below 40";
}

// ---- the view ----

TEST(ModuleEditorNam, TheOutBlockIsItsOwnEditorAndTheNamBlockIsTitledNam) {
  // Container and window get the same clock, so that timers of the state and of the widgets move
  // together. This test builds its own small container, because the edition needs no preset record
  // from the fixture below.
  auto clock = std::make_shared<VirtualClock>();
  ProviderContainer c{{overrideClock(clock), namModeProvider.overrideWithValue(true),
                       dataAssetsProvider.overrideWithValue(shippedAssets())}};
  KitWindow w({900, 600}, false, "graphite", 0, clock);
  auto* editor = w.add(new ModuleEditor(c, {.module = 10}));
  EXPECT_TRUE(editor->findChild<QWidget*>("nam-out-editor"));
  EXPECT_FALSE(editor->findChild<QWidget*>("editor-header"));
  SelectedEffects selected;
  // The model is stored under block 9 although the editor is then asked for module 3. In the
  // edition, position 3 resolves to 9, and this is where the editor must look for its model.
  selected.set(9, 9100);
  c.set(currentSelectedEffectsProvider, selected);
  // The same editor is switched over instead of a new one being made, so the OUT editor must also
  // be taken down again.
  editor->setParams({.module = 3});
  w.settle();
  EXPECT_FALSE(editor->findChild<QWidget*>("nam-out-editor"));
  EXPECT_FALSE(editor->findChild<KitText*>("no-decoded-effect")) << "the slot's model is the edition's effect";
  QStringList labels;
  for (const KnobControl* knob : editor->findChildren<KnobControl*>()) labels << knob->params().label;
  EXPECT_TRUE(labels.contains("Gain") && labels.contains("Volume")) << labels.join(", ").toStdString();
}

// A table just large enough for the card tests: one amp and one cab, 301 and 401, that name each
// other as pairs. Models missing here have no cards in these tests.
AmpCabInfoTable infos() {
  return AmpCabInfoTable::fromJson(nlohmann::ordered_json::parse(R"({
    "amps": {"301": {"skin": "tweed", "pairs": [401, 402]}},
    "cabs": {"401": {"grille": "black", "pairs": [301]}}
  })"));
}

// Delivers a mouse event straight to the widget, with the position in the widget's own
// coordinates. Qt's rules for the two button arguments are kept: a move names no button as its
// cause but has the left one held, and a release names the left one but no longer holds it. Code
// that reads buttons() during a drag depends on this.
void sendMouse(QWidget* w, QEvent::Type type, QPointF at) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent event(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, {},
                    QPointingDevice::primaryPointingDevice());
  QApplication::sendEvent(w, &event);
}

// The pedal pictures' table as a test sets it; the editor's table follows it.
const StateProvider<QorPedalPics> testPedalPicsProvider("testPedalPicsProvider", QorPedalPics{});

// Runs the editor on the preset environment. SetUp loads a preset record, opens the container with
// the overrides, decodes the preset and marks the frame log. A test then changes providers with
// set or select, calls show to build the editor in a window, and calls settle so that the widgets
// catch up. A control that writes needs pump instead, after which sent tells what reached the
// pedal. Settling before looking matters: a widget found earlier may have been replaced.
class ModuleEditorTest : public PresetEditorTest {
 protected:
  // What a fixture adds to the environment.
  virtual std::vector<Override> overrides() { return {}; }
  // The order counts: the record must be in place before the container opens and the refresh
  // decodes it, and the providers can be set only once the container exists.
  void SetUp() override {
    setStateDump(presetRecord());
    std::vector<Override> extra = overrides();
    extra.insert(extra.begin(), ampCabInfoProvider.overrideWithValue(infos()));
    // The override watches a plain state provider instead of returning a fixed table, so a test
    // can change the pictures while the editor is shown and see it rebuild.
    extra.insert(extra.begin(), qorPedalPicsProvider.overrideWith([](Ref& ref) -> QCoro::Task<QorPedalPics> {
      co_return ref.watch(testPedalPicsProvider);
    }));
    open(std::move(extra));
    run(refreshDecodedState(*container));
    set(deviceModelOverrideProvider, std::optional(DeviceModel::cinderVane));
    set(connectionStateProvider, true);
    // Forgets the frames of the set-up, so that the first sent() reports what the test itself
    // caused.
    mark();
  }
  // Takes down the window, and the editor inside it, while the container the editor was built on
  // is still alive.
  void TearDown() override { window.reset(); }

  // Each call makes a new window on the shared clock and drops the one before, with its editor.
  // The editor is sized by hand, so a test that resizes the window must set the editor's geometry
  // as well.
  ModuleEditor* show(ModuleEditorParams params, QSize size = {1300, 800}) {
    window = std::make_unique<KitWindow>(size, false, "graphite", 0, sharedClock);
    editor = new ModuleEditor(*container, std::move(params), window->content);
    editor->setGeometry(0, 0, size.width(), size.height());
    editor->show();
    settle();
    return editor;
  }
  // The events processed in between can change widgets again, which is why the window is settled a
  // second time.
  void settle() {
    window->settle();
    QCoreApplication::processEvents();
    window->settle();
  }
  // Lets a write started by a control reach the pedal.
  void pump() {
    // The virtual clock stands still until it is moved, so a write that waits for a timer would
    // not go out by settling alone.
    advance(100ms);
    settle();
  }
  // Changes one block's model in a copy of the whole selection and sets that back, so the other
  // blocks keep their models.
  void select(int block, Id id) {
    SelectedEffects selected = read(currentSelectedEffectsProvider);
    selected.set(block, id);
    set(currentSelectedEffectsProvider, selected);
  }
  template <typename W = QWidget>
  W* find(const QString& key) {
    // The result is null both when the key is missing and when the widget has another type. The
    // search stays under the editor: dialogs that lie over the window are not found here.
    return editor->findChild<W*>(key);
  }
  // Gives the first frame since the last mark and marks again, so frames are reported once and
  // later ones of the same batch are dropped. No value means that nothing was sent.
  std::optional<std::string> sent() {
    const std::vector<std::string> frames = framesSinceMark();
    mark();
    return frames.empty() ? std::nullopt : std::optional<std::string>(frames.front());
  }
  // The command is dereferenced without a check, so block and id must be a pair the shipped
  // command table has.
  static std::string modelFrame(int block, Id id) { return *assets().commands.effectType(block, id); }
  QStringList pickerLabels() {
    auto* picker = find<DropdownBase>("model-picker");
    // No picker gives an empty list, the same as a picker without entries; tests that depend on
    // labels check for that first.
    return picker ? picker->entries().labels : QStringList();
  }

  // Shows the editor once and narrows it from 1,300 to 300 px: at every width each planned row of
  // the knob area stands on one line, as the cells really lie.
  void expectKnobRowsOnOneLine(int module, const std::string& what);

  // Owns the editor through its content widget. The editor pointer beside it is a QPointer, so it
  // turns null when the window goes and never dangles.
  std::unique_ptr<KitWindow> window;
  QPointer<ModuleEditor> editor;
};

// Where a row of the knob area breaks inside itself or leaves the editor; empty when none does. The
// row centres its cells on their line: a cell stands on the line of the one before when it
// follows it to the right and their heights overlap.
QString brokenRowOf(ModuleEditor* editor) {
  KnobAreaView* area = editor->knobArea();
  std::map<QWidget*, std::vector<QWidget*>> rows;
  // The cells are grouped by the widget they really sit in, and keep the order of the keys within
  // each row. That order is what the check for following to the right relies on.
  for (const QString& key : area->keys()) rows[area->cell(key)->parentWidget()].push_back(area->cell(key));
  for (const auto& [row, cells] : rows) {
    const QRect inEditor(row->mapTo(editor, QPoint()), row->size());
    // The right edge of a QRect is its last pixel, not one past it: in an editor 300 px wide, 299
    // is still inside and 300 is out.
    if (inEditor.left() < 0 || inEditor.right() >= editor->width()) return row->objectName() + " leaves the editor";
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const QRect cell = cells[i]->geometry();
      // Overlapping heights are enough, as centred cells of different heights have different tops.
      // A cell before that covers x 0 to 99 and y 10 to 59 accepts one at x 108 with y 0 to 69; a
      // cell wrapped to x 0 below fails on both counts.
      const bool onTheLine = i == 0 || (cell.left() > cells[i - 1]->geometry().right() &&
                                        cell.top() <= cells[i - 1]->geometry().bottom() &&
                                        cell.bottom() >= cells[i - 1]->geometry().top());
      if (!onTheLine || cell.left() < 0 || cell.right() >= row->width()) {
        // The failure lists every cell of the row with its size and position, since the cell that
        // broke is often not the one that took the room.
        QString lying;
        for (QWidget* c : cells) {
          const QRect r = c->geometry();
          lying += QString(" %1 %2x%3+%4+%5").arg(c->objectName()).arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
        }
        return row->objectName() + " breaks before " + cells[i]->objectName() + ":" + lying;
      }
    }
  }
  return {};
}

void ModuleEditorTest::expectKnobRowsOnOneLine(int module, const std::string& what) {
  // The height of 2000 px is there so that the width alone limits the rows.
  show({.module = module}, {1300, 2000});
  // An area without cells would pass the sweep without testing anything.
  ASSERT_FALSE(editor->knobArea()->keys().empty()) << what;
  // The tap tempo and amp face arrangements place their cells by other rules, so for them the
  // sweep ends here without a verdict.
  if (editor->knobArea()->kind() != KnobArrangement::Kind::rows) return;
  // Only the geometry counts: no painting slows the sweep.
  window->window->setUpdatesEnabled(false);
  // Goes through all 1,001 widths, because a row can break in a narrow band between two widths
  // that are fine. The one editor is resized throughout, so its planning is also tested on the way
  // from one layout to the next.
  for (int width = 1300; width >= 300; --width) {
    editor->resize(width, 2000);
    settle();
    const QString broken = brokenRowOf(editor);
    if (!broken.isEmpty()) {
      ADD_FAILURE() << what << " at " << width << " px: " << broken.toStdString();
      // Stops at the first broken width: the narrower ones would mostly repeat the same failure.
      return;
    }
  }
}

TEST_F(ModuleEditorTest, TheArrowsStepThroughThePickerAndWrapAround) {
  show({.module = 2});
  // The expected neighbours come from the same rule that fills the picker, so this test is about
  // the arrows and the frame they send, not about the list's content.
  const std::vector<Id> list = pickerListOf(assets(), {.block = 2, .selectedId = 201, .model = DeviceModel::cinderVane}).shown;
  ASSERT_TRUE(find("model-prev"));
  QTest::mouseClick(find("model-prev"), Qt::LeftButton);
  pump();
  EXPECT_EQ(sent(), modelFrame(2, list.back())) << "the first model's previous is the last";

  run(refreshDecodedState(*container));
  // The last model is selected directly instead of relying on the step before, so the second half
  // starts from a known place. The mark that follows drops the frames of the refresh.
  select(2, list.back());
  settle();
  mark();
  QTest::mouseClick(find("model-next"), Qt::LeftButton);
  pump();
  EXPECT_EQ(sent(), modelFrame(2, list.front())) << "the last model's next is the first";

  set(presetLoadingProvider, true);
  settle();
  QTest::mouseClick(find("model-next"), Qt::LeftButton);
  pump();
  EXPECT_EQ(sent(), std::nullopt) << "no step while a preset loads";
  // The picker may be blocked through the widget or through its options; one of the two being off
  // is enough.
  EXPECT_FALSE(find<DropdownBase>("model-picker")->isEnabled() && find<DropdownBase>("model-picker")->options().enabled);
}

TEST_F(ModuleEditorTest, AModelOfAnotherPedalIsOfferedFirstWithItsNote) {
  // 319 is the amp for which the note rule above applies on this pedal. It is selected before the
  // editor is shown, so the first build already has to deal with it.
  select(3, 319);
  show({.module = 3});
  ASSERT_FALSE(pickerLabels().isEmpty());
  EXPECT_EQ(pickerLabels().front(), QString::fromStdString(assets().library.find(319)->name));
  auto* note = find("note-other-model");
  ASSERT_TRUE(note);
  EXPECT_TRUE(note->findChild<KitText*>()->text().contains("(it plays TWD Deluxe)"));
  const QList<KnobControl*> knobs = editor->knobArea()->findChildren<KnobControl*>();
  // Without this check, the loop below would also pass for an area that has no knobs.
  EXPECT_FALSE(knobs.isEmpty());
  for (KnobControl* knob : knobs) EXPECT_FALSE(knob->params().enabled) << "read only";
}

// The editor makes a slot's cell again when the slot's name changes; a rename the cell started
// runs on the window and still goes to the pedal.
TEST_F(ModuleEditorTest, ARenameGoesOnWhenAChangeOfTheSlotsNameMakesItsCellAgain) {
  set(userNamesProvider, std::map<Id, std::string>{{417, "Big Room"}});
  select(4, 417);
  show({.module = 4});
  // A QPointer, because the test has to see the cell being destroyed while its rename is still
  // open.
  QPointer<UserIrActions> cell = find<UserIrActions>("ir-slot-1");
  ASSERT_TRUE(cell);
  EXPECT_TRUE(test::userClick(cell->findChild<ZumbButton*>("slot-rename")).released);
  // The dialog comes in over a transition, and the clock has to pass it before the field and the
  // button can be used.
  window->advance(DialogLayer::transition);
  settle();
  // The dialog lies over the window, outside the editor.
  const auto inWindow = [this](const char* key) { return window->window->findChild<QWidget*>(key); };
  auto* field = qobject_cast<ZumbField*>(inWindow("rename-slot-field"));
  ASSERT_TRUE(field);
  set(userNamesProvider, std::map<Id, std::string>{{417, "Small Room"}});
  settle();
  // This is the condition the test exists for: the cell that opened the dialog is gone before the
  // name is confirmed, so the rename must not depend on it.
  ASSERT_FALSE(cell) << "the cell was made again";
  ASSERT_TRUE(find<UserIrActions>("ir-slot-1"));
  // The new text has to replace what stands in the field; without the selection it would be typed
  // next to it.
  field->editor()->selectAll();
  QTest::keyClicks(field->editor(), "Hall");
  EXPECT_TRUE(test::userClick(inWindow("rename-slot-confirm")).released);
  settle();
  EXPECT_EQ(read(presetLoadStatusProvider), "renaming…") << "the rename went out";
  // Lets the write and the read-back after it run to their end in virtual time, so that the final
  // status is there to read.
  advance(30s);
  // The fake pedal keeps no names: the read-back tells of the slot's old one.
  EXPECT_EQ(read(presetLoadStatusProvider), "rename not saved: User IR 2 reads \"IR 2\"") << "the rename ran to its end";
}

TEST_F(ModuleEditorTest, AmpAndCloneAreOnePosition) {
  set(currentPresetStateProvider, std::optional(stateOf(true)));
  // In clone mode the editor asked for module 3 edits block 9, so the model has to be set there.
  select(9, 902);
  show({.module = 3});
  EXPECT_EQ(find<KitText>("editor-title")->text(), "AMP");
  auto* cloneMode = find<PanelCell>("clone-mode");
  ASSERT_TRUE(cloneMode);
  EXPECT_TRUE(cloneMode->findChild<ZumbToggle*>()->params().value);
  EXPECT_TRUE(find<UserProfileActions>("clone-slot-1")) << "slot actions for the clone id";
  EXPECT_FALSE(find("amp-faceplate")) << "no faceplate for the Clone";
  EXPECT_TRUE(editor->findChildren<QWidget*>(QRegularExpression("^amp-info-")).isEmpty());

  set(currentPresetStateProvider, std::optional(stateOf(false)));
  // The opposite way: module 9 with clone mode off must come back to the amp, block 3. Clone flag
  // and module change together, on the same editor.
  editor->setParams({.module = 9});
  settle();
  EXPECT_EQ(find<KitText>("editor-title")->text(), "AMP");
  EXPECT_FALSE(find<PanelCell>("clone-mode")->findChild<ZumbToggle*>()->params().value);
  EXPECT_FALSE(find("clone-slot-1"));
  // The key holds block and model, so finding this cell shows that the knobs are those of amp 301
  // and not left over from the Clone.
  EXPECT_TRUE(editor->knobArea()->cell(parameterKey(3, 301, assets().library.find(301)->alg.front())))
      << "the AMP's own knobs";
}

TEST_F(ModuleEditorTest, AUserIrShowsOnlyUserIrsNumberedAndItsSlotCell) {
  set(userNamesProvider, std::map<Id, std::string>{{417, "Big Room"}});
  select(4, 417);
  show({.module = 4});
  const QStringList labels = pickerLabels();
  ASSERT_EQ(labels.size(), 5) << "the pedal's five IR slots";
  EXPECT_EQ(labels[1], "U2: Big Room");
  EXPECT_TRUE(std::all_of(labels.begin(), labels.end(), [](const QString& l) { return l.startsWith('U'); }));
  // The switch shows the kind of the selected IR, so a user IR turns it on without anyone having
  // touched it.
  EXPECT_TRUE(find<PanelCell>("user-ir")->findChild<ZumbToggle*>()->params().value);
  auto* actions = find<UserIrActions>("ir-slot-1");
  ASSERT_TRUE(actions);
  EXPECT_EQ(actions->params().name, "Big Room");
  EXPECT_TRUE(actions->params().enabled) << "connected, no preset loading";

  select(4, 422);
  settle();
  EXPECT_FALSE(find("ir-slot-1"));
  // Keys count the slots from zero and labels from one: 422 is slot 5 here and U6 in the picker.
  auto* qorCell = find<QorSlotActionsCell>("qor-ir-slot-5");
  ASSERT_TRUE(qorCell) << "slots past the fifth use the custom firmware's cell";
  EXPECT_EQ(qorCell->slot(), 5);

  select(4, 401);
  settle();
  EXPECT_FALSE(find("qor-ir-slot-5"));
  const QStringList cabs = pickerLabels();
  EXPECT_FALSE(cabs.isEmpty());
  EXPECT_TRUE(std::none_of(cabs.begin(), cabs.end(), [](const QString& l) { return l.startsWith("U1:"); }));
  EXPECT_TRUE(find("amp-info-401")) << "a factory cab shows its cards";
  auto* userIr = find<PanelCell>("user-ir")->findChild<ZumbToggle*>();
  ASSERT_FALSE(userIr->params().value);
  // Calls the switch's callback directly, which tests what the editor does with the change and
  // leaves the toggle's own click handling out.
  userIr->params().onChanged(true);
  run(refreshDecodedState(*container));
  // sent() takes the first frame since the mark, so frames that the refresh adds behind the model
  // command do not disturb the comparison.
  EXPECT_EQ(sent(), modelFrame(4, 416)) << "the first user IR, as nothing was remembered";
}

TEST_F(ModuleEditorTest, AnAmpStandsOnItsFaceplateOrBesideItsPicture) {
  // The look is a setting of its own, so it is switched on here before the faceplate can be
  // expected.
  container->notifier(ampLookProvider).set(true);
  show({.module = 3});
  auto* faceplate = find("amp-faceplate");
  ASSERT_TRUE(faceplate);
  // Being an ancestor is the point: the knobs must sit on the faceplate, not next to it, and the
  // arrangement changes to the face row with it.
  EXPECT_TRUE(faceplate->isAncestorOf(editor->knobArea()));
  EXPECT_EQ(editor->knobArea()->kind(), KnobArrangement::Kind::ampFaceRow);
  EXPECT_TRUE(find("header-amp-look"));
  auto* cards = find("amp-info-301");
  ASSERT_TRUE(cards);

  set(testPedalPicsProvider, QorPedalPics{{301, QorPedalPic{"tweed", 1.4, 301}}});
  settle();
  EXPECT_FALSE(find("amp-faceplate")) << "a picture takes the faceplate's place";
  auto* beside = find("pedal-beside-block");
  ASSERT_TRUE(beside);
  EXPECT_TRUE(beside->isAncestorOf(editor->knobArea()));
  EXPECT_TRUE(find("pedal-picture-301")) << "the amp's own picture";
  // Beside a picture the knobs go back to plain rows; the face row belongs to the faceplate alone.
  EXPECT_EQ(editor->knobArea()->kind(), KnobArrangement::Kind::rows);

  container->notifier(ampLookProvider).set(false);
  settle();
  EXPECT_FALSE(find("pedal-beside-block"));
  EXPECT_FALSE(find("amp-faceplate"));
  EXPECT_TRUE(editor->knobArea()->isVisible());
  EXPECT_TRUE(find("amp-info-301")) << "the cards stay with the look off";

  set(testPedalPicsProvider, QorPedalPics{});
  // The pictures are cleared first, as a picture would take the faceplate's place again once the
  // look is switched on.
  editor->setParams({.module = 3, .phone = true});
  settle();
  auto* lookSwitch = find<ZumbToggle>("amp-look-toggle");
  ASSERT_TRUE(lookSwitch) << "phones switch the look above the knobs";
  lookSwitch->params().onChanged(true);
  settle();
  EXPECT_TRUE(find("amp-faceplate"));
}

TEST_F(ModuleEditorTest, AKnobKeepsItsDragWhileAnotherProviderChanges) {
  show({.module = 2});
  const EffectDefinition& drive = *assets().library.find(201);
  // One knob is dragged while another one changes, so the model must have two.
  ASSERT_GE(drive.alg.size(), 2u);
  const QString firstKey = parameterKey(2, 201, drive.alg[0]);
  const QString secondKey = parameterKey(2, 201, drive.alg[1]);
  KnobControl* gain = editor->knobArea()->cell(firstKey)->findChild<KnobControl*>();
  ASSERT_TRUE(gain);
  QWidget* dial = gain->findChild<QWidget*>("knob-dial");
  QPointF at(dial->width() / 2.0, dial->height() / 2.0);
  sendMouse(dial, QEvent::MouseButtonPress, at);
  // Upwards by 20 px, as y grows downwards; far enough for the control to take it as a drag.
  at.ry() -= 20;
  sendMouse(dial, QEvent::MouseMove, at);
  // If no drag had begun, the checks after the provider changes would prove nothing.
  ASSERT_TRUE(gain->dragging());

  // The pedal turns the other knob and renames a slot meanwhile.
  ParameterValues values = read(currentParametersProvider);
  // The other knob's value is changed in a copy of the block, so the dragged knob's own value
  // stays as it was and any reset would come from the rebuild.
  OrderedMap<Id, Number> block = *values.find(2);
  block.set(drive.alg[1].algId, Number(7));
  values.set(2, block);
  set(currentParametersProvider, values);
  set(userNamesProvider, std::map<Id, std::string>{{416, "Hall"}});
  settle();
  // The pointer itself is compared. A drag lives in the widget, so a new control with the same
  // values would still lose it under the user's finger.
  EXPECT_EQ(editor->knobArea()->cell(firstKey)->findChild<KnobControl*>(), gain);
  EXPECT_TRUE(gain->dragging());
  // The update must not simply be held back during the drag: the other knob already shows the new
  // value.
  EXPECT_EQ(editor->knobArea()->cell(secondKey)->findChild<KnobControl*>()->params().value, 7);
  sendMouse(dial, QEvent::MouseButtonRelease, at);

  QPointer<KnobControl> old = gain;
  select(2, 202);
  settle();
  EXPECT_FALSE(old) << "another model: every control is new";
  // The model's id is part of the key, so the cells of 201 can't be taken over for 202.
  EXPECT_FALSE(editor->knobArea()->cell(firstKey));
}

TEST_F(ModuleEditorTest, TheDelaysCellsGoIntoTheTapTempoControl) {
  show({.module = 7});
  EXPECT_EQ(editor->knobArea()->kind(), KnobArrangement::Kind::tapTempo);
  auto* tap = find<TapTempoControl>("tap-tempo");
  ASSERT_TRUE(tap);
  ASSERT_FALSE(editor->knobArea()->keys().empty());
  // The cells stay in the knob area's list of keys, but their widgets sit inside the tap tempo
  // control.
  for (const QString& key : editor->knobArea()->keys()) EXPECT_TRUE(tap->isAncestorOf(editor->knobArea()->cell(key)));
  EXPECT_TRUE(tap->params().enabled);
  EXPECT_GT(tap->params().valueMs, 0);
  EXPECT_TRUE(find("description-panel")) << "the delay's description";
  auto* badge = find<ModelOriginBadge>("origin-badge");
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->text(), "Native Cinder Vane");
}

TEST_F(ModuleEditorTest, AnEmberCrateWithoutStompHasTheFootSwitchCell) {
  set(deviceModelOverrideProvider, std::optional(DeviceModel::emberCrate));
  show({.module = 2});
  // This cell stands in for the STOMP switches, which this fixture leaves unsupported.
  auto* cell = find<FootswitchCell>("foot-switch");
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->params().capacity, 3);
  EXPECT_EQ(cell->params().label, "Foot Switch");
  EXPECT_EQ(cell->assignment(), FootswitchAssignment::fs1) << "the fixture puts DRV on FS1";
  // New cells for the knob area belong in front of this one.
  EXPECT_EQ(editor->knobArea()->keys().back(), "foot-switch") << "the area's last cell";
  cell->params().onChanged(FootswitchAssignment::fs2);
  run(refreshDecodedState(*container));
  EXPECT_FALSE(framesSinceMark().empty()) << "the stock footswitch frames";

  set(deviceModelOverrideProvider, std::optional(DeviceModel::cinderVane));
  settle();
  EXPECT_FALSE(find("foot-switch"));
}

TEST_F(ModuleEditorTest, TheFootSwitchCellFollowsTheEditedBlock) {
  set(deviceModelOverrideProvider, std::optional(DeviceModel::emberCrate));
  show({.module = 2});
  ASSERT_EQ(find<FootswitchCell>("foot-switch")->assignment(), FootswitchAssignment::fs1);
  const std::optional<DecodedPresetState> before = read(currentPresetStateProvider);
  ASSERT_TRUE(before);
  // The masks have one bit per block, at the block's number: DRV is block 2, so 4, and DLY is
  // block 7, so 128.
  constexpr int kDrv = 1 << 2;
  constexpr int kDly = 1 << 7;
  // The two blocks must start on different switches. If both were on FS1, a cell that still showed
  // DRV's assignment would look right.
  ASSERT_EQ(before->fs1Mask & kDly, 0);
  ASSERT_NE(before->fs2Mask & kDly, 0) << "the fixture puts DLY on FS2";

  editor->setParams({.module = 7});
  settle();
  auto* cell = find<FootswitchCell>("foot-switch");
  ASSERT_TRUE(cell);
  // The slot is checked besides the assignment, because the write below goes out for the cell's
  // slot.
  EXPECT_EQ(cell->params().slot, 7);
  EXPECT_EQ(cell->assignment(), FootswitchAssignment::fs2) << "DLY's own assignment, not DRV's";

  cell->params().onChanged(FootswitchAssignment::none);
  pump();
  const std::optional<DecodedPresetState> after = read(currentPresetStateProvider);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->fs2Mask & kDly, 0) << "DLY leaves FS2";
  // Taking DLY off must clear its own bit and leave the other block's alone, even though the cell
  // was first built for DRV.
  EXPECT_NE(after->fs1Mask & kDrv, 0) << "DRV stays on FS1";
}

TEST_F(ModuleEditorTest, APhonePickerTooWideForTheHeaderTakesItsOwnRow) {
  // 280 px is too narrow for title, picker and switches in one line, so the rule for phones has to
  // move the picker out.
  show({.module = 2, .phone = true}, {280, 700});
  auto* ownRow = find("picker-row");
  ASSERT_TRUE(ownRow);
  EXPECT_TRUE(ownRow->findChild<QWidget*>("model-picker"));
  // The picker must be moved, not doubled: the header may not keep one of its own.
  EXPECT_FALSE(find("editor-header")->findChild<QWidget*>("model-picker"));
  EXPECT_EQ(editor->knobArea()->kind(), KnobArrangement::Kind::rows);

  window->resize({1200, 700});
  // The phone flag stays on while the width grows, so it is the room alone that brings the picker
  // back into the header.
  editor->setGeometry(0, 0, 1200, 700);
  settle();
  EXPECT_FALSE(find("picker-row"));
  EXPECT_TRUE(find("editor-header")->findChild<QWidget*>("model-picker"));
}

TEST_F(ModuleEditorTest, AModelWithoutDefinitionSaysSoAndNothingElse) {
  // The library has no entry for this id, so there are no parameters to draw controls from.
  select(5, 99999);
  show({.module = 5});
  auto* line = find<KitText>("no-decoded-effect");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text(), "EQ — no decoded effect");
  EXPECT_FALSE(find("editor-header"));
  // The way back counts as much: the header and the knob area must return without a new editor.
  select(5, 501);
  settle();
  EXPECT_FALSE(find("no-decoded-effect"));
  EXPECT_TRUE(find("editor-header"));
  EXPECT_TRUE(editor->knobArea()->isVisible());
}

// A model per block with the kinds of cell it can hold: switches, selects, the wide Clone Mode and
// User IR cells, slot actions, EQ bands, the Ember Crate's Foot Switch cell. One test per pedal model
// and block, so that the sweeps run side by side.
struct KnobRowsCase {
  // The module is what the editor is asked for. In a clone case the model goes to block 9 instead,
  // though module stays 3.
  DeviceModel model;
  int module;
  Id id;
  bool clone = false;
  // Becomes part of the test's name, so it keeps to letters, digits and underscores and must
  // differ between cases; the clone suffix marks the variant.
  std::string name() const {
    return *storedWord(model) + "_" + std::to_string(module) + "_" + std::to_string(id) + (clone ? "_clone" : "");
  }
  // GoogleTest finds this by argument lookup and prints the name where it would otherwise dump the
  // bytes of the struct.
  friend void PrintTo(const KnobRowsCase& c, std::ostream* out) { *out << c.name(); }
};

// Crosses the models with the blocks and adds one clone case per model if asked. Three models with
// eight blocks and the clone case give 27 tests.
std::vector<KnobRowsCase> knobRowsCases(std::vector<DeviceModel> models, std::vector<std::pair<int, Id>> blocks,
                                        bool withClone) {
  std::vector<KnobRowsCase> out;
  for (const DeviceModel model : models) {
    for (const auto& [module, id] : blocks) out.push_back({model, module, id});
    if (withClone) out.push_back({model, 3, 901, true});
  }
  return out;
}

std::string knobRowsName(const ::testing::TestParamInfo<KnobRowsCase>& info) { return info.param.name(); }

class ModuleEditorRowsTest : public ModuleEditorTest, public ::testing::WithParamInterface<KnobRowsCase> {};

TEST_P(ModuleEditorRowsTest, EveryPlannedKnobRowStandsOnOneLine) {
  const KnobRowsCase& c = GetParam();
  set(deviceModelOverrideProvider, std::optional(c.model));
  set(currentPresetStateProvider, std::optional(stateOf(c.clone)));
  // These values replace what SetUp chose. The clone flag and the block must agree: in clone mode
  // the editor reads block 9, and a model put under 3 would not be shown.
  select(c.clone ? 9 : c.module, c.id);
  expectKnobRowsOnOneLine(c.module, c.name());
}

// Block 7 is absent here because the delay's cells sit in the tap tempo control, where the sweep
// would return at once. The custom firmware's suite below covers it in rows.
INSTANTIATE_TEST_SUITE_P(PedalModels, ModuleEditorRowsTest,
                         ::testing::ValuesIn(knobRowsCases(
                             {DeviceModel::cinderVane, DeviceModel::torvane2, DeviceModel::emberCrate},
                             {{0, 1}, {1, 104}, {2, 207}, {3, 302}, {4, 416}, {5, 501}, {6, 603}, {8, 802}}, true)),
                         knobRowsName);

TEST_F(ModuleEditorTest, EveryPlannedKnobRowBesideAPedalPictureStandsOnOneLine) {
  // Beside its pedal picture the block gets its share of the width only.
  container->notifier(ampLookProvider).set(true);
  set(testPedalPicsProvider, QorPedalPics{{207, QorPedalPic{"boost", 0.6, 207}}});
  select(2, 207);
  expectKnobRowsOnOneLine(2, "DRV 207 beside its picture");
  // After the sweep the editor is 300 px wide. Going back to the first width shows that the
  // picture really stood beside the block, so the sweep did test the narrowed area.
  editor->resize(1300, 2000);
  settle();
  EXPECT_TRUE(find("pedal-beside-block")) << "the picture beside the block at 1,300 px";
}

// A pedal with scenes that switch blocks, STOMP groups and pitch models.
class ModuleEditorScenesTest : public ModuleEditorTest {
 protected:
  // The scenes and the controller are replaced by recording fakes, so these tests read which call
  // was made instead of which frame was sent.
  std::vector<Override> overrides() override {
    return {qorScenesSupportedProvider.overrideWithValue(true), qorSceneOnOffSupportedProvider.overrideWithValue(true),
            qorStompProvider.overrideWithValue(true), qorPitchModelsSupportedProvider.overrideWithValue(true),
            qorScenesProvider.overrideWith([] { return std::make_unique<test::RecordingScenes>(); }),
            qorControllerProvider.overrideWith([] { return std::make_unique<test::AssigningQorController>(); })};
  }
  // The cast holds because overrides() above installs exactly this type; a derived fixture that
  // replaces the provider has to keep it.
  test::RecordingScenes& scenes() { return static_cast<test::RecordingScenes&>(container->notifier(qorScenesProvider)); }
  test::AssigningQorController& controller() {
    return static_cast<test::AssigningQorController&>(container->notifier(qorControllerProvider));
  }
  // FX1 (model 101) switched off by the playing scene.
  void fx1OffIn(int scene, std::optional<int> baseOnMask = std::nullopt) {
    // Publishes a state in which the given scene is both the playing one and the one that holds
    // FX1 off. Scene 1 fills sc1, any other number fills sc2, so callers pass 1 or 2.
    select(1, 101);
    QorSceneBlock fx1;
    (scene == 1 ? fx1.sc1 : fx1.sc2) = false;
    fx1.slot = 1;
    QorSceneBlocks blocks;
    blocks.set(1, fx1);
    scenes().publish({.baseOnMask = baseOnMask, .blocks = blocks, .active = scene, .blocksRead = true});
  }
};

TEST_F(ModuleEditorScenesTest, TheBlockSwitchesGoThroughThePlayingSceneAndTheStompGroups) {
  // The mask 0b110 has the bits of blocks 1 and 2 set: FX1 and DRV are on in the base. FX1 shown
  // as off can therefore only come from scene 2.
  fx1OffIn(2, 0b110);
  show({.module = 1});
  auto* onOff = find<BlockHeaderToggle>("header-on-off");
  ASSERT_TRUE(onOff);
  EXPECT_FALSE(onOff->params().value) << "scene 2 switches FX1 off";
  EXPECT_TRUE(onOff->findChild<QWidget*>("scene-dot-2"));
  EXPECT_TRUE(find("scene-switch-1")) << "FX1 has knobs scenes can hold";
  onOff->params().onChanged(true);
  pump();
  ASSERT_EQ(scenes().onOffs.size(), 1u);
  // The change is recorded for block 1 in scene 2, so it goes to the scene that plays and not to
  // the base.
  EXPECT_EQ(scenes().onOffs[0], (std::tuple<int, int, std::optional<bool>>{1, 2, true}));

  // DRV is in the FS1 group: scenes do not switch it, and its STOMP switch takes it out.
  editor->setParams({.module = 2});
  settle();
  onOff = find<BlockHeaderToggle>("header-on-off");
  // The header was rebuilt for DRV, so the pointer is fetched anew. DRV follows its own state, and
  // no dot claims a scene for it.
  EXPECT_TRUE(onOff->params().value);
  EXPECT_FALSE(onOff->findChild<QWidget*>("scene-dot-2"));
  auto* stomp = find<BlockHeaderToggle>("header-stomp");
  ASSERT_TRUE(stomp);
  EXPECT_TRUE(stomp->params().value);
  stomp->params().onChanged(false);
  pump();
  ASSERT_EQ(controller().assigned.size(), 1u);
  EXPECT_EQ(controller().assigned[0], (std::pair<int, FootswitchAssignment>{2, FootswitchAssignment::none}));
  EXPECT_TRUE(find("selector-area"));
}

TEST_F(ModuleEditorScenesTest, WithoutADecodedPresetThePlayingScenesOnOffStillCarriesItsDot) {
  // The preset is removed after the scene is published, so the scene is the one source left for
  // the on/off value.
  fx1OffIn(1);
  set(currentPresetStateProvider, std::optional<DecodedPresetState>());
  show({.module = 1});
  auto* onOff = find<BlockHeaderToggle>("header-on-off");
  ASSERT_TRUE(onOff);
  EXPECT_FALSE(onOff->params().value) << "scene 1 switches FX1 off";
  EXPECT_TRUE(onOff->findChild<QWidget*>("scene-dot-1")) << "and the dot says whose value that is";
}

TEST_F(ModuleEditorScenesTest, PickingAnotherModelShowsTheStaleSceneNote) {
  QorSceneBlock drv;
  drv.slot = 2;
  drv.enabled = true;
  // The block remembers the model its scene values were made for. The note depends on comparing
  // this id with the selected one.
  drv.effectId = 201;
  drv.s1 = {{0, 5.0}};
  QorSceneBlocks blocks;
  blocks.set(2, drv);
  scenes().publish({.blocks = blocks, .active = 1, .blocksRead = true});
  show({.module = 2});
  // Looks the note up at each call, since it comes and goes with the selected model and a stored
  // pointer could be stale.
  const auto noteText = [&] {
    auto* note = find("scene-stale-note");
    return note ? note->findChild<KitText*>() : nullptr;
  };
  EXPECT_FALSE(noteText()) << "the values were made for this model";

  select(2, 202);
  settle();
  EXPECT_TRUE(noteText()) << "they were made for another model now";

  // Going back to the first model clears the note, so the comparison is made afresh and no warning
  // sticks.
  select(2, 201);
  settle();
  EXPECT_FALSE(noteText());
}

TEST_F(ModuleEditorScenesTest, TheSelectorAreaStaysAwayWhileTheEditorShowsNoBlock) {
  select(2, 99999);
  show({.module = 2});
  ASSERT_TRUE(find("no-decoded-effect"));
  auto* area = find("selector-area");
  ASSERT_TRUE(area);
  // isVisibleTo asks about the widgets up to the editor, so the result does not depend on the
  // window being on screen.
  EXPECT_FALSE(area->isVisibleTo(editor));

  // What the area shows changes while it waits for the editor to place it again.
  set(qorStompEditingProvider, true);
  settle();
  // The area rebuilds its content on this change, and that must not show it by itself; the editor
  // decides when it has a place again.
  EXPECT_FALSE(area->isVisibleTo(editor)) << "no stray STOMP selector over the line";

  set(qorStompEditingProvider, false);
  select(2, 201);
  settle();
  EXPECT_TRUE(area->isVisibleTo(editor)) << "placed again under the knob area";
  EXPECT_TRUE(find("editor-middle")->isAncestorOf(area));
}

TEST_F(ModuleEditorScenesTest, TheEqCurveAndThePitchPanelTakeTheirPlaces) {
  // Both models are chosen before the editor is shown, so the later switch from module 5 to 6 is a
  // change of module alone.
  select(5, 501);
  select(6, 651);
  show({.module = 5});
  auto* curve = find<EqCurve>("eq-curve");
  ASSERT_TRUE(curve);
  EXPECT_EQ(curve->params().height, 150);
  // The curve needs a value for each parameter of the model, including those the preset may not
  // hold.
  EXPECT_EQ(curve->params().values.size(), assets().library.find(501)->alg.size());

  editor->setParams({.module = 6});
  settle();
  EXPECT_FALSE(find("eq-curve"));
  EXPECT_TRUE(find("pitch-panel-651")) << "on the description's tab";
}

// The custom firmware with tempo version 3 (the delay's cells stand in rows, without tap tempo) and
// scene chips on the knobs, with its slot cell and its delay and reverb models.
class ModuleEditorQorRowsTest : public ModuleEditorScenesTest, public ::testing::WithParamInterface<KnobRowsCase> {
 protected:
  // Adds to the parent's overrides instead of replacing them; without those, the recording scenes
  // used below would be missing and the cast in scenes() would be wrong.
  std::vector<Override> overrides() override {
    std::vector<Override> out = ModuleEditorScenesTest::overrides();
    out.push_back(qorFeatureProvider(QorFeature::tempoV3).overrideWithValue(true));
    return out;
  }
};

TEST_P(ModuleEditorQorRowsTest, EveryPlannedKnobRowStandsOnOneLine) {
  const KnobRowsCase& c = GetParam();
  select(c.module, c.id);
  QorSceneBlocks sceneBlocks;
  // effectId equals the selected model, so the scene values count as made for it. Values for the
  // ids 0, 1 and 2 put chips on these knobs, which makes their cells differ from plain ones.
  sceneBlocks.set(c.module, QorSceneBlock{.slot = c.module, .enabled = true, .effectId = static_cast<std::uint32_t>(c.id),
                                          .s1 = {{0, 10}, {1, 20}, {2, 30}}});
  scenes().publish({.blocks = sceneBlocks, .active = 1, .blocksRead = true});
  expectKnobRowsOnOneLine(c.module, c.name());
}

// The delay, 751, can be swept here because with tempo version 3 its cells stand in rows. 422
// brings in the slot cell of the custom firmware.
INSTANTIATE_TEST_SUITE_P(CustomFirmware, ModuleEditorQorRowsTest,
                         ::testing::ValuesIn(knobRowsCases({DeviceModel::cinderVane},
                                                           {{1, 104}, {4, 422}, {6, 603}, {7, 751}, {8, 851}}, false)),
                         knobRowsName);

// EXP A–D as a pedal with them gives them: the assignments the test publishes, none read from the
// pedal.
class FixedPedals final : public QorPedalsController {
 public:
  // The assignments are present but empty, which means known and free, as opposed to not read yet.
  QorPedalsState build(Ref&) override { return QorPedalsState{.assigns = QorPedalAssigns{}}; }
  void publish(QorPedalsState state) { setState(std::move(state)); }
};

class ModuleEditorPedalsTest : public ModuleEditorTest {
 protected:
  // Both overrides are needed: the first makes the editor show the pedals at all, the second
  // supplies their state.
  std::vector<Override> overrides() override {
    return {qorMidiPedalsSupportedProvider.overrideWithValue(true),
            qorPedalsProvider.overrideWith([] { return std::make_unique<FixedPedals>(); })};
  }
  FixedPedals& pedals() { return static_cast<FixedPedals&>(container->notifier(qorPedalsProvider)); }
};

TEST_F(ModuleEditorPedalsTest, TheDockSitsUnderTheKnobsAndEachKnobTakesAChip) {
  show({.module = 3});
  auto* dock = find<QorPedalDock>("qor-pedal-dock");
  ASSERT_TRUE(dock);
  EXPECT_TRUE(dock->isVisibleTo(editor));
  auto* target = find<QorPedalKnobTarget>("qor-pedal-target-3-0");
  ASSERT_TRUE(target) << "knobs with alg ids 0..7 take chips";
  // An unassigned pedal has a chip in the dock as well, with a text that says so.
  EXPECT_EQ(dock->chip(0)->target()->text(), "free");

  // Gives pedal 0, lettered A, the first knob of block 3 with a range of 10 to 90.
  pedals().publish({.assigns = QorPedalAssigns{{0, {.slot = 3, .knob = 0, .min = 10, .max = 90}}}});
  settle();
  // Fetched again, because the new assignment may have rebuilt the cell and left the earlier
  // pointer stale.
  target = find<QorPedalKnobTarget>("qor-pedal-target-3-0");
  ASSERT_TRUE(target);
  auto* knob = qobject_cast<KnobControl*>(target->knobWidget());
  ASSERT_TRUE(knob && knob->params().pedalMark);
  EXPECT_EQ(knob->params().pedalMark->letter, "A");
  EXPECT_TRUE(knob->params().onLongPress) << "a long press opens the pedal sheet";
  const EffectDefinition* amp = assets().library.find(read(currentSelectedEffectsProvider).find(3) ? *read(currentSelectedEffectsProvider).find(3) : 0);
  if (amp && !amp->alg.empty()) {
    EXPECT_EQ(find<QorPedalDock>("qor-pedal-dock")->chip(0)->target()->text(),
              QString::fromStdString("AMP " + amp->alg.front().name));
  }
  // Compared with a neighbour that has no mark: the mark must not take room from the dial, or the
  // knobs of one row would differ in size.
  EXPECT_EQ(knob->params().size, qobject_cast<KnobControl*>(find<QorPedalKnobTarget>("qor-pedal-target-3-1")->knobWidget())
                                     ->params().size)
      << "the knob that got its mark keeps its size";
  // Writes a picture for looking at, and only where the directory already exists. No check depends
  // on it.
  if (QDir("build/pictures").exists()) {
    // On the face, as the editor sits in the application.
    window->window->setAutoFillBackground(true);
    QPalette palette = window->window->palette();
    palette.setColor(QPalette::Window, qcolor(appTheme(editor).face));
    window->window->setPalette(palette);
    window->grab().save("build/pictures/module_editor_exp_dock.png");
  }

  // The phone layout shows one line instead.
  editor->setParams({.module = 3, .phone = true});
  settle();
  // The dock must go when the layout changes on the same editor; the hint then takes over telling
  // how a knob gets its pedal.
  EXPECT_FALSE(find("qor-pedal-dock"));
  auto* hint = find<QWidget>("note-exp");
  ASSERT_TRUE(hint);
  auto* text = hint->findChild<KitText*>();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "Long-press a knob to control it with EXP A–D");
}

}  // namespace
}  // namespace zumbralo::state_test
