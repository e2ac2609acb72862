// The phone chain grid: what each chip shows as a table over the app state, and the grid itself
// on the fake pedal: chip sizes, the NAM edition's chips, frames, footswitch badges, taps and
// long presses in virtual time.
#include "tests/support/fixed_nam_shed.h"
#include "zumbralo/ui/phone/phone_chain_grid.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/state/preset_editor_env.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/lcd_panel.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/ui/chain/chain_view.h"
#include "zumbralo/ui/kit/model_origin_badge.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo::state_test {
namespace {

using FS = FootswitchAssignment;

// The order is also the numbering: a block's place here is its slot number in the masks,
// selections and edit ids below, so NR is 0, DRV 2, AMP 3 and DLY 7.
const std::vector<std::string> kChain{"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"};

// Builds a decoded preset with the blocks named in `on` switched on. The volume of 75 is the one
// the OUT chip shows later as "Vol 75".
DecodedPresetState presetState(std::vector<std::string> on, bool clone = false, int fs1 = 0, int fs2 = 0,
                               std::vector<std::string> chain = kChain) {
  OrderedMap<std::string, bool> states;
  // States come from `kChain`, not from `chain`: a block that only the chain names, such as WAH,
  // gets none, and an unknown name in `on` is ignored.
  for (const std::string& name : kChain) states.set(name, std::count(on.begin(), on.end(), name) > 0);
  return DecodedPresetState(clone, 75, 120, states, std::move(chain), fs1, fs2);
}

// Pairs of block number and model id; block 9 stands for the Clone.
SelectedEffects selected(std::initializer_list<std::pair<std::int64_t, std::int64_t>> ids) {
  SelectedEffects effects;
  for (const auto& [block, id] : ids) effects.set(block, id);
  return effects;
}

// The result points into `model`, which must outlive it.
const PhoneChipModel& chipOf(const PhoneChainGridModel& model, const std::string& key) {
  for (const PhoneChipModel& chip : model.chips) {
    if (chip.key == key) return chip;
  }
  // A missing chip fails the test but still returns a valid, default chip, so the checks after it
  // can run. It is static because the function returns a reference.
  static const PhoneChipModel none;
  ADD_FAILURE() << "no chip " << key;
  return none;
}

// The smallest inputs that give a filled grid; tests change the fields they are about. Module 0,
// the NR block, is selected unless a test says otherwise.
PhoneChainGridInputs inputs(DecodedPresetState state) {
  PhoneChainGridInputs in;
  in.state = std::move(state);
  in.assets = shippedAssets();
  in.selectedModule = 0;
  return in;
}

// The model needs both. The inputs are built anew between the two checks, so that one thing is
// missing at a time, and the result must equal a default model.
TEST(PhoneChainGridModel, NothingWithoutADecodedStateOrTheAssets) {
  PhoneChainGridInputs in = inputs(presetState({}));
  in.assets = nullptr;
  EXPECT_EQ(phoneChainGridModelOf(in), PhoneChainGridModel{});
  in = inputs(presetState({}));
  in.state.reset();
  EXPECT_EQ(phoneChainGridModelOf(in), PhoneChainGridModel{});
}

TEST(PhoneChainGridModel, TheAmpChipEditsTheCloneInCloneMode) {
  struct Case {
    const char* what;
    bool clone;
    std::optional<int> selectedModule;
    int editId;
    std::string model;
    bool selected;
  };
  // The chip opens module 9 in clone mode and 3 otherwise, but counts as selected for either
  // number in both modes. With 9 selected in normal mode it is lit and still opens 3.
  for (const Case& c : {
           Case{"clone mode, 3 selected", true, 3, 9, "My Clone", true},
           Case{"clone mode, 9 selected", true, 9, 9, "My Clone", true},
           Case{"normal mode, 9 selected", false, 9, 3, "Lead Amp", true},
           Case{"normal mode, DRV selected", false, 2, 3, "Lead Amp", false},
           Case{"nothing selected", true, std::nullopt, 9, "My Clone", false},
       }) {
    SCOPED_TRACE(c.what);
    PhoneChainGridInputs in = inputs(presetState({"AMP"}, c.clone));
    // Both blocks have a model with a name, so the mode decides which name shows, and not the lack
    // of the other.
    in.selectedEffects = selected({{3, 301}, {9, 901}});
    in.names = {{301, "Lead Amp"}, {901, "My Clone"}};
    in.selectedModule = c.selectedModule;
    const PhoneChainGridModel model = phoneChainGridModelOf(in);
    const PhoneChipModel& amp = chipOf(model, "phone-chip-AMP");
    EXPECT_EQ(amp.editId, c.editId);
    EXPECT_EQ(amp.modelName, c.model);
    EXPECT_EQ(amp.selected, c.selected);
    EXPECT_EQ(amp.toggleSlot, 3) << "the Clone is switched as the AMP block";
    EXPECT_EQ(amp.moduleIndex, 3);
  }
}

TEST(PhoneChainGridModel, ABlockTheModulesTableLacksShowsItsNameAndCannotBeSwitched) {
  // 0b11111 puts slots 0 to 4 on FS1, and `inputs` selects module 0. WAH falls back to index 0, so
  // a grid that trusted this index would show it selected and with an FS1 badge; the checks below
  // rule out both. DRV, slot 2, does get its FS1.
  PhoneChainGridInputs in = inputs(presetState({"DRV"}, false, 0b11111, 0, {"NR", "WAH", "DRV"}));
  in.showFootswitch = true;
  const PhoneChainGridModel model = phoneChainGridModelOf(in);
  ASSERT_EQ(model.chips.size(), 3u) << "the order chip is no model chip";
  const PhoneChipModel& wah = model.chips[1];
  EXPECT_EQ(wah.key, "phone-chip-WAH");
  EXPECT_EQ(wah.label, "WAH");
  EXPECT_EQ(wah.modelName, std::nullopt);
  EXPECT_EQ(wah.moduleIndex, 0);
  EXPECT_EQ(wah.editId, std::nullopt) << "its tap clears the selection";
  EXPECT_EQ(wah.toggleSlot, std::nullopt);
  EXPECT_EQ(wah.footswitch, FS::none);
  EXPECT_FALSE(wah.selected);
  EXPECT_EQ(model.chips[2].footswitch, FS::fs1);
}

TEST(PhoneChainGridModel, FootswitchAssignmentsFollowTheRuleAndTheGroupsInEffect) {
  // The three sources disagree on purpose. The defaults have DRV and DLY, the stored groups DRV on
  // FS1 and NR on FS2, and the preset's masks NR on FS1 and DLY on FS2, so each row of the table
  // shows which source was used.
  QorFootswitchView defaults;
  defaults.defaults = true;  // DRV on FS1, DLY on FS2
  QorFootswitchView stored;
  stored.fs1Mask = 1 << 2;
  stored.fs2Mask = 1 << 0;
  struct Case {
    const char* what;
    bool rule;
    std::optional<QorFootswitchView> view;
    FS drv, dly, nr;
    bool drvDefault;
  };
  // Without the rule nothing shows, although the masks are set. With a view, its groups replace
  // the masks and are not added to them: under the stored groups DLY has no badge, though bit 7 is
  // set in the preset's FS2 mask.
  for (const Case& c : {
           Case{"no footswitch rule", false, std::nullopt, FS::none, FS::none, FS::none, false},
           Case{"the preset's masks", true, std::nullopt, FS::none, FS::fs2, FS::fs1, false},
           Case{"the firmware's default groups", true, defaults, FS::fs1, FS::fs2, FS::none, true},
           Case{"stored groups", true, stored, FS::fs1, FS::none, FS::fs2, false},
       }) {
    SCOPED_TRACE(c.what);
    PhoneChainGridInputs in = inputs(presetState({}, false, 1 << 0, 1 << 7));
    in.showFootswitch = c.rule;
    in.footswitchView = c.view;
    const PhoneChainGridModel model = phoneChainGridModelOf(in);
    EXPECT_EQ(chipOf(model, "phone-chip-DRV").footswitch, c.drv);
    EXPECT_EQ(chipOf(model, "phone-chip-DLY").footswitch, c.dly);
    EXPECT_EQ(chipOf(model, "phone-chip-NR").footswitch, c.nr);
    EXPECT_EQ(chipOf(model, "phone-chip-DRV").footswitchDefault, c.drvDefault);
    // FX1 is in no group, so it stays unmarked even in the row where the view as a whole is the
    // default one.
    EXPECT_FALSE(chipOf(model, "phone-chip-FX1").footswitchDefault) << "no default without an assignment";
  }
}

// In both cases scene 1 plays and has DRV off while the preset has it on. What differs is whether
// FS1's mask holds DRV.
TEST(PhoneChainGridModel, APlayingSceneDecidesTheShownOnOfBlocksOutsideTheStompGroups) {
  QorSceneBlock drv;
  drv.slot = 2;
  drv.sc1 = false;
  QorScenesState scenes;
  scenes.active = 1;
  scenes.baseOnMask = 1 << 2;  // the preset has DRV on
  scenes.blocks.set(2, drv);
  struct Case {
    const char* what;
    int fs1;
    bool on;
    bool marker;
  };
  // With mask 0 the scene decides and DRV shows off. With 1 << 2 DRV belongs to a STOMP group, so
  // the base mask counts: its bit 2 is set and DRV shows on, although the module states passed in
  // are all off. The SC1 marker stays in both cases.
  for (const Case& c : {Case{"SC1 switches DRV off", 0, false, true},
                        Case{"a STOMP member is never switched by scenes", 1 << 2, true, true}}) {
    SCOPED_TRACE(c.what);
    // While a scene plays, the pedal's module states show the scene; the base mask tells the preset.
    PhoneChainGridInputs in = inputs(presetState({}, false, c.fs1));
    in.scenes = scenes;
    in.sceneOnOffSupported = true;
    const PhoneChainGridModel model = phoneChainGridModelOf(in);
    const PhoneChipModel& chip = chipOf(model, "phone-chip-DRV");
    EXPECT_EQ(chip.on, c.on);
    EXPECT_EQ(chip.scene1, c.marker) << "its SC1 on/off differs from the preset's";
    EXPECT_FALSE(chip.scene2);
    EXPECT_EQ(chip.toggleSlot, 2);
  }
}

TEST(PhoneChainGridModel, TheNamEditionsFixedChainEndsWithTheOutputChip) {
  // EQ is left off, so the checks below can tell an off block from a shed one.
  PhoneChainGridInputs in = inputs(presetState({"DLY", "RVB", "NR"}));
  in.nam = true;
  in.namFeatures = {.fx = true, .ir = false};
  in.shedBits = 0b011;  // delay and reverb shed
  in.selectedModule = 10;
  const PhoneChainGridModel model = phoneChainGridModelOf(in);
  std::vector<std::string> labels;
  for (const PhoneChipModel& chip : model.chips) labels.push_back(chip.label);
  // FX1, FX2 and IR have no chip although the preset's chain lists them, and IR is missing here
  // with `ir` false. The labels change, but the keys keep the block names: GATE is still
  // "phone-chip-NR".
  EXPECT_EQ(labels, (std::vector<std::string>{"GATE", "BOOST", "NAM", "EQ", "DLY", "RVB", "OUT"}));
  EXPECT_TRUE(model.nam);
  EXPECT_TRUE(chipOf(model, "phone-chip-DLY").forcedOff);
  EXPECT_FALSE(chipOf(model, "phone-chip-NR").forcedOff) << "the gate has no shed bit";
  EXPECT_FALSE(chipOf(model, "phone-chip-EQ").forcedOff) << "off blocks are not crossed";
  // The NAM block opens module 9, as in clone mode, though this preset has the clone flag off.
  EXPECT_EQ(chipOf(model, "phone-chip-AMP").editId, 9);
  // OUT is no block of the preset's chain: it shows the preset volume in place of a model name,
  // opens module 10, and has neither an on/off switch nor a footswitch.
  const PhoneChipModel& out = chipOf(model, "phone-chip-OUT");
  EXPECT_EQ(out.modelName, "Vol 75");
  EXPECT_EQ(out.moduleIndex, 1);
  EXPECT_TRUE(out.on);
  EXPECT_TRUE(out.selected);
  EXPECT_EQ(out.editId, 10);
  EXPECT_EQ(out.toggleSlot, std::nullopt);
  EXPECT_EQ(out.footswitch, FS::none);
}

TEST(PhoneChainGridModel, WhileAPresetLoadsLongPressesDoNothingButTapsStillSelect) {
  PhoneChainGridInputs in = inputs(presetState({"DRV"}));
  in.loading = true;
  const PhoneChainGridModel model = phoneChainGridModelOf(in);
  // An empty `toggleSlot` is what makes a long press do nothing; `editId` stays, so a tap can
  // still select.
  for (const PhoneChipModel& chip : model.chips) EXPECT_EQ(chip.toggleSlot, std::nullopt) << chip.key;
  EXPECT_EQ(chipOf(model, "phone-chip-DRV").editId, 2);
}

// ---- the grid on the fake pedal ----

const StateProvider<std::optional<QorFootswitchView>> testFootswitchView(
    "testFootswitchView", [](Ref&) { return std::optional<QorFootswitchView>(); });

// Builds the window before a test calls `open`, on the shared clock, so holding a chip and sending
// a frame use the same virtual time. `grid` needs the container and must come after `open`.
class PhoneChainGridTest : public PresetEditorTest {
 protected:
  void SetUp() override { w = std::make_unique<test::KitWindow>(QSize{420, 600}, false, "graphite", 0, sharedClock); }
  void TearDown() override {
    // The window and its grid go first, while the container still lives; the clock is flushed when
    // no view is left.
    w.reset();
    clock.flush();
  }

