// EXP A–D in the module editor on the Cinder Vane Qor 1.5 virtual pedal, offscreen: the dock's
// chips (free, assigned, blocked, glowing, the JACK mark, the wah button), drops of a chip on a
// knob (scripted through the drag starter: a drop on a knob, a drop nowhere, a cancel), the badge
// on a driven knob, the pedal sheet and the pedal editor. Writes pictures to build/pictures when
// that folder exists.

#include <QDir>
#include <QTest>

#include "tests/state/qor/answering_pedal_wire.h"
#include "tests/state/qor/qor_controller_env.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/ui/qor/qor_midi_pedals_ui.h"
#include "zumbralo/ui/qor/qor_pedal_painters.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/state/qor/qor_midi_table_state.h"
#include "zumbralo/state/qor/qor_pedals.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/knob_control.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo::testing {
namespace {

// Block slots as the selected effects and the assignments index them. Slot 3 appears in labels as
// AMP, and slot 7, used below as a bare number, as DLY.
constexpr int kFx1 = 1;
constexpr int kAmp = 3;

// Builds a whole assignment so that tests can compare every field at once. EXPs are not part of
// it: they are the keys of the assignment map.
QorPedalAssign sweep(int slot, int knob, int min = 20, int max = 80,
                     QorPedalMode mode = QorPedalMode::continuous) {
  return {.slot = slot, .knob = knob, .mode = mode, .min = min, .max = max};
}

// A knob built as the module editor builds it, its mark and long press kept for the test.
QWidget* knobBuilder(std::optional<KnobPedalMark> mark, std::function<void()> onLongPress) {
  // The drawn value is fixed at 50. The range a new assignment gets comes from the value given to
  // QorPedalKnobTarget instead: a target at 0.4 yields 15..65 although its knob shows 50.
  return new KnobControl({.pedalMark = std::move(mark), .onLongPress = std::move(onLongPress), .value = 50,
                          .label = QStringLiteral("Gain"), .size = 56});
}

// Replaces the system drag with a scripted one and holds the virtual pedal, the window and the
// plates. A test calls open() first, since dock() and knob() need the window it creates, then
// moves time with advance() so that writes, polls and dialog animations can finish.
class QorMidiPedalsUiTest : public QorControllerEnv {
 protected:
  void SetUp() override {
    // Each drag is recorded before its outcome is decided, so started also proves that a drag
    // never began. With no onDrag set, a drag ends as cancelled, which changes no assignment.
    previous = setQorPedalDragStarter([this](const QorPedalDragStart& start) {
      started.push_back(start.drag.exp);
      return onDrag ? onDrag(start) : QorPedalDragEnd::cancelled;
    });
  }
  void TearDown() override {
    // The installed starter captures this fixture, so the former one goes back before the fixture
    // dies.
    setQorPedalDragStarter(previous);
    w.reset();
  }

