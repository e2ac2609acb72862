// The cards of the settings dialog on the virtual pedal, offscreen in virtual time: the pedal
// footswitches and the rear jack, STOMP, the A/B/C keys, the display and I/O cards with the
// brightness knob, and the Global EQ card with its debounce, its one-write-at-a-time commits and an
// edit left waiting when the card closes.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QRegularExpression>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "tests/ui/qor/qor_settings_env.h"
#include "tests/ui/kit/text_cuts.h"
#include "zumbralo/qor/qor_setting.h"
#include "zumbralo/ui/qor/qor_display_cards.h"
#include "zumbralo/ui/qor/qor_geq_section.h"
#include "zumbralo/ui/qor/qor_pedal_fs_views.h"
#include "zumbralo/ui/qor/qor_stomp_views.h"
#include "zumbralo/ui/qor/qor_t2_keys_section.h"
#include "zumbralo/state/qor/qor_fx_gates.h"
#include "zumbralo/state/qor/qor_geq_state.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_field.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/knob_control.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/settings_rows.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo::testing {
namespace {

using namespace std::chrono_literals;

// Puts one settings card at a time on a plate and compares what its controls do with the messages
// the virtual pedal took. A test calls open(), sets providers where needed, calls host(), then
// runs a control's callback or clicks it, and advances the clock before it checks. An empty
// callback stands for a disabled control. Messages are compared as hex text: 11 2A carries a
// setting's number and value, 11 3A the Global EQ. Deleting the plate closes the card; plate and
// section must then be nulled, because settle(), host() and TearDown() still use them.
int sid(QorSetting s) { return id(s); }

// Runs the dropdown's callback for the entry with exactly this label, without opening a menu. A
// label that is not offered gives index -1 and fails here with its name. The ASSERTs leave only
// this helper, so the caller goes on and fails at its own checks.
void pick(DropdownBase* dropdown, const QString& label) {
  ASSERT_NE(dropdown, nullptr);
  const int index = static_cast<int>(dropdown->entries().labels.indexOf(label));
  ASSERT_GE(index, 0) << label.toStdString();
  ASSERT_TRUE(dropdown->entries().onPick) << "disabled";
  dropdown->entries().onPick(index);
}

// writes() of the base class collects only 11 2A messages and so misses the brightness, which has
// a filter of its own here. Both look at pedal1 alone.
class QorSettingsViewsTest : public QorSettingsEnv {
 protected:
  // The brightness goes as a stock TLV write (11 11).
  std::vector<std::string> brightnessWrites() const { return pedal1->taken(0x11, 0x11); }
};

// ---- pedal footswitches ----

TEST_F(QorSettingsViewsTest, APedalWithoutTheFootswitchSettingShowsOnlyTheStockJackRows) {
  // The family is Ember Crate but the info is that of the qor15 pedal, so it is the setting that
  // is absent and not the kind of pedal.
  open(QorMockVariant::qor15, DeviceModel::emberCrate);
  container->set(globalSettingsProvider, std::optional<GlobalSettings>(GlobalSettings{}));
  host(new QorExpFsSection(*container));
  EXPECT_FALSE(find("qor-pedal-fs-header"));
  EXPECT_FALSE(shown("qor-pedal-fs-mode-row"));
  EXPECT_TRUE(find("qor-expfs-section")->findChild<SettingsExpFsRows*>());
  // host() deletes the plate before it, so every check of the first card has to come before this
  // line.
  host(new QorPedalFsStompBanner(*container));
  EXPECT_FALSE(shown("qor-pedal-fs-banner"));
}

TEST_F(QorSettingsViewsTest, AFunctionChangeKeepsOrDropsItsArgument) {
  const int fn = sid(QorSetting::fs1ClickFn), arg = sid(QorSetting::fs1ClickArg);
  // Function 12 is "Block on / off" and argument 7 its DLY. The LED colour 9 is out of range on
  // purpose.
  open(QorMockVariant::emberCrateQor15, DeviceModel::emberCrate,
       {{sid(QorSetting::pedalFsMode), 1}, {fn, 12}, {arg, 7}, {sid(QorSetting::fs1LedColor), 9}});
  container->set(globalSettingsProvider, std::optional<GlobalSettings>(GlobalSettings{}));
  host(new QorExpFsSection(*container));
  ASSERT_TRUE(shown("qor-pedal-fs-mode-row"));
  EXPECT_TRUE(shown("qor-pedal-fs-header"));
  auto* led = find("qor-fs-led-picker-1")->findChild<DropdownBase*>("qor-fs-led");
  EXPECT_EQ(led->shownLabel(), "Yellow") << "a colour outside 1..7 reads as Yellow";

  // Block on / off with DLY (7) to Looper: 7 is not a looper argument, the pedal falls back to 0,
  // its first: only the function goes.
  pick(find("qor-fs-picker-0")->findChild<DropdownBase*>("qor-fs-function"), "Looper");
  advance();
  // The whole list is compared, so an argument write (11 2A 1B) would fail it. 1A is the number of
  // the function setting in hex, 08 the Looper.
  EXPECT_EQ(writes(), (std::vector<std::string>{"11 2A 1A 08"}));

  // The tuner has no argument labels: no second dropdown.
  pick(find("qor-fs-picker-0")->findChild<DropdownBase*>("qor-fs-function"), "Tuner on / off");
  advance();
  // The list keeps growing over the test, so only its last entry belongs to this pick.
  EXPECT_EQ(writes().back(), "11 2A 1A 04");
  EXPECT_FALSE(find("qor-fs-picker-0")->findChild<DropdownBase*>("qor-fs-argument"));
}

TEST_F(QorSettingsViewsTest, TheStockFunctionReadsWholeInTheSettingsDialogsWidth) {
  const int fn = sid(QorSetting::fs1ClickFn);
  open(QorMockVariant::emberCrateQor15, DeviceModel::emberCrate, {{sid(QorSetting::pedalFsMode), 1}, {fn, 0}});
  container->set(globalSettingsProvider, std::optional<GlobalSettings>(GlobalSettings{}));
  // 400 is the card's width; host() adds 36 for the padding, so the plate is 436 wide.
  auto* rows = host(new QorPedalFsRows(*container), 400);
  auto* function = find("qor-fs-picker-0")->findChild<DropdownBase*>("qor-fs-function");
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(function->shownLabel(), "Stock (PRESET / STOMP / SCENE)");
  // Each cut text becomes a failure of its own, so one run names them all.
  for (const test::TextCut& cut : test::textCuts(rows)) ADD_FAILURE() << cut.describe();
}

TEST_F(QorSettingsViewsTest, AnArgumentValidForTheNewFunctionIsWrittenAfterIt) {
  const int fn = sid(QorSetting::fs1ClickFn), arg = sid(QorSetting::fs1ClickArg);
  open(QorMockVariant::emberCrateQor15, DeviceModel::emberCrate, {{sid(QorSetting::pedalFsMode), 1}, {fn, 12}, {arg, 1}});
  container->set(globalSettingsProvider, std::optional<GlobalSettings>(GlobalSettings{}));
  host(new QorPedalFsRows(*container));
  pick(find("qor-fs-picker-0")->findChild<DropdownBase*>("qor-fs-function"), "STOMP group");
  advance();
  // The function has to go first, because the argument only has a meaning under its function.
  // Picking from 12 gives 13, which is 0D in hex. Comparing the whole list fixes the order and
  // rules out a third message.
  EXPECT_EQ(writes(), (std::vector<std::string>{"11 2A 1A 0D", "11 2A 1B 00"}));
}

TEST_F(QorSettingsViewsTest, AFailedFunctionWriteSendsNoArgument) {
  const int fn = sid(QorSetting::fs1ClickFn), arg = sid(QorSetting::fs1ClickArg);
  open(QorMockVariant::emberCrateQor15, DeviceModel::emberCrate, {{sid(QorSetting::pedalFsMode), 1}, {fn, 12}, {arg, 1}});
  // The key is the start of a message, so each write of the function setting is refused whatever
  // its value.
  pedal1->answers[{0x11, 0x2A, 0x1A}] = {AnsweringPedalWire::Answer::nak, 1};
  host(new QorPedalFsRows(*container));
  pick(find("qor-fs-picker-0")->findChild<DropdownBase*>("qor-fs-function"), "STOMP group");
  advance(10s);
  const std::vector<std::string> sent = writes();
  // The loop below would pass on an empty list, so this makes sure that the function was tried at
  // all.
  ASSERT_FALSE(sent.empty());
  // Checks the start of each message and not their number, so a repeated function write is fine
  // while an argument write is not.
  for (const std::string& w : sent) EXPECT_EQ(w.rfind("11 2A 1A", 0), 0U) << w << ": no argument after a failed function";
}

TEST_F(QorSettingsViewsTest, ANewWireDuringAPairOfWritesEndsThePair) {
  const int fn = sid(QorSetting::fs1ClickFn), arg = sid(QorSetting::fs1ClickArg);
  open(QorMockVariant::emberCrateQor15, DeviceModel::emberCrate, {{sid(QorSetting::pedalFsMode), 1}, {fn, 12}, {arg, 1}});
  container->set(globalSettingsProvider, std::optional<GlobalSettings>(GlobalSettings{}));
  host(new QorPedalFsRows(*container));
  pick(find("qor-fs-picker-0")->findChild<DropdownBase*>("qor-fs-function"), "STOMP group");
  // No time has passed since the pick, so the first write left at once and its answer is still to
  // come. The wire is switched in exactly this gap.
  ASSERT_EQ(writes(), (std::vector<std::string>{"11 2A 1A 0D"})) << "the function is on its way";
  container->set(testWireChoice, 1);
  advance(10s);
  EXPECT_EQ(writes(), (std::vector<std::string>{"11 2A 1A 0D"}));
  // pedal2 is set up with the same variant and settings, so a stray argument would reach it as a
  // normal write and show up here.
  EXPECT_EQ(pedal2->taken(0x11, 0x2A), std::vector<std::string>{}) << "the argument was the old pedal's";
  EXPECT_FALSE(shown("qor-message")) << "nothing failed that the user asked of the new pedal";
}

TEST_F(QorSettingsViewsTest, TheJackChoiceNeedsTypeExp) {
  // The pedal has the jack setting, so the row is there; the EXP type alone decides whether it can
  // be used.
  open(QorMockVariant::emberCrateQor15, DeviceModel::emberCrate, {{sid(QorSetting::expJack), 0}});
  GlobalSettings settings;
  settings.expFsType = 1;  // not EXP
  container->set(globalSettingsProvider, std::optional<GlobalSettings>(settings));
  host(new QorExpFsSection(*container));
  auto* row = find<QorRow>("qor-exp-jack-row");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->captionView()->text(), "Only with Type = EXP");
  EXPECT_FALSE(find<SegmentedBase>("qor-exp-jack-choice")->content().onPick) << "disabled";
}

