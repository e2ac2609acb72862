// The MIDI card as the pedal's firmware shapes it: which parts show for which info record, the
// rows' values and writes, every control off while a Qor operation runs, the Bluetooth latency
// explanation by pedal family, and the fixed CC list of firmware before maps v2.
#include <map>

#include "tests/ui/qor/qor_midi_section_env.h"
#include "zumbralo/ui/qor/qor_midi_map_views.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo::testing {
namespace {

using Settings = std::vector<std::pair<int, int>>;

// Every part whose showing the info decides.
const std::vector<QString> kParts{"midi-map-header",     "midi-options-header", "midi-channel-row",
                                  "midi-same-again-row", "midi-tempo-scope-row", "midi-drum-sync-row",
                                  "midi-bt-latency-row", "midi-table-header",   "midi-map-table",
                                  "midi-map-actions",    "midi-monitor-header", "qor-midi-monitor",
                                  "midi-monitor-link",   "midi-cc-header",      "midi-cc-list",
                                  "midi-cc-link"};
// The parts the table below expects with kCapsMidiV2 set, whatever options the pedal has. kCcParts
// is the counterpart for scenes without maps v2, and there the table also wants at least one MIDI
// setting, since its last case has scenes but shows nothing.
const std::set<QString> kMapParts{"midi-map-header",   "midi-table-header",   "midi-map-table",   "midi-map-actions",
                                  "midi-monitor-header", "qor-midi-monitor", "midi-monitor-link"};
const std::set<QString> kCcParts{"midi-cc-header", "midi-cc-list", "midi-cc-link"};

// The first set comes by value, so the shared constants stay as they are. A part named in both
// sets counts once.
std::set<QString> with(std::set<QString> a, const std::set<QString>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

class QorMidiSectionTest : public QorMidiSectionEnv {};

// Each case goes over the whole of kParts and compares both ways, so a part that shows where it
// should not fails just like a missing one.
TEST_F(QorMidiSectionTest, EachPartShowsOnlyWhereTheFirmwareOffersIt) {
  // Pairs of setting number and value. Going by the cases and the writes tested further down, 17
  // is the same-again row, 18 the channel, 22 the tempo scope, 39 the drum sync and 41 the
  // Bluetooth latency. A setting missing from the list takes its row away, whatever its value
  // would be.
  const Settings all{{17, 1}, {18, 3}, {21, 0}, {22, 1}, {23, 0}, {39, 1}, {41, 0}};
  struct Case {
    const char* name;
    std::uint32_t caps;
    Settings settings;
    std::set<QString> shown;
  };
  // The options heading is expected only where maps v2 meets an option besides the Bluetooth
  // latency. The latency row alone brings no heading, and neither do rows on firmware before maps
  // v2.
  const std::vector<Case> cases{
      {"maps v2 with every option", kCapsMidiV2 | kCapsScenes | kCapsTempoV2, all,
       with(kMapParts, {"midi-options-header", "midi-channel-row", "midi-same-again-row", "midi-tempo-scope-row",
                        "midi-drum-sync-row", "midi-bt-latency-row"})},
      {"maps v2 without any option", kCapsMidiV2 | kCapsScenes, {{21, 0}}, kMapParts},
      {"maps v2 with the Bluetooth latency alone: no heading", kCapsMidiV2, {{21, 2}, {41, 1}},
       with(kMapParts, {"midi-bt-latency-row"})},
      {"only the Bluetooth latency, with scenes", kCapsScenes, {{41, 0}}, with(kCcParts, {"midi-bt-latency-row"})},
      {"only the Bluetooth latency, without scenes", 0, {{41, 1}}, {"midi-bt-latency-row"}},
      {"scenes before maps v2: rows without a heading", kCapsScenes, {{17, 1}, {18, 0}},
       with(kCcParts, {"midi-channel-row", "midi-same-again-row"})},
      {"neither maps v2 nor scenes: no CC list", 0, {{18, 2}, {39, 0}}, {"midi-channel-row", "midi-drum-sync-row"}},
      {"tempo v2 alone", kCapsTempoV2 | kCapsScenes, {{22, 0}}, with(kCcParts, {"midi-tempo-scope-row"})},
      {"no MIDI setting: nothing at all, scenes or not", kCapsScenes, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(QorMockVariant::qor15, c.caps, c.settings);
    host();
    for (const QString& part : kParts) {
      EXPECT_EQ(shown(part), c.shown.count(part) > 0) << part.toStdString();
    }
    // The section must also report itself as empty, so that its owner can tell without looking at
    // the parts.
    EXPECT_EQ(section->empty(), c.shown.empty());
    if (c.shown.empty()) {
      // At most 0 admits both a zero height and the -1 of an invalid QSize; either way an empty
      // section asks for no room.
      EXPECT_LE(section->sizeHint().height(), 0);
    }
    // One test opens several pedals, so each round is cleared by hand: the plate and window go
    // before the container the section was built on, then the clock runs out what is still
    // pending. The fixture's own TearDown afterwards finds null pointers and has nothing left to
    // do.
    TearDown();
    container.reset();
    test_support::runUntilIdle(*clock);
  }
}

TEST_F(QorMidiSectionTest, TheRowsShowThePedalsValuesAndWriteTheChoice) {
  // The values differ from what is picked later, so each pick is a real change. Channel 17 lies
  // one past the last MIDI channel and stands for all of them.
  open(QorMockVariant::qor15, kCapsMidiV2 | kCapsScenes | kCapsTempoV2,
       Settings{{17, 2}, {18, 17}, {21, 0}, {22, 1}, {23, 0}, {39, 1}, {41, 1}});
  host();
  auto* channel = find<ZumbDropdown<int>>("midi-channel");
  ASSERT_NE(channel, nullptr);
  QStringList expected{"All channels"};
  // Entry 0 is all channels and entry n is channel n, 17 entries in all. The index therefore
  // equals the number written: picking entry 5 sends 05.
  for (int ch = 1; ch <= 16; ++ch) expected << QStringLiteral("Channel %1").arg(ch);
  EXPECT_EQ(channel->entries().labels, expected);
  EXPECT_EQ(channel->entries().selected, 0) << "channel 17 reads as all channels";
  auto* same = find<SegmentedBase>("midi-same-again");
  EXPECT_EQ(same->content().labels, (QStringList{"OFF", "CYCLE", "BACK"}));
  EXPECT_EQ(same->content().selected, 2);
  auto* scope = find<SegmentedBase>("midi-tempo-scope");
  EXPECT_EQ(scope->content().labels, (QStringList{"PRESET", "GLOBAL"}));
  EXPECT_EQ(scope->content().selected, 1);
  auto* drum = find<ZumbToggle>("midi-drum-sync");
  EXPECT_TRUE(drum->params().value);
  auto* bt = find<SegmentedBase>("midi-bt-latency");
  EXPECT_EQ(bt->content().labels, (QStringList{"Standard", "Qor Low Latency"}));
  EXPECT_EQ(bt->content().selected, 1);

  const std::map<QString, QString> captions{
      {"midi-channel-row", "For CCs from a MIDI footswitch; the app is not affected"},
      {"midi-same-again-row", "When any MIDI message picks the preset that is already on"},
      {"midi-tempo-scope-row", "Each delay / modulation has Sync; a tap changes only the BPM"},
      {"midi-drum-sync-row", "The metronome follows the preset tempo and the tap"},
      {"midi-bt-latency-row", "For MIDI devices connected over Bluetooth"}};
  for (const auto& [key, caption] : captions) {
    auto* row = find<QorRow>(key);
    // Stops the test at a missing row, before the next line would go through a null pointer.
    ASSERT_NE(row, nullptr) << key.toStdString();
    EXPECT_EQ(row->captionView()->text(), caption);
  }
  // The anchor is the place in the manual that the row's info panel links to.
  EXPECT_EQ(find<QorRow>("midi-channel-row")->infoPanel()->link()->anchor(), "midi-ch");
  EXPECT_EQ(find<QorRow>("midi-drum-sync-row")->infoPanel()->link()->anchor(), "midi/#drum-sync");
  // The choices stack under the label on a narrow card; the switch stays beside it.
  EXPECT_TRUE(find<QorRow>("midi-same-again-row")->stackedAt(379));
  // 300 is narrower than the 379 at which the choices stack, so it is the kind of control and not
  // the width alone that keeps the switch beside its label.
  EXPECT_FALSE(find<QorRow>("midi-drum-sync-row")->stackedAt(300));

  // Drops what was heard while the pedal was opened, so the list compared below holds only the
  // five picks. The clock moves on after each pick because the controls lose their callbacks while
  // an operation runs; a second pick made too early would have nothing to call.
  pedal1->heard.clear();
  channel->entries().onPick(5);
  advance();
  same->content().onPick(0);
  advance();
  scope->content().onPick(0);
  advance();
  drum->params().onChanged(false);
  advance();
  bt->content().onPick(0);
  advance();
  // Each write is the two command bytes, the setting number in hex and the new value. 12 05 is
  // setting 18 set to 5, and 27 00 is setting 39, the drum sync, switched off.
  EXPECT_EQ(writes(), (std::vector<std::string>{"11 2A 12 05", "11 2A 11 00", "11 2A 16 00", "11 2A 27 00",
                                                "11 2A 29 00"}));
  // Looked up again and not read through the old pointer, so the check holds even if the row was
  // built anew after the write.
  EXPECT_EQ(find<ZumbDropdown<int>>("midi-channel")->entries().selected, 5) << "the pedal's new value";
}

TEST_F(QorMidiSectionTest, ARefusedWriteLeavesThePedalsValueAndSaysSo) {
  open(QorMockVariant::qor15, kCapsMidiV2 | kCapsScenes, Settings{{18, 4}, {21, 0}});
  host();
  // The key ends at the setting number, 18, and leaves out the value: the pedal refuses the
  // channel write with code 2, and other writes keep their usual answers.
  pedal1->answers[Bytes{0x11, 0x2A, 18}] = {AnsweringPedalWire::Answer::nak, 2};
  find<ZumbDropdown<int>>("midi-channel")->entries().onPick(9);
  advance();
  // The first advance covers the exchange with the pedal, this one the time the message needs to
  // come in.
  advance(DialogLayer::transition);
  KitText* title = nullptr;
  // A dialog on its way out may still be a child of the window, so closing layers are passed over.
  // The first open layer that has a message title wins.
  for (DialogLayer* layer : w->window->findChildren<DialogLayer*>()) {
    if (!layer->closing() && !title) title = layer->findChild<KitText*>("qor-message-title");
  }
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "MIDI channel not changed");
  // The pick was 9 and the pedal kept 4. The row must show the pedal's value, not the user's
  // choice.
  EXPECT_EQ(find<ZumbDropdown<int>>("midi-channel")->entries().selected, 4) << "the channel the pedal kept";
}

TEST_F(QorMidiSectionTest, EveryControlIsOffWhileAQorOperationRuns) {
  // The settings bring up all the rows the lambda below reads; it uses what find returns without a
  // null check.
  open(QorMockVariant::qor15, kCapsMidiV2 | kCapsScenes | kCapsTempoV2,
       Settings{{17, 1}, {18, 0}, {21, 1}, {22, 0}, {23, 3}, {39, 0}, {41, 0}});
  host();
  // Takes a fresh reading on each call, which is why the same lambda serves before, during and
  // after the operation. A control counts as on when it has a callback to run; the channel list
  // must also have its enabled option set.
  const auto enabled = [this] {
    std::map<std::string, bool> on;
    on["channel"] = find<ZumbDropdown<int>>("midi-channel")->options().enabled &&
                    static_cast<bool>(find<ZumbDropdown<int>>("midi-channel")->entries().onPick);
    for (const char* key : {"midi-same-again", "midi-tempo-scope", "midi-bt-latency", "midi-first-pc",
                            "midi-level-range"}) {
      on[key] = static_cast<bool>(find<SegmentedBase>(key)->content().onPick);
    }
    on["drum"] = static_cast<bool>(find<ZumbToggle>("midi-drum-sync")->params().onChanged);
    // The cards share one flag, which is true at exactly three tappable cards.
    int tappable = 0;
    for (QorMidiMapCard* card : find<QorMidiMapCards>("midi-map-cards")->cards()) tappable += card->tappable();
    on["cards"] = tappable == 3;
    on["edit"] = static_cast<bool>(find<ZumbButton>("midi-edit-custom")->params().onPressed);
    return on;
  };
  for (const auto& [what, on] : enabled()) EXPECT_TRUE(on) << what;

  // An operation that does nothing but sleep on the test's clock. It stays under way until the
  // test moves that clock by 20 s, so the controls can be read in the middle of it.
  QorOp slow = [this](QorOps&, QorCapabilities) -> QCoro::Task<QorOpResult> {
    co_await clock->sleep(20s);
    co_return QorOpResult{true, "", std::nullopt, QorOpCode::done};
  };
  auto running = begin(controller().runQorOp("Slow", slow));
  // Lets the cards take in the busy state without moving the clock to the end of the sleep.
  settle();
  ASSERT_TRUE(state().busy);
  for (const auto& [what, on] : enabled()) EXPECT_FALSE(on) << what;
  // 30 s goes past the 20 s sleep, so the operation has ended and the controls must have their
  // callbacks back.
  advance(30s);
  ASSERT_TRUE(running->done);
  for (const auto& [what, on] : enabled()) EXPECT_TRUE(on) << what;
}

TEST_F(QorMidiSectionTest, TheBluetoothLatencyExplanationFollowsThePedalFamily) {
  // The flag tells which of the two closing sentences is due: true for the family whose setting
  // exists only in the app, false for those that also have it on the pedal's screen.
  const std::vector<std::pair<DeviceModel, bool>> cases{
      {DeviceModel::torvane2, true}, {DeviceModel::cinderVane, false}, {DeviceModel::emberCrate, false}};
  for (const auto& [family, torvane] : cases) {
    SCOPED_TRACE(static_cast<int>(family));
    // The override has to be in the list before open builds the container. It is taken off at the
    // end of the round, so the next family does not meet two overrides of one provider.
    extraOverrides.push_back(qorDeviceFamilyProvider.overrideWithValue(family));
    open(QorMockVariant::qor15);
    host();
    const QString info = find<QorRow>("midi-bt-latency-row")->infoPanel()->textView()->text();
    EXPECT_TRUE(info.startsWith("Bluetooth MIDI can add up to about 60 ms of delay: the two devices agree how often "
                                "they talk. Standard (default) is the stock behaviour."));
    // Both endings are checked for each family, so a text with the wrong one fails as surely as a
    // text with none.
    EXPECT_EQ(info.endsWith("Only in this app (the Torvane 2 has no screen)."), torvane);
    EXPECT_EQ(info.endsWith("The same setting as BT LAT on the pedal (Settings → MIDI, page 2: CV STD / EC STD or "
                            "LOW LAT)."),
              !torvane);
    EXPECT_EQ(info.contains("10 to 15 ms with the devices the pedal connects to from its own Bluetooth menu"), !torvane);
    TearDown();
    container.reset();
    test_support::runUntilIdle(*clock);
    extraOverrides.pop_back();
  }
}

TEST_F(QorMidiSectionTest, BeforeMapsV2TheCardListsTheFixedCcs) {
  // This pedal keeps the capability word of its variant. The assertion after it makes sure that it
  // really is firmware before maps v2, or the rest would test the wrong card.
  open(QorMockVariant::qor09);
  ASSERT_FALSE(container->read(qorMidiV2Provider));
  host(520);
  ASSERT_TRUE(shown("midi-cc-list"));
  // Numbers and meanings are gathered apart but in the same child order, so equal places belong
  // together: the third number, CC 80, goes with the third meaning, the FS1 group.
  std::vector<QString> numbers, meanings;
  for (KitText* t : find("midi-cc-list")->findChildren<KitText*>("midi-cc-number")) numbers.push_back(t->text());
  for (KitText* t : find("midi-cc-list")->findChildren<KitText*>("midi-cc-text")) meanings.push_back(t->text());
  EXPECT_EQ(numbers, (std::vector<QString>{"CC 1", "CC 26", "CC 80", "CC 81", "CC 82", "CC 83", "CC 85"}));
  EXPECT_EQ(meanings, (std::vector<QString>{"Preset select (value 1..100 = P01..F50)", "Tap tempo (one tap)",
                                            "STOMP: FS1 group on / off", "STOMP: FS2 group on / off",
                                            "Scene SC1 (again: back to BASE)", "Scene SC2 (again: back to BASE)",
                                            "Scene BASE"}));
  EXPECT_EQ(find<KitText>("midi-cc-footnote")->text(), "Switches react to a value of 64 or more");
  // Compared in upper case, so the test does not depend on whether the heading stores its text
  // that way or only draws it so.
  EXPECT_EQ(find<QorSubHeader>("midi-cc-header")->titleView()->text().toUpper(), "CC LIST");
  EXPECT_EQ(find<QorManualLink>("midi-cc-link")->anchor(), "midi-cc");
  // The monitor belongs to maps v2 and must stay away here, although the card itself is shown.
  EXPECT_FALSE(shown("qor-midi-monitor"));
  picture("qor_midi_card_before_maps_v2");
}

}  // namespace
}  // namespace zumbralo::testing
