// One virtual pedal per firmware release. Each release is built from the one before it, as the
// firmware grew, so that the info records stay the firmware's own record of which release
// announced which capability bits and settings.
#include <cmath>

#include "zumbralo/model/nam_factory_model.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"

namespace zumbralo {
namespace {

// Setting id that withHomeLayout() writes. The Torvane 2 builders skip that step, so their records
// have no entry 40.
constexpr int kHomeLayout = 40;
// Setting id that has to stay at the end of the list: withHomeLayout(), emberCrateQor06() and
// emberCrateQor0991() lift it out, append what is new and then put it back.
constexpr int kFamily = 126;
// Fallback for a list without a family entry. It equals the value in kEc05, so losing the entry on
// the way would not change the family of an Ember Crate record.
constexpr int kEmberCrateFamily = 2;

using Settings = std::vector<std::pair<int, int>>;

// Builds a whole record, with protocol version 1 and a long name limit of 30 for every release.
// Assigning the result over an existing info_ replaces all of it, so a builder that does so must
// pass in the caps and settings it wants to keep.
QorInfo infoOf(std::string version, std::uint32_t caps, std::uint32_t caps2, Settings settings) {
  QorInfo info;
  info.protocolVersion = 1;
  info.version = std::move(version);
  info.caps = caps;
  info.longNameMax = 30;
  info.settings = std::move(settings);
  info.caps2 = caps2;
  return info;
}

// The settings without `id`, and its old value.
std::optional<int> takeSetting(Settings& settings, int id) {
  // Stays empty when the id is absent, which lets callers tell "no such setting" from a setting
  // whose value is 0.
  std::optional<int> value;
  // Removes every entry with this id, not just the first, so appending the id again afterwards
  // cannot leave a duplicate.
  std::erase_if(settings, [&](const std::pair<int, int>& entry) {
    if (entry.first != id) return false;
    value = entry.second;
    return true;
  });
  return value;
}

// Settings of the Cinder Vane releases.
const Settings kCv05{{1, 0}, {2, 100}, {3, 1}, {4, 0}};
const Settings kCv06{{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}};
// Adds 8, 16 and 17 to the 0.6 list.
const Settings kCv07{{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {8, 0}, {16, 0}, {17, 0}};
const Settings kCv08{{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {8, 0}, {16, 0}, {17, 0}, {18, 0}};
const Settings kCv092{{1, 0},  {2, 100}, {3, 1},  {4, 0},  {6, 0},  {8, 0},
                      {16, 0}, {17, 0},  {18, 0}, {21, 0}, {22, 0}, {23, 0}};
// The 0.9.2 list without setting 8. The later Cinder Vane releases grow from this list, so 8 is
// gone from them too.
const Settings kCv094{{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}};

// Settings of the first Ember Crate and Torvane 2 releases.
const Settings kEc05{{6, 0},  {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {25, 0}, {26, 0}, {27, 0},
                     {28, 0}, {29, 0}, {30, 0}, {31, 0}, {32, 0}, {33, 0}, {34, 3}, {35, 3}, {126, 2}};
const Settings kT202{{16, 0}, {17, 0}, {18, 0}, {21, 0}, {23, 0}, {38, 0}, {126, 3}};
// Adds 3, 4 and 22 to the 0.2 list. The family entry 126 stays last.
const Settings kT205{{3, 1}, {4, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {38, 0}, {126, 3}};

}  // namespace

// ---- builder steps ----

MockQorPedal& MockQorPedal::retagged(std::string version) {
  // Changes the version text only, so the caps and settings of the earlier release carry over. On
  // a pedal without an info record it does nothing.
  if (info_) info_->version = std::move(version);
  return *this;
}

// Puts setting 40 at the end of the list with value 0, but before the family entry if there is
// one. A list ending {39, 0}, {126, 2} becomes {39, 0}, {40, 0}, {126, 2}; a Cinder Vane list,
// which has no 126, simply ends in 40.
MockQorPedal& MockQorPedal::withHomeLayout() {
  if (!info_) return *this;
  Settings settings = info_->settings;
  const std::optional<int> family = takeSetting(settings, kFamily);
  // An older entry 40 goes first, so calling this step twice still leaves one entry, reset to 0.
  takeSetting(settings, kHomeLayout);
  settings.emplace_back(kHomeLayout, 0);
  if (family) settings.emplace_back(kFamily, *family);
  info_->settings = std::move(settings);
  return *this;
}

// Sets the announced bit only. Whether the pedal takes the write hangs on acceptsSlotWrite_, which
// the 1.0.2 builders set next to this call; the two have to go together.
MockQorPedal& MockQorPedal::withSlotWriteBit() {
  if (info_) info_->caps2 |= 0x800;
  return *this;
}

MockQorPedal& MockQorPedal::withGeqSlotsBit(std::string version) {
  if (info_) info_->caps2 |= 0x2000;
  return retagged(std::move(version));
}

// Replaces the tap detector as a whole, so taps gathered by the old one are dropped.
MockQorPedal& MockQorPedal::tap3() {
  tapTempo_ = QorTapTempo(2);
  return *this;
}

// The battery lives in the pedal and not in the info record, so it survives later builders that
// replace info_, as namQor() does.
MockQorPedal& MockQorPedal::withBattery(QorBatteryModel model, int mv, QorCharge charge) {
  batteryModel_ = std::move(model);
  batteryMv_ = mv;
  batteryCharge_ = charge;
  return *this;
}

// A slow wave for the two load figures, both driven by the same sine so they rise and fall
// together. The term 0.5 + 0.5 * s runs from 0 to 1, which keeps the first figure within 0.28 to
// 0.50 and the second within 0.15 to 0.25. At n = 0 they are 0.39 and 0.20, and one wave takes
// about 38 steps of n.
MockQorPedal& MockQorPedal::withTorvane2LoadCurve() {
  loadCurve_ = [](int n) {
    const double s = std::sin(n / 6.0);
    return std::pair<double, double>{0.28 + 0.22 * (0.5 + 0.5 * s), 0.15 + 0.1 * (0.5 + 0.5 * s)};
  };
  return *this;
}

MockQorPedal& MockQorPedal::addSetting(int id, int value) {
  // withSetting() hands back a record instead of changing this one, so the result has to be
  // assigned.
  if (info_) info_ = info_->withSetting(id, value);
  return *this;
}

MockQorPedal::Ptr MockQorPedal::withInfo(std::shared_ptr<Clock> clock, QorInfo info) {
  return std::make_shared<MockQorPedal>(std::move(clock), std::move(info));
}

// The settings come by value, so the shared lists above are copied and a later builder step cannot
// alter them for another pedal.
MockQorPedal::Ptr MockQorPedal::cinderVane(std::shared_ptr<Clock> clock, const char* version, std::uint32_t caps,
                                           std::uint32_t caps2, Settings settings) {
  return withInfo(std::move(clock), infoOf(version, caps, caps2, std::move(settings)));
}

// Starts each Torvane 2 pedal with caps2 0xF and the load curve. The curve and the monitor flag
// are pedal members, so they stay when torvane2Qor0991() swaps the record.
MockQorPedal::Ptr MockQorPedal::torvane2Base(std::shared_ptr<Clock> clock, const char* version, std::uint32_t caps,
                                             Settings settings, bool midiMonitorDemo) {
  Ptr pedal = withInfo(std::move(clock), infoOf(version, caps, 0xF, std::move(settings)));
  pedal->withTorvane2LoadCurve();
  pedal->midiMonitorDemo_ = midiMonitorDemo;
  return pedal;
}

// ---- Cinder Vane ----

MockQorPedal::Ptr MockQorPedal::stock(std::shared_ptr<Clock> clock) {
  // No info record at all. The chained steps that edit the record test for this, but code that
  // writes through info_-> directly does not, so such a builder must start from a release that has
  // one.
  return std::make_shared<MockQorPedal>(std::move(clock), std::nullopt, false);
}

MockQorPedal::Ptr MockQorPedal::qor04(std::shared_ptr<Clock> clock) {
  // Also without a record; only the last constructor argument tells it from stock().
  return std::make_shared<MockQorPedal>(std::move(clock), std::nullopt, true);
}

MockQorPedal::Ptr MockQorPedal::qor05(std::shared_ptr<Clock> c) { return cinderVane(c, "Qor0.5", 0x7F, 0, kCv05); }
// Adds 0x700 to the caps of 0.5.
MockQorPedal::Ptr MockQorPedal::qor06(std::shared_ptr<Clock> c) { return cinderVane(c, "Qor0.6", 0x77F, 0, kCv06); }
MockQorPedal::Ptr MockQorPedal::qor061(std::shared_ptr<Clock> c) { return cinderVane(c, "Qor0.6.1", 0xF7F, 0, kCv06); }
MockQorPedal::Ptr MockQorPedal::qor07(std::shared_ptr<Clock> c) { return cinderVane(c, "Qor0.7", 0x8F7F, 0, kCv07); }
MockQorPedal::Ptr MockQorPedal::qor08(std::shared_ptr<Clock> c) { return cinderVane(c, "Qor0.8", 0x38F7F, 0, kCv08); }
MockQorPedal::Ptr MockQorPedal::qor081(std::shared_ptr<Clock> c) {
  return cinderVane(c, "Qor0.8.1", 0x78F7F, 0, kCv08);
}
MockQorPedal::Ptr MockQorPedal::qor082(std::shared_ptr<Clock> c) {
  return cinderVane(c, "Qor0.8.2", 0x2F8F7F, 0, kCv08);
}
MockQorPedal::Ptr MockQorPedal::qor0821(std::shared_ptr<Clock> c) {
  return cinderVane(c, "Qor0.8.2.1", 0x2F8F7F, 0, kCv08);
}
// Carries the same version text as qor0821() but one more caps bit, 0x800000. The two can only be
// told apart by their caps, not by the version.
MockQorPedal::Ptr MockQorPedal::qor0821Chorus(std::shared_ptr<Clock> c) {
  return cinderVane(c, "Qor0.8.2.1", 0xAF8F7F, 0, kCv08);
}
MockQorPedal::Ptr MockQorPedal::qor0822(std::shared_ptr<Clock> c) {
  return cinderVane(c, "Qor0.8.2.2", 0xAF8F7F, 0, kCv08);
}
MockQorPedal::Ptr MockQorPedal::qor0823(std::shared_ptr<Clock> c) {
  return cinderVane(c, "Qor0.8.2.3", 0xAF8F7F, 0, kCv08);
}
MockQorPedal::Ptr MockQorPedal::qor09(std::shared_ptr<Clock> c) { return cinderVane(c, "Qor0.9", 0xAF8F7F, 0, kCv08); }
MockQorPedal::Ptr MockQorPedal::qor092(std::shared_ptr<Clock> c) {
  // Adds 0x0F000000, which includes 0x1000000, the bit ccStock() wants before CC 111 may step the
  // footswitch mode.
  return cinderVane(c, "Qor0.9.2", 0x0FAF8F7F, 0, kCv092);
}
MockQorPedal::Ptr MockQorPedal::qor094(std::shared_ptr<Clock> c) {
  return cinderVane(c, "Qor0.9.4", 0x4FEF8F7F, 0, kCv094);
}
MockQorPedal::Ptr MockQorPedal::qor096(std::shared_ptr<Clock> c) {
  return cinderVane(c, "Qor0.9.6", 0x4FFF8F7F, 0, kCv094);
}
MockQorPedal::Ptr MockQorPedal::qor097(std::shared_ptr<Clock> c) {
  return cinderVane(c, "Qor0.9.7", 0xCFFF8F7F, 0, kCv094);
}
MockQorPedal::Ptr MockQorPedal::qor098(std::shared_ptr<Clock> c) {
  return cinderVane(c, "Qor0.9.8", 0xCFFF8F7F, 0xF, kCv094);
}

MockQorPedal::Ptr MockQorPedal::qor0981(std::shared_ptr<Clock> clock) {
  Ptr pedal = qor098(std::move(clock));
  pedal->retagged("Qor0.9.8.1");
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::qor099(std::shared_ptr<Clock> clock) {
  Ptr pedal = qor0981(std::move(clock));
  pedal->retagged("Qor0.9.9");
  // Safe to dereference only because the chain starts at qor098(), which sets a record.
  pedal->info_->caps2 |= 0x40;
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::qor0991(std::shared_ptr<Clock> clock) {
  Ptr pedal = qor099(std::move(clock));
  pedal->retagged("Qor0.9.9.1").addSetting(39, 0);
  // Brings caps2 from 0x4F to 0x1CF. The bit 0x100 in it is the one builtInFlags() reports as
  // unified.
  pedal->info_->caps2 |= 0x180;
  pedal->withBattery(QorBatteryModel::standard(), 3850, QorCharge::none);
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::qor10(std::shared_ptr<Clock> clock) {
  Ptr pedal = qor0991(std::move(clock));
  pedal->retagged("Qor1.0");
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::qor102(std::shared_ptr<Clock> clock) {
  Ptr pedal = qor0991(std::move(clock));
  pedal->retagged("Qor1.0.2").withSlotWriteBit();
  pedal->acceptsSlotWrite_ = true;
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::qor104(std::shared_ptr<Clock> clock) {
  Ptr pedal = qor102(std::move(clock));
  pedal->withGeqSlotsBit("Qor1.0.4");
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::qor11(std::shared_ptr<Clock> clock) {
  Ptr pedal = qor104(std::move(clock));
  pedal->retagged("Qor1.1").withHomeLayout();
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::qor111(std::shared_ptr<Clock> clock) {
  // Built from 1.0.4 and not from 1.1, so the home layout is applied here again. A change to
  // qor11() has to be repeated here and in qor116() if it should last.
  Ptr pedal = qor104(std::move(clock));
  pedal->retagged("Qor1.1.1").withHomeLayout();
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::qor116(std::shared_ptr<Clock> clock) {
  Ptr pedal = qor104(std::move(clock));
  pedal->retagged("Qor1.1.6").withHomeLayout().tap3();
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::qor12(std::shared_ptr<Clock> clock) {
  Ptr pedal = qor116(std::move(clock));
  pedal->retagged("Qor1.2").addSetting(41, 0);
  pedal->info_->caps2 |= 0x8000;
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::qor15(std::shared_ptr<Clock> clock) {
  Ptr pedal = qor12(std::move(clock));
  pedal->retagged("Qor1.5");
  return pedal;
}

// ---- Ember Crate ----

MockQorPedal::Ptr MockQorPedal::emberCrateQor02(std::shared_ptr<Clock> clock) {
  Ptr pedal = withInfo(std::move(clock), infoOf("EC-Qor0.5", 0xB6778F07, 0, kEc05));
  // Both flags are pedal members, so they hold for the later Ember Crate releases even though
  // emberCrateQor06() replaces the record.
  pedal->exclusiveFs_ = true;
  pedal->emberCrateReads_ = true;
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::emberCrateQor06(std::shared_ptr<Clock> clock) {
  Ptr pedal = emberCrateQor02(std::move(clock));
  // Works on a copy: the old list is still needed while the new record is put together. Setting 37
  // goes in ahead of the family entry.
  Settings settings = pedal->info_->settings;
  const int family = takeSetting(settings, kFamily).value_or(kEmberCrateFamily);
  settings.emplace_back(37, 0);
  settings.emplace_back(kFamily, family);
  pedal->info_ = infoOf("EC-Qor0.6", 0xB7778F07, 0xF, std::move(settings));
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::emberCrateQor061(std::shared_ptr<Clock> clock) {
  Ptr pedal = emberCrateQor06(std::move(clock));
  pedal->retagged("EC-Qor0.6.1");
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::emberCrateQor099(std::shared_ptr<Clock> clock) {
  Ptr pedal = emberCrateQor061(std::move(clock));
  pedal->retagged("EC-Qor0.9.9").addSetting(3, 1).addSetting(4, 0);
  pedal->info_->caps |= 0x60;
  pedal->info_->caps2 |= 0x30;
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::emberCrateQor0991(std::shared_ptr<Clock> clock) {
  Ptr pedal = emberCrateQor099(std::move(clock));
  Settings old = pedal->info_->settings;
  const int family = takeSetting(old, kFamily).value_or(kEmberCrateFamily);
  // Sorting through a map moves 1, 3 and 4 to the front, wherever addSetting() had put them, and
  // emplace() leaves a value alone if its id is already there. The list then runs 1, 3, 4, 6, 16
  // and so on to 37, 39, with the family appended last.
  std::map<int, int> ascending(old.begin(), old.end());
  ascending.emplace(1, 0);
  ascending.emplace(39, 0);
  Settings settings(ascending.begin(), ascending.end());
  settings.emplace_back(kFamily, family);
  pedal->info_->settings = std::move(settings);
  pedal->retagged("EC-Qor0.9.9.1");
  pedal->info_->caps |= 0x8;
  // Brings caps2 from 0x3F to 0x3BF.
  pedal->info_->caps2 |= 0x380;
  pedal->withBattery(QorBatteryModel::emberCrate(), 4010, QorCharge::charging);
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::emberCrateQor10(std::shared_ptr<Clock> clock) {
  Ptr pedal = emberCrateQor0991(std::move(clock));
  pedal->retagged("EC-Qor1.0");
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::emberCrateQor102(std::shared_ptr<Clock> clock) {
  Ptr pedal = emberCrateQor0991(std::move(clock));
  pedal->retagged("EC-Qor1.0.2").withSlotWriteBit();
  pedal->acceptsSlotWrite_ = true;
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::emberCrateQor104(std::shared_ptr<Clock> clock) {
  Ptr pedal = emberCrateQor102(std::move(clock));
  pedal->withGeqSlotsBit("EC-Qor1.0.4");
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::emberCrateQor11(std::shared_ptr<Clock> clock) {
  Ptr pedal = emberCrateQor104(std::move(clock));
  pedal->retagged("EC-Qor1.1").withHomeLayout();
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::emberCrateQor111(std::shared_ptr<Clock> clock) {
  Ptr pedal = emberCrateQor104(std::move(clock));
  pedal->retagged("EC-Qor1.1.1").withHomeLayout();
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::emberCrateQor112(std::shared_ptr<Clock> clock) {
  Ptr pedal = emberCrateQor104(std::move(clock));
  pedal->retagged("EC-Qor1.1.2").withHomeLayout();
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::emberCrateQor116(std::shared_ptr<Clock> clock) {
  Ptr pedal = emberCrateQor104(std::move(clock));
  pedal->retagged("EC-Qor1.1.6").withHomeLayout().tap3();
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::emberCrateQor12(std::shared_ptr<Clock> clock) {
  Ptr pedal = emberCrateQor116(std::move(clock));
  pedal->retagged("EC-Qor1.2").addSetting(41, 0);
  pedal->info_->caps2 |= 0x8000;
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::emberCrateQor15(std::shared_ptr<Clock> clock) {
  Ptr pedal = emberCrateQor12(std::move(clock));
  pedal->retagged("EC-Qor1.5");
  return pedal;
}

// ---- Torvane 2 ----

MockQorPedal::Ptr MockQorPedal::torvane2Qor02(std::shared_ptr<Clock> c) {
  return torvane2Base(c, "T2-Qor0.2", 0x30808D07, kT202, false);
}

MockQorPedal::Ptr MockQorPedal::torvane2Qor05(std::shared_ptr<Clock> c) {
  // Caps are given in full because this release also loses a bit of 0.2, 0x10000000, which OR-ing
  // new bits in could not express.
  return torvane2Base(c, "T2-Qor0.5", 0x27ED8F67, kT205, true);
}

MockQorPedal::Ptr MockQorPedal::torvane2Qor08(std::shared_ptr<Clock> c) {
  return torvane2Base(c, "T2-Qor0.8", 0xA7FF8F67, kT205, true);
}

MockQorPedal::Ptr MockQorPedal::torvane2Qor0991(std::shared_ptr<Clock> clock) {
  Ptr pedal = torvane2Qor08(std::move(clock));
  // Only caps2 is new, from 0xF to 0x5DF; the caps repeat those of 0.8. The settings are copied
  // out of the old record before the assignment overwrites it.
  pedal->info_ = infoOf("T2-Qor0.9.9.1", 0xA7FF8F67, 0x5DF, pedal->info_->settings);
  pedal->withBattery(QorBatteryModel::torvane2(), 3700, QorCharge::none);
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::torvane2Qor10(std::shared_ptr<Clock> clock) {
  Ptr pedal = torvane2Qor0991(std::move(clock));
  pedal->retagged("T2-Qor1.0");
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::torvane2Qor102(std::shared_ptr<Clock> clock) {
  Ptr pedal = torvane2Qor0991(std::move(clock));
  pedal->retagged("T2-Qor1.0.2").withSlotWriteBit();
  pedal->acceptsSlotWrite_ = true;
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::torvane2Qor104(std::shared_ptr<Clock> clock) {
  Ptr pedal = torvane2Qor102(std::move(clock));
  pedal->withGeqSlotsBit("T2-Qor1.0.4");
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::torvane2Qor111(std::shared_ptr<Clock> clock) {
  Ptr pedal = torvane2Qor104(std::move(clock));
  // Unlike the 1.1.1 releases of the other two families, this one gets the new tap detector and no
  // home layout.
  pedal->retagged("T2-Qor1.1.1").tap3();
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::torvane2Qor12(std::shared_ptr<Clock> clock) {
  Ptr pedal = torvane2Qor111(std::move(clock));
  pedal->retagged("T2-Qor1.2").addSetting(41, 0);
  pedal->info_->caps2 |= 0x8000;
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::torvane2Qor15(std::shared_ptr<Clock> clock) {
  Ptr pedal = torvane2Qor12(std::move(clock));
  pedal->retagged("T2-Qor1.5");
  return pedal;
}

// ---- NAM edition ----

MockQorPedal::Ptr MockQorPedal::namQor(std::shared_ptr<Clock> clock, bool fx, bool ir, NamMockImage image) {
  // Starting from 1.0.2 brings its battery and its acceptsSlotWrite_ along; the record itself is
  // replaced below.
  Ptr pedal = qor102(std::move(clock));
  pedal->namStore_ = std::make_shared<NamMockStore>(image, namFactoryModel());
  // Has to be read before info_ is replaced. Clearing 0x20 turns 0xCFFF8F7F into 0xCFFF8F5F.
  const std::uint32_t caps = pedal->info_->caps & ~std::uint32_t{0x20};
  // The base is the caps2 of 1.0.2, 0x9CF, plus 0x1000. With both fx and ir it becomes 0x79CF.
  const std::uint32_t caps2 = 0x19CF | (fx ? 0x2000 : 0) | (ir ? 0x4000 : 0);
  // Either option alone is enough for the 0.9.5 version text. The list is written afresh: against
  // 1.0.2 it lacks 3, 22 and 39 and gains 5.
  pedal->info_ = infoOf(fx || ir ? "NAM0.9.5" : "NAM0.2", caps, caps2,
                        {{1, 0}, {2, 100}, {4, 0}, {5, 1}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {23, 0}});
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::namQor096(std::shared_ptr<Clock> clock) {
  // This and the next two releases each start from namQor() with both options on, not from one
  // another, so a change to one does not carry over.
  Ptr pedal = namQor(std::move(clock), true, true);
  pedal->retagged("NAM0.9.6").withHomeLayout();
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::namQor097(std::shared_ptr<Clock> clock) {
  Ptr pedal = namQor(std::move(clock), true, true);
  pedal->retagged("NAM0.9.7").withHomeLayout();
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::namQor100(std::shared_ptr<Clock> clock) {
  Ptr pedal = namQor(std::move(clock), true, true);
  pedal->retagged("NAM1.0").withHomeLayout();
  pedal->namStore_->shedBits = 0;
  return pedal;
}

MockQorPedal::Ptr MockQorPedal::namQorShed(std::shared_ptr<Clock> clock) {
  Ptr pedal = namQor100(std::move(clock));
  // Keeps the NAM1.0 version text and record; only the store behaves differently, so these values
  // must be set after namQor100() has zeroed shedBits.
  pedal->namStore_->shedBits = 7;
  pedal->namStore_->shedPeriod = 5;
  return pedal;
}

}  // namespace zumbralo
