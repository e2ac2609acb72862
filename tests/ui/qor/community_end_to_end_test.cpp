// The community presets from end to end: a catalogue and two documents served by a server on
// loopback through the app's own fetchers, a preset tried on the virtual pedal, undone, another
// tried and saved to P12, which then reads back under its name.
#include <QLineEdit>

#include "tests/ui/qor/community_demo_env.h"
#include "tests/support/loopback_server.h"
#include "zumbralo/platform/test_run.h"
#include "zumbralo/state/names_refresh.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_field.h"

namespace zumbralo::community_test {
namespace {

using test_support::EventWait;
using test_support::LoopbackServer;

const PresetRef P12{PresetBank::user, 12};

// Where the test waits for a download (the network needs the event loop).
struct DownloadWatch {
  EventWait* waiting = nullptr;
  int done = 0;
};

// The real download, telling the watch when it is over.
QCoro::Task<std::optional<QByteArray>> downloadAndTell(BytesFetcher real, QUrl uri, DownloadWatch* watch) {
  QCoro::Task<std::optional<QByteArray>> download = real(std::move(uri));
  std::optional<QByteArray> bytes = co_await std::move(download);
  ++watch->done;
  if (watch->waiting) watch->waiting->quit();
  co_return bytes;
}

// The loopback test is where the fetchers may reach a server: the mark of the test run goes.
class CommunityEndToEndTest : public CommunityDemoTest {
 protected:
  CommunityEndToEndTest() { qunsetenv(kTestRunMarker); }
  ~CommunityEndToEndTest() override { qputenv(kTestRunMarker, "1"); }

  void SetUp() override {
    const QUrl catalogUrl = server.url("/app/community/catalog.json");
    catalog.url = catalogUrl;
    std::vector<Override> extra{
        communityCatalogUrlProvider.overrideWithValue(catalogUrl),
        communityBytesFetcherProvider.overrideWith([this](Ref& ref) {
          BytesFetcher real = bytesFetcherOn(ref.read(clockProvider), kCommunityDocumentCap);
          DownloadWatch* watch = &downloads;
          return BytesFetcher([watch, real](QUrl uri) { return downloadAndTell(real, std::move(uri), watch); });
        })};
    openDemo(std::move(extra), false);
  }

  void serve(const std::vector<std::pair<CommunityPreset, Json>>& presets) {
    Json entries = Json::array();
    for (const auto& [preset, document] : presets) {
      const QByteArray bytes = QByteArray::fromStdString(document.dump(2));
      entries.push_back({{"id", preset.id}, {"name", preset.name}, {"pedal", "CV"}, {"file", preset.file},
                         {"sha256", QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toUpper().toStdString()}});
      server.answer(QString::fromStdString("/app/community/" + preset.file), {test_support::httpResponse(200, bytes)});
    }
    const Json file{{"type", "helvaran-qor-community-catalog"}, {"schema", 1}, {"presets", entries}};
    server.answer("/app/community/catalog.json", {test_support::httpResponse(200, QByteArray::fromStdString(file.dump()))});
  }

  // Starts `task` and waits until its download from the server is in.
  template <typename T>
  std::shared_ptr<test_support::Outcome<T>> withDownload(QCoro::Task<T> task) {
    EventWait wait;
    const int before = downloads.done;
    downloads.waiting = &wait;
    auto out = test_support::start(clock, std::move(task));
    if (downloads.done == before) {
      EXPECT_TRUE(wait.run()) << "the download never ended";
    }
    downloads.waiting = nullptr;
    settle();
    return out;
  }

  int volumeOfBuffer() {
    const std::optional<Json> doc = currentPresetDoc(*container);
    return doc ? doc->value("presetVolume", -1) : -1;
  }

  LoopbackServer server;
  DownloadWatch downloads;
};

TEST_F(CommunityEndToEndTest, APresetIsTriedUndoneAndAnotherSavedToP12) {
  const PresetRef slot = *read(currentPresetProvider);
  const int volumeBefore = volumeOfBuffer();
  CommunityPreset first;
  first.id = "first";
  first.name = "First Lead";
  first.file = "presets/first.json";
  CommunityPreset second;
  second.id = "second";
  second.name = "Second Pad";
  second.file = "presets/second.json";
  serve({{first, documentNamed("First", 35)}, {second, documentNamed("Second", 65)}});

  // The catalogue, read once through the text fetcher.
  EventWait loaded;
  Subscription watching = container->listen(
      communityCatalogProvider, [&loaded](const AsyncValue<CommunityCatalog>*, const AsyncValue<CommunityCatalog>& next) {
        if (!next.isLoading()) loaded.quit();
      });
  ASSERT_TRUE(loaded.run());
  const AsyncValue<CommunityCatalog> read = container->read(communityCatalogProvider);
  ASSERT_TRUE(read.value()) << read.errorMessage();
  catalog = *read.value();
  ASSERT_EQ(catalog.presets.size(), 2u);
  EXPECT_EQ(catalog.resolve(catalog.presets[1].file), server.url("/app/community/presets/second.json"));

  auto tried = withDownload(tryCommunityPreset(w->content, *container, catalog, catalog.presets[0]));
  ASSERT_TRUE(dialogShown("community-try-dialog"));
  press("community-try-ok");
  runPedal();
  ASSERT_TRUE(tried->done);
  EXPECT_EQ(tried->value, true);
  EXPECT_EQ(volumeOfBuffer(), 35);
  ASSERT_TRUE(container->read(communityTryingProvider));

  auto undo = test_support::start(clock, undoCommunityTry(w->content, *container));
  runPedal();
  ASSERT_TRUE(undo->done);
  EXPECT_FALSE(container->read(communityTryingProvider));
  EXPECT_EQ(volumeOfBuffer(), volumeBefore);
  EXPECT_TRUE(container->read(presetLoadStatusProvider).value_or("").starts_with("back to " + slot.label()));

  // Save to… on a card that is not being tried tries it first.
  auto saving = withDownload(saveCommunityPreset(w->content, *container, catalog, catalog.presets[1]));
  ASSERT_TRUE(dialogShown("community-try-dialog"));
  press("community-try-ok");
  runPedal();
  ASSERT_TRUE(find("save-preset-dialog"));
  find<DropdownBase>("save-preset-slot")->entries().onPick(11);
  QLineEdit* name = find<ZumbField>("save-preset-name")->editor();
  name->selectAll();
  QTest::keyClick(name, Qt::Key_Backspace);
  QTest::keyClicks(name, "Shared Pad");
  w->settle();
  press("save-preset-confirm");
  runPedal(10s);
  ASSERT_TRUE(saving->done) << saving->error;
  EXPECT_FALSE(container->read(communityTryingProvider)) << "saved: the try is over";

  auto names = test_support::start(clock, refreshNames(*container));
  runPedal(10s);
  ASSERT_TRUE(names->done);
  const std::map<PresetRef, std::string> stored = container->read(presetNamesProvider);
  ASSERT_TRUE(stored.count(P12));
  EXPECT_EQ(stored.at(P12), "Shared Pad");
  EXPECT_EQ(server.requests.size(), 3u) << "the catalogue and each document once";
}

}  // namespace
}  // namespace zumbralo::community_test