  // A grid whose chips get `inner` pixels of width (panel bezel 7 and padding 8 on each side).
  PhoneChainGrid* grid(double inner = 324, bool tall = false) {
    // The window takes the grid in the next line. A width of 324 for the chips makes the view 324
    // + 14 + 16 = 354 wide.
    auto* view = new PhoneChainGrid(*container, tall);
    w->add(view, {10, 10});
    view->resize(static_cast<int>(inner) + 2 * 7 + 2 * 8, view->sizeHint().height());
    w->settle();
    return view;
  }
  template <typename T = QWidget>
  T* find(const QString& key) const {
    return w->window->findChild<T*>(key);
  }
  // Tests call this again after a state change: the grid rebuilds its chips, and an older pointer
  // may be dead.
  PhoneModuleChip* chip(const QString& module) const { return find<PhoneModuleChip>("phone-chip-" + module); }
  // The chip's frame in the window.
  QRect frameOf(QWidget* view) const {
    // A chip's widget is larger than its drawn frame, since a footswitch badge stands out over the
    // top and right. Positions are therefore compared by the frame, and by the whole widget for
    // anything else.
    auto* c = dynamic_cast<PhoneModuleChip*>(view);
    const QRect frame = c ? c->frameRect() : view->rect();
    return QRect(view->mapTo(w->window.get(), frame.topLeft()), frame.size());
  }
  // `view` must be a module chip, as its frame is read without a check. `hold` decides what the
  // press means: below `PhoneModuleChip::kLongPress` it is a tap, from there on a long press.
  void press(QWidget* view, Millis hold) {
    const QPoint at = dynamic_cast<PhoneModuleChip*>(view)->frameRect().center();
    QTest::mousePress(view, Qt::LeftButton, {}, at);
    // Watches the chip during the hold, as the clock step below may destroy it and a release sent
    // to it then would touch freed memory.
    const QPointer<QWidget> held(view);
    w->advance(hold);
    // A long press that switched the block has rebuilt the grid: the chip is gone.
    if (held) QTest::mouseRelease(view, Qt::LeftButton, {}, at);
    w->settle();
  }

