// Renames and deletes of user slots: the plans, the recovery of lost acknowledgements and the
// final read-back, on the slot-keeping pedal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/qor/qor_ops_environment.h"
#include "zumbralo/qor/qor_ops.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::hexBytes;
using Lines = std::vector<std::string>;
using Times = std::vector<Millis>;

// Longer than the 10 characters stock names allow, so renaming to it has to take the long-name
// messages. The rename then goes out in two frames.
const std::string kLongName = "Twenty-five characters!!!";

// The pedal here keeps its slot names between messages, so a read-back shows what the writes
// really did. A test bends one part of it, such as a lost acknowledgement or a missing commit, and
// then checks the result, the log and the messages received.
class QorSlotPlanTest : public testing::QorOpsEnvironment {
 protected:
  QorCapabilities longNames() { return QorCapabilities{true, 10, 10, pedal.info}; }
  // Also switches the pedal itself to firmware without long names, so that the capabilities handed
  // to the operation match what the pedal will answer.
  QorCapabilities stockNames() {
    pedal.longNames = false;
    return QorCapabilities{false, 5, 5, std::nullopt};
  }
};

// ---- renames ----

TEST_F(QorSlotPlanTest, AShortRenameReadsTheStockNamesThenVerifiesThem) {
  pedal.name(QorKind::ir, 2, "Old");
  auto ops = makeOps();
  const QorOpResult result = run(qorRename(*ops, QorKind::ir, 2, "Ten chars!", stockNames()));
  EXPECT_EQ(result.message, "verified: User IR 2 = \"Ten chars!\" (10 characters)");
  EXPECT_EQ(result.code, QorOpCode::done);
  ASSERT_EQ(pedal.received.size(), 3u);
  EXPECT_EQ(pedal.received[0], hexBytes("12 20"));
  EXPECT_EQ(pedal.received[1].size(), 22u);
  // The third byte is the slot counted from 0: 01 for slot 2, as 03 stands for slot 4 in the
  // delete test. The names in the result are indexed the same way, so slot 2 is at position 1.
  EXPECT_EQ(testing::spacedHex(Bytes(pedal.received[1].begin(), pedal.received[1].begin() + 6)), "11 22 01 00 10 0A");
  EXPECT_EQ(pedal.received[2], hexBytes("12 20"));
  EXPECT_EQ(result.names->at(1), (QorSlotName{2, true, "Ten chars!"}));
}

TEST_F(QorSlotPlanTest, ALongRenameProbesTheLongNamesFirst) {
  auto ops = makeOps();
  // The probe 12 29 also takes the place of the name read before the rename, so three messages are
  // enough: probe, rename and read-back.
  const QorOpResult result = run(qorRename(*ops, QorKind::clone, 9, kLongName, longNames()));
  EXPECT_EQ(result.message, "verified: User Profile 9 = \"Twenty-five characters!!!\" (25 characters)");
  ASSERT_EQ(pedal.received.size(), 3u);
  EXPECT_EQ(pedal.received[0], hexBytes("12 29"));
  EXPECT_EQ(pedal.received[1].size(), 38u);
  EXPECT_EQ(pedal.received[1][1], 0x29);
  EXPECT_EQ(opsLines(), (Lines{"probe 12 29: Qor long names available",
                               "long rename 11 29 (25 characters): committed (2 frames)",
                               "verified: User Profile 9 = \"Twenty-five characters!!!\" (25 characters)"}));
}

