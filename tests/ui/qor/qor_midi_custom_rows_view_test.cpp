// The Custom map editor's rows offscreen, found by their keys: the table, phone and inline layouts
// with their groups, tones and actions, the number fields as typed, the row messages with the range
// fix, the row editor and its notes, and pictures of each layout and of the row editor.

#include <cmath>

#include <QFontMetricsF>
#include <QLineEdit>
#include <QTest>

#include "tests/ui/qor/qor_midi_section_env.h"
#include "tests/ui/kit/text_cuts.h"
#include "zumbralo/qor/midi/qor_midi_custom_rows.h"
#include "zumbralo/ui/qor/qor_midi_custom_editor.h"
#include "zumbralo/ui/qor/qor_midi_custom_ui.h"
#include "zumbralo/ui/qor/qor_midi_monitor_view.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_midi_custom_state.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/ui/kit/dialog_scroll_column.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_field.h"
#include "zumbralo/ui/kit/zumb_segmented.h"

namespace zumbralo::testing {
namespace {

QorMidiEntry rowOf(int type, int lo, int hi, int func, int arg = 0, int vcond = 0, int channel = 0, int flags = 0) {
  const auto b = [](int v) { return static_cast<std::uint8_t>(v); };
  return {b(type), b(channel), b(lo), b(hi), b(vcond), b(func), b(arg), b(flags)};
}

// Rows in every group, written out of group order, with an error, warnings and a channel.
QorMidiCustomDraft everyGroup() {
  QorMidiCustomDraft draft;
  draft.rows = {
      rowOf(kQorMidiCc, 20, 23, 12, 0, 0, 2),  // 0 effects, on ch 2
      rowOf(kQorMidiCc, 10, 10, 4, 0, 0, 0, 1),  // 1 tuner, toggle
      rowOf(kQorMidiCc, 30, 31, 3),             // 2 presets
      rowOf(kQorMidiCc, 40, 40, 5),             // 3 tempo
      rowOf(kQorMidiCc, 50, 50, 8),             // 4 looper
      rowOf(kQorMidiCc, 60, 60, 15),            // 5 levels
      rowOf(kQorMidiCc, 70, 73, 18),            // 6 pedals
      rowOf(kQorMidiCc, 121, 121, 4),           // 7 tuner, a channel mode number: a warning
      rowOf(kQorMidiCc, 80, 90, 13),            // 8 effects, more numbers than choices: an error
      rowOf(kQorMidiCc, 100, 119, 21),          // 9 ignored
      rowOf(kQorMidiCc, 95, 99, 14),            // 10 effects, five numbers for three scenes: an error
  };
  return draft;
}

// The Torvane 2 flag of the function set, as a test sets it.
const StateProvider<bool> testT2Funcs("test.midiT2Funcs", false);

class QorMidiCustomRowsTest : public QorMidiSectionEnv {
 protected:
  QorMidiCustomRowsTest() {
    extraOverrides.push_back(qorMidiT2FuncsProvider.overrideWith([](Ref& ref) { return ref.watch(testT2Funcs); }));
  }
  // The pedal listens on MIDI channel 3.
  void start(QSize size) {
    open(QorMockVariant::qor15, std::nullopt, std::vector<std::pair<int, int>>{{21, 0}, {18, 3}});
    w->resize(size);
    ctl().startEmpty();
  }
  void openEditor() {
    detach(showQorMidiCustomEditor(w->content, *container), "the editor");
    advance();
  }
  void flush() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
  template <typename T = QWidget>
  T* any(const QString& key) const {
    for (T* found : w->window->findChildren<T*>(key)) {
      if (found->isVisibleTo(w->window.get())) return found;
    }
    return nullptr;
  }
  QString textOf(const QString& key) const {
    KitText* t = any<KitText>(key);
    return t ? t->text() : QStringLiteral("<none>");
  }
  QorMidiNumField* num(const QString& key) const { return any<QorMidiNumField>(key); }
  // A key inside the row editor (the rows under it carry the same message keys).
  QString editorText(const QString& key) const {
    QWidget* editor = any("midi-row-editor");
    KitText* t = editor ? editor->findChild<KitText*>(key) : nullptr;
    return t ? t->text() : QStringLiteral("<none>");
  }
  void escape() {
    QWidget* layer = any("midi-row-editor-host");
    while (layer && !qobject_cast<DialogLayer*>(layer)) layer = layer->parentWidget();
    ASSERT_NE(layer, nullptr);
    QTest::keyClick(layer, Qt::Key_Escape);
    advance(1s);
  }
  // Types one character at a time, as a user does: each may rebuild the rows.
  void type(const QString& key, const QString& chars) {
    for (const QChar ch : chars) {
      QorMidiNumField* field = num(key);
      ASSERT_NE(field, nullptr) << key.toStdString();
      QTest::keyClick(field->editor(), ch.toLatin1());
      flush();
    }
  }
  void backspace(const QString& key) {
    QorMidiNumField* field = num(key);
    ASSERT_NE(field, nullptr) << key.toStdString();
    field->editor()->setCursorPosition(static_cast<int>(field->editor()->text().size()));
    QTest::keyClick(field->editor(), Qt::Key_Backspace);
    flush();
  }
  void selectAllIn(const QString& key) {
    QorMidiNumField* field = num(key);
    ASSERT_NE(field, nullptr);
    field->editor()->selectAll();
  }
  void tap(const QString& key) {
    QWidget* target = any(key);
    ASSERT_NE(target, nullptr) << key.toStdString();
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() / 2, 8));
    advance(1s);
  }
  void press(const QString& key) {
    ZumbButton* b = any<ZumbButton>(key);
    ASSERT_NE(b, nullptr) << key.toStdString();
    ASSERT_TRUE(b->params().onPressed) << key.toStdString() << " is disabled";
    b->params().onPressed();
    advance(1s);
  }
  std::function<void()> iconAction(const QString& key) const {
    auto* b = any<ZumbIconButton>(key);
    return b ? b->params().onPressed : std::function<void()>{};
  }
  QString toneOf(int row) const {
    QWidget* card = any(QStringLiteral("midi-row-%1").arg(row));
    while (card && !card->property("tone").isValid()) card = card->parentWidget();
    return card ? card->property("tone").toString() : QStringLiteral("<none>");
  }
  int yOf(const QString& key) const {
    QWidget* found = any(key);
    return found ? found->mapTo(w->window.get(), QPoint(0, 0)).y() : -1;
  }
  QorMidiCustomController& ctl() { return container->notifier(qorMidiCustomProvider); }
  QorMidiCustomEditorState custom() { return container->read(qorMidiCustomProvider); }
  QorMidiEntry row(int i) { return custom().draft->rows.at(static_cast<std::size_t>(i)); }
  // Starts a save and stops the clock in the middle of it.
  void midSave() {
    any<ZumbButton>("midi-custom-save")->params().onPressed();
    advance(6ms);
    ASSERT_TRUE(custom().saving);
  }
  void scrollTo(int offset) {
    auto* scroll = any<KitScrollView>("midi-custom-scroll");
    ASSERT_NE(scroll, nullptr);
    scroll->setOffset(offset);
    flush();
  }
  void shot(const char* name) {
    if (!QDir("build/pictures").exists()) return;
    w->grab().save(QStringLiteral("build/pictures/%1.png").arg(name));
  }
};

