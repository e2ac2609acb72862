/*
 * Tests the rows and one-line summaries of the pedal's global settings against a fake pedal. The
 * summary tests call plain functions or listen to a container. The row tests build a widget in a
 * window, operate a control, let virtual time pass, then compare the frames sent since the last
 * mark and what the control shows. Where a settings card hosts the rows, a write goes round:
 * control, frame, stored settings, card, row, so a control's new value proves the whole path.
 * Tests that build more than once drop the window before each new build.
 */
#include "zumbralo/ui/kit/settings_rows.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/state/preset_editor_env.h"
#include "tests/support/clock_environment.h"
#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/settings_card.h"
#include "zumbralo/model/stock_write_frames.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/knob_control.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// The starting point of most tests. Fields not set here keep their defaults, and a test that needs
// another value takes a copy with copyWith().
GlobalSettings pedalSettings() {
  GlobalSettings s;
  s.inputLevel = 3;
  s.fxRecLevel = 0;
  s.btRecLevel = -2;
  s.monitorLevel = 5;
  s.mode = 0;
  s.reamp = 0;
  s.backlight = 7;
  return s;
}

// A custom firmware that announces an Ember Crate, with the screen brightness in its info.
QorState emberCrateQor(int brightness) {
  // Both optionals have to be filled: without info there is neither a version to recognise the
  // family by nor a list of settings.
  QorState state;
  state.caps.emplace();
  state.caps->info.emplace();
  state.caps->info->version = "EC-Qor0.5";
  // The id 2 is the one noted() looks up again, so a test can see whether a write changed this
  // entry.
  state.caps->info->settings = {{2, brightness}};
  return state;
}

// The rows in a settings card over the preset editor's fake pedal; the card passes them every new
// value of the stored settings, as the settings dialog does.
class SettingsRowsTest : public state_test::PresetEditorTest {
 protected:
  // The rows refer to the container, so the window goes while the base fixture that holds it is
  // still intact.
  ~SettingsRowsTest() override { w.reset(); }

  // The pedal connected, the stored settings and an empty window.
  void openWith(std::optional<GlobalSettings> settings) {
    // The stored settings are set before a card exists, so a card made afterwards begins with
    // them, or with its reading placeholder when they are empty.
    open({state_test::scriptedQorController()});
    set(globalSettingsProvider, settings);
    w = std::make_unique<test::KitWindow>(QSize{700, 760}, false, "graphite", 0, sharedClock);
  }
  // The card calls make once, for the first settings it sees; later values reach the same rows
  // through setSettings(). A test can therefore keep pointers to the rows across a write.
  void build(test::SettingsCard::Make make, std::optional<GlobalSettings> settings = pedalSettings(), int width = 440) {
    openWith(std::move(settings));
    host(new test::SettingsCard(*container, std::move(make)), width);
  }
  // The mark comes last, so framesSinceMark() leaves out whatever was sent while the container and
  // the widgets were set up.
  void host(QWidget* widget, int width = 440) {
    shown = widget;
    shown->setFixedWidth(width);
    w->add(shown);
    relayout();
    mark();
  }
  // Delivers the pending layout requests at once. Without that, adjustSize() could still work from
  // the size hints from before rows were added, removed or hidden.
  void relayout() {
    w->settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    shown->adjustSize();
  }
  // The cast relies on the scripted controller that openWith() puts into the container.
  void publish(QorState state) {
    static_cast<state_test::ScriptedQorController&>(container->notifier(qorControllerProvider)).publish(std::move(state));
    w->settle();
  }
  // The brightness as the firmware info has it, or nothing while no capabilities or no info are
  // known.
  std::optional<int> noted() {
    const QorState state = read(qorControllerProvider);
    return state.caps && state.caps->info ? state.caps->info->setting(2) : std::nullopt;
  }

