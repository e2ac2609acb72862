// The NAM edition's settings section and USB audio note on the virtual NAM pedals, offscreen in
// virtual time: the rows and their texts for either set of screen themes, the theme written from
// the dropdown and from a swatch (and what a refusal shows), the controls while the controller is
// busy, and the ways to the model manager and the firmware switch.
#include <gtest/gtest.h>

#include <QTest>

#include "tests/ui/qor/qor_settings_env.h"
#include "zumbralo/ui/qor/nam_settings_section.h"
#include "zumbralo/ui/qor/qor_display_cards.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"

namespace zumbralo::testing {
namespace {

using namespace std::chrono_literals;

// Calls the dropdown's own callback with the entry's index, without opening the list. An empty
// callback counts as a disabled dropdown. The ASSERT macros return from this helper only, so the
// test body goes on after a failure here.
void pick(DropdownBase* dropdown, int index) {
  ASSERT_NE(dropdown, nullptr);
  ASSERT_TRUE(dropdown->entries().onPick) << "disabled";
  dropdown->entries().onPick(index);
}

// The tests start with openNam() or open(), look views up by their keys, and compare what the
// views show with what the virtual pedal holds.
class NamSettingsSectionTest : public QorSettingsEnv {
 protected:
  // The settings are pairs of setting number and value laid over the virtual pedal's own, so {1,
  // 9} starts it with theme 9 and {5, 0} with the 44.1 kHz engine rate. The pedal is opened first
  // because the section is built on its container.
  void openNam(QorMockVariant variant = QorMockVariant::namQorFx, std::vector<std::pair<int, int>> settings = {}) {
    open(variant, DeviceModel::cinderVane, std::move(settings));
    host(new NamSettingsSection(*container));
  }
  // A missing view gives a text naming the key, so the comparison fails with a readable message
  // where a null pointer would crash.
  QString text(const QString& key) const {
    auto* view = find<KitText>(key);
    return view ? view->text() : QString("<none: ") + key + ">";
  }
  QorRow* row(const QString& key) const { return find<QorRow>(key); }
  DropdownBase* themes() const { return find<DropdownBase>("nam-theme"); }
  NamThemeSwatch* swatch(int i) const { return find<NamThemeSwatch>(QStringLiteral("nam-swatch-%1").arg(i)); }
  // Probes the indexes 0 to 9, more than the eight themes of the longer list, so a surplus swatch
  // or a gap in the numbering shows up in the comparison.
  std::vector<int> swatches() const {
    std::vector<int> found;
    for (int i = 0; i < 10; ++i) {
      if (swatch(i)) found.push_back(i);
    }
    return found;
  }
  // Sends a real mouse click to the middle of the view, then gives the outcome one second of
  // virtual time. Anything slower, such as a write followed by a new read, needs a further advance
  // in the test.
  void click(QWidget* view) {
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
    advance(1s);
  }
  // Setting 1 as the virtual pedal holds it, so a write is checked at its destination and not by
  // what the section shows.
  std::optional<int> pedalTheme() const { return pedal1->pedal->info()->setting(1); }
};

TEST_F(NamSettingsSectionTest, TheRowsShowTheColourwaysOfABuildWithoutTheCinderVaneThemes) {
  // Setting 1 is the theme, counted from 0: the value 3 is the fourth label, "Pink", and the
  // swatch nam-swatch-3.
  openNam(QorMockVariant::namQorFx, {{1, 3}});
  ASSERT_TRUE(shown("nam-settings"));
  EXPECT_EQ(row("nam-theme-row")->labelView()->text(), "Theme");
  EXPECT_NE(row("nam-theme-row")->chip(), nullptr) << "the Qor chip";
  EXPECT_EQ(row("nam-theme-row")->captionView()->text(), "The 8 colourways of the pedal screen");
  // The order is part of the contract, because an entry's index is the value written to the pedal.
  // Moving a label would make it select another theme.
  EXPECT_EQ(themes()->entries().labels,
            (QStringList{"Black", "Gray", "T White", "Pink", "Purple", "T Black", "T Green", "Red White"}));
  EXPECT_EQ(themes()->shownLabel(), "Pink");
  EXPECT_EQ(swatches(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_TRUE(swatch(3)->params().current);
  EXPECT_FALSE(swatch(0)->params().current);
  EXPECT_EQ(swatch(4)->params().box, 0xFF24124Fu);
  EXPECT_EQ(swatch(4)->params().bar, 0xFFB7E33Au);

  EXPECT_EQ(row("nam-engine-rate-row")->labelView()->text(), "Engine rate");
  EXPECT_EQ(text("nam-engine-rate"), "48 kHz") << "setting 5 is 1";
  EXPECT_EQ(row("nam-engine-rate-row")->captionView()->text(), "Read only: the NAM Qor runs the whole pedal at this rate");
  EXPECT_EQ(row("nam-models-row")->labelView()->text(), "NAM models");
  EXPECT_EQ(row("nam-models-row")->captionView()->text(), "20 slots on the pedal");
  EXPECT_EQ(row("nam-switch-row")->labelView()->text(), "Switch firmware");
  EXPECT_EQ(row("nam-switch-row")->captionView()->text(), "Clear the User presets, going back to the normal Qor");
  EXPECT_EQ(find("nam-credits"), nullptr) << "the credits stay in the about dialog";
  picture("nam_settings_section");
}

TEST_F(NamSettingsSectionTest, ABuildWithTheCinderVaneThemesAtFortyFourKilohertz) {
  // Theme 9 lies outside the six entries 0 to 5, and setting 5 at 0 is the other engine rate.
  openNam(QorMockVariant::namQor100, {{1, 9}, {5, 0}});
  EXPECT_EQ(themes()->entries().labels,
            (QStringList{"Default", "Amber CRT", "Tube Amp", "Synthwave", "Stage Hi-Contrast", "Moss LCD"}));
  EXPECT_EQ(row("nam-theme-row")->captionView()->text(), "The pedal screen themes (as on the CV / EC Qor)");
  // An unknown value leaves the dropdown without a selection and every swatch unmarked; it is not
  // moved to the nearest theme.
  EXPECT_FALSE(themes()->entries().selected) << "theme 9 is none of the six";
  EXPECT_EQ(swatches(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  for (int i : swatches()) EXPECT_FALSE(swatch(i)->params().current) << i;
  EXPECT_EQ(text("nam-engine-rate"), "44.1 kHz");
}

TEST_F(NamSettingsSectionTest, AThemePickedOrTappedReachesThePedalAndTheSectionFollows) {
  openNam();
  // Index 6 ends up as the last byte of the message: 01 is the setting's number and 06 its new
  // value.
  pick(themes(), 6);
  advance(5s);
  EXPECT_EQ(writes(), std::vector<std::string>{"11 2A 01 06"});
  EXPECT_EQ(pedalTheme(), 6);
  EXPECT_EQ(themes()->shownLabel(), "T Green") << "the info read again after the write";
  EXPECT_TRUE(swatch(6)->params().current);

  click(swatch(2));
  advance(5s);
  // The list of writes keeps growing, so the first message is still in front and only the second
  // entry comes from the tap.
  EXPECT_EQ(writes(), (std::vector<std::string>{"11 2A 01 06", "11 2A 01 02"}));
  EXPECT_EQ(pedalTheme(), 2);
  EXPECT_TRUE(swatch(2)->params().current);
}

TEST_F(NamSettingsSectionTest, ARefusedThemeSaysThemeNotChangedAndKeepsTheCurrentOne) {
  openNam();
  // Answers are keyed by the first two bytes of the message, here those of the theme write. The
  // refusal has to be in place before the pick sends it.
  pedal1->answers[{0x11, 0x2A}] = {AnsweringPedalWire::Answer::nak, 2};
  pick(themes(), 1);
  advance(5s);
  ASSERT_TRUE(shown("qor-message"));
  EXPECT_EQ(text("qor-message-title"), "Theme not changed");
  EXPECT_EQ(text("qor-message-text"), "Theme not changed (nak)");
  // The pedal still holds 0, the value it started with, and the dropdown shows entry 0 again and
  // not the refused "Gray".
  EXPECT_EQ(pedalTheme(), 0);
  EXPECT_EQ(themes()->shownLabel(), "Black");
}

TEST_F(NamSettingsSectionTest, WhileTheControllerIsBusyOnlyTheOpenButtonsWork) {
  openNam();
  // An operation that waits: the controller stays busy while the pedal does not answer.
  pedal1->answers[{0x11, 0x2A}] = {AnsweringPedalWire::Answer::silent, 0};
  pick(themes(), 4);
  // Long enough for the write to go out, short enough for the controller to be still waiting for
  // the answer.
  advance(100ms);
  ASSERT_TRUE(state().busy);
  EXPECT_FALSE(themes()->options().enabled) << "the dropdown is off";
  // The callback is called directly, past the enabled flag, which shows that the callback itself
  // drops a pick while the controller is busy. The single write counted next is the one from
  // pick(themes(), 4).
  themes()->entries().onPick(1);
  EXPECT_EQ(writes().size(), 1u) << "a pick while busy writes nothing";
  EXPECT_FALSE(swatch(1)->params().onTap) << "the swatches take no taps";
  EXPECT_TRUE(find<ZumbButton>("nam-models-open")->params().onPressed);
  EXPECT_TRUE(find<ZumbButton>("nam-switch-open")->params().onPressed);
  // By then the controller has given up on the silent pedal, and the dropdown comes back without
  // any other action.
  advance(60s);
  EXPECT_FALSE(state().busy);
  EXPECT_TRUE(themes()->options().enabled);
}

TEST_F(NamSettingsSectionTest, TheOpenButtonsShowTheModelManagerAndTheFirmwareSwitch) {
  openNam();
  click(find("nam-models-open"));
  advance(DialogLayer::transition);
  EXPECT_TRUE(shown("nam-model-manager"));
  // The first dialog is closed and its transition run out before the second button is clicked, so
  // the checks below see the firmware switch alone.
  DialogLayer::enclosing(find("nam-model-manager"))->pop();
  advance(DialogLayer::transition);
  click(find("nam-switch-open"));
  advance(DialogLayer::transition);
  ASSERT_TRUE(shown("nam-switch"));
  EXPECT_EQ(text("nam-switch-edition"), "NAM Qor 0.9.5 on this Cinder Vane");
}

TEST_F(NamSettingsSectionTest, TheDisplayAndIoCardsOfANamPedalHoldTheSectionAndTheNote) {
  open(QorMockVariant::namQorFx, DeviceModel::cinderVane);
  // Set before either card is built, so both start with a settings record that is present and
  // holds default values.
  container->set(globalSettingsProvider, std::optional<GlobalSettings>(GlobalSettings{}));
  host(new QorDisplayCard(*container));
  EXPECT_TRUE(shown("nam-settings"));
  // On a NAM pedal the card shows the section and leaves out the theme row.
  EXPECT_FALSE(find("qor-theme-row"));
  host(new QorIoCard(*container));
  ASSERT_TRUE(shown("nam-usb-audio-note"));
  EXPECT_EQ(text("nam-usb-audio-note-text"),
            "NAM Qor records only: the computer's audio (Windows, your DAW, backing tracks, amp plugins) is not played "
            "by the pedal. You always hear the guitar on the pedal; no monitoring through the computer, no Re-amp. Set "
            "the computer's output to its own speakers or headphones. Recording is 48 kHz.");
  picture("nam_usb_audio_note");
}

}  // namespace
}  // namespace zumbralo::testing
