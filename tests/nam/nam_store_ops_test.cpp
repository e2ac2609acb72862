// The model store's operations over a USB-timed Qor session on the virtual NAM pedals, in virtual
// time: uploads with their log lines and refusals, renames, clears, reads of both pages and the
// preset scan.
#include "zumbralo/nam/nam_store_ops.h"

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

class NamStoreOpsOnPedal {
 public:
  explicit NamStoreOpsOnPedal(NamMockImage image = NamMockImage::m1l)
      : h([image](auto c) { return MockQorPedal::namQor(c, false, false, image); }),
        session(QorSession::forLink(h.pedal, h.clock, QorLinkTiming::usb(),
                                    [this](const std::string& l) { log.push_back(l); })),
        ops(session, h.clock, [this](const std::string& l) { log.push_back(l); }) {}

  template <typename T>
  T run(QCoro::Task<T> task) {
    auto out = test_support::start(h.clock, std::move(task));
    h.clock->advance(300s);
    EXPECT_TRUE(out->done);
    if (!out->error.empty()) throw std::runtime_error(out->error);
    return std::move(*out->value);
  }

  // 11 25 messages the store has taken, as its link counter tells (m1l only).
  int uploadsTaken() {
    const auto heard = h.exchange(namLinkStatusRequest(), 10ms);
    return heard.empty() ? -1 : heard.back().message.at(18);
  }

  bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

  PedalHarness h;
  std::vector<std::string> log;
  QorSession session;
  NamStoreOps ops;
};

Bytes otherModel(const std::string& name) { return nam_a2r::renameNam3(namFactoryModel(), name); }

TEST(NamStoreOps, AnUploadToSlotFiveIsRecutSentCheckedAndReadBack) {
  NamStoreOpsOnPedal p;
  std::vector<std::pair<int, int>> progress;
  const NamOpResult r =
      p.run(p.ops.upload(5, otherModel("Something else"), "Plexi", [&](int d, int t) { progress.push_back({d, t}); }));
  EXPECT_EQ(r, (NamOpResult{true, "Slot 05: \"Plexi\" loaded", false}));
  EXPECT_TRUE(p.logged("NAM upload slot 5: re-cut [11, 14, 20] -> [14, 14, 20]"));
  EXPECT_TRUE(p.logged("NAM upload slot 5: MCU page stored"));
  EXPECT_TRUE(p.logged("NAM upload slot 5: DSP page forwarded to the DSP; last upload completed by the DSP"));
  EXPECT_TRUE(p.logged("NAM upload slot 5: \"Plexi\" " + [] {
    char b[16];
    std::snprintf(b, sizeof b, "%X", kNamFactoryModelId);
    return std::string(b);
  }() + " in"));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), std::make_pair(440, 440));
  EXPECT_EQ(progress.front(), std::make_pair(1, 440));

  const auto names = p.run(p.ops.readNames());
  ASSERT_TRUE(names);
  EXPECT_EQ(names->at(4), (NamSlotName{5, true, "Plexi"}));
  const auto model = p.run(p.ops.readModel(5));
  ASSERT_TRUE(model);
  const nam_a2r::Nam3File file = nam_a2r::parseNam3(*model);
  EXPECT_EQ(file.name, "Plexi");
  EXPECT_EQ(file.split, (std::array<int, 3>{14, 14, 20}));
  EXPECT_FALSE(p.run(p.ops.readModel(6)));
}

TEST(NamStoreOps, SlotOneOfAStoreWithTheDemoInRom) {
  NamStoreOpsOnPedal p;
  EXPECT_EQ(p.run(p.ops.upload(1, namFactoryModel(), "NAM A2 demo")),
            (NamOpResult{true, "Slot 01 is the built-in NAM A2 demo: nothing to load", false}));
  EXPECT_EQ(p.run(p.ops.upload(1, nam_a2r::resplitNam3(namFactoryModel(), {12, 14, 20}), "Other")),
            (NamOpResult{true, "Slot 01 is the built-in NAM A2 demo: nothing to load", false}));
  EXPECT_EQ(p.uploadsTaken(), 0);
}

TEST(NamStoreOps, AStoreWithoutModelsRefusesBeforeAnyPage) {
  NamStoreOpsOnPedal p(NamMockImage::m1i);
  EXPECT_EQ(p.run(p.ops.upload(5, namFactoryModel(), "Plexi")),
            (NamOpResult{false,
                         "This NAM Qor build cannot store models yet (its DSP has no model store). Update the pedal to "
                         "a NAM Qor with model upload; nothing was sent.",
                         false}));
  EXPECT_TRUE(p.logged("NAM upload slot 5: refused by the app, store info none"));
}