TEST_F(QorSlotPlanTest, ALongRenameWaitsThreeSecondsForItsCommitAndLetsTheReadBackDecide) {
  // The pedal acknowledges both frames but sends no commit notice. The rename still succeeds,
  // because the name read back afterwards is the proof. A delete without its notice fails instead.
  pedal.noCommitFor = {0x29};
  auto ops = makeOps();
  const QorOpResult result = run(qorRename(*ops, QorKind::clone, 9, kLongName, longNames()));
  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(logged("long rename 11 29 (25 characters): notCommitted (2 frames)"));
  EXPECT_TRUE(logged("  (no 12 1B seen: the read-back below decides)"));
  const Times writes = sentAt(hexBytes("11 29"));
  const Times names = sentAt(hexBytes("12 29"));
  ASSERT_EQ(writes.size(), 1u);
  ASSERT_EQ(names.size(), 2u);
  // Frame 2 goes out 10 ms after frame 1 (its acknowledgement), is acknowledged 10 ms later.
  EXPECT_EQ(names[1] - writes[0], 20ms + 3000ms);
}

TEST_F(QorSlotPlanTest, TheReadBackOfALongRenameIsPolledForSixSeconds) {
  pedal.name(QorKind::clone, 9, "Old");
  // The pedal shows the new name only after a while.
  pedal.afterMessage = [this](const Bytes& m) {
    // Puts the old name back once the rename has arrived and lets the new one appear 1500 ms
    // later. Reads follow every 520 ms: those 0, 520 and 1040 ms after the first read-back still
    // see the old name, the one at 1560 ms sees the new.
    if (m[0] == 0x11 && m[1] == 0x29) {
      pedal.name(QorKind::clone, 9, "Old");
      clock->schedule(1500ms, [this] { pedal.name(QorKind::clone, 9, kLongName); });
    }
  };
  auto ops = makeOps();
  EXPECT_TRUE(run(qorRename(*ops, QorKind::clone, 9, kLongName, longNames())).ok);
  const Times names = sentAt(hexBytes("12 29"));
  ASSERT_EQ(names.size(), 5u) << "the probe and four reads 520 ms apart";
  EXPECT_EQ(names[4] - names[1], 3 * 520ms);

  // A name that never comes is given up 6 s after the first read.
  pedal.afterMessage = [this](const Bytes& m) {
    // Undoes the rename for good, so no read-back can succeed.
    if (m[0] == 0x11) pedal.name(QorKind::clone, 9, "Old");
  };
  // The clock runs on from the first rename, so only the list of sent frames is emptied; the
  // counts below then belong to the second rename alone.
  wire->sent.clear();
  const QorOpResult failed = run(qorRename(*ops, QorKind::clone, 9, kLongName, longNames()));
  EXPECT_EQ(failed.message, "VERIFY FAILED: User Profile 9 reads \"Old\", expected \"Twenty-five characters!!!\"");
  EXPECT_EQ(failed.code, QorOpCode::failed);
  const Times later = sentAt(hexBytes("12 29"));
  // One probe and thirteen read-backs; the twelve gaps of 520 ms between them make 6240 ms.
  ASSERT_EQ(later.size(), 1u + 13u);
  EXPECT_EQ(later.back() - later[1], 12 * 520ms) << "the last read starts before 6 s are over";
}

TEST_F(QorSlotPlanTest, ALongRenameOnFirmwareWithoutLongNamesSendsNothing) {
  pedal.longNames = false;
  auto ops = makeOps();
  // The plan is built by hand as a long-name plan and run directly, although the pedal has no long
  // names. The unanswered probe is then what has to stop it before the write.
  const std::vector<QorWrite> plan = QorProtocol::renamePlan(QorKind::ir, 1, "A long IR name", 30, true);
  const QorOpResult result = run(ops->runPlan(QorKind::ir, 1, plan, QorCapabilities{}, std::string("A long IR name")));
  EXPECT_EQ(result, (QorOpResult{false, "Firmware without long names: nothing was written",
      std::nullopt, QorOpCode::notOnFirmware}));
  EXPECT_EQ(log.back(),
            "probe 12 28: NO REPLY -> this firmware has no long names (stock or Qor <= 0.3). It would ACK 11 28 with OK "
            "and silently ignore it, so nothing was sent.");
  EXPECT_TRUE(pedal.messages(0x11, 0x28).empty());
}