  template <typename T = QWidget>
  T* find(const QString& key) const {
    return w->window->findChild<T*>(key);
  }
  // Clicks the segment near its corner, then waits for the write to come back as a stored setting.
  void tapSegment(const char* key, int index) {
    QTest::mouseClick(find<SegmentedBase>(key)->segments().at(index), Qt::LeftButton, {}, {5, 5});
    sent();
  }
  void tap(const char* key) {
    QTest::mouseClick(find(key), Qt::LeftButton, {}, {5, 5});
    sent();
  }
  // Opens the menu first, since its rows are clickable only then. A menu that stays shut ends this
  // helper but not the calling test.
  void pick(const char* key, int row) {
    auto* dropdown = find<DropdownBase>(key);
    dropdown->toggle();
    ASSERT_TRUE(dropdown->menu()) << key << " did not open";
    QTest::mouseClick(dropdown->menu()->rows().at(row), Qt::LeftButton, {}, {10, 10});
    sent();
  }
  // Goes through the knob's text entry, which gives an exact value where a drag would depend on
  // pixels.
  void type(const char* key, const char* text) {
    auto* knob = find<KnobControl>(key);
    knob->startEdit();
    knob->controller().setText(text);
    knob->commit();
    sent();
  }
  // Lets the written frame reach the pedal and the card show the stored settings.
  void sent() {
    // Half a second of virtual time, then a new layout, because a changed setting can swap the
    // rows themselves, as the jack type does.
    w->advance(500ms);
    relayout();
  }
  // Upper case to match the form in which framesSinceMark() lists the frames.
  static std::string tagged(int low, int high, int value) {
    return upper(GlobalSettingWriter::dumpRecord(low, high, value));
  }

  std::unique_ptr<test::KitWindow> w;
  // Set anew by host() for each build and not deleted through this pointer.
  QWidget* shown = nullptr;
};

// ---- summaries ----

TEST(GlobalSettingsSummaries, EachSettingReadsAsOneLine) {
  GlobalSettings s = pedalSettings();
  EXPECT_EQ(levelsSummary(s, false), "Input 3 dB · FX Rec 0 · BT Rec -2 · Monitor 5");
  EXPECT_EQ(levelsSummary(s, true), "Input 3 dB · FX Rec 0") << "the NAM edition has two levels";
  EXPECT_EQ(levelsSummary(s.copyWith({.inputLevel = -20}), true), "Input -20 dB · FX Rec 0");

  struct Usb {
    int mode, reamp;
    const char* text;
  };
  // Mode 0 reads as DRY, while 1, 2 and even -1 read as WET. Re-amp is ON for 1; a 2 reads as OFF,
  // so the value is not treated as a mere non-zero flag.
  for (const Usb& c : {Usb{0, 0, "Rec DRY · Re-amp OFF"}, Usb{1, 1, "Rec WET · Re-amp ON"},
                       Usb{2, 0, "Rec WET · Re-amp OFF"}, Usb{-1, 2, "Rec WET · Re-amp OFF"}}) {
    EXPECT_EQ(usbSummary(s.copyWith({.mode = c.mode, .reamp = c.reamp})), c.text);
  }

  EXPECT_EQ(bootSummary(s.copyWith({.powerConfirm = 1})), "Power-on confirm ON");
  // As with re-amp, 2 is not taken for ON.
  EXPECT_EQ(bootSummary(s.copyWith({.powerConfirm = 2})), "Power-on confirm OFF");
  struct Power {
    int confirm, battOnly;
    bool kept;
    const char* text;
  };
  // "(kept)" is added to a Batt Only that is ON: the third case passes kept as true as well, but
  // has nothing to keep.
  for (const Power& c : {Power{1, 1, true, "Confirm ON · Batt Only ON (kept)"},
                         Power{1, 1, false, "Confirm ON · Batt Only ON"},
                         Power{0, 0, true, "Confirm OFF · Batt Only OFF"}}) {
    EXPECT_EQ(powerSummary(s.copyWith({.powerConfirm = c.confirm, .battOnly = c.battOnly}), c.kept), c.text);
  }
}

TEST(GlobalSettingsSummaries, TheJackReadsByItsTypeAndATargetOutOfRangeShowsTheNearestEntry) {
  struct Case {
    int type, target, target2;
    bool pedalA;
    const char* text;
  };
  // Type 0 is EXP, 1 is SingleFS, and both 2 and 7 read as DualFS. Targets are clamped to the list
  // of their type: 8 gives RVB, the last EXP entry, -3 gives VOL, the first, and 40 gives Tuner.
  // Pedal A replaces the target for EXP alone; the footswitch types ignore it. The second target
  // matters just for DualFS, where 3 and 17 read as "NR / Tuner".
  for (const Case& c : {
           Case{0, 6, 0, false, "EXP · Target DLY"},
           Case{0, 6, 0, true, "EXP · Pedal A"},
           Case{0, 8, 0, false, "EXP · Target RVB"},
           Case{0, -3, 0, false, "EXP · Target VOL"},
           Case{1, 2, 0, false, "SingleFS · Tap Tempo"},
           Case{1, 2, 0, true, "SingleFS · Tap Tempo"},
           Case{2, 3, 17, true, "DualFS · NR / Tuner"},
           Case{2, 40, 0, false, "DualFS · Tuner / Preset-"},
           Case{7, 0, 1, false, "DualFS · Preset- / Preset+"},
       }) {
    SCOPED_TRACE(c.text);
    GlobalSettings s = pedalSettings().copyWith({.expFsType = c.type, .expFsTarget = c.target, .expFsTarget2 = c.target2});
    EXPECT_EQ(expFsSummary(s, c.pedalA), c.text);
  }
}