  // Brings up a detected pedal with user preset 3 and three filled blocks. The model in the FX1
  // slot is a parameter because the wah hint and button depend on it.
  void open(QorMockVariant variant = QorMockVariant::qor15, std::int64_t fx1 = 101) {
    pedal1 = std::make_shared<AnsweringPedalWire>(clock, variant);
    openWires(pedal1, pedal1);
    container->set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, 3}));
    SelectedEffects selected;
    selected.set(kFx1, fx1);
    selected.set(kAmp, 301);
    selected.set(7, 701);
    container->set(currentSelectedEffectsProvider, selected);
    (void)container->read(qorPedalsProvider);
    (void)container->read(qorMidiTableProvider);
    // The pedal and map providers were read just above, with their values dropped, so that they
    // are in place before detection runs.
    auto done = begin(controller().detect());
    clock->advance(20s);
    ASSERT_TRUE(done->done);
    ASSERT_TRUE(container->read(qorPedalsProvider).assigns.has_value());
    w = std::make_unique<test::KitWindow>(QSize{640, 720}, false, "graphite", 0, clock);
  }
  QorPedalsController& pedals() { return container->notifier(qorPedalsProvider); }
  QorPedalsState pedalsState() { return container->read(qorPedalsProvider); }
  // The first pass can post layout requests. They are delivered by hand, and the second pass lets
  // the widgets take their new geometry.
  void settle() {
    w->settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    w->settle();
  }
  void advance(Millis by) {
    w->advance(by);
    settle();
  }
  // On a plate of the theme's face, as the module editor shows it.
  QorPedalDock* dock(int slot = kAmp) {
    // The plate is remembered under its dock so that tests can resize it and picture() can grab it
    // with its background.
    auto* d = new QorPedalDock(*container, false, slot);
    plates[d] = w->add(new ZumbSurface(d, {.padding = {12, 8, 12, 8}, .radius = 14}), {10, 10});
    plates[d]->resize(600, plates[d]->sizeHint().height());
    settle();
    return d;
  }
  // The value runs from 0 to 1 and centres the range of a fresh assignment. The default position
  // lies below the dock; a second knob needs its own place.
  QorPedalKnobTarget* knob(int slot, int index, double value = 0.5, QPoint at = {40, 260}) {
    auto* t = new QorPedalKnobTarget(*container, slot, index, "Gain", value, knobBuilder);
    plates[t] = w->add(new ZumbSurface(t, {.padding = {10, 10, 10, 10}, .radius = 14}), at);
    settle();
    return t;
  }
  // The page of the dialog open on top, if any.
  QWidget* dialogPage(const char* key) {
    // A closing dialog stays in the widget tree while it fades out. Skipping it keeps the lookup
    // from finding the page of a dialog that was just dismissed.
    for (DialogLayer* layer : w->window->findChildren<DialogLayer*>()) {
      if (layer->closing()) continue;
      if (QWidget* page = layer->findChild<QWidget*>(key)) return page;
    }
    return nullptr;
  }
  // Gives null both when the dialog is not open and when it has no such child, so a missing row
  // can be checked without a crash.
  template <typename T = QWidget>
  T* inDialog(const char* dialog, const QString& key) {
    QWidget* page = dialogPage(dialog);
    return page ? page->findChild<T*>(key) : nullptr;
  }
  // A null target fails the test, but the ASSERT leaves just this helper: the lines after the call
  // still run.
  static void click(QWidget* target) {
    ASSERT_TRUE(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() / 2, target->height() / 2));
  }
  void picture(QWidget* widget, const char* name) {
    if (!QDir("build/pictures").exists()) return;
    const auto plate = plates.find(widget);
    // Widgets without a plate are grabbed as they are.
    QWidget* shown = plate != plates.end() ? plate->second : widget;
    // The plate takes the height its content asks for now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    shown->resize(shown->width(), shown->sizeHint().height());
    settle();
    shown->grab().save(QStringLiteral("build/pictures/%1.png").arg(name));
  }
  void windowPicture(const char* name) {
    if (!QDir("build/pictures").exists()) return;
    w->grab().save(QStringLiteral("build/pictures/%1.png").arg(name));
  }
  // Drops are made by the test: onto `target`, or none.
  void dropOn(QorPedalKnobTarget* target) {
    // Hovers first, as a real drag would, then offers the drop. A refused drop counts as nowhere,
    // which for a badge means removal. The script stays in force for later drags until onDrag is
    // set again, so the target must outlive them.
    onDrag = [target](const QorPedalDragStart& start) {
      target->hover(start.drag.exp);
      return target->takeDrop(start.drag) ? QorPedalDragEnd::dropped : QorPedalDragEnd::nowhere;
    };
  }

  std::shared_ptr<AnsweringPedalWire> pedal1;
  std::unique_ptr<test::KitWindow> w;
  QorPedalDragStarter previous;
  std::function<QorPedalDragEnd(const QorPedalDragStart&)> onDrag;
  // EXP indices in the order their drags began, 0 for EXP A to 3 for EXP D.
  std::vector<int> started;
  // Maps a dock or knob target to the surface it sits on.
  std::map<QWidget*, QWidget*> plates;
};

TEST(QorPedalNaming, NewAssignmentsAndTheWahPosition) {
  struct Case {
    double value;
    int min, max;
  };
  // A fresh range reaches 25 points to each side of the knob and is cut to 0..100. At 0.5 that is
  // 25..75; at 0.1 it would be -15..35 and becomes 0..35. Halves round up: 0.145 gives 39.5 and so
  // 40 as Max, 0.875 gives 62.5 and so 63 as Min.
  for (const Case& c : {Case{0.5, 25, 75}, Case{0.1, 0, 35}, Case{0.9, 65, 100}, Case{1.0, 75, 100}, Case{0.4, 15, 65},
                       Case{0.145, 0, 40}, Case{0.875, 63, 100}}) {
    EXPECT_EQ(qorNewAssign(kAmp, 2, c.value), sweep(kAmp, 2, c.min, c.max)) << c.value;
  }
  const QorPedalAssign toggle = sweep(7, 1, 0, 40, QorPedalMode::toggle);
  // With an earlier assignment passed in, the value 0.9 plays no part: slot and knob are new,
  // toggle and 0..40 are carried over.
  EXPECT_EQ(qorNewAssign(kAmp, 2, 0.9, toggle), sweep(kAmp, 2, 0, 40, QorPedalMode::toggle)) << "mode and range move";
  // The wah position is knob 0 of the block, driven over its full range.
  EXPECT_EQ(qorWahAssign(6), sweep(6, 0, 0, 100));
  EXPECT_EQ(qorPedalPercentAt(100, 200), 50);
  // 29 of 200 is 14.5 %, and 57 of 200 below is 28.5 %. Positions outside the track are held at 0
  // or 100, as 260 and -4 show.
  EXPECT_EQ(qorPedalPercentAt(29, 200), 15) << "a half rounds up";
  EXPECT_EQ(qorPedalPercentAt(57, 200), 29) << "a half rounds up";
  EXPECT_EQ(qorPedalPercentAt(260, 200), 100);
  EXPECT_EQ(qorPedalPercentAt(-4, 200), 0);
  EXPECT_EQ(qorPedalPercentAt(0, 0), std::nullopt) << "no width, no input";
  std::unique_ptr<QMimeData> data(qorPedalDragData({2}));
  // The drag data survives a round trip, while plain text that happens to read 2 is not taken for
  // an EXP.
  EXPECT_EQ(qorPedalDragOf(data.get()), QorPedalDrag{2});
  QMimeData other;
  other.setText("2");
  EXPECT_EQ(qorPedalDragOf(&other), std::nullopt);
}

