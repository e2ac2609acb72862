// Stand-in for the custom firmware's feature gate until the gate itself is built: the feature
// names and a provider family that answers false for every feature (what the gate answers on
// stock firmware and before detection). Tests and demo mode override it.
#pragma once

#include <cstdint>

#include "zumbralo/model/device_model.h"
#include "zumbralo/runtime/provider.h"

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

extern Family<QorFeature, Provider<bool>> qorFeatureProvider;

// The feature that lets the pedal offer the other pedals' models in a block: the Ember Crate's
// 0.97 models in FX1, FX2 and DLY of the Cinder Vane family, the Cinder Vane's delays and reverbs
// on the Ember Crate, else the other pedals' models in general.
QorFeature qorOtherModelsFeatureOf(DeviceModel family, std::int64_t block);

}  // namespace zumbralo
