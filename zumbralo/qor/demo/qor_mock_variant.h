// The virtual pedals of demo mode, one per firmware the application knows: the Cinder Vane on
// stock firmware and every Qor release, the Ember Crate and the Torvane 2 on stock firmware and
// their Qor releases, and the NAM edition previews. Each member has a label and a description
// for the demo picker, answers to launch words ("qormock=ec-qor1.5"), and builds its pedal.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo {

// In this order; the position is the member's index.
enum class QorMockVariant {
  qor15,
  qor12,
  qor116,
  qor111,
  qor11,
  qor104,
  qor102,
  qor10,
  qor0991,
  qor099,
  qor0981,
  qor098,
  qor097,
  qor096,
  qor094,
  qor092,
  qor09,
  qor0823,
  qor0822,
  qor0821,
  qor082,
  qor081,
  qor08,
  qor07,
  qor061,
  qor06,
  qor05,
  qor04,
  stock,
  qor0821chorus,
  emberCrateStock,
  emberCrateQor15,
  emberCrateQor12,
  emberCrateQor116,
  emberCrateQor112,
  emberCrateQor111,
  emberCrateQor11,
  emberCrateQor104,
  emberCrateQor102,
  emberCrateQor10,
  emberCrateQor0991,
  emberCrateQor099,
  emberCrateQor061,
  emberCrateQor06,
  emberCrateQor,
  torvane2Stock,
  torvane2Qor15,
  torvane2Qor12,
  torvane2Qor111,
  torvane2Qor104,
  torvane2Qor102,
  torvane2Qor10,
  torvane2Qor0991,
  torvane2Qor08,
  torvane2Qor05,
  torvane2Qor02,
  namQor,
  namQorM1i,
  namQorFx1,
  namQorFx,
  namQor100,
  namQor097,
  namQor096,
  namQorShed,
};

// Every member, in member order.
extern const std::array<QorMockVariant, 64> kQorMockVariants;

// "Qor 1.5"
const std::string& label(QorMockVariant variant);
// One line on what the firmware adds.
const std::string& description(QorMockVariant variant);
// "QorMockVariant.qor15"
std::string name(QorMockVariant variant);
// The launch words that choose the member (lower case).
const std::vector<std::string>& queryWords(QorMockVariant variant);
// The member simulates a Torvane 2 / an Ember Crate.
bool torvane2(QorMockVariant variant);
bool emberCrate(QorMockVariant variant);
// The member runs the NAM edition.
bool namEdition(QorMockVariant variant);

// The member a launch word names, in any letter case; none for nothing, the empty text, "0" and
// "off" (the real pedal); `qor15` for a word that names no member.
std::optional<QorMockVariant> qorMockVariantFromQuery(std::optional<std::string_view> text);

// A new virtual pedal of that firmware on the clock.
std::shared_ptr<MockQorPedal> create(QorMockVariant variant, std::shared_ptr<Clock> clock);

}  // namespace zumbralo
