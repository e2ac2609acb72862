/*
 * Runs a device service against a scripted pedal in virtual time and checks which frames go out,
 * at what moment, and what the caller gets back. The frame tests call static helpers and need no
 * service. The fixture tests open the link first, start a task, move the clock, and then read the
 * task's outcome together with the frames the pedal received, the service's counters, its traffic
 * entries and its logs. Limits are pinned by stopping 1 ms short of them and then stepping over,
 * so a changed time-out or delay shows up as a failed expectation on one side or the other.
 */
#include "zumbralo/device/device_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/device/device_service_fixture.h"
#include "zumbralo/protocol/qor_protocol.h"

namespace zumbralo::device_test {
namespace {

// Lets replies be compared as message bytes instead of frame text. None stays none, so comparing a
// missing reply with expected bytes fails the expectation instead of reading an empty optional.
std::optional<Bytes> messageOf(const std::optional<std::string>& frame) {
  if (!frame) return std::nullopt;
  return QorProtocol::appMessageOfFrame(*frame);
}

// Finished without failing, and without a reply.
template <typename T>
bool yieldedNone(const Outcome<std::optional<T>>& out) {
  // The value is an optional inside an optional: the outer one is set once the task has returned,
  // the inner one holds the reply. A task that is still waiting, one that failed and one that got
  // a reply therefore give false here.
  return out.done && out.error.empty() && out.value && !*out.value;
}

// Reduces a request to whether it got a reply, so that requests with different reply types (a
// frame, an index, a list of names) fit into one table of calls. The task is taken by value, so
// the coroutine owns it for as long as it waits.
template <typename T>
QCoro::Task<bool> answered(QCoro::Task<std::optional<T>> task) {
  const std::optional<T> reply = co_await std::move(task);
  co_return reply.has_value();
}

// ---- frame tests ----

TEST(DeviceServiceFrames, FixedRequestFramesAreTheFramesOfTheirMessages) {
  struct Case {
    std::string frame;
    Bytes message;
  };
  // Each row pairs a frame constant or builder with the message it should carry; the loop below
  // rebuilds the frame from that message and compares the texts.
  const Case cases[] = {
      {DeviceService::sessionFrame, {0x12, 0x30}},
      {DeviceService::globalSettingsFrame, {0x12, 0x10}},
      {DeviceService::presetNamesFrame, {0x12, 0x40}},
      {DeviceService::stateDumpFrame, {0x12, 0x41}},
      {DeviceService::userIrNamesFrame, {0x12, 0x20}},
      {DeviceService::userCloneNamesFrame, {0x12, 0x24}},
      {DeviceService::presetNamesWithFactoryFrame(), {0x12, 0x40, 0x01}},
      {DeviceService::currentPresetFrame(), {0x12, 0x43}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    std::string upper = c.frame;
    // The constants may be in either case while the builder writes upper case, so case is levelled
    // first. The cast to unsigned char is needed because toupper is undefined for negative values.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The builder recomputes the checksum, so a mistyped constant shows here.
    EXPECT_EQ(upper, SysexChunkUpload::frame(1, 0, c.message));
  }
  // The comparison above is blind to case, so the lower-case spelling of this frame is pinned
  // separately.
  EXPECT_TRUE(DeviceService::presetNamesWithFactoryFrame().starts_with("8080f0"));
}

// The kind follows from the frame text and from the context. Being a read takes more than the
// bytes 12 41: the same message framed as one of three chunks counts as a write, and so does text
// that is not valid hex. An essential context overrides both kinds.
TEST(DeviceServiceFrames, KindOfAFrame) {
  struct Case {
    const char* what;
    std::string frame;
    WorkContext context;
    LinkSendKind kind;
  };
  const Case cases[] = {
      {"single-chunk 12 41", DeviceService::stateDumpFrame, {}, LinkSendKind::read},
      {"lower-case read", DeviceService::presetNamesWithFactoryFrame(), {}, LinkSendKind::read},
      {"parameter write", buildParameterWriteFrame(3, 12, 0.5), {}, LinkSendKind::write},
      {"chunk of a long 12 message", SysexChunkUpload::frame(3, 0, Bytes{0x12, 0x41}), {}, LinkSendKind::write},
      {"not a frame", "8080F0ZZF7", {}, LinkSendKind::write},
      {"read in an essential section", DeviceService::stateDumpFrame, WorkContext().essential(),
       LinkSendKind::essential},
      {"write in an essential section", buildParameterWriteFrame(3, 12, 0.5), WorkContext().essential(),
       LinkSendKind::essential},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeviceService::kindOf(c.frame, c.context), c.kind) << c.what;
  }
}

// Neutral needs a single-chunk frame, a first byte of 12 and a second byte of 28, 29 or 2A;
// further bytes may follow, as in 12 29 01. The refused frames each break one of these conditions,
// and the one-byte message checks that a missing second byte is handled.
TEST(DeviceServiceFrames, OnlyTheFirmwareProbeReadsAreNeutral) {
  EXPECT_TRUE(DeviceService::isNeutral(SysexChunkUpload::frame(1, 0, Bytes{0x12, 0x28})));
  EXPECT_TRUE(DeviceService::isNeutral(SysexChunkUpload::frame(1, 0, Bytes{0x12, 0x29, 0x01})));
  EXPECT_TRUE(DeviceService::isNeutral(SysexChunkUpload::frame(1, 0, Bytes{0x12, 0x2A})));
  EXPECT_FALSE(DeviceService::isNeutral(DeviceService::sessionFrame));
  EXPECT_FALSE(DeviceService::isNeutral(SysexChunkUpload::frame(1, 0, Bytes{0x12})));
  EXPECT_FALSE(DeviceService::isNeutral(SysexChunkUpload::frame(2, 0, Bytes{0x12, 0x28})));
  EXPECT_FALSE(DeviceService::isNeutral(SysexChunkUpload::frame(1, 0, Bytes{0x11, 0x28})));
}

// A preset names reply also starts with 12, so the second command byte has to decide. The last
// check cuts the dump to its first 29 characters, which must be refused even though the text
// begins like a dump.
TEST(DeviceServiceFrames, StateDumpFrameIsRecognisedByItsCommandInAnyCase) {
  const std::string dump = SysexChunkUpload::frame(1, 0, FakePedal::stateDump());
  std::string lower = dump;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(DeviceService::isStateDumpFrame(dump));
  EXPECT_TRUE(DeviceService::isStateDumpFrame(lower));
  EXPECT_FALSE(DeviceService::isStateDumpFrame(SysexChunkUpload::frame(1, 0, FakePedal::presetNames(false))));
  EXPECT_FALSE(DeviceService::isStateDumpFrame(dump.substr(0, 29)));
}

// Without a command, a data frame of any content will do. With one, the second message byte must
// match it and the first must be 12, or 11 as well when sessionEcho is set. Frames whose command
// cannot be read, because they do not decode or hold a single byte, still count as replies; an
// acknowledgement does not.
TEST(DeviceServiceFrames, IsReplyTo) {
  auto data = [](const Bytes& message) { return DataFrame(SysexChunkUpload::frame(1, 0, message)); };
  struct Case {
    const char* what;
    std::shared_ptr<const InboundMessage> message;
    std::optional<std::uint8_t> command;
    bool sessionEcho;
    bool expected;
  };
  const Case cases[] = {
      {"an acknowledgement is no reply", AckMessage::instance(), std::nullopt, false, false},
      {"any data frame without a command", std::make_shared<DataFrame>(data({0x12, 0x10})), std::nullopt, false,
       true},
      {"the command asked", std::make_shared<DataFrame>(data({0x12, 0x10, 0x05})), 0x10, false, true},
      {"another command", std::make_shared<DataFrame>(data({0x12, 0x10})), 0x40, false, false},
      {"a write echo without sessionEcho", std::make_shared<DataFrame>(data({0x11, 0x30})), 0x30, false, false},
      {"a write echo with sessionEcho", std::make_shared<DataFrame>(data({0x11, 0x30})), 0x30, true, true},
      {"another first byte", std::make_shared<DataFrame>(data({0x14, 0x30})), 0x30, true, false},
      {"a frame that does not decode", std::make_shared<DataFrame>("8080F012F7"), 0x40, false, true},
      {"a one-byte message", std::make_shared<DataFrame>(data({0x12})), 0x40, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeviceService::isReplyTo(*c.message, c.command, c.sessionEcho), c.expected) << c.what;
  }
}

// The second argument is the command that the reply has to carry, so a well-formed clone reply is
// refused when IR names were asked for. The middle field of a parsed name is the slot's raw flag,
// which the stock slot test further down shows turned into used or unused.
TEST(QorStockNames, ReadsFiveSlotsAndRefusesOtherReplies) {
  const auto names = QorProtocol::parseStockNames(FakePedal::userNames(0x24), 0x24);
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names[0], (QorStockName{1, 0, "Clone 1"}));
  EXPECT_EQ(names[1], (QorStockName{2, 1, "Clone 2"}));
  EXPECT_EQ(names[4], (QorStockName{5, 0, "Clone 5"}));
  // Written as try and catch because the message text is checked too; the failure line is reached
  // just when nothing was thrown.
  try {
    QorProtocol::parseStockNames(FakePedal::userNames(0x24), 0x20);
    ADD_FAILURE() << "another command was accepted";
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "not a 12 20 names reply");
  }
  // One byte less leaves the fifth slot incomplete, and the whole reply is refused instead of
  // yielding four names.
  Bytes shortReply = FakePedal::userNames(0x20);
  shortReply.pop_back();
  EXPECT_THROW(QorProtocol::parseStockNames(shortReply, 0x20), FormatError);
}

