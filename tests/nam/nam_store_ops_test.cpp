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
#include "zumbralo/model/nam_records.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::PedalHarness;

// A virtual NAM pedal, a session on it and the operations under test, all on one virtual clock, so
// minutes of pedal time pass at once. The session and the operations write to the same log. Their
// callbacks hold this, so an object of this class must stay where it was built.
class NamStoreOpsOnPedal {
 public:
  // The image picks the store the pedal plays: m1l keeps models and counts uploads, m1j keeps them
  // but cuts long names in its list, and m1i has no store.
  explicit NamStoreOpsOnPedal(NamMockImage image = NamMockImage::m1l)
      : h([image](auto c) { return MockQorPedal::namQor(c, false, false, image); }),
        session(QorSession::forLink(h.pedal, h.clock, QorLinkTiming::usb(),
                                    [this](const std::string& l) { log.push_back(l); })),
        ops(session, h.clock, [this](const std::string& l) { log.push_back(l); }) {}

  // Starts the task, moves the clock on and hands over its value. An exception from the task is
  // thrown again as a runtime_error, so the test stops there and does not read a value that was
  // never set.
  template <typename T>
  T run(QCoro::Task<T> task) {
    auto out = test_support::start(h.clock, std::move(task));
    // Waits and time-outs inside the task pass during this call, and the task has to end within
    // these 300 virtual seconds.
    h.clock->advance(300s);
    EXPECT_TRUE(out->done);
    if (!out->error.empty()) throw std::runtime_error(out->error);
    return std::move(*out->value);
  }

  // 11 25 messages the store has taken, as its link counter tells (m1l only).
  int uploadsTaken() {
    const auto heard = h.exchange(namLinkStatusRequest(), 10ms);
    // Silence gives -1, so a pedal that did not answer is not taken for one with no uploads.
    return heard.empty() ? -1 : heard.back().message.at(18);
  }

  bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

  // The order matters: members are built from top to bottom, the session needs the harness, and
  // the operations need the session. The log comes before both of its writers.
  PedalHarness h;
  std::vector<std::string> log;
  QorSession session;
  NamStoreOps ops;
};

// Only the name differs from the demo, so the file id stays the same.
Bytes otherModel(const std::string& name) { return nam_a2r::renameNam3(namFactoryModel(), name); }

TEST(NamStoreOps, AnUploadToSlotFiveIsRecutSentCheckedAndReadBack) {
  NamStoreOpsOnPedal p;
  std::vector<std::pair<int, int>> progress;
  // The model carries one name and the upload asks for another; the name asked for has to win in
  // the list and in the stored file.
  const NamOpResult r =
      p.run(p.ops.upload(5, otherModel("Something else"), "Plexi", [&](int d, int t) { progress.push_back({d, t}); }));
  EXPECT_EQ(r, (NamOpResult{true, "Slot 05: \"Plexi\" loaded", false}));
  EXPECT_TRUE(p.logged("NAM upload slot 5: re-cut [11, 14, 20] -> [14, 14, 20]"));
  EXPECT_TRUE(p.logged("NAM upload slot 5: MCU page stored"));
  EXPECT_TRUE(p.logged("NAM upload slot 5: DSP page forwarded to the DSP; last upload completed by the DSP"));
  // %X writes the id in capitals without leading zeros. It is still the demo's id, so neither the
  // new name nor the re-cut changes it.
  EXPECT_TRUE(p.logged("NAM upload slot 5: \"Plexi\" " + [] {
    char b[16];
    std::snprintf(b, sizeof b, "%X", kNamFactoryModelId);
    return std::string(b);
  }() + " in"));
  ASSERT_FALSE(progress.empty());
  // Progress counts up to a total known from the start: the first report is 1 of 440 and the last
  // is 440 of 440.
  EXPECT_EQ(progress.back(), std::make_pair(440, 440));
  EXPECT_EQ(progress.front(), std::make_pair(1, 440));

  const auto names = p.run(p.ops.readNames());
  ASSERT_TRUE(names);
  // The list counts from zero, so slot 5 is at index 4.
  EXPECT_EQ(names->at(4), (NamSlotName{5, true, "Plexi"}));
  const auto model = p.run(p.ops.readModel(5));
  ASSERT_TRUE(model);
  const nam_a2r::Nam3File file = nam_a2r::parseNam3(*model);
  EXPECT_EQ(file.name, "Plexi");
  // The model read back has the split it was re-cut to, not the one it was given with.
  EXPECT_EQ(file.split, (std::array<int, 3>{14, 14, 20}));
  // An empty slot is no error: the read gives no model.
  EXPECT_FALSE(p.run(p.ops.readModel(6)));
}