  std::unique_ptr<test::KitWindow> w;
};

TEST_F(PhoneChainGridTest, ChipsAreSixtyWideAt324AndNineBlocksWithTheOrderChipFillTwoRows) {
  open();
  set(currentPresetStateProvider, std::optional(presetState({"NR", "DRV"})));
  PhoneChainGrid* view = grid(324);
  // Five chips and four gaps of 6 share the width: (324 - 24) / 5 = 60.
  EXPECT_DOUBLE_EQ(PhoneChainGrid::chipWidthFor(324), 60);
  std::vector<QRect> frames;
  for (const std::string& name : kChain) frames.push_back(frameOf(chip(QString::fromStdString(name))));
  frames.push_back(frameOf(find("phone-chip-order")));
  for (const QRect& frame : frames) EXPECT_EQ(frame.size(), QSize(60, 58));
  // Ten frames in rows of five, the order chip last. Frame 7 is in row 1, column 2, so it sits 64
  // below the first row and 132 right of the first column.
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].top(), frames[i % 5].top() + (i / 5) * (58 + 6));
    EXPECT_EQ(frames[i].left(), frames[0].left() + (i % 5) * (60 + 6));
  }
  const QRect panel = view->findChild<LcdPanel*>()->geometry();
  // `right()` is the last pixel inside, so + 1 gives the edge; padding 8 and bezel 7 then lead to
  // the panel's outer edge. A gap at the end of the row would show up here.
  EXPECT_EQ(frames[4].right() + 1 + 8 + 7, view->mapTo(w->window.get(), panel.topRight()).x() + 1)
      << "the fifth chip ends at the panel's padding";
  auto* caption = find<KitText>("phone-chain-caption");
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text(), "tap = edit · long-press = on/off");
  EXPECT_EQ(caption->params().font.pixelSize(), 11);
  EXPECT_EQ(frameOf(caption).top(), frames[9].bottom() + 1 + 6);
}

