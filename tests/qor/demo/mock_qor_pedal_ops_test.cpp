// The operations batch against the virtual pedal of each firmware, in virtual time: what
// detection finds on every variant, and what a disturbed upload tells the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/qor/demo/mock_pedal_ops.h"
#include "tests/qor/scripted_qor_wire.h"
#include "zumbralo/qor/qor_ops.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::OpsOnMockPedal;
using testing::PedalHarness;
using V = QorMockVariant;

// ---- detection on every variant ----

// What each member's info implies for detection. `longNames`: the firmware answers the long-name
// reads (every Qor build; the stock firmwares do not). The label follows the version text and
// the family the info announces.
struct Detected {
  // The rows have to stand in the order of kQorMockVariants, as the test compares the two lists
  // index by index.
  QorMockVariant variant;
  // Empty where detection finds no info at all; the test then expects caps.info to be absent as
  // well.
  std::optional<std::string> tag;
  bool longNames;
  std::string label;
};

const std::vector<Detected>& detectedTable() {
  // Built once, on the first call, so the references handed out stay valid for the whole run. The
  // tag and longNames vary independently: qor04 answers the long-name reads but has no info, which
  // leaves its label without a version.
  static const std::vector<Detected> kRows{
      {V::qor15, "Qor1.5", true, "Qor 1.5"},
      {V::qor12, "Qor1.2", true, "Qor 1.2"},
      {V::qor116, "Qor1.1.6", true, "Qor 1.1.6"},
      {V::qor111, "Qor1.1.1", true, "Qor 1.1.1"},
      {V::qor11, "Qor1.1", true, "Qor 1.1"},
      {V::qor104, "Qor1.0.4", true, "Qor 1.0.4"},
      {V::qor102, "Qor1.0.2", true, "Qor 1.0.2"},
      {V::qor10, "Qor1.0", true, "Qor 1.0"},
      {V::qor0991, "Qor0.9.9.1", true, "Qor 0.9.9.1"},
      {V::qor099, "Qor0.9.9", true, "Qor 0.9.9"},
      {V::qor0981, "Qor0.9.8.1", true, "Qor 0.9.8.1"},
      {V::qor098, "Qor0.9.8", true, "Qor 0.9.8"},
      {V::qor097, "Qor0.9.7", true, "Qor 0.9.7"},
      {V::qor096, "Qor0.9.6", true, "Qor 0.9.6"},
      {V::qor094, "Qor0.9.4", true, "Qor 0.9.4"},
      {V::qor092, "Qor0.9.2", true, "Qor 0.9.2"},
      {V::qor09, "Qor0.9", true, "Qor 0.9"},
      {V::qor0823, "Qor0.8.2.3", true, "Qor 0.8.2.3"},
      {V::qor0822, "Qor0.8.2.2", true, "Qor 0.8.2.2"},
      {V::qor0821, "Qor0.8.2.1", true, "Qor 0.8.2.1"},
      {V::qor082, "Qor0.8.2", true, "Qor 0.8.2"},
      {V::qor081, "Qor0.8.1", true, "Qor 0.8.1"},
      {V::qor08, "Qor0.8", true, "Qor 0.8"},
      {V::qor07, "Qor0.7", true, "Qor 0.7"},
      {V::qor061, "Qor0.6.1", true, "Qor 0.6.1"},
      {V::qor06, "Qor0.6", true, "Qor 0.6"},
      {V::qor05, "Qor0.5", true, "Qor 0.5"},
      {V::qor04, std::nullopt, true, "Qor"},
      {V::stock, std::nullopt, false, "stock"},
      {V::qor0821chorus, "Qor0.8.2.1", true, "Qor 0.8.2.1"},
      {V::emberCrateStock, std::nullopt, false, "stock"},
      {V::emberCrateQor15, "EC-Qor1.5", true, "Ember Crate Qor 1.5"},
      {V::emberCrateQor12, "EC-Qor1.2", true, "Ember Crate Qor 1.2"},
      {V::emberCrateQor116, "EC-Qor1.1.6", true, "Ember Crate Qor 1.1.6"},
      {V::emberCrateQor112, "EC-Qor1.1.2", true, "Ember Crate Qor 1.1.2"},
      {V::emberCrateQor111, "EC-Qor1.1.1", true, "Ember Crate Qor 1.1.1"},
      {V::emberCrateQor11, "EC-Qor1.1", true, "Ember Crate Qor 1.1"},
      {V::emberCrateQor104, "EC-Qor1.0.4", true, "Ember Crate Qor 1.0.4"},
      {V::emberCrateQor102, "EC-Qor1.0.2", true, "Ember Crate Qor 1.0.2"},
      {V::emberCrateQor10, "EC-Qor1.0", true, "Ember Crate Qor 1.0"},
      {V::emberCrateQor0991, "EC-Qor0.9.9.1", true, "Ember Crate Qor 0.9.9.1"},
      {V::emberCrateQor099, "EC-Qor0.9.9", true, "Ember Crate Qor 0.9.9"},
      {V::emberCrateQor061, "EC-Qor0.6.1", true, "Ember Crate Qor 0.6.1"},
      {V::emberCrateQor06, "EC-Qor0.6", true, "Ember Crate Qor 0.6"},
      {V::emberCrateQor, "EC-Qor0.5", true, "Ember Crate Qor 0.5"},
      {V::torvane2Stock, std::nullopt, false, "stock"},
      {V::torvane2Qor15, "T2-Qor1.5", true, "Torvane 2 Qor 1.5"},
      {V::torvane2Qor12, "T2-Qor1.2", true, "Torvane 2 Qor 1.2"},
      {V::torvane2Qor111, "T2-Qor1.1.1", true, "Torvane 2 Qor 1.1.1"},
      {V::torvane2Qor104, "T2-Qor1.0.4", true, "Torvane 2 Qor 1.0.4"},
      {V::torvane2Qor102, "T2-Qor1.0.2", true, "Torvane 2 Qor 1.0.2"},
      {V::torvane2Qor10, "T2-Qor1.0", true, "Torvane 2 Qor 1.0"},
      {V::torvane2Qor0991, "T2-Qor0.9.9.1", true, "Torvane 2 Qor 0.9.9.1"},
      {V::torvane2Qor08, "T2-Qor0.8", true, "Torvane 2 Qor 0.8"},
      {V::torvane2Qor05, "T2-Qor0.5", true, "Torvane 2 Qor 0.5"},
      {V::torvane2Qor02, "T2-Qor0.2", true, "Torvane 2 Qor 0.2"},
      {V::namQor, "NAM0.2", true, "NAM Qor 0.2"},
      {V::namQorM1i, "NAM0.2", true, "NAM Qor 0.2"},
      {V::namQorFx1, "NAM0.9.5", true, "NAM Qor 0.9.5"},
      {V::namQorFx, "NAM0.9.5", true, "NAM Qor 0.9.5"},
      {V::namQor100, "NAM1.0", true, "NAM Qor 1.0"},
      {V::namQor097, "NAM0.9.7", true, "NAM Qor 0.9.7"},
      {V::namQor096, "NAM0.9.6", true, "NAM Qor 0.9.6"},
      {V::namQorShed, "NAM1.0", true, "NAM Qor 1.0"},
  };
  return kRows;
}

