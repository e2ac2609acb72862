/*
 * Keeps one table with a row for each virtual pedal and answers from it what the demo picker shows
 * and which launch word chooses which pedal. A query is lower-cased and looked up in a map made
 * from the table's words, which gives a variant; `create` turns a variant into a `MockQorPedal`
 * through a switch. Rows are found by the variant's position and families by ranges of positions,
 * so the enum, the table, the switch and the range ends have to change together. Table and map are
 * built once, on first use, and only read afterwards.
 */
#include "zumbralo/qor/demo/qor_mock_variant.h"

#include <map>
#include <stdexcept>

#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

using V = QorMockVariant;

// One row of the table. `memberOf` finds a row by its place and does not compare `variant`, while
// `byWord` takes the variant from the row itself. Two swapped rows would therefore show each
// other's label and description, yet their launch words would still choose the right pedals, which
// makes such a slip easy to overlook.
struct Member {
  QorMockVariant variant;
  // Spelled like the enumerator, without the enum's name. It is plain text, so renaming an
  // enumerator does not change it and both have to be edited.
  std::string name;
  std::string label;
  // These have to be lower case, because the query is lower-cased before the lookup: "EC15" stored
  // here would never be found. Words are compared whole, not by prefix, so "1.1" chooses qor11 and
  // "1.1.1" chooses qor111.
  std::vector<std::string> words;
  std::string description;
};

