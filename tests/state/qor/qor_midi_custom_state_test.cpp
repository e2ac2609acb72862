// The Custom MIDI map editor's state: the function-set flags over info records, the save's
// messages, and the controller on the virtual pedal in virtual time: reads, copies, imports,
// saves with their refusals, lost acknowledgements and a wire replaced in the middle.

#include "tests/state/qor/answering_pedal_wire.h"
#include "tests/state/qor/qor_controller_env.h"
#include "zumbralo/model/nam_edition.h"
#include "zumbralo/qor/midi/qor_midi_file.h"
#include "zumbralo/state/qor/qor_midi_custom_state.h"
#include "zumbralo/state/qor/qor_midi_settings.h"

namespace zumbralo::testing {
namespace {

// Covers the editor for the pedal's Custom MIDI map from its flags to a finished save. The first
// tests feed plain values to the flag and message functions. The rest drive the controller against
// a scripted pedal: a map is read, copied or imported into a draft, edited there, and saved as
// header, chunks of up to eight entries, commit and read-back. A read-back that matches makes a
// save count even when an acknowledgement was lost. The status compares the draft with the last
// map read, and a new wire drops that map but keeps the draft.
QorInfo infoWith(std::uint32_t caps, std::uint32_t caps2) { return QorInfo{1, "Qor1.5", caps, 30, {}, caps2}; }

TEST(QorMidiCustomFlags, EachFlagReadsFromItsSource) {
  struct Case {
    const char* what;
    QorMidiFlagSources sources;
    QorMidiFuncFlags flags;
  };
  // An info with no bits set is not the same as no info: the plain row turns off ecFreeze,
  // ecPedals, tempoV3 and looperRecPlay, while the Cinder Vane rows without an info leave them on.
  const QorInfo plain = infoWith(0, 0);
  const QorInfo geq = infoWith(0x40000, 0x2000);
  const QorInfo geqNam = infoWith(0x40000, 0x2000 | kNamEngineCap2);
  // Bit 0x10 turns ecFreeze on, and on Torvane 2 it is the second condition for unified: the
  // feature with a plain info, or with no info, gives false.
  const QorInfo cap10 = infoWith(0, 0x10);
  // t2, geqSlots, ecFreeze, ecPedals, emberCrate, tempoV3, unified, looperRecPlay
  const std::vector<Case> cases = {
      {"no info", {DeviceModel::cinderVane, std::nullopt, false, false, false, false},
       {false, false, true, true, false, true, false, true}},
      {"no info, unified feature", {DeviceModel::cinderVane, std::nullopt, true, false, false, false},
       {false, false, true, true, false, true, true, true}},
      {"plain info", {DeviceModel::cinderVane, plain, false, false, false, false},
       {false, false, false, false, false, false, false, false}},
      {"features", {DeviceModel::cinderVane, plain, true, true, true, true},
       {false, false, false, true, false, true, true, true}},
      {"Global EQ slots", {DeviceModel::cinderVane, geq, false, false, false, false},
       {false, true, false, false, false, false, false, false}},
      {"NAM engine has no slots", {DeviceModel::cinderVane, geqNam, false, false, false, false},
       {false, false, false, false, false, false, false, false}},
      {"Ember Crate plays Rec / Play", {DeviceModel::emberCrate, cap10, false, false, false, false},
       {false, false, true, false, true, false, false, true}},
      {"Torvane 2 unified needs caps2 0x10", {DeviceModel::torvane2, plain, true, false, false, false},
       {true, false, false, false, false, false, false, false}},
      {"Torvane 2 with caps2 0x10", {DeviceModel::torvane2, cap10, true, false, false, false},
       {true, false, true, false, false, false, true, false}},
      {"Torvane 2 without info is not unified", {DeviceModel::torvane2, std::nullopt, true, false, false, false},
       {true, false, true, true, false, true, false, true}},
  };
  for (const Case& c : cases) {
    const QorMidiFuncFlags f = qorMidiCustomFlagsOf(c.sources);
    EXPECT_EQ(f.t2, c.flags.t2) << c.what;
    EXPECT_EQ(f.geqSlots, c.flags.geqSlots) << c.what;
    EXPECT_EQ(f.ecFreeze, c.flags.ecFreeze) << c.what;
    EXPECT_EQ(f.ecPedals, c.flags.ecPedals) << c.what;
    EXPECT_EQ(f.emberCrate, c.flags.emberCrate) << c.what;
    EXPECT_EQ(f.tempoV3, c.flags.tempoV3) << c.what;
    EXPECT_EQ(f.unified, c.flags.unified) << c.what;
    EXPECT_EQ(f.looperRecPlay, c.flags.looperRecPlay) << c.what;
  }
  // The helper answers false without an info, where the ecFreeze flag above answers true, so the
  // two cannot stand in for each other.
  EXPECT_FALSE(qorEcHasMidiFreeze(std::nullopt));
  EXPECT_TRUE(qorEcHasMidiFreeze(cap10));
}

TEST(QorMidiCustomFlags, TheSaveMessageNamesWhatHappened) {
  const QorMidiCustomWriteResult ok = QorMidiCustomWriteResult::success();
  const QorMidiCustomWriteResult commitLost{false, std::nullopt, "commit", true};
  const QorMidiCustomWriteResult chunkLost{false, std::nullopt, "entries 9–16", true};
  const QorMidiCustomWriteResult refused{false, 6, "commit", false};
  struct Case {
    bool saved;
    std::optional<QorMidiCustomWriteResult> write;
    bool readBack;
    std::string text;
  };
  // saved is what separates the first rows: with it set, a lost acknowledgement becomes a remark
  // and not a failure. Otherwise the text comes from the write: none gives the runner's reason, a
  // complete one depends on whether the map came back, and a refused one names the code and the
  // step.
  const std::vector<Case> cases = {
      {true, ok, true, "Saved to the pedal and read back: 3 entries"},
      {true, std::nullopt, true, "Saved to the pedal and read back: 3 entries"},
      {true, commitLost, true,
       "Saved and read back (3 entries; the commit's ACK was lost: no answer from the pedal (commit))"},
      {true, chunkLost, true,
       "Saved and read back (3 entries; the ACK of entries 9–16 was lost: no answer from the pedal (entries 9–16))"},
      {false, std::nullopt, false, "Not saved: busy: another operation is running"},
      {false, ok, false, "Written, but the pedal did not send the map back: open the editor again to check"},
      {false, ok, true, "Written, but the pedal reads back a different map: try again"},
      {false, refused, true, "Not saved: " + qorMidiCustomAckText(6) + " (ACK 6, commit)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qorMidiCustomSaveMessage(c.saved, 3, c.write, c.readBack, "busy: another operation is running"), c.text);
  }
}

// ---- on the virtual pedal ----

QorMidiEntry cc(int number, int func, int arg = 0) {
  // The number goes in twice, so a row covers a single controller until a test widens hi. The
  // casts are needed because braces refuse to narrow an int.
  return QorMidiEntry{kQorMidiCc, 0, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number), 0,
                      static_cast<std::uint8_t>(func), static_cast<std::uint8_t>(arg), 0};
}

class QorMidiCustomControllerTest : public QorControllerEnv {
 protected:
  // Both pedals are made up front on the same clock. The editor's state is read once before the
  // detection, so its controller already exists when the info arrives.
  void open(QorMockVariant variant = QorMockVariant::qor15) {
    first = std::make_shared<AnsweringPedalWire>(clock, variant);
    second = std::make_shared<AnsweringPedalWire>(clock, variant);
    openWires(first, second);
    (void)custom();
    auto done = begin(controller().detect());
    clock->advance(20s);
    ASSERT_TRUE(done->done);
    ASSERT_TRUE(container->read(qorMidiV2Provider));
  }
  QorMidiCustomController& ctl() { return container->notifier(qorMidiCustomProvider); }
  QorMidiCustomEditorState custom() { return container->read(qorMidiCustomProvider); }
  // False means either that the read failed or that ten virtual seconds were not enough; the value
  // is looked at only once done is set.
  bool load() {
    auto done = begin(ctl().loadFromPedal());
    clock->advance(10s);
    return done->done && *done->value;
  }
  // Starts the save without moving the clock, so a test can look at the state in the middle;
  // saveNow also runs it to its end.
  std::shared_ptr<Outcome<bool>> save() { return begin(ctl().save()); }
  bool saveNow() {
    auto done = save();
    clock->advance(30s);
    return done->done && *done->value;
  }
  // The Custom map draft with `n` rows of Tap tempo and Bank +/-.
  QorMidiCustomDraft rows(int n) {
    QorMidiCustomDraft draft;
    // addRow returns the longer draft, so the result has to be taken over each round. Three rows
    // are CC 20 with function 4, CC 21 with 5 and CC 22 with 4.
    for (int i = 0; i < n; ++i) draft = draft.addRow(cc(20 + i, i % 2 ? 5 : 4));
    return draft;
  }

