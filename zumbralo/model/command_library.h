// Ready-made stock frames from the "command_library" asset: the frames that switch a block on
// or off, pick an effect model, set a parameter to a value, reorder the chain, set a global
// level or select a preset. A look-up never builds or changes a frame: a combination the table
// does not list has none, and the caller skips or reports the write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zumbralo/model/ordered_map.h"
#include "zumbralo/model/preset_ref.h"

namespace zumbralo {

struct ModuleStateFrames {
  std::string on;
  std::string off;
  bool operator==(const ModuleStateFrames&) const = default;
};

// Every map keeps the order of the JSON document.
struct CommandLibrary {
  OrderedMap<std::int64_t, ModuleStateFrames> moduleStates;  // module id
  std::string factoryAmpMode;
  std::string cloneAmpMode;
  OrderedMap<std::int64_t, OrderedMap<std::int64_t, std::string>> effectTypes;  // module id -> effect id
  // module id -> algorithm id -> value key (formatted as the parameter edit formats values)
  OrderedMap<std::int64_t, OrderedMap<std::int64_t, OrderedMap<std::string, std::string>>> parameters;
  OrderedMap<std::string, std::string> chainOrderCommands;  // block names joined with "-"
  OrderedMap<std::string, OrderedMap<std::int64_t, std::string>> globalCommands;  // name -> value
  OrderedMap<std::string, OrderedMap<std::string, std::string>> presetCommands;  // "user"/"factory" -> label

  bool operator==(const CommandLibrary&) const = default;

  static CommandLibrary fromJson(const nlohmann::ordered_json& json);

  std::optional<std::string> moduleOn(std::int64_t moduleId) const;
  std::optional<std::string> moduleOff(std::int64_t moduleId) const;
  std::optional<std::string> effectType(std::int64_t moduleId, std::int64_t effectId) const;
  // The ids of the block's effect-select table, ascending; empty when the block has none.
  std::vector<std::int64_t> effectIdsFor(std::int64_t moduleId) const;
  std::optional<std::string> parameterCommand(std::int64_t moduleId, std::int64_t algId,
                                              const std::string& valueKey) const;
  std::optional<std::string> chainOrderCommand(const std::string& chainKey) const;
  std::optional<std::string> globalCommand(const std::string& command, std::int64_t value) const;
  std::optional<std::string> presetSelect(PresetBank bank, int number) const;
};

}  // namespace zumbralo