// The four chips stand in one centred row where the dock is wide, and wrap onto a second row
// where it is narrow, each chip whole.
TEST_F(QorMidiPedalsUiTest, TheChipRowWrapsWhenNarrow) {
  open();
  QorPedalDock* d = dock();
  // The extra 24 is the plate's left and right padding, 12 each, so the dock itself gets 600 or
  // 220. The height has to be asked for again at each width, because a second row makes the dock
  // taller.
  for (const auto& [width, rows] : std::vector<std::pair<int, int>>{{600, 1}, {220, 2}}) {
    SCOPED_TRACE(width);
    plates[d]->resize(width + 24, plates[d]->heightForWidth(width + 24));
    settle();
    std::set<int> tops;
    for (int exp = 0; exp < 4; ++exp) {
      QorPedalChip* chip = d->chip(exp);
      ASSERT_TRUE(chip);
      // Mapped into the dock's coordinates, so that chips can be compared whatever widgets lie
      // between. Each distinct top edge is one row.
      const QRect at(chip->mapTo(d, QPoint(0, 0)), chip->size());
      tops.insert(at.top());
      EXPECT_TRUE(d->rect().contains(at)) << "EXP " << exp << " inside the dock";
      EXPECT_GE(chip->width(), chip->sizeHint().width());
    }
    EXPECT_EQ(static_cast<int>(tops.size()), rows);
  }
}

TEST_F(QorMidiPedalsUiTest, TheDockShowsEachExpWithItsTriggerAndTarget) {
  open();
  // Given to EXP B, so A stays free and one dock shows both kinds of chip.
  pedals().assign(1, sweep(kAmp, 0, 0, 40, QorPedalMode::toggle));
  advance(1s);
  QorPedalDock* d = dock();
  const QorPedalTriggers triggers = container->read(qorPedalTriggersProvider);
  QorPedalChip* a = d->chip(0);
  QorPedalChip* b = d->chip(1);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->target()->text(), "free");
  EXPECT_FALSE(a->params().assign);
  EXPECT_EQ(b->target()->text(), "AMP Gain");
  EXPECT_TRUE(b->params().canEdit);
  // The trigger depends on the map the pedal reports, and no map is chosen here. An EXP without
  // one is named by letter and target alone.
  if (triggers[1].empty()) {
    EXPECT_EQ(b->accessibleName(), "EXP B, AMP Gain");
  } else {
    EXPECT_EQ(b->params().trigger, QString::fromStdString(triggers[1].front()));
    EXPECT_TRUE(b->accessibleName().startsWith("EXP B, " + QString::fromStdString(triggers[1].front())))
        << b->accessibleName().toStdString();
  }
  // isVisibleTo asks whether the widget would show if the dock did, so the answer does not depend
  // on the window being on screen.
  EXPECT_FALSE(d->wahHint()->isVisibleTo(d));
  EXPECT_FALSE(d->blockedText()->isVisibleTo(d));
  picture(d, "qor_pedal_dock");

  // Blocked: half faded, no drags.
  pedals().apply({.flags = 0x00, .assigns = {}});
  // Flags of 0x00 take the right to edit away, and the chips that already exist must follow
  // without being built again.
  settle();
  EXPECT_FALSE(a->params().canEdit);
  EXPECT_TRUE(d->blockedText()->isVisibleTo(d));
  EXPECT_EQ(d->blockedText()->text(), "EXP A–D are unavailable on the pedal right now");
  a->beginDrag();
  EXPECT_TRUE(started.empty()) << "a chip that cannot edit does not drag";
  picture(d, "qor_pedal_dock_blocked");

  // A pedal without the feature: no dock at all.
  controller().reset();
  // After the reset no pedal is known, and the dock hides itself rather than showing empty chips.
  settle();
  EXPECT_FALSE(d->isVisibleTo(d->parentWidget()));
}

