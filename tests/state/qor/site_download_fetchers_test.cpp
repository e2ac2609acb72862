// The app's fetchers of a firmware image and of the Windows installer against two servers on
// loopback: the feed's own site and another one. A feed vouches for a file only on its own site,
// so a redirect off it gives no file.
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include "tests/support/clock_environment.h"
#include "tests/support/loopback_server.h"
#include "zumbralo/platform/test_run.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/fw_flash_controller.h"
#include "zumbralo/state/qor/qor_native_update.h"

namespace zumbralo {
namespace {

using test_support::EventWait;
using test_support::LoopbackServer;

struct Fetched {
  std::optional<QByteArray> value;
  EventWait wait;
};

QCoro::Task<void> fetchInto(BytesFetcher fetch, QUrl uri, std::shared_ptr<Fetched> out) {
  out->value = co_await fetch(std::move(uri));
  out->wait.quit();
}

// The fetchers reach the servers on loopback only outside a test run: the mark goes here.
class SiteDownloadFetchersTest : public ::testing::Test {
 protected:
  SiteDownloadFetchersTest() { qunsetenv(kTestRunMarker); }
  ~SiteDownloadFetchersTest() override {
    qputenv(kTestRunMarker, "1");
    test_support::runUntilIdle(virtualClock);
    // A fetch lets its network client go with deleteLater, which the loop that waited for the
    // last answer may have left undone: without this the client outlives the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::optional<QByteArray> fetch(const Provider<BytesFetcher>& provider, const QUrl& uri) {
    auto out = std::make_shared<Fetched>();
    detach(fetchInto(container.read(provider), uri, out));
    EXPECT_TRUE(out->wait.run()) << "the fetch never ended";
    return out->value;
  }

  VirtualClock virtualClock;
  ProviderContainer container{{overrideClock(std::shared_ptr<Clock>(&virtualClock, [](Clock*) {}))}};
  LoopbackServer site;
  LoopbackServer elsewhere;
};

TEST_F(SiteDownloadFetchersTest, ImagesAndInstallersComeOnlyFromTheFeedsSite) {
  elsewhere.answer("/file.bin", {test_support::httpResponse(200, "foreign")});
  site.answer("/away.bin", {test_support::httpResponse(302, "", "Location: " + elsewhere.url("/file.bin").toEncoded() + "\r\n")});
  site.answer("/moved.bin", {test_support::httpResponse(302, "", "Location: /file.bin\r\n")});
  site.answer("/file.bin", {test_support::httpResponse(200, "own")});
  for (const Provider<BytesFetcher>* provider : {&fwBytesFetcherProvider, &qorWindowsSetupFetcherProvider}) {
    SCOPED_TRACE(provider->name());
    EXPECT_EQ(fetch(*provider, site.url("/away.bin")), std::nullopt);
    EXPECT_EQ(fetch(*provider, site.url("/moved.bin")), QByteArray("own"));
  }
}

}  // namespace
}  // namespace zumbralo