// ---- requests ----

using DeviceServiceRequests = DeviceServiceFixture;

// The requests share one service and run one after the other. Their frames differ from row to row,
// so a count of 1 for a row's frame shows that it was sent once, without a repeat.
TEST_F(DeviceServiceRequests, EachRequestSendsItsFrameAndYieldsThePedalsReply) {
  open();
  struct Case {
    const char* what;
    std::function<QCoro::Task<std::optional<std::string>>(DeviceService&)> call;
    std::string request;
    Bytes reply;
  };
  const Case cases[] = {
      {"edit session", [](DeviceService& s) { return s.enterEditSession(1s); }, DeviceService::sessionFrame,
       FakePedal::session()},
      {"state dump, several chunks", [](DeviceService& s) { return s.requestStateDump(2s); },
       DeviceService::stateDumpFrame, FakePedal::stateDump()},
      {"preset names", [](DeviceService& s) { return s.requestPresetNames(false); }, DeviceService::presetNamesFrame,
       FakePedal::presetNames(false)},
      {"preset names with the factory bank", [](DeviceService& s) { return s.requestPresetNames(true); },
       DeviceService::presetNamesWithFactoryFrame(), FakePedal::presetNames(true)},
      {"user IR names", [](DeviceService& s) { return s.requestUserNames(DeviceService::userIrNamesFrame); },
       DeviceService::userIrNamesFrame, FakePedal::userNames(0x20)},
      {"user clone names", [](DeviceService& s) { return s.requestUserNames(DeviceService::userCloneNamesFrame); },
       DeviceService::userCloneNamesFrame, FakePedal::userNames(0x24)},
      {"global settings", [](DeviceService& s) { return s.requestGlobalSettings(); },
       DeviceService::globalSettingsFrame, FakePedal::globalSettings()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = start(c.call(*service));
    // Enough for the pedal to answer and well inside the shortest time-out in the table, so a
    // request that is done by now was ended by its reply.
    clock.advance(500ms);
    ASSERT_TRUE(reply->done);
    EXPECT_EQ(reply->error, "");
    ASSERT_TRUE(reply->value);
    // For the state dump this also checks the joining of chunks: the caller receives a single
    // frame whose message is the complete dump.
    EXPECT_EQ(messageOf(*reply->value), c.reply);
    EXPECT_EQ(pedal.receivedCount(c.request), 1);
  }
}

TEST_F(DeviceServiceRequests, ALongReplyIsCountedAsItsPacketsAndOneMessage) {
  open();
  auto dump = start(service->requestStateDump(2s));
  clock.advance(100ms);
  ASSERT_TRUE(dump->done);
  // The expected number comes from splitting the same dump into frames, so the test keeps holding
  // if the fake dump changes length.
  const int chunks = static_cast<int>(QorProtocol::frames(FakePedal::stateDump()).size());
  // Packets are counted as they arrive, messages once they are joined: a reply in n chunks gives n
  // packets and 1 message. The traffic log keeps one RX entry for it, labelled with the first
  // chunk (1/n), whose received field counts the chunks.
  EXPECT_EQ(service->stats().packets, chunks);
  EXPECT_EQ(service->stats().messages, 1);
  const auto rx = trafficOf("RX");
  ASSERT_EQ(rx.size(), 1u);
  EXPECT_EQ(rx[0].label, "12 41 1/" + std::to_string(chunks));
  EXPECT_EQ(rx[0].received, chunks);
}

// The low byte comes first: 05 01 gives 5 + 1 * 256 = 261, while a lone 05 gives 5.
TEST_F(DeviceServiceRequests, CurrentPresetIndexReadsOneOrTwoBytes) {
  open();
  struct Case {
    Bytes reply;
    std::optional<int> index;
  };
  const Case cases[] = {
      {{0x12, 0x43, 0x05}, 5},
      {{0x12, 0x43, 0x05, 0x01}, 261},
      {{0x12, 0x43}, std::nullopt},  // too short: ignored until the time-out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.size());
    pedal.setReply({0x12, 0x43}, c.reply);
    auto index = start(service->requestCurrentPresetIndex());
    // The read's time-out is 1 s, so the reply that is too short to hold an index has ended in
    // none by now as well.
    clock.advance(1s);
    ASSERT_TRUE(index->done);
    // Wrapping the expected index keeps the outer optional set even when the index is none. The
    // check therefore tells a read that finished without an index from one that never finished.
    EXPECT_EQ(index->value, std::optional<std::optional<int>>(c.index));
  }
  EXPECT_EQ(pedal.receivedCount(DeviceService::currentPresetFrame()), 3);
}

// The raw clone reply flags slot 1 with 0 and slot 2 with 1, and here they come out as used and
// unused: for clones a flag of 0 means the slot is taken. An unused slot keeps its name in the
// list.
TEST_F(DeviceServiceRequests, StockSlotNamesTellUsedSlotsByKind) {
  open();
  auto ir = start(service->readStockSlotNames(QorKind::ir));
  clock.advance(100ms);
  auto clone = start(service->readStockSlotNames(QorKind::clone));
  clock.advance(100ms);
  ASSERT_TRUE(ir->value && *ir->value);
  ASSERT_TRUE(clone->value && *clone->value);
  EXPECT_EQ(**ir->value, (std::vector<QorSlotName>{{1, true, "IR 1"},
                                                   {2, true, "IR 2"},
                                                   {3, true, "IR 3"},
                                                   {4, true, "IR 4"},
                                                   {5, true, "IR 5"}}));
  EXPECT_EQ(**clone->value, (std::vector<QorSlotName>{{1, true, "Clone 1"},
                                                      {2, false, "Clone 2"},
                                                      {3, true, "Clone 3"},
                                                      {4, false, "Clone 4"},
                                                      {5, true, "Clone 5"}}));
}

// The wait goes on past a malformed reply, but only a copy of the read's reply (within the copy
// window) can still be its own; names that come later are nothing this read can have drawn.
TEST_F(DeviceServiceRequests, AMalformedNamesReplyIsIgnoredAndTheWaitGoesOn) {
  struct Case {
    Millis namesAt;
    bool taken;
  };
  for (const Case c : {Case{12ms, true}, Case{200ms, false}}) {
    SCOPED_TRACE(c.namesAt.count());
    open();
    // The reply carries the right command, 12 20, but is far too short to hold five names, so it
    // passes as the answer and fails only when parsed.
    pedal.setReply({0x12, 0x20}, {0x12, 0x20, 0x00, 0x00});
    // The second round opens a new service at a later clock time, so the times of a round are
    // counted from here.
    const Millis began = clock.now();
    auto names = start(service->readStockSlotNames(QorKind::ir));
    advanceTo(began + c.namesAt);
    EXPECT_FALSE(names->done);
    pedal.push(FakePedal::userNames(0x20));
    clock.flush();
    // At 12 ms the names end the wait at once. At 200 ms they are passed over, and the read runs
    // on to its 1 s time-out and yields none.
    EXPECT_EQ(names->done, c.taken);
    clock.advance(1s);
    ASSERT_TRUE(names->done && names->value);
    EXPECT_EQ(names->value->has_value(), c.taken);
    if (c.taken) { EXPECT_EQ((*names->value)->size(), 5u); }
  }
}

// The slot names read back after an upload must be the pedal's answer to that read: the reply of
// an earlier read, 1.5 s late, still shows the slot from before the upload. The read-back waits
// until that reply is in and takes only its own (lost here).
TEST_F(DeviceServiceRequests, SlotNamesTakeNoReplyOfAnEarlierRead) {
  open();
  int late = 1;
  // Delays the first answer alone: the counter is 1 at the first call, giving 1500 ms, and 0 or
  // less afterwards, giving no delay.
  pedal.faults.answerLate = [&late](const std::string&) { return late-- > 0 ? 1500ms : 0ms; };
  auto before = start(service->readStockSlotNames(QorKind::ir));
  clock.advance(1s);
  // The read gave up at 1 s, while its answer is still about 500 ms away. That answer is what the
  // next read must not mistake for its own.
  ASSERT_TRUE(yieldedNone(*before));

  Bytes uploaded = FakePedal::userNames(0x20);
  const std::string name = "Fresh";
  // Copies the terminating zero as well, 6 bytes from offset 7, so that the first slot's name ends
  // right after the new text.
  std::copy_n(name.c_str(), name.size() + 1, uploaded.begin() + 7);
  pedal.setReply({0x12, 0x20}, uploaded);
  // Drops replies equal to the new names, which loses the read-back's own answer. The late reply
  // with the old names still gets through, so a read-back that took it would show here.
  pedal.faults.loseIncoming = [uploaded](const Bytes& message) { return message == uploaded; };
  const Millis asked = clock.now();
  auto after = start(service->readStockSlotNames(QorKind::ir));
  clock.advance(3s);
  ASSERT_TRUE(after->done);
  EXPECT_TRUE(yieldedNone(*after));
  // The 1 s time-out runs from the moment the frame goes out, not from the call: 521 ms of waiting
  // for the earlier read, then the full second without an answer.
  EXPECT_EQ(after->at - asked, 521ms + 1s) << "sent once the late reply was in and its copies could no longer come";

  // The read-back's own reply may still come until the late limit; the next read goes after it
  // and takes its own reply.
  pedal.faults = {};
  auto next = start(service->readStockSlotNames(QorKind::ir));
  clock.advance(3s);
  ASSERT_TRUE(next->done && next->value && *next->value);
  EXPECT_EQ((**next->value)[0].name, "Fresh");
  // Counted from the read-back's call: its frame went out at 521 ms, its reply stays owed for the
  // late limit, the next read goes 1 ms after that, and the pedal's answer takes 5 ms.
  EXPECT_EQ(next->at - asked, 521ms + OwedReplies::lateLimit + 1ms + 5ms);
}

TEST_F(DeviceServiceRequests, UserNamesWaitForTheirOwnCommandOnlyForTheKnownFrames) {
  open();
  // The pedal answers the IR names read with clone names: not the reply.
  pedal.setReply({0x12, 0x20}, FakePedal::userNames(0x24));
  // The frame is one of the two known ones, so the wait is for command 20. The clone names carry
  // 24, are passed over, and the read ends at its 1 s time-out.
  auto ir = start(service->requestUserNames(DeviceService::userIrNamesFrame));
  clock.advance(1s);
  ASSERT_TRUE(ir->done);
  EXPECT_TRUE(yieldedNone(*ir));

  // Any other frame takes the first data frame, whatever it carries.
  pedal.setReply({0x12, 0x2F}, {0x12, 0x55, 0x01});
  // Command 2F belongs to neither known frame, so no command is compared and 12 55 01 is accepted
  // as the answer.
  auto other = start(service->requestUserNames(frameOf({0x12, 0x2F})));
  clock.advance(100ms);
  ASSERT_TRUE(other->value && *other->value);
  EXPECT_EQ(messageOf(*other->value), (Bytes{0x12, 0x55, 0x01}));
}

TEST_F(DeviceServiceRequests, AnUnansweredRequestYieldsNoneAtItsTimeOut) {
  // A patient link health, so that the unanswered reads do not start a back-off.
  LinkHealthSettings patient;
  // Three unanswered frames start a back-off under the default settings, after which reads are
  // refused at once. This table leaves more reads than that unanswered, and each has to run to its
  // own time-out.
  patient.maxUnanswered = 1000;
  patient.silence = 1h;
  open(Link::paced, patient);
  pedal.silent = true;
  struct Case {
    const char* what;
    std::function<QCoro::Task<bool>(DeviceService&)> call;
    Millis timeout;
  };
  const Case cases[] = {
      {"edit session", [](DeviceService& s) { return answered(s.enterEditSession(3s)); }, 3s},
      {"state dump", [](DeviceService& s) { return answered(s.requestStateDump(2500ms)); }, 2500ms},
      {"preset names", [](DeviceService& s) { return answered(s.requestPresetNames(true)); }, 4s},
      {"user names", [](DeviceService& s) { return answered(s.requestUserNames(DeviceService::userIrNamesFrame)); },
       1s},
      {"user names, own time-out",
       [](DeviceService& s) { return answered(s.requestUserNames(DeviceService::userIrNamesFrame, 1500ms)); },
       1500ms},
      {"global settings", [](DeviceService& s) { return answered(s.requestGlobalSettings()); }, 1s},
      {"global settings, own time-out", [](DeviceService& s) { return answered(s.requestGlobalSettings(2s)); }, 2s},
      {"current preset", [](DeviceService& s) { return answered(s.requestCurrentPresetIndex()); }, 1s},
      {"slot names", [](DeviceService& s) { return answered(s.readStockSlotNames(QorKind::clone)); }, 1s},
  };
  // Each wait is checked 1 ms before its time-out and again exactly on it. The calls without an
  // explicit time-out pin the defaults: 4 s for preset names, 1 s for the others.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = start(c.call(*service));
    clock.advance(c.timeout - 1ms);
    EXPECT_FALSE(reply->done);
    clock.advance(1ms);
    ASSERT_TRUE(reply->done);
    // An unset value differs from false, so this also shows that the task returned instead of
    // being left waiting.
    EXPECT_EQ(reply->value, false);
    EXPECT_EQ(reply->error, "");
  }
}