TEST(NamStoreOps, SlotOneOfAStoreWithTheDemoInRom) {
  NamStoreOpsOnPedal p;
  EXPECT_EQ(p.run(p.ops.upload(1, namFactoryModel(), "NAM A2 demo")),
            (NamOpResult{true, "Slot 01 is the built-in NAM A2 demo: nothing to load", false}));
  // The demo is known by its file id, so another split and another name still count as the
  // built-in model.
  EXPECT_EQ(p.run(p.ops.upload(1, nam_a2r::resplitNam3(namFactoryModel(), {12, 14, 20}), "Other")),
            (NamOpResult{true, "Slot 01 is the built-in NAM A2 demo: nothing to load", false}));
  // The results above report success, yet the counter shows that the store took no upload.
  EXPECT_EQ(p.uploadsTaken(), 0);
}

TEST(NamStoreOps, AStoreWithoutModelsRefusesBeforeAnyPage) {
  NamStoreOpsOnPedal p(NamMockImage::m1i);
  // The refusal carries its reason as a value besides the text, and no second attempt is suggested
  // because the build itself lacks the store.
  EXPECT_EQ(p.run(p.ops.upload(5, namFactoryModel(), "Plexi")),
            (NamOpResult{false,
                         "This NAM Qor build cannot store models yet (its DSP has no model store). Update the pedal to "
                         "a NAM Qor with model upload; nothing was sent.",
                         false, NamStoreRefusal::noStore}));
  EXPECT_TRUE(p.logged("NAM upload slot 5: refused by the app, store info none"));
}

TEST(NamStoreOps, ALongNameCutByTheListIsRepairedByOneRename) {
  NamStoreOpsOnPedal p(NamMockImage::m1j);
  const std::string name = "Twenty characters ok";
  // The length is what the test rests on: 20 characters are more than the 15 that this pedal's
  // list shows.
  ASSERT_EQ(name.size(), 20u);
  const NamOpResult r = p.run(p.ops.upload(7, namFactoryModel(), name));
  EXPECT_EQ(r, (NamOpResult{true, "Slot 07: \"" + name + "\" loaded", false}));
  // The list gives "Twenty characte", the first 15 characters. The upload takes that as a cut and
  // sends the full name again with one 11 29.
  EXPECT_TRUE(p.logged("NAM upload slot 7: the list shows \"Twenty characte\": 11 29 with the full name"));

  NamStoreOpsOnPedal q(NamMockImage::m1j);
  // Exactly 15 characters fit the list, so the name comes back whole and no rename may follow.
  EXPECT_TRUE(q.run(q.ops.upload(7, namFactoryModel(), "Fifteen chars!!")).ok);
  EXPECT_EQ(std::count_if(q.log.begin(), q.log.end(), [](const std::string& l) { return l.find("11 29") != std::string::npos; }), 0);
}

TEST(NamStoreOps, RenameAndClear) {
  NamStoreOpsOnPedal p;
  EXPECT_EQ(p.run(p.ops.rename(1, "Mine")), (NamOpResult{false, "Rename not done: refused.", false}));
  // Quotes and blanks are cleaned away and nothing is left. This refusal has its own reason value,
  // unlike the ones around it that only say refused.
  EXPECT_EQ(p.run(p.ops.rename(3, " \"` ")), (NamOpResult{false, "The name is empty.", false, NamStoreRefusal::emptyName}));
  EXPECT_EQ(p.run(p.ops.remove(1)), (NamOpResult{false, "Not cleared: refused.", false}));
  // From here the steps build on each other: slot 4 is filled, renamed and cleared, and then has
  // to behave as empty for both a read and a rename.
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
  // The last report is the total itself, so a progress bar driven by it reaches its end even when
  // no preset answers.
  EXPECT_EQ(done.back(), 50);
  // A pedal without stored records stays silent: every preset is skipped, each still counted.
  EXPECT_TRUE(usage.empty());
  // The map goes from preset index to slot. Indexes 0 and 6 play slot 3 and are shown counting
  // from one, as P01 and P07; index 2 plays slot 4 and is left out.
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
      // Messages other than a 12 38 chunk request get no answer and are not counted.
      if (m.size() < 5 || m[0] != 0x12 || m[1] != 0x38) return;
      ++requests;
      const int chunk = m[4];
      // The count is kept for each chunk. With busyFirst at 6, a chunk's first six requests are
      // answered busy and the seventh gets the data.
      const bool busy = busyOf[chunk]++ < busyFirst;
      // Status 3 means busy and 0 comes with data. The request holds the slot counted from zero,
      // so one is added for the reply.
      wire->pushAfter(4ms, busy ? buildNamDspReadReply(m[3] + 1, chunk, 3)
                                : buildNamDspReadReply(m[3] + 1, chunk, 0, Bytes(namChunkLength(chunk), 0x11)));
    };
  }
  // Built in this order: the wire needs the clock, the session needs both, and the operations need
  // the session.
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
  // Every chunk is filled with 0x11, so a whole page of that byte shows that no gap was left
  // between chunks.
  EXPECT_EQ(**page->value, Bytes(kNamPageSize, 0x11));
  // The page comes in 9 chunks, and each takes 6 busy answers and one with data: 63 requests.
  EXPECT_EQ(six.requests, 9 * 7);

  BusyDsp seven(7);
  auto failed = test_support::start(seven.clock, seven.ops.readDspPage(3));
  seven.clock->advance(120s);
  ASSERT_TRUE(failed->done);
  // The seventh busy answer ends the read at chunk 0, so the count below is 7 and the other chunks
  // are never asked for.
  EXPECT_EQ(failed->error, "DSP page of slot 3, chunk 0: status 3");
  EXPECT_EQ(seven.requests, 7);
}

