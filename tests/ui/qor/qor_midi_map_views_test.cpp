// The MIDI map part of the card on the Cinder Vane Qor 1.5 virtual pedal: the cards and what a tap
// writes, the option rows of built-in and Custom maps, the EXP A–D triggers, the grouped table and
// its states, the actions and the map export; then the whole card with the monitor running, whose
// pictures go to build/pictures when that folder exists.
#include <algorithm>

#include <QTest>

#include "tests/ui/qor/qor_midi_section_env.h"
#include "zumbralo/qor/midi/qor_midi_file.h"
#include "zumbralo/ui/qor/qor_midi_map_views.h"
#include "zumbralo/ui/qor/qor_midi_monitor_view.h"
#include "zumbralo/ui/qor/qor_pedal_painters.h"
#include "zumbralo/theme/colour.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_midi_monitor_state.h"
#include "zumbralo/state/qor/qor_pedals.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_segmented.h"

namespace zumbralo::testing {
namespace {

using Settings = std::vector<std::pair<int, int>>;

// Shared steps for the map tests: open() sets up a pedal with given settings, host() shows the
// card at a width, and the helpers find widgets by object name. In Settings, the first number is
// the setting and the second its value: setting 21 picks the map (0 Stock, 1 Custom, 2 Generic, 3
// Pralinova) and setting 23 holds the option bits. Tests then compare the widgets with the
// providers and with the messages the pedal received.
class QorMidiMapViewsTest : public QorMidiSectionEnv {
 protected:
  QorMidiMapCards* cards() const { return find<QorMidiMapCards>("midi-map-cards"); }
  // Gives null when no card has this kind; callers use the result directly, so a missing card
  // stops the test there.
  QorMidiMapCard* card(QorMidiMapKind kind) const {
    for (QorMidiMapCard* c : cards()->cards()) {
      if (c->kind() == kind) return c;
    }
    return nullptr;
  }
  QorMidiMapTable* table() const { return find<QorMidiMapTable>("midi-map-table"); }
  // Clicks the middle of the widget and then advances the virtual clock, so the write and what
  // follows from it can finish. A test that must see a state in between has to click without this
  // helper.
  void click(QWidget* target) {
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() / 2, target->height() / 2));
    advance();
  }
  // What the table must show for `t`, group by group.
  std::vector<QorMidiMapTable::Line> linesOf(const QorMidiTable& t) const {
    // Uses the library's own grouping and label functions, so a comparison with it proves which
    // rows are shown and in what order, not their wording. The tempo flag is read at the time of
    // the call, so the container must be open by then.
    const bool v3 = tempoV3();
    std::vector<QorMidiMapTable::Line> lines;
    for (const auto& [group, entries] : qorMidiGrouped(t)) {
      for (const QorMidiEntry& e : entries) {
        lines.push_back({QString::fromStdString(qorMidiTriggerLabel(e)), QString::fromStdString(qorMidiEntryLabel(e, v3)),
                         QString::fromStdString(qorMidiRuleLabel(e, t.options))});
      }
    }
    return lines;
  }
  bool tempoV3() const { return container->read(qorTempoV3Provider); }
  // Counts the 12 3B requests the pedal has received so far. The number only means something as a
  // difference: equal counts before and after a wait show that the monitor has stopped reading.
  std::size_t monitorReads() const { return pedal1->taken(0x12, 0x3B).size(); }
};