TEST_F(QorMidiCustomRowsTest, TheTableGroupsRowsAndTintsThemByTheirIssues) {
  start({900, 2000});
  ctl().update(everyGroup());
  openEditor();
  ASSERT_NE(any("midi-rows-table"), nullptr);
  // Groups in their order, each row under its group, numbered by its place in the draft.
  const std::vector<QString> groups = {"presets", "tuner", "tempo", "looper", "effects", "levels", "pedals", "ignored"};
  int last = -1;
  for (const QString& g : groups) {
    const int y = yOf("midi-edit-group-" + g);
    EXPECT_GT(y, last) << g.toStdString();
    last = y;
  }
  EXPECT_EQ(textOf("midi-edit-group-label-looper"), "LOOPER & DRUM");
  EXPECT_LT(yOf("midi-row-2"), yOf("midi-row-1")) << "row 3 (presets) stands above row 2 (tuner)";
  EXPECT_LT(yOf("midi-row-1"), yOf("midi-row-7"));
  EXPECT_LT(yOf("midi-row-8"), yOf("midi-row-5")) << "effects before levels";

  // Caption widths over the cells.
  for (const auto& [caption, width] : std::vector<std::pair<QString, int>>{
           {"midi-caption-#", 30}, {"midi-caption-Trigger", 118}, {"midi-caption-Value", 56},
           {"midi-caption-Switch", 92}, {"midi-caption-blank", 76}}) {
    ASSERT_NE(any(caption), nullptr) << caption.toStdString();
    EXPECT_EQ(any(caption)->width(), width) << caption.toStdString();
  }
  EXPECT_EQ(textOf("midi-row-trigger-0"), "CC 20–23 · ch 2");
  EXPECT_EQ(textOf("midi-row-trigger-2"), "CC 30–31");
  EXPECT_EQ(textOf("midi-row-value-0"), "any");
  EXPECT_EQ(textOf("midi-row-func-0"), "Block NR … AMP on / off");
  EXPECT_EQ(textOf("midi-row-switch-1"), "toggle");
  EXPECT_EQ(textOf("midi-row-switch-3"), "—");

  // Tones: the error row, the warning row, the plain ones.
  EXPECT_EQ(toneOf(8), "error");
  EXPECT_EQ(toneOf(7), "warning");
  EXPECT_EQ(toneOf(3), "none");
  ASSERT_NE(any("midi-row-issue-8"), nullptr);
  EXPECT_NE(any("midi-row-fix-8"), nullptr) << "too many numbers can be fixed";
  EXPECT_EQ(any("midi-row-fix-7"), nullptr) << "a channel mode warning has no fix";
  // The channel line: the row listens on 2, the pedal on 3.
  EXPECT_EQ(textOf("midi-row-chinfo-0"), "ⓘ This row listens on ch 2, the pedal's MIDI CH is 3.");
  EXPECT_EQ(any("midi-row-chinfo-1"), nullptr) << "a row on MIDI CH follows the pedal";
  EXPECT_TRUE(textOf("midi-row-preview-3").startsWith("CC 40 → Tap tempo")) << textOf("midi-row-preview-3").toStdString();
  shot("midi-rows-table");
  scrollTo(640);
  shot("midi-rows-table-lower");

  // The fix fits the row to its function's two choices and says so under that row only.
  QWidget* fix = any("midi-row-fix-8");
  QTest::mouseClick(fix, Qt::LeftButton);
  advance(1s);
  EXPECT_EQ(row(8).hi, 81);
  EXPECT_TRUE(textOf("midi-row-note-text-8").startsWith("Range shortened to CC 80–81: ")) << textOf("midi-row-note-text-8").toStdString();
  EXPECT_EQ(any("midi-row-note-0"), nullptr);
  EXPECT_EQ(toneOf(8), "none");
  // A later edit that brings no note takes it away.
  iconAction("midi-row-dup-3")();
  advance(1s);
  EXPECT_EQ(any("midi-row-note-8"), nullptr);
  EXPECT_EQ(custom().draft->rows.size(), 12u);
  EXPECT_EQ(row(4), row(3)) << "the copy right after its row";
}