// ---- the IO gate ----

using DeviceServiceGate = DeviceServiceFixture;

// Notes the clock time at which its body starts, which under runExclusive is the moment the gate
// was granted. The clock and the list are kept by reference and pointer, so both have to outlive
// the sleep.
QCoro::Task<int> holdFor(Clock& clock, Millis duration, std::vector<std::pair<int, Millis>>* starts, int id) {
  starts->push_back({id, clock.now()});
  co_await clock.sleep(duration);
  co_return id;
}

// Holds the gate until the test completes the completer. The completer is passed by value, yet
// completing the test's copy ends this wait, so copies share one state. The 7 merely marks a
// normal finish.
QCoro::Task<int> holdUntil(Completer<void> done) {
  co_await done;
  co_return 7;
}

// The co_await makes this a coroutine, so the exception is kept in the task and reaches whoever
// awaits it, 50 ms after the start.
QCoro::Task<int> failAfter(Clock& clock, Millis duration) {
  co_await clock.sleep(duration);
  throw std::runtime_error("boom");
}

TEST_F(DeviceServiceGate, ASecondRequestSendsOnlyAfterTheFirstHasTimedOut) {
  open();
  // An empty reply leaves the pedal mute for this one command, so the first request keeps the gate
  // for its full 1 s time-out.
  pedal.setReply({0x12, 0x10}, {});
  auto first = start(service->requestGlobalSettings());
  auto second = start(service->requestStateDump(2s));
  clock.advance(999ms);
  EXPECT_EQ(pedal.receivedCount(DeviceService::globalSettingsFrame), 1);
  EXPECT_EQ(pedal.receivedCount(DeviceService::stateDumpFrame), 0);
  clock.advance(1ms);
  ASSERT_TRUE(first->done);
  EXPECT_TRUE(yieldedNone(*first));
  // The second request goes out in the same millisecond in which the first gives up; the gate adds
  // no pause between holders.
  EXPECT_EQ(pedal.receivedCount(DeviceService::stateDumpFrame), 1);
  clock.advance(100ms);
  ASSERT_TRUE(second->done);
  EXPECT_EQ(messageOf(*second->value), FakePedal::stateDump());
}

