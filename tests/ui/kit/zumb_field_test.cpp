/*
 * Checks the text field's length limit first as a plain function and then through typing and
 * pasting, followed by its hint, colours and focus. FieldFixture joins a field to a
 * TextEditingController and a list of reported changes, so a test can compare three views of one
 * text: the editor's, the controller's and what onChanged was told. Text set on the controller
 * reaches the editor without a report, while the user's edits go to both the controller and
 * onChanged.
 */
#include "zumbralo/ui/kit/zumb_field.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/ui/kit/kit_paint.h"

namespace zumbralo {
namespace {

using test::KitWindow;

const QString kFace = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units

TEST(LimitFieldText, CutsWholeCharactersAndLeavesAFullFieldAsItWas) {
  struct Case {
    const char* what;
    QString before;
    // Tells a full field that may not change from one whose selection makes room: without a
    // selection the old text must come back, with one the new text is cut to the limit.
    bool selection;
    QString after;
    QString kept;
  };
  const Case cases[] = {
      {"fits", "abc", false, "abcd", "abcd"},
      {"typing at the limit", "abcdefghij", false, "abcdefghijk", "abcdefghij"},
      {"typing over a selection at the limit", "abcdefghij", true, "abcdefghik", "abcdefghik"},
      {"a paste that overflows", "abc", false, "abcdefghijklmnop", "abcdefghij"},
      {"a paste into a full selection", "abcdefghij", true, "0123456789xyz", "0123456789"},
      {"a pair at the cut stays whole", "abcdefghi", false, "abcdefghi" + kFace + "x", "abcdefghi" + kFace},
      {"a pair counts as one", "", false, QString(10, 'a').left(9) + kFace, QString(9, 'a') + kFace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The limit of 10 counts characters, not UTF-16 units: nine letters and an emoji are 10
    // characters but 11 units, and are kept whole.
    EXPECT_EQ(limitFieldText(c.before, c.selection, c.after, 10), c.kept);
  }
  EXPECT_EQ(characterCount("abc" + kFace), 4);
  // Eleven characters, one too many. A cut after 10 units would split the first emoji and leave
  // its high surrogate at the end.
  const QString cut = limitFieldText("", false, QString(9, 'z') + kFace + kFace, 10);
  EXPECT_FALSE(cut.back().isHighSurrogate()) << "never ends inside a surrogate pair";
}

// Sets the controller and onChanged itself, overriding what the caller passed for them. The
// callback captures this, so a fixture must stay where it was constructed.
struct FieldFixture {
  explicit FieldFixture(ZumbField::Params params) {
    params.controller = &controller;
    params.onChanged = [this](const QString& text) { changes << text; };
    field = w.add(new ZumbField(std::move(params)));
    field->resize(200, field->sizeHint().height());
    field->editor()->setFocus();
  }
  KitWindow w;
  TextEditingController controller;
  QStringList changes;
  ZumbField* field;
};

TEST(ZumbField, AcceptsNoCharacterBeyondItsLimitAndCutsAPaste) {
  FieldFixture f({.maxLength = 10});
  QTest::keyClicks(f.field->editor(), "abcdefghijk");
  EXPECT_EQ(f.controller.text(), "abcdefghij") << "the eleventh typed character is not accepted";
  // One report for each accepted character; the refused eleventh adds none.
  EXPECT_EQ(f.changes.size(), 10);

  f.controller.setText("abc");
  QApplication::clipboard()->setText("defghijklmnop");
  // Pasted after "abc", the 13 letters would make 16 characters, so only the first seven of them
  // get in.
  QTest::keyClick(f.field->editor(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(f.controller.text(), "abcdefghij");
  EXPECT_EQ(f.field->editor()->text(), "abcdefghij");

  f.controller.setText("abcdefghi");
  // Nine letters leave room for one character, so the emoji goes in as the tenth and "xyz" is
  // dropped.
  QApplication::clipboard()->setText(kFace + "xyz");
  QTest::keyClick(f.field->editor(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(f.controller.text(), "abcdefghi" + kFace) << "the emoji is one character and stays whole";
}

TEST(ZumbField, ShowsItsHintWhileEmpty) {
  FieldFixture f({.hint = QString("Name")});
  EXPECT_TRUE(f.field->hintShown());
  QTest::keyClicks(f.field->editor(), "A");
  EXPECT_FALSE(f.field->hintShown());
  QTest::keyClick(f.field->editor(), Qt::Key_Backspace);
  EXPECT_TRUE(f.field->hintShown());
  EXPECT_EQ(f.changes, (QStringList{"A", ""}));
}

TEST(ZumbField, ShowsTheCallersTextAndWritesEditsBackToIt) {
  FieldFixture f({});
  f.controller.setText("Lead");
  EXPECT_EQ(f.field->editor()->text(), "Lead");
  EXPECT_TRUE(f.changes.isEmpty()) << "only the user's edits are reported";
  // Puts the cursor at the end without selecting, so the typed text is appended to "Lead" and does
  // not replace it.
  f.field->editor()->end(false);
  QTest::keyClicks(f.field->editor(), " 2");
  EXPECT_EQ(f.controller.text(), "Lead 2");
  EXPECT_EQ(f.field->editor()->contextMenuPolicy(), Qt::NoContextMenu);
}

TEST(ZumbField, AWellTakesTheWellsInks) {
  FieldFixture f({.hint = QString("Search presets"), .recessed = true});
  const AppTheme& theme = appTheme(f.field);
  EXPECT_EQ(f.field->textColor().rgba(), theme.wellInk.argb);
  EXPECT_EQ(f.field->hintColor().rgba(), theme.wellInkDim.argb);
}

TEST(ZumbField, FadesWithTheTranslucentGroupItSitsIn) {
  // A disabled row of a view is drawn at 40 %: the text and the hint in it too, in both looks.
  for (bool recessed : {false, true}) {
    SCOPED_TRACE(recessed);
    FieldFixture f({.hint = QString("BPM"), .recessed = recessed});
    // Taken before the group fades, because a colour may have an alpha of its own; the expected
    // value is then 0.4 times that alpha, not plain 0.4.
    const double text = f.field->textColor().alphaF(), hint = f.field->hintColor().alphaF();
    setGroupOpacity(f.w.content, 0.4);
    EXPECT_NEAR(f.field->textColor().alphaF(), 0.4 * text, 0.01);
    EXPECT_NEAR(f.field->hintColor().alphaF(), 0.4 * hint, 0.01);
    // The grab forces a paint, and the editor's palette picks up the faded colour only then.
    f.w.grab();
    EXPECT_NEAR(f.field->editor()->palette().color(QPalette::Text).alphaF(), 0.4 * text, 0.01)
        << "the editor takes the faded colour when it is drawn";
  }
}

TEST(ZumbField, ReportsAPressOutsideOnlyWhileFocused) {
  KitWindow w;
  TextEditingController controller;
  int outside = 0;
  auto* field = w.add(new ZumbField({.controller = &controller, .onTapOutside = [&](const QMouseEvent&) { ++outside; }}));
  auto* other = w.add(new QWidget, {20, 200});
  other->resize(100, 40);
  QTest::mouseClick(other, Qt::LeftButton, {}, {5, 5});
  EXPECT_EQ(outside, 0) << "not focused";
  field->editor()->setFocus();
  QTest::mouseClick(field->editor(), Qt::LeftButton, {}, {5, 5});
  EXPECT_EQ(outside, 0) << "a press inside";
  QTest::mouseClick(other, Qt::LeftButton, {}, {5, 5});
  EXPECT_EQ(outside, 1) << "once, though the press passes several widgets";
}

TEST(ZumbField, APressOnThePaddingFocusesTheField) {
  KitWindow w;
  TextEditingController controller;
  auto* field = w.add(new ZumbField({.controller = &controller, .padding = {12, 9, 12, 9}}));
  EXPECT_EQ(field->cursor().shape(), Qt::IBeamCursor);
  // With padding of 12 and 9 the point (3, 3) lies outside the editor, so the press reaches the
  // field itself, which must pass the focus on.
  QTest::mouseClick(field, Qt::LeftButton, {}, {3, 3});
  EXPECT_TRUE(field->editor()->hasFocus());
}

}  // namespace
}  // namespace zumbralo