// ---- STOMP and the keys ----

TEST_F(QorSettingsViewsTest, StompSectionModesAndGroups) {
  // The stored mode 2 lies past the two choices offered here, whose indexes are 0 and 1, so the
  // control falls back to index 1.
  open(QorMockVariant::qor15, DeviceModel::cinderVane, {{sid(QorSetting::stompMode), 2}}, 0x400);  // no scenes bit
  host(new QorStompSection(*container));
  auto* mode = find<SegmentedBase>("qor-stomp-mode");
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->content().labels, (QStringList{"PRESET", "STOMP"}));
  EXPECT_EQ(mode->content().selected, 1) << "a mode above the choices shows the last";
  EXPECT_EQ(find<QorRow>("qor-stomp-mode-row")->labelView()->text(), "Mode");
}

TEST_F(QorSettingsViewsTest, APedalWithoutStompHasAnEmptyStompCard) {
  // A given 0 replaces the capability word; leaving the parameter out would keep the pedal's own.
  open(QorMockVariant::qor15, DeviceModel::cinderVane, {}, 0);
  host(new QorStompSection(*container));
  EXPECT_FALSE(shown("qor-stomp-section")) << "no STOMP capability: an empty card";
  host(new QorStompChip(*container));
  EXPECT_FALSE(shown("qor-stomp-chip"));
}

