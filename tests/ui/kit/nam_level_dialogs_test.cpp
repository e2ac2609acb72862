/*
 * Exercises the trim rounding and parsing, then drives two dialogs with mouse and key events: one
 * asks for the conversion level, the other warns of a large boost. A dialog test starts a detached
 * task that writes into a shared Answer, lets the opening transition pass, acts on widgets found
 * by object name, and calls closeOut() before it reads what was answered. The boost fixture builds
 * on the level one because going back from the warning opens the level dialog. Both use an
 * in-memory store, so a test can also read what was saved.
 */
#include "zumbralo/ui/kit/nam_level_dialogs.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_field.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test::KitWindow;

using Answer = std::shared_ptr<std::optional<std::optional<CloLevelOptions>>>;

// The answer once it has come: none after Cancel or Esc.
std::optional<CloLevelOptions> answerOf(const Answer& answer) {
  // The outer optional tells whether the task has finished, the inner one whether options were
  // chosen. ASSERT cannot be used in a function that returns a value, so a missing answer fails
  // here and then reads as none.
  EXPECT_TRUE(answer->has_value()) << "no answer yet";
  return answer->value_or(std::nullopt);
}

TEST(TrimArithmetic, ClampsToTwelveDecibelsInHalfSteps) {
  struct Case {
    double x, trim;
  };
  // Halves round away from zero: 0.25 gives 0.5 and -0.25 gives -0.5, while 0.24 falls back to 0.
  // Doubling 1e308 leaves the range of a double, and the result must still be the limit of 12.
  for (const Case& c : {Case{0, 0}, Case{1.26, 1.5}, Case{0.25, 0.5}, Case{-0.25, -0.5}, Case{0.24, 0}, Case{0.74, 0.5},
                        Case{0.75, 1}, Case{12.2, 12}, Case{-20, -12}, Case{1e308, 12}}) {
    SCOPED_TRACE(c.x);
    // Multiples of one half are exact in binary, so the doubles can be compared without a
    // tolerance.
    EXPECT_EQ(clampTrimDb(c.x), c.trim);
  }
}

TEST(TrimArithmetic, ReadsDecimalCommasUnitsAndSignsAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<double> trim;
  };
  // Spaces may stand anywhere, even inside the unit, and one plus may come before a minus, but a
  // second minus or a second separator is refused. "1e3" is refused although C++ would read it as
  // a number. What is read is then clamped and rounded: "-20" gives -12 and "1.26" gives 1.5.
  for (const Case& c : {Case{"+3,5 dB", 3.5}, Case{"-20", -12}, Case{"1.26", 1.5}, Case{"0.25", 0.5}, Case{" 2 d B ", 2},
                        Case{"+-3", -3}, Case{"-0.2", 0}, Case{"6DB", 6}, Case{"loud", std::nullopt},
                        Case{"", std::nullopt}, Case{"dB", std::nullopt}, Case{"1e3", std::nullopt},
                        Case{"nan", std::nullopt}, Case{"3.5.1", std::nullopt}, Case{"--3", std::nullopt},
                        Case{"1,5,0", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseTrimDb(c.text), c.trim);
  }
  // Here the text is refused instead of clamped to 12, unlike the large but finite 1e308 given to
  // clampTrimDb.
  EXPECT_EQ(parseTrimDb(QString(400, '9')), std::nullopt) << "beyond any double: not a finite number";
}

class NamLevelDialogTest : public ::testing::Test {
 protected:
  NamLevelDialogTest() : prefs(std::make_shared<AppearancePrefs>(store)) {}