TEST_F(QorMidiPedalsUiTest, AChipWithoutTriggerShowsADashAndTheJackMarkOnAnEmberCrate) {
  open(QorMockVariant::emberCrateQor15);
  // The JACK mark needs this setting on. It is written and confirmed before the dock is built, and
  // then belongs to EXP A alone.
  auto written = begin(controller().writeSetting(QorSetting::expJack, 1));
  clock->advance(5s);
  ASSERT_TRUE(written->done && written->value->ok);
  ASSERT_TRUE(container->read(qorExpJackDrivesPedalAProvider));
  QorPedalDock* d = dock();
  EXPECT_TRUE(d->chip(0)->jack());
  EXPECT_FALSE(d->chip(1)->jack());
  EXPECT_TRUE(d->chip(0)->accessibleName().contains(", EXP jack, free")) << d->chip(0)->accessibleName().toStdString();
  // A map with no trigger for an EXP: the tag is a dash and the label names no trigger.
  for (int exp = 0; exp < 4; ++exp) {
    // Which EXPs lack a trigger is up to the map, so they are looked up here and the others passed
    // over.
    if (!container->read(qorPedalTriggersProvider)[static_cast<std::size_t>(exp)].empty()) continue;
    EXPECT_EQ(d->chip(exp)->icon()->params().tag, QStringLiteral("—"));
    EXPECT_EQ(d->chip(exp)->accessibleName(), QStringLiteral("EXP %1, free").arg(qorPedalLetter(exp)));
  }
  picture(d, "qor_pedal_dock_jack");
}

TEST_F(QorMidiPedalsUiTest, LiveValuesGlowAndShowAsTheModeWants) {
  open();
  // A is continuous and B a toggle, because the same live message has to be shown differently for
  // each.
  pedals().assign(0, sweep(kAmp, 0));
  pedals().assign(1, sweep(kAmp, 1, 10, 70, QorPedalMode::toggle));
  advance(1s);
  QorPedalDock* d = dock();
  // A pedal that does not glow is painted without an effect: through one, the scaled page leaves
  // it undrawn.
  auto pedalBoxEffect = [d] { return d->findChild<QWidget*>("qor-pedal-chip-pedal-0")->graphicsEffect(); };
  // Checked before any message is sent, so the effect found later can be put down to the glow.
  EXPECT_EQ(pedalBoxEffect(), nullptr);
  // Live values come from the monitor's poll, so the test holds a watch of its own. The returned
  // function gives the watch up and is called at the end.
  std::function<void()> stop = container->notifier(qorMidiMonitorProvider).watch();
  // The virtual pedal's own CC 16 and 17 drive EXP A and B through its map.
  pedal1->pedal->midiIn(16, 127);
  pedal1->pedal->midiIn(17, 127);
  advance(600ms);
  const QorMidiMonitorState monitor = container->read(qorMidiMonitorProvider);
  // The live entries are checked where the monitor has them. A continuous EXP hands its position
  // to the icon; a toggle has no position and hands over on or off.
  if (monitor.live.count(0) != 0) {
    EXPECT_TRUE(d->chip(0)->glowing());
    EXPECT_NE(pedalBoxEffect(), nullptr) << "the glow";
    EXPECT_EQ(d->chip(0)->icon()->params().level, monitor.live.at(0).position) << "continuous: the position";
  }
  if (monitor.live.count(1) != 0) {
    EXPECT_EQ(d->chip(1)->icon()->params().level, std::nullopt) << "toggle: no position";
    EXPECT_EQ(d->chip(1)->icon()->params().on, monitor.live.at(1).on);
  }
  advance(200ms);
  picture(d, "qor_pedal_dock_glow");
  stop();
}

