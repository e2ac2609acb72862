// The reads that fill a backup's NAM section, over a USB-timed Qor session on the virtual NAM
// pedal in virtual time: good models, an unpaired slot and a damaged page, with the skips and the
// progress lines; one slot's model and a slot's file id.
#include "zumbralo/nam/nam_backup_reads.h"

#include <gtest/gtest.h>

#include "nam_a2r_converter/src/nam3_file.h"
#include "tests/qor/demo/mock_pedal_harness.h"
#include "tests/qor/scripted_qor_wire.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/model/nam_factory_model.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::PedalHarness;

// Shifts one head weight of the factory model by the seed and packs it again, so the file is well
// formed but its model differs from the factory one.
Bytes otherFile(int seed, const std::string& name) {
  nam_a2r::Nam3File file = nam_a2r::parseNam3(namFactoryModel());
  file.model.head.at(0) += seed;
  return nam_a2r::packNam3(file.model, name, std::nullopt, file.split);
}

// A file is its DSP page followed by its MCU page, which is why the split falls at kNamPageSize.
Bytes dspOf(const Bytes& file) { return Bytes(file.begin(), file.begin() + kNamPageSize); }
Bytes mcuOf(const Bytes& file) { return Bytes(file.begin() + kNamPageSize, file.end()); }
Bytes joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A mock NAM pedal with a session and store operations on top. Members are constructed in
// declaration order, so h must stay before session and session before ops.
struct StoreOnPedal {
  StoreOnPedal()
      : h([](auto c) { return MockQorPedal::namQor(c, false, false); }),
        session(QorSession::forLink(h.pedal, h.clock, QorLinkTiming::usb())),
        ops(session, h.clock) {}

  NamMockStore& store() { return *h.pedal->namStore(); }

  // Starts the task, then moves the virtual clock 300 s so that its timed waits can run out. A
  // task still pending fails the test here, but the outcome is returned all the same.
  template <typename T>
  std::shared_ptr<test_support::Outcome<T>> run(QCoro::Task<T> task) {
    auto out = test_support::start(h.clock, std::move(task));
    h.clock->advance(300s);
    EXPECT_TRUE(out->done);
    return out;
  }

  PedalHarness h;
  QorSession session;
  NamStoreOps ops;
};

TEST(NamBackupReads, TwoGoodModelsAnUnpairedSlotAndADamagedPage) {
  StoreOnPedal p;
  const Bytes three = otherFile(1, "Three");
  Bytes eight = otherFile(2, "Eight");
  // The store keeps its own trailer at the end of each page: not the file's bytes.
  for (std::size_t i = 4080; i < 4096; ++i) eight[i] = eight[kNamPageSize + i] = 0x5A;
  Bytes damaged = otherFile(3, "Bad");
  // Flips a byte in the MCU page after packing, so both pages are present and the fault shows only
  // when the model is checked.
  damaged[kNamPageSize + 200] ^= 0xFF;
  // setSlot counts from 0 while the reads report from 1: index 2 comes back as slot 03.
  p.store().setSlot(2, dspOf(three), mcuOf(three), "Three");
  p.store().setSlot(4, dspOf(otherFile(4, "Half")), std::nullopt, "Half");
  p.store().setSlot(7, dspOf(eight), mcuOf(eight), "Eight");
  p.store().setSlot(10, dspOf(damaged), mcuOf(damaged), "Bad");

  std::vector<std::string> progress;
  auto out = p.run(namReadModels(p.ops, std::nullopt, [&](const std::string& l) { progress.push_back(l); }));
  ASSERT_EQ(out->error, "");
  const NamBackupSection& s = *out->value;
  EXPECT_TRUE(s.demo);
  EXPECT_EQ(s.name, "NAM A2 demo");
  ASSERT_EQ(s.models.size(), 2u);
  EXPECT_EQ(s.models[0].label(), "03 \"Three\"");
  // Compared with normalised pages, since the read-back does not keep the trailer bytes as stored.
  EXPECT_EQ(s.models[0].nam3(), joined(namNormalizePage(dspOf(three)), namNormalizePage(mcuOf(three))));
  EXPECT_EQ(s.models[0].fileId, nam_a2r::parseNam3(three).fileId);
  EXPECT_EQ(s.models[1].slot, 8);
  // The 0x5A trailer put on both pages above reads back as 0xFF.
  EXPECT_EQ(Bytes(s.models[1].mcu.begin() + 4080, s.models[1].mcu.end()), Bytes(16, 0xFF));
  EXPECT_EQ(Bytes(s.models[1].dsp.begin() + 4080, s.models[1].dsp.end()), Bytes(16, 0xFF));
  ASSERT_EQ(s.skipped.size(), 2u);
  EXPECT_EQ(s.skipped[0].line(), "NAM slot 05: Incomplete (its two halves do not pair), not saved");
  EXPECT_EQ(s.skipped[1].slot, 11);
  EXPECT_EQ(s.skipped[1].name, "Bad");
  // rfind with position 0 tests for a prefix, leaving the detail in the brackets open.
  EXPECT_EQ(s.skipped[1].why.rfind("the read-back does not check out (", 0), 0u) << s.skipped[1].why;
  // Slot 05 has no line because the list already rules it out; the damaged slot 11 is announced,
  // as its pages must be read first.
  EXPECT_EQ(progress, (std::vector<std::string>{"Reading NAM model 03 \"Three\"", "Reading NAM model 08 \"Eight\"",
                                                "Reading NAM model 11 \"Bad\""}));
  // Slots 03, 08 and 11: the unpaired one is not among those to read.
  EXPECT_EQ(namSlotsToRead(*p.run(p.ops.readNames())->value.value()).size(), 3u);

  // What was read is what the file keeps.
  std::vector<std::string> problems;
  EXPECT_EQ(NamBackupSection::parse(s.toJson(), problems), s);
  EXPECT_TRUE(problems.empty());
}

