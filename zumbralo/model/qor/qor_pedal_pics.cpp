/*
 * Turns the pedal picture asset into a map from effect id to picture file and ratio, and hands it
 * to readers through a provider. The provider runs the loader, which awaits the asset text and
 * passes it to the parser. Both catch exceptions and fall back to an empty map, so a reader sees
 * either the full table or nothing and needs no error path.
 */
#include "zumbralo/model/qor/qor_pedal_pics.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "zumbralo/platform/asset_bundle.h"

namespace zumbralo {
namespace {

bool safeKey(const std::string& key) {
  if (key.empty()) return false;
  for (const char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string QorPedalPic::full() const { return "assets/images/pedals/" + key + "_full.webp"; }
std::string QorPedalPic::hero() const { return "assets/images/pedals/" + key + "_hero.webp"; }

// Entries gather in a local table that is returned only after the last one passes, so a single bad
// entry also drops the good ones before it.
QorPedalPics readQorPedalPics(std::string_view text) {
  try {
    const nlohmann::json doc = nlohmann::json::parse(text);
    if (!doc.is_object()) return {};
    const auto pedals = doc.find("pedals");
    if (pedals == doc.end() || !pedals->is_array()) return {};
    QorPedalPics table;
    for (const nlohmann::json& entry : *pedals) {
      if (!entry.is_object()) return {};
      const auto fxId = entry.find("fxId");
      const auto key = entry.find("key");
      const auto aspect = entry.find("aspect");
      if (fxId == entry.end() || !fxId->is_number_integer()) return {};
      if (key == entry.end() || !key->is_string()) return {};
      if (aspect == entry.end() || !aspect->is_number()) return {};
      QorPedalPic pic;
      pic.key = key->get<std::string>();
      pic.aspect = aspect->get<double>();
      // The key becomes part of a file path and the ratio a divisor.
      if (!safeKey(pic.key) || !std::isfinite(pic.aspect) || pic.aspect <= 0) return {};
      // An unsigned id above INT64_MAX would turn negative in the conversion below and be filed
      // under a wrong key.
      if (fxId->is_number_unsigned() && fxId->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return {};
      pic.fxId = fxId->get<std::int64_t>();
      table[pic.fxId] = pic;
    }
    return table;
  } catch (const std::exception&) {
    return {};
  }
}

// The bundle is taken by value so that the coroutine keeps its share of it while suspended.
QCoro::Task<QorPedalPics> loadQorPedalPics(std::shared_ptr<AssetBundle> bundle) {
  try {
    const std::string text = co_await bundle->loadString("assets/data/qor_pedal_pics.json");
    co_return readQorPedalPics(text);
  } catch (const std::exception&) {
    co_return QorPedalPics{};
  }
}

const FutureProvider<QorPedalPics> qorPedalPicsProvider(
    "qorPedalPicsProvider", [](Ref& ref) { return loadQorPedalPics(ref.read(assetBundleProvider)); });

QorPedalPics qorPedalPicsNow(ProviderContainer& container) {
  const AsyncValue<QorPedalPics> table = container.read(qorPedalPicsProvider);
  return table.value() ? *table.value() : QorPedalPics{};
}

}  // namespace zumbralo
