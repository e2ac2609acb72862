// The models backup file: what the writer writes reads back whole, and the reader's checks, each
// with the one problem line it gives.
#include "zumbralo/nam/nam_models_file.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <nlohmann/json.hpp>

#include "nam_a2r_converter/src/nam3_file.h"
#include "zumbralo/model/nam_factory_model.h"
#include "zumbralo/model/preset_json.h"

namespace zumbralo {
namespace {

// A fixed moment in UTC, so the created text is the same in any time zone. The 120 ms show that
// milliseconds are written.
const QDateTime kWritten(QDate(2024, 5, 6), QTime(10, 4, 5, 120), Qt::UTC);

// A valid model with the demo's content under another name, so its bytes differ from the demo's
// and a mix-up between slots would show.
Bytes modelNamed(const std::string& name) { return nam_a2r::renameNam3(namFactoryModel(), name); }

// The digest as lower-case hex, the form the reader expects: the same digest in capitals is a
// mismatch in the table below.
std::string shaOf(const Bytes& b) {
  return QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

TEST(NamModelsFile, AWrittenFileReadsBackTheSameSlotsNamesAndBytes) {
  // The slots are out of order on purpose, as the reader must keep the order of the file. The last
  // entry's name differs from the one inside its model bytes, which shows that the entry's own
  // name is what comes back.
  const std::vector<NamBackupSlot> models{{3, "Plexi", modelNamed("Plexi")},
                                          {1, "NAM A2 demo", namFactoryModel()},
                                          {20, "Ünïcode lead", modelNamed("Unicode lead")}};
  const std::string text = namBackupEncode(models, "cv-nam1.0", kWritten);
  const NamBackupRead read = namBackupDecode(text);
  EXPECT_EQ(read.models, models);
  EXPECT_TRUE(read.problems.empty());

  // The keys in their order, one blank a level, and the values the reader does not check.
  const auto file = nlohmann::ordered_json::parse(text);
  // ordered_json keeps the keys as they stand in the text; the plain json type would sort them and
  // hide a changed order.
  std::vector<std::string> keys;
  for (const auto& [k, v] : file.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "format", "created", "app", "pedal", "slots"}));
  EXPECT_EQ(file["created"], "2024-05-06T10:04:05.120Z");
  EXPECT_EQ(file["app"], "Helvaran Qor web app 1.5");
  EXPECT_EQ(file["pedal"]["firmware"], "cv-nam1.0");
  std::vector<std::string> entryKeys;
  for (const auto& [k, v] : file["slots"][0].items()) entryKeys.push_back(k);
  EXPECT_EQ(entryKeys, (std::vector<std::string>{"slot", "name", "fileId", "nam3", "sha256"}));
  // The second entry is the demo in slot 1, since entries follow the given order and not the slot
  // numbers. The id is written as a text of eight upper-case hex digits.
  EXPECT_EQ(file["slots"][1]["fileId"], "AEF041A0");
  // A brace, a line break and a single blank before the first key: an indent of one.
  EXPECT_EQ(text.substr(0, 4), "{\n \"");