// The by-value parameter is stored in the coroutine, so the wait does not depend on the caller's
// variable.
QCoro::Task<std::shared_ptr<const DataAssets>> assetsWhenReady(Completer<std::shared_ptr<const DataAssets>> ready) {
  co_return co_await ready;
}

TEST(GlobalSettingsSummaries, TheDeviceIsNamedByItsMemberNameUntilTheAssetsLoadAndFollowsItsProviders) {
  auto clock = std::make_shared<VirtualClock>();
  Completer<std::shared_ptr<const DataAssets>> ready;
  ProviderContainer container({overrideClock(clock), state_test::scriptedQorController(),
                               dataAssetsProvider.overrideWith([ready](Ref&) { return assetsWhenReady(ready); })});
  QObject owner;
  std::vector<std::string> shown;
  // The callback runs once during the binding, which is why shown.back() can be read on the next
  // line, and again as the providers behind the text change.
  bindDeviceSummary(&owner, container, [&shown](const std::string& text) { shown.push_back(text); });
  EXPECT_EQ(shown.back(), "unknown (auto) · stock firmware");
  container.set(deviceModelOverrideProvider, std::optional<DeviceModel>(DeviceModel::torvane2));
  EXPECT_EQ(shown.back(), "torvane2 (manual) · stock firmware") << "still while the assets load";

  ready.complete(state_test::shippedAssets());
  const DeviceCapabilities& caps = state_test::shippedAssets()->capabilities;
  EXPECT_EQ(shown.back(), caps.displayName(DeviceModel::torvane2) + " (manual) · stock firmware");

  // A custom firmware that announces its family wins over the user's choice.
  static_cast<state_test::ScriptedQorController&>(container.notifier(qorControllerProvider)).publish(emberCrateQor(50));
  // The name comes from the firmware, yet the text still says manual: that word tells whether a
  // choice is stored, not whether it won. Clearing the choice below turns it into auto under the
  // same name.
  EXPECT_EQ(shown.back(), caps.displayName(DeviceModel::emberCrate) + " (manual) · Ember Crate Qor 0.5");
  container.set(deviceModelOverrideProvider, std::optional<DeviceModel>());
  EXPECT_EQ(shown.back(), caps.displayName(DeviceModel::emberCrate) + " (auto) · Ember Crate Qor 0.5");
  // The summary asked for directly has to agree with the last one that was pushed.
  EXPECT_EQ(deviceSummary(container), shown.back());

  // Capabilities without long names or info are no custom firmware yet.
  QorState probed;
  // The choice was cleared above and these capabilities announce no family, so the name falls back
  // to unknown.
  probed.caps.emplace();
  static_cast<state_test::ScriptedQorController&>(container.notifier(qorControllerProvider)).publish(probed);
  EXPECT_EQ(shown.back(), caps.displayName(DeviceModel::unknown) + " (auto) · stock firmware");
}

// ---- rows ----

TEST_F(SettingsRowsTest, TheCardShowsReadingUntilTheSettingsAreKnown) {
  // Starts with no stored settings, so the card holds its placeholder and has not called make yet.
  // The first value removes the placeholder and creates the rows, which must also be shown
  // explicitly, as the window is already open.
  build([this](const GlobalSettings& s) { return new SettingsUsbRows(*container, s); }, std::nullopt);
  ASSERT_TRUE(find("settings-reading"));
  EXPECT_EQ(find<KitText>("settings-reading-text")->text(), "Reading settings…");
  EXPECT_FALSE(find("usb-rows"));
  set(globalSettingsProvider, std::optional<GlobalSettings>(pedalSettings()));
  relayout();
  EXPECT_FALSE(find("settings-reading"));
  ASSERT_TRUE(find("usb-rows"));
  EXPECT_TRUE(find("usb-rows")->isVisible());
}

