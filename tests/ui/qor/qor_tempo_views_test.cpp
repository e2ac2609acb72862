// The tempo controls over a controller that records the taps and tempo requests they pass on:
// the readout's texts and its entry rules, the TAP button, the tap keys as real key events, the
// GLOBAL / PRESET mark, when the chip shows, and the outside-tempo card over the page.
#include "zumbralo/ui/qor/qor_tempo_views.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/user_click.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/state/qor/qor_tempo_view_rules.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_field.h"

namespace zumbralo {
namespace {

using test::KitWindow;
using namespace std::chrono_literals;

// Takes the real controller's place behind qorControllerProvider, so that a tap or a tempo request
// ends in a counter or a list. Neither override changes the state, so the tempo a view shows after
// an entry comes from the view itself or from what the test sets.
class TappingController final : public QorController {
 public:
  // Gives back no tempo, as a tap does that has measured none.
  std::optional<int> tapTempo() override {
    ++taps;
    return std::nullopt;
  }
  // Keeps the number just as the view passed it, before any limit is applied, so a test can tell
  // what was asked for from what is shown. There is no co_await, so the task ends with the result
  // "done" without waiting.
  QCoro::Task<QorOpResult> requestTempo(int bpm) override {
    requested.push_back(bpm);
    co_return QorOpResult{true, "Tempo", std::nullopt, QorOpCode::done};
  }
  void publish(QorState state) { setState(std::move(state)); }

  int taps = 0;
  std::vector<int> requested;
};

// The fixture's overrides watch these four, so setting one in the container changes what the views
// are told without any pedal state behind it.
const StateProvider<bool> tapFeature("test.tapFeature", true);
const StateProvider<std::optional<int>> scope("test.scope", std::optional<int>());
const StateProvider<bool> global("test.global", false);
const StateProvider<std::optional<int>> presetBpm("test.presetBpm", std::optional<int>());

// Builds a reading with the same bpm in the tempo and in its tap info. The flags count only
// together with a note: tempoOf(120, 7, 0x06) carries note 7 and flags 6, while tempoOf(120)
// leaves both empty.
QorTempo tempoOf(int bpm, std::optional<int> syncNote = std::nullopt, int syncFlags = 0) {
  QorTempo t;
  t.bpm = bpm;
  QorTapInfo tap;
  tap.version = 3;
  tap.bpm = bpm;
  tap.syncNote = syncNote;
  tap.syncFlags = syncNote ? std::optional<int>(syncFlags) : std::nullopt;
  t.tap = tap;
  return t;
}

class QorTempoViewsTest : public ::testing::Test {
 protected:
  // The cast is unchecked; it holds because the container below creates a TappingController for
  // this provider.
  TappingController& controller() { return static_cast<TappingController&>(container.notifier(qorControllerProvider)); }
  // Looks the readout up by name on each call and gives null when the test has added none, so
  // editor() and type() need a readout in the window first.
  QorTempoReadout* readout() { return w.window->findChild<QorTempoReadout*>("qor-tempo-readout"); }
  QLineEdit* editor() { return readout()->field()->editor(); }
  // Makes an entry as a user would. Focus has to come first, with its events handled, because it
  // selects the old digits; one Backspace then removes them all. With an empty text the field is
  // therefore blank when Return arrives.
  void type(const QString& text) {
    editor()->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(editor(), Qt::Key_Backspace);  // the selected tempo goes
    QTest::keyClicks(editor(), text);
    QTest::keyClick(editor(), Qt::Key_Return);
    w.settle();
  }
  // Sends press and release straight to the widget, whatever has the focus. The event's text is
  // "t" for all keys but Space, Key_A included, so a handler that went by the text instead of the
  // key code would take A for a tap.
  void key(QWidget* to, Qt::Key k, Qt::KeyboardModifiers mods = {}, bool repeat = false) {
    QKeyEvent press(QEvent::KeyPress, k, mods, k == Qt::Key_Space ? " " : "t", repeat);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods, k == Qt::Key_Space ? " " : "t", repeat);
    QApplication::sendEvent(to, &release);
  }
  QString text(const char* key) const {
    auto* t = w.window->findChild<KitText*>(key);
    return t ? t->text() : QString("<none>");
  }