TEST_F(QorMidiCustomRowsTest, ActionsFollowTheEntryLimitAndNothingReactsDuringASave) {
  start({900, 1400});
  QorMidiCustomDraft draft;
  draft.presetMode = QorMidiPresetMode::pc;
  for (int i = 0; i < 63; ++i) draft.rows.push_back(rowOf(kQorMidiCc, i + 2 > 119 ? 119 : i + 2, i + 2 > 119 ? 119 : i + 2, 5));
  ctl().update(draft);
  openEditor();
  EXPECT_FALSE(iconAction("midi-row-dup-0")) << "64 entries with the preset selection";
  EXPECT_FALSE(iconAction("midi-row-dup-62"));
  EXPECT_TRUE(iconAction("midi-row-del-0"));
  iconAction("midi-row-del-0")();
  advance(1s);
  EXPECT_EQ(custom().draft->rows.size(), 62u) << "deleted at once, without a question";
  EXPECT_TRUE(iconAction("midi-row-dup-0"));

  // During a save no row opens the editor and no button reacts.
  draft.rows.resize(2);
  ctl().update(draft);
  advance(1s);
  midSave();
  // A row with too many numbers that arrives mid-save offers no fix until the save is over.
  ctl().update(custom().draft->addRow(rowOf(kQorMidiCc, 80, 90, 13)));
  flush();
  ASSERT_TRUE(custom().saving);
  EXPECT_NE(any("midi-row-issue-2"), nullptr);
  EXPECT_EQ(any("midi-row-fix-2"), nullptr);
  EXPECT_FALSE(iconAction("midi-row-dup-0"));
  EXPECT_FALSE(iconAction("midi-row-del-1"));
  tap("midi-row-0");
  EXPECT_EQ(any("midi-row-editor"), nullptr);
  advance(30s);
  EXPECT_FALSE(custom().saving);
  EXPECT_NE(any("midi-row-fix-2"), nullptr);
  tap("midi-row-1");
  ASSERT_NE(any("midi-row-editor"), nullptr) << "after the save a tap opens the row editor";
  EXPECT_EQ(textOf("midi-ed-title"), "Row 2");
}