  // The lambda captures nothing and takes all it needs as parameters: these are kept in the
  // coroutine's frame, while captures would be gone with the temporary lambda at the end of the
  // statement. The returned Answer stays empty until the dialog is answered.
  Answer ask(NamLevelAsk options = {}) {
    auto answer = std::make_shared<std::optional<std::optional<CloLevelOptions>>>();
    detach([](QWidget* context, std::shared_ptr<AppearancePrefs> p, NamLevelAsk o, Answer out) -> QCoro::Task<void> {
      *out = co_await askNamLevel(context, std::move(p), "Amber Crunch 1959 with a very long name", o);
    }(w.content, prefs, options, answer));
    w.advance(DialogLayer::transition);
    return answer;
  }
  template <typename T = QWidget>
  T* find(const char* key) const {
    // Gives null when no child of that type bears the name, which a test can use to show that no
    // dialog is open. Closing layers are not skipped, so closeOut() has to run before the next
    // dialog is opened.
    return w.window->findChild<T*>(key);
  }
  NamLevelDialog* dialog() const { return find<NamLevelDialog>("nam-level-dialog"); }
  QLineEdit* field() const { return find<ZumbField>("nam-level-trim-field")->editor(); }
  void press(const char* key) {
    QTest::mouseClick(find(key), Qt::LeftButton, {}, {8, 8});
    w.settle();
  }
  void type(const QString& text) {
    // With the old text selected, the keys replace it instead of adding to it.
    field()->selectAll();
    QTest::keyClicks(field(), text);
    QTest::keyClick(field(), Qt::Key_Return);
    w.settle();
  }
  // Lets a closing dialog fade out and deliver its answer.
  void closeOut() {
    w.advance(DialogLayer::transition);
    w.settle();
  }

  // The order of these members matters: the store exists before the constructor hands it to prefs,
  // and the window, declared last, is destroyed first, so its dialogs go while the preferences
  // still live.
  std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
  std::shared_ptr<AppearancePrefs> prefs;
  KitWindow w{{900, 800}};
};

TEST_F(NamLevelDialogTest, ATypedTrimIsReadOnEnterAndShownAgainInItsOwnForm) {
  // Normalization starts off because the trim row takes no input while it is on.
  auto answer = ask({.initialNormalize = false});
  EXPECT_EQ(find<KitText>("nam-level-name")->text(), "Amber Crunch 1959 with a very long name");
  EXPECT_EQ(field()->text(), "0");
  struct Case {
    const char* typed;
    double trim;
    const char* shown;
  };
  // The cases run in one dialog, each starting from the trim that the one before it left. "a word"
  // cannot be read, so the 0.5 from "0.25" stays and the field is written back as "+0.5".
  for (const Case& c : {Case{"+3,5 dB", 3.5, "+3.5"}, Case{"-20", -12, "-12"}, Case{"1.26", 1.5, "+1.5"},
                        Case{"0.25", 0.5, "+0.5"}, Case{"a word", 0.5, "+0.5"}, Case{"-3", -3, "-3"},
                        Case{"", -3, "-3"}}) {
    SCOPED_TRACE(c.typed);
    type(c.typed);
    EXPECT_EQ(dialog()->trimDb(), c.trim);
    EXPECT_EQ(field()->text(), c.shown);
  }
  // A click beside the focused field commits too.
  field()->setFocus();
  field()->selectAll();
  QTest::keyClicks(field(), "7");
  // No Return was sent, so the 7 is still mere text in the editor until this click; the plus sign
  // that appears shows that it was read and written back.
  QTest::mouseClick(find("nam-level-note"), Qt::LeftButton, {}, {2, 2});
  w.settle();
  EXPECT_EQ(field()->text(), "+7");
  // Committing a trim changes the field but does not answer the dialog.
  EXPECT_FALSE(answer->has_value());
}

