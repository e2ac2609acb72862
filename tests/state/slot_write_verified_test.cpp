// Verified slot uploads and renames over the real device service, with the slot-keeping pedal
// behind the transport.
#include "zumbralo/state/slot_write_verified.h"

#include <gtest/gtest.h>

#include "tests/state/qor/qor_controller_env.h"

namespace zumbralo {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SlotWriteOutcome; inside the anonymous namespace below, failed comparisons of whole outcomes
// would no longer print these four fields.
void PrintTo(const SlotWriteOutcome& o, std::ostream* os) {
  *os << "{" << o.ok << ", \"" << o.message << "\", \"" << o.detail << "\", " << o.retryable << "}";
}

namespace testing {
namespace {

// Slots count from 0 in the calls under test, but from 1 in the pedal, its messages and the texts:
// upload(QorKind::ir, 2, ...) writes pedal slot 3, shown as "User IR 3".
class SlotWriteVerifiedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<PedalTransport>(clock);
    // Taken before the move below hands the transport to the service; pedal() goes through this
    // pointer, so it needs the service alive.
    transport = owned.get();
    service = std::make_shared<DeviceService>(clock, std::move(owned));
    service->startListening();
  }
  void TearDown() override {
    // The service is a parameter, not a capture: the coroutine frame keeps its parameters, while
    // captures would die with this temporary lambda before a suspended dispose resumes.
    auto disposed = start(clock, [](std::shared_ptr<DeviceService> s) -> QCoro::Task<bool> {
      co_await s->dispose();
      co_return true;
    }(service));
    // Drives the dispose to its end, and fails the test if a timer is still pending afterwards.
    test_support::runUntilIdle(*clock);
  }

  SlotKeepingPedal& pedal() { return *transport->pedal; }

  SlotWriteOps ops(QorKind kind, int slot) {
    SlotWriteOps o;
    o.buildPayload = [kind, slot](const std::string& name) {
      const Bytes payload(kind == QorKind::ir ? 2048 : 2696, 0x11);
      return QorProtocol::frames(QorProtocol::uploadMessage(kind, slot + 1, payload, name));
    };
    o.renameChunks = [kind, slot](const std::string& name) {
      return QorProtocol::frames(QorProtocol::renameMessage(kind, slot + 1, name));
    };
    o.upload = [this, kind](std::vector<std::string> frames, DeviceService::Progress progress) {
      // Counted here so that a test can tell a second upload from a rename; a test that replaces
      // o.upload bypasses the count.
      ++uploads;
      return kind == QorKind::ir ? service->uploadIr(std::move(frames), std::move(progress))
                                 : service->uploadClone(std::move(frames), Millis(1000), std::move(progress));
    };
    return o;
  }

  // The last argument answers 0 whatever it is asked, which keeps runs repeatable: the tests
  // compare the temporary name "~tmpAA" literally.
  std::shared_ptr<Outcome<SlotWriteOutcome>> upload(QorKind kind, int slot, const std::string& name, bool resync) {
    return start(clock, uploadSlotVerified(clock, service, kind, slot, name, ops(kind, slot), resync, {},
                                           [](int) { return 0; }));
  }

  // Ends the task on the virtual clock.
  template <typename T>
  T finish(const std::shared_ptr<Outcome<T>>& out) {
    // At most 600 steps of 100 ms, so a task that never ends fails after 60 s of virtual time
    // instead of hanging the run.
    for (int i = 0; i < 600 && !out->done; ++i) clock->advance(Millis(100));
    EXPECT_TRUE(out->done);
    EXPECT_TRUE(out->error.empty()) << out->error;
    // The expectations above don't stop the test, so a task that failed or never ended has no
    // value here and yields a default one.
    return out->value.value_or(T{});
  }