TEST_F(QorSettingsViewsTest, KeysCardFollowsSetting38) {
  open(QorMockVariant::torvane2Qor15, DeviceModel::torvane2, {{sid(QorSetting::abcKeys), 4}});
  host(new QorT2KeysSection(*container));
  auto* choice = find<SegmentedBase>("qor-t2-keys-choice");
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->content().selected, 0) << "a stored 4 reads as 3 PRESETS";
  EXPECT_EQ(find<QorRow>("qor-t2-keys-row")->captionView()->text(), "A P01–P03 · B P04–P06 · C P07–P09");
  // Picking index 1 writes value 01 to setting 38, which is 26 in hex. The stored 4 is only shown
  // as the first choice; the pick is the sole write.
  choice->content().onPick(1);
  advance();
  EXPECT_EQ(writes(), (std::vector<std::string>{"11 2A 26 01"}));
}

// ---- display and I/O ----

TEST_F(QorSettingsViewsTest, DirectMonitorReadsOnWithoutItsSetting) {
  open(QorMockVariant::qor15, DeviceModel::cinderVane, {}, 0x20 | 0x40);
  // open() can replace or add settings but not remove one, so the list is filtered afterwards on
  // the pedal itself.
  QorInfo info = *pedal1->pedal->info();
  std::vector<std::pair<int, int>> kept;
  for (const auto& s : info.settings) {
    if (s.first != sid(QorSetting::directMonitor)) kept.push_back(s);
  }
  info.settings = kept;
  pedal1->pedal->setInfo(info);
  // The controller still holds the info it read in open(). It has to read again before the card is
  // built, or the removed setting would still be seen.
  auto refreshed = begin(controller().refreshInfo());
  advance(5s);
  host(new QorIoCard(*container));
  auto* toggle = find<ZumbToggle>("qor-direct-monitor");
  ASSERT_NE(toggle, nullptr);
  EXPECT_TRUE(toggle->params().value);
}