TEST(NamStoreOps, AnotherModelForTheDemoSlotIsRefusedBeforeAnyFrame) {
  NamStoreOpsOnPedal p;
  nam_a2r::Nam3File file = nam_a2r::parseNam3(namFactoryModel());
  // The file id follows the weights, so a change to one of them makes this a different model. The
  // demo slot then has to refuse it, where a mere rename or re-cut is accepted.
  file.model.head.at(0) += 1;  // other weights: another file id
  const Bytes other = nam_a2r::packNam3(file.model, "Other", std::nullopt, file.split);
  // Without a new id the upload would report the built-in demo and the test would check the wrong
  // path.
  ASSERT_NE(nam_a2r::parseNam3(other).fileId, kNamFactoryModelId);
  EXPECT_EQ(p.run(p.ops.upload(1, other, "Other")),
            (NamOpResult{false, "Slot 01 holds the built-in demo and cannot be replaced. Pick slot 02..20.", false,
                         NamStoreRefusal::demoSlot}));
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
      // Only 12 29 FE messages of at least 31 bytes whose byte 17 has its top bit set are changed.
      // The others pass as they are, so the rest of the upload runs normally. The change is made
      // on a copy, since the pedal's message is const.
      if (out.size() >= 31 && out[0] == 0x12 && out[1] == 0x29 && out[2] == 0xFE && (out[17] & 0x80) != 0) out[17] = 0x86;
      messages_.add(out);
    });
  }
  Broadcast<Bytes>& messages() override { return messages_; }
  QCoro::Task<void> sendFrame(std::string frame) override { return pedal_->sendFrame(std::move(frame)); }
  // The session is told that this is a real link, although the pedal behind it is virtual.
  bool isMock() const override { return false; }

 protected:
  // Runs the section without a lock, which is enough here because each test runs one operation at
  // a time.
  QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> section) override { co_await section(); }

 private:
  std::shared_ptr<MockQorPedal> pedal_;
  Broadcast<Bytes> messages_;
  // Declared last and so destroyed first, before the broadcast that its listener writes to.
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
  // The text tells the user that the old model is still there and that sending again does no harm.
  // The flag after it is true here, as it is in the other failures below that ask for another
  // load.
  EXPECT_EQ(*out->value, (NamOpResult{false,
                                      "Slot 05 not loaded: the MCU -> DSP link stayed busy (the DSP page was not "
                                      "taken). The pedal keeps the model it had there. Try again (the same file is safe "
                                      "to send again).",
                                      true}));
  std::vector<std::string> waits;
  for (const std::string& l : log)
    if (l.find("link busy, DSP page again in") != std::string::npos) waits.push_back(l);
  // Ten waits are two attempts of five, so the upload as a whole is tried just twice.
  ASSERT_EQ(waits.size(), 10u);  // five per attempt
  EXPECT_EQ(waits[0], "NAM upload slot 5: link busy, DSP page again in 300 ms");
  // The waits grow within an attempt, from 300 ms before the first resend to 4000 ms before the
  // fifth.
  EXPECT_EQ(waits[4], "NAM upload slot 5: link busy, DSP page again in 4000 ms");
  // The line for the second try names the reason the first one failed.
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "NAM upload slot 5: try 2 (the MCU -> DSP link stayed busy (the DSP page was not taken))"),
            log.end());
}

}  // namespace
}  // namespace zumbralo

