// What the chain view shows, worked out from the app state as one value: the cells of the standard
// chain (or the NAM edition's fixed chain) with every card's look and actions, rebuilt whenever a
// provider the view depends on changes. Pure: no widget is made here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "zumbralo/model/amp_cab_info.h"
#include "zumbralo/model/chain_order.h"
#include "zumbralo/model/editing_helpers.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// One module card as the chain view draws it.
struct ChainCard {
  std::string key;  // the card's objectName
  bool forcedOff = false;
  // The amp or cab miniature that replaces the icon; the output card's speaker instead.
  std::optional<AmpCabInfo> miniature{};
  bool speaker = false;
  bool scene1 = false;
  bool scene2 = false;
  int moduleIndex = 0;
  std::string label;
  std::optional<std::string> modelText{};
  bool on = false;
  bool selected = false;
  bool toggleEnabled = false;
  FootswitchAssignment footswitch = FootswitchAssignment::none;
  bool footswitchDefault = false;
  bool draggable = true;
  // A tap sets the selected module to this (none clears the selection).
  std::optional<int> tapSelects{};
  // The LED switches slot `toggleSlot` to `toggleTo` (only while the toggle is enabled).
  int toggleSlot = 0;
  bool toggleTo = false;

  bool operator==(const ChainCard&) const = default;
};

// One cell of the standard chain: a group of `collapseChain` and its cards.
struct ChainCell {
  std::vector<std::string> names{};
  std::vector<ChainCard> cards{};
  bool ampBlock = false;
  bool operator==(const ChainCell&) const = default;
};

struct ChainModel {
  bool hasState = false;  // no decoded preset: the view is empty
  bool nam = false;
  bool loading = false;
  std::vector<ChainCell> cells{};     // the standard chain
  std::vector<ChainCard> namCards{};  // the NAM chain, the output card last

  bool operator==(const ChainModel&) const = default;
};

// The chain view's value of the app state.
extern const Provider<ChainModel> chainModelProvider;

// "chain-" followed by the group's names joined with "-".
QString chainCellKey(const std::vector<std::string>& names);

// ---- dragging ----

// The MIME type of a dragged chain cell; its data is `encodeChainDrag`'s text.
inline constexpr const char* kChainCellMime = "application/x-helvaran-chain-cell";

}  // namespace zumbralo
