// Stand-in for the custom firmware's feature gate until the gate itself is built: the feature
// names and a provider family that answers false for every feature (what the gate answers on
// stock firmware and before detection). Tests and demo mode override it.
#pragma once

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

}  // namespace zumbralo