TEST_F(QorMidiCustomRowsTest, ThePhoneCardsAndTheNoRowsText) {
  start({480, 1600});
  QorMidiCustomDraft draft;
  draft.presetMode = QorMidiPresetMode::pc;
  ctl().update(draft);
  openEditor();
  EXPECT_EQ(textOf("midi-rows-list"),
            "No rows yet: only the preset selection and the fixed rules (CC 120–127 ignored) apply.");
  ctl().update(everyGroup());
  advance(1s);
  EXPECT_EQ(any("midi-caption-Trigger"), nullptr) << "no caption row on a phone";
  EXPECT_EQ(textOf("midi-row-trigger-0"), "CC 20–23 · ch 2  any") << "the trigger and the value, one text";
  EXPECT_EQ(any<KitText>("midi-row-trigger-0")->params().maxLines, 1);
  EXPECT_EQ(textOf("midi-row-func-3"), "Tap tempo") << "no switch: the function alone";
  EXPECT_EQ(textOf("midi-row-func-1"), "Tuner · toggle");
  EXPECT_EQ(textOf("midi-row-number-8"), "#9");
  EXPECT_EQ(any("midi-row-dup-0"), nullptr) << "Duplicate and Delete are in the row editor";
  EXPECT_EQ(toneOf(8), "error");
  shot("midi-rows-phone");
  tap("midi-row-3");
  ASSERT_NE(any("midi-row-editor"), nullptr);
  EXPECT_EQ(textOf("midi-ed-trigger"), "CC 40");
  // A row whose to stands below its from says nothing of what it does, only what is wrong.
  QorMidiCustomDraft inverted;
  inverted.rows = {rowOf(kQorMidiCc, 30, 20, 12)};
  ctl().update(inverted);
  advance(1s);
  EXPECT_EQ(any("midi-row-preview-0"), nullptr);
  EXPECT_NE(any("midi-row-issue-0"), nullptr);
  EXPECT_NE(any("midi-row-editor-empty"), nullptr) << "row 4 is gone";
}

TEST_F(QorMidiCustomRowsTest, InlineControlsAreKeyedByRoleAndRow) {
  start({1422, 1600});  // the app's first window, 1280 wide, in units
  QorMidiCustomDraft all = everyGroup();
  all.rows.push_back(rowOf(kQorMidiCc, 41, 41, 5, 0, 128 + 5));  // 11 tempo, value exactly 5
  ctl().update(all);
  openEditor();
  ASSERT_NE(any("midi-rows-inline"), nullptr);
  for (const char* role : {"type", "lo", "ch", "value", "func", "arg", "switch"}) {
    EXPECT_NE(any(QStringLiteral("midi-in-%1-0").arg(role)), nullptr) << role;
  }
  EXPECT_NE(any("midi-in-hi-0"), nullptr) << "Block on / off takes a range";
  EXPECT_EQ(any("midi-in-hi-3"), nullptr) << "Tap tempo is one number";
  EXPECT_EQ(textOf("midi-in-switch-3"), "—");
  EXPECT_EQ(textOf("midi-in-arg-3-none"), "—");
  // Every caption starts where its control starts, in a row with any value as in one with an
  // exact value (whose number field widens the value's cell).
  const auto leftOf = [this](const QString& key) {
    QWidget* found = any(key);
    return found ? found->mapTo(w->window.get(), QPoint(0, 0)).x() : -1;
  };
  for (const int row : {0, 11}) {
    for (const auto& [caption, control] : std::vector<std::pair<QString, QString>>{
             {"Trigger", "type"}, {"Number (– to)", "lo"}, {"Channel", "ch"}, {"Value", "value"},
             {"Function", "func"}, {"Which", "arg"}, {"Switch", "switch"}}) {
      const QString key = QStringLiteral("midi-in-%1-%2").arg(control).arg(row);
      ASSERT_NE(any(key), nullptr) << key.toStdString();
      EXPECT_EQ(leftOf("midi-caption-" + caption), leftOf(key)) << caption.toStdString() << " over row " << row;
    }
  }
  // The compact dropdowns read whole: a label of two lines gets both.
  for (const test::TextCut& cut : test::textCuts(any("midi-rows-inline"))) {
    if (qobject_cast<DropdownBase*>(cut.widget)) ADD_FAILURE() << cut.describe();
  }
  shot("midi-rows-inline");
  QTest::mouseClick(any("midi-row-fix-8"), Qt::LeftButton);
  advance(1s);
  ASSERT_NE(any("midi-row-note-8"), nullptr);
  EXPECT_EQ(any("midi-row-note-10"), nullptr);
  EXPECT_NE(any("midi-row-fix-10"), nullptr);
  scrollTo(520);
  shot("midi-rows-inline-lower");

  // Switching a CC row with ≥ 64 and toggle to PC clears both; the value then shows "—" disabled.
  QorMidiCustomDraft draft = *custom().draft;
  draft.rows[1].vcond = 1;
  ctl().update(draft);
  advance(1s);
  auto* typePick = any<DropdownBase>("midi-in-type-1");
  ASSERT_NE(typePick, nullptr);
  typePick->entries().onPick(1);
  advance(1s);
  EXPECT_EQ(row(1).type, kQorMidiPc);
  EXPECT_EQ(row(1).vcond, 0);
  EXPECT_EQ(row(1).flags, 0);
  auto* value = any<DropdownBase>("midi-in-value-1-kind");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->shownLabel(), "—");
  EXPECT_FALSE(value->options().enabled);
  EXPECT_EQ(textOf("midi-in-switch-1"), "press = toggle");

  // "= n" on a row with any value gives exactly 127; a number field then follows.
  auto* kind = any<DropdownBase>("midi-in-value-3-kind");
  kind->entries().onPick(3);
  advance(1s);
  EXPECT_EQ(row(3).vcond, 255);
  ASSERT_NE(num("midi-in-value-3-exact"), nullptr);
  selectAllIn("midi-in-value-3-exact");
  type("midi-in-value-3-exact", "64");
  EXPECT_EQ(row(3).vcond, 128 + 64);
  any<DropdownBase>("midi-in-value-3-kind")->entries().onPick(3);
  advance(1s);
  EXPECT_EQ(row(3).vcond, 128 + 64) << "choosing it again keeps the number";

  // A function the type is not offered stays the first choice.
  draft = *custom().draft;
  draft.rows[5] = rowOf(kQorMidiPc, 60, 60, 15);
  ctl().update(draft);
  advance(1s);
  auto* func = any<QorMidiFuncPicker>("midi-in-func-5");
  ASSERT_NE(func, nullptr);
  auto* funcs = static_cast<DropdownBase*>(func->dropdown());
  EXPECT_EQ(funcs->entries().labels.first(), "Volume");
  EXPECT_EQ(funcs->shownLabel(), "Volume");
}

