/*
 * Checks which features the app turns on for a pedal, given its family and what its firmware
 * reported. The expected sets are written out by set arithmetic and compared with what qorHas
 * answers for every feature, so a feature too many fails just like a missing one. Further loops
 * set or clear one capability bit at a time to show that it alone decides. qorAnnounces is tested
 * apart, because it looks at the bits and ignores the family. The edge cases at the end spell out
 * the rules that do not follow from a single bit.
 */
#include "zumbralo/qor/qor_feature.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zumbralo {
namespace {

using F = QorFeature;
using Features = std::set<QorFeature>;

constexpr DeviceModel kFamilies[] = {DeviceModel::cinderVane, DeviceModel::emberCrate, DeviceModel::torvane2,
                                     DeviceModel::unknown};
constexpr std::uint32_t kAll = 0xFFFFFFFF;
constexpr std::uint32_t kNamEngine = 0x1000;
constexpr std::uint32_t kNamIr = 0x4000;
// The number of a setting whose mere presence in the info turns pedalFs on for the Ember Crate.
constexpr int kPedalFsMode = 25;

// Long names are on, both slot counts are the same, and setting 25 is always present with value 0.
// A test that needs it absent has to clear the settings itself.
QorCapabilities withInfo(std::string version, std::uint32_t caps, std::uint32_t caps2, int slots = 10) {
  return QorCapabilities{true, slots, slots, QorInfo{1, std::move(version), caps, 30, {{kPedalFsMode, 0}}, caps2}};
}

Features allFeatures() { return Features(kQorFeatures.begin(), kQorFeatures.end()); }

// Works on its own copy of the set, so nested calls build a result from the inside out.
Features minus(Features set, const Features& gone) {
  for (F f : gone) set.erase(f);
  return set;
}
Features plus(Features set, const Features& more) {
  set.insert(more.begin(), more.end());
  return set;
}
template <std::size_t N>
Features setOf(const std::array<F, N>& a) {
  return Features(a.begin(), a.end());
}

// Asks for every feature and collects the ones that are on, which makes whole sets comparable.
Features gate(DeviceModel family, const std::optional<QorCapabilities>& caps) {
  Features on;
  for (F f : kQorFeatures) {
    if (qorHas(family, caps, f)) on.insert(f);
  }
  return on;
}

// Only for failure messages, where a set of enum values would be hard to read.
std::string namesOf(const Features& set) {
  std::string s;
  for (F f : set) s += name(f) + " ";
  return s;
}

// What a normal firmware that announces every bit has, per family.
Features everythingOn(DeviceModel family) {
  // These follow the long names flag and the slot counts, so an unknown family gets them too.
  const Features slots = {F::longNames, F::ir10, F::clone10};
  const Features tuner = {F::tunerLive, F::tunerOutput, F::tunerBass, F::sceneOnOff, F::battery, F::midiUnified};
  switch (family) {
    case DeviceModel::cinderVane:
      // The Cinder Vane is described by what it lacks, the other families by what they have. A
      // newly added feature is therefore expected on here until it is listed, and off elsewhere
      // until it is added.
      return minus(allFeatures(),
                   {F::battOnlySaved, F::pedalFs, F::ecXknobs, F::ecChorusStereo, F::factoryBank, F::cvFxModels});
    case DeviceModel::emberCrate:
      return plus(plus(setOf(kQorEmberCrateFeatures), slots),
                  plus(tuner, {F::battOnlySaved, F::pedalFs, F::ecXknobs, F::ecChorusStereo, F::pitchModels,
                               F::dspLoad, F::uploadResync, F::midiMaps, F::irAfterClone}));
    case DeviceModel::torvane2:
      return plus(plus(setOf(kQorTorvane2Features), slots),
                  plus(tuner, {F::factoryBank, F::pitchModels, F::dspLoad, F::uploadResync, F::midiMaps,
                               F::irAfterClone, F::chorusStereo}));
    // Apart from the slot facts, an unknown family gets only the two features that are the same on
    // every pedal.
    case DeviceModel::unknown: return plus(slots, {F::dspLoad, F::uploadResync});
  }
  // Reached only by a value outside the four families; every case above returns.
  return {};
}

// The NAM edition turns its set off and always has the EQ models; never the pitch models.
Features onNam(DeviceModel family) {
  // eqModels is added last so that it is in the result whatever was taken away, and also for the
  // unknown family, whose normal set lacks it.
  return plus(minus(minus(everythingOn(family), setOf(kQorNamOffFeatures)), {F::pitchModels}), {F::eqModels});
}

TEST(QorFeatureGate, EveryFeatureForEveryFamilyAndCapabilities) {
  const Features slotsOnly = {F::longNames, F::ir10, F::clone10};
  for (DeviceModel family : kFamilies) {
    SCOPED_TRACE(name(family));
    // The NAM rows show that the version is enough to be treated as NAM, even with the engine bit
    // cleared. The IR bit then brings ir10 and otherPedalModels. With five slots instead of ten,
    // otherPedalModels stays, but ir10 and clone10 are off.
    const struct {
      const char* what;
      std::optional<QorCapabilities> caps;
      Features on;
    } cases[] = {
        {"no capabilities", std::nullopt, {}},
        {"long names without an info", QorCapabilities{true, 10, 10, std::nullopt}, slotsOnly},
        {"stock answer", QorCapabilities{}, {}},
        {"a normal info", withInfo("Qor1.0", kAll, kAll & ~kNamEngine & ~kNamIr), everythingOn(family)},
        {"a NAM info", withInfo("NAM1.0", kAll, kAll & ~kNamIr), onNam(family)},
        {"a NAM build named only by its version", withInfo("NAM1.0", kAll, kAll & ~kNamEngine & ~kNamIr),
         onNam(family)},
        {"a NAM info with IR slots", withInfo("NAM1.0", kAll, kAll), plus(onNam(family), {F::ir10, F::otherPedalModels})},
        {"a NAM info with IR slots but five of them", withInfo("NAM1.0", kAll, kAll, 5),
         minus(plus(onNam(family), {F::otherPedalModels}), {F::clone10})},
    };
    for (const auto& c : cases) {
      const Features got = gate(family, c.caps);
      EXPECT_EQ(got, c.on) << c.what << "\n got: " << namesOf(got) << "\nwant: " << namesOf(c.on);
    }
  }
}

// What each family can ever get from a caps bit on a normal firmware: with only the feature's bit
// the feature is on, with every bit but it (and, for the MIDI maps, the pedal footswitches' bit
// that also announces them on the Ember Crate and the Torvane 2), off. The slot facts follow the
// capabilities, not the bits.
TEST(QorFeatureGate, WhatEachFamilyCanGetFromItsCapsBit) {
  const Features cvOnly = {F::theme, F::brightnessPersist, F::looperRecPlay, F::fxModels};
  const Features cvAndT2 = {F::directMonitor, F::usbRec, F::fxExtraKnobs, F::ecModels097, F::chorusStereo};
  const Features all3 = {F::stomp,    F::scenes,   F::tapTempo, F::tempoV2,   F::tempoV3,
                         F::midiPedals, F::backup, F::presetOrder, F::statePush, F::globalEq,
                         F::eqModels, F::otherPedalModels, F::midiMaps};
  const Features anyFamily = {F::dspLoad, F::uploadResync};
  for (DeviceModel family : kFamilies) {
    // Starts from what even an unknown family gets. The Torvane 2 then has both ecModels097 and
    // cvFxModels, while each of the other two known families has just one of them, although the
    // same bit announces both.
    Features gets = anyFamily;
    if (family == DeviceModel::cinderVane) gets = plus(plus(plus(gets, cvOnly), cvAndT2), all3);
    if (family == DeviceModel::emberCrate) gets = plus(plus(gets, all3), {F::cvFxModels});
    if (family == DeviceModel::torvane2) gets = plus(plus(plus(gets, cvAndT2), all3), {F::cvFxModels});
    for (F f : kQorFeatures) {
      const auto bit = qorFeatureBit(f);
      // Features without a bit in the first word have nothing to set or clear here.
      if (!bit || f == F::longNames || f == F::ir10 || f == F::clone10) continue;
      SCOPED_TRACE(name(family) + " " + name(f));
      // For the MIDI maps this clears 0x1000000 and 0x10000000, leaving 0xEEFFFFFF. With the
      // second bit left in, the Ember Crate and the Torvane 2 would still have the maps and the
      // last check would fail.
      const std::uint32_t others = f == F::midiMaps ? ~(*bit | 0x10000000u) : ~*bit;
      EXPECT_EQ(qorHas(family, withInfo("Qor1.0", *bit, 0), f), gets.count(f) == 1);
      EXPECT_FALSE(qorHas(family, withInfo("Qor1.0", others, 0), f));
    }
  }
}

TEST(QorFeatureGate, FeaturesOfTheSecondCapsWordNeedAKnownFamily) {
  for (F f : kQorFeatures) {
    const auto bit2 = qorFeatureBit2(f);
    // Features that also depend on one family, such as factoryBank, report no bit here and are
    // skipped. Otherwise the next check, which expects every known family to have the feature,
    // would not hold.
    if (!bit2) continue;
    for (DeviceModel family : kFamilies) {
      SCOPED_TRACE(name(family) + " " + name(f));
      EXPECT_EQ(qorHas(family, withInfo("Qor1.0", 0, *bit2), f), family != DeviceModel::unknown);
      // Every other bit is set except the NAM engine's, so the missing bit is what turns the
      // feature off.
      EXPECT_FALSE(qorHas(family, withInfo("Qor1.0", kAll, kAll & ~*bit2 & ~kNamEngine), f));
    }
  }
}

TEST(QorFeatureGate, TheBitTablesAndNames) {
  // Adding or removing a feature means changing this count.
  EXPECT_EQ(kQorFeatures.size(), 41u);
  EXPECT_EQ(name(F::longNames), "QorFeature.longNames");
  EXPECT_EQ(name(F::pitchModels), "QorFeature.pitchModels");
  // One bit may announce two features, as 0x80000 and 0x1000000 do. A feature without a bit in
  // either word is decided by more than a bit: irAfterClone, factoryBank and pitchModels also
  // depend on the family or the edition.
  const struct {
    F feature;
    std::optional<std::uint32_t> caps, caps2;
  } cases[] = {
      {F::fxModels, 0x80000, std::nullopt},     {F::fxExtraKnobs, 0x80000, std::nullopt},
      {F::midiMaps, 0x1000000, std::nullopt},   {F::midiPedals, 0x1000000, std::nullopt},
      {F::ecModels097, 0x80000000, std::nullopt}, {F::cvFxModels, 0x80000000, std::nullopt},
      {F::tempoV3, 0x400000, std::nullopt},     {F::looperRecPlay, 0x8000000, std::nullopt},
      {F::irAfterClone, std::nullopt, std::nullopt}, {F::tunerLive, std::nullopt, 0x1},
      {F::battery, std::nullopt, 0x80},         {F::midiUnified, std::nullopt, 0x100},
      {F::factoryBank, std::nullopt, std::nullopt}, {F::pitchModels, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qorFeatureBit(c.feature), c.caps) << name(c.feature);
    EXPECT_EQ(qorFeatureBit2(c.feature), c.caps2) << name(c.feature);
  }
}

// The backup's rules read a feature's bit alone: every family, the NAM edition too, and nothing
// but that bit.
TEST(QorFeatureGate, AnInfoAnnouncesAFeatureByItsBitWhateverTheFamily) {
  EXPECT_FALSE(qorAnnounces(std::nullopt, F::stomp));
  for (F f : kQorFeatures) {
    const auto bit = qorFeatureBit(f);
    const auto bit2 = qorFeatureBit2(f);
    for (const std::string version : {"Qor1.0", "EC-Qor1.0", "XX-Qor1.0", "NAM1.0"}) {
      SCOPED_TRACE(version + " " + name(f));
      const QorInfo only{1, version, bit.value_or(0), 30, {}, bit2.value_or(0)};
      // For a feature without a bit nothing is masked out, so both words are full and it still
      // must not be announced.
      const QorInfo without{1, version, kAll & ~bit.value_or(0), 30, {}, kAll & ~bit2.value_or(0)};
      EXPECT_EQ(qorAnnounces(only, f), bit || bit2);
      EXPECT_FALSE(qorAnnounces(without, f));
    }
  }
}

TEST(QorFeatureGate, TheEdgeCases) {
  const auto cv = DeviceModel::cinderVane;
  const auto ec = DeviceModel::emberCrate;
  const auto t2 = DeviceModel::torvane2;
  const auto unknown = DeviceModel::unknown;

  for (DeviceModel family : kFamilies) EXPECT_TRUE(gate(family, std::nullopt).empty()) << name(family);

  EXPECT_TRUE(qorHas(cv, withInfo("Qor1.0", 0x1000000, 0), F::midiMaps));
  EXPECT_TRUE(qorHas(cv, withInfo("Qor1.0", 0x1000000, 0), F::midiPedals));
  // 0x10000000 stands in for the maps' own bit on the Ember Crate and the Torvane 2 but not on the
  // Cinder Vane, and it never brings midiPedals.
  EXPECT_FALSE(qorHas(cv, withInfo("Qor1.0", 0x10000000, 0), F::midiMaps));
  EXPECT_TRUE(qorHas(ec, withInfo("EC-Qor1.0", 0x10000000, 0), F::midiMaps));
  EXPECT_TRUE(qorHas(t2, withInfo("T2-Qor1.0", 0x10000000, 0), F::midiMaps));
  EXPECT_FALSE(qorHas(ec, withInfo("EC-Qor1.0", 0x10000000, 0), F::midiPedals));

  // The load meter needs no known family, stomp does.
  EXPECT_TRUE(qorHas(unknown, withInfo("X-Qor1.0", 0x100, 0), F::dspLoad));
  EXPECT_FALSE(qorHas(unknown, withInfo("X-Qor1.0", 0x400, 0), F::stomp));

  const QorCapabilities namNoEq = withInfo("NAM1.0", kAll & ~0x20000u, kNamEngine);
  // NAM has the EQ models even with 0x20000 cleared, yet loses the Global EQ and tap tempo with
  // every bit set.
  EXPECT_TRUE(qorHas(cv, namNoEq, F::eqModels));
  EXPECT_FALSE(qorHas(cv, withInfo("NAM1.0", kAll, kAll), F::globalEq));
  EXPECT_FALSE(qorHas(cv, withInfo("NAM1.0", kAll, kAll), F::tapTempo));
  // On NAM this takes two bits, 0x100000 in the first word and the IR bit in the second. The
  // family does not matter, as the next line shows.
  EXPECT_FALSE(qorHas(cv, withInfo("NAM1.0", kAll & ~0x100000u, kNamEngine | kNamIr), F::otherPedalModels));
  EXPECT_TRUE(qorHas(unknown, withInfo("NAM1.0", 0x100000, kNamEngine | kNamIr), F::otherPedalModels));
  // Five slots keep ir10 off even though the IR bit is set.
  EXPECT_FALSE(qorHas(cv, withInfo("NAM1.0", kAll, kNamEngine | kNamIr, 5), F::ir10));

  // The Cinder Vane has this without any bit; the other two need 0x20000000.
  EXPECT_TRUE(qorHas(cv, withInfo("Qor1.0", 0, 0), F::irAfterClone));
  EXPECT_FALSE(qorHas(cv, withInfo("Qor1.0", kAll, 0), F::cvFxModels));
  EXPECT_TRUE(qorHas(ec, withInfo("EC-Qor1.0", 0x20000000, 0), F::irAfterClone));
  EXPECT_FALSE(qorHas(ec, withInfo("EC-Qor1.0", kAll & ~0x20000000u, 0), F::irAfterClone));
  EXPECT_TRUE(qorHas(t2, withInfo("T2-Qor1.0", 0x20000000, 0), F::irAfterClone));
  EXPECT_FALSE(qorHas(t2, withInfo("T2-Qor1.0", kAll, 0), F::fxModels));

  // Takes 0x8000, a known family and a firmware that is not NAM; each of the next two lines breaks
  // one of these.
  EXPECT_TRUE(qorHas(cv, withInfo("Qor1.2", 0, 0x8000), F::pitchModels));
  EXPECT_FALSE(qorHas(cv, withInfo("NAM1.0", 0, 0x8000 | kNamEngine), F::pitchModels));
  EXPECT_FALSE(qorHas(unknown, withInfo("Qor1.2", 0, 0x8000), F::pitchModels));

  // Any info will do on the Ember Crate, even with both words zero, but long names without an info
  // are not enough.
  EXPECT_TRUE(qorHas(ec, withInfo("EC-Qor0.5", 0, 0), F::battOnlySaved));
  EXPECT_FALSE(qorHas(ec, QorCapabilities{true, 10, 10, std::nullopt}, F::battOnlySaved));
  EXPECT_FALSE(qorHas(cv, withInfo("Qor1.0", 0, 0), F::battOnlySaved));

  // pedalFs follows the setting and not the bits: without the setting it is off with the whole
  // first word set, and with it on with none.
  QorCapabilities ecNoPedalFs = withInfo("EC-Qor1.0", kAll, 0);
  ecNoPedalFs.info->settings.clear();
  EXPECT_FALSE(qorHas(ec, ecNoPedalFs, F::pedalFs));
  EXPECT_TRUE(qorHas(ec, withInfo("EC-Qor1.0", 0, 0), F::pedalFs));
  EXPECT_FALSE(qorHas(t2, withInfo("T2-Qor1.0", kAll, 0), F::pedalFs));

  // The same bit in the second word gives nothing on a family it is not meant for.
  EXPECT_TRUE(qorHas(ec, withInfo("EC-Qor1.0", 0, 0x20), F::ecXknobs));
  EXPECT_FALSE(qorHas(cv, withInfo("Qor1.0", 0, 0x20), F::ecXknobs));
  EXPECT_TRUE(qorHas(ec, withInfo("EC-Qor1.0", 0, 0x200), F::ecChorusStereo));
  EXPECT_TRUE(qorHas(t2, withInfo("T2-Qor1.0", 0, 0x400), F::factoryBank));
  EXPECT_FALSE(qorHas(cv, withInfo("Qor1.0", 0, 0x400), F::factoryBank));
}

TEST(QorFeatureGate, TheFeatureThatUnlocksTheOtherPedalsModels) {
  // The answer depends on both family and block. Block 7 gives ecModels097 on the Cinder Vane and
  // the Torvane 2 but cvFxModels on the Ember Crate, and block 8 gives cvFxModels there but
  // otherPedalModels on the Cinder Vane. An unknown family gets otherPedalModels for block 7.
  const struct {
    DeviceModel family;
    int block;
    F feature;
  } cases[] = {
      {DeviceModel::cinderVane, 1, F::ecModels097}, {DeviceModel::cinderVane, 6, F::ecModels097},
      {DeviceModel::cinderVane, 7, F::ecModels097}, {DeviceModel::cinderVane, 3, F::otherPedalModels},
      {DeviceModel::cinderVane, 8, F::otherPedalModels}, {DeviceModel::torvane2, 7, F::ecModels097},
      {DeviceModel::emberCrate, 7, F::cvFxModels}, {DeviceModel::emberCrate, 8, F::cvFxModels},
      {DeviceModel::emberCrate, 1, F::otherPedalModels}, {DeviceModel::unknown, 7, F::otherPedalModels},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qorOtherModelsFeatureOf(c.family, c.block), c.feature) << name(c.family) << " " << c.block;
  }
}

}  // namespace
}  // namespace zumbralo