TEST_F(SettingsRowsTest, TheNamEditionHasTwoLevelKnobsAndAKnobWritesItsRoundedLevel) {
  for (bool nam : {true, false}) {
    SCOPED_TRACE(nam ? "NAM edition" : "stock");
    build([this, nam](const GlobalSettings& s) { return new SettingsLevelsRow(*container, s, nam); });
    auto* row = find<SettingsLevelsRow>("levels-row");
    std::vector<QString> labels;
    std::vector<double> values;
    for (KnobControl* knob : row->knobs()) {
      labels.push_back(knob->params().label);
      values.push_back(knob->params().value);
      EXPECT_EQ(knob->params().size, 72);
      EXPECT_EQ(knob->params().min, -20);
      EXPECT_EQ(knob->params().max, 20);
    }
    if (nam) {
      EXPECT_EQ(labels, (std::vector<QString>{"Input", "FX Rec"}));
      EXPECT_EQ(values, (std::vector<double>{3, 0}));
    } else {
      EXPECT_EQ(labels, (std::vector<QString>{"Input", "FX Rec", "BT Rec", "Monitor"}));
      EXPECT_EQ(values, (std::vector<double>{3, 0, -2, 5}));
    }
    EXPECT_EQ(row->knobs().front()->readoutText(), "3 dB");

    // -7.6 is rounded to the nearest whole level, -8, rather than cut to -7. The expected frame
    // comes from the shipped command assets, so it does not depend on the row's own way of
    // building it.
    type("level-fxRecLevel", "-7.6");
    EXPECT_EQ(framesSinceMark(),
              (std::vector<std::string>{*state_test::shippedAssets()->commands.globalCommand("fxRecLevel", -8)}));
    EXPECT_EQ(read(globalSettingsProvider)->fxRecLevel, -8);
    EXPECT_EQ(find<KnobControl>("level-fxRecLevel")->params().value, -8) << "the card passed the stored level";
    w.reset();
  }
}

TEST_F(SettingsRowsTest, TheLevelRowSpreadsItsKnobsFrom380PxAndSharesTheWidthBelow) {
  openWith(pedalSettings());
  // Made without a card, since this test is about geometry and the stored settings do not change
  // in it.
  auto* row = new SettingsLevelsRow(*container, pedalSettings(), false);
  host(row);
  // As a card lays it out: the width it offers, the height the row asks for at that width.
  const auto at = [this, row](int width) {
    // The width goes in first: the height is asked for at that width because shrunken knobs make
    // the row lower.
    row->setFixedSize(width, row->heightForWidth(width));
    w->settle();
  };
  at(380);
  // A reference to the row's own list, so the checks after each resize read the same knobs at
  // their new places.
  const std::vector<KnobControl*>& knobs = row->knobs();
  EXPECT_EQ(knobs.front()->geometry().left(), 0) << "the first at the left edge";
  // QRect::right() is left + width - 1, so the last pixel of a 380 px row is 379.
  EXPECT_EQ(knobs.back()->geometry().right(), 379) << "the last at the right edge";
  // Because right() is the last pixel inside, two touching knobs would give a gap of 1. That is
  // why real space between them is checked as more than 1, and the tolerance of 1 in the loop is
  // for rounding to whole pixels.
  const int gap = knobs[1]->geometry().left() - knobs[0]->geometry().right();
  for (std::size_t i = 1; i + 1 < knobs.size(); ++i) {
    EXPECT_NEAR(knobs[i + 1]->geometry().left() - knobs[i]->geometry().right(), gap, 1) << "equal space between them";
  }
  EXPECT_GT(gap, 1);
  EXPECT_EQ(knobs.front()->geometry().top(), SettingsLevelsRow::padding);
  EXPECT_EQ(row->height(), 2 * SettingsLevelsRow::padding + knobs.front()->height());

  at(379);
  // 379 / 4 = 94.75, so the knobs should be centred at about 47.4, 142.1, 236.9 and 331.6. The + 1
  // in the loop makes up for right() being one pixel short of the true edge.
  const double share = 379.0 / 4;
  for (std::size_t i = 0; i < knobs.size(); ++i) {
    const QRect knob = knobs[i]->geometry();
    EXPECT_NEAR((knob.left() + knob.right() + 1) / 2.0, share * (static_cast<double>(i) + 0.5), 1)
        << "centred in its share " << i;
    EXPECT_EQ(knobs[i]->params().size, 72) << "four knobs fit 379 px unscaled";
  }
  EXPECT_GT(knobs.front()->geometry().left(), 0) << "no longer at the edge";

  // Narrower than four whole knobs: each shrinks into its share, and the row with them.
  const int fullHeight = row->height();
  at(240);
  for (KnobControl* knob : knobs) {
    EXPECT_LT(knob->params().size, 72);
    // A quarter of 240 px is 60, the most a knob may take without reaching into its neighbour's
    // share.
    EXPECT_LE(knob->width(), 60);
  }
  EXPECT_LT(row->height(), fullHeight);
  EXPECT_EQ(row->height(), 2 * SettingsLevelsRow::padding + knobs.front()->height());
  // Widening again shows that the size follows from the current width and that shrinking leaves no
  // lasting effect.
  at(500);
  EXPECT_EQ(knobs.front()->params().size, 72) << "back to full size when there is room";
}