TEST_F(QorMidiCustomRowsTest, NumberFieldsAsTyped) {
  start({1300, 1200});
  QorMidiCustomDraft draft;
  draft.rows = {rowOf(kQorMidiCc, 20, 20, 12, 7), rowOf(kQorMidiCc, 10, 10, 12), rowOf(kQorMidiCc, 30, 33, 12, 2)};
  ctl().update(draft);
  openEditor();

  // From "200": shows 127 and reports 127.
  selectAllIn("midi-in-lo-1");
  type("midi-in-lo-1", "200");
  EXPECT_EQ(num("midi-in-lo-1")->text(), "127");
  EXPECT_EQ(row(1).lo, 127);

  // A to field whose highest is 21 (DLY, then RVB) given 50: shows the maximum, and the row comes
  // back fitted with its note under that row only.
  ASSERT_EQ(num("midi-in-hi-0")->params().max, 21);
  type("midi-in-hi-0", "50");
  EXPECT_EQ(row(0).hi, 21);
  EXPECT_EQ(num("midi-in-hi-0")->text(), "21");
  EXPECT_TRUE(textOf("midi-row-note-text-0").startsWith("Range shortened to CC 20–21: ")) << textOf("midi-row-note-text-0").toStdString();
  EXPECT_EQ(any("midi-row-note-1"), nullptr);
  EXPECT_EQ(any("midi-row-note-2"), nullptr);

  // Minimum 10: "1" reports nothing and stays; "12" reports 12.
  draft = *custom().draft;
  draft.rows[1] = rowOf(kQorMidiCc, 10, 10, 12);
  ctl().update(draft);
  advance(1s);
  ASSERT_EQ(num("midi-in-hi-1")->params().min, 10);
  EXPECT_EQ(num("midi-in-hi-1")->text(), "") << "a single number: the to field shows its hint";
  type("midi-in-hi-1", "1");
  EXPECT_EQ(num("midi-in-hi-1")->text(), "1");
  EXPECT_EQ(row(1).hi, 10);
  type("midi-in-hi-1", "2");
  EXPECT_EQ(row(1).hi, 12);
  EXPECT_EQ(num("midi-in-hi-1")->text(), "12");

  // A text that is no whole number reports nothing.
  type("midi-in-lo-2", "x");
  EXPECT_EQ(num("midi-in-lo-2")->text(), "30x");
  EXPECT_EQ(row(2).lo, 30);

  // Emptying a to field makes the row a single number and leaves the hint.
  backspace("midi-in-hi-2");
  EXPECT_EQ(row(2).hi, 33) << "\"3\" is below the minimum 30: nothing";
  backspace("midi-in-hi-2");
  EXPECT_EQ(row(2).lo, 30);
  EXPECT_EQ(row(2).hi, 30);
  ASSERT_NE(num("midi-in-hi-2"), nullptr) << "Block on / off still offers a to";
  EXPECT_EQ(num("midi-in-hi-2")->text(), "");
  EXPECT_TRUE(num("midi-in-hi-2")->field()->hintShown());
  EXPECT_EQ(num("midi-in-hi-2")->params().hint, QStringLiteral("30"));
}

