// The feature gate: whether the connected pedal has a custom-firmware feature, decided from the
// pedal family in effect, the capability words of its info and the slot facts of its
// capabilities. Every view and operation that offers a feature asks this one rule (through
// qorFeatureProvider in the app state).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "zumbralo/model/device_model.h"
#include "zumbralo/qor/qor_capabilities.h"

namespace zumbralo {

enum class QorFeature {
  longNames,
  ir10,
  clone10,
  theme,
  brightnessPersist,
  directMonitor,
  usbRec,
  dspLoad,
  tapTempo,
  stomp,
  uploadResync,
  scenes,
  presetOrder,
  eqModels,
  globalEq,
  fxModels,
  fxExtraKnobs,
  otherPedalModels,
  ecModels097,
  cvFxModels,
  backup,
  chorusStereo,
  midiMaps,
  midiPedals,
  tempoV2,
  tempoV3,
  statePush,
  looperRecPlay,
  irAfterClone,
  battOnlySaved,
  pedalFs,
  tunerLive,
  tunerOutput,
  tunerBass,
  sceneOnOff,
  ecXknobs,
  battery,
  midiUnified,
  ecChorusStereo,
  factoryBank,
  pitchModels,
};

// Every member, in member order.
extern const std::array<QorFeature, 41> kQorFeatures;

// "QorFeature.longNames"
std::string name(QorFeature feature);

// The bit of the info's caps word that announces the feature, or none.
std::optional<std::uint32_t> qorFeatureBit(QorFeature feature);
// The bit of the info's caps2 word that announces the feature, or none.
std::optional<std::uint32_t> qorFeatureBit2(QorFeature feature);

// Off on the NAM edition, whatever the bits say.
inline constexpr std::array<QorFeature, 13> kQorNamOffFeatures = {
    QorFeature::ir10,         QorFeature::tapTempo,         QorFeature::tempoV2,     QorFeature::tempoV3,
    QorFeature::globalEq,     QorFeature::looperRecPlay,    QorFeature::fxModels,    QorFeature::fxExtraKnobs,
    QorFeature::otherPedalModels, QorFeature::ecModels097,  QorFeature::cvFxModels,  QorFeature::chorusStereo,
    QorFeature::irAfterClone,
};
// Announced alike by every family, also one the app does not know.
inline constexpr std::array<QorFeature, 5> kQorAnyFamilyFeatures = {
    QorFeature::longNames, QorFeature::ir10, QorFeature::clone10, QorFeature::dspLoad, QorFeature::uploadResync,
};
// What the Ember Crate's firmware can announce with a caps bit.
inline constexpr std::array<QorFeature, 13> kQorEmberCrateFeatures = {
    QorFeature::stomp,    QorFeature::scenes,    QorFeature::midiPedals, QorFeature::tapTempo,
    QorFeature::tempoV2,  QorFeature::tempoV3,   QorFeature::statePush,  QorFeature::presetOrder,
    QorFeature::globalEq, QorFeature::backup,    QorFeature::eqModels,   QorFeature::otherPedalModels,
    QorFeature::cvFxModels,
};
// What the Torvane 2's firmware can announce with a caps bit.
inline constexpr std::array<QorFeature, 17> kQorTorvane2Features = {
    QorFeature::stomp,        QorFeature::scenes,    QorFeature::tapTempo,     QorFeature::tempoV2,
    QorFeature::tempoV3,      QorFeature::midiPedals, QorFeature::backup,      QorFeature::presetOrder,
    QorFeature::statePush,    QorFeature::globalEq,  QorFeature::directMonitor, QorFeature::usbRec,
    QorFeature::fxExtraKnobs, QorFeature::eqModels,  QorFeature::otherPedalModels, QorFeature::ecModels097,
    QorFeature::cvFxModels,
};

// Whether the pedal has the feature. Without capabilities every feature is off; before an info
// only the slot facts (long names, ten IR or clone slots) and the Ember Crate's saved
// battery-only switch can be on.
bool qorHas(DeviceModel family, const std::optional<QorCapabilities>& capabilities, QorFeature feature);

// Whether the info's capability words carry the feature's bit (qorFeatureBit, qorFeatureBit2),
// whatever the family and the edition; false without an info and for a feature without a bit.
// The backup's rules read the bits so; what the app offers asks qorHas.
bool qorAnnounces(const std::optional<QorInfo>& info, QorFeature feature);

// The feature that unlocks the other pedals' models in a block: the Ember Crate models of
// 0.97 in FX1, FX2 and DLY of the Cinder Vane and the Torvane 2, the Cinder Vane's models in the
// Ember Crate's DLY and RVB, else the other pedals' models in general.
QorFeature qorOtherModelsFeatureOf(DeviceModel family, int block);

}  // namespace zumbralo