TEST_F(SettingsRowsTest, UsbRecordingAndReampWriteTheirTaggedSettings) {
  build([this](const GlobalSettings& s) { return new SettingsUsbRows(*container, s); });
  EXPECT_EQ(find<QorRow>("usb-rec-row")->captionView()->text(), "What the computer records");
  EXPECT_EQ(find<QorRow>("reamp-row")->captionView()->text(), "USB playback into the effects");
  EXPECT_EQ(find<SegmentedBase>("usb-rec-segments")->content().selected, 0);
  tapSegment("usb-rec-segments", 1);
  tap("reamp-toggle");
  // One frame per action and in the order of the taps; the controls below then show the values
  // that came back through the card.
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{tagged(4, 4, 1), tagged(6, 4, 1)}));
  EXPECT_EQ(find<SegmentedBase>("usb-rec-segments")->content().selected, 1);
  EXPECT_TRUE(find<ZumbToggle>("reamp-toggle")->params().value);
  // Starts the list of frames afresh, so the next expectation holds just the switch back to 0.
  mark();
  tap("reamp-toggle");
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{tagged(6, 4, 0)}));
}

TEST_F(SettingsRowsTest, TheReampRowTellsWhatReampDoesOnThisPedal) {
  // The flag changes the caption and nothing else: both variants send the same frame.
  for (bool torvane2 : {true, false}) {
    build([this, torvane2](const GlobalSettings& s) { return new SettingsReampRow(*container, s, torvane2); });
    EXPECT_EQ(find<QorRow>("reamp-row")->captionView()->text(),
              torvane2 ? "USB playback into the effects · OFF at power-on · while on, USB REC records WET"
                       : "USB playback into the effects · OFF at power-on · ON: the guitar is not heard");
    tap("reamp-toggle");
    EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{tagged(6, 4, 1)}));
    w.reset();
  }
}