TEST_F(QorMidiCustomRowsTest, AFieldKeepsItsTextAndFocusAcrossTheRebuildOfItsOwnEdit) {
  start({1300, 1200});
  QorMidiCustomDraft draft;
  draft.rows = {rowOf(kQorMidiCc, 20, 20, 5), rowOf(kQorMidiCc, 30, 33, 12)};
  ctl().update(draft);
  openEditor();
  QorMidiNumField* before = num("midi-in-lo-0");
  ASSERT_NE(before, nullptr);
  QPointer<QorMidiNumField> old(before);
  before->editor()->setFocus();
  ASSERT_TRUE(before->editor()->hasFocus());
  before->editor()->selectAll();
  type("midi-in-lo-0", "45");
  EXPECT_EQ(row(0).lo, 45);
  QorMidiNumField* after = num("midi-in-lo-0");
  ASSERT_NE(after, nullptr);
  EXPECT_TRUE(old.isNull()) << "the rows were rebuilt";
  EXPECT_EQ(after->text(), "45");
  EXPECT_EQ(after->editor()->text(), "45");
  EXPECT_EQ(after->editor()->cursorPosition(), 2);
  EXPECT_TRUE(after->editor()->hasFocus());

  // Focus lost on a text that reported nothing puts the committed text back.
  num("midi-in-hi-1")->editor()->setFocus();
  selectAllIn("midi-in-hi-1");
  type("midi-in-hi-1", "2");
  EXPECT_EQ(num("midi-in-hi-1")->text(), "2") << "below the minimum 30";
  EXPECT_EQ(row(1).hi, 33);
  EXPECT_TRUE(num("midi-in-hi-1")->editor()->hasFocus());
  num("midi-in-lo-1")->editor()->setFocus();
  flush();
  EXPECT_EQ(num("midi-in-hi-1")->text(), "33");
  EXPECT_EQ(num("midi-in-hi-1")->editor()->text(), "33");
}

TEST_F(QorMidiCustomRowsTest, FunctionPickersFollowTheFlagsNotTheEdits) {
  start({1300, 1200});
  QorMidiCustomDraft draft;
  draft.rows = {rowOf(kQorMidiCc, 20, 20, 5)};
  ctl().update(draft);
  auto* host = new QWidget;
  auto* picker = new QorMidiFuncPicker(*container, draft.rows[0], [](int) {}, true, 186, true);
  picker->setParent(host);
  w->add(host);
  EXPECT_EQ(picker->builds(), 1);
  ctl().update(draft.addRow(rowOf(kQorMidiCc, 30, 30, 5)));
  ctl().setRow(0, rowOf(kQorMidiCc, 21, 21, 5));
  EXPECT_EQ(picker->builds(), 1) << "edits of the draft do not rebuild it";
  container->set(testT2Funcs, true);
  EXPECT_EQ(picker->builds(), 2) << "a flag does";
  auto* choices = static_cast<DropdownBase*>(picker->dropdown());
  QorMidiFuncFlags t2 = custom().flags;
  ASSERT_TRUE(t2.t2);
  EXPECT_EQ(choices->entries().labels.size(),
            static_cast<qsizetype>(qorMidiFuncPickerChoices(draft.rows[0], t2).size()));
  container->set(testT2Funcs, true);
  EXPECT_EQ(picker->builds(), 2);
}

