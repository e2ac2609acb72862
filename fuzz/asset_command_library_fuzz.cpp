// The "command_library" asset: a clear FormatError, or a library whose look-ups find the frames
// it was read with.
#include <cstdint>
#include <string_view>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/command_library.h"

using namespace zumbralo;
using fuzz::require;

// Builds a library from the input and then walks its tables, asking the matching look-up for each
// key it meets, so that table and look-up are held against each other. Input that yields no JSON
// ends the run early. A FormatError is accepted from the look-ups as well as from the read, since
// both sit in one try block; other exceptions escape.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto json =
      fuzz::assetJson(std::string_view(reinterpret_cast<const char*>(data), data ? size : 0), "command_library");
  if (!json) return 0;
  try {
    const CommandLibrary lib = CommandLibrary::fromJson(*json);
    for (const auto& [module, frames] : lib.moduleStates) {
      require(lib.moduleOn(module) == frames.on && lib.moduleOff(module) == frames.off, "a module state is lost");
    }
    for (const auto& [module, effects] : lib.effectTypes) {
      const auto ids = lib.effectIdsFor(module);
      // Only the counts are compared here: a table of three effects must give three ids, so a
      // dropped one fails even though the loop below finds every frame.
      require(ids.size() == effects.size(), "a block's effect ids are not its table's");
      for (const auto& [effect, frame] : effects) require(lib.effectType(module, effect) == frame, "an effect frame is lost");
    }
    for (const auto& [module, algs] : lib.parameters) {
      for (const auto& [alg, values] : algs) {
        for (const auto& [key, frame] : values) {
          require(lib.parameterCommand(module, alg, key) == frame, "a parameter frame is lost");
        }
      }
    }
    for (const auto& [key, frame] : lib.chainOrderCommands) require(lib.chainOrderCommand(key) == frame, "a chain frame is lost");
    for (const auto& [command, values] : lib.globalCommands) {
      for (const auto& [value, frame] : values) require(lib.globalCommand(command, value) == frame, "a global frame is lost");
    }
    // There is no table to compare with, so these calls only have to return or throw FormatError.
    for (int number : {1, 2, 50, 99}) {
      (void)lib.presetSelect(PresetBank::user, number);
      (void)lib.presetSelect(PresetBank::factory, number);
    }
  } catch (const FormatError&) {
  }
  return 0;
}