TEST_F(SettingsRowsTest, TheJackRowsFollowItsTypeAndPedalAMakesTheTargetANote) {
  struct Case {
    int type;
    bool pedalA;
    std::vector<const char*> rows;
    bool noted;
  };
  // The target 99 lies beyond every list, so the first dropdown has to select its last entry,
  // while the second target, 1, is within range.
  for (const Case& c : {Case{0, false, {"exp-target"}, false}, Case{0, true, {"exp-target"}, true},
                        Case{1, true, {"fs-target"}, false}, Case{2, true, {"fs-func1", "fs-func2"}, false}}) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << (c.pedalA ? ", pedal A" : ""));
    build([this, c](const GlobalSettings& s) { return new SettingsExpFsRows(*container, s, nullptr, c.pedalA); },
          pedalSettings().copyWith({.expFsType = c.type, .expFsTarget = 99, .expFsTarget2 = 1}));
    EXPECT_EQ(find<SegmentedBase>("exp-fs-type-segments")->content().selected, c.type);
    EXPECT_TRUE(find<QorRow>("exp-fs-type-row")->stackedAt(379)) << "the type stacks when narrow";
    for (const char* key : {"exp-target", "fs-target", "fs-func1", "fs-func2"}) {
      // The keys are compared as QString, since == on two const char pointers would compare
      // addresses instead of text.
      const bool wanted = std::find_if(c.rows.begin(), c.rows.end(), [key](const char* k) { return QString(k) == key; }) !=
                          c.rows.end();
      EXPECT_EQ(find(key) != nullptr, wanted) << key;
    }
    auto* first = find<QorRow>(c.rows.front());
    auto* dropdown = find<DropdownBase>(QString(c.rows.front()) + "-dropdown");
    EXPECT_EQ(dropdown->entries().selected, static_cast<int>(dropdown->entries().labels.size()) - 1)
        << "a target beyond the list selects the last entry";
    EXPECT_EQ(dropdown->shownLabel(), c.type == 0 ? "RVB" : "Tuner");
    EXPECT_EQ(dropdown->options().width, 156);
    EXPECT_EQ(dropdown->options().enabled, !c.noted);
    // The note state takes three forms at once: the dropdown is disabled, the row is drawn at half
    // opacity and a caption gives the reason. The toggle below then shows that the menu stays shut
    // too.
    EXPECT_EQ(groupOpacity(first), c.noted ? 0.5 : 1.0);
    if (c.noted) {
      EXPECT_EQ(first->captionView()->text(), "Not used: the jack drives pedal A");
      dropdown->toggle();
      EXPECT_FALSE(dropdown->menuOpen()) << "cannot be changed";
    } else {
      EXPECT_EQ(first->captionView(), nullptr);
    }
    w.reset();
  }
}

TEST_F(SettingsRowsTest, SwitchingToDualFsShowsTwoFunctionsAndTheSecondWritesWithItsFlag) {
  auto* extra = new QWidget;
  extra->setObjectName("ec-exp-jack-row");
  extra->setFixedHeight(20);
  // The extra widget is passed in once, when the card makes the rows. The later switch of type
  // changes those same rows, which have to keep this widget.
  build([this, extra](const GlobalSettings& s) { return new SettingsExpFsRows(*container, s, extra, false); });
  pick("exp-target-dropdown", 3);
  EXPECT_EQ(read(globalSettingsProvider)->expFsTarget, 3);
  tapSegment("exp-fs-type-segments", 2);
  EXPECT_EQ(read(globalSettingsProvider)->expFsType, 2);
  ASSERT_TRUE(find("fs-func1") && find("fs-func2"));
  // Index 3 was picked from the EXP list. After the switch the same stored index is read in the
  // footswitch list, where 3 is NR.
  EXPECT_EQ(find<DropdownBase>("fs-func1-dropdown")->shownLabel(), "NR") << "the target index kept";
  pick("fs-func2-dropdown", 17);
  // The first target, the type and the second target each send one frame of their own; writing the
  // second target leaves the first at 3.
  EXPECT_EQ(framesSinceMark(),
            (std::vector<std::string>{upper(GlobalSettingWriter::registerWrite(23, 1, 3)), tagged(1, 5, 2),
                                      upper(GlobalSettingWriter::registerWrite(22, 4, 17))}));
  EXPECT_EQ(read(globalSettingsProvider)->expFsTarget2, 17);
  EXPECT_EQ(read(globalSettingsProvider)->expFsTarget, 3);
  EXPECT_EQ(find<DropdownBase>("fs-func2-dropdown")->shownLabel(), "Tuner");
  // The extra row stays last, under the rows of the new type.
  EXPECT_GT(extra->geometry().top(), find("fs-func2")->mapTo(extra->parentWidget(), QPoint(0, 0)).y());
}