TEST_F(PhoneChainGridTest, TheTallFormGrowsChipsAndTexts) {
  open();
  set(currentPresetStateProvider, std::optional(presetState({"NR"})));
  grid(324, true);
  EXPECT_TRUE(chip("NR")->tall());
  // Against 58 in the normal form; the caption's text grows from 11 to 13.
  EXPECT_EQ(frameOf(chip("NR")).height(), 74);
  EXPECT_EQ(find<KitText>("phone-chain-caption")->params().font.pixelSize(), 13);
}

TEST_F(PhoneChainGridTest, TheGridIsEmptyWithoutADecodedState) {
  open();
  PhoneChainGrid* view = grid();
  // An empty grid takes no room in its layout. The same widget must fill itself when a state
  // arrives, without being built again.
  EXPECT_EQ(view->sizeHint(), QSize(0, 0));
  EXPECT_EQ(find("phone-chip-NR"), nullptr);
  set(currentPresetStateProvider, std::optional(presetState({"NR"})));
  w->settle();
  EXPECT_NE(chip("NR"), nullptr);
  // More than two rows of chips, which leaves room for the gap, the panel and the caption.
  EXPECT_GT(view->sizeHint().height(), 2 * 58);
}

TEST_F(PhoneChainGridTest, FramesTellSelectedLitAndOffApart) {
  open();
  set(currentPresetStateProvider, std::optional(presetState({"NR", "DRV"})));
  set(selectedModuleProvider, std::optional(2));
  grid();
  // Module 2 is DRV, which is also on: the selection wins over the lit frame. NR is on and not
  // selected, FX1 is off.
  EXPECT_EQ(chip("DRV")->frameStyle(), PhoneChipFrame::accent);
  EXPECT_EQ(chip("NR")->frameStyle(), PhoneChipFrame::module);
  EXPECT_EQ(chip("FX1")->frameStyle(), PhoneChipFrame::dashed);

  // What the three frames put on the top edge, half way across.
  const AppTheme& theme = appTheme(chip("NR"));
  // Reads one line of pixels, `y` below the frame's top, and leaves out 10 at either end to keep
  // clear of the corners. Image and widget coordinates agree at a device pixel ratio of 1.
  const auto topEdge = [](PhoneModuleChip* c, int y) {
    const QImage image = c->grab().toImage();
    std::vector<QColor> row;
    for (int x = 10; x < c->frameRect().width() - 10; ++x) row.push_back(image.pixelColor(x, c->frameRect().top() + y));
    return row;
  };
  // Allows a summed difference of 59 over the three channels, so smoothed edges still match: 20 +
  // 20 + 19 passes, 20 + 20 + 20 does not.
  const auto near = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
  };
  const std::vector<QColor> selectedEdge = topEdge(chip("DRV"), 1);
  EXPECT_TRUE(std::all_of(selectedEdge.begin(), selectedEdge.end(),
                          [&](const QColor& c) { return near(c, qcolor(theme.screen.accent)); }));
  const std::vector<QColor> dashedEdge = topEdge(chip("FX1"), 0);
  // A fully transparent pixel reads as black, which could pass for a dark line colour, so the
  // alpha is checked first.
  const auto lined = std::count_if(dashedEdge.begin(), dashedEdge.end(), [&](const QColor& c) {
    return c.alpha() > 0 && near(c, qcolor(theme.screen.line));
  });
  EXPECT_GT(lined, 0) << "dashes";
  EXPECT_LT(lined, static_cast<long>(dashedEdge.size())) << "and gaps";
}