// The static is built on the first call, not at program start, so the initialiser of a global in
// another source file can call in here whatever order the files are initialised in. If several
// threads arrive first, the language lets one build the table while the others wait. The vector is
// const, so references to its rows hold until the program ends.
const std::vector<Member>& members() {
  // The rows stand in enum order, one for each enumerator: qor15 is row 0, stock 28,
  // emberCrateStock 30, torvane2Stock 45, namQor 56 and namQorShed 63. A row inserted at a
  // different place than its enumerator puts the rows between the two places out of step with
  // their variants.
  static const std::vector<Member> kMembers{
    {V::qor15, "qor15", "Qor 1.5", {"1.5", "15", "qor15", "qor1.5"},
     "Qor 1.5 (everything of the Qor; 7 FX2 pitch models Drop … Poly Octave, Bluetooth MIDI low latency)"},
    {V::qor12, "qor12", "Qor 1.2", {"1.2", "12", "qor12", "qor1.2"},
     "Qor 1.2 (everything of the Qor; 7 FX2 pitch models Drop … Poly Octave, Bluetooth MIDI low latency)"},
    {V::qor116, "qor116", "Qor 1.1.6", {"1.1.6", "116", "qor116", "qor1.1.6"},
     "Qor 1.1.6 (everything of the Qor; the tap tempo changes only from the 3rd tap)"},
    {V::qor111, "qor111", "Qor 1.1.1", {"1.1.1", "111", "qor111", "qor1.1.1"},
     "Qor 1.1.1 (everything of the Qor; Home layout CHAIN / NAME, the factory reset confirmed on the pedal)"},
    {V::qor11, "qor11", "Qor 1.1", {"1.1", "11", "qor11", "qor1.1"},
     "Qor 1.1 (everything of the Qor; Home layout CHAIN / NAME, the factory reset confirmed on the pedal)"},
    {V::qor104, "qor104", "Qor 1.0.4", {"1.0.4", "104", "qor104", "qor1.0.4"},
     "Qor 1.0.4 (everything of the Qor; 4 named Global EQ slots)"},
    {V::qor102, "qor102", "Qor 1.0.2", {"1.0.2", "102", "qor102", "qor1.0.2"},
     "Qor 1.0.2 (everything of the Qor; a restore writes the presets without selecting them)"},
    {V::qor10, "qor10", "Qor 1.0", {"1.0", "10", "qor10", "qor1.0"},
     "Qor 1.0 (everything of the Qor)"},
    {V::qor0991, "qor0991", "Qor 0.9.9.1", {"0991", "0.9.9.1"},
     "Qor 0.9.9.1 (0.9.9 + the battery in the app, one set of MIDI maps for the Cinder Vane and the Ember Crate: Freeze on CC 114, DRV Vol on CC 115, tempo on CC 68 / 69; Drum Sync)"},
    {V::qor099, "qor099", "Qor 0.9.9", {"099", "0.9.9"},
     "Qor 0.9.9 (0.9.8.1 + Re-amp in the I/O settings, and a safer DSP link: stray DSP replies can no longer write outside a preset)"},
    {V::qor0981, "qor0981", "Qor 0.9.8.1", {"0981", "0.9.8.1"},
     "Qor 0.9.8.1 (0.9.8 + fix: the right sound after a MIDI preset change that also switches blocks)"},
    {V::qor098, "qor098", "Qor 0.9.8", {"098", "0.9.8"},
     "Qor 0.9.8 (0.9.7 + the tuner in the app: note, cents, Hz, A4 and Mute / Bypass mirrored from the pedal; the tuner bass fix)"},
    {V::qor097, "qor097", "Qor 0.9.7", {"097", "0.9.7"},
     "Qor 0.9.7 (0.9.6 + the 9 Ember Crate delays, C-Wah and 11 Ember Crate modulations, with an EC badge)"},
    {V::qor096, "qor096", "Qor 0.9.6", {"096", "0.9.6"},
     "Qor 0.9.6 (0.9.4 + the 16 Ember Crate amps and the Ember Crate cab Bass 4x10, with an EC badge)"},
    {V::qor094, "qor094", "Qor 0.9.4", {"094", "0.9.4"},
     "Qor 0.9.4 (0.9.2 + Sync per block on every delay and modulation: Time / Rate as a note that follows the tempo, a tap changes only the BPM, MIDI Sync on / off and note step)"},
    {V::qor092, "qor092", "Qor 0.9.2", {"092", "0.9.2", "091", "0.9.1"},
     "Qor 0.9.2 (0.9 + MIDI maps Stock / Pralinova / Generic / Custom, MIDI monitor, EXP A–D per preset, Same preset again BACK, 9 tap divisions, global tempo, looper Rec / Play and Stop by MIDI)"},
    {V::qor09, "qor09", "Qor 0.9", {"09", "0.9"},
     "Qor 0.9 (0.8.1 + new delays and reverbs, extra knobs and Trails, rebuilt choruses with FX2 Stereo, the IR after a Clone, lighter DSP and looper, Cinder Remote auto-reconnect, Global EQ with 7 models)"},
    {V::qor0823, "qor0823", "Qor 0.8.2.3", {"0823", "0.8.2.3"},
     "Qor 0.8.2.3 (0.8.2.2 + the Cinder Remote reconnects automatically, lighter Duck Verb / Gated and Global EQ, FX2 loader)"},
    {V::qor0822, "qor0822", "Qor 0.8.2.2", {"0822", "0.8.2.2"},
     "Qor 0.8.2.2 (0.8.2.1 + rebuilt A-Chorus / B-Chorus, a Stereo switch on the FX2 choruses, looper / overload fixes, DSP meter in the looper window)"},
    {V::qor0821, "qor0821", "Qor 0.8.2.1", {"0821", "0.8.2.1"},
     "Qor 0.8.2.1 (0.8.2 + the IR block plays its cab after a Clone, lighter DSP load, smoother Shimmer Delay, USB fix)"},
    {V::qor082, "qor082", "Qor 0.8.2", {"082", "0.8.2"},
     "Qor 0.8.2 (0.8.1 + new delays Studio Delay / Tape Echo / Dual / Shimmer / Swell / Lo-Fi, new reverbs Studio Verb / Ambient / Freeze / Duck Verb / Gated, Tone / Duck / Trails on the stock delays, High Cut / Low Cut / Trails on the stock reverbs)"},
    {V::qor081, "qor081", "Qor 0.8.1", {"081", "0.8.1"},
     "Qor 0.8.1 (0.8 + Global EQ: one EQ after the whole chain for every preset, Studio EQ / Parametric 3 / Cut 24 / Tilt EQ / GT EQ 1)"},
    {V::qor08, "qor08", "Qor 0.8", {"08", "0.8"},
     "Qor 0.8 (0.7 + MIDI receive channel: CCs only on the chosen channel, or ALL; EQ models Studio EQ / Cut 24 / Parametric 3 / Tilt EQ)"},
    {V::qor07, "qor07", "Qor 0.7", {"07", "0.7"},
     "Qor 0.7 (0.6.1 + SCENES: BASE / SC1 / SC2 per preset, SCENE pedal mode, MIDI CC 82 / 83 / 85, MIDI settings: Same preset again on CC 1, tap tempo subdivision)"},
    {V::qor061, "qor061", "Qor 0.6.1", {"061", "0.6.1"},
     "Qor 0.6.1 (as 0.6 + upload resync: a disturbed upload is refused, retry without power-cycle)"},
    {V::qor06, "qor06", "Qor 0.6", {"06", "0.6"},
     "Qor 0.6 (settings + DSP load meter + TAP tempo + STOMP mode)"},
    {V::qor05, "qor05", "Qor 0.5", {"05", "0.5"},
     "Qor 0.5 (long names + settings)"},
    {V::qor04, "qor04", "Qor 0.4", {"04", "0.4"},
     "Qor 0.4 (long names, no 12 2A)"},
    {V::stock, "stock", "Stock V1.3.3", {"stock"},
     "Stock Helvaran V1.3.3 (nothing Qor answers)"},
    {V::qor0821chorus, "qor0821chorus", "Qor 0.8.2.1 chorus test", {"0821c"},
     "Qor 0.8.2.1 chorus test build (A-Chorus / B-Chorus rebuilt, Stereo switch on the FX2 choruses)"},
    {V::emberCrateStock, "emberCrateStock", "Ember Crate stock", {"ec", "embercrate"},
     "Stock Helvaran Ember Crate V1.0.6 (its own firmware: nothing Qor answers)"},
    {V::emberCrateQor15, "emberCrateQor15", "Ember Crate Qor 1.5", {"ecqor", "ec-qor", "ec15", "ec1.5", "ecqor15", "ec-qor1.5"},
     "Ember Crate Qor 1.5 (everything of the Qor; 7 MOD pitch models Drop … Poly Octave, Bluetooth MIDI low latency)"},
    {V::emberCrateQor12, "emberCrateQor12", "Ember Crate Qor 1.2", {"ec12", "ec1.2", "ecqor12", "ec-qor1.2"},
     "Ember Crate Qor 1.2 (everything of the Qor; 7 MOD pitch models Drop … Poly Octave, Bluetooth MIDI low latency)"},
    {V::emberCrateQor116, "emberCrateQor116", "Ember Crate Qor 1.1.6", {"ec116", "ec1.1.6", "ecqor116", "ec-qor1.1.6"},
     "Ember Crate Qor 1.1.6 (everything of the Qor; the tap tempo changes only from the 3rd tap)"},
    {V::emberCrateQor112, "emberCrateQor112", "Ember Crate Qor 1.1.2", {"ec112", "ec1.1.2", "ecqor112", "ec-qor1.1.2"},
     "Ember Crate Qor 1.1.2 (everything of the Qor; Home layout CHAIN / NAME, the factory reset confirmed on the pedal)"},
    {V::emberCrateQor111, "emberCrateQor111", "Ember Crate Qor 1.1.1", {"ec111", "ec1.1.1", "ecqor111", "ec-qor1.1.1"},
     "Ember Crate Qor 1.1.1 (everything of the Qor; Home layout CHAIN / NAME, the factory reset confirmed on the pedal)"},
    {V::emberCrateQor11, "emberCrateQor11", "Ember Crate Qor 1.1", {"ec11", "ec1.1", "ecqor11", "ec-qor1.1"},
     "Ember Crate Qor 1.1 (everything of the Qor; Home layout CHAIN / NAME, the factory reset confirmed on the pedal)"},
    {V::emberCrateQor104, "emberCrateQor104", "Ember Crate Qor 1.0.4", {"ec104", "ec1.0.4", "ecqor104"},
     "Ember Crate Qor 1.0.4 (everything of the Qor; 4 named Global EQ slots)"},
    {V::emberCrateQor102, "emberCrateQor102", "Ember Crate Qor 1.0.2", {"ec102", "ec1.0.2"},
     "Ember Crate Qor 1.0.2 (everything of the Qor)"},
    {V::emberCrateQor10, "emberCrateQor10", "Ember Crate Qor 1.0", {"ec1.0", "ec10", "ecqor10"},
     "Ember Crate Qor 1.0 (everything of the Qor)"},
    {V::emberCrateQor0991, "emberCrateQor0991", "Ember Crate Qor 0.9.9.1", {"ec0991", "ec0.9.9.1"},
     "Ember Crate Qor 0.9.9.1 (0.9.9 + the 6 screen themes, A-Chorus / B-Chorus rebuilt with a Stereo switch on MOD, the battery in the app, one set of MIDI maps with the Cinder Vane, Drum Sync)"},
    {V::emberCrateQor099, "emberCrateQor099", "Ember Crate Qor 0.9.9", {"ec099", "ec0.9.9"},
     "Ember Crate Qor 0.9.9 (0.6.1 + Freeze via MIDI: Generic PC 109, Pralinova PC 108, assignable in Custom; the I/O of the Cinder Vane: Direct Monitor, USB Rec WET / DRY DI / DI L + WET R, Re-amp)"},
    {V::emberCrateQor061, "emberCrateQor061", "Ember Crate Qor 0.6.1", {"ec061", "ec0.6.1"},
     "Ember Crate Qor 0.6.1 (0.6 + fix: the right sound after a MIDI preset change that also switches blocks)"},
    {V::emberCrateQor06, "emberCrateQor06", "Ember Crate Qor 0.6", {"ec06", "ec0.6"},
     "Ember Crate Qor 0.6 (0.5 + the tuner in the app: note, cents, Hz, A4 and Mute / Bypass mirrored from the pedal; the tuner bass fix; MIDI pedals A–D per preset, the EXP jack can drive pedal A)"},
    {V::emberCrateQor, "emberCrateQor", "Ember Crate Qor 0.5", {"ec05", "ec0.5", "ec02", "ec0.2", "ec-qor0.2"},
     "Ember Crate Qor 0.5 (Qor EQ models, the Qor delays and reverbs, the Cinder Vane cab TWD-P 1x10, lighter looper with the DSP meter on its screen, 10 IR + 10 Sound Snare, 30-char names, STOMP + SCENE and assignable footswitches, DSP meter, MIDI maps, Sync per block: a tap changes only the BPM)"},
    {V::torvane2Stock, "torvane2Stock", "Torvane 2 stock", {"t2", "torvane", "torvane2"},
     "Stock Helvaran Torvane 2 V1.0.2 (its own firmware: nothing Qor answers)"},
    {V::torvane2Qor15, "torvane2Qor15", "Torvane 2 Qor 1.5", {"t2qor", "t2-qor", "t215", "t21.5", "t2qor15", "t2-qor1.5"},
     "Torvane 2 Qor 1.5 (everything of the Qor; 7 FX2 pitch models Drop … Poly Octave, Bluetooth MIDI low latency)"},
    {V::torvane2Qor12, "torvane2Qor12", "Torvane 2 Qor 1.2", {"t212", "t21.2", "t2qor12", "t2-qor1.2"},
     "Torvane 2 Qor 1.2 (everything of the Qor; 7 FX2 pitch models Drop … Poly Octave, Bluetooth MIDI low latency)"},
    {V::torvane2Qor111, "torvane2Qor111", "Torvane 2 Qor 1.1.1", {"t2111", "t21.1.1", "t2qor111"},
     "Torvane 2 Qor 1.1.1 (everything of the Qor; the tap tempo changes only from the 3rd tap)"},
    {V::torvane2Qor104, "torvane2Qor104", "Torvane 2 Qor 1.0.4", {"t2104", "t21.0.4", "t2qor104"},
     "Torvane 2 Qor 1.0.4 (everything of the Qor; 4 named Global EQ slots)"},
    {V::torvane2Qor102, "torvane2Qor102", "Torvane 2 Qor 1.0.2", {"t2102", "t21.0.2"},
     "Torvane 2 Qor 1.0.2 (everything of the Qor)"},
    {V::torvane2Qor10, "torvane2Qor10", "Torvane 2 Qor 1.0", {"t21.0", "t210", "t2qor10"},
     "Torvane 2 Qor 1.0 (everything of the Qor)"},
    {V::torvane2Qor0991, "torvane2Qor0991", "Torvane 2 Qor 0.9.9.1", {"t20991", "t20.9.9.1"},
     "Torvane 2 Qor 0.9.9.1 (0.8 + the battery in the app, Freeze by MIDI, Re-amp, the MIDI numbers of the Cinder Vane and the Ember Crate)"},
    {V::torvane2Qor08, "torvane2Qor08", "Torvane 2 Qor 0.8", {"t208", "t20.8"},
     "Torvane 2 Qor 0.8 (0.5 + the Qor EQ models, the Ember Crate amps, the Qor and Ember Crate delays, the Qor reverbs, C-Wah and the Ember Crate modulations in FX1 / FX2, Sync on FX2)"},
    {V::torvane2Qor05, "torvane2Qor05", "Torvane 2 Qor 0.5", {"t205", "t20.5"},
     "Torvane 2 Qor 0.5 (0.2 + tap tempo, PRESET / GLOBAL tempo and Sync per block, MIDI pedals A–D and knob roles, full backup with scenes / IR / Clone data, preset order, Global EQ, Direct Monitor and USB Rec DI, extra knobs on the stock delays and reverbs)"},
    {V::torvane2Qor02, "torvane2Qor02", "Torvane 2 Qor 0.2", {"t202", "t20.2"},
     "Torvane 2 Qor 0.2 (scenes + STOMP, A / B / C keys with 3 or 5 presets and hold = scene, the tuner in the app with the bass fix, DSP meter, 10 IR + 10 Clone, 30-char names, IR after Clone, upload resync)"},
    {V::namQor, "namQor", "NAM Qor 0.2", {"nam02", "nam0.2"},
     "NAM Qor preview (GATE, BOOST, NAM, EQ, OUT; 20 NAM model slots; 8 themes)"},
    {V::namQorM1i, "namQorM1i", "NAM Qor M1i", {"nam-m1i", "namm1i", "nam-old"},
     "NAM Qor preview without model upload (M1i image: uploads refused)"},
    {V::namQorFx1, "namQorFx1", "NAM Qor FX1", {"nam-fx1", "namfx1"},
     "NAM Qor preview with the DLY and RVB blocks (FX image M1FX1)"},
    {V::namQorFx, "namQorFx", "NAM Qor FX", {"nam-fx", "namfx", "nam-ir"},
     "NAM Qor preview with the IR, DLY and RVB blocks"},
    {V::namQor100, "namQor100", "NAM Qor 1.0", {"nam", "namqor", "nam-qor", "nam100", "nam1.0", "nam10", "namqor100", "namqor1.0"},
     "NAM Qor 1.0 (GATE, BOOST, NAM, IR, EQ, DLY, RVB, OUT; the 6 screen themes, Home layout CHAIN / NAME, the factory reset confirmed on the pedal, the orange X on a block the CPU protection forces off)"},
    {V::namQor097, "namQor097", "NAM Qor 0.9.7", {"nam097", "nam0.9.7", "namqor097"},
     "NAM Qor 0.9.7 (GATE, BOOST, NAM, IR, EQ, DLY, RVB, OUT; Home layout CHAIN / NAME, the factory reset confirmed on the pedal)"},
    {V::namQor096, "namQor096", "NAM Qor 0.9.6", {"nam096", "nam0.9.6", "namqor096"},
     "NAM Qor 0.9.6 (GATE, BOOST, NAM, IR, EQ, DLY, RVB, OUT; Home layout CHAIN / NAME, the factory reset confirmed on the pedal)"},
    {V::namQorShed, "namQorShed", "NAM Qor CPU protection", {"nam-shed", "namshed"},
     "NAM Qor 1.0 with the CPU protection forcing DLY, RVB and IR off now and then"},
  };
  return kMembers;
}