TEST_F(QorSettingsViewsTest, TheBrightnessKnobSendsOneRequestAfterThePause) {
  open(QorMockVariant::qor15, DeviceModel::cinderVane);
  auto* knob = host(new QorBrightnessKnob(*container, 40));
  // Counts from here, so a brightness message taken during open() cannot spoil the result.
  const std::size_t before = brightnessWrites().size();
  // Four turns 100 ms apart: 400 ms go by after the first one without a write. What goes out later
  // is one message with the last value, 80, and none for 50, 60 or 70.
  for (int v : {50, 60, 70, 80}) {
    knob->knob()->params().onChanged(v);
    advance(100ms);
  }
  EXPECT_EQ(brightnessWrites().size(), before) << "still turning";
  advance(350ms);
  advance(5s);
  EXPECT_EQ(brightnessWrites().size(), before + 1);
  EXPECT_EQ(controller().currentBrightness(), 80);
}

TEST_F(QorSettingsViewsTest, AWaitingBrightnessGoesWhenTheKnobCloses) {
  open(QorMockVariant::qor15, DeviceModel::cinderVane);
  auto* knob = host(new QorBrightnessKnob(*container, 40));
  const std::size_t before = brightnessWrites().size();
  knob->knob()->params().onChanged(70);
  advance(100ms);
  // Closes the card 100 ms after the turn, before the pause has run out. The knob is deleted with
  // its plate, so from here on the test asks only the pedal and the controller.
  delete plate;
  plate = nullptr;
  section = nullptr;
  advance(5s);
  EXPECT_EQ(brightnessWrites().size(), before + 1) << "the user saw 70 %";
  EXPECT_EQ(controller().currentBrightness(), 70);
}

