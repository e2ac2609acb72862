// The MIDI monitor panel on the Cinder Vane Qor 1.5 virtual pedal: the hint before anything came,
// the messages newest first with what the active map did with them, and the watch that ends with
// the panel. Writes build/pictures/qor_midi_monitor.png when that folder exists.
#include "zumbralo/ui/qor/qor_midi_monitor_view.h"

#include <QDir>

#include "tests/state/qor/answering_pedal_wire.h"
#include "tests/state/qor/qor_controller_env.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/state/qor/qor_midi_monitor_state.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/state/qor/qor_midi_table_state.h"

namespace zumbralo::testing {
namespace {

// Puts the panel on a virtual pedal whose time moves when a test advances the clock. SetUp leaves
// the pedal detected, the MIDI map chosen and an empty window ready; each test adds its own view.
class QorMidiMonitorViewTest : public QorControllerEnv {
 protected:
  void SetUp() override {
    pedal1 = std::make_shared<AnsweringPedalWire>(clock, QorMockVariant::qor15);
    openWires(pedal1, pedal1);
    (void)container->read(qorMidiTableProvider);
    auto done = begin(controller().detect());
    clock->advance(20s);
    ASSERT_TRUE(done->done);
    // The map is set before the panel exists because the expected arrows to EXP A and EXP B depend
    // on the map in force.
    auto generic = begin(controller().writeSetting(QorSetting::midiMap, 2));
    clock->advance(5s);
    ASSERT_TRUE(generic->done);
    ASSERT_TRUE(container->read(qorMidiTableProvider).table.has_value());
    w = std::make_unique<test::KitWindow>(QSize{520, 360}, false, "graphite", 0, clock);
  }
  void TearDown() override {
    view = nullptr;
    w.reset();
  }
  // Counts the 12 3B requests the pedal has received so far. Two counts around a stretch of clock
  // time tell whether the panel is polling.
  std::size_t polls() const { return pedal1->taken(0x12, 0x3B).size(); }

  std::shared_ptr<AnsweringPedalWire> pedal1;
  std::unique_ptr<test::KitWindow> w;
  QorMidiMonitorView* view = nullptr;
};

TEST_F(QorMidiMonitorViewTest, ListsTheMessagesNewestFirstWhileShownAndStopsWithThePanel) {
  view = new QorMidiMonitorView(*container);
  view->setFixedWidth(480);
  const std::size_t before = polls();
  w->add(view);
  w->settle();
  EXPECT_TRUE(view->watching());
  EXPECT_EQ(container->notifier(qorMidiMonitorProvider).watchers(), 1);
  // The pedal's own simulation may already have delivered a message, so the hint is checked just
  // when the list is still empty.
  if (container->read(qorMidiMonitorProvider).entries.empty()) {
    ASSERT_EQ(view->lines().size(), 1u);
    EXPECT_EQ(view->lines()[0], QorMidiMonitorView::kNothingYet);
    EXPECT_EQ(view->activeLines(), std::vector<bool>{false}) << "the hint is dimmed";
  }

  pedal1->pedal->midiIn(16, 100);
  pedal1->pedal->midiIn(17, 127);
  w->advance(600ms);
  EXPECT_GT(polls(), before);
  const std::vector<QString> lines = view->lines();
  ASSERT_GE(lines.size(), 2u);
  // Read without moving the clock after the lines were taken, so both describe the same moment.
  // The state keeps its newest entry at the back, the panel shows it at index 0.
  const QorMidiMonitorState shown = container->read(qorMidiMonitorProvider);
  EXPECT_EQ(lines[0].toStdString(), qorMidiMonitorLine(shown.entries.back(), container->read(qorMidiTableProvider).table, false))
      << "the newest message first";
  // Searched for anywhere in the list, since simulated messages can land above or between the two
  // sent here.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l == "CC 17 = 127 ch1  USB → EXP B"; }));
  // The virtual pedal's own simulation moves CC 16 and CC 17 as well; every CC 16 line is EXP A.
  int cc16 = 0;
  for (const QString& line : lines) {
    if (!line.startsWith("CC 16 = ")) continue;
    ++cc16;
    EXPECT_TRUE(line.endsWith(" ch1  USB → EXP A") || line.contains(" ch1  USB → EXP A")) << line.toStdString();
  }
  EXPECT_GE(cc16, 1);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l == "CC 16 = 100 ch1  USB → EXP A"; }));
  EXPECT_TRUE(view->activeLines()[0]);
  // EXPs count from 0: CC 16 moved EXP A (0) and CC 17 moved EXP B (1).
  EXPECT_EQ(shown.moved, (std::set<int>{0, 1}));

  view->adjustSize();
  w->settle();
  if (QDir("build/pictures").exists()) w->grab().save("build/pictures/qor_midi_monitor.png");

  // Deleting the view has to give up its watch; the pointer is cleared at once so that nothing
  // reaches the dead widget.
  delete view;
  view = nullptr;
  w->settle();
  EXPECT_EQ(container->notifier(qorMidiMonitorProvider).watchers(), 0);
  // Taken after the watch has ended. The 3 s that follow are five times the 600 ms that were
  // enough for a poll above.
  const std::size_t after = polls();
  w->advance(3s);
  EXPECT_EQ(polls(), after) << "closing the panel ends the 12 3B reads";
}

}  // namespace
}  // namespace zumbralo::testing