TEST_F(PhoneChainGridTest, FootswitchBadgesAreOutlinedForDefaultGroupsAndFilledForStoredOnes) {
  // The view is overridden with a provider that watches `testFootswitchView`, so the test can
  // change the groups under a living grid. A fixed value would stay the same for the container's
  // life.
  open({qorStompProvider.overrideWithValue(true),
        qorFootswitchViewProvider.overrideWith([](Ref& ref) { return ref.watch(testFootswitchView); })});
  set(currentPresetStateProvider, std::optional(presetState({"DRV"})));
  QorFootswitchView defaults;
  defaults.defaults = true;
  QorFootswitchView stored;
  stored.fs1Mask = 1 << 2;
  struct Case {
    const char* what;
    QorFootswitchView view;
    const char* key;
    bool outlined;
  };
  for (const Case& c : {Case{"the firmware's default groups", defaults, "fs-badge-default", true},
                        Case{"a stored group", stored, "fs-badge", false}}) {
    SCOPED_TRACE(c.what);
    set(testFootswitchView, std::optional(c.view));
    // The grid is built in the first case and kept, so the second case also proves that a badge
    // turns from outlined to filled when the groups change.
    if (!find("phone-chain")) grid();
    w->settle();
    // Fetched after the change has settled, because the chips may have been rebuilt by it.
    PhoneModuleChip* drv = chip("DRV");
    auto* badge = drv->findChild<PhoneFsBadge*>();
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->objectName(), c.key);
    EXPECT_EQ(badge->text(), "FS1");
    const ScreenTheme& screen = appTheme(drv).screen;
    // The two forms swap their colours: highlight on background with a border for the defaults,
    // background on highlight without one for a stored group.
    EXPECT_EQ(badge->fillColor(), qcolor(c.outlined ? screen.background : screen.highlight));
    EXPECT_EQ(badge->textColor(), qcolor(c.outlined ? screen.highlight : screen.background));
    EXPECT_EQ(badge->borderColor().has_value(), c.outlined);
    // The badge's geometry is relative to the chip widget, as `frameRect` is, so the two compare
    // without mapping.
    EXPECT_EQ(badge->geometry().top(), drv->frameRect().top() - 6) << "6 above the chip";
    EXPECT_EQ(badge->geometry().right(), drv->frameRect().right() + 3) << "3 outside its right edge";
    // NR is in neither view's groups.
    EXPECT_EQ(chip("NR")->findChild<PhoneFsBadge*>(), nullptr);
  }
}