TEST_F(DeviceServiceGate, HoldersTakeTheGateInTheOrderTheyAskedFor) {
  open();
  std::vector<std::pair<int, Millis>> starts;
  std::vector<std::shared_ptr<Outcome<int>>> holders;
  for (int id = 0; id < 3; ++id) {
    // The lambda is not a coroutine itself: it passes its captures on as arguments to holdFor,
    // whose frame keeps them. A capturing lambda that used co_await directly would depend on the
    // lambda object outliving the wait. The id is captured by value because the loop variable
    // changes.
    holders.push_back(start(service->runExclusive([this, &starts, id] { return holdFor(clock, 100ms, &starts, id); })));
  }
  // A request queues at the same gate as the exclusive operations. With three holders of 100 ms
  // each ahead of it, it goes out at 300 ms.
  auto names = start(service->requestPresetNames(false));
  clock.advance(299ms);
  EXPECT_EQ(pedal.receivedCount(DeviceService::presetNamesFrame), 0);
  clock.advance(1ms);
  EXPECT_EQ(pedal.receivedCount(DeviceService::presetNamesFrame), 1);
  EXPECT_EQ(starts, (std::vector<std::pair<int, Millis>>{{0, 0ms}, {1, 100ms}, {2, 200ms}}));
  for (int id = 0; id < 3; ++id) EXPECT_EQ(holders[id]->value, id);
  clock.advance(100ms);
  EXPECT_TRUE(names->value && *names->value);
}

