// The Custom MIDI map editor offscreen, found by its keys: the screen classes and channel texts,
// the frame with its status badge and "Add row", the top options, the issue summary, the footer's
// save flow on the virtual pedal with its result dialog, the replace question, and pictures of
// the editor in its three classes and of its dialogs.

#include <QTest>

#include "tests/ui/qor/qor_midi_section_env.h"
#include "zumbralo/qor/midi/qor_midi_file.h"
#include "zumbralo/ui/qor/qor_midi_custom_editor.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_midi_custom_state.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_segmented.h"

namespace zumbralo::testing {
namespace {

// Checks the Custom MIDI map editor at two levels: plain functions that turn widths, channels and
// issue counts into sizes and texts, and the real dialog driven on a virtual clock against a
// virtual pedal. The fixture opens the editor without waiting for it to close, so a test can
// change the draft through the controller, press buttons and look at the widgets in between.
// Widgets, controller and tests share one state, read from the provider container. A change shows
// in the widgets after the clock has moved, which is why updates and presses are followed by an
// advance before widgets are read. Saves are checked by their dialogs and the state, and where a
// save goes through, also by the table the pedal holds.
TEST(QorMidiCustomEditorRules, ScreenClassesAndHeights) {
  // Each bound belongs to the upper class: 599 is still narrow while 600 is normal, and 1199 is
  // still normal while 1200 is wide.
  EXPECT_EQ(qorMidiScreenClassOf(599), QorMidiScreenClass::narrow);
  EXPECT_EQ(qorMidiScreenClassOf(600), QorMidiScreenClass::normal);
  EXPECT_EQ(qorMidiScreenClassOf(1199), QorMidiScreenClass::normal);
  EXPECT_EQ(qorMidiScreenClassOf(1200), QorMidiScreenClass::wide);
  EXPECT_EQ(qorMidiEditorMaxWidth(QorMidiScreenClass::narrow), 560);
  EXPECT_EQ(qorMidiEditorMaxWidth(QorMidiScreenClass::wide), 1180);
  // The height is the window's height less fixed margins, held between 320 and 980. A window of
  // 100 would go negative and gets 320, one of 5000 gets 980, and 800 gives 720 in the normal
  // class and 728 in the narrow one, whose margins are smaller.
  EXPECT_EQ(qorMidiEditorHeight(100, QorMidiScreenClass::normal), 320);
  EXPECT_EQ(qorMidiEditorHeight(5000, QorMidiScreenClass::normal), 980);
  EXPECT_EQ(qorMidiEditorHeight(800, QorMidiScreenClass::normal), 800 - 48 - 18 - 14);
  EXPECT_EQ(qorMidiEditorHeight(800, QorMidiScreenClass::narrow), 800 - 48 - 14 - 10);
}

TEST(QorMidiCustomEditorRules, ChannelTexts) {
  // The current channel is passed on as a ready text: 3 becomes "3", 0 becomes "ALL", and an
  // unknown channel stays empty, so the label drops its "(now: …)" part.
  const std::optional<std::string> three = qorMidiChNow(3);
  EXPECT_EQ(qorMidiChDefaultLabel(three, false, true), "Same as MIDI CH (now: 3)");
  EXPECT_EQ(qorMidiChDefaultLabel(three, true, false), "MIDI CH (3)");
  EXPECT_EQ(qorMidiChDefaultLabel(three, false, false), "MIDI CH (now: 3)");
  EXPECT_EQ(qorMidiChDefaultLabel(qorMidiChNow(0), false, true), "Same as MIDI CH (now: ALL)");
  EXPECT_EQ(qorMidiChDefaultLabel(qorMidiChNow(std::nullopt), false, true), "Same as MIDI CH");
  // The info line appears when two known, specific channels differ. It stays away when they are
  // equal, when the pedal listens on all channels (0), when its channel is unknown, and when the
  // row or preset selection itself is on 0 and so follows the pedal.
  EXPECT_EQ(qorMidiChannelInfo(5, 3, true), "The preset selection listens on ch 5, the pedal's MIDI CH is 3.");
  EXPECT_EQ(qorMidiChannelInfo(5, 3), "This row listens on ch 5, the pedal's MIDI CH is 3.");
  EXPECT_EQ(qorMidiChannelInfo(3, 3, true), std::nullopt);
  EXPECT_EQ(qorMidiChannelInfo(5, 0, true), std::nullopt) << "the pedal listens on all channels";
  EXPECT_EQ(qorMidiChannelInfo(5, std::nullopt, true), std::nullopt);
  EXPECT_EQ(qorMidiChannelInfo(0, 3, true), std::nullopt);
  EXPECT_EQ(qorMidiRowsChannelHint(3),
            "Rows on MIDI CH follow the pedal's MIDI channel (now: 3). Set a channel on a row only for a second "
            "controller.");
  EXPECT_EQ(qorMidiRowsChannelHint(std::nullopt),
            "Rows on MIDI CH follow the pedal's MIDI channel. Set a channel on a row only for a second controller.");
}

TEST(QorMidiCustomEditorRules, IssueTexts) {
  EXPECT_EQ(qorMidiErrorsText(1), "1 error: fix it to save (the pedal would refuse the map)");
  EXPECT_EQ(qorMidiErrorsText(3), "3 errors: fix them to save (the pedal would refuse the map)");
  EXPECT_EQ(qorMidiWarningsText(2, false), "2 warnings: the pedal takes the map, but some rows do not always fire");
  // The second argument changes the wording to name a newer Qor as a possible cause; the count
  // still decides between "warning" and "warnings".
  EXPECT_EQ(qorMidiWarningsText(1, true), "1 warning: some rows need a newer Qor on the pedal or do not always fire");
  EXPECT_EQ(qorMidiIssueBadgeLabel(QorMidiIssueKind::channelMode), "CC 120–127");
  EXPECT_EQ(qorMidiIssueBadgeLabel(QorMidiIssueKind::needsUpdate), "newer Qor");
  // Malformed UTF-8 is replaced, never refused.
  const Bytes bad = {'{', 0xFF, 0xFE, '}'};
  // Both bad bytes get a replacement character of their own, and the braces around them survive.
  EXPECT_EQ(qorMidiFileText(bad), "{\uFFFD\uFFFD}");
}

// Builds a row for a single CC number: from and to are the same, channel 0 follows the pedal's
// MIDI CH, and value condition, argument and flags stay 0. The initializer is positional, in the
// order type, channel, from, to, value condition, function, argument, flags.
QorMidiEntry cc(int number, int func) {
  return QorMidiEntry{kQorMidiCc, 0, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number), 0,
                      static_cast<std::uint8_t>(func), 0, 0};
}

class QorMidiCustomEditorTest : public QorMidiSectionEnv {
 protected:
  // The editor's task is detached because it belongs to an open dialog; waiting for it here would
  // keep the test from pressing anything. The optional number names a map to copy into the draft
  // on opening.
  void openEditor(std::optional<int> copyFrom = std::nullopt) {
    detach(showQorMidiCustomEditor(w->content, *container, copyFrom), "the editor");
    advance();
  }
  template <typename T = QWidget>
  T* any(const QString& key) const {
    // The search starts at the window, not at the page, so dialogs above the editor are found too.
    // It gives null when nothing has the key, and does not ask whether the widget is visible.
    return w->window->findChild<T*>(key);
  }
  QString textOf(const QString& key) const {
    KitText* t = any<KitText>(key);
    return t ? t->text() : QStringLiteral("<none>");
  }
  QString badge() const {
    QorBadge* b = any<QorBadge>("midi-custom-status");
    return b ? b->text() : QStringLiteral("<none>");
  }
  // Calls the button's callback directly, without a mouse event. An empty callback is how a
  // disabled button looks, so pressing one fails here. The assertions leave this helper but not
  // the calling test, which runs on after such a failure.
  void press(const QString& key) {
    ZumbButton* b = any<ZumbButton>(key);
    ASSERT_NE(b, nullptr) << key.toStdString();
    ASSERT_TRUE(b->params().onPressed) << key.toStdString() << " is disabled";
    b->params().onPressed();
    advance();
  }
  QorMidiCustomController& ctl() { return container->notifier(qorMidiCustomProvider); }
  // Returns a snapshot by value, so a test has to call it again after every step whose effect it
  // wants to see.
  QorMidiCustomEditorState custom() { return container->read(qorMidiCustomProvider); }
  void shot(const char* name) {
    // Pictures are optional: without this folder under the working directory nothing is written
    // and the test goes on.
    if (!QDir("build/pictures").exists()) return;
    w->grab().save(QStringLiteral("build/pictures/%1.png").arg(name));
  }
};

TEST_F(QorMidiCustomEditorTest, OpensOnThePedalsMapAndCountsTheRows) {
  open(QorMockVariant::qor15, std::nullopt, std::nullopt);
  w->resize({900, 900});
  openEditor();
  ASSERT_NE(any("midi-custom-editor"), nullptr);
  EXPECT_EQ(badge(), "ON THE PEDAL");
  EXPECT_NE(any("midi-rows-table"), nullptr) << "a 900 wide window: the table layout";
  EXPECT_NE(any("midi-custom-scroll"), nullptr);
  EXPECT_EQ(textOf("midi-custom-subtitle"),
            "Your own map: every message → one function. Nothing is sent before \"Save to pedal\".");
  // The entry count is the rows plus one when the preset selection is on, so adding a row raises
  // it by exactly one in either case.
  const int before = custom().draft->entryCount();
  press("midi-row-add");
  EXPECT_EQ(custom().draft->entryCount(), before + 1);
  EXPECT_EQ(badge(), "NOT SAVED");
  QString count = QStringLiteral("%1 / 64 entries").arg(before + 1);
  if (custom().draft->presetMode != QorMidiPresetMode::none) count += " (the preset selection is one)";
  EXPECT_EQ(textOf("midi-row-count"), count);

  // 64 entries: no more rows.
  QorMidiCustomDraft full = *custom().draft;
  full.presetMode = QorMidiPresetMode::pc;
  full.rows.clear();
  // The numbers are CC 0 and then 2 to 63, which makes 63 different rows. With the preset
  // selection as one more entry the draft stands exactly at the limit of 64.
  for (int i = 0; i < 63; ++i) full.rows.push_back(cc(i < 1 ? 0 : i + 1, 5));
  ctl().update(full);
  advance();
  EXPECT_FALSE(any<ZumbButton>("midi-row-add")->params().onPressed);
  EXPECT_EQ(textOf("midi-row-count"), "64 / 64 entries (the preset selection is one)");
}

TEST_F(QorMidiCustomEditorTest, TheTopOptionsFollowThePresetMode) {
  // The pair {18, 3} puts the pedal on MIDI channel 3, which the channel texts below depend on.
  open(QorMockVariant::qor15, std::nullopt, std::vector<std::pair<int, int>>{{21, 0}, {18, 3}});
  w->resize({900, 900});
  // Starting empty before the editor opens gives it a draft that does not come from the pedal,
  // hence the badge below.
  ctl().startEmpty();
  openEditor();
  EXPECT_EQ(badge(), "PEDAL NOT READ");
  EXPECT_EQ(any("midi-first-pc"), nullptr);
  EXPECT_EQ(any("midi-preset-ch"), nullptr);
  QorMidiCustomDraft draft = *custom().draft;
  draft.presetMode = QorMidiPresetMode::pc;
  draft.options = 1;
  // Channel 5 differs from the pedal's 3; with equal channels the info line checked below would
  // not be there.
  draft.presetChannel = 5;
  ctl().update(draft);
  advance();
  auto* mode = any<SegmentedBase>("midi-preset-mode");
  ASSERT_NE(mode, nullptr);
  ASSERT_NE(any("midi-first-pc"), nullptr);
  EXPECT_EQ(textOf("midi-preset-chinfo"), "ⓘ The preset selection listens on ch 5, the pedal's MIDI CH is 3.");
  EXPECT_EQ(textOf("midi-rows-ch-hint"),
            "Rows on MIDI CH follow the pedal's MIDI channel (now: 3). Set a channel on a row only for a second "
            "controller.");
  // This local copy still carries options 1 and preset channel 5, so just the mode changes. The
  // controls go with the mode, while the stored values must survive for a later switch back.
  draft.presetMode = QorMidiPresetMode::none;
  ctl().update(draft);
  advance();
  EXPECT_EQ(any("midi-first-pc"), nullptr);
  EXPECT_EQ(any("midi-preset-chinfo"), nullptr);
  EXPECT_EQ(custom().draft->options, 1) << "the hidden option stays in the draft";
}

TEST_F(QorMidiCustomEditorTest, TheIssueSummaryCountsAndLinksRows) {
  open();
  w->resize({900, 900});
  ctl().startEmpty();
  QorMidiEntry bad = cc(40, 5);
  bad.type = 4;
  // Row 0 an error, rows 3 and 3 warnings (CC 121 reaches the channel mode numbers, and row 3
  // also repeats row 2).
  ctl().update(QorMidiCustomDraft{}.addRow(bad).addRow(cc(50, 5)).addRow(cc(121, 4)).addRow(cc(121, 4)));
  openEditor();
  EXPECT_EQ(textOf("midi-summary-errors-text"), "1 error: fix it to save (the pedal would refuse the map)");
  EXPECT_NE(any("midi-summary-errors-row-0"), nullptr);
  EXPECT_EQ(textOf("midi-summary-warnings-text"), "3 warnings: the pedal takes the map, but some rows do not always fire") << "two CC 121 rows, the second also a duplicate";
  // The number in the key is the row's zero-based place in the draft. The summary counts issues,
  // not rows: one for row 2 and two for row 3 make three warnings, linked to two rows.
  EXPECT_NE(any("midi-summary-warnings-row-2"), nullptr);
  EXPECT_NE(any("midi-summary-warnings-row-3"), nullptr);
  EXPECT_FALSE(any<ZumbButton>("midi-custom-save")->params().onPressed) << "errors block the save";
  shot("midi-custom-editor-normal");
}

TEST_F(QorMidiCustomEditorTest, AnImportedMapSavedAndUsed) {
  open();
  w->resize({900, 900});
  openEditor();
  const std::vector<QorMidiEntry> tap = {cc(16, 5)};
  const std::string json = qorMidiMapToJson("Tap", 0, tap);
  // Queues the answer of the file picker, so it has to come before the import button is pressed.
  windows->scriptPick("/maps/tap.cvmidimap.json", Bytes(json.begin(), json.end()));
  press("midi-custom-import");
  ASSERT_TRUE(custom().draft.has_value());
  EXPECT_EQ(custom().draft->rows, tap);
  EXPECT_EQ(textOf("midi-custom-message"), "Imported \"Tap\" (1 entries): check it, then Save to pedal");
  // Pressed and caught a moment later, mid-save.
  any<ZumbButton>("midi-custom-save")->params().onPressed();
  advance(6ms);
  EXPECT_TRUE(custom().saving);
  ASSERT_NE(any("midi-custom-progress"), nullptr);
  EXPECT_TRUE(textOf("midi-custom-message").startsWith("Saving… ")) << textOf("midi-custom-message").toStdString();
  EXPECT_FALSE(any<ZumbButton>("midi-custom-close")->params().onPressed) << "no Close mid-save";
  EXPECT_TRUE(any<ZumbButton>("midi-custom-export")->params().onPressed);
  advance(30s);
  ASSERT_NE(any("midi-custom-saved"), nullptr) << custom().message.value_or("");
  EXPECT_EQ(badge(), "ON THE PEDAL");
  // Compares with the table in the virtual pedal itself, so a success dialog without written rows
  // would fail here.
  EXPECT_EQ(pedal1->pedal->customTable().entries, tap);
  shot("midi-custom-result-saved");
  ASSERT_NE(any("midi-custom-result-use"), nullptr) << "the pedal still plays another map";
  press("midi-custom-result-use");
  advance(5s);
  // Saving alone leaves the active map as it was; after "use" the map id reads 1, the custom map.
  EXPECT_EQ(container->read(qorMidiMapIdProvider), 1);
}

TEST_F(QorMidiCustomEditorTest, ARefusedSaveShowsTheReason) {
  open();
  w->resize({900, 900});
  openEditor();
  ctl().update(QorMidiCustomDraft{}.addRow(cc(16, 5)));
  // The wire refuses this one request with code 6. The message expected below carries that code,
  // its explanation and the name of the step, commit.
  pedal1->answers[Bytes{0x11, 0x39, 0x02}] = {AnsweringPedalWire::Answer::nak, 6};
  press("midi-custom-save");
  advance(30s);
  ASSERT_NE(any("midi-custom-not-saved"), nullptr);
  EXPECT_EQ(custom().message, "Not saved: " + qorMidiCustomAckText(6) + " (ACK 6, commit)");
  shot("midi-custom-result-not-saved");
}

TEST_F(QorMidiCustomEditorTest, ASaveThatEndsAfterTheEditorWasDismissedShowsNoDialog) {
  open();
  w->resize({900, 900});
  openEditor();
  ctl().update(QorMidiCustomDraft{}.addRow(cc(16, 5)));
  advance();
  any<ZumbButton>("midi-custom-save")->params().onPressed();
  // Stops with at most one step left: with a total of 5 that is when done reaches 4. Dismissing
  // the editor earlier or later would miss the moment when the save ends during the fade.
  ASSERT_TRUE(test_support::runUntil(*clock, [&] { return custom().saving && custom().done + 1 >= custom().total; }, 30s));
  // A tap beside the editor on the last step of the save.
  DialogLayer* layer = DialogLayer::enclosing(any("midi-custom-editor"));
  ASSERT_NE(layer, nullptr);
  // Popping starts the fade but leaves the editor's widgets alive until it is over. The save has
  // to end within that time, which the check for a still existing editor confirms.
  layer->pop();
  ASSERT_TRUE(test_support::runUntil(*clock, [&] { return !custom().saving; }, 30s));
  ASSERT_NE(any("midi-custom-editor"), nullptr) << "the save ended while the editor faded out";
  advance();
  EXPECT_EQ(any("midi-custom-editor"), nullptr);
  EXPECT_EQ(any("midi-custom-saved"), nullptr) << "no result over the page the user went back to";
  EXPECT_EQ(any("midi-custom-not-saved"), nullptr);
  EXPECT_TRUE(custom().saved) << custom().message.value_or("");

  openEditor();
  EXPECT_EQ(badge(), "ON THE PEDAL") << "the outcome waits in the state";
  shot("midi-custom-reopened-after-a-dismissed-save");
  EXPECT_EQ(pedal1->pedal->customTable().entries, std::vector<QorMidiEntry>{cc(16, 5)});
}

TEST_F(QorMidiCustomEditorTest, WarningsAskFirstAndStartFromOffersFiveWays) {
  open();
  w->resize({900, 900});
  openEditor();
  // CC 121 lies in the channel mode range 120–127, which is a warning and not an error, so Save
  // stays enabled but asks first.
  ctl().update(QorMidiCustomDraft{}.addRow(cc(121, 4)));
  advance();
  press("midi-custom-save");
  ASSERT_NE(any("midi-custom-warn-confirm"), nullptr);
  EXPECT_EQ(textOf("midi-custom-warn-title"), "Save with 1 warning?");
  shot("midi-custom-warnings");
  // Going back leaves the draft unsaved, and the warning in the start menu below relies on that.
  press("midi-custom-warn-back");
  EXPECT_EQ(any("midi-custom-warn-confirm"), nullptr);

  press("midi-custom-start");
  ASSERT_NE(any("midi-start-menu"), nullptr);
  EXPECT_NE(any("midi-start-warning"), nullptr) << "the draft holds unsaved rows";
  // The keys end in the number of the choice, which can be negative: "midi-start--1" is choice -1.
  for (const char* key : {"midi-start-0", "midi-start-3", "midi-start-2", "midi-start--1", "midi-start--2"}) {
    EXPECT_NE(any(key), nullptr) << key;
  }
  shot("midi-custom-start-menu");
}

TEST_F(QorMidiCustomEditorTest, CopyAsksBeforeReplacingUnsavedChanges) {
  open();
  w->resize({900, 900});
  ctl().startEmpty();
  ctl().update(QorMidiCustomDraft{}.addRow(cc(30, 5)));
  // Taken by value before the editor opens, so it can show afterwards that "keep" left the whole
  // draft untouched.
  const QorMidiCustomDraft mine = *custom().draft;
  openEditor(2);
  ASSERT_NE(any("midi-copy-confirm"), nullptr);
  press("midi-copy-keep");
  EXPECT_EQ(custom().draft, mine);
  EXPECT_NE(any("midi-custom-editor"), nullptr);
}

TEST_F(QorMidiCustomEditorTest, CopyWithoutChangesCopiesAtOnce) {
  open();
  w->resize({900, 900});
  openEditor();
  ASSERT_EQ(badge(), "ON THE PEDAL");
  press("midi-custom-close");
  // The first visit has read the pedal's map, so the draft matches it and the copy can replace it
  // without losing anything.
  openEditor(2);
  EXPECT_EQ(any("midi-copy-confirm"), nullptr) << "nothing unsaved: no question";
  advance(10s);
  // The draft's name has ten characters, so "Generic MIDI" is cut to "Generic MI"; the message
  // still shows the full name.
  EXPECT_EQ(custom().draft->name, "Generic MI");
  EXPECT_EQ(textOf("midi-custom-message"), "Copied the Generic MIDI map: edit it, then Save to pedal");
}

TEST_F(QorMidiCustomEditorTest, AnotherOperationLeavesOnlyExportAndClose) {
  open();
  w->resize({900, 900});
  openEditor();
  ctl().update(QorMidiCustomDraft{}.addRow(cc(16, 5)));
  Completer<void> release;
  // The operation waits on its own copy of the completer. Copies share one state, so completing
  // the local one below lets it finish.
  QorOp slow = [release](QorOps&, QorCapabilities) mutable -> QCoro::Task<QorOpResult> {
    co_await release;
    co_return QorOpResult{true, "done", std::nullopt, QorOpCode::done};
  };
  // Starts the operation without waiting for its end, so the buttons can be checked while it holds
  // the pedal.
  auto running = begin(controller().runQorOp("Something else", std::move(slow)));
  advance(100ms);
  for (const char* key : {"midi-custom-save", "midi-custom-start", "midi-custom-import"}) {
    EXPECT_FALSE(any<ZumbButton>(key)->params().onPressed) << key;
  }
  for (const char* key : {"midi-custom-export", "midi-custom-close"}) {
    EXPECT_TRUE(any<ZumbButton>(key)->params().onPressed) << key;
  }
  release.complete();
  advance();
  ASSERT_TRUE(running->done);
  // The draft still holds an unsaved row without errors, so Save comes back as soon as the other
  // operation is over.
  EXPECT_TRUE(any<ZumbButton>("midi-custom-save")->params().onPressed);
}

TEST_F(QorMidiCustomEditorTest, PicturesOfTheThreeClasses) {
  open();
  struct Size {
    const char* name;
    QSize size;
    const char* rows;
  };
  // The widths 480, 900 and 1300 fall into the narrow, normal and wide class, and each class has
  // its own row layout, told apart by its key.
  for (const Size& s : {Size{"midi-custom-editor-narrow", {480, 860}, "midi-rows-list"},
                        Size{"midi-custom-editor-table", {900, 860}, "midi-rows-table"},
                        Size{"midi-custom-editor-wide", {1300, 900}, "midi-rows-inline"}}) {
    w->resize(s.size);
    ctl().update(QorMidiCustomDraft{}.addRow(cc(16, 5)).addRow(cc(121, 4)));
    openEditor();
    EXPECT_NE(any(s.rows), nullptr) << s.name;
    shot(s.name);
    // The editor has to be gone before the next size opens its own, or the search by key could
    // find the old one.
    press("midi-custom-close");
    advance();
  }
}

}  // namespace
}  // namespace zumbralo::testing