TEST_F(SettingsRowsTest, TheStockBrightnessCountsInStepsOnAnEmberCrate) {
  struct Case {
    DeviceModel model;
    int backlight;
    const char* shown;
    int written;
  };
  // An Ember Crate stores tens of percent: 7 shows as 70% and setting 40% writes 4. The other
  // models store percent as it is, so 70 shows as 70% and 40 is written. What is shown stays
  // between 10% and 100%, so 0 reads as 10% and 250 as 100%.
  for (const Case& c : {Case{DeviceModel::emberCrate, 7, "70%", 4}, Case{DeviceModel::cinderVane, 70, "70%", 40},
                        Case{DeviceModel::emberCrate, 0, "10%", 4}, Case{DeviceModel::torvane2, 0, "10%", 40},
                        Case{DeviceModel::torvane2, 250, "100%", 40}}) {
    SCOPED_TRACE(testing::Message() << name(c.model) << " " << c.backlight);
    build([this](const GlobalSettings& s) { return new SettingsStockBrightnessKnob(*container, s); },
          pedalSettings().copyWith({.backlight = c.backlight}));
    set(deviceModelOverrideProvider, std::optional<DeviceModel>(c.model));
    // The model is chosen after the knob was built, so the knob has to convert its value anew when
    // the device changes.
    w->settle();
    auto* knob = find<KnobControl>("stock-brightness-knob");
    EXPECT_EQ(knob->readoutText(), c.shown);
    EXPECT_EQ(knob->params().label, "Level");
    EXPECT_EQ(knob->params().size, 64);
    EXPECT_EQ(knob->params().step, 10);
    type("stock-brightness-knob", "40");
    EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{tagged(3, 2, c.written)}));
    // The written 4 or 40 returns through the card and is converted back, so a mismatch between
    // the two directions would show here.
    EXPECT_EQ(knob->readoutText(), "40%") << "from the stored value";
    w.reset();
  }
}

TEST_F(SettingsRowsTest, TheBrightnessShownElsewhereFollowsOnlyAWriteThatWasSent) {
  build([this](const GlobalSettings& s) { return new SettingsStockBrightnessKnob(*container, s); });
  // The published firmware announces an Ember Crate, so no manual choice is needed for 40% to be
  // written as 4. The noted value goes from 50 to 40, in percent.
  publish(emberCrateQor(50));
  type("stock-brightness-knob", "40");
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{tagged(3, 2, 4)}));
  EXPECT_EQ(noted(), 40);

  // While a preset loads the write is refused, and nothing is noted either.
  set(presetLoadingProvider, true);
  mark();
  // Calls the callback directly, past the disabled knob, to show that the write itself is refused
  // while a preset loads.
  find<KnobControl>("stock-brightness-knob")->params().onChanged(90);
  sent();
  EXPECT_EQ(framesSinceMark(), std::vector<std::string>{});
  EXPECT_EQ(noted(), 40);
  set(presetLoadingProvider, false);

  // Loading is over by now, so this write is attempted and fails on the closed connection. The
  // status line reports it, while the noted value, the stored 4 and the knob all stay at 40%.
  run(service()->disconnect());
  type("stock-brightness-knob", "80");
  ASSERT_TRUE(read(presetLoadStatusProvider));
  EXPECT_EQ(read(presetLoadStatusProvider)->rfind("edit failed: ", 0), 0u);
  EXPECT_EQ(noted(), 40) << "the pedal still shows 40";
  EXPECT_EQ(read(globalSettingsProvider)->backlight, 4);
  EXPECT_EQ(find<KnobControl>("stock-brightness-knob")->readoutText(), "40%");
}

TEST_F(SettingsRowsTest, PowerRowsOnAnEmberCrateAddBattOnlyAndANoteOnWhetherItIsKept) {
  // With false there is one row under its long label; with true the labels are short, Batt Only
  // joins in and the note is created.
  build([this](const GlobalSettings& s) { return new SettingsPowerRows(*container, s, false); });
  EXPECT_EQ(find<QorRow>("powerConfirm-row")->labelView()->text(), "Power-on confirm");
  EXPECT_EQ(find<QorRow>("powerConfirm-row")->captionView(), nullptr);
  EXPECT_FALSE(find("battOnly-row"));
  EXPECT_FALSE(find("batt-only-note"));
  tap("powerConfirm-toggle");
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{tagged(5, 2, 1)}));
  w.reset();

  build([this](const GlobalSettings& s) { return new SettingsPowerRows(*container, s, true); });
  EXPECT_EQ(find<QorRow>("powerConfirm-row")->labelView()->text(), "Confirm");
  EXPECT_EQ(find<QorRow>("battOnly-row")->labelView()->text(), "Batt Only");
  auto* note = find<KitText>("batt-only-note");
  ASSERT_TRUE(note);
  // The note is in the tree but hidden. Its visibility depends on the device in effect, not on the
  // flag given to the rows, so choosing the model below reveals the same widget.
  EXPECT_FALSE(note->isVisible()) << "the pedal in effect is no Ember Crate";
  set(deviceModelOverrideProvider, std::optional<DeviceModel>(DeviceModel::emberCrate));
  w->settle();
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->text(), "The stock firmware turns it off at every power-on; the Ember Crate Qor keeps it.");
  EXPECT_EQ(note->color(), qcolor(appTheme(note).inkMuted));
  // The firmware decides the wording: the stock text says that the setting is lost at power-on,
  // and the custom firmware's text says that it is saved.
  publish(emberCrateQor(50));
  EXPECT_EQ(note->text(), "Saved: stays on after power-off. Charging is off while it is on.");
  tap("battOnly-toggle");
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{tagged(6, 2, 1)}));
  EXPECT_TRUE(find<ZumbToggle>("battOnly-toggle")->params().value);
}