TEST_F(DeviceServiceGate, AnOperationPastItsHoldLimitIsForcedOutWithANote) {
  open();
  Completer<void> finish;
  auto stuck = start(service->runExclusive([finish] { return holdUntil(finish); }));
  auto settings = start(service->requestGlobalSettings());
  // An exclusive operation may hold the gate for 180 s. One millisecond earlier there is neither a
  // note nor a frame from the waiting request; on the limit both appear together.
  clock.advance(179'999ms);
  EXPECT_EQ(pedal.receivedCount(DeviceService::globalSettingsFrame), 0);
  EXPECT_TRUE(gateLog.empty());
  clock.advance(1ms);
  EXPECT_EQ(gateLog, std::vector<std::string>{"Qor operation held the IO gate for over 180 s: released"});
  EXPECT_EQ(pedal.receivedCount(DeviceService::globalSettingsFrame), 1);
  clock.advance(100ms);
  EXPECT_TRUE(settings->value && *settings->value);

  // The overrunning operation runs on; its late release changes nothing for the next holder.
  EXPECT_FALSE(stuck->done);
  // Completing resumes the operation directly, so its value can be read without moving the clock.
  // By then the gate has had another holder, and the request below checks that it is still granted
  // normally.
  finish.complete();
  EXPECT_EQ(stuck->value, 7);
  auto next = start(service->requestCurrentPresetIndex());
  clock.advance(100ms);
  EXPECT_EQ(next->value, std::optional<std::optional<int>>(FakePedal::currentPreset));
  EXPECT_EQ(gateLog.size(), 1u);
}

TEST_F(DeviceServiceGate, ARequestHoldsTheGateForThirtySecondsAtMost) {
  open();
  pedal.setReply({0x12, 0x41}, {});
  auto dump = start(service->requestStateDump(60s));  // the caller's time-out outlasts the hold limit
  auto settings = start(service->requestGlobalSettings());
  clock.advance(29'999ms);
  EXPECT_EQ(pedal.receivedCount(DeviceService::globalSettingsFrame), 0);
  clock.advance(1ms);
  EXPECT_EQ(gateLog, std::vector<std::string>{"request held the IO gate for over 30 s: released"});
  clock.advance(100ms);
  EXPECT_TRUE(settings->value && *settings->value);
  EXPECT_FALSE(dump->done) << "the forced-out request keeps waiting for its reply";
  // The dump was asked for at 0 and the clock stood at 30.1 s, so this step passes its own 60 s
  // time-out. Losing the gate neither cancels a request nor shortens its wait.
  clock.advance(30s);
  EXPECT_TRUE(yieldedNone(*dump));
}

TEST_F(DeviceServiceGate, AFailingOperationPassesItsErrorAndReleasesTheGate) {
  open();
  auto failing = start(service->runExclusive([this] { return failAfter(clock, 50ms); }));
  auto settings = start(service->requestGlobalSettings());
  clock.advance(50ms);
  ASSERT_TRUE(failing->done);
  EXPECT_EQ(failing->error, "boom");
  // The waiting request goes out in the millisecond of the failure, so the gate is released on the
  // error path too, and without the note that a forced release writes.
  EXPECT_EQ(pedal.receivedCount(DeviceService::globalSettingsFrame), 1);
  clock.advance(100ms);
  EXPECT_TRUE(settings->value && *settings->value);
  EXPECT_TRUE(gateLog.empty());
}

// ---- link health ----

using DeviceServiceLinkHealth = DeviceServiceFixture;

// The pause at the start keeps the section open while the test makes other sends. The context
// handed on to enterEditSession is what marks the frame as essential; without it the request would
// be treated like an ordinary read.
QCoro::Task<std::optional<std::string>> sessionCheck(WorkContext context, DeviceService* service, Clock* clock) {
  co_await clock->sleep(50ms);
  co_return co_await service->enterEditSession(1s, context);
}

TEST_F(DeviceServiceLinkHealth, InBackoffAReadIsRefusedAtOnceAndAWriteWaitsForThePedal) {
  open(Link::bare);
  enterBackoff();
  auto settings = start(service->requestGlobalSettings());
  clock.flush();
  ASSERT_TRUE(settings->done);
  // A refused read looks to its caller like an unanswered one: none and no error. The difference
  // shows only in the held counter and in the HELD traffic entry.
  EXPECT_TRUE(yieldedNone(*settings));
  EXPECT_EQ(pedal.receivedCount(DeviceService::globalSettingsFrame), 0);
  EXPECT_EQ(service->stats().heldSends, 1);
  const auto held = trafficOf("HELD");
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].label, "12 10");
  EXPECT_EQ(held[0].note, "back-off: 3 frames without a reply from the pedal, read not sent");

  // A fire-and-forget write keeps waiting and goes once the pedal answers.
  auto edit = send(write(9));
  // Brings the clock to 800 ms, well before the probe at 2.3 s, so it is the pushed message below
  // that ends the back-off.
  clock.advance(500ms);
  EXPECT_FALSE(edit->done);
  EXPECT_EQ(pedal.receivedCount(write(9)), 0);
  pedal.silent = false;
  // Nobody asked for this message; anything the pedal sends counts as a sign of life and lets the
  // waiting write go.
  pedal.push({0x12, 0x45, 0x01});
  clock.flush();
  ASSERT_TRUE(edit->done);
  EXPECT_EQ(edit->error, "");
  EXPECT_EQ(pedal.receivedCount(write(9)), 1);
  EXPECT_EQ(trafficOf("TX").back().note, "waited for the back-off");
  EXPECT_EQ(service->stats().heldSends, 1) << "a write that went out was not held for good";
}