TEST_F(QorSettingsViewsTest, WithoutTheRiskNoticeAWaitingBrightnessIsDropped) {
  // The accepted notice is the only difference from the test before, so it alone decides whether
  // closing sends or drops the waiting value.
  open(QorMockVariant::qor15, DeviceModel::cinderVane, {}, std::nullopt, false);
  auto* knob = host(new QorBrightnessKnob(*container, 40));
  const std::size_t before = brightnessWrites().size();
  knob->knob()->params().onChanged(70);
  advance(100ms);
  delete plate;
  plate = nullptr;
  section = nullptr;
  advance(5s);
  EXPECT_EQ(brightnessWrites().size(), before);
}

TEST_F(QorSettingsViewsTest, ThemesNameTheLastOneMossLcd) {
  // The names are static, so this test needs neither a pedal nor a window.
  EXPECT_EQ(QorDisplayCard::themeNames().size(), 6U);
  EXPECT_EQ(QorDisplayCard::themeNames().back(), "Moss LCD");
}

TEST_F(QorSettingsViewsTest, AnEmberCrateCallsItsBrightnessLightAndKeepsIt) {
  open(QorMockVariant::emberCrateQor15, DeviceModel::emberCrate);
  container->set(globalSettingsProvider, std::optional<GlobalSettings>(GlobalSettings{}));
  host(new QorDisplayCard(*container));
  auto* row = find<QorRow>("qor-brightness-row");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->labelView()->text(), "Light");
  EXPECT_EQ(row->captionView()->text(), "Kept after a restart");
  EXPECT_EQ(row->infoButton(), nullptr);
  // Set while the card is already up, so the toggle has to follow the change and not just its
  // first state.
  container->set(presetLoadingProvider, true);
  settle();
  EXPECT_FALSE(find<ZumbToggle>("qor-eco")->params().onChanged) << "ECO waits while a preset loads";
}

// ---- the Global EQ ----

class QorGeqCardTest : public QorSettingsEnv {
 protected:
  // Builds the card and waits for the reads, since the knobs, the model and the slots are checked
  // against what the pedal holds. geq is set before the ASSERT, which leaves only this helper when
  // it fails.
  void openGeq(bool riskAccepted = true) {
    open(QorMockVariant::qor15, DeviceModel::cinderVane, {}, std::nullopt, riskAccepted);
    geq = host(new QorGlobalEqSection(*container));
    advance(5s);  // the reads
    ASSERT_TRUE(container->read(qorGeqProvider)) << "the Global EQ was read";
  }
  std::vector<std::string> geqWrites() const { return pedal1->taken(0x11, 0x3A); }
  KnobControl* firstKnob() const { return geq->findChild<KnobControl*>(); }

  // Owned by the plate, not by the test: after the plate is deleted or host() is called again this
  // pointer must not be used.
  QorGlobalEqSection* geq = nullptr;
};

// The chips keep their least width of 92 and "Copy to…" its whole label: in the settings
// dialog's width the buttons go under the chips; a wider card holds all on one line. Screen
// readers hear which chip is the active slot.
TEST_F(QorGeqCardTest, TheSlotBarKeepsItsChipsAndCopyToWholeAndMarksTheActiveChip) {
  openGeq();
  auto* bar = geq->findChild<QorGeqSlotBar*>("qor-geq-slot-bar");
  ASSERT_NE(bar, nullptr);
  for (const auto& [width, oneLine] : std::vector<std::pair<int, bool>>{{400, false}, {620, true}}) {
    SCOPED_TRACE(width);
    // Replaces the card that openGeq() made, so geq and the first bar are gone from here on. The
    // new bar is looked up through section, which host() has just set.
    host(new QorGlobalEqSection(*container), width);
    advance(1s);
    bar = section->findChild<QorGeqSlotBar*>("qor-geq-slot-bar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->oneLine(bar->width()), oneLine);
    for (const test::TextCut& cut : test::textCuts(bar)) ADD_FAILURE() << cut.describe();
    auto* copy = bar->findChild<ZumbButton*>("qor-geq-copy");
    ASSERT_NE(copy, nullptr);
    // A chip's name goes on with its slot number, as in "qor-geq-slot-2 EQ 2". The digit in the
    // pattern keeps the bar itself, "qor-geq-slot-bar", out of the list.
    const QList<QWidget*> chips = bar->findChildren<QWidget*>(QRegularExpression("^qor-geq-slot-\\d"));
    ASSERT_EQ(chips.size(), 4);
    for (QWidget* chip : chips) {
      EXPECT_GE(chip->width(), 92);
      EXPECT_LE(chip->geometry().right(), bar->width());
      // One comparison covers both layouts: at 400 the copy button has to start at or below the
      // chip's bottom edge, at 620 it must not.
      EXPECT_EQ(copy->y() >= chip->geometry().bottom(), !oneLine) << "the buttons under the chips";
    }
    int selected = 0;
    for (QWidget* chip : chips) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(chip);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->role(), QAccessible::Button);
      EXPECT_TRUE(a->text(QAccessible::Name).startsWith("Global EQ slot "));
      EXPECT_TRUE(a->state().selectable);
      // Only a selected chip gets the name check; the count after the loop then proves that there
      // was exactly one.
      if (!a->state().selected) continue;
      ++selected;
      EXPECT_TRUE(a->text(QAccessible::Name).startsWith("Global EQ slot 1 "));
    }
    EXPECT_EQ(selected, 1) << "the active slot, and only it";
  }
}