  std::shared_ptr<AnsweringPedalWire> first;
  // Takes the first one's place when testWireChoice is set to 1, as a new link to another pedal.
  std::shared_ptr<AnsweringPedalWire> second;
};

TEST_F(QorMidiCustomControllerTest, ReadsTheCustomMapAndKeepsTheDraftAcrossANewLink) {
  open();
  EXPECT_EQ(custom().draft, std::nullopt);
  ctl().open();
  // No time has passed yet: open starts the read by itself, and the draft appears when the answer
  // is in.
  EXPECT_TRUE(custom().loading);
  clock->advance(10s);
  ASSERT_TRUE(custom().draft.has_value()) << custom().message.value_or("");
  EXPECT_FALSE(custom().loading);
  EXPECT_EQ(custom().pedal, first->pedal->customTable());
  EXPECT_EQ(custom().status(), "ON THE PEDAL");
  EXPECT_EQ(custom().draft->name, "Custom");

  ctl().update(custom().draft->addRow(cc(30, 5)));
  EXPECT_EQ(custom().status(), "NOT SAVED");
  const QorMidiCustomDraft edited = *custom().draft;
  // The new link drops the copy read from the old pedal, so there is nothing to compare the draft
  // with and the status says so instead of NOT SAVED.
  container->set(testWireChoice, 1);
  EXPECT_EQ(custom().draft, edited) << "the draft stays with a new link";
  EXPECT_EQ(custom().pedal, std::nullopt);
  EXPECT_EQ(custom().status(), "PEDAL NOT READ");
}

TEST_F(QorMidiCustomControllerTest, AFailedReadSaysSoAndLeavesTheDraft) {
  open();
  // Without an answer to 12 39 the read has to give up within the ten seconds load allows, or
  // loading would still be set below.
  first->answers[Bytes{0x12, 0x39}] = {AnsweringPedalWire::Answer::silent};
  EXPECT_FALSE(load());
  EXPECT_EQ(custom().draft, std::nullopt);
  EXPECT_EQ(custom().message, "The pedal did not send its Custom map");
  EXPECT_TRUE(custom().isError);
  EXPECT_FALSE(custom().loading);
}

TEST_F(QorMidiCustomControllerTest, SavesSeventeenEntriesInChunksAndReadsThemBack) {
  open();
  ASSERT_TRUE(load());
  std::vector<std::string> statuses;
  Subscription sub = container->listen(presetLoadStatusProvider,
                                       [&](const std::optional<std::string>*, const std::optional<std::string>& s) {
                                         if (s) statuses.push_back(*s);
                                       });
  ctl().update(rows(17));
  // Forgets the detection and the first read, so the messages counted below belong to this save
  // alone.
  first->heard.clear();
  auto done = save();
  EXPECT_TRUE(custom().saving);
  // Seventeen entries make 8 + 8 + 1, three chunks; with header, commit and read-back that is 6
  // steps, known before the clock moves.
  EXPECT_EQ(custom().total, 6);
  EXPECT_EQ(custom().message, "Saving…");
  clock->advance(30s);
  ASSERT_TRUE(done->done);
  EXPECT_TRUE(*done->value) << custom().message.value_or("");
  std::vector<std::string> heads;
  for (const std::string& m : first->takenWhole(0x11, 0x39)) heads.push_back(m.substr(0, 14));
  ASSERT_EQ(heads.size(), 5u) << ::testing::PrintToString(heads);
  EXPECT_EQ(heads[0], "11 39 00 43 56");
  EXPECT_EQ(heads[1], "11 39 01 00 08");
  EXPECT_EQ(heads[2], "11 39 01 08 08");
  // Start and count are hexadecimal: 10 01 is one entry from index 16.
  EXPECT_EQ(heads[3], "11 39 01 10 01");
  EXPECT_EQ(heads[4].substr(0, 8), "11 39 02");
  EXPECT_FALSE(first->taken(0x12, 0x39).empty()) << "the read-back";
  EXPECT_FALSE(custom().saving);
  EXPECT_TRUE(custom().saved);
  EXPECT_EQ(custom().done, 6);
  EXPECT_FALSE(custom().isError);
  EXPECT_EQ(custom().message, "Saved to the pedal and read back: 17 entries");
  EXPECT_EQ(custom().status(), "ON THE PEDAL");
  EXPECT_EQ(first->pedal->customTable().entries, rows(17).entries());
  EXPECT_TRUE(std::find(statuses.begin(), statuses.end(), "Saving the Custom MIDI map… 1/6") != statuses.end());
  EXPECT_TRUE(logged("11 39: 17 entries, options 0: saved")) << ::testing::PrintToString(lines());
}

TEST_F(QorMidiCustomControllerTest, AnEmptyMapIsHeaderCommitAndReadBack) {
  open();
  ASSERT_TRUE(load());
  ctl().startEmpty();
  EXPECT_EQ(custom().message, "Empty map: add rows, then Save to pedal");
  auto done = save();
  // No entries, no chunks: header, commit and read-back remain.
  EXPECT_EQ(custom().total, 3);
  clock->advance(30s);
  ASSERT_TRUE(done->done && *done->value);
  EXPECT_EQ(custom().message, "Saved to the pedal and read back: 0 entries");
}

TEST_F(QorMidiCustomControllerTest, ErrorsBlockTheSaveBeforeAnythingIsSent) {
  open();
  ASSERT_TRUE(load());
  QorMidiEntry bad = cc(40, 5);
  bad.type = 4;  // invalid
  // Four rows but one error: the message counts only the entry with the invalid type, not the rows
  // on CC 121 to 123.
  QorMidiCustomDraft draft = rows(0).addRow(bad).addRow(cc(121, 5)).addRow(cc(122, 5)).addRow(cc(123, 5));
  ctl().update(draft);
  ASSERT_TRUE(custom().blocked());
  first->heard.clear();
  EXPECT_FALSE(saveNow());
  EXPECT_EQ(custom().message, "Not saved: fix the 1 error(s) first (the pedal would refuse the map)");
  EXPECT_TRUE(custom().isError);
  EXPECT_TRUE(first->taken(0x11, 0x39).empty());
}

TEST_F(QorMidiCustomControllerTest, TheRunnersRefusalIsTheMessage) {
  open();
  ASSERT_TRUE(load());
  ctl().update(rows(2));
  // This write takes the runner first and no time has passed, so the save is turned away with the
  // runner's reason; the write itself finishes within saveNow's thirty seconds.
  auto other = begin(controller().writeSetting(QorSetting::midiMap, 2));
  EXPECT_FALSE(saveNow());
  ASSERT_TRUE(other->done);
  EXPECT_EQ(custom().message, "Not saved: busy: another operation is running");
  EXPECT_TRUE(custom().isError);
  EXPECT_FALSE(custom().saving);

  // Not probed at all.
  controller().reset();
  EXPECT_FALSE(saveNow());
}

TEST_F(QorMidiCustomControllerTest, ALostCommitAckWithAMatchingReadBackCountsAsSaved) {
  open();
  ASSERT_TRUE(load());
  ctl().update(rows(3));
  // The first save puts the map on the pedal, so the later read-back matches even though the
  // second commit goes unanswered.
  ASSERT_TRUE(saveNow());
  // The same map again, the commit unanswered: the pedal already holds it.
  ctl().update(rows(3));
  // The third byte limits the silence to the commit; header and chunks are still acknowledged.
  first->answers[Bytes{0x11, 0x39, 0x02}] = {AnsweringPedalWire::Answer::silent};
  first->heard.clear();
  EXPECT_TRUE(saveNow());
  EXPECT_EQ(custom().message,
            "Saved and read back (3 entries; the commit's ACK was lost: no answer from the pedal (commit))");
  EXPECT_TRUE(custom().saved);
}

TEST_F(QorMidiCustomControllerTest, ARefusalAndADifferentReadBackAreNotSaved) {
  open();
  ASSERT_TRUE(load());
  ctl().update(rows(3));
  first->answers[Bytes{0x11, 0x39, 0x02}] = {AnsweringPedalWire::Answer::nak, 6};
  EXPECT_FALSE(saveNow());
  EXPECT_EQ(custom().message, "Not saved: " + qorMidiCustomAckText(6) + " (ACK 6, commit)");
  EXPECT_TRUE(custom().isError);
  EXPECT_EQ(custom().status(), "NOT SAVED");

  // Every step acknowledged but nothing taken: the pedal reads back its old map.
  first->answers.clear();
  // The shorter key covers header, chunks and commit alike, so each step is acknowledged without
  // the pedal storing it.
  first->answers[Bytes{0x11, 0x39}] = {AnsweringPedalWire::Answer::ack};
  EXPECT_FALSE(saveNow());
  EXPECT_EQ(custom().message, "Written, but the pedal reads back a different map: try again");

  // …or nothing at all.
  first->answers[Bytes{0x12, 0x39}] = {AnsweringPedalWire::Answer::silent};
  EXPECT_FALSE(saveNow());
  EXPECT_EQ(custom().message, "Written, but the pedal did not send the map back: open the editor again to check");
  EXPECT_FALSE(custom().saving);
}

// A reply that may belong to the old pedal must not confirm the map on the new one.
TEST_F(QorMidiCustomControllerTest, ASaveWhoseWireIsReplacedStoresNothingForTheNewPedal) {
  open();
  ASSERT_TRUE(load());
  ctl().update(rows(9));
  auto done = save();
  // Nine entries make five steps (header, two chunks, commit, read-back), and after 5 ms the save
  // is still under way.
  clock->advance(5ms);
  container->set(testWireChoice, 1);
  clock->advance(30s);
  ASSERT_TRUE(done->done);
  EXPECT_FALSE(*done->value);
  EXPECT_FALSE(custom().saved);
  EXPECT_EQ(custom().pedal, std::nullopt);
  EXPECT_EQ(custom().status(), "PEDAL NOT READ");
  EXPECT_TRUE(custom().isError);
  EXPECT_FALSE(custom().saving);
  EXPECT_EQ(custom().draft, rows(9)) << "the draft stays";
}

TEST_F(QorMidiCustomControllerTest, CopiesImportsAndRowEdits) {
  open();
  ASSERT_TRUE(load());
  auto copied = begin(ctl().copyFrom(2));
  clock->advance(10s);
  ASSERT_TRUE(copied->done && *copied->value);
  EXPECT_EQ(custom().draft->name, "Generic MI") << "the label cut to 10 characters";
  EXPECT_EQ(custom().message, "Copied the Generic MIDI map: edit it, then Save to pedal");
  EXPECT_EQ(custom().status(), "NOT SAVED");

  // A row edit beyond the function's choices is shortened, with the note for that row.
  ctl().update(rows(1).addRow(cc(10, 12, 7)));
  QorMidiEntry wide = cc(10, 12, 7);
  wide.hi = 20;
  // Asks for CC 10 to 20 and gets 10 to 11. The note carries the row's index, 1, and goes with the
  // next edit, even one of another row.
  ctl().setRow(1, wide);
  EXPECT_EQ(custom().draft->rows[1].hi, 11);
  ASSERT_TRUE(custom().note.has_value());
  EXPECT_EQ(custom().note->first, 1);
  ctl().setRow(0, cc(21, 5));
  EXPECT_EQ(custom().note, std::nullopt) << "the next edit drops the note";
  ctl().setRow(7, cc(21, 5));
  EXPECT_EQ(custom().draft->rows.size(), 2u) << "no row 7";

  const QorMidiCustomDraft before = *custom().draft;
  // A failed import hands back its problems and leaves the draft as it was; an empty list, as
  // further down, means the rows and the name were replaced.
  const std::vector<std::string> problems = ctl().importText("{\"format\": \"x\"}");
  EXPECT_EQ(problems, std::vector<std::string>{"not a Cinder Vane MIDI map file"});
  EXPECT_EQ(custom().draft, before);
  EXPECT_EQ(custom().message, "Not imported: not a Cinder Vane MIDI map file");

  const std::vector<QorMidiEntry> tap = {cc(16, 5)};
  EXPECT_TRUE(ctl().importText(qorMidiMapToJson("Tap map", 0, tap)).empty());
  EXPECT_EQ(custom().draft->rows, tap);
  EXPECT_EQ(custom().draft->name, "Tap map");
  EXPECT_EQ(custom().message, "Imported \"Tap map\" (1 entries): check it, then Save to pedal");
  EXPECT_EQ(qorMidiMapFromJson(ctl().exportText()).map->entries, tap);
}

// The whole path on the Cinder Vane Qor 1.5: a file's CC 16 → Tap tempo saved, made active, and
// the pedal's monitor explains the simulated CC 16 with it.
TEST_F(QorMidiCustomControllerTest, AnImportedMapSavedAndUsedDrivesThePedal) {
  open();
  const std::vector<QorMidiEntry> tap = {cc(16, 5)};
  // Importing needs no earlier read. The pedal's side of the comparison comes from the read-back
  // of the save below, which is what turns the status to ON THE PEDAL.
  ASSERT_TRUE(ctl().importText(qorMidiMapToJson("Tap", 0, tap)).empty());
  EXPECT_EQ(custom().status(), "PEDAL NOT READ");
  ASSERT_TRUE(saveNow()) << custom().message.value_or("");
  EXPECT_EQ(custom().status(), "ON THE PEDAL");
  auto use = begin(controller().writeSetting(QorSetting::midiMap, 1));
  clock->advance(5s);
  ASSERT_TRUE(use->done && use->value->ok);
  EXPECT_EQ(container->read(qorMidiMapIdProvider), 1);
  // Looks the controller up in the table the pedal holds, not in the draft, so a match shows that
  // the save arrived.
  const std::optional<QorMidiMatch> match = qorMidiMatch(first->pedal->customTable().entries, 1, 16, kQorMidiCc, 127);
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->func, 5);
}

}  // namespace
}  // namespace zumbralo::testing