TEST_F(DeviceServiceLinkHealth, AWriteAdmittedBeforeTheBackoffQueuesAgainOverThePacedLink) {
  open(Link::paced);
  pedal.silent = true;
  for (int i = 0; i < 5; ++i) send(write(i));
  // Over the paced line the third write goes at 500 ms and starts the back-off; the two behind
  // it were admitted before and now find the link held.
  clock.advance(1000ms);
  EXPECT_EQ(service->health().phase(), LinkPhase::backoff);
  EXPECT_EQ(pedal.receivedCount(write(3)), 0);
  EXPECT_EQ(pedal.receivedCount(write(4)), 0);
  pedal.silent = false;
  pedal.push({0x12, 0x45, 0x01});
  // The released writes still pass through the pacing, so they need time on the clock and not just
  // a flush.
  clock.advance(2s);
  EXPECT_EQ(pedal.receivedCount(write(3)), 1);
  EXPECT_EQ(pedal.receivedCount(write(4)), 1);
  // The last write had been admitted once without waiting. The note shows that it went back to
  // link health and was held there, instead of being sent on its old permission or dropped.
  EXPECT_EQ(trafficOf("TX").back().note, "waited for the back-off");
}

TEST_F(DeviceServiceLinkHealth, TheProbeGoesOutInBackoffAsAnEssentialFrame) {
  open(Link::bare);
  enterBackoff();  // at 300 ms; the probe follows 2 s later
  // Being able to answer again does not end the back-off by itself: the pedal has nothing to
  // answer until the probe goes out at 2.3 s.
  pedal.silent = false;
  clock.advance(1999ms);
  EXPECT_EQ(pedal.receivedCount(DeviceService::sessionFrame), 0);
  clock.advance(1ms);
  EXPECT_EQ(pedal.receivedCount(DeviceService::sessionFrame), 1);
  EXPECT_EQ(trafficOf("TX").back().label, "12 30");
  EXPECT_EQ(trafficOf("TX").back().note, "essential");
  // The pedal answers the probe after 5 ms, which gives the 2005 ms in the log: 2000 ms from the
  // start of the back-off to the probe, plus the answer.
  clock.advance(5ms);
  EXPECT_EQ(service->health().phase(), LinkPhase::healthy);
  EXPECT_EQ(linkLog.back(),
            "back-off ended: the pedal sent something after 2005 ms (answer to the probe); sending again");
}

TEST_F(DeviceServiceLinkHealth, AnEssentialSectionReachesALostLinkAndLeavesOtherSendsOut) {
  open(Link::bare);
  enterBackoff();
  clock.advance(3500ms);  // probe at 2.3 s, lost 1.5 s later
  ASSERT_EQ(service->health().phase(), LinkPhase::lost);
  pedal.silent = false;

  // The section's function receives its context as the first argument, ahead of those listed here.
  // It sleeps for 50 ms first, so the sends below are made while it is still open.
  auto check = start(service->essential(sessionCheck, service.get(), static_cast<Clock*>(&clock)));
  // An ordinary send made while the section runs is not essential.
  auto ordinary = send(write(5));
  clock.flush();
  ASSERT_TRUE(ordinary->done);
  // On a lost link an ordinary write fails at once, where in back-off it would wait. The read
  // below yields none, as it does in back-off.
  EXPECT_EQ(ordinary->error, "LinkBackoffException: the pedal is not answering (link lost): not sent");
  auto read = start(service->requestGlobalSettings());
  clock.advance(100ms);
  EXPECT_TRUE(yieldedNone(*read));
  ASSERT_TRUE(check->done);
  ASSERT_TRUE(check->value && *check->value);
  EXPECT_EQ(messageOf(*check->value), FakePedal::session());
  EXPECT_EQ(pedal.receivedCount(write(5)), 0);
  EXPECT_EQ(pedal.receivedCount(DeviceService::globalSettingsFrame), 0);
}

// Sends with the context it is given, so that the frame counts as part of the section. The frame
// is taken by value and so lives in the coroutine for as long as the send is pending.
QCoro::Task<void> sendIn(WorkContext context, DeviceService* service, std::string frame) {
  co_await service->sendFrame(frame, context);
}

TEST_F(DeviceServiceLinkHealth, EssentialAndNeutralFramesAreNeverCountedAsUnanswered) {
  open(Link::bare);
  pedal.silent = true;
  struct Case {
    const char* what;
    std::string frame;
    bool essential;
  };
  const Case cases[] = {
      {"essential read", DeviceService::stateDumpFrame, true},
      {"essential write", write(1), true},
      {"firmware probe", frameOf({0x12, 0x28}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Five frames in a row exceed the three unanswered ones that start a back-off, and 5 s is
    // longer than the silence it needs, so a counted frame would show in the phase.
    for (int i = 0; i < 5; ++i) {
      if (c.essential) {
        start(service->essential(sendIn, service.get(), c.frame));
      } else {
        send(c.frame);
      }
    }
    clock.advance(5s);
    EXPECT_EQ(service->health().unanswered(), 0);
    EXPECT_EQ(service->health().phase(), LinkPhase::healthy);
  }
  // Three rows of five frames: they did reach the pedal, so the zero count above does not come
  // from frames being held back.
  EXPECT_EQ(pedal.received().size(), 15u);
}

TEST_F(DeviceServiceLinkHealth, AHeldFrameWhoseCallerStoppedWaitingIsNeverSent) {
  LinkHealthSettings noProbe;
  // The back-off still starts at 300 ms after three unanswered writes. With this setting, though,
  // the link is not probed or declared lost in the seconds the test needs, which would otherwise
  // end the held writes at 3.8 s.
  noProbe.silence = 1h;
  open(Link::bare, noProbe);
  enterBackoff();
  auto awaited = start(service->sendAndAwaitAck(write(7)));
  auto fireAndForget = send(write(8));
  // The three writes that started the back-off went out at 0 ms; their replies may come until
  // 4 s after, and the save frame waits them out before it is sent (and held).
  advanceTo(4001ms);
  // Both writes are held: the plain one since 300 ms, the awaited one since its wait for owed
  // replies ended.
  EXPECT_EQ(service->health().heldCount(), 2);
  // The acknowledgement time-out is 800 ms and starts at 4001 ms, when the frame is handed on, not
  // at the call. Time spent held back counts towards it, so the caller is told false at 4801 ms.
  clock.advance(799ms);
  EXPECT_FALSE(awaited->done);
  clock.advance(1ms);
  ASSERT_TRUE(awaited->done);
  EXPECT_EQ(awaited->value, false);
  // Just the withdrawn frame counts as held for good; the fire-and-forget write has no time-out of
  // its own and is still waiting.
  EXPECT_EQ(service->stats().heldSends, 1);
  const auto held = trafficOf("HELD");
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].note, "withdrawn while held back: not sent");

  pedal.silent = false;
  pedal.push({0x12, 0x45, 0x01});
  clock.advance(100ms);
  EXPECT_EQ(pedal.receivedCount(write(7)), 0) << "a save reported as failed must not reach the pedal later";
  EXPECT_EQ(pedal.receivedCount(write(8)), 1);
  EXPECT_EQ(fireAndForget->error, "");
  EXPECT_EQ(service->health().heldCount(), 0);
}