TEST_F(QorSlotPlanTest, ALostRenameAcknowledgementIsSettledByTheNameWithoutASecondSend) {
  // The pedal carries out the rename and only the last acknowledgement gets lost. The name check
  // finds the new name, so the rename counts as done without a second send.
  pedal.loseLastAck = {0x29};
  auto ops = makeOps();
  const QorOpResult result = run(qorRename(*ops, QorKind::clone, 9, kLongName, longNames()));
  EXPECT_EQ(result.message, "verified: User Profile 9 = \"Twenty-five characters!!!\" (25 characters)");
  EXPECT_TRUE(logged("long rename 11 29 (25 characters): no ACK, but User Profile 9 already reads \"Twenty-five "
                     "characters!!!\": the ACK was lost, the rename went through"));
  EXPECT_EQ(sentAt(hexBytes("11 29")).size(), 1u);
}

TEST_F(QorSlotPlanTest, ARenameThatDidNotGoThroughIsSentOnceMoreAfterHalfASecond) {
  pedal.name(QorKind::ir, 2, "Old");
  // The first rename does not stick and its last acknowledgement is lost; the pedal takes the
  // second.
  pedal.loseLastAck = {0x22};
  pedal.afterMessage = [this, renames = 0](const Bytes& m) mutable {
    // The counter lives in the lambda, which is why the lambda is mutable: only the first rename
    // is undone, the second one sticks.
    if (m[0] == 0x11 && m[1] == 0x22 && renames++ == 0) pedal.name(QorKind::ir, 2, "Old");
  };
  // Wraps the pedal's own handler, which is copied into take before it is replaced. At the first
  // frame of the second rename the loss is switched off, and only then does take handle the frame,
  // so that this rename's acknowledgement gets through.
  wire->pedal = [this, take = wire->pedal, firsts = 0](const testing::ScriptedQorWire::Sent& sent) mutable {
    const Bytes& p = sent.fragment.payload;
    if (sent.fragment.index == 0 && p.size() > 1 && p[1] == 0x22 && ++firsts == 2) pedal.loseLastAck.clear();
    take(sent);
  };
  auto ops = makeOps();
  const QorOpResult result = run(qorRename(*ops, QorKind::ir, 2, "Ten chars!", stockNames()));
  EXPECT_EQ(result.message, "verified: User IR 2 = \"Ten chars!\" (10 characters)");
  EXPECT_TRUE(logged("rename 11 22: no ACK; User IR 2 reads \"Old\": sending the rename once more"));
  EXPECT_TRUE(logged("rename 11 22 (again): committed"));
  const Times renames = sentAt(hexBytes("11 22"));
  const Times names = sentAt(hexBytes("12 20"));
  ASSERT_EQ(renames.size(), 2u);
  ASSERT_EQ(names.size(), 3u) << "before, the name check, the verification";
  EXPECT_EQ(renames[1] - names[1], 20ms + 500ms) << "the reply, then half a second";
}

TEST_F(QorSlotPlanTest, APedalThatFallsSilentDuringARenameIsReportedWithWhatToDo) {
  pedal.name(QorKind::ir, 2, "Old");
  pedal.afterMessage = [this](const Bytes& m) {
    // From the rename on nothing comes back, neither the acknowledgement nor the reply to the name
    // check. That second silence is what gives noAnswer instead of failed.
    if (m[0] == 0x11) pedal.silent = true;
  };
  auto ops = makeOps();
  const QorOpResult result = run(qorRename(*ops, QorKind::ir, 2, "New name", stockNames()));
  EXPECT_EQ(result.code, QorOpCode::noAnswer);
  EXPECT_EQ(result.message,
            "rename 11 22: no ACK, and the pedal no longer answers (no reply to the name check 12 20 either). If the "
            "pedal's screen is frozen, switch it off and on (or press the reset button on the back). After the restart, "
            "reopen this dialog and check slot 2: it reads either its previous name or \"New name\" (a rename never "
            "touches the slot data).");
  EXPECT_TRUE(logged("rename 11 22: no ACK and no reply to the name check: the pedal does not answer"));
}