TEST_F(QorMidiPedalsUiTest, ANewModelInTheBlockFreesTheChipOnceThePedalIsReadAgain) {
  open();
  QorPedalDock* d = dock();
  QorPedalKnobTarget* target = knob(kAmp, 0, 0.5);
  // The knob stands at 0.5, so the drop gives EXP A the range 25..75.
  dropOn(target);
  d->chip(0)->beginDrag();
  advance(1s);
  ASSERT_EQ(pedal1->pedal->pedals(), (QorPedalAssigns{{0, sweep(kAmp, 0, 25, 75)}})) << "what 12 3D reads back";
  // Reading again makes the chip's label rest on the pedal's answer and not just on what the drop
  // wrote locally.
  auto back = begin(pedals().read());
  advance(1s);
  ASSERT_TRUE(back->done && *back->value);
  EXPECT_EQ(d->chip(0)->target()->text(), "AMP Gain");

  // The pedal drops what the old model had once the block holds another.
  pedal1->reply = [](const Bytes& m) -> std::optional<Bytes> {
    // Only the 12 3D request gets the scripted reply, an empty assignment list.
    if (m == Bytes{0x12, 0x3D}) return buildQorPedalsReply({}, false);
    return std::nullopt;
  };
  SelectedEffects selected = container->read(currentSelectedEffectsProvider);
  selected.set(kAmp, 302);
  container->set(currentSelectedEffectsProvider, selected);
  // Pins the delay between a new model and the next read: at 499 ms the old target still stands,
  // and by 599 ms the empty list has arrived and freed the chip.
  advance(499ms);
  EXPECT_EQ(d->chip(0)->target()->text(), "AMP Gain");
  advance(100ms);
  EXPECT_EQ(d->chip(0)->target()->text(), "free");
  // The widget is asked for again after the change, and the mark is gone from the parameters it
  // was built with.
  EXPECT_FALSE(qobject_cast<KnobControl*>(target->knobWidget())->params().pedalMark) << "the badge went";
}

TEST_F(QorMidiPedalsUiTest, WithTheEditorOpenExpAFollowsTheSimulatedCc16) {
  open();
  // The full range 0..100, so the knob can follow the whole sweep.
  pedals().assign(0, sweep(kAmp, 0, 0, 100));
  advance(1s);
  QorPedalDock* d = dock();
  QWidget* anchor = w->add(new QWidget, {10, 400});
  // The call lasts as long as the dialog does. Detaching it lets the test go on while the editor
  // is open.
  detach(showQorPedalEditor(*container, anchor, 0), "editor");
  // The virtual pedal sweeps CC 16 (EXP A in its map) while the monitor reads it.
  std::vector<double> levels;
  // The icon is looked up anew in each step, since the editor may replace it. Icon and chip are
  // both compared with the monitor's state of the same moment, and 700 ms leaves time for a fresh
  // poll.
  for (int step = 0; step < 4; ++step) {
    advance(700ms);
    auto* icon = inDialog<QorPedalIcon>("qor-pedal-editor", "qor-pedal-editor-icon");
    ASSERT_TRUE(icon);
    const QorMidiMonitorState monitor = container->read(qorMidiMonitorProvider);
    ASSERT_EQ(monitor.live.count(0), 1u) << "CC 16 drove EXP A";
    EXPECT_EQ(icon->params().level, monitor.live.at(0).position);
    EXPECT_EQ(d->chip(0)->icon()->params().level, monitor.live.at(0).position) << "the chip follows too";
    levels.push_back(icon->params().level.value_or(-1));
  }
  EXPECT_NE(levels.front(), levels.back()) << "the level moves with the sweep";
  click(inDialog("qor-pedal-editor", "qor-pedal-editor-done"));
  advance(500ms);
  // No watch is taken by the test itself here, so a count of 0 shows that the editor gave up its
  // own.
  EXPECT_EQ(container->notifier(qorMidiMonitorProvider).watchers(), 0) << "the poll stops with the editor";
}

TEST_F(QorMidiPedalsUiTest, TheWahButtonPutsAFreeExpOnTheWahPosition) {
  // Model 122 in FX1 is what brings up the wah hint; the default model of the other tests shows
  // none.
  open(QorMockVariant::qor15, 122);
  // A and B are taken, which leaves C as the first free EXP for the button to offer.
  pedals().assign(0, sweep(kAmp, 0));
  pedals().assign(1, sweep(kAmp, 1));
  advance(1s);
  QorPedalDock* d = dock(kFx1);
  EXPECT_TRUE(d->wahHint()->isVisibleTo(d));
  ASSERT_TRUE(d->wahButton());
  EXPECT_EQ(d->wahButton()->accessibleName(), "Wah pedal: EXP C");
  picture(d, "qor_pedal_dock_wah");
  click(d->wahButton());
  settle();
  EXPECT_EQ(pedalsState().of(2), sweep(kFx1, 0, 0, 100));
  // The button is asked for again after the assignment: it exists while knob 0 is undriven,
  // whereas the hint depends on the block alone.
  EXPECT_EQ(d->wahButton(), nullptr) << "knob 0 is driven: no button";
  EXPECT_TRUE(d->wahHint()->isVisibleTo(d)) << "the hint stays";
}