TEST_F(DeviceServiceLinkHealth, HeldWritesFailWhenTheLinkIsDeclaredLost) {
  open(Link::bare);
  // Declared before the subscription and so destroyed after it; the listener writes to this list
  // by reference.
  std::vector<LinkLost> lost;
  Subscription watching = service->linkLost().listen([&lost](const LinkLost& e) { lost.push_back(e); });
  enterBackoff();
  auto edit = send(write(9));
  // The back-off began at 300 ms, the probe goes at 2.3 s and the link is lost 1.5 s later, at
  // 3800 ms. This step stops at 3799 ms.
  clock.advance(3499ms);
  EXPECT_FALSE(edit->done);
  clock.advance(1ms);  // 3.8 s after the first write
  ASSERT_TRUE(edit->done);
  EXPECT_EQ(edit->error, "LinkBackoffException: the pedal is not answering (link lost): not sent");
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_TRUE(lost[0].reason.starts_with("no reply from the pedal to 3 requests in a row")) << lost[0].reason;
  // The write was never sent, so it joins the held count, unlike a write released by an answer.
  EXPECT_EQ(service->stats().heldSends, 1);
}

TEST_F(DeviceServiceLinkHealth, WhenLinkQuietWaitsAtMostEightSeconds) {
  LinkHealthSettings noProbe;
  noProbe.silence = 1h;
  open(Link::bare, noProbe);
  auto quiet = start(service->whenLinkQuiet());
  clock.flush();
  EXPECT_EQ(quiet->value, true) << "a healthy link is quiet at once";

  enterBackoff();
  const Millis began = clock.now();
  auto never = start(service->whenLinkQuiet());
  clock.advance(7999ms);
  EXPECT_FALSE(never->done);
  clock.advance(1ms);
  EXPECT_EQ(never->value, false);
  // Giving up is a normal result, false at exactly 8 s, and not an error; callers have to look at
  // the value.
  EXPECT_EQ(never->at - began, 8s);

  // The pedal speaks 1050 ms into this wait, but the result comes at 1100 ms. The return to health
  // is noticed with a delay, here 50 ms, and not at the instant of the answer.
  auto answered = start(service->whenLinkQuiet());
  clock.advance(1050ms);
  pedal.silent = false;
  pedal.push({0x12, 0x45, 0x01});
  clock.advance(49ms);
  EXPECT_FALSE(answered->done);
  clock.advance(1ms);
  EXPECT_EQ(answered->value, true);
}

// ---- acknowledged sends ----

using DeviceServiceAck = DeviceServiceFixture;

TEST_F(DeviceServiceAck, OnlyAnAcknowledgementCounts) {
  open();
  struct Case {
    const char* what;
    std::optional<Bytes> answer;  // none: the pedal's own acknowledgement
    bool expected;
    Millis at;
  };
  const Case cases[] = {
      {"acknowledged", std::nullopt, true, 5ms},
      {"negative acknowledgement", Bytes{0x14, 0x08, 0x01}, false, 800ms},
      {"another reply", Bytes{0x12, 0x10, 0x00}, false, 800ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // When a row scripts its own answer the pedal is silenced, as otherwise its acknowledgement
    // would arrive at 5 ms and end the wait before the scripted message comes.
    pedal.silent = c.answer.has_value();
    const Millis began = clock.now();
    auto acked = start(service->sendAndAwaitAck(write(1)));
    clock.advance(10ms);
    // Arrives at 10 ms, in the middle of the wait. Neither a negative acknowledgement nor an
    // unrelated reply cuts the wait short: the caller gets false at 800 ms, the same as after
    // silence.
    if (c.answer) pedal.push(*c.answer);
    clock.advance(1s);
    ASSERT_TRUE(acked->done);
    EXPECT_EQ(acked->value, c.expected);
    EXPECT_EQ(acked->at - began, c.at);
  }
}

// ---- connection ----

using DeviceServiceConnection = DeviceServiceFixture;

// Idle is the phase of a disarmed link. The failed connect at the end checks that health is armed
// by a successful connection and not by the attempt.
TEST_F(DeviceServiceConnection, ConnectArmsLinkHealthAndDisconnectDisarmsIt) {
  open();
  EXPECT_EQ(service->health().phase(), LinkPhase::healthy);
  EXPECT_TRUE(service->stats().connectedAt);
  auto closed = start(service->disconnect());
  clock.flush();
  EXPECT_TRUE(closed->done);
  EXPECT_EQ(service->health().phase(), LinkPhase::idle);
  EXPECT_FALSE(pedal.midi().isOpen(pedal.deviceId()));

  auto failed = start(service->connect("Nowhere"));
  clock.flush();
  EXPECT_EQ(failed->error, "No MIDI device matching \"Nowhere\"");
  EXPECT_EQ(service->health().phase(), LinkPhase::idle);
}

TEST_F(DeviceServiceConnection, ATransportFailureIsCountedAndReachesTheCaller) {
  open();
  std::vector<bool> events;
  ASSERT_NE(service->connectionEvents(), nullptr);
  // Listening starts after the connection is up, so the list holds just the drop that follows.
  Subscription watching = service->connectionEvents()->listen([&events](bool up) { events.push_back(up); });
  pedal.vanish();
  clock.flush();
  EXPECT_EQ(events, std::vector<bool>{false});

  auto edit = send(write(1));
  clock.flush();
  ASSERT_TRUE(edit->done);
  // The caller sees the transport's own message unchanged. The service's last failure puts the
  // frame's command, 11 48, in front of it, and the traffic entry keeps it as its note.
  const std::string error = "MIDI device not open: " + pedal.deviceId();
  EXPECT_EQ(edit->error, error);
  EXPECT_EQ(service->stats().sendFailures, 1);
  EXPECT_EQ(service->stats().lastFailure, "11 48: " + error);
  EXPECT_EQ(service->health().sendFailures(), 1);
  const auto refused = trafficOf("REFUSED");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].note, error);
}

