// The slot and clone read-back of a backup and the stored record read, over a USB-timed session
// on a scripted pedal in virtual time: chunking, busy answers, refused replies, silence and their
// log lines and failure texts.
#include "zumbralo/backup/qor_backup_runner.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/qor/scripted_qor_wire.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/model/nam_records.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// The eight-byte header ends in the data length, low byte first: 460 is written CC 01. Passing
// claimed makes that length disagree with the data that follows.
Bytes slotReply(int kind, int index, int chunk, int status, const Bytes& data, std::optional<int> claimed = {}) {
  const int n = claimed.value_or(static_cast<int>(data.size()));
  Bytes r{0x12, 0x38, static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(chunk),
          static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)};
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

// A pedal whose answer to each request is scripted by a function of the message and how often it
// was asked; none: silence.
struct ScriptedReads {
  using Answer = std::function<std::optional<Bytes>(const Bytes& request, int asked)>;
  // The callback holds this, so the object has to stay where it was built.
  explicit ScriptedReads(Answer answer) : wire(std::make_shared<testing::ScriptedQorWire>(clock)) {
    wire->pedal = [this, answer](const testing::ScriptedQorWire::Sent& s) {
      const Bytes& m = s.fragment.payload;
      ++requests;
      // Repeats are counted per exact message, starting at 0, so each chunk has a count of its
      // own, whereas requests counts everything sent.
      if (const auto reply = answer(m, asked[m]++)) wire->pushAfter(4ms, *reply);
    };
  }

  template <typename T>
  std::shared_ptr<test_support::Outcome<T>> run(QCoro::Task<T> task) {
    auto out = test_support::start(clock, std::move(task));
    // This virtual time has to outlast the slowest retries and waits, or the task would not be
    // done. Outcome keeps its own finishing time, so the surplus does no harm.
    clock->advance(300s);
    EXPECT_TRUE(out->done);
    return out;
  }

  // Members are built in the order declared: the wire needs the clock, the session needs both, and
  // the runner needs the session.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<testing::ScriptedQorWire> wire;
  std::vector<std::string> log;
  QorSession session = QorSession::forLink(wire, clock, QorLinkTiming::usb());
  QorBackupRunner runner{session, clock, [this](const std::string& l) { log.push_back(l); }};
  std::map<Bytes, int> asked;
  int requests = 0;
};

// Chunk c of `length` bytes of data, in 460-byte chunks.
ScriptedReads::Answer slotOf(std::size_t length, std::size_t lastShort = 0) {
  return [=](const Bytes& m, int) -> std::optional<Bytes> {
    if (m.size() != 5 || m[1] != 0x38) return std::nullopt;
    const std::size_t from = 460u * m[4];
    std::size_t n = std::min<std::size_t>(460, length - from);
    // Data and claimed length shrink together, so the reply is consistent in itself and only the
    // total comes out short.
    if (from + 460 >= length) n -= lastShort;
    return slotReply(m[2], m[3], m[4], 0, Bytes(n, static_cast<std::uint8_t>(m[4] + 1)));
  };
}

TEST(QorBackupReads, AnIrSlotIsFiveChunks) {
  ScriptedReads whole(slotOf(2048));
  auto ir = whole.run(whole.runner.readSlot(QorKind::ir, 3));
  ASSERT_EQ(ir->error, "");
  ASSERT_TRUE(*ir->value);
  EXPECT_EQ((*ir->value)->size(), 2048u);
  // 2048 is 4 x 460 + 208, so the last byte belongs to chunk 4, which is filled with 5.
  EXPECT_EQ((*ir->value)->at(2047), 5);
  EXPECT_EQ(whole.requests, 5);

  ScriptedReads clone(slotOf(2696));
  auto c = clone.run(clone.runner.readSlot(QorKind::clone, 1));
  EXPECT_EQ((*c->value)->size(), 2696u);
  // 2696 is 5 x 460 + 396, hence six requests.
  EXPECT_EQ(clone.requests, 6);

  ScriptedReads cut(slotOf(2048, 8));
  EXPECT_EQ(cut.run(cut.runner.readSlot(QorKind::ir, 3))->error, "User IR 3: 2040 bytes read back");
}