  // The stock name reads of a kind that the pedal received.
  int nameReads(QorKind kind) {
    return static_cast<int>(pedal().messages(0x12, kind == QorKind::ir ? 0x20 : 0x24).size());
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  PedalTransport* transport = nullptr;
  std::shared_ptr<DeviceService> service;
  int uploads = 0;
  // Set when the rename message arrives, so that reads made before it can be subtracted from the
  // polls that follow.
  int readsAtRename = 0;
};

TEST_F(SlotWriteVerifiedTest, NewNameGoesInDirectlyAndIsVerified) {
  // The old name differs from the new one, so reading "Room" back is proof enough that the upload
  // was stored.
  pedal().name(QorKind::ir, 3, "Hall");
  const SlotWriteOutcome out = finish(upload(QorKind::ir, 2, "Room", true));
  EXPECT_EQ(out, (SlotWriteOutcome{true, "IR \"Room\" → User IR 3", "IR \"Room\" → User IR 3", false}));
  EXPECT_EQ(pedal().slot(QorKind::ir, 3).name, "Room");
  EXPECT_EQ(uploads, 1);
}

TEST_F(SlotWriteVerifiedTest, SameNameGoesInUnderATemporaryNameThenIsRenamed) {
  // With "Room" already in the slot, reading "Room" back could not tell a stored upload from a
  // dropped one; the detour through another name makes both steps visible.
  pedal().name(QorKind::ir, 2, "Room");
  std::vector<std::string> namesSeen;
  // Sampling the slot after each 0x11 message shows the order, which the final name alone could
  // not: first the upload stores "~tmpAA", then the rename stores "Room".
  pedal().afterMessage = [&](const Bytes& m) {
    if (m.size() > 1 && m[0] == 0x11) namesSeen.push_back(pedal().slot(QorKind::ir, 2).name);
  };
  const SlotWriteOutcome out = finish(upload(QorKind::ir, 1, "Room", false));
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.message, "IR \"Room\" → User IR 2 (uploaded as \"~tmpAA\", then renamed)");
  EXPECT_EQ(namesSeen, (std::vector<std::string>{"~tmpAA", "Room"}));
  EXPECT_EQ(pedal().slot(QorKind::ir, 2).name, "Room");
}

TEST_F(SlotWriteVerifiedTest, FailedRenameLeavesTheTemporaryNameWithAHint) {
  pedal().name(QorKind::ir, 2, "Room");
  pedal().afterMessage = [&](const Bytes& m) {
    // Undoes just the IR rename (0x11 0x22) once the pedal has handled it; the upload before it
    // stays stored, so the read-back finds "~tmpAA" where "Room" is expected.
    if (m.size() > 1 && m[0] == 0x11 && m[1] == 0x22) pedal().slot(QorKind::ir, 2).name = "~tmpAA";
  };
  const SlotWriteOutcome out = finish(upload(QorKind::ir, 1, "Room", true));
  EXPECT_FALSE(out.ok);
  // Not retryable even though resync is true: the data is in the slot and just the name is left to
  // mend.
  EXPECT_FALSE(out.retryable);
  EXPECT_EQ(out.message, "IR in User IR 2 under the temporary name \"~tmpAA\" — use Name… to rename it");
  EXPECT_EQ(out.detail, qorTempRenameFailedMessage("User IR", 2, "~tmpAA", "Room",
                                                   "rename not saved: User IR 2 reads \"~tmpAA\""));
}

TEST_F(SlotWriteVerifiedTest, DroppedUploadIsRefusedAndRetryableOnlyWithResync) {
  for (const bool resync : {true, false}) {
    SCOPED_TRACE(resync);
    // Both passes share one pedal, so the old name is set afresh; as the refused upload leaves it
    // there, reading "Old" back shows that nothing was saved.
    pedal().name(QorKind::ir, 5, "Old");
    pedal().refuseUploads = true;
    const SlotWriteOutcome out = finish(upload(QorKind::ir, 4, "New", resync));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.retryable, resync);
    EXPECT_EQ(out.message, resync ? "IR upload not saved by the pedal — just try again"
                                  : "IR upload not saved — power-cycle the pedal, then retry");
    EXPECT_EQ(out.detail, qorUploadRefusedMessage("The User IR 5 upload", "Old", resync, false));
  }
}

TEST_F(SlotWriteVerifiedTest, UnreadableSlotTakesTheTemporaryPathAndEndsNotVerified) {
  const auto request = QorProtocol::parseFragment(DeviceService::userIrNamesFrame);
  ASSERT_TRUE(request);
  // Keyed by the payload of the real names request, this answer is not accepted as a names reply,
  // so the reads before and after the upload both end as "no reply".
  pedal().replies[request->payload] = Bytes{0x12, 0x7F};
  const auto started = upload(QorKind::ir, 0, "Room", false);
  const SlotWriteOutcome out = finish(started);
  EXPECT_FALSE(out.ok);
  EXPECT_FALSE(out.retryable);
  EXPECT_EQ(out.message, "IR upload not verified");
  EXPECT_EQ(out.detail, qorWithPowerCycleHint("The User IR 1 upload was sent, but the slot name could not be read "
                                              "back (no reply): check the slot before using it."));
  // Written under the temporary name, and not renamed since nothing confirmed it.
  EXPECT_EQ(pedal().slot(QorKind::ir, 1).name, "~tmpAA");
  // A failed read-back doesn't trigger a second upload.
  EXPECT_EQ(uploads, 1);
  // One read before; the read-back polls until its window has passed, each unanswered read
  // waiting its 1 s.
  EXPECT_EQ(nameReads(QorKind::ir), 3);
}

