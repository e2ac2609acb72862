/*
 * Checks the screen panel's geometry, the parsing of typed numbers and the value field that is
 * edited in place. The field's tests share a fixture that starts at 50 in a range of 0 to 100 and
 * records each reported change. An edit opens with a double click, takes typed keys and ends by
 * Return, by a press elsewhere or by Escape; only the first two may report a value.
 */
#include "zumbralo/ui/kit/lcd_panel.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/model/editing_helpers.h"
#include "zumbralo/ui/kit/wrap_layout.h"

namespace zumbralo {
namespace {

using test::KitWindow;

TEST(LcdPanel, TheScreenKeepsTwoPixelsOfCornerInsideABezel) {
  // The screen's radius is the panel's less the bezel, but at least 2: 14 - 4 = 10, while 6 - 7
  // would be -1 and becomes 2.
  EXPECT_DOUBLE_EQ(LcdPanel::screenRadius(6, 7), 2);
  EXPECT_DOUBLE_EQ(LcdPanel::screenRadius(14, 4), 10);
  EXPECT_DOUBLE_EQ(LcdPanel::screenRadius(10, 0), 10);

  KitWindow w;
  auto* child = new QWidget;
  child->setMinimumSize(50, 20);
  auto* panel = w.add(new LcdPanel(child, {.padding = {3, 2, 3, 2}, .radius = 6, .bezel = 7, .glow = true}));
  EXPECT_EQ(panel->screenRect(), QRectF(7, 7, panel->width() - 14, panel->height() - 14));
  // Bezel and padding add up: 7 + 3 = 10 from the left and 7 + 2 = 9 from the top.
  EXPECT_EQ(child->mapTo(panel, QPoint(0, 0)), QPoint(10, 9));
  EXPECT_EQ(panel->size(), QSize(50 + 6 + 14, 20 + 4 + 14)) << "as large as its content, padding and bezel";
  EXPECT_EQ(child->palette().color(QPalette::WindowText).rgba(), appTheme(panel).screen.ink.argb)
      << "text on the screen is in the screen theme's ink";
}

TEST(LcdPanel, ContentThatWrapsTakesTheHeightItNeedsAtThePanelsWidth) {
  KitWindow w;
  auto* host = new QWidget;
  auto* content = new QWidget;
  auto* wrap = new WrapLayout(content, 0, 8);
  for (int i = 0; i < 6; ++i) {
    auto* item = new QWidget;
    item->setFixedSize(100, 40);
    wrap->addWidget(item);
  }
  holdChild(host, new LcdPanel(content, {.padding = {14, 12, 14, 14}, .radius = 14, .bezel = 7}));
  w.add(host, {0, 0});
  // 300 wide: 272 for the items, two to a line, three lines.
  host->setGeometry(0, 0, 300, host->heightForWidth(300));
  w.settle();
  // Three lines of 40 and two gaps of 8 make 136; padding of 12 and 14 and a bezel of 7 above and
  // below bring it to 176.
  EXPECT_EQ(host->height(), 3 * 40 + 2 * 8 + 12 + 14 + 14);
  EXPECT_GE(content->height(), 3 * 40 + 2 * 8) << "every line on the screen";
}

TEST(ParseSliderValue, ReadsOnlyIntegerAndDecimalNotation) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // A number out of range takes the nearer limit, and with a step of 1 it is rounded, so 42.6
  // gives 43 and .5 gives 1. Exponents are refused for their notation, not their size: 1e3 and
  // 1e400 both fail, while the long run of nines is plain notation and takes the maximum.
  const Case cases[] = {
      {"150", 100}, {"-5", 0}, {"42.6", 43}, {" 7 ", 7}, {"+8", 8}, {"5.", 5}, {".5", 1}, {"0042", 42},
      {"1e400", std::nullopt}, {"1e3", std::nullopt}, {"0x10", std::nullopt}, {"nan", std::nullopt},
      {"inf", std::nullopt}, {"-inf", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt}, {".", std::nullopt},
      {"+-5", std::nullopt}, {"1.2.3", std::nullopt}, {"7 8", std::nullopt}, {"abc", std::nullopt},
      {"99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
       "99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
       "9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999",
       100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseSliderValue(c.text, 0, 100, 1), c.value);
  }
  // The result is not snapped to the step, as multiples of 0.5 would give 3 here.
  EXPECT_EQ(parseSliderValue("3.14159", 0, 10, 0.5), 3.1) << "a step that is not whole keeps one decimal";
}

struct ValueFieldFixture {
  explicit ValueFieldFixture(bool editable = true) {
    params.value = 50;
    params.min = 0;
    params.max = 100;
    params.editable = editable;
    params.onChanged = [this](int v) { changes.push_back(v); };
    field = w.add(new LcdValueField(params));
    field->resize(80, field->height());
    outside = w.add(new QWidget, {20, 300});
    outside->resize(100, 40);
  }
  // Typing starts right after the double click, so the old text has to be selected by then: 30
  // typed over 50 must give 30, not a mix of both. A failed ASSERT leaves only this helper, and
  // the calling test goes on.
  void edit(const QString& typed) {
    QTest::mouseDClick(field, Qt::LeftButton, {}, {10, 5});
    ASSERT_TRUE(field->editing());
    QTest::keyClicks(field->field()->editor(), typed);
  }
  KitWindow w;
  LcdValueField::Params params;
  std::vector<int> changes;
  LcdValueField* field;
  QWidget* outside;
};

TEST(LcdValueField, EnterTakesATypedWholeNumberWithinItsRange) {
  struct Case {
    const char* typed;
    std::vector<int> changes;
  };
  // An empty list means that nothing is reported: abc, 1e3 and nan do not parse, and 50 is the
  // value already set.
  const Case cases[] = {
      {"150", {100}}, {"-5", {0}}, {"42.6", {43}}, {" 7 ", {7}}, {"abc", {}}, {"50", {}}, {"1e3", {}}, {"nan", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ValueFieldFixture f;
    f.edit(c.typed);
    EXPECT_TRUE(f.field->field()->editor()->hasFocus());
    QTest::keyClick(f.field->field()->editor(), Qt::Key_Return);
    EXPECT_FALSE(f.field->editing()) << "editing ends whatever was typed";
    EXPECT_EQ(f.changes, c.changes);
  }
}

TEST(LcdValueField, APressOutsideCommitsLikeEnterAndEnterThenAPressCommitsOnce) {
  ValueFieldFixture f;
  f.edit("30");
  QTest::mouseClick(f.outside, Qt::LeftButton, {}, {5, 5});
  EXPECT_FALSE(f.field->editing());
  EXPECT_EQ(f.changes, std::vector<int>{30});

  f.changes.clear();
  f.edit("20");
  QTest::keyClick(f.field->field()->editor(), Qt::Key_Return);
  QTest::mouseClick(f.outside, Qt::LeftButton, {}, {5, 5});
  f.field->commit();
  EXPECT_EQ(f.changes, std::vector<int>{20}) << "commit only while editing";
}

TEST(LcdValueField, TheOwnerMayRestyleTheFieldFromInsideItsCommit) {
  ValueFieldFixture f;
  // Runs in the middle of the commit and rebuilds the field whose editor is still handling the
  // Return key. The commit has to survive that and report 12 just once.
  f.params.onChanged = [&f](int v) {
    f.changes.push_back(v);
    f.params.value = v;
    f.params.fontSize = 14;  // a new look rebuilds the field
    f.field->setParams(f.params);
  };
  f.field->setParams(f.params);
  f.edit("12");
  QTest::keyClick(f.field->field()->editor(), Qt::Key_Return);
  f.w.settle();
  EXPECT_EQ(f.changes, std::vector<int>{12});
  EXPECT_EQ(f.field->shownText(), "12");
  EXPECT_FALSE(f.field->editing());
}

TEST(LcdValueField, EscapeRestoresTheValueAndTheNextEditStartsFromIt) {
  ValueFieldFixture f;
  f.edit("77");
  QTest::keyClick(f.field->field()->editor(), Qt::Key_Escape);
  EXPECT_FALSE(f.field->editing());
  EXPECT_TRUE(f.changes.empty());
  EXPECT_EQ(f.field->shownText(), "50");
  QTest::mouseClick(f.outside, Qt::LeftButton, {}, {5, 5});
  EXPECT_TRUE(f.changes.empty()) << "a cancelled edit is not committed later";
  QTest::mouseDClick(f.field, Qt::LeftButton, {}, {10, 5});
  EXPECT_EQ(f.field->controller().text(), "50") << "not the abandoned text";
  // Closes the edit opened above without a commit before the fixture is torn down.
  f.field->cancel();
}

TEST(LcdValueField, ANonEditableFieldIgnoresDoubleTaps) {
  ValueFieldFixture f(false);
  EXPECT_EQ(f.field->cursor().shape(), Qt::ArrowCursor);
  QTest::mouseDClick(f.field, Qt::LeftButton, {}, {10, 5});
  EXPECT_FALSE(f.field->editing());
}

TEST(LcdValueField, ShowsTheValueInTheScreensAccentOrInItsInkOnADecoration) {
  ValueFieldFixture f;
  // The expected colours come from the theme in force for this field, so the test holds whichever
  // screen theme the window uses.
  const ScreenTheme& screen = appTheme(f.field).screen;
  EXPECT_EQ(f.field->shownColor().rgba(), screen.accent.argb);
  f.params.decoration = [](QPainter& p, const QRectF& box) { p.fillRect(box, Qt::darkGray); };
  f.params.height = 30;
  f.field->setParams(f.params);
  EXPECT_EQ(f.field->shownColor().rgba(), screen.ink.argb);
  EXPECT_EQ(f.field->sizeHint().height(), 30);
}

}  // namespace
}  // namespace zumbralo