TEST(QorBackupReads, WhatEndsASlotRead) {
  struct Case {
    const char* what;
    ScriptedReads::Answer answer;
    std::string error;
    int requests;
    std::optional<std::string> line;
  };
  // Status 3 is the busy answer, given busyFirst times for each chunk before the final status. The
  // last of the six clone chunks, number 5, carries 396 bytes.
  const auto status = [](int s, int busyFirst = 0) {
    return [=](const Bytes& m, int asked) -> std::optional<Bytes> {
      if (asked < busyFirst) return slotReply(m[2], m[3], m[4], 3, {});
      return slotReply(m[2], m[3], m[4], s, s == 0 ? Bytes(m[4] == 5 ? 396 : 460, 1) : Bytes{});
    };
  };
  // Six busy answers per chunk are outlasted: 6 chunks x 7 requests make 42. A seventh ends the
  // read after 7 requests. Statuses 1 and 2 give no data and no error, and a reply whose length
  // does not fit is asked for three times, like silence.
  const std::vector<Case> cases = {
      {"an empty slot", status(1), "", 1, std::nullopt},
      {"six busy answers", status(0, 6), "", 42, "12 38 User Profile 2 chunk 0: status 3, retrying"},
      {"seven busy answers", status(0, 7), "User Profile 2: read-back status 3", 7, std::nullopt},
      {"a slot that holds nothing", status(2), "", 1, std::nullopt},
      {"an error status", status(9), "User Profile 2: read-back status 9", 1, std::nullopt},
      {"461 data bytes claimed",
       [](const Bytes& m, int) { return std::optional<Bytes>(slotReply(m[2], m[3], m[4], 0, Bytes(460, 1), 461)); },
       "User Profile 2: no read-back (12 38 chunk 0)", 3, "12 38: 12 38: 461 data bytes"},
      {"silence", [](const Bytes&, int) { return std::optional<Bytes>(); }, "User Profile 2: no read-back (12 38 chunk 0)",
       3, "12 38 User Profile 2 chunk 0: no complete reply, waiting for a quiet line"},
  };
  for (const Case& c : cases) {
    ScriptedReads p(c.answer);
    auto out = p.run(p.runner.readSlot(QorKind::clone, 2));
    EXPECT_EQ(out->error, c.error) << c.what;
    if (c.error.empty()) {
      // Only the case with "six" in its label has to return data, so renaming a label can change
      // what is expected.
      EXPECT_EQ(out->value->has_value(), std::string(c.what).find("six") != std::string::npos) << c.what;
    }
    EXPECT_EQ(p.requests, c.requests) << c.what;
    if (c.line) {
      EXPECT_NE(std::find(p.log.begin(), p.log.end(), *c.line), p.log.end()) << c.what;
    }
  }
}

// Past the two command bytes all is zero, so the reply can pass for the right kind but holds no
// model.
Bytes soundSnareReply(std::size_t size) {
  Bytes r(size, 0);
  r[0] = 0x12;
  r[1] = 0x25;
  return r;
}

TEST(QorBackupReads, TheSoundSnareRead) {
  ScriptedReads shortReply([](const Bytes&, int) { return std::optional<Bytes>(soundSnareReply(2769)); });
  auto none = shortReply.run(shortReply.runner.readSoundSnare(4));
  ASSERT_EQ(none->error, "");
  EXPECT_FALSE(*none->value);
  EXPECT_EQ(shortReply.log,
            std::vector<std::string>{"12 25 Sound Snare 4: no valid .clo in the reply (an empty slot?), skipped"});
  // A reply without a model counts as an answer and is not asked for again; only silence is
  // retried.
  EXPECT_EQ(shortReply.requests, 1);
  EXPECT_FALSE(qorSoundSnareModelOf(soundSnareReply(2770)));  // no clone file that checks out

  ScriptedReads silent([](const Bytes&, int) { return std::optional<Bytes>(); });
  auto failed = silent.run(silent.runner.readSoundSnare(4));
  EXPECT_EQ(failed->error, "Sound Snare 4: no read-back (12 25)");
  EXPECT_EQ(silent.requests, 3);
  // Three waits of 6 s and three quiet lines of 1.5 s.
  EXPECT_EQ(failed->at, 3 * (6000ms + 1500ms));
}

TEST(QorBackupReads, AStoredRecordIsAskedForThreeTimesAtMost) {
  const Bytes record = namFactoryRecord(3, false).encode();
  // The first request for each record gets a reply that is too short. Asked again, record 7
  // arrives whole, while record 8 meets silence.
  ScriptedReads p([&](const Bytes& m, int asked) -> std::optional<Bytes> {
    if (asked == 0) return Bytes{0x12, 0x4F, 1, 2, 3};
    Bytes r{0x12, 0x4F};
    r.insert(r.end(), record.begin(), record.end());
    return m[2] == 7 ? std::optional<Bytes>(r) : std::nullopt;
  });
  auto got = p.run(p.runner.readRecord(7));
  ASSERT_TRUE(*got->value);
  EXPECT_EQ(**got->value, record);
  ASSERT_EQ(p.log.size(), 1u);
  // Only the start of the line is fixed, as the rest is the reason text.
  EXPECT_EQ(p.log[0].rfind("12 4F 7: ", 0), 0u);
  auto none = p.run(p.runner.readRecord(8));
  // A record that never arrives is an empty value, which the caller has to check for.
  EXPECT_FALSE(*none->value);
}

}  // namespace
}  // namespace zumbralo
