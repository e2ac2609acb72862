// The chain view and the phone's chain grid on the NAM edition's virtual pedals: the chain the
// pedal's features give, with the current preset's models, in virtual time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <memory>
#include <stdexcept>

#include "tests/model/stock_pedal_fixtures.h"
#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/qor/demo/demo_mode.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/chain/chain_view.h"
#include "zumbralo/ui/chain/module_card.h"
#include "zumbralo/ui/phone/phone_chain_grid.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

class NamDemoChainTest : public ::testing::Test {
 protected:
  NamDemoChainTest() {
    // The empty deleter makes this a view of the fixture's assets without ownership: dropping the
    // last pointer must not delete an object the fixture handed out by reference.
    const std::shared_ptr<const DataAssets> assets(&fixtures::shippedAssets(), [](const DataAssets*) {});
    // The wall clock's lambda captures this copy, so it shares ownership of the clock and does not
    // depend on the test object.
    const std::shared_ptr<VirtualClock> c = clock;
    // Wall time is a fixed start plus the virtual clock's count, so both move together: a count of
    // 2000 ms reads as 10:00:02.
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideClock(clock), dataAssetsProvider.overrideWithValue(assets),
        wallClockProvider.overrideWithValue(
            WallClock([c] { return QDateTime(QDate(2024, 5, 6), QTime(10, 0)).addMSecs(c->now().count()); })),
        transportFactoryProvider.overrideWithValue(TransportFactory([](TransportKind) -> std::unique_ptr<Transport> {
          // Demo mode must never ask for a transport, so a call to this factory throws instead of
          // reaching for hardware.
          throw std::logic_error("a real transport was built in demo mode");
        }))});
  }
  // The order matters: the window's views were built on the container, so they go first, and
  // widgets waiting in deleteLater are destroyed by hand because no event loop runs. The last step
  // lets work still waiting on the clock finish.
  ~NamDemoChainTest() override {
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    container.reset();
    test_support::runUntilIdle(*clock);
  }

  // Returns void because ASSERT macros need it. The variant is set before connectDemo starts, and
  // the window is made last, so a test adds its views only once the pedal is connected.
  void connect(QorMockVariant variant) {
    container->set(qorDemoProvider, std::optional<QorMockVariant>(variant));
    const auto out = test_support::start<void>(clock, connectDemo(*container));
    // Moves virtual time for up to 60 seconds. Checking done before error tells a connection that
    // never ended from one that ended badly.
    test_support::runUntil(*clock, [&] { return out->done; }, 60s);
    ASSERT_TRUE(out->done);
    ASSERT_EQ(out->error, "");
    clock->advance(2s);
    window = std::make_unique<test::KitWindow>(QSize{1100, 700}, false, "graphite", 0, clock);
  }

  // Settles first so pending changes are in the view, then keeps the order findChildren gives. The
  // tests compare whole lists, so that order is part of what they check.
  template <typename W>
  QStringList keysIn(QWidget* view, const QString& prefix) {
    window->settle();
    QStringList keys;
    for (W* w : view->findChildren<W*>()) {
      if (w->objectName().startsWith(prefix)) keys << w->objectName();
    }
    return keys;
  }

  // Declared first so it is destroyed last, and already made when the constructor body hands it to
  // the overrides.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<test::KitWindow> window;
};

TEST_F(NamDemoChainTest, ThePedalWithTheCabIrShowsTheWholeChain) {
  connect(QorMockVariant::namQor100);
  // The card list below depends on both features, so a wrong feature read stops the test here
  // rather than showing up as missing cards.
  ASSERT_EQ(container->read(namFeaturesProvider), (NamFeatures{.fx = true, .ir = true}));
  auto* view = window->add(new ChainView(*container), {0, 0});
  view->setGeometry(0, 0, 1100, 700);
  EXPECT_EQ(keysIn<ModuleCard>(view, "nam-chain-"),
            (QStringList{"nam-chain-GATE", "nam-chain-BOOST", "nam-chain-NAM", "nam-chain-IR", "nam-chain-EQ",
                         "nam-chain-DLY", "nam-chain-RVB", "nam-chain-OUT"}));
  auto* out = view->findChild<ModuleCard*>("nam-chain-OUT");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->params().modelText.value_or(""), "Vol 50") << "01 Clean's volume";

  auto* grid = window->add(new PhoneChainGrid(*container, false), {0, 0});
  grid->resize(360, grid->sizeHint().height());
  QStringList labels;
  // Chips are found by the block's key but labelled with its model: NR carries GATE and AMP
  // carries NAM.
  for (const char* key : {"NR", "DRV", "AMP", "IR", "EQ", "DLY", "RVB", "OUT"}) {
    auto* chip = grid->findChild<PhoneModuleChip*>(QString("phone-chip-") + key);
    ASSERT_TRUE(chip) << key;
    labels << chip->params().label;
  }
  EXPECT_EQ(labels, (QStringList{"GATE", "BOOST", "NAM", "IR", "EQ", "DLY", "RVB", "OUT"}));
}

TEST_F(NamDemoChainTest, ThePedalWithoutOptionalBlocksShowsOnlyItsFixedBlocks) {
  connect(QorMockVariant::namQor);
  auto* view = window->add(new ChainView(*container), {0, 0});
  view->setGeometry(0, 0, 1100, 700);
  EXPECT_EQ(keysIn<ModuleCard>(view, "nam-chain-"),
            (QStringList{"nam-chain-GATE", "nam-chain-BOOST", "nam-chain-NAM", "nam-chain-EQ", "nam-chain-OUT"}));
  auto* grid = window->add(new PhoneChainGrid(*container, false), {0, 0});
  grid->resize(360, grid->sizeHint().height());
  window->settle();
  // Absence means something only after the settle above, and the EQ chip found below shows that
  // the grid did build its chips.
  EXPECT_FALSE(grid->findChild<PhoneModuleChip*>("phone-chip-IR"));
  EXPECT_FALSE(grid->findChild<PhoneModuleChip*>("phone-chip-DLY"));
  EXPECT_TRUE(grid->findChild<PhoneModuleChip*>("phone-chip-EQ"));
}

}  // namespace
}  // namespace zumbralo