  // With no models and no known firmware the text must still parse, and the firmware reads as
  // null.
  EXPECT_EQ(nlohmann::json::parse(namBackupEncode({}, std::nullopt, kWritten))["pedal"]["firmware"], nullptr);
}

TEST(NamModelsFile, TheDefaultNameCarriesTheLocalDateAndTime) {
  // A QDateTime built without a time spec is local time. The seconds are dropped, so 09:04:05
  // becomes 0904.
  EXPECT_EQ(namBackupFileName(QDateTime(QDate(2024, 5, 6), QTime(9, 4, 5))),
            "helvaran-nam-models-20240506-0904.nammodels.json");
}

// A file with one entry, the given JSON spliced in as that entry (or as the whole file).
std::string fileWithEntry(const std::string& entry) {
  // The text goes in unescaped, so an empty string gives an empty list and two entries joined by a
  // comma give two.
  return R"({"type": "helvaran-nam-models", "format": 1, "slots": [)" + entry + "]}";
}

// The checksum is taken from the given bytes unless another is passed, so an entry is consistent
// by default. extra must start with its own comma, as it lands just before the closing brace.
std::string entryOf(int slot, const Bytes& bytes, const std::string& extra = "", std::optional<std::string> sha = {}) {
  return "{\"slot\": " + std::to_string(slot) + ", \"nam3\": \"" + base64Of(bytes) + "\", \"sha256\": \"" +
         sha.value_or(shaOf(bytes)) + "\"" + extra + "}";
}

TEST(NamModelsFile, EveryCheckOfTheReaderGivesItsProblem) {
  const Bytes good = modelNamed("Good");
  Bytes damaged = good;
  // One byte is changed before entryOf computes the checksum, so the checksum of this entry
  // matches and the model parser has to find the damage.
  damaged[100] ^= 0x55;
  std::string upper = shaOf(good);
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // slots and names run side by side, one element for each model the reader accepts; problems
  // lists its complaints in order.
  struct Case {
    const char* what;
    std::string text;
    std::vector<int> slots;
    std::vector<std::string> names;
    std::vector<std::string> problems;
  };
  // A problem with the file as a whole gives one line and no models. Format 0 is accepted, while
  // 2, 1.0 and a missing format are refused. Missing or null slots count as an empty list. After
  // that each entry stands alone: one that is no object is skipped without a word, a bad one adds
  // a problem, and the others are still read. The deeply nested slot must end as a parse problem
  // and not exhaust the stack.
  const std::vector<Case> cases{
      {"not JSON", "{\"type\":", {}, {}, {"not a JSON file"}},
      {"not an object", "[1, 2]", {}, {}, {"not a NAM model backup file"}},
      {"another type", R"({"type": "helvaran-backup", "format": 1})", {}, {}, {"not a NAM model backup file"}},
      {"format missing", R"({"type": "helvaran-nam-models"})", {}, {}, {"made by a newer app version: update the app"}},
      {"format 2", R"({"type": "helvaran-nam-models", "format": 2, "slots": []})", {}, {},
       {"made by a newer app version: update the app"}},
      {"format not an integer", R"({"type": "helvaran-nam-models", "format": 1.0})", {}, {},
       {"made by a newer app version: update the app"}},
      {"empty slots", fileWithEntry(""), {}, {}, {}},
      {"slots null", R"({"type": "helvaran-nam-models", "format": 1, "slots": null})", {}, {}, {}},
      {"slots missing", R"({"type": "helvaran-nam-models", "format": 0})", {}, {}, {}},
      {"slots not a list", R"({"type": "helvaran-nam-models", "format": 1, "slots": {"slot": 1}})", {}, {},
       {"damaged file (slots is not a list)"}},
      {"an entry that is not an object", fileWithEntry("7, " + entryOf(2, good)), {2}, {"NAM model"}, {}},
      {"slot 21", fileWithEntry(entryOf(21, good)), {}, {}, {"a model with slot 21"}},
      {"no slot", fileWithEntry(R"({"name": "x"})"), {}, {}, {"a model with slot null"}},
      {"slot as text", fileWithEntry(R"({"slot": "4"})"), {}, {}, {"a model with slot \"4\""}},
      {"a slot nested past the bound", fileWithEntry(R"({"slot": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}"), {}, {}, {"not a JSON file"}},
      {"upper-case checksum", fileWithEntry(entryOf(4, good, "", upper)), {}, {}, {"slot 4: checksum mismatch"}},
      {"no nam3", fileWithEntry(R"({"slot": 6, "sha256": "00"})"), {}, {}, {"slot 6: nam3 is not a text"}},
      {"nam3 not base64", fileWithEntry(R"({"slot": 6, "nam3": "@@@", "sha256": "00"})"), {}, {},
       {"slot 6: nam3 is not base64"}},
      {"a damaged model", fileWithEntry(entryOf(5, damaged)), {}, {},
       {"slot 5: " + [&] {
          // The expected text comes from the parser's own exception, so this row holds that the
          // reader passes it on unchanged after the slot number.
          try {
            nam_a2r::parseNam3(damaged);
          } catch (const nam_a2r::Nam3Error& e) {
            return std::string(e.what());
          }
          // Reached if the damage went unnoticed by the parser; the row would then fail, because
          // no problem line would say this.
          return std::string("reads");
        }()}},
      {"a name of another type", fileWithEntry(entryOf(7, good, ", \"name\": 12")), {}, {}, {"slot 7: name is not a text"}},
      {"a named entry and a wrong file id", fileWithEntry(entryOf(8, good, R"(, "name": "Mine", "fileId": "00000000")")),
       {8}, {"Mine"}, {}},
      {"two entries for one slot, a bad one between",
       fileWithEntry(entryOf(9, good) + ", " + entryOf(0, good) + ", " + entryOf(9, good, ", \"name\": null")),
       {9, 9}, {"NAM model", "NAM model"}, {"a model with slot 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NamBackupRead read = namBackupDecode(c.text);
    std::vector<int> slots;
    std::vector<std::string> names;
    for (const NamBackupSlot& m : read.models) {
      slots.push_back(m.slot);
      names.push_back(m.name);
      // Each accepted entry in the table was made from the good model, so one comparison serves
      // all rows.
      EXPECT_EQ(m.nam3, good);
    }
    // Two entries for slot 9 both stay, in file order: the reader does not merge duplicates or let
    // the later one win.
    EXPECT_EQ(slots, c.slots);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(read.problems, c.problems);
  }
}

}  // namespace
}  // namespace zumbralo