TEST(NamStoreOps, ALongNameCutByTheListIsRepairedByOneRename) {
  NamStoreOpsOnPedal p(NamMockImage::m1j);
  const std::string name = "Twenty characters ok";
  ASSERT_EQ(name.size(), 20u);
  const NamOpResult r = p.run(p.ops.upload(7, namFactoryModel(), name));
  EXPECT_EQ(r, (NamOpResult{true, "Slot 07: \"" + name + "\" loaded", false}));
  EXPECT_TRUE(p.logged("NAM upload slot 7: the list shows \"Twenty characte\": 11 29 with the full name"));

  NamStoreOpsOnPedal q(NamMockImage::m1j);
  EXPECT_TRUE(q.run(q.ops.upload(7, namFactoryModel(), "Fifteen chars!!")).ok);
  EXPECT_EQ(std::count_if(q.log.begin(), q.log.end(), [](const std::string& l) { return l.find("11 29") != std::string::npos; }), 0);
}

TEST(NamStoreOps, RenameAndClear) {
  NamStoreOpsOnPedal p;
  EXPECT_EQ(p.run(p.ops.rename(1, "Mine")), (NamOpResult{false, "Rename not done: refused.", false}));
  EXPECT_EQ(p.run(p.ops.rename(3, " \"` ")), (NamOpResult{false, "The name is empty.", false}));
  EXPECT_EQ(p.run(p.ops.remove(1)), (NamOpResult{false, "Not cleared: refused.", false}));
  ASSERT_TRUE(p.run(p.ops.upload(4, namFactoryModel(), "Four")).ok);
  EXPECT_EQ(p.run(p.ops.rename(4, "Fourth")), (NamOpResult{true, "Slot 04 renamed \"Fourth\"", false}));
  EXPECT_EQ(p.run(p.ops.remove(4)), (NamOpResult{true, "Slot 04 cleared", false}));
  EXPECT_FALSE(p.run(p.ops.readModel(4)));
  // The rename of a slot without a model is refused by the store.
  EXPECT_EQ(p.run(p.ops.rename(4, "Gone")), (NamOpResult{false, "Rename not done: refused.", false}));
}

TEST(NamStoreOps, PresetScanAndUsers) {
  NamStoreOpsOnPedal p;
  std::vector<int> done;
  const std::map<int, int> usage = p.run(p.ops.scanPresets([&](int d, int t) {
    EXPECT_EQ(t, 50);
    done.push_back(d);
  }));
  EXPECT_EQ(done.size(), 50u);
  EXPECT_EQ(done.back(), 50);
  // A pedal without stored records stays silent: every preset is skipped, each still counted.
  EXPECT_TRUE(usage.empty());
  EXPECT_EQ(namUsedBy({{0, 3}, {6, 3}, {2, 4}}, 3), "P01, P07");
  EXPECT_EQ(namUsedBy({{2, 4}}, 3), "");
}

}  // namespace
}  // namespace zumbralo