TEST_F(QorMidiPedalsUiTest, DroppingAChipOnAKnobAssignsIt) {
  open();
  // B starts on another block with a toggle and 0..40, both unlike a fresh assignment, so the
  // later move shows what is carried along.
  pedals().assign(1, sweep(7, 1, 0, 40, QorPedalMode::toggle));
  advance(1s);
  QorPedalDock* d = dock();
  QorPedalKnobTarget* target = knob(kAmp, 2, 0.5);

  // A free EXP: a fresh range around the knob, and its editor opens.
  dropOn(target);
  // A was free, so it gets a fresh range: the knob at 0.5 gives 25..75.
  d->chip(0)->beginDrag();
  settle();
  EXPECT_EQ(pedalsState().of(0), sweep(kAmp, 2, 25, 75));
  advance(500ms);
  EXPECT_TRUE(dialogPage("qor-pedal-editor")) << "the editor of the new EXP";
  click(inDialog("qor-pedal-editor", "qor-pedal-editor-done"));
  advance(500ms);

  // An assigned EXP moves with its mode and range; no editor.
  d->chip(1)->beginDrag();
  // The drop script still points at the same knob. B takes it over with its own mode and range,
  // and A loses its assignment, since a knob has one EXP at most.
  advance(500ms);
  EXPECT_EQ(pedalsState().of(1), sweep(kAmp, 2, 0, 40, QorPedalMode::toggle));
  EXPECT_EQ(pedalsState().of(0), std::nullopt) << "one EXP per knob";
  EXPECT_FALSE(dialogPage("qor-pedal-editor"));
  advance(1s);
  // The state changed at once, but the write to the pedal needs clock time, so its own list is
  // compared after a further second.
  EXPECT_EQ(pedal1->pedal->pedals(), (QorPedalAssigns{{1, sweep(kAmp, 2, 0, 40, QorPedalMode::toggle)}}));

  // The knob shows B's badge.
  auto* control = qobject_cast<KnobControl*>(target->knobWidget());
  ASSERT_TRUE(control);
  ASSERT_TRUE(control->params().pedalMark);
  EXPECT_EQ(control->params().pedalMark->letter, "B");
  // Pending tells a preview from a real assignment: it is false for B's badge and true while EXP C
  // merely hovers.
  EXPECT_FALSE(control->params().pedalMark->pending);
  picture(target, "qor_pedal_knob_badge");

  // While a chip hovers, the knob previews it; a drop is refused while blocked.
  target->hover(2);
  EXPECT_TRUE(qobject_cast<KnobControl*>(target->knobWidget())->params().pedalMark->pending);
  target->hover(std::nullopt);
  // The assignments stay as they are and just the flags change, so the refusal comes from the
  // block and not from an empty list.
  pedals().apply({.flags = 0x05, .assigns = pedalsState().assigns.value()});
  EXPECT_FALSE(target->canDrop());
  // A refused drop returns false and leaves EXP D unassigned.
  EXPECT_FALSE(target->takeDrop({3}));
  EXPECT_EQ(pedalsState().of(3), std::nullopt);
}

