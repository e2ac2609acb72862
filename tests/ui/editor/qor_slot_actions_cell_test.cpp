// The module editor's slot cell of a Qor pedal on the virtual pedal: a tone picked on the mock
// TONE3000 service from the cell is loaded, reported and credited also when the editor makes the
// cell again during the upload (as it does when the slot's name changes), with the deferred
// deletes run after every step so that the cell is really gone.
#include "zumbralo/ui/editor/qor_slot_actions_cell.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "tests/model/stock_pedal_fixtures.h"
#include "tests/support/clock_environment.h"
#include "tests/support/demo_container.h"
#include "tests/support/task_outcome.h"
#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/notice_answers.h"
#include "tests/ui/kit/user_click.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/t3k/t3k_attribution.h"
#include "zumbralo/t3k/t3k_service.h"
#include "zumbralo/ui/t3k/t3k_dialogs.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test::KitWindow;

class QorSlotActionsCellTest : public ::testing::Test {
 protected:
  QorSlotActionsCellTest() {
    container.set(transportKindProvider, TransportKind::ble);
    test_support::connectDemoPedal(container, clock, QorMockVariant::qor15);
    step();
  }
  ~QorSlotActionsCellTest() override { w.reset(); }

  // One turn of the app: what is due, the dialogs' fades, and the deletes asked for meanwhile.
  void step() {
    w->settle();
    w->advance(DialogLayer::transition);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // In the dialogs that are open, newest first.
  template <typename T = QWidget>
  T* inDialogs(const QString& key) const {
    // The page is drawn through the app's scale, so its dialogs lie in it, beyond the window's
    // own children.
    const QList<DialogLayer*> layers = page->findChildren<DialogLayer*>();
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
      if ((*it)->closing() || !(*it)->page()) continue;
      if (T* found = (*it)->page()->findChild<T*>(key)) return found;
    }
    return nullptr;
  }
  void click(QWidget* control) {
    ASSERT_TRUE(control);
    EXPECT_TRUE(test::userClick(control).released) << control->objectName().toStdString();
    step();
    notices.answer([this] { step(); });
  }
  void clickIn(const QString& key) {
    QWidget* control = inDialogs(key);
    ASSERT_TRUE(control) << key.toStdString();
    click(control);
  }

  std::vector<std::string> log;
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  test::NoticeAnswers notices{[this]() -> QWidget* { return page; }, &log};
  ProviderContainer container{
      test_support::demoOverrides(clock, {notices.prefsOverride(), t3kMockModeProvider.overrideWithValue(true)})};
  std::unique_ptr<KitWindow> w = std::make_unique<KitWindow>(QSize{1200, 900}, false, "graphite", 0, clock);
  QPointer<QWidget> page = new QWidget;
};

TEST_F(QorSlotActionsCellTest, ATonePickedFromTheCellIsLoadedReportedAndCreditedThoughTheCellIsMadeAgain) {
  QPointer<QorSlotActionsCell> cell = new QorSlotActionsCell(container, QorKind::ir, 2, true, "Room", page);
  cell->move(40, 40);
  cell->resize(cell->sizeHint().expandedTo({300, 130}));
  w->addScaled(page);
  step();
  ASSERT_TRUE(cell->actionsEnabled());

  click(cell->findChild<QWidget*>("t3k-load"));
  clickIn("t3k-splash-start");
  clickIn("t3k-mock-pick-9002");
  auto* picker = inDialogs<T3kModelPickerDialog>("t3k-picker");
  ASSERT_TRUE(picker);
  picker->select(1);
  clickIn("t3k-picker-download");
  ASSERT_TRUE(inDialogs("qor-name-ok")) << "the slot's name is asked once the notices are answered";
  clickIn("qor-name-ok");
  // The upload runs; the editor makes the cell again, since the slot's name changes.
  cell->deleteLater();
  for (Millis spent{0}; spent < 120s && !inDialogs("qor-message-title"); spent += 100ms) {
    w->advance(100ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_FALSE(cell) << "the cell is gone";
  auto* title = inDialogs<KitText>("qor-message-title");
  ASSERT_TRUE(title) << "the flow reports its end";
  EXPECT_EQ(title->text(), "Upload done");
  const T3kAttributionTable credits = container.read(t3kAttributionProvider);
  ASSERT_TRUE(credits.count("ir:3")) << "the slot's credit is kept";
  EXPECT_EQ(credits.at("ir:3").toneId, 9002);
  EXPECT_EQ(log.front(), "risk");
}

}  // namespace
}  // namespace zumbralo
