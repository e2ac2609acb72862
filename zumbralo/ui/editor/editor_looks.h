// How the module editor draws a block as the thing it imitates: an amp on its faceplate with its
// knobs on it, an effect, amp or cab beside a picture of the pedal, the amp and cab cards with
// their matching cabs or amps, and the IR block's switch between the factory cabs and the user's
// impulse responses, which remembers the last choice of each kind for the application's run.
// The amp look (`ampLookProvider`) turns faceplates and pictures on and off together.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include "zumbralo/model/amp_cab_info.h"
#include "zumbralo/model/effect_library.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/model/qor/qor_pedal_pics.h"
#include "zumbralo/theme/amp_skin.h"

namespace zumbralo {

enum class EditorLayout { desktop, tablet, phone };

inline constexpr int kAmpBlock = 3;
inline constexpr int kIrBlock = 4;
inline constexpr int kCloneBlock = 9;

// 416-420 and 422-426.
bool isUserIrId(std::int64_t id);

// The last user IR and the last factory cab chosen in the IR block, kept for the run (neither a
// preset change nor a disconnect forgets them).
extern const StateProvider<std::optional<std::int64_t>> lastUserIrFxIdProvider;
extern const StateProvider<std::optional<std::int64_t>> lastFactoryCabFxIdProvider;

struct LooksInput {
  int block = 0;  // the edited block
  std::optional<std::int64_t> selectedId{};
  // A known pedal model, not the NAM edition.
  bool picturesAllowed = false;
  std::map<std::int64_t, QorPedalPic> pics{};
  // None while the descriptions load.
  std::optional<AmpCabInfoTable> infos{};
};

// What a build shows of a block's looks.
struct EditorLooks {
  // NR, FX1, DRV and FX2.
  std::optional<QorPedalPic> effectPicture{};
  // The AMP block, and the IR block while a factory cab is selected.
  std::optional<QorPedalPic> ampCabPicture{};
  std::optional<AmpCabInfo> info{};
  // An amp without a picture; cabs never have one.
  const AmpSkin* skin = nullptr;

  std::optional<QorPedalPic> picture() const { return effectPicture ? effectPicture : ampCabPicture; }
  bool ampFaceOn(bool ampLook) const { return ampLook && skin; }
  bool operator==(const EditorLooks&) const = default;
};

EditorLooks editorLooksOf(const LooksInput& input);

// The desktop header's look switches: "CAB LOOK" or "AMP LOOK" for amp or cab information with a
// skin or a picture, "PEDAL LOOK" for an effect picture. Each shows the amp look and sets it.
std::vector<QString> lookHeaderSwitchLabels(const EditorLooks& looks);
void setAmpLook(ProviderContainer& container, bool on);

// The models that pair with the described one and that the block can select (`availableIds`:
// the IR block's for an amp, the AMP block's for a cab) and the library holds, in the order of
// the description, with their library names.
std::vector<std::pair<std::int64_t, QString>> pairNamesOf(const AmpCabInfo& info,
                                                          const std::vector<std::int64_t>& availableIds,
                                                          const EffectLibrary& library);

// Where the pedal picture goes beside a block `width` wide with `paramCount` parameters: none
// when the picture would be narrower than 120.
struct PictureSplit {
  double editorWidth = 0;
  double pictureWidth = 0;
  bool operator==(const PictureSplit&) const = default;
};
inline constexpr double kMinPictureWidth = 120;
std::optional<PictureSplit> pedalPictureSplit(double width, int paramCount, double extraWeight, double maxKnob);

// ---- operations ----

// Remembers a model picked in the IR block as the last user IR or the last factory cab.
void rememberIrChoice(ProviderContainer& container, std::int64_t id);
// The User IR switch: the remembered choice of the other kind when the list still holds it, else
// the list's first of that kind. `ids`: the IR block's picker list before the kind filter.
QCoro::Task<void> setUserIrMode(ProviderContainer& container, bool userIr, std::optional<std::int64_t> current,
                                std::vector<std::int64_t> ids);
// Picks a paired cab (from an amp's cards) or amp (from a cab's) and moves the editor there;
// from a cab in clone mode it only moves to the Clone. Nothing while a preset loads.
QCoro::Task<void> selectPair(ProviderContainer& container, std::optional<AmpCabInfo> shown, std::int64_t id);

// ---- views ----

// The knob area as it is, or on the amp's faceplate (key "amp-faceplate") while the amp look is
// on; on phone and tablet under a right-aligned AMP LOOK switch (keys "amp-look-row",
// "amp-look-toggle"). Unchanged without amp or cab information, without a skin, or when the amp
// has a picture.
QWidget* withAmpLook(ProviderContainer& container, const EditorLooks& looks, bool ampLook, EditorLayout layout,
                     const QString& modelName, QWidget* knobArea);

struct PedalPictureParams {
  double width = 0;  // available for the block
  int paramCount = 0;
  double extraWeight = 0;
  double maxKnob = 100;
};
// The middle of the editor beside the pedal picture while the amp look is on, except on phone
// and where the picture would be too narrow.
QWidget* withPedalPicture(const EditorLooks& looks, bool ampLook, EditorLayout layout, PedalPictureParams params,
                          QWidget* views);

// The amp or cab cards (key "amp-info-" + id) whose pairs select the paired model; the pairs do
// nothing while a preset loads. Null without information.
QWidget* ampCabCardsOf(ProviderContainer& container, const EditorLooks& looks,
                       std::vector<std::pair<std::int64_t, QString>> pairs, EditorLayout layout, bool loading);

}  // namespace zumbralo