TEST_F(QorMidiPedalsUiTest, ABadgeDraggedNowhereRemovesAndACancelKeeps) {
  open();
  pedals().assign(0, sweep(kAmp, 2));
  advance(1s);
  QorPedalKnobTarget* target = knob(kAmp, 2);
  QorPedalKnobTarget* other = knob(kAmp, 4, 0.5, {200, 260});
  QWidget* badge = target->findChild<QWidget*>("qor-pedal-badge-drag-0");
  ASSERT_TRUE(badge);
  // Captures target by reference, so pointing target at another knob later drags that knob's
  // badge. The badge is searched for on each call because an assignment can rebuild the knob.
  const auto dragBadge = [&] {
    QWidget* inner = target->findChild<QWidget*>("knob-pedal-badge");
    ASSERT_TRUE(inner);
    QTest::mousePress(inner, Qt::LeftButton, {}, QPoint(4, 4));
    // Built by hand so that it carries the held left button. The path from (4, 4) to (30, 30) is
    // long enough to count as a drag and not a click.
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 30), inner->mapToGlobal(QPointF(30, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(inner, &move);
    settle();
  };

  onDrag = [](const QorPedalDragStart&) { return QorPedalDragEnd::cancelled; };
  dragBadge();
  EXPECT_EQ(started, std::vector<int>{0});
  EXPECT_EQ(pedalsState().of(0), sweep(kAmp, 2)) << "a cancel keeps it";

  // Onto another knob: moved with its range.
  dropOn(other);
  dragBadge();
  // The range 20..80 travels with the badge; a fresh one on a knob at 0.5 would have been 25..75.
  EXPECT_EQ(pedalsState().of(0), sweep(kAmp, 4));
  EXPECT_FALSE(dialogPage("qor-pedal-editor")) << "it was assigned before";

  onDrag = [](const QorPedalDragStart&) { return QorPedalDragEnd::nowhere; };
  // EXP A now sits on the other knob, so its badge has to be dragged from there.
  target = other;
  dragBadge();
  EXPECT_EQ(pedalsState().of(0), std::nullopt) << "dropped nowhere: removed";
  advance(1s);
  EXPECT_EQ(pedal1->pedal->pedals(), QorPedalAssigns{});
}

TEST_F(QorMidiPedalsUiTest, TheSheetGivesTheKnobToTheChosenExp) {
  open();
  // At 0.4 a fresh assignment is 40 less and plus 25, so 15..65 in the checks below.
  QorPedalKnobTarget* target = knob(kAmp, 1, 0.4);
  struct Step {
    const char* row;
    std::optional<int> before;  // the EXP on the knob before
    QorPedalAssigns after;
    bool editor;
  };
  // EXP C free: continuous 15..65 and its editor.
  target->longPress();
  advance(500ms);
  ASSERT_TRUE(dialogPage("qor-pedal-sheet"));
  EXPECT_EQ(inDialog<KitText>("qor-pedal-sheet", "qor-pedal-sheet-title")->text(), "Control \"Gain\" with EXP A–D");
  // Rows are numbered by EXP from 0, so use-2 is what EXP C does now.
  EXPECT_EQ(inDialog<KitText>("qor-pedal-sheet", "qor-pedal-sheet-use-2")->text(), "free");
  windowPicture("qor_pedal_sheet");
  click(inDialog("qor-pedal-sheet", "qor-pedal-sheet-row-2"));
  advance(500ms);
  EXPECT_EQ(pedalsState().assigns, (QorPedalAssigns{{2, sweep(kAmp, 1, 15, 65)}}));
  ASSERT_TRUE(dialogPage("qor-pedal-editor"));
  click(inDialog("qor-pedal-editor", "qor-pedal-editor-done"));
  advance(500ms);

  // Driven by C, choose B (B was elsewhere): C cleared, B fresh here.
  pedals().assign(1, sweep(7, 1, 0, 40, QorPedalMode::toggle));
  target->longPress();
  advance(500ms);
  EXPECT_EQ(inDialog<KitText>("qor-pedal-sheet", "qor-pedal-sheet-use-2")->text(), "this knob");
  EXPECT_EQ(inDialog<KitText>("qor-pedal-sheet", "qor-pedal-sheet-use-1")->text(), "used by DLY Time");
  click(inDialog("qor-pedal-sheet", "qor-pedal-sheet-row-1"));
  advance(500ms);
  // Unlike a dragged chip, an EXP chosen in the sheet does not bring its mode and range along: B's
  // toggle over 0..40 gives way to a continuous 15..65.
  EXPECT_EQ(pedalsState().assigns, (QorPedalAssigns{{1, sweep(kAmp, 1, 15, 65)}}));
  ASSERT_TRUE(dialogPage("qor-pedal-editor"));
  click(inDialog("qor-pedal-editor", "qor-pedal-editor-done"));
  advance(500ms);

  // Choose the same EXP: nothing changes, its editor opens.
  pedals().assign(1, sweep(kAmp, 1, 5, 50, QorPedalMode::momentary));
  target->longPress();
  advance(500ms);
  click(inDialog("qor-pedal-sheet", "qor-pedal-sheet-row-1"));
  advance(500ms);
  // Momentary over 5..50 differs from a fresh assignment in every part, so a needless rewrite of
  // the same EXP would show here.
  EXPECT_EQ(pedalsState().of(1), sweep(kAmp, 1, 5, 50, QorPedalMode::momentary));
  ASSERT_TRUE(dialogPage("qor-pedal-editor"));
  click(inDialog("qor-pedal-editor", "qor-pedal-editor-done"));
  advance(500ms);

  // A tap outside changes nothing; None clears without an editor.
  target->longPress();
  advance(500ms);
  // Earlier dialogs have had 500 ms to go, so the layer found is the sheet's. The point (3, 3)
  // lies in its corner, outside the page.
  DialogLayer* layer = w->window->findChild<DialogLayer*>();
  ASSERT_TRUE(layer);
  QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(3, 3));
  advance(500ms);
  EXPECT_EQ(pedalsState().of(1), sweep(kAmp, 1, 5, 50, QorPedalMode::momentary));
  target->longPress();
  advance(500ms);
  click(inDialog("qor-pedal-sheet", "qor-pedal-sheet-row-none"));
  advance(500ms);
  // None removes the knob's EXP, and with nothing left to edit no editor follows.
  EXPECT_EQ(pedalsState().assigns, QorPedalAssigns{});
  EXPECT_FALSE(dialogPage("qor-pedal-editor"));

  // Blocked: the text and no rows.
  pedals().apply({.flags = 0x00, .assigns = {}});
  target->longPress();
  advance(500ms);
  // The sheet still opens while blocked, but explains itself in place of offering rows.
  EXPECT_TRUE(inDialog("qor-pedal-sheet", "qor-pedal-sheet-blocked"));
  EXPECT_FALSE(inDialog("qor-pedal-sheet", "qor-pedal-sheet-row-0"));
}