TEST_F(PhoneChainGridTest, NamChipsReadTheirLabelsAndAShedBlockIsCrossed) {
  // Shed bits of 1 take out the delay alone. DLY and EQ are on and RVB is off, so one block is
  // crossed, one is lit and one is plainly off.
  open({namModeProvider.overrideWithValue(true),
        namFeaturesProvider.overrideWithValue(NamFeatures{.fx = true, .ir = false}),
        test_support::namShedFixed(1)});
  set(currentPresetStateProvider, std::optional(presetState({"DLY", "EQ"})));
  grid();
  std::vector<QString> labels;
  for (const char* key : {"NR", "DRV", "AMP", "EQ", "DLY", "RVB", "OUT"}) {
    ASSERT_NE(chip(key), nullptr) << key;
    labels.push_back(chip(key)->params().label);
  }
  EXPECT_EQ(labels, (std::vector<QString>{"GATE", "BOOST", "NAM", "EQ", "DLY", "RVB", "OUT"}));
  EXPECT_EQ(find("phone-chip-IR"), nullptr);
  EXPECT_EQ(find("phone-chip-order"), nullptr);
  ASSERT_NE(chip("DLY")->findChild<ForcedOffCross*>(), nullptr);
  // The cross is told in words too, after the model's name, which counts as empty when the block
  // has none.
  EXPECT_EQ(chip("DLY")->accessibleName(), "DLY " + chip("DLY")->params().modelName.value_or("") + ", Off: CPU protection");
  EXPECT_EQ(chip("DLY")->frameStyle(), PhoneChipFrame::dashed) << "crossed blocks are not lit";
  EXPECT_EQ(chip("EQ")->findChild<ForcedOffCross*>(), nullptr);
  EXPECT_TRUE(chip("EQ")->accessibleName().endsWith(", on"));
  EXPECT_EQ(chip("RVB")->findChild<ForcedOffCross*>(), nullptr) << "a block that is off is not crossed";
  auto* caption = find<KitText>("phone-chain-caption");
  ASSERT_NE(caption, nullptr);
  EXPECT_GT(frameOf(caption).top(), frameOf(chip("OUT")).bottom()) << "the caption stands under the chips";
}

