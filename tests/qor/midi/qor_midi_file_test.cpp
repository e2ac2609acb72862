/*
 * Checks the JSON form of a MIDI map: writing a draft's entries as text, reading text back into a
 * name, options and entries, and deriving names for maps and files. Reading yields either a map or
 * a list of problems, and one bad entry is enough to withhold the map. Whether the entries make
 * sense together is not decided here but by the issue check on the draft. Most cases build their
 * input with fileWith, which supplies a valid header so that a test can vary the rest.
 */
#include "zumbralo/qor/midi/qor_midi_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zumbralo/qor/midi/qor_midi_custom.h"

namespace zumbralo {
namespace {

using Problems = std::vector<std::string>;

std::string fileWith(const std::string& entries, const std::string& extra = "") {
  // The extra text goes between the version and the entries, so a caller must end it with its own
  // comma.
  return R"({"format": "cindervane-midimap", "version": 1, )" + extra + R"("entries": [)" + entries + "]}";
}

TEST(QorMidiMapFile, TheWritersTextReadsBackToTheSameDraft) {
  QorMidiCustomDraft draft;
  draft.name = "Live / Set";
  draft.options = 3;
  draft.presetMode = QorMidiPresetMode::pc;
  draft.presetChannel = 4;
  // Raw entries in field order: type, channel, from, to, value condition, function, arg, flags.
  // 0x85 stands for exactly 5, so together the rows cover each form of value that the file can
  // express.
  draft.rows = {{1, 0, 16, 19, 0, 18, 0, 0}, {3, 16, 60, 62, 0x85, 12, 2, 1}, {1, 2, 5, 5, 1, 4, 0, 2},
                {1, 0, 6, 6, 2, 17, 0, 0},   {2, 0, 110, 118, 0, 6, 0, 0},  {7, 0, 9, 9, 0, 4, 0, 0}};
  draft.rows.pop_back();  // the "?" type is written but does not read back: the reader refuses it
  // entries() places the PC preset selection first, so the file has no separate key for it;
  // fromTable below has to recognise it again and recover mode and channel 4. The name survives
  // since "Live / Set" is exactly 10 characters long.
  const std::string text = qorMidiMapToJson(draft.name, draft.options, draft.entries(), true);
  const QorMidiMapRead read = qorMidiMapFromJson(text);
  // An ASSERT, because the lines after it dereference the map. The message guards against an empty
  // problem list.
  ASSERT_TRUE(read.map) << (read.problems.empty() ? "" : read.problems[0]);
  EXPECT_TRUE(read.problems.empty());
  const QorMidiCustomDraft back =
      QorMidiCustomDraft::fromTable({1, read.map->options, read.map->entries, 0}, read.map->name);
  EXPECT_EQ(back, draft);
}

TEST(QorMidiMapFile, TheTextKeepsItsKeysInOrderIndentedByTwo) {
  const std::vector<QorMidiEntry> entries{{2, 0, 1, 100, 0, 1, 0, 0}, {1, 3, 87, 89, 1, 24, 0, 0}};
  // The whole text is compared, final newline included. The name is trimmed and then cut to 10
  // characters, giving "A much lon", and options 1 split into a first PC of 1 and the level range
  // 0-100.
  EXPECT_EQ(qorMidiMapToJson("  A much longer name ", 1, entries), R"({
  "format": "cindervane-midimap",
  "version": 1,
  "name": "A much lon",
  "options": {
    "firstPc": 1,
    "levelRange": "0-100"
  },
  "entries": [
    {
      "type": "PC",
      "channel": 0,
      "from": 1,
      "to": 100,
      "value": "any",
      "function": 1,
      "arg": 0,
      "flags": 0,
      "what": "Select P01 … F50"
    },
    {
      "type": "CC",
      "channel": 3,
      "from": 87,
      "to": 89,
      "value": ">=64",
      "function": 24,
      "arg": 0,
      "flags": 0,
      "what": "DLY · FX1 · FX2 Sync on / off"
    }
  ]
}
)");
}

TEST(QorMidiMapFile, MissingFieldsTakeTheirDefaultsAndValuesTheirForms) {
  // A missing "to" takes the value of "from", and value, arg and flags default to any, 0 and 0.
  // Type names ignore case, spaces inside a value are dropped, so " = 6 4 " becomes 0x80 + 64 =
  // 0xC0, and "what" is not read, so a number there does no harm.
  const QorMidiMapRead read = qorMidiMapFromJson(fileWith(
      R"({"type": "note", "channel": 2, "from": 60, "function": 4},
         {"type": "CC", "channel": 0, "from": 5, "function": 4, "value": " = 6 4 "},
         {"type": "cc", "channel": 0, "from": 6, "function": 4, "value": "≥64"},
         {"type": "Cc", "channel": 0, "from": 7, "function": 4, "value": "<64", "what": 12})",
      R"("name": "   ", "options": {"firstPc": 0, "levelRange": "0-127"}, )"));
  ASSERT_TRUE(read.map) << read.problems[0];
  EXPECT_EQ(read.map->name, "Custom");
  // The level range 0-127 is worth 2 and a first PC of 1 is worth 1, so this file gives 2 + 0.
  EXPECT_EQ(read.map->options, 2);
  EXPECT_EQ(read.map->entries, (std::vector<QorMidiEntry>{{3, 2, 60, 60, 0, 4, 0, 0},
                                                          {1, 0, 5, 5, 0xC0, 4, 0, 0},
                                                          {1, 0, 6, 6, 1, 4, 0, 0},
                                                          {1, 0, 7, 7, 2, 4, 0, 0}}));
}