TEST_F(QorMidiCustomRowsTest, TheRowEditorOnARangeRowAndOnAPcRow) {
  start({900, 1000});
  QorMidiCustomDraft draft;
  draft.presetMode = QorMidiPresetMode::pc;
  draft.options = 1;  // PC 1 selects P01
  draft.rows = {rowOf(kQorMidiCc, 20, 23, 12, 0, 0, 2), rowOf(kQorMidiPc, 110, 110, 4), rowOf(kQorMidiCc, 40, 40, 12, 8)};
  ctl().update(draft);
  openEditor();
  tap("midi-row-0");
  ASSERT_NE(any("midi-row-editor"), nullptr);
  EXPECT_EQ(textOf("midi-ed-title"), "Row 1");
  EXPECT_EQ(textOf("midi-ed-trigger"), "CC 20–23 · ch 2");
  EXPECT_EQ(textOf("midi-ed-numbers-caption"), "Numbers (from – to: one choice per number)");
  EXPECT_EQ(textOf("midi-ed-numbers-note"),
            QString::fromStdString("Up to 9 numbers: " + qorMidiChoicesText(row(0), false, true)));
  EXPECT_EQ(textOf("midi-ed-arg-caption"), "Which (from the first number on)");
  EXPECT_NE(any("midi-ed-switch"), nullptr);
  EXPECT_TRUE(editorText("midi-row-preview-0").startsWith("What it does: CC 20 → NR on / off"))
      << editorText("midi-row-preview-0").toStdString();
  {
    // The preview is two lines at most, however narrow its box.
    auto* preview = any("midi-row-editor")->findChild<KitText*>("midi-row-preview-0");
    ASSERT_NE(preview, nullptr);
    const int line = static_cast<int>(std::ceil(QFontMetricsF(preview->params().font).height()));
    KitText::Params whole = preview->params();
    whole.maxLines = 0;
    EXPECT_GT(KitText(whole).heightForWidth(120), 2 * line) << "the whole text would need more";
    EXPECT_LE(preview->heightForWidth(120), 2 * line);
    EXPECT_GE(preview->height(), preview->heightForWidth(preview->width())) << "its lines are not clipped";
  }
  EXPECT_EQ(editorText("midi-row-chinfo-0"), "ⓘ This row listens on ch 2, the pedal's MIDI CH is 3.");
  EXPECT_TRUE(textOf("midi-row-preview-0").startsWith("CC 20 → NR on / off")) << "no prefix in the table";
  shot("midi-row-editor-range");

  // The to field keeps its row's limit; the function that takes no switch drops the field.
  ASSERT_NE(num("midi-ed-hi"), nullptr);
  EXPECT_EQ(num("midi-ed-hi")->params().max, 28);
  // Typed past it, the to field shows the limit, keeps the focus through the rebuild, and the note
  // says what the controller fitted.
  num("midi-ed-hi")->editor()->setFocus();
  selectAllIn("midi-ed-hi");
  type("midi-ed-hi", "50");
  EXPECT_EQ(row(0).hi, 28);
  EXPECT_EQ(num("midi-ed-hi")->text(), "28");
  EXPECT_TRUE(num("midi-ed-hi")->editor()->hasFocus());
  EXPECT_TRUE(editorText("midi-row-note-text-0").startsWith("Range shortened to CC 20–28: "))
      << editorText("midi-row-note-text-0").toStdString();
  auto* func = any<QorMidiFuncPicker>("midi-ed-func");
  static_cast<DropdownBase*>(func->dropdown())->entries().onPick(3);  // Tap tempo, fourth offered
  advance(1s);
  EXPECT_EQ(row(0).func, 5);
  EXPECT_EQ(any("midi-ed-switch"), nullptr);
  EXPECT_EQ(any("midi-ed-arg"), nullptr);

  // Duplicate keeps the dialog on its row; the copy follows it.
  press("midi-ed-dup");
  EXPECT_EQ(custom().draft->rows.size(), 4u);
  EXPECT_EQ(row(1), row(0));
  EXPECT_EQ(textOf("midi-ed-title"), "Row 1");
  press("midi-ed-done");
  EXPECT_EQ(any("midi-row-editor"), nullptr);

  // A PC row under PC preset selection: its reserved note follows the first PC.
  tap("midi-row-2");
  ASSERT_NE(any("midi-row-editor"), nullptr);
  EXPECT_EQ(textOf("midi-ed-numbers-note"),
            "Tuner on / off is one action (one number) · PC 1–100 are reserved for the presets");
  EXPECT_EQ(textOf("midi-ed-value-note"), "A Program Change has no value");
  auto* value = any<DropdownBase>("midi-ed-value-kind");
  EXPECT_EQ(value->shownLabel(), "—");
  EXPECT_FALSE(value->options().enabled);
  EXPECT_EQ(any("midi-ed-switch"), nullptr);
  ASSERT_NE(any<SegmentedBase>("midi-ed-type"), nullptr);
  EXPECT_EQ(any<SegmentedBase>("midi-ed-type")->content().selected, 1) << "PC";
  shot("midi-row-editor-pc");
  // The level range bit says nothing of the first PC.
  draft = *custom().draft;
  draft.options = 2;
  ctl().update(draft);
  advance(1s);
  EXPECT_EQ(textOf("midi-ed-numbers-note"),
            "Tuner on / off is one action (one number) · PC 0–99 are reserved for the presets");
}