TEST_F(NamLevelDialogTest, TheStepButtonsStopAtTheLimits) {
  struct Case {
    double start;
    bool minus, plus;
    const char* after;  // the field after pressing the enabled one
  };
  // -11.6 lies between two half steps, and one step down must land on -12 itself, where the minus
  // button switches off. With both buttons enabled, as at 0, the minus is the one pressed.
  for (const Case& c : {Case{-12, false, true, "-11.5"}, Case{12, true, false, "+11.5"}, Case{0, true, true, "-0.5"},
                        Case{-11.6, true, true, "-12"}}) {
    SCOPED_TRACE(c.start);
    auto answer = ask({.initialNormalize = false, .initialTrimDb = c.start});
    EXPECT_EQ(find<ZumbButton>("nam-level-trim-minus")->isEnabled(), c.minus);
    EXPECT_EQ(find<ZumbButton>("nam-level-trim-plus")->isEnabled(), c.plus);
    press(c.minus ? "nam-level-trim-minus" : "nam-level-trim-plus");
    EXPECT_EQ(field()->text(), c.after);
    if (QString(c.after) == "-12") { EXPECT_FALSE(find<ZumbButton>("nam-level-trim-minus")->isEnabled()); }
    // Each start value needs a dialog of its own, so this one is closed before the next opens;
    // otherwise find() could return the old one's widgets.
    press("nam-level-cancel");
    closeOut();
    EXPECT_EQ(answerOf(answer), std::nullopt);
  }
}

TEST_F(NamLevelDialogTest, WithNormalizeOnTheTrimRowIsOutOfReachAndConvertAnswersNoTrim) {
  auto answer = ask({.initialNormalize = false, .initialTrimDb = 5});
  // Tapping the sentence flips the switch as the switch itself does.
  QTest::mouseClick(find("nam-level-normalize-text"), Qt::LeftButton, {}, {5, 5});
  w.settle();
  EXPECT_TRUE(dialog()->normalize());
  EXPECT_TRUE(find<ZumbToggle>("nam-level-normalize")->params().value);
  QWidget* row = find("nam-level-trim-row");
  EXPECT_EQ(groupOpacity(row), 0.4);
  EXPECT_FALSE(find("nam-level-trim-plus")->isEnabled()) << "the row takes no pointer input";
  // A click on the disabled button must leave the 5 as it was.
  press("nam-level-trim-plus");
  EXPECT_EQ(field()->text(), "+5");
  press("nam-level-convert");
  closeOut();
  ASSERT_TRUE(answer->has_value());
  // The trim of 5 is still in the field, yet it must not be added on top of the normalization.
  EXPECT_EQ(**answer, (CloLevelOptions{.normalize = true, .trimDb = 0})) << "whatever the field shows";
  EXPECT_EQ(store->getBool(AppearancePrefs::namLevelNormalizeKey), true);
}

TEST_F(NamLevelDialogTest, WhatEachAnswerStores) {
  struct Case {
    const char* press;  // none: Esc
    bool remember;
    std::optional<CloLevelOptions> answer;
    std::optional<bool> stored;
  };
  for (const Case& c : {
           Case{"nam-level-convert", true, CloLevelOptions{.normalize = false, .trimDb = 0}, false},
           Case{"nam-level-convert", false, CloLevelOptions{.normalize = false, .trimDb = 0}, std::nullopt},
           Case{"nam-level-import-as-is", true, kCloLevelNoChange, std::nullopt},
           Case{"nam-level-cancel", true, std::nullopt, std::nullopt},
           Case{nullptr, true, std::nullopt, std::nullopt},
       }) {
    SCOPED_TRACE(c.press ? c.press : "Esc");
    // The store outlives the loop, and the first case writes false into it; without this a case
    // that stores nothing would read that old value.
    store->remove(AppearancePrefs::namLevelNormalizeKey);
    auto answer = ask({.initialNormalize = false, .remember = c.remember});
    // The barrier is no way out.
    QTest::mouseClick(find<DialogLayer>("zumb-dialog-layer"), Qt::LeftButton, {}, {3, 3});
    w.settle();
    EXPECT_FALSE(answer->has_value());
    if (c.press) {
      press(c.press);
    } else {
      // The key goes to the trim editor, so Esc has to work from inside the field too.
      QTest::keyClick(field(), Qt::Key_Escape);
    }
    closeOut();
    // Cancel and Esc count as answers as well: the outer optional is set and the inner one is
    // empty.
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, c.answer);
    EXPECT_EQ(store->getBool(AppearancePrefs::namLevelNormalizeKey), c.stored);
  }
}

