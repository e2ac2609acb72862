// The chain views' invisible NAM elements: the shed poller holds the poll for its life, and the
// store's reader asks for the first read once it is built.
#include "zumbralo/ui/nam/nam_store_views.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/nam/nam_shed.h"
#include "zumbralo/state/nam/nam_store.h"

namespace zumbralo {
namespace {

TEST(NamStoreViews, EachShedPollerIsAttachedForItsLife) {
  auto clock = std::make_shared<VirtualClock>();
  ProviderContainer container(std::vector<Override>{overrideClock(clock)});
  NamShedNotifier& shed = container.notifier(namShedProvider);
  {
    NamShedPoller first(container, NamShedNotifier::kPeriod);
    auto second = std::make_unique<NamShedPoller>(container, NamShedNotifier::kPeriod);
    EXPECT_EQ(first.objectName(), "nam-shed-poller");
    EXPECT_EQ(first.size(), QSize(0, 0));
    EXPECT_EQ(shed.listeners(), 2);
    second.reset();
    EXPECT_EQ(shed.listeners(), 1);
  }
  EXPECT_EQ(shed.listeners(), 0);
  EXPECT_FALSE(clock->nextDue()) << "the timer went with the last poller";
}

TEST(NamStoreViews, TheReaderAsksForTheFirstReadAfterItsBuild) {
  auto clock = std::make_shared<VirtualClock>();
  ProviderContainer container(std::vector<Override>{overrideClock(clock)});
  NamStoreAutoRead reader(container);
  EXPECT_EQ(reader.objectName(), "nam-store-auto-read");
  // Without a NAM edition pedal the read does nothing; it must not throw or schedule anything.
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(container.read(namStoreProvider).slots.empty());
  EXPECT_FALSE(container.read(namStoreProvider).busy);
}

}  // namespace
}  // namespace zumbralo