TEST_F(QorGeqCardTest, AKnobTurnedOnAndOnSendsOneWriteAfterThePause) {
  openGeq();
  KnobControl* knob = firstKnob();
  ASSERT_NE(knob, nullptr);
  // Kept once before the loop, so the five turns ask for one to five steps above the same start.
  const double start = knob->params().value;
  for (int i = 1; i <= 5; ++i) {
    knob->params().onChanged(start + i * knob->params().step);
    advance(100ms);
  }
  // 500 ms have passed since the first turn and nothing was sent; the edit is held in the card, as
  // pending() tells.
  EXPECT_TRUE(geqWrites().empty());
  EXPECT_TRUE(geq->pending());
  advance(300ms);
  // Time for the pedal to answer the write, after which the card no longer holds an edit of its
  // own.
  advance(5s);
  EXPECT_EQ(geqWrites().size(), 1U);
  EXPECT_FALSE(geq->pending()) << "the pedal's state shows again";
}

TEST_F(QorGeqCardTest, TwoCommitsTenMillisecondsApartSendOneWriteThenTheLatest) {
  openGeq();
  // A pedal that does not answer keeps the first write running (with its repeats) for a while.
  pedal1->answers[{0x11, 0x3A}] = {AnsweringPedalWire::Answer::silent};
  auto* onSwitch = geq->findChild<ZumbToggle*>("qor-geq-on");
  ASSERT_NE(onSwitch, nullptr);
  const bool on = onSwitch->params().value;
  // This first commit starts a write that gets no answer. The two commits after it have to wait,
  // and the second of them replaces the first.
  onSwitch->params().onChanged(!on);
  advance(10ms);
  onSwitch->params().onChanged(on);
  advance(10ms);
  auto* model = geq->findChild<DropdownBase*>("qor-geq-model");
  // Picks an entry other than the selected one: index 1 when 0 is selected or nothing is,
  // otherwise index 0.
  pick(model, model->entries().labels.value(model->entries().selected.value_or(0) == 0 ? 1 : 0));  // the latest
  advance(10ms);
  EXPECT_EQ(geqWrites().size(), 1U) << "one write at a time";
  advance(30s);
  // Folds neighbouring equal messages into one, so the repeats of an unanswered write count as a
  // single write.
  std::vector<std::string> distinct;
  for (const std::string& sent : geqWrites()) {
    if (distinct.empty() || distinct.back() != sent) distinct.push_back(sent);
  }
  ASSERT_EQ(distinct.size(), 2U) << "the running one (with its repeats), then only the latest";
  // In "11 3A 01 02" the characters from 6 are the on byte and those from 9 the model byte. The
  // first write carried the flipped switch, so a Global EQ that was on shows 00 here.
  EXPECT_EQ(distinct[0].substr(6, 2), on ? "00" : "01") << distinct[0];
  EXPECT_NE(distinct[1].substr(9, 2), distinct[0].substr(9, 2)) << "the model change: " << distinct[1];
  advance(30s);
}

