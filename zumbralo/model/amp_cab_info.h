// Background cards of amp and cab models ("assets/data/amp_cab_info.json"): what a model is
// based on, tags, tips, matching models and the drawing's look. The asset is optional: when it
// cannot be read the table is empty and no cards show.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include "zumbralo/model/ordered_map.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class AssetBundle;

// How a cabinet drawing places its speakers.
struct SpeakerGrid {
  int columns = 1;
  std::int64_t size = 12;  // inches
  int rows = 1;
  bool operator==(const SpeakerGrid&) const = default;
};

struct AmpCabInfo {
  std::int64_t id = 0;
  bool isCab = false;
  std::string look{};  // the amp's skin or the cab's grille cloth
  std::string basedOn{};
  std::optional<std::string> year{};
  std::vector<std::string> tags{};
  std::string about{};
  std::optional<std::string> heardOn{};
  std::vector<std::pair<std::string, std::string>> tips{};  // (label, text)
  std::vector<std::int64_t> pairs{};                        // effect ids that go well with this one
  std::optional<std::string> layout{};                      // "2x12": speaker count x size
  std::optional<std::string> back{};                        // "open" for an open back
  std::optional<std::string> speakers{};

  bool operator==(const AmpCabInfo&) const = default;

  static AmpCabInfo fromJson(std::int64_t id, const nlohmann::ordered_json& json, bool isCab);
  // Columns, size and rows from a layout such as "4x10"; none for any other form.
  std::optional<SpeakerGrid> speakerGrid() const;
};

struct AmpCabInfoTable {
  OrderedMap<std::int64_t, AmpCabInfo> amps;
  OrderedMap<std::int64_t, AmpCabInfo> cabs;

  bool operator==(const AmpCabInfoTable&) const = default;

  // Never fails: any fault in the asset gives the empty table.
  static QCoro::Task<AmpCabInfoTable> load(std::shared_ptr<AssetBundle> bundle);
  static AmpCabInfoTable fromJson(const nlohmann::ordered_json& json);
  // The amp with that id, else the cab, else none.
  std::optional<AmpCabInfo> byId(std::optional<std::int64_t> id) const;
};

// The descriptions from `assetBundleProvider`, loaded on first use and kept for the run; while it
// loads, readers show no information.
extern const FutureProvider<AmpCabInfoTable> ampCabInfoProvider;

}  // namespace zumbralo
