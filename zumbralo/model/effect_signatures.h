// Per-block byte signatures of the selected effect in the state dump ("effect_signatures"
// asset): a few items of dump block 1 tell which effect model a block holds.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/ordered_map.h"

namespace zumbralo {

struct ModuleSignatures {
  std::int64_t offset = 0;  // first item in the block list of dump block 1, header items included
  std::int64_t length = 0;  // number of items
  OrderedMap<std::string, std::int64_t> signatures;  // upper-case items joined -> effect id

  bool operator==(const ModuleSignatures&) const = default;
};

struct EffectSignatures {
  OrderedMap<std::int64_t, ModuleSignatures> byModule;  // module id, in the asset's order

  bool operator==(const EffectSignatures&) const = default;

  // The asset names effects; they resolve against `library` (the extended one, so custom
  // firmware models can be recognised). Where two effects share a name, the later one in the
  // library wins; a name the library lacks is dropped.
  static EffectSignatures build(const nlohmann::ordered_json& json, const EffectLibrary& library);
};

}  // namespace zumbralo