  // Must stay above the container, which takes w.clock while it is being built; members are
  // initialised in the order of their declaration.
  KitWindow w{QSize{900, 600}};
  ProviderContainer container{{overrideClock(w.clock),
                               qorControllerProvider.overrideWith([] { return std::make_unique<TappingController>(); }),
                               qorTapTempoProvider.overrideWith([](Ref& ref) { return ref.watch(tapFeature); }),
                               qorTempoScopeProvider.overrideWith([](Ref& ref) { return ref.watch(scope); }),
                               qorTempoGlobalProvider.overrideWith([](Ref& ref) { return ref.watch(global); }),
                               qorPresetOwnBpmProvider.overrideWith([](Ref& ref) { return ref.watch(presetBpm); })}};
};

TEST_F(QorTempoViewsTest, TheReadoutShowsTheTempoItsDelayNoteAndSaysBoth) {
  auto* view = w.add(new QorTempoReadout(container, {}));
  EXPECT_EQ(view->text(), "---");
  EXPECT_EQ(view->accessibleName(), "Tempo unknown BPM");
  EXPECT_FALSE(w.window->findChild<QWidget*>("qor-tempo-note")->isVisible());

  // The two readings differ in flag 0x04: 0x06 has it and gives "G ·" and "(global)", 0x02 does
  // not and leaves the bare 1/8.
  container.set(qorTempoProvider, std::optional<QorTempo>(tempoOf(120, 7, 0x06)));
  EXPECT_EQ(view->text(), "120");
  EXPECT_EQ(text("qor-tempo-note"), "G · 1/8");
  EXPECT_EQ(view->accessibleName(), "Tempo 120 BPM, delay 1/8 (global)");
  container.set(qorTempoProvider, std::optional<QorTempo>(tempoOf(96, 7, 0x02)));
  EXPECT_EQ(text("qor-tempo-note"), "1/8");
  EXPECT_EQ(view->accessibleName(), "Tempo 96 BPM, delay 1/8");
  EXPECT_EQ(qorTempoText(std::nullopt), "---");
}

TEST_F(QorTempoViewsTest, EnterAsksForTheTypedTempoAndShowsItClamped) {
  w.add(new QorTempoReadout(container, {}));
  container.set(qorTempoProvider, std::optional<QorTempo>(tempoOf(120)));
  struct Case {
    const char* typed;
    std::vector<int> requested;
    const char* shown;
  };
  // The request carries the number as typed and the display clamps it to 40 to 260, so 300 is
  // asked for but 260 shown. Blank entries ask for nothing and bring back the provider's tempo,
  // which stays 120 through all cases because the fake controller publishes none: the third case
  // shows 120, not the 40 left by the second.
  for (const Case& c : {Case{"300", {300}, "260"}, Case{"12", {12}, "40"}, Case{"", {}, "120"}, Case{"  ", {}, "120"}}) {
    SCOPED_TRACE(c.typed);
    controller().requested.clear();
    type(c.typed);
    EXPECT_EQ(controller().requested, c.requested);
    EXPECT_EQ(readout()->text(), c.shown);
    EXPECT_FALSE(editor()->hasFocus()) << "Enter leaves the field";
  }
}

TEST_F(QorTempoViewsTest, ATypedTempoLeftWithoutEnterIsDiscardedAndUpdatesWaitForTheTyping) {
  w.add(new QorTempoReadout(container, {}));
  container.set(qorTempoProvider, std::optional<QorTempo>(tempoOf(120)));
  editor()->setFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(editor()->selectedText(), "120") << "focus selects the whole text";
  QTest::keyClicks(editor(), "99");
  // Arrives while "99" stands in the focused field. The readout has to hold it back and yet
  // remember it, since after the focus goes it must show 121 and neither the typed 99 nor the 120
  // from before.
  container.set(qorTempoProvider, std::optional<QorTempo>(tempoOf(121)));
  EXPECT_EQ(readout()->text(), "99") << "a tempo update does not disturb the typing";
  editor()->clearFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(readout()->text(), "121");
  EXPECT_EQ(controller().requested, std::vector<int>{});
}

// As a user starts an entry, with a click on the digits through the app's scale: the click that
// gives the field its focus would place the cursor after the focus selected the digits, and the
// typed digits would not get past the three that stand.
TEST_F(QorTempoViewsTest, AClickIntoTheReadoutSelectsItsDigitsSoThatTypingReplacesThem) {
  // A second window on the same clock as the container. The fixture's readout() searches w.window
  // and would not find this one, hence the local pointers.
  KitWindow app{QSize{600, 300}, false, "graphite", 0, w.clock};
  auto* page = new QWidget;
  auto* shown = new QorTempoReadout(container, {});
  shown->setParent(page);
  shown->move(40, 40);
  app.addScaled(page);
  app.settle();
  QLineEdit* field = shown->field()->editor();
  int bpm = 114;
  // The middle, 2 px from the right edge and near the top left corner: three places where a click
  // would put the cursor at different positions among the digits.
  for (const QPoint at : {field->rect().center(), QPoint(field->width() - 2, field->height() / 2), QPoint(2, 4)}) {
    SCOPED_TRACE(at.x());
    // Each pass shows a new number, 115, 116 and then 117, so the selection checked below cannot
    // be one left from the pass before, which ended with 96 typed.
    container.set(qorTempoProvider, std::optional<QorTempo>(tempoOf(++bpm)));
    app.settle();
    controller().requested.clear();
    EXPECT_TRUE(test::userClick(field, at).released);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->selectedText(), QString::number(bpm));
    QTest::keyClicks(field, "96");
    QTest::keyClick(field, Qt::Key_Return);
    app.settle();
    EXPECT_EQ(controller().requested, std::vector<int>{96});
  }
}