TEST(MockPedalOps, DetectionOnEveryVariantFindsTheLabelAndSlotsItsInfoImplies) {
  // Guards the indexing of kQorMockVariants below and fails when a variant is added without a row
  // here.
  ASSERT_EQ(detectedTable().size(), kQorMockVariants.size());
  for (std::size_t i = 0; i < detectedTable().size(); ++i) {
    const Detected& row = detectedTable()[i];
    SCOPED_TRACE(name(row.variant));
    ASSERT_EQ(row.variant, kQorMockVariants[i]);
    // A fresh pedal for each row, so no names, listeners or clock time carry over from one variant
    // to the next.
    OpsOnMockPedal o(row.variant);
    // run moves the clock by a full 60 s, but the duration it returns ends at the moment the task
    // finished, so it can be compared to the millisecond below.
    const auto [detection, took] = o.run(o.ops->detect());
    const QorCapabilities& caps = detection.caps;

    EXPECT_EQ(caps.label(), row.label);
    EXPECT_EQ(caps.longNames, row.longNames);
    // A firmware that reads out its long names has as many slots as it lists: the pedal keeps
    // ten of each. Without them the stock five remain, as no stock firmware has an info that
    // could announce ten.
    const int slotCount = row.longNames ? 10 : 5;
    EXPECT_EQ(caps.irSlots, slotCount);
    EXPECT_EQ(caps.cloneSlots, slotCount);
    // Has to be fatal, because the block below dereferences the info whenever the row has a tag.
    ASSERT_EQ(caps.info.has_value(), row.tag.has_value());
    if (row.tag) {
      EXPECT_EQ(caps.info->version, *row.tag);
      // Every info of the table announces long names and ten slots of each kind as well.
      EXPECT_EQ(caps.info->caps & 0x7u, 0x7u);
      // Checked just for rows with a tag, so the qor04 row makes no statement about the longest
      // name.
      EXPECT_EQ(caps.longNameMax(), 30);
    }

    if (row.longNames) {
      // One list for IRs and one for clones. The assertion stops the test before at() could throw
      // on a missing kind.
      ASSERT_EQ(detection.names.size(), 2u);
      EXPECT_EQ(detection.names.at(QorKind::ir).size(), 10u);
      EXPECT_EQ(detection.names.at(QorKind::clone).size(), 10u);
      EXPECT_FALSE(detection.names.at(QorKind::ir).back().used) << "IR slot 10 starts empty";
    } else {
      EXPECT_TRUE(detection.names.empty());
    }
    // Answered probes take the pedal's 4 ms; a silent long-name probe ends the long-name
    // probing, a silent info probe waits its whole time-out.
    const Millis probe = QorLinkTiming::usb().probe;
    // The 8 ms are two answered name reads, one per kind, at 4 ms each. A Qor build with an info
    // thus takes 8 + 4 = 12 ms, qor04 takes 8 ms plus one time-out, and a stock firmware takes two
    // time-outs.
    const Millis expected = (row.longNames ? 8ms : probe) + (row.tag ? 4ms : probe);
    EXPECT_EQ(took, expected);
    // The one listener left is the harness's own subscription, which records what the pedal sends.
    EXPECT_EQ(o.h.pedal->messages().listenerCount(), 1u) << "a probe left its inbox";
  }
}