// Every control of every row, found by its kind.
struct Controls {
  std::vector<KnobControl*> knobs;
  std::vector<ZumbToggle*> toggles;
  std::vector<SegmentedBase*> segmented;
  std::vector<DropdownBase*> dropdowns;
};

TEST_F(SettingsRowsTest, WhileAPresetLoadsEveryControlIsDisabledAndWritesNothing) {
  // Every row in one group (the stock rows of an Ember Crate and the re-amp row of a Torvane 2).
  openWith(pedalSettings().copyWith({.expFsType = 2}));
  // Read back from the provider, which openWith() has just filled, so the optional holds a value.
  // Type 2 gives the jack two dropdowns instead of one.
  const GlobalSettings s = *read(globalSettingsProvider);
  auto* all = new QWidget;
  auto* column = new QVBoxLayout(all);
  column->addWidget(new SettingsLevelsRow(*container, s, false));
  column->addWidget(new SettingsUsbRows(*container, s));
  column->addWidget(new SettingsReampRow(*container, s, true));
  column->addWidget(new SettingsExpFsRows(*container, s, nullptr, false));
  column->addWidget(new SettingsStockBrightnessKnob(*container, s));
  column->addWidget(new SettingsPowerRows(*container, s, true));
  host(all);
  // Collects the controls again on each pass, so the checks cover those present after the latest
  // change.
  const auto controls = [this] {
    Controls c;
    for (KnobControl* k : w->window->findChildren<KnobControl*>()) c.knobs.push_back(k);
    for (ZumbToggle* t : w->window->findChildren<ZumbToggle*>()) c.toggles.push_back(t);
    for (SegmentedBase* s : w->window->findChildren<SegmentedBase*>()) c.segmented.push_back(s);
    for (DropdownBase* d : w->window->findChildren<DropdownBase*>()) c.dropdowns.push_back(d);
    return c;
  };
  // Ends on loading on purpose: the taps after the loop need the disabled state, and the pass in
  // between shows that the controls come back.
  for (bool loads : {true, false, true}) {
    SCOPED_TRACE(loads ? "loading" : "loaded");
    set(presetLoadingProvider, loads);
    w->settle();
    const Controls c = controls();
    // Four levels plus the brightness make the knobs. The toggles are re-amp twice, from the USB
    // rows and from its own row, and the two power settings. Exact counts keep the loops below
    // from passing on an empty list.
    EXPECT_EQ(c.knobs.size(), 4u + 1u);
    EXPECT_EQ(c.toggles.size(), 1u + 1u + 2u);
    EXPECT_EQ(c.segmented.size(), 2u);
    EXPECT_EQ(c.dropdowns.size(), 2u);
    // The kinds express being disabled differently: knobs and dropdowns carry an enabled flag,
    // while toggles and segments lose their callback.
    for (KnobControl* k : c.knobs) EXPECT_EQ(k->params().enabled, !loads) << k->objectName().toStdString();
    for (ZumbToggle* t : c.toggles) EXPECT_EQ(bool(t->params().onChanged), !loads) << t->objectName().toStdString();
    for (SegmentedBase* s : c.segmented) EXPECT_EQ(bool(s->content().onPick), !loads) << s->objectName().toStdString();
    for (DropdownBase* d : c.dropdowns) EXPECT_EQ(d->options().enabled, !loads) << d->objectName().toStdString();
  }
  // Two toggles share this key here and findChild() returns one of them; both are disabled, so
  // either serves. No frame may have been sent since host() set the mark.
  tap("reamp-toggle");
  tapSegment("usb-rec-segments", 1);
  find<DropdownBase>("fs-func1-dropdown")->toggle();
  EXPECT_FALSE(find<DropdownBase>("fs-func1-dropdown")->menuOpen());
  EXPECT_EQ(framesSinceMark(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zumbralo
