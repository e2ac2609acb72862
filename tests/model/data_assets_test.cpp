/*
 * Checks the load that reads twelve JSON assets one after another and builds a single shared
 * record of tables from them. Later tables depend on earlier ones: the custom models extend the
 * effect library, and the signatures are resolved against the extended library. The first failure
 * ends the load with no record at all. The provider tests then show that a result, good or bad, is
 * kept and shared by all readers. Most tests change one asset in an in-memory copy of the
 * fixtures.
 */
#include "zumbralo/model/data_assets.h"

#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QFile>

#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Ids = std::vector<std::int64_t>;

// The order in which the load reads the assets.
const std::vector<std::string> kAssets = {
    "qor_eq_models", "qor_fx_models",    "qor_chorus_models",    "qor_pitch_models",
    "effect_library", "command_library", "modules",              "character_map",
    "effect_signatures", "algid_location_map", "value_reverse_lookup", "device_capabilities",
};

std::string pathOf(const std::string& asset) {
  return "assets/data/" + asset + ".json";
}

// The small, complete asset set under tests/fixtures/model.
std::shared_ptr<MemoryAssetBundle> fixtureBundle() {
  auto bundle = std::make_shared<MemoryAssetBundle>();
  const QDir dir(ZUMB_SOURCE_DIR "/tests/fixtures/model/assets/data");
  for (const QString& file : dir.entryList({"*.json"}, QDir::Files)) {
    QFile f(dir.filePath(file));
    // Throwing here keeps an unreadable fixture from looking like an asset that the load failed to
    // find.
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read fixture " + file.toStdString());
    bundle->put("assets/data/" + file.toStdString(), f.readAll().toStdString());
  }
  return bundle;
}

// Gives a parsed copy that a test can damage and put back into a bundle under the same path.
Json fixtureJson(const std::string& asset) {
  QFile f(QString::fromStdString(ZUMB_SOURCE_DIR "/tests/fixtures/model/" + pathOf(asset)));
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read fixture " + asset);
  return Json::parse(f.readAll().toStdString());
}