TEST_F(NamLevelDialogTest, TheSaveFlagIsStoredAtEveryToggleEvenWhenCancelled) {
  // The ask below gives no normalize value, so the dialog has to take it from this preference.
  prefs->saveNamLevelNormalize(false);
  auto answer = ask();
  EXPECT_FALSE(dialog()->normalize()) << "the stored normalize flag";
  EXPECT_FALSE(find<ZumbToggle>("nam-level-save-clo")->params().value);
  QTest::mouseClick(find<ZumbToggle>("nam-level-save-clo"), Qt::LeftButton, {}, {10, 10});
  w.settle();
  // Checked while the dialog is still open, so the flag cannot have waited for an answer.
  EXPECT_EQ(store->getBool(AppearancePrefs::namSaveCloKey), true);
  press("nam-level-cancel");
  closeOut();
  EXPECT_EQ(answerOf(answer), std::nullopt);
  EXPECT_TRUE(prefs->namSaveClo());
  auto again = ask();
  EXPECT_TRUE(find<ZumbToggle>("nam-level-save-clo")->params().value) << "offered as stored";
}

// ---- the boost review ----

class NamBoostReviewTest : public NamLevelDialogTest {
 protected:
  // Builds the ask function as a conversion would get it, and calls it with a report whose trim
  // repeats the one in the options. The function object is itself a parameter of the coroutine, so
  // it lives as long as the task that awaits it. Without a context the window's content is used.
  Answer review(std::optional<double> boost, CloLevelOptions options, QWidget* context = nullptr) {
    auto answer = std::make_shared<std::optional<std::optional<CloLevelOptions>>>();
    CloLevelAskFn fn = namBoostReview(context ? context : w.content, prefs, "Quiet Amp");
    detach([](CloLevelAskFn f, CloLevelReport r, CloLevelOptions o, Answer out) -> QCoro::Task<void> {
      *out = co_await f(r, o);
    }(fn, CloLevelReport{.normalizeDb = boost, .trimDb = options.trimDb}, options, answer));
    w.advance(DialogLayer::transition);
    return answer;
  }
};

TEST_F(NamBoostReviewTest, ShowsTheBoostToATenthInTheTextAndOnTheRaiseButton) {
  struct Case {
    std::optional<double> boost;
    const char* shown;
  };
  // 23.46 is rounded to 23.5, a whole number loses its decimal, and a report without a boost reads
  // as "0 dB" with no sign.
  for (const Case& c : {Case{23.46, "+23.5 dB"}, Case{20, "+20 dB"}, Case{std::nullopt, "0 dB"}}) {
    SCOPED_TRACE(c.shown);
    auto answer = review(c.boost, {.normalize = true, .trimDb = 0});
    EXPECT_EQ(find<ZumbButton>("nam-boost-raise")->params().label, QString("Raise ") + c.shown);
    const KitText* text = find<KitText>("nam-boost-text");
    // Stops the test before spans[1] is read if the text is built otherwise. The amount is the
    // bold middle span, and text() joins all three.
    ASSERT_EQ(text->params().spans.size(), 3u);
    EXPECT_EQ(text->params().spans[1].text, c.shown);
    EXPECT_TRUE(text->params().spans[1].bold);
    EXPECT_EQ(text->text(),
              QString("This NAM was recorded at a very low level, so matching the Helvaran amps takes %1. If it then "
                      "sounds noisy or harsh on the pedal, load it again with the normalization off and a smaller "
                      "boost (gain trim).")
                  .arg(c.shown));
    press("nam-boost-cancel");
    closeOut();
    EXPECT_EQ(answerOf(answer), std::nullopt);
  }
}