// Each EXP keeps its own colour where it reads on the face, and is pulled toward the ink where it
// does not, on every pairing of colourway and screen theme.
TEST(QorPedalColor, EachExpReachesAContrastOf22OnEveryFace) {
  // The unadjusted colours of EXP A to D, in index order, written out here so that the test does
  // not take them from the code it checks.
  const std::array<Colour, 4> base{Colour(0xFFFF9F2E), Colour(0xFF4FB3FF), Colour(0xFFFF5FB0), Colour(0xFF3FCF6E)};
  for (const PedalColourway& colourway : PedalColourway::all()) {
    for (const ScreenTheme& screen : ScreenTheme::stockThemes()) {
      const std::shared_ptr<const AppTheme> theme = AppTheme::of(colourway, screen);
      for (int exp = 0; exp < 4; ++exp) {
        const Colour c = qorPedalColor(*theme, exp);
        SCOPED_TRACE(colourway.id + " " + std::to_string(screen.id) + " EXP " + std::to_string(exp));
        // The ink is accepted even below 2.2, since the pull cannot go further than that. A base
        // colour at 1.8 must therefore come back with at least 2.2 or as the ink itself.
        EXPECT_TRUE(contrastRatio(c, theme->face) >= 2.2 || c == theme->ink);
        // A colour that already reads must come back untouched: at a contrast of 2.5, for example,
        // even a slight shift toward the ink fails here.
        if (contrastRatio(base[static_cast<std::size_t>(exp)], theme->face) >= 2.2) {
          EXPECT_EQ(c, base[static_cast<std::size_t>(exp)]);
        }
      }
      EXPECT_EQ(qorPedalColor(*theme, 7), qorPedalColor(*theme, 3)) << "an index out of range is the nearest";
    }
  }
}