TEST_F(QorGeqCardTest, AnEditWaitingWhenTheCardClosesIsSentWithTheNoticeAccepted) {
  openGeq();
  KnobControl* knob = firstKnob();
  knob->params().onChanged(knob->params().value + knob->params().step);
  advance(100ms);
  // The edit is 100 ms old and still waiting. The knob and geq are deleted with the plate, so only
  // the pedal's list is read afterwards.
  delete plate;
  plate = nullptr;
  section = nullptr;
  advance(10s);
  EXPECT_EQ(geqWrites().size(), 1U);
}

TEST_F(QorGeqCardTest, AnEditWaitingWhenTheCardClosesIsDroppedWithoutTheNotice) {
  // The Global EQ is read even without the notice, so openGeq() still passes its own check; it is
  // the waiting write that is held back.
  openGeq(false);
  KnobControl* knob = firstKnob();
  knob->params().onChanged(knob->params().value + knob->params().step);
  advance(100ms);
  delete plate;
  plate = nullptr;
  section = nullptr;
  advance(10s);
  EXPECT_TRUE(geqWrites().empty());
}

TEST_F(QorGeqCardTest, AModelChangeWritesAtOnceWithItsDefaults) {
  openGeq();
  auto* model = geq->findChild<DropdownBase*>("qor-geq-model");
  ASSERT_NE(model, nullptr);
  // Chosen relative to the current selection, so the pick is a real change whatever model the
  // pedal starts with.
  const QString other = model->entries().labels.value(model->entries().selected.value_or(0) == 0 ? 1 : 0);
  pick(model, other);
  advance(5s);
  // The model and the values share one message, so a new model with its defaults takes one write
  // and not one per knob.
  EXPECT_EQ(geqWrites().size(), 1U);
}


TEST_F(QorGeqCardTest, AKnobMoveThenASlotTapWritesTheEqFirstThenRecalls) {
  openGeq();
  ASSERT_TRUE(container->read(qorGeqSlotsProvider)) << "the slots were read";
  KnobControl* knob = firstKnob();
  knob->params().onChanged(knob->params().value + knob->params().step);
  advance(100ms);
  // The chip's object name holds the slot number and the name read from the pedal, which is why
  // the slots have to be there first.
  QWidget* chip = geq->findChild<QWidget*>("qor-geq-slot-2 EQ 2");
  ASSERT_NE(chip, nullptr);
  QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
  advance(10s);
  const std::vector<Millis> eq = pedal1->takenAt(0x11, 0x3A);
  std::vector<Millis> recalls;
  for (const Heard& h : pedal1->heard) {
    // 11 18 serves several slot commands, so the third byte, 03, picks out the recalls. The size
    // is tested first because the indexes need three bytes.
    if (h.message.size() >= 3 && h.message[0] == 0x11 && h.message[1] == 0x18 && h.message[2] == 0x03) recalls.push_back(h.at);
  }
  ASSERT_EQ(eq.size(), 1U);
  ASSERT_EQ(recalls.size(), 1U);
  // Strictly earlier, not in the same instant. If the recall went first, the waiting edit would
  // land in the slot just recalled.
  EXPECT_LT(eq[0], recalls[0]) << "the pedal has the shown values before the slot changes";
}

TEST_F(QorGeqCardTest, ACinderVaneWithoutExtraKnobsStillShowsItsModelLast) {
  // Has to come before openGeq(), as overrides are collected first and the container is made with
  // them.
  extraOverrides.push_back(qorFxExtrasSupportedProvider.overrideWithValue(false));
  openGeq();
  // Puts a state with the Bass EQ straight into the provider. Its model has to be added to the end
  // of the offered list, otherwise the dropdown would have no entry to show for it.
  container->set(qorGeqProvider, std::optional<QorGeqState>(QorGeqState{.on = true, .model = QorGeqModel::bassEq, .values = {}}));
  settle();
  auto* model = geq->findChild<DropdownBase*>("qor-geq-model");
  ASSERT_NE(model, nullptr);
  const QStringList labels = model->entries().labels;
  EXPECT_FALSE(labels.contains("GT EQ 2")) << "not offered";
  ASSERT_FALSE(labels.isEmpty());
  EXPECT_EQ(labels.back(), "Bass EQ") << "the pedal's model, last";
  EXPECT_EQ(model->shownLabel(), "Bass EQ");
}

