/*
 * Answers whether a pedal has a feature, from one table of capability bits and a chain of rules
 * around it. qorAnnounces reads just the bits, while qorHas also weighs the family, the NAM
 * edition and the slot facts. The rules in qorHas run from special to general and the first match
 * decides, so their order is part of the result. The lookups index the table by the enum value,
 * which ties its row order to the order of QorFeature.
 */
#include "zumbralo/qor/qor_feature.h"

#include <algorithm>

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/qor/qor_setting.h"

namespace zumbralo {

namespace {

using F = QorFeature;

// A row with both words 0 has no bit of its own: qorAnnounces is false for it, and qorHas decides
// it by a separate rule.
struct Row {
  F feature;
  const char* name;
  std::uint32_t caps;   // 0: none
  std::uint32_t caps2;  // 0: none
};

// The rows must stand in enum order, since rowOf uses the feature as index. Some bits serve two
// features, such as 80000 for fxModels and fxExtraKnobs; the family then decides which of them
// count.
constexpr Row kRows[] = {
    {F::longNames, "longNames", 0x1, 0},
    {F::ir10, "ir10", 0x2, 0},
    {F::clone10, "clone10", 0x4, 0},
    {F::theme, "theme", 0x8, 0},
    {F::brightnessPersist, "brightnessPersist", 0x10, 0},
    {F::directMonitor, "directMonitor", 0x20, 0},
    {F::usbRec, "usbRec", 0x40, 0},
    {F::dspLoad, "dspLoad", 0x100, 0},
    {F::tapTempo, "tapTempo", 0x200, 0},
    {F::stomp, "stomp", 0x400, 0},
    {F::uploadResync, "uploadResync", 0x800, 0},
    {F::scenes, "scenes", 0x8000, 0},
    {F::presetOrder, "presetOrder", 0x10000, 0},
    {F::eqModels, "eqModels", 0x20000, 0},
    {F::globalEq, "globalEq", 0x40000, 0},
    {F::fxModels, "fxModels", 0x80000, 0},
    {F::fxExtraKnobs, "fxExtraKnobs", 0x80000, 0},
    {F::otherPedalModels, "otherPedalModels", 0x100000, 0},
    {F::ecModels097, "ecModels097", 0x80000000, 0},
    {F::cvFxModels, "cvFxModels", 0x80000000, 0},
    {F::backup, "backup", 0x200000, 0},
    {F::chorusStereo, "chorusStereo", 0x800000, 0},
    {F::midiMaps, "midiMaps", 0x1000000, 0},
    {F::midiPedals, "midiPedals", 0x1000000, 0},
    {F::tempoV2, "tempoV2", 0x2000000, 0},
    {F::tempoV3, "tempoV3", 0x400000, 0},
    {F::statePush, "statePush", 0x4000000, 0},
    {F::looperRecPlay, "looperRecPlay", 0x8000000, 0},
    {F::irAfterClone, "irAfterClone", 0, 0},
    {F::battOnlySaved, "battOnlySaved", 0, 0},
    {F::pedalFs, "pedalFs", 0, 0},
    {F::tunerLive, "tunerLive", 0, 0x1},
    {F::tunerOutput, "tunerOutput", 0, 0x2},
    {F::tunerBass, "tunerBass", 0, 0x4},
    {F::sceneOnOff, "sceneOnOff", 0, 0x8},
    {F::ecXknobs, "ecXknobs", 0, 0},
    {F::battery, "battery", 0, 0x80},
    {F::midiUnified, "midiUnified", 0, 0x100},
    {F::ecChorusStereo, "ecChorusStereo", 0, 0},
    {F::factoryBank, "factoryBank", 0, 0},
    {F::pitchModels, "pitchModels", 0, 0},
};
// This catches a missing or extra row, but not two rows in the wrong order.
static_assert(std::size(kRows) == 41);

const Row& rowOf(F feature) { return kRows[static_cast<std::size_t>(feature)]; }

template <std::size_t N>
bool in(const std::array<F, N>& set, F feature) {
  return std::find(set.begin(), set.end(), feature) != set.end();
}

// Bits of the gate that no single feature of the table owns.
constexpr std::uint32_t kCapsOtherPedalModels = 0x100000;
constexpr std::uint32_t kCapsIrAfterClone = 0x20000000;
constexpr std::uint32_t kCapsChorusStereo = 0x800000;
constexpr std::uint32_t kCaps2EcXknobs = 0x20;
constexpr std::uint32_t kCaps2EcChorusStereo = 0x200;
constexpr std::uint32_t kCaps2FactoryBank = 0x400;

bool knownFamily(DeviceModel family) { return family != DeviceModel::unknown; }

}  // namespace

// Filled from the table, so the list follows the row order and needs no upkeep of its own.
const std::array<QorFeature, 41> kQorFeatures = [] {
  std::array<QorFeature, 41> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = kRows[i].feature;
  return all;
}();

std::string name(QorFeature feature) { return std::string("QorFeature.") + rowOf(feature).name; }

std::optional<std::uint32_t> qorFeatureBit(QorFeature feature) {
  const std::uint32_t bit = rowOf(feature).caps;
  if (bit == 0) return std::nullopt;
  return bit;
}

std::optional<std::uint32_t> qorFeatureBit2(QorFeature feature) {
  const std::uint32_t bit = rowOf(feature).caps2;
  if (bit == 0) return std::nullopt;
  return bit;
}

bool qorAnnounces(const std::optional<QorInfo>& info, QorFeature feature) {
  if (!info) return false;
  const Row& row = rowOf(feature);
  // A word of 0 in the row masks everything out, so a feature without a bit gives false without a
  // separate test.
  return (info->caps & row.caps) != 0 || (info->caps2 & row.caps2) != 0;
}

bool qorHas(DeviceModel family, const std::optional<QorCapabilities>& capabilities, QorFeature feature) {
  // An empty info to bind the reference to when there are no capabilities; it has to live as long
  // as the reference does.
  const std::optional<QorInfo> none;
  const std::optional<QorInfo>& info = capabilities ? capabilities->info : none;
  const std::uint32_t caps = info ? info->caps : 0;
  const std::uint32_t caps2 = info ? info->caps2 : 0;
  const bool nam = namEngineOf(info);
  const bool namIr = nam && (caps2 & kNamIrCap2) != 0;
  const int irSlots = capabilities ? capabilities->irSlots : 5;
  const int cloneSlots = capabilities ? capabilities->cloneSlots : 5;
  const auto capsBit = [&](F f) {
    const auto bit = qorFeatureBit(f);
    return bit && (caps & *bit) != 0;
  };

  // These two features are also in kQorNamOffFeatures, so the exceptions must come before that
  // list is consulted, or they could never be on.
  if (namIr && feature == F::ir10) return irSlots > 5;
  if (namIr && feature == F::otherPedalModels) return (caps & kCapsOtherPedalModels) != 0;
  if (nam && in(kQorNamOffFeatures, feature)) return false;
  // The NAM edition has the EQ models whatever its bits and family, so this stands before the bit
  // tests.
  if (nam && feature == F::eqModels) return true;
  // Long names and the tenfold slots follow what was stored for the pedal, not the info's bits,
  // and so work without an info. Six or more slots count as the larger bank: 5 gives false, 10
  // gives true.
  if (feature == F::longNames) return capabilities && capabilities->longNames;
  if (feature == F::ir10) return irSlots > 5;
  if (feature == F::clone10) return cloneSlots > 5;
  // No bit is involved: on an Ember Crate the presence of an info is enough.
  if (feature == F::battOnlySaved) return family == DeviceModel::emberCrate && info.has_value();
  if (!info) return false;
  if (feature == F::pedalFs) {
    return family == DeviceModel::emberCrate && qorSettingListed(info, QorSetting::pedalFsMode);
  }
  // These caps2 bits count on particular families only. The table holds no bit for them, so the
  // general caps2 test below would not find them.
  switch (feature) {
    case F::ecXknobs: return family == DeviceModel::emberCrate && (caps2 & kCaps2EcXknobs) != 0;
    case F::ecChorusStereo: return family == DeviceModel::emberCrate && (caps2 & kCaps2EcChorusStereo) != 0;
    case F::factoryBank: return family == DeviceModel::torvane2 && (caps2 & kCaps2FactoryBank) != 0;
    case F::pitchModels: return knownFamily(family) && !nam && (caps2 & kQorPitchModelsCap2) != 0;
    default: break;
  }
  // A feature with a caps2 bit is settled here for any known family and does not reach the family
  // lists below.
  if (const auto bit2 = qorFeatureBit2(feature)) return knownFamily(family) && (caps2 & *bit2) != 0;
  // These two are announced alike by all families, so they are tested before an unknown family is
  // turned away.
  if (feature == F::dspLoad || feature == F::uploadResync) return capsBit(feature);
  switch (family) {
    case DeviceModel::unknown: return false;
    case DeviceModel::torvane2:
      // The features named here are not in kQorTorvane2Features, so they need their answer before
      // the list is tested.
      if (feature == F::irAfterClone) return (caps & kCapsIrAfterClone) != 0;
      if (feature == F::midiMaps) return qorSupportsMidiMaps(info);
      if (feature == F::chorusStereo) return (caps & kCapsChorusStereo) != 0;
      if (feature == F::fxModels) return false;
      // The list filters shared bits. With caps 80000000 a Torvane 2 has both ecModels097 and
      // cvFxModels, while an Ember Crate has only cvFxModels, since its list leaves the other out.
      return in(kQorTorvane2Features, feature) && capsBit(feature);
    case DeviceModel::emberCrate:
      if (feature == F::midiMaps) return qorSupportsMidiMaps(info);
      if (feature == F::irAfterClone) return (caps & kCapsIrAfterClone) != 0;
      return in(kQorEmberCrateFeatures, feature) && capsBit(feature);
    case DeviceModel::cinderVane:
      // Needs no bit here: any info on a Cinder Vane outside the NAM edition is enough.
      if (feature == F::irAfterClone) return true;
      if (feature == F::cvFxModels) return false;
      return capsBit(feature);
  }
  return false;
}

// The same block number can lead to different features: block 7 asks for ecModels097 on a Cinder
// Vane or Torvane 2, but for cvFxModels on an Ember Crate. Other pairs, an unknown family
// included, fall back to otherPedalModels.
QorFeature qorOtherModelsFeatureOf(DeviceModel family, int block) {
  if ((family == DeviceModel::cinderVane || family == DeviceModel::torvane2) && (block == 1 || block == 6 || block == 7)) {
    return F::ecModels097;
  }
  if (family == DeviceModel::emberCrate && (block == 7 || block == 8)) return F::cvFxModels;
  return F::otherPedalModels;
}

}  // namespace zumbralo
