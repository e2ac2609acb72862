// The selector area under the module editor's knob area: the block's STOMP footswitch selector (or
// the note of a firmware default) and its scene selectors, in the phone's full-width column or
// the desktop and tablet's centred row. What it shows is a pure plan over the state; the view
// reads the state itself and lays itself out anew when what it shows changes.
//   auto* area = new SelectorArea(container, {.editedBlock = 9, .slot = 3, .definition = d, .phone = false});
//   area->setInput(next);   // on the editor's next build; a hidden area shows nothing
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "zumbralo/model/effect_library.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/qor/qor_scenes.h"
#include "zumbralo/ui/editor/footswitch_cell.h"

namespace zumbralo {

// The block as the module editor edits it.
struct SelectorAreaInput {
  int editedBlock = 0;  // 0..9; 9 is the Clone
  int slot = 0;         // the edited block with the Clone as AMP (3)
  EffectDefinition definition{};  // the effective definition
  bool phone = false;
  bool operator==(const SelectorAreaInput&) const = default;
};

// The block keeps scene data that plays: its own scene values, or with per-scene on/off the scene
// on/off of its slot. `scenes` is null while scenes are not supported.
bool selectorAreaHasScenes(const QorScenesState* scenes, int editedBlock, int slot,
                           const std::vector<std::optional<std::int64_t>>& selectedIds, bool sceneOnOffSupported);

struct SelectorAreaFacts {
  bool phone = false;
  bool presetState = false;  // a decoded preset state exists
  int fs1Mask = 0;
  int fs2Mask = 0;
  int slot = 0;
  bool stompOn = false;                   // the STOMP feature
  std::optional<std::string> note{};      // the firmware default of the slot
  bool scenesSupported = false;
  bool sceneOnOffSupported = false;
  bool hasScenes = false;
  int activeScene = 0;
  bool sceneParams = false;  // the definition has parameters that scenes hold
  bool operator==(const SelectorAreaFacts&) const = default;
};

enum class SelectorAreaForm { none, phone, wrap };

struct SelectorAreaPlan {
  SelectorAreaForm form = SelectorAreaForm::none;
  StompShown stomp = StompShown::nothing;
  bool sceneSelector = false;
  bool sceneOnOff = false;
  bool operator==(const SelectorAreaPlan&) const = default;
};

SelectorAreaPlan selectorAreaPlanOf(const SelectorAreaFacts& facts);

// The view (key "selector-area"). Once placed, hidden while its plan shows nothing; empty before.
class SelectorArea : public QWidget {
  Q_OBJECT

 public:
  SelectorArea(ProviderContainer& container, SelectorAreaInput input, QWidget* parent = nullptr);

  void setInput(SelectorAreaInput input);
  const SelectorAreaPlan& plan() const { return shown_.plan; }

 private:
  // Everything the area shows; the same snapshot leaves it as it is.
  struct Shown {
    SelectorAreaInput input{};
    SelectorAreaPlan plan{};
    SelectorAreaFacts facts{};
    int capacity = 0;
    bool enabled = false;
    std::optional<QorScenesState> scenes{};
    bool loading = false;
    bool operator==(const Shown&) const = default;
  };

  Shown snapshot() const;
  void refresh();
  void build();
  QWidget* stompPart(bool phone);

  ProviderContainer& container_;
  SelectorAreaInput input_;
  Shown shown_;
  bool built_ = false;
  QWidget* content_ = nullptr;
};

}  // namespace zumbralo