TEST_F(NamBoostReviewTest, RaiseGoesOnEscCancelsAndGoBackAsksTheLevelAgainUnremembered) {
  const CloLevelOptions asked{.normalize = true, .trimDb = 1.5};
  auto raised = review(23.46, asked);
  press("nam-boost-raise");
  closeOut();
  EXPECT_EQ(answerOf(raised), asked);

  auto escaped = review(23.46, asked);
  QTest::keyClick(find<DialogLayer>("zumb-dialog-layer"), Qt::Key_Escape);
  closeOut();
  EXPECT_EQ(answerOf(escaped), std::nullopt);

  auto back = review(23.46, asked);
  press("nam-boost-go-back");
  closeOut();
  ASSERT_TRUE(dialog()) << "the level dialog again";
  EXPECT_FALSE(dialog()->normalize());
  // A boost of 23.46 dB is beyond the trim's range, so the field starts at its upper limit.
  EXPECT_EQ(field()->text(), "+12");
  press("nam-level-convert");
  closeOut();
  // The task behind the first warning is still waiting, and it ends with the answer of this second
  // dialog.
  EXPECT_EQ(answerOf(back), (CloLevelOptions{.normalize = false, .trimDb = 12}));
  EXPECT_EQ(store->getBool(AppearancePrefs::namLevelNormalizeKey), std::nullopt) << "not remembered";
}

TEST_F(NamBoostReviewTest, AContextThatIsGoneAnswersNoneWithoutADialog) {
  auto* gone = new QWidget(w.content);
  QPointer<QWidget> watch(gone);
  CloLevelAskFn fn = namBoostReview(gone, prefs, "Quiet Amp");
  // The context goes after the function is built but before it is called, so the function has to
  // notice that by itself.
  delete gone;
  auto answer = std::make_shared<std::optional<std::optional<CloLevelOptions>>>();
  detach([](CloLevelAskFn f, Answer out) -> QCoro::Task<void> {
    *out = co_await f(CloLevelReport{.normalizeDb = 25.0}, CloLevelOptions{.normalize = true});
  }(fn, answer));
  w.settle();
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ(**answer, std::nullopt);
  EXPECT_FALSE(find("zumb-dialog-layer"));
}

// ---- both button layouts ----

TEST_F(NamBoostReviewTest, ButtonsStandInOneRowOnlyWhenTheContentIsWideEnough) {
  // The level buttons fit in one row from a content width of 340 and the boost buttons from 360: a
  // window of 412 gives 412 - 24 - 48 = 340 and one of 432 gives 360, while one pixel less gives
  // two rows.
  struct Case {
    int window;
    bool level;  // the level dialog, else the boost warning
    bool oneRow;
  };
  // The content is the plate less 48; the plate is the window less 24 below a window of 520.
  for (const Case& c : {Case{900, true, true}, Case{400, true, false}, Case{900, false, true}, Case{400, false, false},
                        Case{432, false, true}, Case{431, false, false}, Case{412, true, true}, Case{411, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.window << (c.level ? " level" : " boost"));
    w.resize({c.window, 800});
    Answer answer = c.level ? ask() : review(23.0, {.normalize = true});
    const char* lead = c.level ? "nam-level-import-as-is" : "nam-boost-cancel";
    const char* trail1 = c.level ? "nam-level-cancel" : "nam-boost-go-back";
    const char* main = c.level ? "nam-level-convert" : "nam-boost-raise";
    QWidget* buttons = find(c.level ? "nam-level-buttons" : "nam-boost-buttons");
    // QRect::right() and bottom() name the last pixel inside, hence the - 1 against a width or
    // height and the + 1 before the gap of 10.
    const QRect l = find(lead)->geometry(), t = find(trail1)->geometry(), m = find(main)->geometry();
    EXPECT_EQ(m.right(), buttons->width() - 1) << "the main button on the right";
    EXPECT_EQ(t.right() + 1 + 10, m.left());
    if (c.oneRow) {
      EXPECT_EQ(l.left(), 0);
      EXPECT_EQ(l.top(), m.top());
    } else {
      EXPECT_EQ(l.right(), buttons->width() - 1) << "right-aligned below";
      EXPECT_GT(l.top(), m.bottom());
      EXPECT_EQ(l.bottom(), buttons->height() - 1) << "and given the room";
    }
    // Esc sent to the layer closes either dialog, whatever its buttons are called.
    QTest::keyClick(find<DialogLayer>("zumb-dialog-layer"), Qt::Key_Escape);
    closeOut();
  }
}

}  // namespace
}  // namespace zumbralo