namespace zumbralo {
namespace {

// The virtual NAM pedal behind a link that may change or drop each message the pedal sends.
class FilteredPedalWire final : public QorWire {
 public:
  using Filter = std::function<std::optional<Bytes>(Bytes)>;
  FilteredPedalWire(std::shared_ptr<MockQorPedal> pedal, Filter filter)
      : pedal_(std::move(pedal)), filter_(std::move(filter)) {
    // The filter gets a copy of each message. What it returns is passed on, and an empty result
    // means that the message is lost on the way to the session.
    subscription_ = pedal_->messages().listen([this](const Bytes& m) {
      if (std::optional<Bytes> out = filter_(m)) messages_.add(*out);
    });
  }
  Broadcast<Bytes>& messages() override { return messages_; }
  QCoro::Task<void> sendFrame(std::string frame) override { return pedal_->sendFrame(std::move(frame)); }
  bool isMock() const override { return false; }

 protected:
  QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> section) override { co_await section(); }

 private:
  std::shared_ptr<MockQorPedal> pedal_;
  Filter filter_;
  Broadcast<Bytes> messages_;
  Subscription subscription_;
};

bool startsWith(const Bytes& m, std::initializer_list<std::uint8_t> head) {
  // The length is compared first, so a message shorter than the head is never read past its end.
  return m.size() >= head.size() && std::equal(head.begin(), head.end(), m.begin());
}

// The virtual pedal behind a filter, with the operations on top. Unlike the class above, the
// session gets no log callback here: the log holds the lines of the operations alone, so a test
// can compare it whole.
struct FilteredStore {
  explicit FilteredStore(FilteredPedalWire::Filter filter)
      : pedal(MockQorPedal::namQor(clock, false, false)),
        wire(std::make_shared<FilteredPedalWire>(pedal, std::move(filter))),
        session(QorSession::forLink(wire, clock, QorLinkTiming::usb())),
        ops(session, clock, [this](const std::string& l) { log.push_back(l); }) {}

  // Gives back the outcome and not just the value, so a test can also read the time at which the
  // task ended. The limit is virtual time and passes in full even if the task ends sooner.
  template <typename T>
  std::shared_ptr<test_support::Outcome<T>> run(QCoro::Task<T> task, Millis limit = 600s) {
    auto out = test_support::start(clock, std::move(task));
    clock->advance(limit);
    EXPECT_TRUE(out->done);
    EXPECT_EQ(out->error, "");
    return out;
  }