TEST_F(QorMidiPedalsUiTest, TheEditorSetsModeAndRangeAndFollowsTheLivePedal) {
  open();
  // A toggle over 10..70 lets the live line show a value, 70, that can be told from the full
  // range.
  pedals().assign(2, sweep(kAmp, 0, 10, 70, QorPedalMode::toggle));
  advance(1s);
  QWidget* anchor = w->add(new QWidget);
  detach(showQorPedalEditor(*container, anchor, 2), "editor");
  advance(500ms);
  ASSERT_TRUE(dialogPage("qor-pedal-editor"));
  // The dock is absent in this test, so the one watcher is the editor.
  EXPECT_EQ(container->notifier(qorMidiMonitorProvider).watchers(), 1) << "the monitor runs while it is open";
  EXPECT_EQ(inDialog<KitText>("qor-pedal-editor", "qor-pedal-editor-title")->text(), "EXP C → AMP Gain");
  EXPECT_EQ(inDialog<KitText>("qor-pedal-editor", "qor-pedal-editor-help")->text(),
            "Each press flips the knob between Min and Max (footswitch, PC).");
  const QString line = inDialog<KitText>("qor-pedal-editor", "qor-pedal-editor-live-line")->text();
  const QorPedalTriggers triggers = container->read(qorPedalTriggersProvider);
  // The map decides whether EXP C has a trigger, and the line has a wording for each case.
  if (triggers[2].empty()) {
    EXPECT_EQ(line, "This map has no trigger for EXP C.");
  } else {
    EXPECT_TRUE(line.endsWith(" — move your expression pedal: the bar follows it")) << line.toStdString();
  }
  windowPicture("qor_pedal_editor");

  // A toggle the pedal switched on shows Max: the map's trigger of EXP C, as the pedal hears it.
  if (!triggers[2].empty() && triggers[2].front().rfind("CC ", 0) == 0) {
    pedal1->pedal->midiIn(std::stoi(triggers[2].front().substr(3)), 127);
    advance(600ms);
    // Value 127 switches the toggle on, and on stands for Max, here 70 %.
    EXPECT_TRUE(inDialog<KitText>("qor-pedal-editor", "qor-pedal-editor-live-line")->text().endsWith(" · now 70 %"))
        << inDialog<KitText>("qor-pedal-editor", "qor-pedal-editor-live-line")->text().toStdString();
    windowPicture("qor_pedal_editor_live");
  }

  // The range and the mode are written as they change.
  auto* minSlider = inDialog<PedalPercentSlider>("qor-pedal-editor", "qor-pedal-editor-min");
  ASSERT_TRUE(minSlider);
  // Nine tenths of the slider's width is 90 %. Max stays at 70, so the range is now reversed and
  // must be kept that way, neither swapped nor clamped.
  minSlider->pointerAt(minSlider->width() * 0.9);
  settle();
  EXPECT_EQ(pedalsState().of(2)->min, 90) << "Min may pass Max";
  EXPECT_EQ(inDialog<KitText>("qor-pedal-editor", "qor-pedal-editor-min-value")->text(), "90 %");
  auto* mode = inDialog<QWidget>("qor-pedal-editor", "qor-pedal-editor-mode");
  ASSERT_TRUE(mode);
  const auto segments = mode->findChildren<SegmentView*>();
  ASSERT_EQ(segments.size(), 3);
  // The segments stand for the three modes, and the third is momentary.
  click(segments[2]);
  settle();
  EXPECT_EQ(pedalsState().of(2)->mode, QorPedalMode::momentary);
  advance(1s);
  // By now both edits have reached the pedal, which holds the reversed range and the new mode
  // together.
  EXPECT_EQ(pedal1->pedal->pedals().at(2), sweep(kAmp, 0, 90, 70, QorPedalMode::momentary));

  // Remove clears and closes; the monitor stops.
  click(inDialog("qor-pedal-editor", "qor-pedal-editor-remove"));
  advance(500ms);
  EXPECT_EQ(pedalsState().of(2), std::nullopt);
  EXPECT_FALSE(dialogPage("qor-pedal-editor"));
  EXPECT_EQ(container->notifier(qorMidiMonitorProvider).watchers(), 0);

  // No assignment: no editor.
  detach(showQorPedalEditor(*container, anchor, 2), "editor");
  advance(500ms);
  EXPECT_FALSE(dialogPage("qor-pedal-editor"));
}

}  // namespace
}  // namespace zumbralo::testing