TEST_F(QorSlotPlanTest, ALostRenameAcknowledgementOfASlotWithoutANameToReadSaysSo) {
  pedal.loseLastAck = {0x26};
  auto ops = makeOps();
  // Slot 8 is among slots 6 to 10, whose names this firmware cannot read. Without a name to
  // compare, the rename is neither taken as done nor sent again, and the message says that the
  // outcome is unknown.
  const QorOpResult result = run(qorRename(*ops, QorKind::clone, 8, "New name", stockNames()));
  EXPECT_EQ(result.code, QorOpCode::failed);
  EXPECT_EQ(result.message,
            "rename 11 26: no ACK from the pedal, and this firmware cannot read back the names of slots 6–10 (no long "
            "names): whether User Profile 8 now reads \"New name\" is unknown. Rename it again to be sure (a rename "
            "never touches the slot data).");
  EXPECT_EQ(sentAt(hexBytes("11 26")).size(), 1u);
  EXPECT_EQ(sentAt(hexBytes("12 24")).size(), 1u) << "only the stock names before the rename: no name check";
}

TEST_F(QorSlotPlanTest, ARenameTooLongForStockNamesIsRefusedBeforeAnythingIsSent) {
  auto ops = makeOps();
  try {
    // 12 characters against a limit of 10. The error is thrown, not returned as a result, and it
    // has to come before even the first name read.
    run(qorRename(*ops, QorKind::ir, 1, "Twelve chars", stockNames()));
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "names longer than 10 characters need Qor >= 0.4 (long names not detected)");
  }
  EXPECT_TRUE(wire->sent.empty());
}

// ---- deletes ----

TEST_F(QorSlotPlanTest, ADeleteIsDoneWhenTheNamesReadBack) {
  pedal.name(QorKind::ir, 4, "Cab");
  auto ops = makeOps();
  const QorOpResult result = run(qorDelete(*ops, QorKind::ir, 4, longNames()));
  EXPECT_EQ(result.message, "done: User IR 4");
  EXPECT_EQ(result.code, QorOpCode::done);
  EXPECT_EQ(pedal.messages(0x11, 0x23), (std::vector<Bytes>{hexBytes("11 23 03 00 10 0A")}));
  EXPECT_FALSE(result.names->at(3).used);
  EXPECT_TRUE(logged("delete 11 23: committed (1 frames)"));
}

TEST_F(QorSlotPlanTest, ADeleteWithoutReadBackIsDoneAllTheSame) {
  auto ops = makeOps();
  // The name of slot 7 cannot be read here, yet nothing went wrong with the delete itself, so it
  // counts as done and the result carries no names.
  const QorOpResult result = run(qorDelete(*ops, QorKind::ir, 7, stockNames()));
  EXPECT_EQ(result, (QorOpResult{true, "done (no read-back available)", std::nullopt, QorOpCode::done}));
}

TEST_F(QorSlotPlanTest, AnUnconfirmedDeleteFailsAfterTheCommitWait) {
  // Unlike a long rename, a delete without its commit notice is not left to the read-back. It
  // waits 8000 ms after the acknowledgement at 10 ms and then fails.
  pedal.noCommitFor = {0x27};
  auto ops = makeOps();
  const QorOpResult result = run(qorDelete(*ops, QorKind::clone, 1, longNames()));
  EXPECT_EQ(result.message,
            "delete 11 27: every frame ACKed but the pedal did not confirm saving it (no flash commit) \u2014 power-cycle "
            "the pedal, then retry.");
  EXPECT_EQ(result.code, QorOpCode::failed);
  EXPECT_EQ(finishedAt - sentAt(hexBytes("11 27"))[0], 10ms + 8000ms);
}