TEST_F(PhoneChainGridTest, ATapSelectsAndALongPressSwitchesTheBlock) {
  open();
  set(currentPresetStateProvider, std::optional(presetState({"DRV"})));
  grid();
  // 100 ms is short enough to count as a tap; DLY is slot 7.
  press(chip("DLY"), Millis{100});
  EXPECT_EQ(read(selectedModuleProvider), 7);
  EXPECT_TRUE(chip("DLY")->params().selected) << "the new selection shows";

  // Drops what the tap above may have sent, so the frames checked below come from the long press.
  mark();
  press(chip("DRV"), PhoneModuleChip::kLongPress);
  // Leaves time for the block's frame to go out after the switch.
  w->advance(Millis{200});
  const std::optional<DecodedPresetState> state = read(currentPresetStateProvider);
  EXPECT_EQ(*state->moduleStates.find("DRV"), false);
  EXPECT_FALSE(framesSinceMark().empty()) << "the block's off frame went to the pedal";
  // Still 7 from the tap on DLY; the long press on DRV, module 2, left it alone.
  EXPECT_EQ(read(selectedModuleProvider), 7) << "a long press does not select";
}

TEST_F(PhoneChainGridTest, TheOrderChipOpensTheChainViewWithDraggingByLongPress) {
  open();
  set(currentPresetStateProvider, std::optional(presetState({"DRV"})));
  grid();
  QWidget* order = find("phone-chip-order");
  QTest::mouseClick(order, Qt::LeftButton, {}, order->rect().center());
  // The dialog is looked for after its opening transition has passed.
  w->advance(DialogLayer::transition);
  QWidget* dialog = find("phone-order-dialog");
  ASSERT_NE(dialog, nullptr);
  auto* chain = dialog->findChild<ChainView*>();
  ASSERT_NE(chain, nullptr);
  // In this dialog a plain touch must stay free for scrolling and tapping, so dragging needs a
  // hold first.
  EXPECT_TRUE(chain->longPressDrag());
}

TEST_F(PhoneChainGridTest, APressHeldWhileTheGridIsRebuiltSwitchesNothing) {
  open();
  set(currentPresetStateProvider, std::optional(presetState({"DRV"})));
  grid();
  PhoneModuleChip* drv = chip("DRV");
  // The press is sent by hand and without a release, as the helper `press` would have no place for
  // a state change in the middle of the hold.
  QTest::mousePress(drv, Qt::LeftButton, {}, drv->frameRect().center());
  w->advance(Millis{200});
  mark();
  set(currentPresetStateProvider, std::optional(presetState({"DRV", "NR"})));  // a push from the pedal
  // With the 200 ms before, the finger has now been down longer than a long press takes. A timer
  // that outlived the old chip would switch DRV off here; `drv` itself must not be used any more.
  w->advance(PhoneModuleChip::kLongPress);
  EXPECT_TRUE(framesSinceMark().empty());
  EXPECT_TRUE(*read(currentPresetStateProvider)->moduleStates.find("DRV"));
  EXPECT_NE(chip("DRV"), nullptr) << "the new chip stands";
}

}  // namespace
}  // namespace zumbralo::state_test