namespace zumbralo {
namespace {

// A DSP page read on a pedal that answers each 12 38 chunk request busy `busyFirst` times, then
// with the chunk's data.
struct BusyDsp {
  explicit BusyDsp(int busyFirst) : wire(std::make_shared<testing::ScriptedQorWire>(clock)) {
    wire->pedal = [this, busyFirst](const testing::ScriptedQorWire::Sent& s) {
      const Bytes& m = s.fragment.payload;
      if (m.size() < 5 || m[0] != 0x12 || m[1] != 0x38) return;
      ++requests;
      const int chunk = m[4];
      const bool busy = busyOf[chunk]++ < busyFirst;
      wire->pushAfter(4ms, busy ? buildNamDspReadReply(m[3] + 1, chunk, 3)
                                : buildNamDspReadReply(m[3] + 1, chunk, 0, Bytes(namChunkLength(chunk), 0x11)));
    };
  }
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<testing::ScriptedQorWire> wire;
  QorSession session = QorSession::forLink(wire, clock, QorLinkTiming::usb());
  NamStoreOps ops{session, clock};
  std::map<int, int> busyOf;
  int requests = 0;
};

TEST(NamStoreOps, ABusyDspIsAskedAgainSixTimesAtMost) {
  BusyDsp six(6);
  auto page = test_support::start(six.clock, six.ops.readDspPage(3));
  six.clock->advance(120s);
  ASSERT_TRUE(page->done);
  EXPECT_EQ(page->error, "");
  ASSERT_TRUE(page->value && *page->value);
  EXPECT_EQ(**page->value, Bytes(kNamPageSize, 0x11));
  EXPECT_EQ(six.requests, 9 * 7);

  BusyDsp seven(7);
  auto failed = test_support::start(seven.clock, seven.ops.readDspPage(3));
  seven.clock->advance(120s);
  ASSERT_TRUE(failed->done);
  EXPECT_EQ(failed->error, "DSP page of slot 3, chunk 0: status 3");
  EXPECT_EQ(seven.requests, 7);
}

TEST(NamStoreOps, AnotherModelForTheDemoSlotIsRefusedBeforeAnyFrame) {
  NamStoreOpsOnPedal p;
  nam_a2r::Nam3File file = nam_a2r::parseNam3(namFactoryModel());
  file.model.head.at(0) += 1;  // other weights: another file id
  const Bytes other = nam_a2r::packNam3(file.model, "Other", std::nullopt, file.split);
  ASSERT_NE(nam_a2r::parseNam3(other).fileId, kNamFactoryModelId);
  EXPECT_EQ(p.run(p.ops.upload(1, other, "Other")),
            (NamOpResult{false, "Slot 01 holds the built-in demo and cannot be replaced. Pick slot 02..20.", false}));
  EXPECT_EQ(p.uploadsTaken(), 0);
}

}  // namespace
}  // namespace zumbralo

namespace zumbralo {
namespace {

// The virtual pedal behind a link whose DSP verdicts all read "link busy".
class BusyLinkWire final : public QorWire {
 public:
  explicit BusyLinkWire(std::shared_ptr<MockQorPedal> pedal) : pedal_(std::move(pedal)) {
    subscription_ = pedal_->messages().listen([this](const Bytes& m) {
      Bytes out = m;
      if (out.size() >= 31 && out[0] == 0x12 && out[1] == 0x29 && out[2] == 0xFE && (out[17] & 0x80) != 0) out[17] = 0x86;
      messages_.add(out);
    });
  }
  Broadcast<Bytes>& messages() override { return messages_; }
  QCoro::Task<void> sendFrame(std::string frame) override { return pedal_->sendFrame(std::move(frame)); }
  bool isMock() const override { return false; }

 protected:
  QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> section) override { co_await section(); }

 private:
  std::shared_ptr<MockQorPedal> pedal_;
  Broadcast<Bytes> messages_;
  Subscription subscription_;
};

TEST(NamStoreOps, ADspPageTheBusyLinkNeverTakesFailsAfterFiveResends) {
  auto clock = std::make_shared<VirtualClock>();
  auto wire = std::make_shared<BusyLinkWire>(MockQorPedal::namQor(clock, false, false));
  std::vector<std::string> log;
  QorSession session = QorSession::forLink(wire, clock, QorLinkTiming::usb());
  NamStoreOps ops(session, clock, [&](const std::string& l) { log.push_back(l); });
  auto out = test_support::start(clock, ops.upload(5, namFactoryModel(), "Plexi"));
  clock->advance(600s);
  ASSERT_TRUE(out->done);
  ASSERT_EQ(out->error, "");
  EXPECT_EQ(*out->value, (NamOpResult{false,
                                      "Slot 05 not loaded: the MCU -> DSP link stayed busy (the DSP page was not "
                                      "taken). The pedal keeps the model it had there. Try again (the same file is safe "
                                      "to send again).",
                                      true}));
  std::vector<std::string> waits;
  for (const std::string& l : log)
    if (l.find("link busy, DSP page again in") != std::string::npos) waits.push_back(l);
  ASSERT_EQ(waits.size(), 10u);  // five per attempt
  EXPECT_EQ(waits[0], "NAM upload slot 5: link busy, DSP page again in 300 ms");
  EXPECT_EQ(waits[4], "NAM upload slot 5: link busy, DSP page again in 4000 ms");
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "NAM upload slot 5: try 2 (the MCU -> DSP link stayed busy (the DSP page was not taken))"),
            log.end());
}

}  // namespace
}  // namespace zumbralo