TEST(QorMidiMapFile, AHandEditedFileListsEveryProblemWithItsEntryAndLoadsNothing) {
  // Checking goes on after a problem, so that a user can mend the file in one go. Numbers must be
  // JSON integers: 1.0 is refused as a channel although its value is whole. An exact value must
  // also be plainly written, so "=0064" fails even though it would be 64.
  const QorMidiMapRead read = qorMidiMapFromJson(fileWith(
      R"({"type": "CC", "channel": 17, "from": 128, "function": 0},
         {"type": 3, "channel": 1, "from": 5, "to": "6", "function": 4, "arg": 3.5, "flags": -1},
         "CC 5",
         {"type": "PC", "channel": 1.0, "from": 5, "function": 27, "value": "=128"},
         {"type": "PC", "channel": 1, "from": 5, "function": 4, "value": "=0064", "arg": 256, "flags": 4},
         {"type": "CC", "channel": 0, "from": 9, "to": 3, "function": 5})",
      R"("options": {"firstPc": 2, "levelRange": "0-99"}, )"));
  EXPECT_FALSE(read.map);
  const std::string value = R"(: value must be "any", ">=64", "<64" or "=n" (0–127))";
  // Options come first, then the entries counted from 1; within an entry the value is reported
  // last, after arg and flags.
  EXPECT_EQ(read.problems, (Problems{
                               "options: firstPc must be 0 or 1",
                               R"(options: levelRange must be "0-100" or "0-127")",
                               "entry 1: channel must be 0 (the MIDI CH setting) or 1–16",
                               "entry 1: from / to must be 0–127",
                               "entry 1: function must be 1–26",
                               "entry 2: type must be CC, PC or Note",
                               "entry 2: from / to must be 0–127",
                               "entry 2: arg must be 0–255",
                               "entry 2: flags must be 0–3",
                               "entry 3: not an object",
                               "entry 4: channel must be 0 (the MIDI CH setting) or 1–16",
                               "entry 4: function must be 1–26",
                               "entry 4" + value,
                               "entry 5: arg must be 0–255",
                               "entry 5: flags must be 0–3",
                               "entry 5" + value,
                           }))
      << "from > to is left to the map's issues";
}

