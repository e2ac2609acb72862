// The "Sounds" menu of a pitch model: shown only with starting points, its items in the asset's
// order with none current, every pick reported (the same one again too), and the tab greyed and
// deaf while the panel is not enabled.
#include "zumbralo/ui/qor/qor_pitch_mode_panel.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"

namespace zumbralo {
namespace {

using test::KitWindow;

// Builds a small set of starting points by hand and checks the panel against it in a test window,
// once with a menu and once without one or disabled. The points mix effect ids 650 and 651, so the
// tests also rely on the panel filtering by the id it is given. Picks come back through the
// callback passed at construction, which the tests record or count.
QorPitchModels pitchModels() {
  QorPitchModels m;
  m.startingPoints = {QorPitchStartingPoint{.name = "Octave up", .fxId = 650, .values = {{0, Number(1.0)}}},
                      QorPitchStartingPoint{.name = "Fifth", .fxId = 651, .values = {}},
                      QorPitchStartingPoint{.name = "Detune", .fxId = 650, .values = {{2, Number(0.2)}}}};
  return m;
}

TEST(QorPitchModePanelTest, OffersTheModelsStartingPointsAndReportsEveryPick) {
  KitWindow w;
  std::vector<std::string> picked;
  auto* panel = w.add(new QorPitchModePanel(
      pitchModels(), 650, [&picked](const QorPitchStartingPoint& p) { picked.push_back(p.name); }, true));
  EXPECT_TRUE(QorPitchModePanel::shows(pitchModels(), 650));
  EXPECT_FALSE(QorPitchModePanel::shows(pitchModels(), 652));
  DropdownBase* menu = panel->menu();
  ASSERT_TRUE(menu);
  // "Fifth" belongs to 651 and is left out, so menu position 1 is "Detune" although it stands at 2
  // in the model.
  EXPECT_EQ(menu->entries().labels, (QStringList{"Octave up", "Detune"}));
  EXPECT_EQ(menu->entries().selected, std::nullopt) << "no item is the current one";
  EXPECT_EQ(menu->options().width, 190.0);

  auto* tab = panel->findChild<QWidget*>("pitch-panel-tab");
  ASSERT_TRUE(tab);
  QTest::mouseClick(tab, Qt::LeftButton, {}, QPoint(10, 10));
  w.settle();
  EXPECT_TRUE(menu->menuOpen());
  menu->entries().onPick(1);
  menu->entries().onPick(1);
  // Positions count within the two filtered items, so 5 and -1 both fall outside and must not
  // reach the callback.
  panel->pick(5);
  panel->pick(-1);
  EXPECT_EQ(picked, (std::vector<std::string>{"Detune", "Detune"})) << "the same point twice; no point outside the list";
  menu->close();
  w.settle();
}

TEST(QorPitchModePanelTest, NothingWithoutStartingPointsAndNoMenuWhileDisabled) {
  KitWindow w;
  QWidget host;
  // No point has id 652. The panel is a child of host, which deletes it when the test ends.
  auto* none = new QorPitchModePanel(pitchModels(), 652, {}, true, &host);
  EXPECT_TRUE(none->isHidden()) << "no Sounds tab";
  EXPECT_FALSE(none->menu());

  int picks = 0;
  auto* off = w.add(new QorPitchModePanel(pitchModels(), 650, [&picks](const QorPitchStartingPoint&) { ++picks; }, false));
  auto* tab = off->findChild<QWidget*>("pitch-panel-tab");
  ASSERT_TRUE(tab);
  // The same click opens the menu in the test above, so here only the disabled state can keep it
  // shut.
  QTest::mouseClick(tab, Qt::LeftButton, {}, QPoint(10, 10));
  w.settle();
  EXPECT_FALSE(off->menu()->menuOpen());
  EXPECT_EQ(picks, 0);
}

}  // namespace
}  // namespace zumbralo