TEST_F(QorSlotPlanTest, ADeleteWhoseAcknowledgementWasLostIsDoneWhenTheSlotReadsUnused) {
  pedal.name(QorKind::clone, 5, "Twin");
  // 0x27 stays in this list for the whole test, so the second delete loses its acknowledgement
  // too.
  pedal.loseLastAck = {0x27};
  auto ops = makeOps();
  const QorOpResult result = run(qorDelete(*ops, QorKind::clone, 5, longNames()));
  EXPECT_EQ(result.message, "done: User Profile 5");
  EXPECT_EQ(result.code, QorOpCode::done);
  EXPECT_TRUE(logged("delete 11 27: no ACK, but User Profile 5 reads unused: the ACK was lost, the delete went through"));

  // A pedal that kept the slot did not delete it.
  pedal.name(QorKind::clone, 5, "Twin");
  // The name is back when the check reads it, so the slot still counts as used and the lost
  // acknowledgement is taken for a delete that did not happen.
  pedal.afterMessage = [this](const Bytes& m) {
    if (m[0] == 0x11) pedal.name(QorKind::clone, 5, "Twin");
  };
  const QorOpResult kept = run(qorDelete(*ops, QorKind::clone, 5, longNames()));
  EXPECT_EQ(kept, (QorOpResult{false, "delete 11 27: no ACK from the pedal. Nothing was written.",
      std::nullopt, QorOpCode::failed}));
}

TEST_F(QorSlotPlanTest, ARefusedDeleteSaysSo) {
  pedal.nakFor[0x23] = 4;
  auto ops = makeOps();
  const QorOpResult result = run(qorDelete(*ops, QorKind::ir, 2, longNames()));
  EXPECT_EQ(result, (QorOpResult{false, "delete 11 23: refused by the pedal (status 4). Nothing was written.",
                                 std::nullopt, QorOpCode::failed}));
}

// ---- notes ----

TEST(QorSlotNotes, SayWhatAFailedPlanLeftInTheSlot) {
  // For an upload the note quotes the short name the slot now has, here cut to 15 characters; for
  // other writes it lists their labels, a repeated one twice.
  const QorWrite upload{QorProtocol::uploadMessage(QorKind::clone, 2, Bytes(2696), "First fifteen c", 15), 3,
                        "upload 11 25 (first 15 characters)"};
  const QorWrite rename{QorProtocol::renameMessage(QorKind::clone, 2, "X"), 3, "rename 11 26"};
  EXPECT_EQ(QorOps::writtenNote(QorKind::clone, 2, {upload}),
            "The User Profile data was written to slot 2 under its first 15 characters (\"First fifteen c\"); the long "
            "name is missing: use Name\u2026 to set it.");
  EXPECT_EQ(QorOps::writtenNote(QorKind::clone, 2, {rename, rename}), "Already written: rename 11 26, rename 11 26.");
  EXPECT_EQ(QorOps::writtenNote(QorKind::clone, 2, {}), "Nothing was written.");
  // With false as the last argument, an empty list gives an empty text instead of the sentence
  // above.
  EXPECT_EQ(QorOps::writtenNote(QorKind::clone, 2, {}, false), "");
  // The slot's name after the restart tells the user whether the rename arrived, so the note
  // quotes both the short and the full name.
  EXPECT_EQ(QorOps::pedalSilentNote(QorKind::clone, 2, {upload}, "A very long clone name"),
            "If the pedal's screen is frozen, switch it off and on (or press the reset button on the back). The User "
            "Profile data is in slot 2 (it was read back under \"First fifteen c\" before the rename). After the restart, "
            "reopen this dialog: if slot 2 shows \"First fifteen c\" instead of \"A very long clone name\", use "
            "Name\u2026 to set the full name.");
}

}  // namespace
}  // namespace zumbralo
