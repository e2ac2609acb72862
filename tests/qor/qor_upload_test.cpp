/*
 * Runs whole uploads against a simulated pedal and clock, and checks the result, the messages
 * sent, the log and the timing. An upload first reads the slot's present name, sends the data,
 * then reads the name back to learn whether the pedal stored it. If the present name is unknown or
 * equals the wanted one, the data goes in under a temporary name; a long name goes in shortened. A
 * rename follows where the stored name can be read back. The tests set the slot's name and the
 * pedal's faults before the upload, because the outcome depends on both.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/qor/qor_ops_environment.h"
#include "zumbralo/qor/qor_ops.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::hexBytes;
using Lines = std::vector<std::string>;
using Times = std::vector<Millis>;

const std::string kHint = kQorPowerCycleHint;
const std::string kResync = kQorResyncNote;

Bytes payloadOf(std::size_t size) {
  // The step of 13 is odd, so the bytes repeat only after 256 positions. Data stored a few bytes
  // off therefore differs from the original, which a constant fill would hide.
  Bytes payload(size);
  for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return payload;
}

class QorUploadTest : public testing::QorOpsEnvironment {
 protected:
  // Long names on, with or without upload resync.
  QorCapabilities caps(bool resync = false) {
    // Bit 0 (0x1) turns long names on and bit 11 (0x800) adds upload resync. The call also changes
    // the simulated pedal's own info, so that the pedal and the capabilities handed to the upload
    // agree.
    pedal.info = QorInfo{1, "Qor1.0", resync ? 0x801u : 0x1u, 30, {}, 0};
    return QorCapabilities{true, 10, 10, pedal.info};
  }

  // The name the pedal was sent in the upload message.
  std::string uploadedName(std::uint8_t op = 0x21) const {
    // The first matching message is used, and at(0) throws if there is none, so a missing upload
    // fails the test instead of reading out of bounds.
    const Bytes m = pedal.messages(0x11, op).at(0);
    // The name field spans bytes 10 to 73 and ends at its first zero byte; a name without one
    // would fill all 64 bytes.
    return std::string(m.begin() + 10, std::find(m.begin() + 10, m.begin() + 74, 0));
  }

  const Bytes ir = payloadOf(2048);
  const Bytes clone = payloadOf(2696);
};

TEST_F(QorUploadTest, AnIrUploadUnderANewNameIsVerifiedByItsReadBack) {
  // The previous name differs from "Room", so one read-back is enough to prove the write and no
  // temporary name is needed.
  pedal.name(QorKind::ir, 3, "Old");
  auto ops = makeOps();
  std::vector<std::pair<int, int>> progress;
  const QorOpResult result = run(ops->upload(QorKind::ir, 3, ir, "Room", caps(),
                                             [&progress](int done, int total) { progress.emplace_back(done, total); }));
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.code, QorOpCode::done);
  EXPECT_EQ(result.message, "verified: User IR 3 = \"Room\" (4 characters)");
  ASSERT_TRUE(result.names);
  // The list is indexed from 0 and slots count from 1, so slot 3 is entry 2.
  EXPECT_EQ(result.names->at(2), (QorSlotName{3, true, "Room"}));

  // Four messages: the long-name check, the names read, the upload and the read-back. A fifth
  // would mean a needless rename or a second poll.
  EXPECT_EQ(pedal.received.size(), 4u);
  EXPECT_EQ(pedal.messages(0x12, 0x28).size(), 2u) << "the long-name check and the read-back";
  EXPECT_EQ(pedal.messages(0x12, 0x20).size(), 1u);
  ASSERT_EQ(pedal.messages(0x11, 0x21).size(), 1u);
  // 2048 data bytes plus the 74 bytes that reach to the end of the name field.
  EXPECT_EQ(pedal.messages(0x11, 0x21)[0].size(), 2122u);
  EXPECT_EQ(uploadedName(), "Room");
  EXPECT_EQ(pedal.slot(QorKind::ir, 3).data, ir);
  // Progress is reported once per frame, and the last report has done equal to total.
  EXPECT_EQ(progress.size(), 112u);
  EXPECT_EQ(progress.back(), std::make_pair(112, 112));
  EXPECT_EQ(opsLines(), (Lines{"upload 11 21: committed (112 frames)", "read-back: User IR 3 = \"Room\": upload written",
                               "verified: User IR 3 = \"Room\" (4 characters)"}));
}

TEST_F(QorUploadTest, ASlotThatAlreadyReadsTheNameTakesTheDataUnderATemporaryNameFirst) {
  // With "Room" in the slot beforehand, reading "Room" afterwards would fit both a stored and a
  // refused upload. The temporary name makes the two outcomes differ.
  pedal.name(QorKind::ir, 3, "Room");
  auto ops = makeOps();
  const QorOpResult result = run(ops->upload(QorKind::ir, 3, ir, "Room", caps()));
  EXPECT_EQ(result.message, "verified: User IR 3 = \"Room\" (4 characters) (uploaded as \"~tmpAB\", then renamed)");
  EXPECT_EQ(result.code, QorOpCode::done);
  EXPECT_EQ(uploadedName(), "~tmpAB");
  EXPECT_EQ(pedal.messages(0x11, 0x22).size(), 1u);
  EXPECT_EQ(pedal.slot(QorKind::ir, 3).name, "Room");
  EXPECT_EQ(opsLines(), (Lines{"User IR 3 already reads \"Room\": uploading under the temporary name \"~tmpAB\" first, "
                               "then renaming it to \"Room\"",
                               "upload 11 21 (temporary name \"~tmpAB\"): committed (112 frames)",
                               "read-back: User IR 3 = \"~tmpAB\": upload written",
                               "waiting 1480 ms for the pedal to finish the upload before the rename",
                               "rename 11 22: committed (2 frames)", "verified: User IR 3 = \"Room\" (4 characters)"}));
  // The settle counts from the upload's end, which the read-back (20 ms) already used up in part.
  const Times names = sentAt(hexBytes("12 28"));
  const Times stock = sentAt(hexBytes("12 20"));
  // The three 12 28 reads are the check before the upload, the read-back and the final
  // verification; the two 12 20 reads come before the upload and before the rename.
  ASSERT_EQ(names.size(), 3u);
  ASSERT_EQ(stock.size(), 2u);
  // The read-back goes out as the upload ends. Its reply takes 20 ms and the logged wait 1480 ms,
  // which together make the settle of 1500 ms.
  EXPECT_EQ(stock[1] - names[1], 1500ms);
}

TEST_F(QorUploadTest, ALongCloneNameGoesInUnderItsFirst15CharactersThenALongRename) {
  const std::string name = "Twenty char clone!!!";
  pedal.name(QorKind::clone, 2, "Old");
  auto ops = makeOps();
  const QorOpResult result = run(ops->upload(QorKind::clone, 2, clone, name, caps()));
  EXPECT_EQ(result.message, "verified: User Profile 2 = \"Twenty char clone!!!\" (20 characters)");
  EXPECT_EQ(result.code, QorOpCode::done);
  // The upload carries 15 of the 20 characters. The read-back is compared with this shortened
  // name, and only the rename sent afterwards brings in the full one.
  EXPECT_EQ(uploadedName(0x25), "Twenty char clo");
  ASSERT_EQ(pedal.messages(0x11, 0x29).size(), 1u);
  EXPECT_EQ(pedal.messages(0x11, 0x29)[0].size(), 38u);
  EXPECT_EQ(pedal.slot(QorKind::clone, 2).name, name);
  EXPECT_EQ(opsLines(), (Lines{"upload 11 25 (first 15 characters): committed (146 frames)",
                               "read-back: User Profile 2 = \"Twenty char clo\": upload written",
                               "waiting 1480 ms for the pedal to finish the upload before the rename",
                               "probe 12 29: Qor long names available", "long rename 11 29 (20 characters): committed (2 frames)",
                               "verified: User Profile 2 = \"Twenty char clone!!!\" (20 characters)"}));
}

TEST_F(QorUploadTest, ASettleAlreadyOverByTheReadBackIsNotWaitedFor) {
  pedal.name(QorKind::ir, 3, "Room");
  auto ops = makeOps();
  // The read-back alone takes 20 ms, so nothing of this settle is left. It has to be set before
  // upload() starts.
  ops->uploadSettle = 20ms;
  EXPECT_TRUE(run(ops->upload(QorKind::ir, 3, ir, "Room", caps())).ok);
  for (const std::string& line : log) EXPECT_FALSE(line.starts_with("waiting")) << line;
  const Times names = sentAt(hexBytes("12 28"));
  // The gap is just the reply time of the read-back, where the default settle gives 1500 ms.
  EXPECT_EQ(sentAt(hexBytes("12 20"))[1] - names[1], 20ms) << "the rename's names read follows the read-back";
}

TEST_F(QorUploadTest, ARefusalShowsAsTheOldNameAndSaysWhatToDo) {
  // The same refusal is reported in two ways: with resync the code is nothingSaved and the text
  // ends in the resync note, without it the code is failed and the power-cycle hint follows on a
  // new line. The third case starts from the wanted name, so the upload runs under a temporary one
  // and the text has to explain that.
  const struct {
    bool resync;
    const char* before;
    QorOpCode code;
    std::string message;
  } cases[] = {
      {true, "Old", QorOpCode::nothingSaved,
       "The User IR 3 upload was not saved: the pedal refused it, the slot still reads its previous name \"Old\". " +
           kResync},
      {false, "Old", QorOpCode::failed,
       "The User IR 3 upload was not saved: the pedal refused it, the slot still reads its previous name \"Old\".\n" +
           kHint},
      {true, "Room", QorOpCode::nothingSaved,
       "The User IR 3 upload was not saved: the pedal refused it, the slot still holds its previous data (\"Room\"; the "
       "upload went under a temporary name to tell them apart). " +
           kResync},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The pedal, wire and log are shared by the cases, and the counts and positions below hold for
    // one upload only, so they start empty in each round.
    pedal.received.clear();
    wire->sent.clear();
    log.clear();
    pedal.refuseUploads = true;
    pedal.name(QorKind::ir, 3, c.before);
    auto ops = makeOps();
    const QorOpResult result = run(ops->upload(QorKind::ir, 3, ir, "Room", caps(c.resync)));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.message, c.message);
    EXPECT_TRUE(logged("  no 12 1B list refresh seen: the name read back decides"));
    EXPECT_TRUE(logged(std::string("read-back: User IR 3 still reads \"") + c.before +
                       "\" -> the pedal did not write the upload" +
                       (c.resync ? " (Qor upload resync: nothing saved, retry offered)" : "")));
    // Without a commit notice the upload ends after 8 s; the name is then read for 2 s, every 500 ms.
    const Times reads = sentAt(hexBytes("12 28"));
    // One read before the upload and five polls after it.
    ASSERT_EQ(reads.size(), 6u);
    // The five polls are the last five frames sent, so the sixth from the end is the upload's
    // final frame.
    EXPECT_EQ(reads[1] - wire->sendTimes()[wire->sent.size() - 6], 8010ms);
    // Each poll is 520 ms after the one before: 20 ms for the reply and 500 ms of pause. The
    // fifth, at 2080 ms, is the first past the 2 s limit and ends the polling.
    EXPECT_EQ(Times(reads.begin() + 1, reads.end()),
              (Times{reads[1], reads[1] + 520ms, reads[1] + 1040ms, reads[1] + 1560ms, reads[1] + 2080ms}));
    // The old name is still in the slot, so a rename would put the wanted name on data that was
    // not replaced.
    EXPECT_TRUE(pedal.messages(0x11, 0x22).empty());
  }
}

TEST_F(QorUploadTest, AnUnacknowledgedUploadWroteNothing) {
  for (const bool resync : {true, false}) {
    SCOPED_TRACE(resync);
    // The hook of the previous round left the pedal silent; without this reset the second round
    // would already fail at the long-name check.
    pedal.silent = false;
    pedal.name(QorKind::ir, 3, "Old");
    // The pedal stops answering after the names read that comes before the upload.
    pedal.afterMessage = [this](const Bytes& m) {
      if (m == hexBytes("12 20")) pedal.silent = true;
    };
    auto ops = makeOps();
    const QorCapabilities withLongNames = caps(resync);
    // The clock runs on from one round to the next, so the duration is measured from here and not
    // from zero.
    const Millis began = clock->now();
    const QorOpResult result = run(ops->upload(QorKind::ir, 3, ir, "Room", withLongNames));
    const std::string text = "upload 11 21: no ACK from the pedal. Nothing was written.";
    EXPECT_EQ(result.message, resync ? text + " " + kResync : text + "\n" + kHint);
    EXPECT_EQ(result.code, resync ? QorOpCode::nothingSaved : QorOpCode::failed);
    // 20 + 1500 + 3600 = 5120 ms. The unanswered names read does not stop the upload; the three
    // unanswered waits for an acknowledgement do.
    EXPECT_EQ(finishedAt - began, 20ms + 1500ms + 3 * 1200ms) << "the check, the ignored names read, three waits";
  }
}

TEST_F(QorUploadTest, ALostAcknowledgementOfTheLastFrameIsSettledByTheReadBack) {
  pedal.name(QorKind::ir, 3, "Old");
  // The pedal stores the data but the sender misses the final acknowledgement, so the transfer
  // ends as noAck although the write succeeded.
  pedal.loseLastAck = {0x21};
  auto ops = makeOps();
  const QorOpResult stored = run(ops->upload(QorKind::ir, 3, ir, "Room", caps(true)));
  EXPECT_TRUE(stored.ok);
  EXPECT_EQ(stored.code, QorOpCode::done);
  EXPECT_EQ(stored.message, "verified: User IR 3 = \"Room\" (4 characters)");
  EXPECT_TRUE(logged("upload 11 21: noAck (112 frames)"));
  EXPECT_TRUE(logged("upload 11 21: every frame but the last was acknowledged: the name read back decides"));

  // The same loss on a pedal that refused the data keeps the message of an unacknowledged upload.
  log.clear();
  pedal.refuseUploads = true;
  // The first upload left "Room" in the slot. The old name has to come back, or the second upload
  // would take the temporary-name path.
  pedal.name(QorKind::ir, 3, "Old");
  const QorOpResult refused = run(ops->upload(QorKind::ir, 3, ir, "Room", caps(true)));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.code, QorOpCode::nothingSaved);
  EXPECT_EQ(refused.message, "upload 11 21: no ACK from the pedal. Nothing was written. " + kResync);
  EXPECT_TRUE(logged("upload 11 21: every frame but the last was acknowledged: the name read back decides"));
}

// The last frame's acknowledgement is lost and the pedal answers nothing after it: the upload
// may well be stored, so "nothing was written" would be a guess.
TEST_F(QorUploadTest, ALostLastAcknowledgementWithoutAReadBackClaimsNothing) {
  pedal.name(QorKind::ir, 3, "Old");
  pedal.loseLastAck = {0x21};
  // Silence begins once the complete upload has arrived, so the check before it and the earlier
  // frames are still answered and only the read-back fails.
  pedal.afterMessage = [this](const Bytes& m) {
    if (m.size() > 2 && m[0] == 0x11 && m[1] == 0x21) pedal.silent = true;
  };
  auto ops = makeOps();
  const QorOpResult result = run(ops->upload(QorKind::ir, 3, ir, "Room", caps(true)));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message,
            "The User IR 3 upload was sent, but the slot name could not be read back (no reply): check User IR 3 before "
            "using it.");
  EXPECT_TRUE(logged("upload 11 21: every frame but the last was acknowledged: the name read back decides"));
}

TEST_F(QorUploadTest, ARefusedFrameStopsTheUpload) {
  pedal.name(QorKind::ir, 3, "Old");
  // The pedal answers the upload with status 3. An explicit refusal gives the code failed without
  // the resync note, even though this pedal supports resync.
  pedal.nakFor[0x21] = 3;
  auto ops = makeOps();
  const QorOpResult result = run(ops->upload(QorKind::ir, 3, ir, "Room", caps(true)));
  EXPECT_EQ(result, (QorOpResult{false, "upload 11 21: refused by the pedal (status 3). Nothing was written.",
                                 std::nullopt, QorOpCode::failed}));
  EXPECT_EQ(sentAt(hexBytes("11 21")).size(), 1u);
  EXPECT_EQ(wire->sent.back().fragment.index, 0) << "no frame after the refused one";
}

TEST_F(QorUploadTest, WithoutAReadBackTheUploadCannotBeVerified) {
  pedal.longNames = false;
  auto ops = makeOps();
  // The capabilities are built by hand because caps() would switch long names on. Slot 7 is
  // outside the stock names, so its present name is unknown and it gets a temporary one. As
  // nothing can confirm the write, no rename follows and the user is told both outcomes.
  const QorOpResult result = run(ops->upload(QorKind::ir, 7, ir, "Room", QorCapabilities{false, 10, 10, pedal.info}));
  EXPECT_EQ(result.message,
            "The User IR 7 upload was sent under the temporary name \"~tmpAB\", but this firmware cannot read back the "
            "names of slots 6–10 (no long names), so it is not verified. If it went through, User IR 7 now reads "
            "\"~tmpAB\": use Name… to rename it \"Room\".");
  EXPECT_EQ(result.code, QorOpCode::failed);
  EXPECT_EQ(opsLines().front(), "User IR 7: name unknown (no read-back), uploading under the temporary name \"~tmpAB\" first");
  EXPECT_EQ(uploadedName(), "~tmpAB");
  EXPECT_TRUE(pedal.messages(0x12, 0x20).empty()) << "slots 6..10 have no stock name";
}

TEST_F(QorUploadTest, AnotherNameReadBackFailsTheVerification) {
  pedal.name(QorKind::ir, 3, "Old");
  pedal.afterMessage = [this](const Bytes& m) {
    // "Other" is neither the wanted nor the previous name, so it shows neither a stored upload nor
    // a refusal. The result is a failed verification, without an offer to retry.
    if (m[0] == 0x11) pedal.name(QorKind::ir, 3, "Other");
  };
  auto ops = makeOps();
  const QorOpResult result = run(ops->upload(QorKind::ir, 3, ir, "Room", caps(true)));
  EXPECT_EQ(result.message, "VERIFY FAILED: User IR 3 reads \"Other\", expected \"Room\"");
  EXPECT_EQ(result.code, QorOpCode::failed);
}

TEST_F(QorUploadTest, ASilentLongNameCheckBeforeATwoStepUploadSendsNothing) {
  pedal.longNames = false;
  auto ops = makeOps();
  // A 20-character name needs the long rename after the upload. The check for it comes first,
  // because finding it missing later would leave the slot with a shortened name.
  const QorOpResult result = run(ops->upload(QorKind::clone, 2, clone, "Twenty char clone!!!", caps()));
  EXPECT_EQ(result.code, QorOpCode::noAnswer);
  EXPECT_EQ(result.message,
            "No answer from the pedal (long-name check 12 29, 3 tries): nothing was written. Check the USB cable / "
            "Bluetooth link and that Helvaran Manager is closed, then retry.");
  EXPECT_EQ(finishedAt, 7500ms);
  EXPECT_EQ(log.back(),
            "probe 12 29: NO REPLY to 3 tries, although this pedal answered it at connect (Qor 1.0): no answer from the "
            "pedal, nothing was sent.");
  EXPECT_TRUE(pedal.messages(0x11, 0x25).empty());
}

TEST_F(QorUploadTest, AFailedRenameAfterTheUploadSaysWhereTheDataIs) {
  pedal.name(QorKind::ir, 3, "Room");
  // Only the rename is refused; the upload before it succeeds. The "Nothing was written" inside
  // the message therefore speaks of the rename alone.
  pedal.nakFor[0x22] = 6;
  auto ops = makeOps();
  const QorOpResult temp = run(ops->upload(QorKind::ir, 3, ir, "Room", caps()));
  EXPECT_EQ(temp.code, QorOpCode::failed);
  EXPECT_EQ(temp.message,
            "The User IR data was written to slot 3 under the temporary name \"~tmpAB\", but renaming it to \"Room\" "
            "failed (rename 11 22: refused by the pedal (status 6). Nothing was written.). Use Name\u2026 to set the "
            "name.");
  ASSERT_TRUE(temp.names);
  // The returned list shows the name the slot really has now, so a caller that displays it stays
  // in step with the pedal after the failure.
  EXPECT_EQ(temp.names->at(2).name, "~tmpAB");

  pedal.name(QorKind::clone, 2, "Old");
  // A long name is set by 11 29, so the refusal still in force for 11 22 does not affect this
  // upload.
  pedal.nakFor[0x29] = 6;
  const QorOpResult twoStep = run(ops->upload(QorKind::clone, 2, clone, "Twenty char clone!!!", caps()));
  EXPECT_EQ(twoStep.code, QorOpCode::failed);
  EXPECT_EQ(twoStep.message,
            "long rename 11 29 (20 characters): refused by the pedal (status 6). The User Profile data was written to "
            "slot 2 under its first 15 characters (\"Twenty char clo\"); the long name is missing: use Name\u2026 to set "
            "it.");
}

TEST_F(QorUploadTest, APayloadOfTheWrongSizeIsRefusedBeforeAnythingIsSent) {
  auto ops = makeOps();
  try {
    // A wrong size is a caller's error and comes as an exception, while failures on the pedal's
    // side come back as a QorOpResult.
    run(ops->upload(QorKind::ir, 3, Bytes(10), "Room", caps()));
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "payload must be 2048 bytes (got 10)");
  }
  EXPECT_TRUE(wire->sent.empty());
}

}  // namespace
}  // namespace zumbralo