namespace zumbralo {
namespace {

// The chain-order dialog around a stand-in for the chain view: `cards` cards of 100 × 100 that
// wrap onto lines, as the chain's do.
class ChainOrderDialogTest : public ::testing::Test {
 protected:
  // Opens the dialog and returns where its answer will land. The outer optional is empty while the
  // dialog is up and filled once it ends; the inner one is the answer, which may be empty when it
  // is closed without a choice.
  std::shared_ptr<std::optional<std::optional<bool>>> open(int cards) {
    auto answer = std::make_shared<std::optional<std::optional<bool>>>();
    std::function<QWidget*(ZumbDialogRoute<bool>)> build = [cards](ZumbDialogRoute<bool> route) {
      auto* chain = new QWidget;
      chain->setObjectName("chain-stand-in");
      // No gaps between the cards, so the height of the chain is the number of lines times 100.
      auto* wrap = new WrapLayout(chain, 0);
      for (int i = 0; i < cards; ++i) {
        auto* card = new QWidget;
        card->setFixedSize(100, 100);
        wrap->addWidget(card);
      }
      // 600 is the height of the test window, from which the dialog takes its limit; the callback
      // is what the Close button runs.
      return phoneChainOrderDialog(chain, 600, [route] { route.pop(); });
    };
    // The coroutine goes on after `open` has returned. Builder, context and answer are therefore
    // passed by value into its frame and not captured, since the lambda object is gone by then.
    detach([](std::function<QWidget*(ZumbDialogRoute<bool>)> b, QWidget* context,
              std::shared_ptr<std::optional<std::optional<bool>>> out) -> QCoro::Task<void> {
      *out = co_await showZumbDialog<bool>(b, context);
    }(build, w.content, answer));
    w.advance(DialogLayer::transition);
    return answer;
  }
  template <typename T = QWidget>
  T* find(const char* key) const {
    return w.window->findChild<T*>(key);
  }

  // A window of its own with its own clock: the dialog needs neither the pedal nor the app's state
  // here.
  test::KitWindow w{QSize{800, 600}};
};

TEST_F(ChainOrderDialogTest, TheChainScrollsBeyondSixTenthsOfTheWindowAndCloseEndsIt) {
  struct Case {
    int cards;
    int boxHeight;
  };
  // The panel adds its bezel (7) and padding (8) above and below; four cards fit on a line.
  for (const Case& c : {Case{3, 100 + 2 * 15}, Case{7, 200 + 2 * 15}, Case{40, 360}}) {
    SCOPED_TRACE(c.cards);
    auto answer = open(c.cards);
    QWidget* column = find("phone-order-dialog");
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(find<KitText>("phone-order-title")->text(), "Chain order");
    EXPECT_EQ(find<KitText>("phone-order-hint")->text(),
              "Hold a block, then drag it where you want it (the AMP block stays together). Tap a block to edit it.");
    ASSERT_NE(column->findChild<LcdPanel*>(), nullptr);
    // The scroll box shrinks to a short chain and does not fill up to its limit.
    EXPECT_EQ(find("phone-order-scroll")->height(), c.boxHeight);
    auto* close = find<ZumbButton>("phone-order-close");
    EXPECT_EQ(close->params().label, "Close");
    EXPECT_EQ(close->params().height, 36);
    EXPECT_FALSE(close->params().footswitch);
    // Also clears the way for the next case: `find` searches the whole window and could hit this
    // dialog if it were still open.
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    w.advance(DialogLayer::transition);
    // Looks at the outer optional: the dialog has ended, whatever the answer is.
    EXPECT_TRUE(answer->has_value()) << "closed";
  }
}

}  // namespace
}  // namespace zumbralo