// ---- the disturbed upload ----

Bytes payloadOf(QorKind kind) {
  // The two kinds differ in size, 2048 bytes for an IR and 2696 for a clone.
  Bytes payload(kind == QorKind::ir ? 2048 : 2696);
  // The bytes run 3, 10, 17 and so on, wrapping from 255 at index 36 to 6 at index 37. As 7 is
  // odd, all 256 values occur before the pattern repeats, so a shift by less than 256 bytes shows
  // when the stored data is compared.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return payload;
}

// Ends the message where the code is nothingSaved, after a space; the power-cycle advice stands on
// a line of its own and goes with the code failed.
const std::string kResync = "Nothing was saved: just try again, no power-cycle needed.";
const std::string kPowerCycle =
    "Switch the pedal off and on, then upload again: with this firmware a disturbed upload can break the following "
    "ones until a power-cycle (fixed in Qor 1.0).";

// Each case arms one fault, uploads, and checks that the refusal left the slot as it was. Firmware
// that reports nothingSaved then gets the same upload again on the same pedal and has to store it.
TEST(MockPedalOps, ADisturbedUploadIsReportedAsNotSavedAndARetryOnResyncFirmwareStoresIt) {
  const struct {
    QorMockVariant variant;
    QorKind kind;
    // Counts from 1, as the operations and their messages do; the pedal's own accessors count from
    // 0, hence the slot - 1 below.
    int slot;
    std::optional<std::string> seeded;  // the slot's name before the upload, when not its default
    std::string name;
    // The name the slot reads ahead of the upload, and must still read after the refusal.
    std::string before;
    // Also decides whether the case goes on to the retry.
    QorOpCode code;
    std::string message;
    std::string retried;  // the retry's message on firmware with upload resync
  } cases[] = {
      {V::qor061, QorKind::ir, 3, std::nullopt, "Room", "Mock IR 3", QorOpCode::nothingSaved,
       "The User IR 3 upload was not saved: the pedal refused it, the slot still reads its previous name \"Mock IR "
       "3\". " + kResync,
       "verified: User IR 3 = \"Room\" (4 characters)"},
      {V::qor06, QorKind::ir, 3, std::nullopt, "Room", "Mock IR 3", QorOpCode::failed,
       "The User IR 3 upload was not saved: the pedal refused it, the slot still reads its previous name \"Mock IR "
       "3\".\n" + kPowerCycle,
       ""},
      // Two steps: the long rename must not follow a refused upload.
      {V::qor15, QorKind::clone, 2, std::nullopt, "Twenty char clone!!!", "Mock Clone 2", QorOpCode::nothingSaved,
       "The User Profile 2 upload was not saved: the pedal refused it, the slot still reads its previous name "
       "\"Mock Clone 2\". " + kResync,
       "verified: User Profile 2 = \"Twenty char clone!!!\" (20 characters)"},
      // The slot already reads the name: the temporary name tells the refusal apart.
      {V::torvane2Qor02, QorKind::ir, 4, "Room", "Room", "Room", QorOpCode::nothingSaved,
       "The User IR 4 upload was not saved: the pedal refused it, the slot still holds its previous data (\"Room\"; "
       "the upload went under a temporary name to tell them apart). " + kResync,
       "verified: User IR 4 = \"Room\" (4 characters) (uploaded as \"~tmpAA\", then renamed)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(name(c.variant));
    OpsOnMockPedal o(c.variant);
    MockQorPedal& pedal = *o.h.pedal;
    // Seeding comes ahead of detection, so that the names the app reads already include it.
    if (c.seeded) pedal.setSlotName(c.kind, c.slot - 1, *c.seeded);
    // One fault spoils one upload. Detection writes to no slot, so the fault is still armed when
    // the upload starts, and the count of 0 below proves that the upload used it up.
    pedal.setUploadFaults(1);
    const auto detection = o.run(o.ops->detect()).first;
    const Bytes payload = payloadOf(c.kind);

    const QorOpResult refused = o.run(o.ops->upload(c.kind, c.slot, payload, c.name, detection.caps)).first;
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.code, c.code);
    EXPECT_EQ(refused.message, c.message);
    // Fatal, since the next line reads through the optional.
    ASSERT_TRUE(refused.names);
    // The list starts at index 0, so User IR 3 is at index 2.
    EXPECT_EQ(refused.names->at(static_cast<std::size_t>(c.slot - 1)).name, c.before);
    const std::string label = c.kind == QorKind::ir ? "User IR " : "User Profile ";
    // logged looks for the entire line, so the text has to match exactly. The first case expects:
    // read-back: User IR 3 still reads "Mock IR 3", followed by the verdict and the note on
    // resync.
    EXPECT_TRUE(o.logged("read-back: " + label + std::to_string(c.slot) + " still reads \"" + c.before +
                         "\" -> the pedal did not write the upload" +
                         (c.code == QorOpCode::nothingSaved ? " (Qor upload resync: nothing saved, retry offered)"
                                                             : "")));
    EXPECT_EQ(pedal.uploadFaults(), 0);
    EXPECT_EQ(pedal.slotName(c.kind, c.slot - 1), c.before);
    // No data at all is held for the slot, so not even part of the refused payload was kept.
    EXPECT_EQ(pedal.slotData(c.kind, c.slot - 1), std::nullopt);
    // A refused upload must also give up its listener, or the retry would run with a stale one
    // still attached.
    EXPECT_EQ(pedal.messages().listenerCount(), 1u);

    // Leaves out the qor06 case, whose message asks for a power-cycle before another upload.
    if (c.code != QorOpCode::nothingSaved) continue;
    // The pedal is neither restarted nor detected again; the capabilities found before the refusal
    // still serve.
    const QorOpResult retry = o.run(o.ops->upload(c.kind, c.slot, payload, c.name, detection.caps)).first;
    EXPECT_TRUE(retry.ok);
    EXPECT_EQ(retry.code, QorOpCode::done);
    EXPECT_EQ(retry.message, c.retried);
    // In the last case this also proves that the rename from the temporary name took place.
    EXPECT_EQ(pedal.slotName(c.kind, c.slot - 1), c.name);
    EXPECT_EQ(pedal.slotData(c.kind, c.slot - 1), payload);
  }
}

}  // namespace
}  // namespace zumbralo