TEST_F(SlotWriteVerifiedTest, LongCloneNameIsCutToFifteen) {
  pedal().name(QorKind::clone, 1, "Other");
  // The 20 letters are cut to 15, A to O, before the check as well: comparing the stored name with
  // the uncut one could never match.
  const SlotWriteOutcome out = finish(upload(QorKind::clone, 0, "ABCDEFGHIJKLMNOPQRST", true));
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.message, "Clone \"ABCDEFGHIJKLMNO\" → User Profile 1");
  EXPECT_EQ(pedal().slot(QorKind::clone, 1).name, "ABCDEFGHIJKLMNO");
}

TEST_F(SlotWriteVerifiedTest, MissingAcknowledgementFailsWithoutReadBack) {
  for (const bool resync : {true, false}) {
    SCOPED_TRACE(resync);
    pedal().name(QorKind::ir, 4, "Old");
    SlotWriteOps o = ops(QorKind::ir, 3);
    // Answers noAck at once and sends nothing, so the pedal's slot stays as it was.
    o.upload = [](std::vector<std::string>, DeviceService::Progress) -> QCoro::Task<IrWriteResult> {
      co_return IrWriteResult::noAck;
    };
    // The pedal's message record carries over from the first pass to the second, so reads are
    // compared as a difference.
    const int readsBefore = nameReads(QorKind::ir);
    const SlotWriteOutcome out =
        finish(start(clock, uploadSlotVerified(clock, service, QorKind::ir, 3, "New", o, resync)));
    EXPECT_EQ(out.message, "IR upload failed (no ACK)");
    EXPECT_EQ(out.detail, resync ? std::string("IR upload failed (no ACK). ") + kQorResyncNote
                                 : qorWithPowerCycleHint("IR upload failed (no ACK)."));
    EXPECT_EQ(out.retryable, resync);
    EXPECT_EQ(nameReads(QorKind::ir) - readsBefore, 1) << "only the read before the upload";
  }
}

TEST_F(SlotWriteVerifiedTest, UploadErrorsReachTheCaller) {
  pedal().name(QorKind::ir, 4, "Old");
  pedal().loseLastAck = {0x21};
  const auto started = upload(QorKind::ir, 3, "New", true);
  // finish() expects an empty error, so this test steps the clock itself; the upload's exception
  // ends up in the outcome's error text.
  for (int i = 0; i < 600 && !started->done; ++i) clock->advance(Millis(100));
  ASSERT_FALSE(started->error.empty());
  EXPECT_NE(started->error.find("could not be matched"), std::string::npos);
}

TEST_F(SlotWriteVerifiedTest, RenameVerifiedWhenTheNameShowsOnTheFourthPoll) {
  pedal().name(QorKind::ir, 1, "Old");
  // The pedal shows the new name only some time after it stored the rename.
  pedal().afterMessage = [&](const Bytes& m) {
    if (m.size() < 2 || m[0] != 0x11 || m[1] != 0x22) return;
    // Takes back the name the pedal has just stored and shows it 650 ms later: three polls still
    // read "Old", and the fourth is the first to read "New".
    pedal().slot(QorKind::ir, 1).name = "Old";
    readsAtRename = nameReads(QorKind::ir);
    clock->schedule(Millis(650), [this] { pedal().slot(QorKind::ir, 1).name = "New"; });
  };
  const auto started = start(clock, renameSlotVerified(clock, service, QorKind::ir, 0, "New", ops(QorKind::ir, 0)));
  const SlotWriteOutcome out = finish(started);
  EXPECT_EQ(out, (SlotWriteOutcome{true, "renamed User IR 1", "renamed User IR 1", false}));
  EXPECT_EQ(nameReads(QorKind::ir) - readsAtRename, 4);
}

TEST_F(SlotWriteVerifiedTest, RenameNotSavedNamesWhatTheSlotReads) {
  pedal().name(QorKind::clone, 2, "Old");
  pedal().afterMessage = [&](const Bytes& m) {
    // Here 0x26 marks the clone rename, as 0x22 does for an IR; putting "Old" back makes the
    // read-back contradict the rename.
    if (m.size() > 1 && m[0] == 0x11 && m[1] == 0x26) pedal().slot(QorKind::clone, 2).name = "Old";
  };
  const SlotWriteOutcome& out =
      finish(start(clock, renameSlotVerified(clock, service, QorKind::clone, 1, "New", ops(QorKind::clone, 1))));
  // A plain rename gives the same text as message and detail, without the temporary-name hint of a
  // failed rename after an upload.
  EXPECT_EQ(out, (SlotWriteOutcome{false, "rename not saved: User Profile 2 reads \"Old\"",
                                   "rename not saved: User Profile 2 reads \"Old\"", false}));
}

}  // namespace
}  // namespace testing
}  // namespace zumbralo