TEST(NamBackupReads, AGivenListIsNotReadAgainAndAListedSlotWithoutPagesIsSkipped) {
  StoreOnPedal p;
  // Slot numbers here count from 1, and the flag says whether the slot is used. The unused slot 1
  // is neither read nor reported as skipped.
  const std::vector<NamSlotName> names = {{1, false, "Empty"}, {6, true, "Gone"}};
  auto out = p.run(namReadModels(p.ops, names));
  ASSERT_EQ(out->error, "");
  // The section takes its name from a list read off the pedal, so a given list leaves it unset.
  EXPECT_FALSE(out->value->name);
  EXPECT_EQ(out->value->skipped, (std::vector<NamBackupSkip>{{6, "Gone", "no DSP page read back (Incomplete)"}}));

  // A DSP page without its MCU page behind a list that still says used.
  p.store().setSlot(5, dspOf(otherFile(5, "x")), std::nullopt, "Gone");
  // The same list is passed again; only the store has changed, which moves the reason from the DSP
  // page to the MCU page.
  auto half = p.run(namReadModels(p.ops, names));
  EXPECT_EQ(half->value->skipped, (std::vector<NamBackupSkip>{{6, "Gone", "no MCU page read back (Incomplete)"}}));
}

TEST(NamBackupReads, WithoutAListThereIsNoSection) {
  auto clock = std::make_shared<VirtualClock>();
  auto wire = std::make_shared<testing::ScriptedQorWire>(clock);
  QorSession session = QorSession::forLink(wire, clock, QorLinkTiming::usb());
  NamStoreOps ops(session, clock);
  auto out = test_support::start(clock, namReadModels(ops, std::nullopt));
  // No reply is scripted on this wire, so the list request has to run out of time before the error
  // appears.
  clock->advance(60s);
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->error, "NAM models: the pedal did not send its model list (12 29)");
  EXPECT_TRUE(out->errorAs<NamStateError>());
}

TEST(NamBackupReads, OneModelAndAFileId) {
  StoreOnPedal p;
  const Bytes four = otherFile(6, "Four");
  p.store().setSlot(3, dspOf(four), mcuOf(four), "Four");
  Bytes bad = four;
  // This time the damage is in the DSP page, so together with the backup test both halves are
  // covered.
  bad[300] ^= 0xFF;
  p.store().setSlot(5, dspOf(bad), mcuOf(bad), "Bad");

  auto one = p.run(namReadOneModel(p.ops, 4, "Four"));
  // The result is a pair: the model on success, otherwise a message in second.
  ASSERT_TRUE(one->value->first);
  EXPECT_EQ(one->value->first->nam3(), joined(namNormalizePage(dspOf(four)), namNormalizePage(mcuOf(four))));
  EXPECT_EQ(one->value->second, std::nullopt);
  auto none = p.run(namReadOneModel(p.ops, 9, "Nine"));
  EXPECT_EQ(none->value->second, "NAM slot 09 holds no complete model");
  auto damaged = p.run(namReadOneModel(p.ops, 6, "Bad"));
  EXPECT_FALSE(damaged->value->first);
  EXPECT_EQ(damaged->value->second->rfind("the model of NAM slot 06 does not check out (", 0), 0u);

  EXPECT_EQ(*p.run(namReadFileId(p.ops, 4))->value, nam_a2r::parseNam3(four).fileId);
  // Nothing was stored in slot 1 by this test; the mock pedal starts with the factory model there.
  EXPECT_EQ(*p.run(namReadFileId(p.ops, 1))->value, kNamFactoryModelId);
  // An empty slot gives no id, not an error.
  EXPECT_EQ(*p.run(namReadFileId(p.ops, 9))->value, std::nullopt);
}

}  // namespace
}  // namespace zumbralo