// The enumerator's value is the row index, so torvane2Stock, value 45, gets row 45. `at` checks
// the range: a value cast from a number above 63 throws std::out_of_range instead of reading past
// the table, and a negative one becomes a huge std::size_t and throws too.
const Member& memberOf(QorMockVariant variant) { return members().at(static_cast<std::size_t>(variant)); }

// The table turned round, from launch word to variant. It is filled from `members()` on the first
// call, so a word added to a row is found without a second entry here.
const std::map<std::string, QorMockVariant, std::less<>>& byWord() {
  static const auto kByWord = [] {
    std::map<std::string, QorMockVariant, std::less<>> words;
    for (const Member& member : members()) {
      // Every word of a row leads to that row's variant: "092", "0.9.2", "091" and "0.9.1" all
      // choose qor092. `emplace` leaves an existing key alone, so a word listed in two rows would
      // silently stay with the earlier one. Check a new word against the whole table before adding
      // it.
      for (const std::string& word : member.words) words.emplace(word, member.variant);
    }
    return words;
  }();
  return kByWord;
}

}  // namespace

// Made by casting 0..63 to the enum, which works because the enumerators have no explicit values
// and so count up from 0 without gaps. The size 64 is written by hand here and in the header; a
// new member needs both raised, or it will be absent from this list although its launch words
// work.
const std::array<QorMockVariant, 64> kQorMockVariants = [] {
  std::array<QorMockVariant, 64> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<QorMockVariant>(i);
  return all;
}();