TEST(QorMidiMapFile, FilesThatAreNotMapsOrTooLarge) {
  struct Case {
    std::string text;
    Problems problems;
  };
  std::string seventy;
  // CC 0–69 are valid entries one by one, so the count is the sole problem the reader can report.
  for (int i = 0; i < 70; ++i) {
    seventy += (i == 0 ? "" : ",") + std::string(R"({"type": "CC", "channel": 0, "from": )") + std::to_string(i) +
               R"(, "function": 5})";
  }
  // Format and version are settled before anything else, and a failure there is reported alone,
  // since the rest could mean something different in another version. Past that point problems add
  // up: wrong options and missing entries are both listed.
  const std::vector<Case> cases = {
      {"{not json", {"not a JSON file"}},
      {"[]", {"not a Cinder Vane MIDI map file"}},
      {R"({"format": "cindervane-backup", "version": 1})", {"not a Cinder Vane MIDI map file"}},
      {R"({"format": "cindervane-midimap", "version": 2, "entries": []})",
       {"MIDI map file version 2: made by a newer app version, update the app"}},
      {R"({"format": "cindervane-midimap", "version": 1.5, "entries": []})",
       {"MIDI map file version 1.5: made by a newer app version, update the app"}},
      {R"({"format": "cindervane-midimap", "entries": []})",
       {"MIDI map file version null: made by a newer app version, update the app"}},
      {R"({"format": "cindervane-midimap", "version": 1})", {"entries: missing"}},
      {R"({"format": "cindervane-midimap", "version": 1, "options": 3, "entries": {}})",
       {"options: not an object", "entries: missing"}},
      {fileWith(seventy), {"entries: 70 (the pedal holds 64)"}},
  };
  for (const Case& c : cases) {
    const QorMidiMapRead read = qorMidiMapFromJson(c.text);
    EXPECT_FALSE(read.map) << c.text;
    EXPECT_EQ(read.problems, c.problems) << c.text;
  }
  // fileWith has already written version 1, so the text holds the key twice, and the case relies
  // on the later 0 being the one read.
  EXPECT_TRUE(qorMidiMapFromJson(fileWith("", R"("version": 0, )")).map) << "an older version is read";
}

TEST(QorMidiMapFile, NamesAndFileNames) {
  // The cut at 10 characters leaves "Live Show " with a space at the end, so trimming is needed
  // after the cut as well as before it.
  EXPECT_EQ(qorMidiMapNameClamp("  Live Show  Number 2 "), "Live Show");
  EXPECT_EQ(qorMidiMapNameClamp("Café Noir Bleu"), "Café Noir");
  EXPECT_EQ(qorMidiMapNameClamp("   "), "");
  // The reader applies the same clamp as the writer, while a name that is not a string falls back
  // to "Custom" without being a problem.
  EXPECT_EQ(qorMidiMapFromJson(fileWith("", R"("name": "Live Show  Number 2", )")).map->name, "Live Show");
  EXPECT_EQ(qorMidiMapFromJson(fileWith("", R"("name": 12, )")).map->name, "Custom");
  // A run of characters unfit for a file name becomes one dash, so " / " gives a single one, and
  // dashes already present are merged too. Dots and underscores stay, and an empty name becomes
  // "custom".
  EXPECT_EQ(qorMidiMapFileName("Live / Set"), "Live-Set.cvmidimap.json");
  EXPECT_EQ(qorMidiMapFileName(""), "custom.cvmidimap.json");
  EXPECT_EQ(qorMidiMapFileName(" / "), "-.cvmidimap.json");
  EXPECT_EQ(qorMidiMapFileName("a--b_c.d"), "a-b_c.d.cvmidimap.json");
  EXPECT_EQ(qorMidiMapFileName("Café"), "Caf-.cvmidimap.json");
}

}  // namespace
}  // namespace zumbralo

namespace zumbralo {
namespace {

// A file nested past the shared bound is refused before it is parsed; values nested within it
// are problems of their entry.
TEST(QorMidiMapFile, DeeplyNestedValuesAreProblemsNotACrash) {
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  // The nesting sits in the version, yet the answer is not a version problem: the depth check
  // comes before the format and version are looked at.
  const QorMidiMapRead version = qorMidiMapFromJson(R"({"format": "cindervane-midimap", "version": )" + deep + "}");
  EXPECT_EQ(version.problems, (Problems{"not a JSON file"}));
  const auto entries = [](const std::string& nested) {
    return fileWith(R"({"type": )" + nested + R"(, "channel": 0, "from": 1, "function": 4, "value": )" + nested + "}");
  };
  EXPECT_EQ(qorMidiMapFromJson(entries(deep)).problems, (Problems{"not a JSON file"}));
  // Inside the root object, the entries array and the entry itself, 60 brackets make 63 levels,
  // which is still accepted. The arrays then fail simply as a wrong type and a wrong value.
  const std::string within = std::string(60, '[') + std::string(60, ']');
  EXPECT_EQ(qorMidiMapFromJson(entries(within)).problems,
            (Problems{"entry 1: type must be CC, PC or Note", R"(entry 1: value must be "any", ">=64", "<64" or "=n" (0–127))"}));
}

}  // namespace
}  // namespace zumbralo