TEST_F(QorGeqCardTest, CopyingWithAnEditStillWaitingCopiesTheValuesAsShown) {
  openGeq();
  KnobControl* knob = firstKnob();
  knob->params().onChanged(knob->params().value + knob->params().step);
  advance(100ms);
  QWidget* copy = geq->findChild<QWidget*>("qor-geq-copy");
  ASSERT_NE(copy, nullptr);
  QTest::mouseClick(copy, Qt::LeftButton, {}, copy->rect().center());
  advance(1s);
  // Searched from the window, since the choice of target slots is a dialog and not a child of the
  // card.
  QWidget* target = find("qor-geq-copy-to-1");
  ASSERT_NE(target, nullptr);
  QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
  advance(10s);
  const std::vector<std::string> eq = geqWrites();
  std::vector<std::string> stores;
  for (const std::string& m : pedal1->taken(0x11, 0x18)) {
    // Keeps the stores, whose third byte is 01, and leaves out other slot commands.
    if (m.rfind("11 18 01", 0) == 0) stores.push_back(m);
  }
  ASSERT_EQ(eq.size(), 1U) << "the waiting edit went first";
  ASSERT_EQ(stores.size(), 1U);
  EXPECT_EQ(stores[0].substr(0, 11), "11 18 01 01");
  // "11 18 01 01 " is 12 characters and "11 3A " is 6; what follows in both is the Global EQ
  // itself. Equal rests mean that the slot got the edited values and not those from before the
  // turn.
  EXPECT_EQ(stores[0].substr(12), eq[0].substr(6)) << "the slot got the values as shown";
}

TEST_F(QorSettingsViewsTest, TheSlotNameFieldKeepsPlainAsciiWithinTheLongestName) {
  open(QorMockVariant::qor15, DeviceModel::cinderVane);
  std::optional<QString> answered;
  auto* dialog = host(new QorGeqSlotNameDialog(
      1, QStringLiteral("Caf\u00e9 Roma"), 8, [&](QString name) { answered = name; }, [] {}));
  QLineEdit* editor = dialog->findChild<ZumbField*>("qor-geq-name-field")->editor();
  EXPECT_EQ(editor->text(), "Caf Roma") << "the accent is dropped from the start name";
  auto* ok = dialog->findChild<ZumbButton*>("qor-geq-name-ok");
  editor->clear();
  QTest::keyClicks(editor, QStringLiteral("B"));
  // The accented letter is sent as a key event made by hand, with the letter as its text, so it
  // takes the path of typed input and not of setText().
  QKeyEvent accented(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\u00e4"));
  QApplication::sendEvent(editor, &accented);
  QTest::keyClicks(editor, QStringLiteral("r Roma Nord"));
  settle();
  // "B" and "r Roma Nord" make "Br Roma Nord", of which the first 8 characters stay. The last of
  // them is a blank, which the counter includes.
  EXPECT_EQ(editor->text(), "Br Roma ") << "no accents, never past 8";
  EXPECT_EQ(dialog->findChild<KitText*>("qor-geq-name-counter")->text(), "8/8");
  ASSERT_TRUE(ok->params().onPressed);
  ok->params().onPressed();
  // The blank at the end is cut only when the name is handed over, so the field shows 8 characters
  // and the answer has 7.
  EXPECT_EQ(answered, "Br Roma") << "trimmed";
  editor->clear();
  QTest::keyClicks(editor, QStringLiteral("   "));
  settle();
  // Blanks trim to nothing, so the button has to be disabled although the field is not empty.
  EXPECT_FALSE(ok->params().onPressed) << "a name of blanks";
}

}  // namespace
}  // namespace zumbralo::testing