// The references returned here and by `description` and `queryWords` point into the static table,
// so a caller may keep them without copying. A value outside the enum throws from `memberOf`.
const std::string& label(QorMockVariant variant) { return memberOf(variant).label; }
const std::string& description(QorMockVariant variant) { return memberOf(variant).description; }
// Returned by value, unlike its neighbours, because the joined text is put together on each call
// and stored nowhere.
std::string name(QorMockVariant variant) { return "QorMockVariant." + memberOf(variant).name; }
const std::vector<std::string>& queryWords(QorMockVariant variant) { return memberOf(variant).words; }

// Both ends are included, positions 45 to 55. A new Torvane 2 release has to be placed between
// these two enumerators to be counted; placed after torvane2Qor02 it would be missed until the
// upper end is moved.
bool torvane2(QorMockVariant variant) {
  return variant >= QorMockVariant::torvane2Stock && variant <= QorMockVariant::torvane2Qor02;
}

// Positions 30 to 44, both included. The upper end is emberCrateQor, the 0.5 release, which stands
// last in its family because the releases run from newest to oldest.
bool emberCrate(QorMockVariant variant) {
  return variant >= QorMockVariant::emberCrateStock && variant <= QorMockVariant::emberCrateQor;
}

// This range has no upper end: everything from position 56 on counts as NAM edition. New NAM
// members can be appended freely, but a pedal of another family has to go before namQor, or
// `create` would treat it as NAM too.
bool namEdition(QorMockVariant variant) { return variant >= QorMockVariant::namQor; }