  // The clock comes first, because the pedal, the session and the operations are all built from
  // it.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<MockQorPedal> pedal;
  std::shared_ptr<FilteredPedalWire> wire;
  std::vector<std::string> log;
  QorSession session;
  NamStoreOps ops;
};

TEST(NamStoreOps, AClearTheListDoesNotShowFailsAfterThreeSeconds) {
  // The list keeps showing slot 4 used, or does not come at all once the model is in.
  for (const bool silent : {false, true}) {
    bool cleared = false;
    FilteredStore s([&](Bytes m) -> std::optional<Bytes> {
      // Nothing is touched until the upload is in, since the upload reads the list too and has to
      // succeed.
      if (!cleared || !startsWith(m, {0x12, 0x29, 0x01})) return m;
      if (silent) return std::nullopt;
      // The list has a head of 4 bytes and then 32 bytes a slot. Slot 4 is the fourth entry, so
      // its used flag is at 4 + 3 * 32 = 100.
      m[4 + 3 * 32] = 1;
      return m;
    });
    ASSERT_TRUE(s.run(s.ops.upload(4, namFactoryModel(), "Four"))->value->ok);
    cleared = true;
    // The clock has already moved on by the whole limit of the upload, so the time of the clear is
    // measured from here.
    const Millis from = s.clock->now();
    auto out = s.run(s.ops.remove(4), 20s);
    EXPECT_EQ(*out->value, (NamOpResult{false, "The pedal still lists the model. Read the list again.", false}))
        << silent;
    // The clear looks at the list again for about three seconds before it gives up. The upper
    // bound shows that a silent pedal does not stretch this much.
    EXPECT_GE(out->at - from, 3000ms) << silent;
    EXPECT_LE(out->at - from, 5000ms) << silent;
  }
}

TEST(NamStoreOps, TheReadBackIgnoresTheStoresTrailerOnly) {
  // Chunk 8 of the MCU page carries page bytes 3680..4095 after the 6-byte head of its reply.
  const auto changing = [](std::size_t pageByte) {
    return [pageByte](Bytes m) -> std::optional<Bytes> {
      // Only the reply that carries chunk 8 is changed, in one byte. Page byte 4080 is at 6 + 4080
      // - 3680 = 406 in the message, and 4095 is at 421, its last byte.
      if (startsWith(m, {0x12, 0x29, 0xFF}) && m.size() == 6 + 416 && m[4] == 8) m[6 + pageByte - 3680] ^= 0xA5;
      return m;
    };
  };
  // The first byte of the trailer. Together with 4095 below it marks the 16 bytes, 4080 to 4095,
  // that the comparison leaves out.
  FilteredStore trailer(changing(4080));
  EXPECT_EQ(*trailer.run(trailer.ops.upload(5, namFactoryModel(), "Plexi"))->value,
            (NamOpResult{true, "Slot 05: \"Plexi\" loaded", false}));
  FilteredStore last(changing(4095));
  EXPECT_TRUE(last.run(last.ops.upload(5, namFactoryModel(), "Plexi"))->value->ok);

  // The last byte that is compared. One step below the trailer a difference already fails the
  // upload, although the list shows the name.
  FilteredStore body(changing(4079));
  EXPECT_EQ(*body.run(body.ops.upload(5, namFactoryModel(), "Plexi"))->value,
            (NamOpResult{false,
                         "Slot 05 lists \"Plexi\" but the check of the stored model failed (MCU page read back differs "
                         "at byte 4079). Load it again.",
                         true}));
  EXPECT_NE(std::find(body.log.begin(), body.log.end(), "NAM upload slot 5: MCU page read back differs at byte 4079"),
            body.log.end());
}

TEST(NamStoreOps, ASilentStoreCheckSendsNothing) {
  FilteredStore s([](Bytes m) -> std::optional<Bytes> {
    // The pedal does get the question; only its answer is dropped.
    if (startsWith(m, {0x12, 0x1E})) return std::nullopt;
    return m;
  });
  auto out = s.run(s.ops.upload(5, namFactoryModel(), "Plexi"));
  EXPECT_EQ(*out->value,
            (NamOpResult{false, "The pedal did not answer the model store check; nothing was sent. Try again.", true,
                         NamStoreRefusal::noStoreAnswer}));
  // The whole log is this one line, so no page was started after the silence.
  EXPECT_EQ(s.log, std::vector<std::string>{"NAM upload slot 5: no answer to 12 1E 07"});
  // Looks into the virtual pedal's store itself and not through the link.
  EXPECT_FALSE(s.pedal->namStore()->dspPage(4));
  // Two questions of the session's read time-out each.
  EXPECT_EQ(out->at, 3000ms);
}

TEST(NamStoreOps, TheScanFindsTheSlotsStoredPresetsPlay) {
  NamStoreOpsOnPedal p;
  // Stores a preset through the pedal's own message: 11 4F, the index in four bytes, then the
  // record without its first four bytes, whose place the index takes.
  const auto store = [&](int index, const Bytes& record) {
    Bytes message{0x11, 0x4F};
    const Bytes at = QorProtocol::u32(static_cast<std::uint32_t>(index));
    message.insert(message.end(), at.begin(), at.end());
    message.insert(message.end(), record.begin() + 4, record.end());
    p.h.exchange(message);
  };
  const QorPresetRecord base = namFactoryRecord(0, false);
  const auto onSlot = [&](int slot) {
    // A copy of the factory preset's ids, in which only position 9 is changed, the one that holds
    // the model.
    std::vector<std::uint32_t> ids = base.ids();
    ids[9] = namModelId(slot);
    return base.copyWith({.ids = ids}).encode();
  };
  std::vector<std::uint32_t> other = base.ids();
  // An id that belongs to no NAM slot, so preset 9 is stored and read but must not appear in the
  // result.
  other[9] = 0x0A000001;
  store(0, onSlot(3));
  store(6, onSlot(3));
  store(2, onSlot(20));
  store(9, base.copyWith({.ids = other}).encode());
  // Index 49 is the last of the 50 presets, so a scan that stops one short would miss it. Slots 1
  // and 20 cover both ends of the store.
  store(49, onSlot(1));
  const std::map<int, int> usage = p.run(p.ops.scanPresets());
  // Presets without a stored record are left out, as is preset 9. The map sorts by index, so the
  // order of storing does not matter.
  EXPECT_EQ(usage, (std::map<int, int>{{0, 3}, {2, 20}, {6, 3}, {49, 1}}));
  EXPECT_EQ(namUsedBy(usage, 3), "P01, P07");
}

}  // namespace
}  // namespace zumbralo