// In a low window the row editor's column scrolls within the window's height less 80; the
// editor's name field is drawn in its well.
TEST_F(QorMidiCustomRowsTest, TheRowEditorScrollsWithinTheWindowAndTheNameShowsItsWell) {
  start({900, 520});
  ctl().update(everyGroup());
  openEditor();
  auto* name = any<ZumbField>("midi-custom-name");
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->params().recessed);
  tap("midi-row-0");
  auto* column = any<DialogScrollColumn>("midi-row-editor");
  ASSERT_NE(column, nullptr);
  EXPECT_LE(column->height(), 520 - 80);
  EXPECT_TRUE(column->scroll()->scrolls()) << "the fields do not fit: they scroll";
  // An edit builds the fields again at the same scroll offset.
  column->scroll()->setOffset(60);
  QorMidiCustomDraft draft = *custom().draft;
  draft.rows[0].arg = 1;
  ctl().update(draft);
  advance(1s);
  column = any<DialogScrollColumn>("midi-row-editor");
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->scroll()->offset(), 60);
}

TEST_F(QorMidiCustomRowsTest, TheRowEditorWhenItsRowGoes) {
  start({900, 1000});
  QorMidiCustomDraft draft;
  draft.rows = {rowOf(kQorMidiCc, 20, 20, 5), rowOf(kQorMidiCc, 30, 30, 4), rowOf(kQorMidiCc, 40, 40, 4)};
  ctl().update(draft);
  openEditor();
  tap("midi-row-2");
  ASSERT_NE(any("midi-row-editor"), nullptr);
  // Deleted elsewhere: an empty box, the dialog stays.
  ctl().update(custom().draft->removeRow(2));
  advance(1s);
  EXPECT_EQ(any("midi-row-editor"), nullptr);
  EXPECT_NE(any("midi-row-editor-empty"), nullptr);
  EXPECT_EQ(any("midi-ed-done"), nullptr) << "nothing but the empty box";
  escape();

  // Delete closes the dialog before the row goes: it never shows the row that moves up.
  tap("midi-row-0");
  ASSERT_EQ(textOf("midi-ed-trigger"), "CC 20");
  QPointer<QWidget> page = any("midi-row-editor");
  QPointer<KitText> trigger = page->findChild<KitText*>("midi-ed-trigger");
  any<ZumbButton>("midi-ed-delete")->params().onPressed();
  flush();
  EXPECT_EQ(custom().draft->rows.size(), 1u);
  EXPECT_EQ(row(0).lo, 30);
  ASSERT_FALSE(page.isNull()) << "not rebuilt on the row that moved into index 0";
  EXPECT_EQ(trigger->text(), "CC 20");
  advance(1s);
  EXPECT_EQ(any("midi-row-editor"), nullptr);
  EXPECT_EQ(any("midi-row-editor-empty"), nullptr);
}

TEST_F(QorMidiCustomRowsTest, ARowSetInlineRunsOnThePedal) {
  open(QorMockVariant::qor15);
  w->resize({1300, 1000});
  openEditor();
  ctl().startEmpty();
  advance(1s);
  press("midi-row-add");
  ASSERT_EQ(custom().draft->rows.size(), 1u);
  EXPECT_EQ(any("midi-row-editor"), nullptr) << "rows are edited in place on a wide window";
  auto pick = [this](const QString& key, const QString& label) {
    auto* dropdown = any<DropdownBase>(key);
    ASSERT_NE(dropdown, nullptr) << key.toStdString();
    const qsizetype index = dropdown->entries().labels.indexOf(label);
    ASSERT_GE(index, 0) << label.toStdString();
    dropdown->entries().onPick(static_cast<int>(index));
    advance(1s);
  };
  auto* func = any<QorMidiFuncPicker>("midi-in-func-0");
  ASSERT_NE(func, nullptr);
  func->dropdown()->setObjectName("test-func");
  pick("test-func", "Block on / off");
  pick("midi-in-arg-0-choices", "DLY");
  selectAllIn("midi-in-lo-0");
  type("midi-in-lo-0", "20");
  EXPECT_EQ(row(0), rowOf(kQorMidiCc, 20, 20, 12, 7));

  press("midi-custom-save");
  advance(30s);
  ASSERT_NE(any("midi-custom-saved"), nullptr) << custom().message.value_or("");
  press("midi-custom-result-use");
  advance(5s);
  ASSERT_EQ(container->read(qorMidiMapIdProvider), 1);
  press("midi-custom-close");

  auto* monitor = new QorMidiMonitorView(*container);
  monitor->setFixedWidth(480);
  w->add(monitor);
  advance(2s);
  pedal1->pedal->midiIn(20, 127);
  advance(600ms);
  const std::vector<QString> lines = monitor->lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
    return l.startsWith("CC 20 = 127") && l.endsWith("→ DLY on / off");
  })) << (lines.empty() ? std::string("no lines") : lines[0].toStdString());
}

}  // namespace
}  // namespace zumbralo::testing