// For example, "EC-Qor1.5" becomes "ec-qor1.5", is found in the map and gives emberCrateQor15,
// while "OFF" becomes "off" and gives none. An absent parameter returns before `*text` is read,
// since an empty optional must not be dereferenced.
std::optional<QorMockVariant> qorMockVariantFromQuery(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string word = asciiLower(*text);
  // These have to be ruled out before the lookup. They are not in the table, so the fallback below
  // would otherwise start qor15 for someone who asked for the real pedal.
  if (word.empty() || word == "0" || word == "off") return std::nullopt;
  const auto it = byWord().find(word);
  // A word that is not in the map still turns the demo on: "1" or "true" names no row and so gives
  // qor15. A mistyped version does the same without any message.
  return it == byWord().end() ? QorMockVariant::qor15 : it->second;
}

// Builds the pedal in two steps: the switch picks the factory for the variant, then the settings
// that whole groups of variants share are applied to the result. The clock pointer is copied into
// the factory call, so the caller's clock is the one the pedal is given.
std::shared_ptr<MockQorPedal> create(QorMockVariant variant, std::shared_ptr<Clock> clock) {
  using P = MockQorPedal;
  std::shared_ptr<MockQorPedal> pedal;
  // There is no default branch, so compilers that check switches over enums can warn when an
  // enumerator has no case. A new member therefore needs its case here as well as its row in the
  // table.
  switch (variant) {
    case V::qor15: pedal = P::qor15(clock); break;
    case V::qor12: pedal = P::qor12(clock); break;
    case V::qor116: pedal = P::qor116(clock); break;
    case V::qor111: pedal = P::qor111(clock); break;
    case V::qor11: pedal = P::qor11(clock); break;
    case V::qor104: pedal = P::qor104(clock); break;
    case V::qor102: pedal = P::qor102(clock); break;
    case V::qor10: pedal = P::qor10(clock); break;
    case V::qor0991: pedal = P::qor0991(clock); break;
    case V::qor099: pedal = P::qor099(clock); break;
    case V::qor0981: pedal = P::qor0981(clock); break;
    case V::qor098: pedal = P::qor098(clock); break;
    case V::qor097: pedal = P::qor097(clock); break;
    case V::qor096: pedal = P::qor096(clock); break;
    case V::qor094: pedal = P::qor094(clock); break;
    case V::qor092: pedal = P::qor092(clock); break;
    case V::qor09: pedal = P::qor09(clock); break;
    case V::qor0823: pedal = P::qor0823(clock); break;
    case V::qor0822: pedal = P::qor0822(clock); break;
    case V::qor0821: pedal = P::qor0821(clock); break;
    case V::qor082: pedal = P::qor082(clock); break;
    case V::qor081: pedal = P::qor081(clock); break;
    case V::qor08: pedal = P::qor08(clock); break;
    case V::qor07: pedal = P::qor07(clock); break;
    case V::qor061: pedal = P::qor061(clock); break;
    case V::qor06: pedal = P::qor06(clock); break;
    case V::qor05: pedal = P::qor05(clock); break;
    case V::qor04: pedal = P::qor04(clock); break;
    case V::stock: pedal = P::stock(clock); break;
    case V::qor0821chorus: pedal = P::qor0821Chorus(clock); break;
    // Uses the same factory as the Cinder Vane's stock firmware; the flag set afterwards is what
    // makes this pedal differ from that one.
    case V::emberCrateStock:
      pedal = P::stock(clock);
      pedal->emberCrateReads_ = true;
      break;
    case V::emberCrateQor15: pedal = P::emberCrateQor15(clock); break;
    case V::emberCrateQor12: pedal = P::emberCrateQor12(clock); break;
    case V::emberCrateQor116: pedal = P::emberCrateQor116(clock); break;
    case V::emberCrateQor112: pedal = P::emberCrateQor112(clock); break;
    case V::emberCrateQor111: pedal = P::emberCrateQor111(clock); break;
    case V::emberCrateQor11: pedal = P::emberCrateQor11(clock); break;
    case V::emberCrateQor104: pedal = P::emberCrateQor104(clock); break;
    case V::emberCrateQor102: pedal = P::emberCrateQor102(clock); break;
    case V::emberCrateQor10: pedal = P::emberCrateQor10(clock); break;
    case V::emberCrateQor0991: pedal = P::emberCrateQor0991(clock); break;
    case V::emberCrateQor099: pedal = P::emberCrateQor099(clock); break;
    case V::emberCrateQor061: pedal = P::emberCrateQor061(clock); break;
    case V::emberCrateQor06: pedal = P::emberCrateQor06(clock); break;
    // The factory's name ends in 02 while the row is labelled 0.5. Both numbers lead here: "ec02"
    // and "ec05" are words of this same member.
    case V::emberCrateQor: pedal = P::emberCrateQor02(clock); break;
    // The same factory call as for `stock`, with no flag set afterwards, so within this function
    // the two variants give pedals built alike.
    case V::torvane2Stock: pedal = P::stock(clock); break;
    case V::torvane2Qor15: pedal = P::torvane2Qor15(clock); break;
    case V::torvane2Qor12: pedal = P::torvane2Qor12(clock); break;
    case V::torvane2Qor111: pedal = P::torvane2Qor111(clock); break;
    case V::torvane2Qor104: pedal = P::torvane2Qor104(clock); break;
    case V::torvane2Qor102: pedal = P::torvane2Qor102(clock); break;
    case V::torvane2Qor10: pedal = P::torvane2Qor10(clock); break;
    case V::torvane2Qor0991: pedal = P::torvane2Qor0991(clock); break;
    case V::torvane2Qor08: pedal = P::torvane2Qor08(clock); break;
    case V::torvane2Qor05: pedal = P::torvane2Qor05(clock); break;
    case V::torvane2Qor02: pedal = P::torvane2Qor02(clock); break;
    case V::namQor: pedal = P::namQor(clock); break;
    // The two flags are given as false only to reach the fourth argument, the store image. This
    // row's description promises refused uploads, and m1i is the image without a store
    // description.
    case V::namQorM1i: pedal = P::namQor(clock, false, false, NamMockImage::m1i); break;
    case V::namQorFx1: pedal = P::namQor(clock, true); break;
    // Going by the table's descriptions, the first flag brings the DLY and RVB blocks and the
    // second adds IR: namQor passes neither, namQorFx1 the first, and this one both.
    case V::namQorFx: pedal = P::namQor(clock, true, true); break;
    case V::namQor100: pedal = P::namQor100(clock); break;
    case V::namQor097: pedal = P::namQor097(clock); break;
    case V::namQor096: pedal = P::namQor096(clock); break;
    case V::namQorShed: pedal = P::namQorShed(clock); break;
  }
  // Reached with a null pointer when the value matches no case, such as a number cast to the enum.
  // Throwing here keeps the null from being dereferenced below or handed to the caller.
  if (!pedal) throw std::invalid_argument("QorMockVariant: no such member");
  // Positions 0 to 15, so qor092 is the oldest Cinder Vane release included; its description is
  // the one that introduces the MIDI monitor. qor09, at position 16, falls outside, as do `stock`
  // and the chorus test build at 28 and 29.
  const bool cinderVaneMidiDemo = variant >= V::qor15 && variant <= V::qor092;
  // Positions 31 to 43. This is narrower than `emberCrate()`: the stock firmware at 30 and the 0.5
  // release at 44 are left out, so that function can't be used here instead.
  const bool emberCrateMidiDemo = variant >= V::emberCrateQor15 && variant <= V::emberCrateQor06;
  const bool nam = namEdition(variant);
  // No Torvane 2 variant meets any of the three conditions, so those pedals keep whatever value
  // their factory gave the field. The NAM variants all get it, namQorM1i included.
  if (cinderVaneMidiDemo || emberCrateMidiDemo || nam) pedal->midiMonitorDemo_ = true;
  return pedal;
}

}  // namespace zumbralo