// Holds either the record or the exception. Keeping the exception itself lets tests check its type
// as well as its text.
struct LoadResult {
  std::shared_ptr<const DataAssets> assets;
  std::exception_ptr error;
  std::string message() const {
    try {
      // An exception_ptr gives no access to its text, so it is thrown again just to read what().
      // Without an error the message is empty.
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
};

// Bundles in memory answer at once, so the load has ended when this returns.
LoadResult loadNow(std::shared_ptr<AssetBundle> bundle) {
  // The result is passed to the coroutine as a shared pointer and the flag as a reference to a
  // local. The load must therefore end before this function returns, which holds only for bundles
  // that never suspend.
  auto result = std::make_shared<LoadResult>();
  bool done = false;
  // Everything goes in as a parameter, because parameters are kept in the coroutine frame.
  // Captures would live in the lambda object, which is gone after this statement.
  detach([](std::shared_ptr<AssetBundle> b, std::shared_ptr<LoadResult> out, bool& finished) -> QCoro::Task<void> {
    try {
      out->assets = co_await DataAssets::load(std::move(b));
    } catch (...) {
      out->error = std::current_exception();
    }
    // Set after success and failure alike, so an unset flag can only mean that the load is still
    // suspended.
    finished = true;
  }(std::move(bundle), result, done));
  if (!done) throw std::logic_error("the load did not finish at once");
  return *result;
}

// A missing effect gives an empty list, so the comparison fails with a readable message instead of
// a null access.
std::vector<std::string> paramNames(const EffectDefinition* d) {
  std::vector<std::string> out;
  if (d) {
    for (const auto& p : d->alg) out.push_back(p.name);
  }
  return out;
}

Ids idsOf(const EffectLibrary& library) {
  Ids out;
  for (const auto& d : library.effects()) out.push_back(d.id);
  return out;
}

TEST(DataAssets, LoadsEveryTable) {
  const LoadResult r = loadNow(fixtureBundle());
  ASSERT_TRUE(r.assets) << r.message();
  const DataAssets& a = *r.assets;

  // Stock effects first; custom firmware models replace a stock id in place or are appended,
  // EQ, then FX (the chorus file's after the FX file's), then pitch, then the NAM edition's blocks.
  Ids ids{601, 701, 702, 801, 551, 751, 852, 651, 661, 9000, 9001, 9002, 9003, 9004, 9005, 9006, 9007};
  for (std::int64_t slot = 9100; slot <= 9119; ++slot) ids.push_back(slot);
  EXPECT_EQ(idsOf(a.library), ids);
  // 702 keeps its third place in the id list but has the custom model's name, which shows a
  // replacement in place.
  EXPECT_EQ(a.library.find(702)->name, "Qor Tape");
  EXPECT_EQ(a.library.find(551)->name, "Qor Studio EQ");
  EXPECT_EQ(a.library.find(661)->name, "Qor Octaver");

  // Signatures name effects of the extended library; of two "Hall"s the later one wins.
  const ModuleSignatures* dly = a.signatures.byModule.find(7);
  ASSERT_TRUE(dly);
  EXPECT_EQ(*dly->signatures.find("0A0B"), 701);
  EXPECT_EQ(*dly->signatures.find("0C0D"), 702);
  EXPECT_FALSE(dly->signatures.find("FFFF"));
  EXPECT_EQ(*a.signatures.byModule.find(8)->signatures.find("0801"), 852);

  EXPECT_EQ(a.commands.presetSelect(PresetBank::factory, 7), "8080F03107F7");
  EXPECT_EQ(a.modules.nameOf(8), "RVB");
  EXPECT_EQ(a.characterMap.codeFor("A"), "0141");
  EXPECT_EQ(*a.tables.locations.find("7_1"), (ParameterLocation{1, 16}));
  EXPECT_EQ(a.capabilities.detect(TransportKind::usb, "Torvane 2 MIDI"), DeviceModel::torvane2);
  EXPECT_EQ(a.qorEqModels.models.size(), 1u);
  // The FX file's 702, 751 and 852 and the chorus file's 651 end up in one table, with the chorus
  // model last.
  ASSERT_EQ(a.qorFxModels.models().size(), 4u);
  EXPECT_EQ(a.qorFxModels.models().back().fxId, 651);
  EXPECT_EQ(a.qorFxModels.stockBlocks().size(), 2u);
  EXPECT_TRUE(a.qorPitchModels.byFxId(661));
}

TEST(DataAssets, StockExtrasGoOnlyIntoTheirOwnLibrary) {
  const LoadResult r = loadNow(fixtureBundle());
  ASSERT_TRUE(r.assets) << r.message();
  const DataAssets& a = *r.assets;
  // An extra knob with a stock parameter's number takes that parameter's place at the end.
  EXPECT_EQ(paramNames(a.libraryWithStockExtras.find(701)),
            (std::vector<std::string>{"Mix", "Time", "Sync", "Feedback+", "Tone"}));
  // The plain library still has Feedback in its old place between Time and Sync, so the extras
  // were put into a copy.
  EXPECT_EQ(paramNames(a.library.find(701)), (std::vector<std::string>{"Mix", "Time", "Feedback", "Sync"}));
  EXPECT_EQ(paramNames(a.libraryWithStockExtras.find(601)), (std::vector<std::string>{"Rate", "Stereo"}));
  EXPECT_EQ(paramNames(a.library.find(601)), (std::vector<std::string>{"Rate"}));
  // 799 is listed by the stock block but the library lacks it: nothing is added for it.
  EXPECT_FALSE(a.libraryWithStockExtras.find(799));
  // Extras change the parameters of effects, never the list of effects or its order.
  EXPECT_EQ(idsOf(a.libraryWithStockExtras), idsOf(a.library));
}

TEST(DataAssets, WithStockFxExtrasLeavesTheGivenLibraryAlone) {
  const LoadResult r = loadNow(fixtureBundle());
  ASSERT_TRUE(r.assets) << r.message();
  // A copy by value is needed here: a reference would change along with the library and could not
  // show a change.
  const EffectLibrary before = r.assets->library;
  const EffectLibrary extended = DataAssets::withStockFxExtras(r.assets->library, r.assets->qorFxModels);
  EXPECT_EQ(r.assets->library, before);
  EXPECT_EQ(extended, r.assets->libraryWithStockExtras);
}

TEST(DataAssets, QorFxInGivesTheTableOfALayout) {
  const LoadResult r = loadNow(fixtureBundle());
  ASSERT_TRUE(r.assets) << r.message();
  const QorFxLayout plain;
  EXPECT_EQ(r.assets->qorFxIn(plain), r.assets->qorFxModels.inLayout(plain));
  // Comparing addresses shows that the second call hands out the stored table and does not build
  // an equal one.
  EXPECT_EQ(&r.assets->qorFxIn(plain), &r.assets->qorFxIn(plain)) << "made once per layout";
}

// The error a reader raises for a broken document, to compare with what the load reports.
std::string readerError(const std::function<void()>& read) {
  try {
    read();
  } catch (const std::exception& e) {
    return e.what();
  }
  // This text matches no load error, so a case whose damage the reader tolerates fails the test
  // instead of passing unnoticed.
  return "(the reader accepted it)";
}

// Picks the reader that the load uses for an asset, so both see the same broken document. Readers
// that need a second input get an empty one, which is enough because the damage lies in the
// document under test. A name without a branch ends up at the device capabilities reader.
std::function<void(const Json&)> readerOf(const std::string& asset) {
  if (asset == "qor_eq_models") return [](const Json& j) { QorEqModels::fromJson(j); };
  if (asset == "qor_fx_models" || asset == "qor_chorus_models") return [](const Json& j) { QorFxModels::fromJson(j); };
  if (asset == "qor_pitch_models") return [](const Json& j) { QorPitchModels::fromJson(j); };
  if (asset == "effect_library") return [](const Json& j) { EffectLibrary::fromJson(j); };
  if (asset == "command_library") return [](const Json& j) { CommandLibrary::fromJson(j); };
  if (asset == "modules") return [](const Json& j) { Modules::fromJson(j); };
  if (asset == "character_map") return [](const Json& j) { CharacterMap::fromJson(j); };
  if (asset == "effect_signatures") return [](const Json& j) { EffectSignatures::build(j, EffectLibrary()); };
  if (asset == "algid_location_map") return [](const Json& j) { ParameterTables::fromJson(j, Json::object()); };
  if (asset == "value_reverse_lookup") return [](const Json& j) { ParameterTables::fromJson(Json::object(), j); };
  return [](const Json& j) { DeviceCapabilities::fromJson(j); };
}

TEST(DataAssets, AnyBrokenAssetFailsTheWholeLoadWithItsReadersError) {
  struct Case {
    std::string asset;
    std::function<void(Json&)> breakIt;
  };
  // Each asset has at least one case. The damage ranges from missing keys to wrong types, bad
  // number keys and unknown codes.
  const std::vector<Case> cases = {
      {"qor_eq_models", [](Json& j) { j["models"] = Json::object(); }},
      {"qor_fx_models", [](Json& j) { j["models"][0]["fxId"] = "702"; }},
      {"qor_chorus_models", [](Json& j) { j.erase("models"); }},
      {"qor_pitch_models", [](Json& j) { j["models"][0].erase("params"); }},
      {"effect_library", [](Json& j) { j["seven"] = Json::object({{"name", "X"}}); }},
      {"effect_library", [](Json& j) { j["701"]["alg"][0]["widgetType"] = 9; }},
      {"effect_library", [](Json& j) { j["701"]["name"] = 701; }},
      {"command_library", [](Json& j) { j["globalCommands"]["presetVolume"]["loud"] = "8080F0F7"; }},
      {"command_library", [](Json& j) { j.erase("presetCommands"); }},
      {"modules", [](Json& j) { j["one"] = "FX1"; }},
      {"character_map", [](Json& j) { j["0041"] = 65; }},
      {"effect_signatures", [](Json& j) { j["8"].erase("offset"); }},
      {"algid_location_map", [](Json& j) { j["7_0"]["p"] = "1"; }},
      {"value_reverse_lookup", [](Json& j) { j["00000000000a"] = "ten"; }},
      {"device_capabilities", [](Json& j) { j["models"]["torvane2"].erase("displayName"); }},
      {"device_capabilities", [](Json& j) { j["models"]["cinderVane"]["stock"]["DLY"] = Json::array(); }},
  };
  for (const auto& c : cases) {
    Json broken = fixtureJson(c.asset);
    c.breakIt(broken);
    // The expected text comes from calling the reader directly, so the test fails if the load adds
    // to the message, replaces it or reports another asset's error.
    const std::string expected = readerError([&] { readerOf(c.asset)(broken); });
    auto bundle = fixtureBundle();
    // Putting a text under an existing path replaces the fixture, and the other eleven assets stay
    // valid.
    bundle->put(pathOf(c.asset), broken.dump());
    const LoadResult r = loadNow(bundle);
    EXPECT_FALSE(r.assets) << c.asset;
    EXPECT_EQ(r.message(), expected) << c.asset;
  }
}

TEST(DataAssets, UnknownWidgetCodeEndsTheLoadWithAFormatError) {
  Json broken = fixtureJson("effect_library");
  broken["801"]["alg"][0]["widgetType"] = 4;
  // Taken from the fixture, so the expected message still fits if the parameter is renamed there.
  const std::string parameter = broken["801"]["alg"][0]["name"];
  auto bundle = fixtureBundle();
  bundle->put(pathOf("effect_library"), broken.dump());
  const LoadResult r = loadNow(bundle);
  ASSERT_TRUE(r.error);
  EXPECT_THROW(std::rethrow_exception(r.error), FormatError);
  // The message leads from the document over the effect and the parameter to the field, and ends
  // with the cause.
  EXPECT_EQ(r.message(), "effect_library: effect 801: effect parameter \"" + parameter +
                             "\": \"widgetType\": unknown widgetType: 4");
}

// What the JSON reader itself says of a text that is not JSON.
std::string jsonReaderError(const std::string& text) {
  try {
    // Besides broken syntax this covers -1e400, which is well-formed but too large for a double
    // and is refused by the parser as out of range.
    const Json parsed = Json::parse(text);
  } catch (const Json::exception& e) {
    return e.what();
  }
  throw std::logic_error("the text is valid JSON");
}

TEST(DataAssets, EveryAssetMissingUnreadableOrNotAnObjectFailsTheLoad) {
  // Twelve assets with five variants each give 60 loads, each with a new bundle so that the read
  // counts start at zero.
  for (std::size_t i = 0; i < kAssets.size(); ++i) {
    const std::string& asset = kAssets[i];
    const std::string path = pathOf(asset);
    const struct {
      std::optional<std::string> text;
      std::string message;
    } variants[] = {
        {std::nullopt, "asset not found: " + path},
        {"[1, 2]", path + " does not hold a JSON object"},
        {"\"text\"", path + " does not hold a JSON object"},
        {"{\"7\": ", jsonReaderError("{\"7\": ")},
        {"{\"7\": -1e400}", jsonReaderError("{\"7\": -1e400}")},
    };
    for (const auto& v : variants) {
      auto bundle = fixtureBundle();
      if (v.text) {
        bundle->put(path, *v.text);
      } else {
        bundle->remove(path);
      }
      const LoadResult r = loadNow(bundle);
      EXPECT_FALSE(r.assets) << asset;
      EXPECT_EQ(r.message(), v.message) << asset;
      // The error type is checked only where there was a text to read. For a missing asset the
      // message alone is compared.
      if (v.text) {
        ASSERT_TRUE(r.error);
        EXPECT_THROW(std::rethrow_exception(r.error), FormatError) << asset;
      }
      // The load stops at the first failure: the assets after it are never read.
      for (std::size_t later = i + 1; later < kAssets.size(); ++later) {
        EXPECT_EQ(bundle->reads(pathOf(kAssets[later])), 0) << asset << " then " << kAssets[later];
      }
    }
  }
}

// Each read takes 10 ms of virtual time, so the provider's states can be seen between reads.
class SlowBundle final : public AssetBundle {
 public:
  SlowBundle(VirtualClock& clock, std::shared_ptr<MemoryAssetBundle> inner) : clock_(clock), inner_(std::move(inner)) {}

  // The path is taken by value because the coroutine still needs it after the sleep, when the
  // caller's string may be gone.
  QCoro::Task<std::string> loadString(std::string path) override {
    // Counted before the sleep and taken back after it, so two overlapping reads would raise
    // maxInFlight to 2.
    ++inFlight;
    maxInFlight = std::max(maxInFlight, inFlight);
    // Recorded when a read begins, so the list also includes the read that is still waiting.
    started.push_back(path);
    co_await clock_.sleep(10ms);
    --inFlight;
    co_return co_await inner_->loadString(path);
  }

  int inFlight = 0;
  int maxInFlight = 0;
  std::vector<std::string> started;

 private:
  VirtualClock& clock_;
  std::shared_ptr<MemoryAssetBundle> inner_;
};

TEST(DataAssetsProvider, LoadsOnceOneAssetAfterAnotherAndKeepsTheResult) {
  VirtualClock clock;
  auto memory = fixtureBundle();
  auto slow = std::make_shared<SlowBundle>(clock, memory);
  ProviderContainer c({assetBundleProvider.overrideWithValue(slow)});

  // The first read of the provider starts the load. It then stops at the first sleep, since the
  // virtual clock moves only when told to.
  EXPECT_TRUE(c.read(dataAssetsProvider).isLoading());
  EXPECT_FALSE(c.read(dataAssetsProvider).value()) << "nothing to take while the load runs";
  std::shared_ptr<const DataAssets> waited;
  // This reader starts waiting while the load is running, so it must be woken by that load and not
  // start its own.
  detach([](ProviderContainer& pc, std::shared_ptr<const DataAssets>& out) -> QCoro::Task<void> {
    out = co_await pc.future(dataAssetsProvider);
  }(c, waited));
  // Reads begin at 0, 10, 20, 30, 40 and 50 ms. At 55 ms five have ended and the sixth is under
  // way.
  clock.advance(55ms);
  EXPECT_TRUE(c.read(dataAssetsProvider).isLoading());
  EXPECT_EQ(slow->started.size(), 6u);

  // All twelve reads take 120 ms, so one second is more than enough to finish.
  clock.advance(1s);
  ASSERT_TRUE(c.read(dataAssetsProvider).value());
  ASSERT_TRUE(waited);
  // The pointers are compared, not the contents: an equal but separate record would fail.
  EXPECT_EQ(waited, *c.read(dataAssetsProvider).value()) << "everyone shares the one record";
  EXPECT_EQ(slow->maxInFlight, 1) << "each read ends before the next starts";
  std::vector<std::string> expected;
  for (const auto& asset : kAssets) expected.push_back(pathOf(asset));
  EXPECT_EQ(slow->started, expected) << "one read per asset, in the load's order";

  std::shared_ptr<const DataAssets> again;
  detach([](ProviderContainer& pc, std::shared_ptr<const DataAssets>& out) -> QCoro::Task<void> {
    out = co_await pc.future(dataAssetsProvider);
  }(c, again));
  EXPECT_EQ(again, waited);
  EXPECT_EQ(slow->started.size(), kAssets.size()) << "later reads start no new load";
}

TEST(DataAssetsProvider, AFailedLoadStaysFailedForEveryReader) {
  auto bundle = fixtureBundle();
  bundle->remove(pathOf("effect_signatures"));
  ProviderContainer c({assetBundleProvider.overrideWithValue(bundle)});
  // The in-memory bundle answers at once, so the very first read already sees the failure.
  const auto state = c.read(dataAssetsProvider);
  ASSERT_TRUE(state.hasError());
  EXPECT_FALSE(state.value()) << "no field of the record is available";
  EXPECT_EQ(state.errorMessage(), "asset not found: assets/data/effect_signatures.json");

  std::string waitedError;
  // Waiting on the future must throw the same error that the state reports, so both ways of
  // reading agree.
  detach([](ProviderContainer& pc, std::string& out) -> QCoro::Task<void> {
    try {
      co_await pc.future(dataAssetsProvider);
    } catch (const std::exception& e) {
      out = e.what();
    }
  }(c, waitedError));
  EXPECT_EQ(waitedError, "asset not found: assets/data/effect_signatures.json");

  // The asset is there again, yet the provider keeps its error. The read count of 1 is the failed
  // attempt and shows that nothing was tried again.
  bundle->put(pathOf("effect_signatures"), "{}");
  EXPECT_TRUE(c.read(dataAssetsProvider).hasError()) << "no reload";
  EXPECT_EQ(bundle->reads(pathOf("effect_signatures")), 1);
}

TEST(DataAssets, TheShippedAssetsLoad) {
  const QString root = ZUMB_SOURCE_DIR;
  // A tree without the shipped assets skips the test, so the fixtures alone are enough to run the
  // others.
  if (!QFileInfo(QDir(root).filePath("assets/data/effect_library.json")).isFile()) {
    GTEST_SKIP() << "the shipped assets are not in this tree";
  }
  const LoadResult r = loadNow(std::make_shared<DirectoryAssetBundle>(root.toStdString()));
  ASSERT_TRUE(r.assets) << r.message();
  // Only lower bounds are checked, so effects and modules can be added to the shipped data without
  // changing this test.
  EXPECT_GT(r.assets->library.size(), 0u);
  EXPECT_GE(r.assets->modules.names.size(), 9u);
  for (DeviceModel m : {DeviceModel::cinderVane, DeviceModel::emberCrate, DeviceModel::torvane2}) {
    // Each known pedal model needs a match entry, and the name in the message tells which one
    // lacks it.
    EXPECT_TRUE(r.assets->capabilities.match.contains(m)) << name(m);
  }
}

}  // namespace
}  // namespace zumbralo