TEST_F(QorTempoViewsTest, TapTakesThePressAndIsLitWhileTapsAreMeasured) {
  auto* tap = w.add(new QorTapButton(container, 32, 54));
  EXPECT_GE(tap->width(), 54);
  // Press and release are sent apart so that the count can be read between them: it is 1 after the
  // press and must still be 1 after the release.
  QTest::mousePress(tap, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(controller().taps, 1) << "timed at the press";
  EXPECT_TRUE(tap->pressed());
  QTest::mouseRelease(tap, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(controller().taps, 1);
  EXPECT_FALSE(tap->lit());
  // The light follows this provider and not the finger; the tap just made left it dark.
  container.set(qorTapMeasuringProvider, true);
  EXPECT_TRUE(tap->lit());
  EXPECT_TRUE(readout() == nullptr);
}

TEST_F(QorTempoViewsTest, TapKeysTapOnlyWhenNothingElseWantsTheKey) {
  QWidget* page = w.add(new QWidget);
  page->resize(300, 200);
  page->setFocusPolicy(Qt::StrongFocus);
  // Installed twice on purpose. With two handlers on the page a single T would count as two taps.
  useQorTapKeys(page, container);
  useQorTapKeys(page, container);
  auto* readoutView = w.add(new QorTempoReadout(container, {}), QPoint(20, 300));
  page->setFocus();
  QCoreApplication::processEvents();

  key(page, Qt::Key_T);
  EXPECT_EQ(controller().taps, 1) << "one handler however often it is installed";
  key(page, Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(controller().taps, 2) << "Shift does not matter";
  // Four presses that must all leave the count at 2; the one with the last argument true is an
  // auto-repeat, as from a key held down.
  key(page, Qt::Key_T, Qt::ControlModifier);
  key(page, Qt::Key_T, Qt::AltModifier);
  key(page, Qt::Key_T, {}, true);
  key(page, Qt::Key_A);
  EXPECT_EQ(controller().taps, 2) << "no Ctrl+T, no Alt+T, no repeats, no other keys";

  readoutView->field()->editor()->setFocus();
  QCoreApplication::processEvents();
  // Without the focus in the editor the next check would prove nothing about text fields, so the
  // test stops here if it is missing.
  ASSERT_TRUE(qorTextInputFocused());
  QTest::keyClick(readoutView->field()->editor(), Qt::Key_Space);
  EXPECT_EQ(controller().taps, 2) << "Space in a text field types";
  // The focus goes back to the page so that the missing feature is the one reason left for the
  // next T not to tap.
  readoutView->field()->editor()->clearFocus();
  page->setFocus();

  container.set(tapFeature, false);
  key(page, Qt::Key_T);
  EXPECT_EQ(controller().taps, 2) << "no tap tempo on this pedal";
  // Switched on again, so that the last check fails to tap because of the dialog and not because
  // of the feature.
  container.set(tapFeature, true);

  // Detached and not awaited: the dialog has to stay open while the key is sent.
  detach(showQorMessage(page, "Above", "A dialog over the page"), "test dialog");
  w.settle();
  key(page, Qt::Key_T);
  EXPECT_EQ(controller().taps, 2) << "a dialog lies above the page";
}

TEST_F(QorTempoViewsTest, TheMarkSaysGlobalOrPresetAndWhenThePresetsOwnBpmIsNotUsed) {
  struct Case {
    const char* what;
    QorGlobalTempoMark::Params params;
    const char* key;
    QString note;
  };
  // The params are global, the preset's own bpm, the current bpm and the font size. The note needs
  // the global mode and a preset bpm that differs from the current one: 100 against 120 gives it,
  // 120 against 120 does not, and an unknown current tempo counts as different.
  for (const Case& c : {Case{"global over the preset's 100", {true, 100, 120, 10}, "tempo-global-mark", "preset's own 100 not used"},
                        Case{"global at the preset's own", {true, 120, 120, 10}, "tempo-global-mark", "<none>"},
                        Case{"global without a tempo", {true, 100, std::nullopt, 10}, "tempo-global-mark", "preset's own 100 not used"},
                        Case{"preset", {false, 100, 120, 10}, "tempo-preset-mark", "<none>"}}) {
    SCOPED_TRACE(c.what);
    // A new host for each case owns its mark, so the lookups by name cannot find a label from an
    // earlier case.
    QWidget host;
    auto* mark = new QorGlobalTempoMark(c.params, &host);
    auto* label = mark->findChild<KitText*>(c.key);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), c.params.global ? "GLOBAL" : "PRESET");
    auto* note = mark->findChild<KitText*>("tempo-preset-unused");
    EXPECT_EQ(note ? note->text() : QString("<none>"), c.note);
  }
}

// The word is read against the plate it is drawn on, whatever colour the colourway gives it.
TEST(QorGlobalTempoMark, TheWordReadsOnItsPlateInEveryColourway) {
  for (const PedalColourway& way : PedalColourway::all()) {
    for (const bool global : {true, false}) {
      SCOPED_TRACE(way.id + (global ? " GLOBAL" : " PRESET"));
      KitWindow w({300, 100}, false, way.id.c_str());
      auto* mark = w.add(new QorGlobalTempoMark({.global = global, .presetBpm = std::nullopt, .bpm = 120, .fontSize = 10}));
      // The plate has to be laid out and styled before it is grabbed below.
      w.settle();
      auto* plate = mark->findChild<QWidget*>("tempo-mark-plate");
      auto* word = mark->findChild<KitText*>(global ? "tempo-global-mark" : "tempo-preset-mark");
      ASSERT_TRUE(plate && word);
      const QImage image = plate->grab().toImage();
      // Reads the fill 2 px in from the left edge at half height. The ink comes from the label's
      // own colour, because the edges of drawn letters are blended with the plate.
      const Colour fill(image.pixel(2, image.height() / 2));
      const Colour ink(word->color().rgba());
      // 4.5 to 1 is the WCAG AA minimum for text of normal size.
      EXPECT_GE(contrastRatio(ink, fill), 4.5) << hexArgb(ink) << " on " << hexArgb(fill);
    }
  }
}

TEST_F(QorTempoViewsTest, TheBadgeFollowsTheScopeSetting) {
  auto* host = new QWidget;
  auto* badge = new QorTempoGlobalBadge(container, host);
  w.add(host);
  EXPECT_FALSE(badge->isVisible()) << "no tempo-scope setting";
  container.set(qorTempoProvider, std::optional<QorTempo>(tempoOf(120)));
  container.set(scope, std::optional<int>(1));
  container.set(global, true);
  container.set(presetBpm, std::optional<int>(100));
  w.settle();
  EXPECT_TRUE(badge->isVisible());
  EXPECT_EQ(text("tempo-global-mark"), "GLOBAL");
  EXPECT_EQ(text("tempo-preset-unused"), "preset's own 100 not used");
  // The preset's 100 is still set, so the note goes because of the mode and not for want of a
  // number.
  container.set(global, false);
  w.settle();
  EXPECT_EQ(text("tempo-preset-mark"), "PRESET");
  EXPECT_EQ(text("tempo-preset-unused"), "<none>");
}

TEST_F(QorTempoViewsTest, TheChipGoesWhileThePedalIsProbedAndOnPedalsWithoutTapTempo) {
  auto* host = new QWidget;
  auto* chip = new QorTempoChip(container, host);
  w.add(host);
  EXPECT_FALSE(chip->isVisible()) << "no capabilities yet";
  QorState state;
  state.caps = QorCapabilities{};
  // 0x200 is the one capability bit set here, and the chip shows with it. tapFeature stays true
  // through the whole test, so the chip's going at the end comes from the published capabilities.
  state.caps->info = QorInfo{1, "Qor1.0", 0x200, 30, {}, 0};
  controller().publish(state);
  EXPECT_TRUE(chip->isVisible());
  EXPECT_TRUE(chip->findChild<QorTapButton*>("qor-tap-button"));
  // publish takes its argument by value, so the same state can be changed step by step and sent
  // again.
  state.probing = true;
  controller().publish(state);
  EXPECT_FALSE(chip->isVisible()) << "while probing";
  state.probing = false;
  state.caps->info->caps = 0;
  controller().publish(state);
  EXPECT_FALSE(chip->isVisible()) << "no tap tempo";
}

TEST_F(QorTempoViewsTest, TheOutsideTempoCardLiesOverThePageShrinksToFitAndClosesOnATap) {
  auto* page = new QWidget;
  auto* below = new QWidget(page);
  below->setObjectName("below");
  below->setGeometry(0, 0, 60, 60);
  auto* layer = w.add(new QorTempoOverlayLayer(container, page), QPoint(0, 0));
  layer->resize(800, 500);
  EXPECT_FALSE(layer->card());

  QorTapInfo reading;
  reading.bpm = 133;
  container.notifier(qorTempoOverlayProvider).show(reading);
  w.settle();
  QorTempoOverlayCard* card = layer->card();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->objectName(), "qor-tempo-overlay");
  EXPECT_EQ(card->accessibleName(), "Tempo 133 BPM, set by MIDI. Tap to close.");
  EXPECT_DOUBLE_EQ(card->bpmSize(), 180) << "0.36 of the shorter side";
  // The layer covers the page, but a point outside the card must still resolve to the page's own
  // widget, or the page could not be used while the card is up.
  EXPECT_EQ(layer->childAt(10, 10), below) << "beside the card the page takes the presses";

  layer->resize(150, 500);
  w.settle();
  // Read again after the resize instead of trusting the earlier pointer, since the layer may have
  // built a new card.
  card = layer->card();
  ASSERT_TRUE(card);
  EXPECT_LT(card->bpmSize(), 64) << "the number shrinks to fit a narrow window";
  // At least 32 px of the width stay free, so the card may take 118 of the 150.
  EXPECT_LE(card->width(), 150 - 32);

  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(5, 5));
  w.settle();
  // The tap has to clear the provider as well as the widget; a reading left there would still call
  // for a card.
  EXPECT_FALSE(container.read(qorTempoOverlayProvider));
  EXPECT_FALSE(layer->card());
}

}  // namespace
}  // namespace zumbralo