TEST_F(DeviceServiceConnection, ReopeningThePortsHoldsTheLinkAsLost) {
  open(Link::paced);
  ASSERT_TRUE(service->canReopenPorts());
  // The paced link needs 500 ms here, because its third unanswered write goes out only then.
  enterBackoff(500ms);
  auto edit = send(write(9));
  std::vector<std::string> progress;
  auto log = [&progress](const std::string& line) { progress.push_back(line); };
  // Reopening marks the link as lost straight away, so the write held by the back-off fails at
  // once instead of waiting out the 1.5 s that the reopening takes.
  auto reopened = start(service->reopenPorts(false, log));
  clock.flush();
  ASSERT_TRUE(edit->done);
  EXPECT_EQ(edit->error, "LinkBackoffException: the USB link is being recovered: not sent");
  EXPECT_EQ(service->health().phase(), LinkPhase::lost);
  clock.advance(1499ms);
  EXPECT_FALSE(reopened->done);
  clock.advance(1ms);
  ASSERT_TRUE(reopened->done);
  EXPECT_EQ(reopened->error, "");
  EXPECT_TRUE(pedal.midi().isOpen(pedal.deviceId()));
  EXPECT_EQ(service->health().phase(), LinkPhase::lost) << "armed again only once the pedal answers";
  EXPECT_FALSE(progress.empty());
}

// A transport without ports to reopen and without connection events, like the demo pedal's.
class PlainTransport final : public Transport {
 public:
  // With nothing to wait for, this ends as soon as it is started; the test below therefore needs
  // no clock moves to see its results.
  QCoro::Task<void> connect(std::optional<std::string>) override { co_return; }
  QCoro::Task<void> disconnect() override { co_return; }
  QCoro::Task<void> sendFrame(std::string frame) override {
    sent.push_back(std::move(frame));
    co_return;
  }
  Broadcast<Bytes>& rawPackets() override { return packets; }
  // The service hands this null on to its own callers, so they have to check the pointer before
  // listening.
  Broadcast<bool>* connectionEvents() override { return nullptr; }

  Broadcast<Bytes> packets;
  std::vector<std::string> sent;
};

TEST(DeviceServicePlainTransport, CannotReopenPortsAndSendsWithoutPacing) {
  auto sharedClock = std::make_shared<VirtualClock>();
  auto owned = std::make_unique<PlainTransport>();
  // Taken before the ownership moves into the service. It stays valid because the service keeps
  // the same object for its lifetime.
  PlainTransport& transport = *owned;
  DeviceService service(sharedClock, std::move(owned));
  EXPECT_FALSE(service.canReopenPorts());
  EXPECT_EQ(service.connectionEvents(), nullptr);

  auto reopened = test_support::start(sharedClock, service.reopenPorts(true, {}));
  ASSERT_TRUE(reopened->done);
  EXPECT_EQ(reopened->error, "this transport cannot reopen its ports");
  // The refusal comes before the link is marked as lost, so a failed attempt leaves the phase as
  // it was.
  EXPECT_EQ(service.health().phase(), LinkPhase::idle);

  // Link health is idle, as nothing was connected, and an idle link holds nothing back: the frame
  // goes straight to the transport and is counted.
  auto sent = test_support::start(sharedClock, service.sendFrame(DeviceService::stateDumpFrame));
  EXPECT_TRUE(sent->done);
  EXPECT_EQ(transport.sent, std::vector<std::string>{DeviceService::stateDumpFrame});
  EXPECT_EQ(service.stats().framesSent, 1);
}

TEST_F(DeviceServiceConnection, DisposeDisarmsLinkHealthAndClosesTheTransport) {
  open(Link::bare);
  enterBackoff();
  auto edit = send(write(9));
  // The order inside dispose shows in the results below: health is disarmed while the ports are
  // still open, so the held write is sent and does not fail.
  auto disposed = start(service->dispose());
  clock.flush();
  EXPECT_TRUE(disposed->done);
  EXPECT_EQ(service->health().phase(), LinkPhase::idle);
  EXPECT_FALSE(pedal.midi().isOpen(pedal.deviceId()));
  // Disarming lets the held write go, just before the ports close.
  EXPECT_EQ(edit->error, "");
  EXPECT_EQ(pedal.receivedCount(write(9)), 1);
}

TEST_F(DeviceServiceConnection, AServiceDestroyedWithHeldFramesFailsThem) {
  open(Link::bare);
  enterBackoff();
  auto edit = send(write(9));
  auto settings = start(service->requestGlobalSettings());
  // The clock is not moved afterwards, so destroying the service has to finish the waiting write
  // itself. Unlike dispose, it does not send the held write: that fails, while the read yields
  // none.
  service.reset();
  ASSERT_TRUE(edit->done);
  EXPECT_EQ(edit->error, "LinkBackoffException: closed");
  EXPECT_EQ(pedal.receivedCount(write(9)), 0);
  EXPECT_TRUE(yieldedNone(*settings));
}

TEST_F(DeviceServiceConnection, APacedFrameWithoutAKnownReplyIsNotedOnce) {
  open(Link::paced);
  const std::string odd = frameOf({0x10, 0x01});
  // The bytes 10 01 are not in the reply table, so the pacing has no known answer to wait for. The
  // frame is sent all the same, both times.
  send(odd);
  clock.advance(1s);
  send(odd);
  clock.advance(1s);
  EXPECT_EQ(pedal.receivedCount(odd), 2);
  // The whole log is compared: two sends of the same command leave a single line.
  EXPECT_EQ(linkLog, std::vector<std::string>{"frame with a command missing from the reply table: 10 01"});
}

}  // namespace
}  // namespace zumbralo::device_test
