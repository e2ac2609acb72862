// The NAM edition as the editor screens see it until its model store is built: the features its
// build offers, its own effect names and the DSP's shed bits are stand-ins (nothing offered,
// nothing named, nothing shed; tests override the providers); the edition's fixed chain, the
// shed bits' meaning and the blocks its editor edits are whole.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// What the NAM edition build offers beside its fixed blocks.
struct NamFeatures {
  bool fx = false;  // delay and reverb
  bool ir = false;  // the cab IR block
  bool operator==(const NamFeatures&) const = default;
};

// The edition's features; none until the edition is read (both off).
extern const Provider<NamFeatures> namFeaturesProvider;
// Effect id -> the NAM edition's name for it; empty until the store is read.
extern const Provider<std::map<std::int64_t, std::string>> namFxNamesProvider;
// The DSP's shed bits (bit 0 delay, bit 1 reverb, bit 2 IR); 0 while nothing polls.
extern const StateProvider<int> namShedProvider;

// The edition's chain as (module name, label) pairs, in play order.
std::vector<std::pair<std::string, std::string>> namChainOf(const NamFeatures& features);
// The shed bit of `module` is set: DLY (7) bit 0, RVB (8) bit 1, IR (4) bit 2; no other block sheds.
bool namShedOf(int bits, int module);
// The editor's module for a selection: AMP and Clone give the Clone (9); a module the edition
// offers stays; anything else falls back to the gate (0).
int namEditorModuleOf(std::optional<int> module, const NamFeatures& features);
// The models the edition offers in a block; none for a block it does not pick for.
std::vector<std::int64_t> namPickableIds(int block);

}  // namespace zumbralo