// Checks both sides of the 300 pixel limit, then the three cases of a tap: on the selected card,
// during a running operation, and on another card.
TEST_F(QorMidiMapViewsTest, TheCardsStackBelow300AndATapOnAnotherCardWritesTheMap) {
  open(QorMockVariant::qor15, kCapsMidiV2 | kCapsScenes, Settings{{21, 0}, {23, 0}});
  host(299);
  ASSERT_EQ(cards()->cards().size(), 4u);
  std::vector<QorMidiMapKind> order;
  for (QorMidiMapCard* c : cards()->cards()) order.push_back(c->kind());
  EXPECT_EQ(order, (std::vector<QorMidiMapKind>{QorMidiMapKind::stock, QorMidiMapKind::pralinova,
                                                QorMidiMapKind::generic, QorMidiMapKind::custom}));
  EXPECT_EQ(cards()->width(), 299);
  for (QorMidiMapCard* c : cards()->cards()) {
    EXPECT_EQ(c->x(), 0);
    EXPECT_EQ(c->width(), 299);
  }
  EXPECT_EQ(card(QorMidiMapKind::stock)->titleView()->text(), "Stock ✓");
  EXPECT_EQ(card(QorMidiMapKind::pralinova)->titleView()->text(), "Pralinova");
  EXPECT_EQ(card(QorMidiMapKind::generic)->textView()->text(),
            "PC 1 = P01 + function PCs: iLoopino, most PC controllers, Pralinova Plus mode 5");
  EXPECT_EQ(card(QorMidiMapKind::custom)->textView()->text(),
            "Your own map: copy a built-in map or start empty, then edit it");
  EXPECT_EQ(card(QorMidiMapKind::generic)->accessibleName(), "Generic MIDI map");
  EXPECT_TRUE(card(QorMidiMapKind::stock)->selected());
  EXPECT_FALSE(card(QorMidiMapKind::stock)->tappable());
  EXPECT_EQ(card(QorMidiMapKind::stock)->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(card(QorMidiMapKind::generic)->cursor().shape(), Qt::PointingHandCursor);

  host(300);
  EXPECT_EQ(cards()->width(), 300);
  // Two columns with a gap of 8: (300 - 8) / 2 = 146, so the second card starts at x = 154. The
  // third card opens the next row, 8 below the first.
  const int half = (300 - 8) / 2;
  EXPECT_EQ(card(QorMidiMapKind::stock)->geometry(), QRect(0, 0, half, card(QorMidiMapKind::stock)->height()));
  EXPECT_EQ(card(QorMidiMapKind::pralinova)->x(), half + 8);
  EXPECT_EQ(card(QorMidiMapKind::generic)->y(), card(QorMidiMapKind::stock)->height() + 8);

  // Forgets the messages from opening the card, so that writes() reports only what the taps cause.
  pedal1->heard.clear();
  click(card(QorMidiMapKind::stock));
  EXPECT_TRUE(writes().empty()) << "the selected card writes nothing";

  // An operation that only sleeps for 20 s of virtual time. It is still running when the Generic
  // card is clicked, and the 30 s advance below takes the clock past its end.
  QorOp slow = [this](QorOps&, QorCapabilities) -> QCoro::Task<QorOpResult> {
    co_await clock->sleep(20s);
    co_return QorOpResult{true, "", std::nullopt, QorOpCode::done};
  };
  auto running = begin(controller().runQorOp("Slow", slow));
  settle();
  click(card(QorMidiMapKind::generic));
  EXPECT_TRUE(writes().empty()) << "no card writes while an operation runs";
  advance(30s);
  // The next tap is allowed to write only once the operation has ended, so the test stops here if
  // it has not.
  ASSERT_TRUE(running->done);

  click(card(QorMidiMapKind::pralinova));
  // The bytes are hexadecimal: 15 is setting 21 and 03 is the Pralinova map.
  EXPECT_EQ(writes(), std::vector<std::string>{"11 2A 15 03"});
  EXPECT_TRUE(card(QorMidiMapKind::pralinova)->selected()) << "the cards follow the pedal's info";
  EXPECT_EQ(card(QorMidiMapKind::pralinova)->titleView()->text(), "Pralinova ✓");
}

// Opens three pedals in turn: Generic without setting 23, Stock, and Custom with both option bits
// set. The first two must show fixed rows with a caption saying why; only the Custom map can be
// edited.
TEST_F(QorMidiMapViewsTest, TheOptionRowsShowABuiltInMapsFixedBitsAndWriteOnlyTheChangedOneOfTheCustomMap) {
  // Generic, with the options setting missing from the info: its defaults, fixed.
  open(QorMockVariant::qor15, kCapsMidiV2 | kCapsScenes, Settings{{21, 2}});
  host();
  auto* pc = find<SegmentedBase>("midi-first-pc");
  auto* range = find<SegmentedBase>("midi-level-range");
  EXPECT_EQ(pc->content().labels, (QStringList{"PC 0", "PC 1"}));
  EXPECT_EQ(range->content().labels, (QStringList{"0…100", "0…127"}));
  EXPECT_EQ(pc->content().selected, 1);
  EXPECT_EQ(range->content().selected, 1);
  // An empty onPick is what makes the row fixed: the choice is still shown, but there is nothing
  // to call when it is picked.
  EXPECT_FALSE(pc->content().onPick);
  EXPECT_FALSE(range->content().onPick);
  EXPECT_EQ(find<QorRow>("midi-first-pc-row")->captionView()->text(), "Fixed in the Generic MIDI map");
  EXPECT_EQ(find<QorRow>("midi-level-range-row")->captionView()->text(), "Fixed in the Generic MIDI map");
  // The Pralinova, not a real controller, is the one that sends PC 0 first.
  EXPECT_EQ(find<QorRow>("midi-first-pc-row")->infoPanel()->textView()->text(),
            "Which Program Change number selects P01: the Pralinova sends PC 0 for its first switch, many other "
            "controllers (e.g. iLoopino) send PC 1.");
  EXPECT_EQ(find<QorRow>("midi-level-range-row")->infoPanel()->textView()->text(),
            "0…100: values above 100 are ignored (as today, the Cinder Remote expression pedal). 0…127: the full "
            "travel of a standard expression pedal, stretched to 0…100 %.");
  EXPECT_EQ(find<QorRow>("midi-level-range-row")->infoPanel()->link()->anchor(), "midi/#options");
  // TearDown is run by hand so that one test can open several pedals. The container goes next, and
  // the clock then runs what is still pending, so nothing from the old pedal reaches the new one.
  // The framework calls TearDown once more at the end of the test.
  TearDown();
  container.reset();
  test_support::runUntilIdle(*clock);

  open(QorMockVariant::qor15, kCapsMidiV2 | kCapsScenes, Settings{{21, 0}, {23, 0}});
  host();
  EXPECT_EQ(find<QorRow>("midi-first-pc-row")->captionView()->text(), "Stock ignores Program Changes (as today)");
  EXPECT_EQ(find<QorRow>("midi-level-range-row")->captionView()->text(), "Fixed in the Stock map");
  TearDown();
  container.reset();
  test_support::runUntilIdle(*clock);

  open(QorMockVariant::qor15, kCapsMidiV2 | kCapsScenes, Settings{{21, 1}, {23, 3}});
  host();
  // No caption at all, rather than an empty one, because nothing is fixed in the Custom map.
  EXPECT_EQ(find<QorRow>("midi-first-pc-row")->captionView(), nullptr);
  EXPECT_EQ(find<QorRow>("midi-level-range-row")->captionView(), nullptr);
  pedal1->heard.clear();
  // Calls the handler directly with the index of "PC 0", so the test does not depend on where the
  // segment is drawn.
  find<SegmentedBase>("midi-first-pc")->content().onPick(0);
  advance();
  // Hexadecimal 17 is setting 23. Its value was 3, both bits set; picking PC 0 clears bit 0 and
  // keeps bit 1, the level range, which leaves 2.
  EXPECT_EQ(writes(), std::vector<std::string>{"11 2A 17 02"}) << "only the first-PC bit changes";
}

// Covers a map with triggers, a map with none, and a pedal without EXP A–D, in which case the
// whole row must be missing instead of showing dashes.
TEST_F(QorMidiMapViewsTest, TheExpRowNamesTheTriggersOfTheActiveMapAndIsAbsentWithoutExpAToD) {
  open(QorMockVariant::qor15, kCapsMidiV2 | kCapsScenes, Settings{{21, 2}, {23, 3}});
  host();
  ASSERT_TRUE(shown("midi-pedals-info-row"));
  auto* row = find<QorMidiPedalTriggersRow>("midi-pedals-row");
  const QorPedalTriggers triggers = container->read(qorPedalTriggersProvider);
  // Pins the provider's own values first, so that the comparison below cannot pass with two
  // equally wrong lists.
  ASSERT_EQ(triggers[0], (std::vector<std::string>{"PC 125", "CC 16"})) << "the Generic map's EXP A";
  ASSERT_EQ(triggers[1], (std::vector<std::string>{"PC 126", "CC 17"}));
  // Builds the expected text for each EXP: its triggers joined by " / ", or a dash when the list
  // is empty. EXP A has PC 125 and CC 16, which gives "PC 125 / CC 16".
  std::vector<QString> expected;
  for (const auto& list : triggers) {
    QStringList texts;
    for (const std::string& t : list) texts << QString::fromStdString(t);
    expected.push_back(texts.isEmpty() ? QStringLiteral("—") : texts.join(" / "));
  }
  EXPECT_EQ(row->triggerTexts(), expected);
  EXPECT_EQ(row->triggerTexts()[0], "PC 125 / CC 16");
  auto* info = find<QorRow>("midi-pedals-info-row");
  EXPECT_EQ(info->labelView()->text(), "EXP A–D");
  EXPECT_EQ(info->captionView()->text(),
            "What each EXP moves is set per preset: drag EXP A onto a knob (phone: long-press the knob)");
  EXPECT_EQ(info->infoPanel()->link()->anchor(), "midi/#pedals");
  TearDown();
  container.reset();
  test_support::runUntilIdle(*clock);

  // The empty Custom map drives no EXP: "—" for each.
  open(QorMockVariant::qor15, kCapsMidiV2 | kCapsScenes, Settings{{21, 1}, {23, 0}});
  host();
  EXPECT_EQ(find<QorMidiPedalTriggersRow>("midi-pedals-row")->triggerTexts(), std::vector<QString>(4, "—"));
  TearDown();
  container.reset();
  test_support::runUntilIdle(*clock);

  // A firmware without EXP A–D: the cards and options stay, the EXP row goes.
  extraOverrides.push_back(qorMidiPedalsSupportedProvider.overrideWithValue(false));
  // Same pedal and settings as in the first part, so the missing row can only come from the
  // override.
  open(QorMockVariant::qor15, kCapsMidiV2 | kCapsScenes, Settings{{21, 2}, {23, 3}});
  host();
  EXPECT_TRUE(shown("midi-map-cards"));
  EXPECT_TRUE(shown("midi-first-pc-row"));
  EXPECT_FALSE(shown("midi-pedals-info-row"));
  EXPECT_FALSE(shown("midi-pedal-0"));
}

// Follows the table through one failed read and one that works: the old rows stay during the
// first, an error with a Read button replaces them, then the reading text, then rows again.
TEST_F(QorMidiMapViewsTest, TheTableSaysWhyItHasNoRowsAndReadsAgainOnRead) {
  open(QorMockVariant::qor15, kCapsMidiV2 | kCapsScenes, Settings{{21, 2}, {23, 3}});
  host();
  // Kept as a copy, to show later that a pending read leaves the rows unchanged.
  const std::vector<QorMidiMapTable::Line> before = table()->lines();
  ASSERT_FALSE(before.empty());
  // The pedal stops answering the built-in map read; a re-read keeps the rows until it fails.
  pedal1->answers[Bytes{0x12, 0x3C}] = {AnsweringPedalWire::Answer::silent};
  // Detached because the test has to look at the table while the read is still waiting. settle()
  // lets it start without reaching the point where it gives up.
  detach(container->notifier(qorMidiTableProvider).read());
  settle();
  EXPECT_EQ(table()->status(), nullptr);
  EXPECT_EQ(table()->lines(), before) << "the rows of the same map stay while it is read again";
  // Long enough in virtual time for the unanswered read to fail.
  advance(10s);
  ASSERT_NE(table()->status(), nullptr);
  EXPECT_EQ(table()->status()->text(), "The pedal did not send the map");
  ASSERT_NE(table()->readButton(), nullptr);
  EXPECT_FALSE(find<ZumbButton>("midi-export")->params().onPressed) << "no table, nothing to export";
  // Copying and editing stay enabled without a table; of the three actions, only the export
  // depends on it.
  EXPECT_TRUE(find<ZumbButton>("midi-copy-custom")->params().onPressed);
  EXPECT_TRUE(find<ZumbButton>("midi-edit-custom")->params().onPressed);

  // Clicks without the click() helper, whose advance could take the read past the "Reading the
  // map…" state checked next.
  QTest::mouseClick(table()->readButton(), Qt::LeftButton, {},
                    QPoint(table()->readButton()->width() / 2, table()->readButton()->height() / 2));
  settle();
  ASSERT_NE(table()->status(), nullptr);
  EXPECT_EQ(table()->status()->text(), "Reading the map…");
  EXPECT_EQ(table()->readButton(), nullptr) << "no Read while reading";
  // Lets the pedal answer again before the clock moves on, so the read started by the button can
  // still succeed.
  pedal1->answers.clear();
  advance(10s);
  EXPECT_EQ(table()->status(), nullptr) << "the pedal answered this time";
  const QorMidiTable read = *container->read(qorMidiTableProvider).table;
  EXPECT_EQ(table()->lines(), linesOf(read));
  EXPECT_TRUE(find<ZumbButton>("midi-export")->params().onPressed);
}

TEST_F(QorMidiMapViewsTest, AnEmptyCustomMapSaysSoAndExportWritesTheBuiltInMapsFile) {
  open(QorMockVariant::qor15, kCapsMidiV2 | kCapsScenes, Settings{{21, 1}, {23, 0}});
  host();
  const QorMidiTableState custom = container->read(qorMidiTableProvider);
  // An empty map is a successful read with no entries, unlike a failed read, which leaves no
  // table. The two need different texts in the card.
  ASSERT_TRUE(custom.table.has_value()) << custom.error.value_or("");
  ASSERT_TRUE(custom.table->entries.empty());
  ASSERT_NE(table()->status(), nullptr);
  EXPECT_EQ(table()->status()->text(),
            "The Custom map is empty: only the fixed rules apply (CC 120–127 ignored). Make one in the editor.");
  EXPECT_FALSE(shown("midi-copy-custom")) << "no copy onto the Custom map itself";
  // The edit button has the footswitch look only while the Custom map is active; with the Generic
  // map below it is plain.
  EXPECT_TRUE(find<ZumbButton>("midi-edit-custom")->params().footswitch);
  TearDown();
  container.reset();
  test_support::runUntilIdle(*clock);

  open(QorMockVariant::qor15, kCapsMidiV2 | kCapsScenes, Settings{{21, 2}, {23, 3}});
  host();
  EXPECT_TRUE(shown("midi-copy-custom"));
  EXPECT_FALSE(find<ZumbButton>("midi-edit-custom")->params().footswitch);
  const QorMidiTable generic = *container->read(qorMidiTableProvider).table;
  // Queues the path that the fake save window will return. It has to be there before the click
  // that opens the window.
  windows->saveAnswers.push_back("/maps/Generic-MIDI.cvmidimap.json");
  click(find("midi-export"));
  ASSERT_EQ(windows->saveWindows.size(), 1u);
  EXPECT_EQ(windows->saveWindows[0].title, "Save the MIDI map");
  EXPECT_EQ(windows->saveWindows[0].suggestedName, "Generic-MIDI.cvmidimap.json");
  // at() throws when nothing was saved under this path, which fails the test instead of giving it
  // an empty file.
  const Bytes& saved = windows->files.at("/maps/Generic-MIDI.cvmidimap.json");
  // Reads the saved bytes back with the library's own parser, so the check is on the entries and
  // options that survive the trip, not on the layout of the JSON.
  const QorMidiMapRead back = qorMidiMapFromJson(std::string(saved.begin(), saved.end()));
  ASSERT_TRUE(back.map.has_value());
  EXPECT_EQ(back.map->name, "Generic MI") << "a name read from a file is cut to the pedal's 10 characters";
  EXPECT_EQ(back.map->entries, generic.entries);
  EXPECT_EQ(back.map->options, generic.options);
}

// Runs the whole card against the virtual pedal's own tables and messages instead of chosen
// settings: Stock first, then Generic with the monitor, then the narrow layout, and last the
// closing of the card.
TEST_F(QorMidiMapViewsTest, OnTheVirtualPedalTheGenericCardBringsItsRowsAndTheMonitorExplainsThePedals) {
  open();
  ASSERT_EQ(container->read(qorMidiMapIdProvider), 0);
  host();
  EXPECT_TRUE(container->read(qorMidiTableProvider).table.has_value());
  // Sends CC 16 with value 40 into the pedal. The 600 ms give the monitor time to fetch it before
  // the picture is taken.
  pedal1->pedal->midiIn(16, 40);
  advance(600ms);
  picture("qor_midi_card_stock");

  pedal1->heard.clear();
  click(card(QorMidiMapKind::generic));
  // front() needs at least one write. Only the first is compared, so the card may send more after
  // it.
  ASSERT_FALSE(writes().empty());
  EXPECT_EQ(writes().front(), "11 2A 15 02") << "setting 21 = 2";
  const QorMidiTableState generic = container->read(qorMidiTableProvider);
  ASSERT_TRUE(generic.table.has_value());
  EXPECT_EQ(generic.mapId, 2);
  // Compares with the table the virtual pedal itself is using, so the card must have read the new
  // map and not kept the Stock rows.
  EXPECT_EQ(generic.table->entries, pedal1->pedal->activeMidiTable().entries) << "the variant's built-in Generic rows";
  EXPECT_EQ(table()->lines(), linesOf(*generic.table));
  std::vector<QString> titles;
  for (const auto& [group, entries] : qorMidiGrouped(*generic.table)) {
    titles.push_back(QString::fromStdString(label(group)).toUpper());
  }
  EXPECT_EQ(table()->groupTitles(), titles);
  EXPECT_GE(titles.size(), 2u);

  auto* monitor = find<QorMidiMonitorView>("qor-midi-monitor");
  ASSERT_TRUE(monitor->watching());
  pedal1->pedal->midiIn(16, 90);
  pedal1->pedal->midiIn(17, 127);
  advance(600ms);
  const std::vector<QString> lines = monitor->lines();
  const std::vector<QorMidiMonitorEntry> entries = container->read(qorMidiMonitorProvider).entries;
  // The loop below indexes entries by line, so the sizes must match before it runs.
  ASSERT_EQ(lines.size(), entries.size());
  ASSERT_GE(lines.size(), 2u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].toStdString(), qorMidiMonitorLine(entries[entries.size() - 1 - i], generic.table, tempoV3()))
        << "newest first";
  }
  // Checks the target on every CC 16 and CC 17 line, whatever its value, and counts them so that
  // the loop cannot pass without having seen either.
  int cc16 = 0, cc17 = 0;
  for (const QString& line : lines) {
    if (line.startsWith("CC 16 = ")) {
      ++cc16;
      EXPECT_TRUE(line.endsWith("→ EXP A")) << line.toStdString();
    }
    if (line.startsWith("CC 17 = ")) {
      ++cc17;
      EXPECT_TRUE(line.endsWith("→ EXP B")) << line.toStdString();
    }
  }
  EXPECT_GE(cc16, 1);
  EXPECT_GE(cc17, 1);
  // The virtual pedal moves the two pedals itself too; of the two messages sent here, the later
  // stands higher.
  const auto at = [&lines](const char* line) { return std::find(lines.begin(), lines.end(), QString(line)) - lines.begin(); };
  // The spaces are part of the match: the value is padded to three places, so 90 is followed by
  // one space more than 127.
  const auto sent17 = at("CC 17 = 127 ch1  USB → EXP B");
  const auto sent16 = at("CC 16 = 90  ch1  USB → EXP A");
  ASSERT_LT(sent17, static_cast<long>(lines.size()));
  ASSERT_LT(sent16, static_cast<long>(lines.size()));
  // CC 17 was sent after CC 16, so it must have the smaller index.
  EXPECT_LT(sent17, sent16);
  picture("qor_midi_card_generic_monitor");

  // The same card on a narrow screen: one card a line, the choices under their labels.
  host(299);
  EXPECT_EQ(cards()->cards().size(), 4u);
  EXPECT_EQ(card(QorMidiMapKind::custom)->x(), 0);
  // At 299 pixels the rows change too, not just the cards: the control moves below its label.
  EXPECT_TRUE(find<QorRow>("midi-channel-row")->stacked());
  // A change of width must not stop the monitor; it still watches after the card is hosted again.
  EXPECT_TRUE(find<QorMidiMonitorView>("qor-midi-monitor")->watching());
  advance(600ms);
  picture("qor_midi_card_299");

  // Deleting the plate closes the card. Both pointers are cleared at once so that nothing later,
  // the teardown included, uses the deleted widgets.
  delete plate;
  plate = nullptr;
  section = nullptr;
  settle();
  // The view must give up its watch when it is destroyed; a watcher left behind would keep the
  // monitor reading with no card open.
  EXPECT_EQ(container->notifier(qorMidiMonitorProvider).watchers(), 0);
  // Counted after the card has gone, so reads made while it was open do not matter. The 3 s wait
  // is five times the 600 ms in which the monitor picked up messages above.
  const std::size_t after = monitorReads();
  advance(3s);
  EXPECT_EQ(monitorReads(), after) << "closing the card ends the 12 3B reads";
}

}  // namespace
}  // namespace zumbralo::testing
