// The virtual pedal's MIDI input: the Custom map write, the simulated controller sweep and switch
// behind the monitor, the matching of a Control Change against the map in play, the stock CC
// behaviour (preset select, scenes, STOMP footswitches, footswitch mode) and the functions of
// tempo version 3.
#include <algorithm>
#include <cmath>

#include "zumbralo/model/qor/qor_tempo_sync.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/midi/qor_midi_custom.h"
#include "zumbralo/qor/qor_pedal_fs.h"
#include "zumbralo/qor/qor_wire_numbers.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

constexpr Millis kParamDelay{8};
// Header of a Custom map: bytes 0 to 3 spell CVMM, byte 4 must be 1, byte 5 holds the options (0
// to 3), byte 6 the row count, and bytes 12 and 13 the checksum, low byte first.
constexpr std::size_t kHeaderBytes = 16;
constexpr std::size_t kRowBytes = 8;
constexpr int kMaxRows = 64;
constexpr int kMaxRowsPerChunk = 8;
constexpr std::int64_t kSimulateStepMs = 300;
// How long after the last preset selection a repeated one counts as "same preset again"; a quicker
// repeat is ignored.
constexpr std::int64_t kSameAgainMs = 400;
constexpr int kSettingStompMode = 6;
constexpr int kSettingSamePresetAgain = 17;
constexpr int kSettingMidiChannel = 18;
constexpr int kSettingMidiMap = 21;
constexpr int kSettingMidiMapOptions = 23;
constexpr int kDlyTime = 1;

// The sync note of each tap division.
constexpr int kDivisionNotes[] = {4, 8, 7, 1, 10, 9, 5, 6, 10};

}  // namespace

// ---- the maps ----

QorMidiBuiltInFlags MockQorPedal::builtInFlags() const {
  return {.t2 = isTorvane2(),
          .geqSlots = geqSlots(),
          .ecFreeze = ecFreeze(),
          .midiPedals = midiPedals(),
          .ec = isEmberCrate(),
          .tempoV3 = tempoV3(),
          .unified = hasCaps2(0x100)};
}

// Falls back to the Custom table whenever the selected map is not a built-in one. A pedal without
// an info record counts as map 0.
QorMidiTable MockQorPedal::activeMidiTable() const {
  const int map = info_ ? info_->setting(kSettingMidiMap).value_or(0) : 0;
  return qorMidiBuiltIn(map, builtInFlags()).value_or(customTable_);
}

// ---- Custom map write 11 39 ----

int MockQorPedal::applyCustom(std::span<const std::uint8_t> message) { return customWrite(message.subspan(2)); }

// A write runs as begin (0x00), row chunks (0x01) and commit (0x02); 0x03 erases the map. Rows
// collect in customPending_, so a failed or abandoned write leaves the table in play untouched.
// Returns 0 when done, 2 for a malformed or out-of-order message, 5 for a checksum mismatch and 6
// for a table that fails the check.
int MockQorPedal::customWrite(std::span<const std::uint8_t> body) {
  if (body.empty()) return 2;
  const std::span<const std::uint8_t> data = body.subspan(1);
  switch (body[0]) {
    case 0x00: {
      // The size test must come first, as the byte tests after it rely on it.
      if (data.size() < kHeaderBytes || data[0] != 'C' || data[1] != 'V' || data[2] != 'M' || data[3] != 'M' ||
          data[4] != 0x01 || data[5] > 3 || data[6] > kMaxRows) {
        return 2;
      }
      Bytes pending(data.begin(), data.begin() + kHeaderBytes);
      // Room for all 64 rows whatever the header announces, 528 bytes in total. A new begin also
      // throws away the chunks of an unfinished write.
      pending.resize(kHeaderBytes + kRowBytes * kMaxRows, 0);
      customPending_ = std::move(pending);
      customChunks_.clear();
      return 0;
    }
    case 0x01: {
      if (!customPending_ || data.size() < 2) return 2;
      const int start = data[0];
      const int n = data[1];
      // The length has to match the row count exactly and the rows must lie inside the announced
      // table. Start 8 with 2 rows needs 18 bytes and lands at offset 16 + 64 = 80.
      if (n > kMaxRowsPerChunk || data.size() != kRowBytes * n + 2 || start + n > (*customPending_)[6]) return 2;
      const auto at = static_cast<std::ptrdiff_t>(kHeaderBytes + kRowBytes * static_cast<std::size_t>(start));
      std::copy(data.begin() + 2, data.end(), customPending_->begin() + at);
      for (int i = start; i < start + n; ++i) customChunks_.insert(i);
      return 0;
    }
    case 0x02: {
      if (!customPending_ || data.size() < 2) return 2;
      const Bytes& pending = *customPending_;
      const int count = pending[6];
      // Chunks may come in any order and may repeat, but each announced row must have arrived. A
      // table of 0 rows needs no chunk.
      for (int i = 0; i < count; ++i) {
        if (!customChunks_.contains(i)) return 2;
      }
      const std::vector<QorMidiEntry> rows = QorMidiEntry::listOf(
          std::span(pending).subspan(kHeaderBytes, kRowBytes * static_cast<std::size_t>(count)));
      const int crc = data[0] | (data[1] << 8);
      const int headerCrc = pending[12] | (pending[13] << 8);
      // The sum covers the first 8 header bytes and the rows, so it leaves out its own place at
      // bytes 12 and 13. The value in the commit and the one in the header must both agree with
      // it. On failure the pending data stays, so rows can be sent again.
      if (crc != qorMidiTableCrc(std::span(pending).first(8), rows) || crc != headerCrc) return 5;
      const int options = pending[5];
      const QorMidiFuncFlags flags{.t2 = isTorvane2(),
                                   .geqSlots = geqSlots(),
                                   .ecFreeze = ecFreeze(),
                                   .ecPedals = midiPedals(),
                                   .emberCrate = isEmberCrate(),
                                   .tempoV3 = tempoV3(),
                                   .unified = midiUnified(),
                                   .looperRecPlay = isEmberCrate() || hasCaps(0x8000000)};
      if (qorMidiCheckTable(rows, options, flags) != 0) return 6;
      customTable_ = QorMidiTable{1, options, rows, customTable_.generation + 1};
      // Goes 0, 1, 2, 1, 2, so two commits in a row always leave different states.
      customState_ = customState_ == 1 ? 2 : 1;
      // The reference pending is dead from here on; options and rows were taken out of it before.
      customPending_.reset();
      customOptions_ = options & 3;
      if (info_ && info_->setting(kSettingMidiMap) == 1) {
        info_ = info_->withSetting(kSettingMidiMapOptions, customOptions_);
      }
      return 0;
    }
    case 0x03:
      customTable_ = QorMidiTable{1, customOptions_, {}, 0};
      customState_ = 0;
      return 0;
    default: return 2;
  }
}

// ---- the simulated input ----

void MockQorPedal::simulate() {
  const std::int64_t now = clock();
  if (lastSimulateAt_ < 0) lastSimulateAt_ = now;
  if (now - lastSimulateAt_ < kSimulateStepMs) return;
  lastSimulateAt_ = now;
  // Swings controller 16 between 0 and 127, about 5.7 s for a full wave.
  const double sweep = std::sin(static_cast<double>(now) / 900) * 63.5 + 63.5;
  midiIn(16, std::clamp(static_cast<int>(std::lround(sweep)), 0, 127));
  // Controller 17 moves in one 300 ms slot out of 16, so once per 4.8 s, and alternates: at 4800
  // ms it sends 0, at 9600 ms 127.
  if (((now / kSimulateStepMs) & 0x0F) == 0) midiIn(17, (now / 4800) % 2 == 1 ? 0 : 127);
}

// Handles one Control Change as if it came in on channel 1: match it, work out the result code,
// run its function, log it and at last apply the stock behaviour. Filtered messages are logged
// too, with result 4.
std::optional<QorMidiMatch> MockQorPedal::midiIn(int number, int value) {
  const int ch = info_ ? info_->setting(kSettingMidiChannel).value_or(0) : 0;
  const bool filtered = ch != 0 && ch != 1;
  const bool stock = !info_ || info_->setting(kSettingMidiMap).value_or(0) == 0;
  std::optional<QorMidiMatch> match;
  if (midiV2() && !filtered) {
    const QorMidiTable table = activeMidiTable();
    match = qorMidiMatch(table.entries, 1, number, kQorMidiCc, value, ch);
  }
  const int fn = match ? match->func : 0;
  const int arg = match ? match->arg : 0;
  // Stays 1 for a function matched on the stock map that is not listed below. There, function 8
  // with arg 2 gives 1 and with arg 3 gives 3.
  int result = 1;
  if (filtered) {
    result = 4;
  } else if (fn == 0 || fn == 21) {
    result = 0;
  } else if (!stock || fn == 16 || fn == 18 || fn == 26 || (fn == 8 && arg >= 3)) {
    result = 3;
  }
  const bool high = value >= 64;
  if (result == 3 && fn == 8 && arg >= 3 && high) looperSwitchPress(arg);
  if (result == 3 && fn == 26 && geqSlots()) {
    // With arg 0 the controller value itself names the slot, 0 to 3; args 1 to 4 each stand for
    // one slot and need a high value.
    if (arg == 0 && value < 4) {
      pedalRecallGeqSlot(value);
    } else if (arg >= 1 && arg <= 4 && high) {
      pedalRecallGeqSlot(arg - 1);
    }
  }
  // Does not look at result, so the tempo functions also run on the stock map.
  if (tempoV3() && high && match && !filtered) tempoV3Midi(fn, arg);
  ++monitorSeq_;
  monitor_.push_back(QorMidiMonitorEntry{.status = 0xB0,
                                         .data1 = static_cast<std::uint8_t>(number),
                                         .data2 = static_cast<std::uint8_t>(value),
                                         .source = 1,
                                         .stamp = static_cast<std::uint16_t>(clock() & 0xFFFF),
                                         .func = static_cast<std::uint8_t>(fn),
                                         .result = static_cast<std::uint8_t>(result)});
  if (monitor_.size() > static_cast<std::size_t>(kQorMidiMonitorMax)) {
    // Keeps the newest kQorMidiMonitorMax entries.
    monitor_.erase(monitor_.begin(), monitor_.end() - kQorMidiMonitorMax);
  }
  if (!midiV2() || stock) cc(number, value, 0);
  return match;
}

// Record / play and stop: taken, but nothing the pedal reports follows them.
void MockQorPedal::looperSwitchPress(int /*arg*/) {}

// ---- the stock CC behaviour ----

std::optional<Bytes> MockQorPedal::infoNow() const {
  if (!info_) return std::nullopt;
  return buildQorInfoReply(shownInfo());
}

void MockQorPedal::pushInfoIfChanged(const std::optional<Bytes>& before) {
  // Compares the encoded replies, so only a change that shows in the info message is pushed.
  if (!before || !hasStatePush()) return;
  Bytes now = buildQorInfoReply(shownInfo());
  if (now != *before) post(std::move(now));
}

void MockQorPedal::cc(int number, int value, int chIndex) {
  // The snapshot has to be taken before ccStock() edits the record; wrapping it here covers each
  // of its early returns.
  const std::optional<Bytes> before = infoNow();
  ccStock(number, value, chIndex);
  pushInfoIfChanged(before);
}

void MockQorPedal::ccStock(int number, int value, int chIndex) {
  if (!info_) return;
  const int ch = info_->setting(kSettingMidiChannel).value_or(0);
  // A setting outside 1 to 16 accepts every channel. chIndex counts from 0, so setting 3 matches
  // index 2.
  if (ch >= 1 && ch <= 16 && ch != (chIndex & 0x0F) + 1) return;
  const bool high = value >= 64;
  if (number == 111 && high && hasCaps(0x1000000)) {
    const int m = scenes() ? 3 : 2;
    info_ = info_->withSetting(kSettingStompMode, (info_->setting(kSettingStompMode).value_or(0) + 1) % m);
    return;
  }
  if (number == 1) {
    presetSelectCc(value);
    return;
  }
  if (scenes() && high && (number == 82 || number == 83 || number == 85)) {
    int scene = number == 82 ? 1 : number == 83 ? 2 : 0;
    if (scene != 0) {
      // Scenes 1 and 2 need a live scene state, while 85 goes to scene 0 regardless. Sending the
      // active scene's controller again also leads back to 0.
      if (!sceneLive()) return;
      if (activeScene_ == scene) scene = 0;
    }
    switchScene(scene);
    return;
  }
  if (stomp() && high && (number == 80 || number == 81)) {
    const QorStompMasks masks = qorStompEffective(fsMask(0), fsMask(1), 9, qorStompHasDefaults(info_));
    const int group = number == 80 ? masks.fs1 : masks.fs2;
    // One module on is enough to switch the whole group off; only a group that is fully off goes
    // on. With modules 0110 and group 0011 the first press gives 0100, the next 0111.
    if ((moduleEnable_ & group) != 0) {
      moduleEnable_ &= ~group;
    } else {
      moduleEnable_ |= group;
    }
  }
}

// Values 1 to 100 select presets 0 to 99. Reads info_ unchecked, which ccStock() has tested before
// calling.
void MockQorPedal::presetSelectCc(int value) {
  if (value < 1 || value > 100) return;
  const std::int64_t now = clock();
  const bool seen = presetCcSeen_;
  presetCcSeen_ = true;
  const int cur = currentPreset_;
  const int target = value - 1;
  if (target != cur) {
    // Remembers the way back. From preset 4, value 10 stores {4, 9}; value 10 again after 400 ms
    // returns to 4. The pair is then cleared, so a further repeat does not bounce.
    presetCcBack_ = std::pair{cur, target};
    scenePresetSelected(target);
    presetSelectedAt_ = now;
    return;
  }
  const bool waited = presetSelectedAt_ && now - *presetSelectedAt_ >= kSameAgainMs;
  const int again = info_->setting(kSettingSamePresetAgain).value_or(0);
  if (again == 2 && midiV2()) {
    if (seen && presetCcBack_ && presetCcBack_->second == cur && waited) {
      const int from = presetCcBack_->first;
      presetCcBack_.reset();
      scenePresetSelected(from);
      presetSelectedAt_ = now;
    }
  } else if (again == 1 && scenes()) {
    if (seen && waited) {
      const std::optional<int> next = qorSamePresetNext(activeScene_, [this](int n) { return sceneHas(n); });
      presetSelectedAt_ = now;
      if (next && *next != activeScene_) switchScene(*next);
    }
  }
}

// ---- tempo version 3 ----

void MockQorPedal::setMidiNote(int note) {
  if (tempoV3() && tempoGlobal()) {
    globalNote_ = std::clamp(note, 0, 10);
    applyGlobalNote();
  } else {
    setMidiTime(note);
  }
}

void MockQorPedal::setMidiTime(double value) {
  // An unchanged value sends no notification and does not mark the preset modified.
  if (dlyParam(kDlyTime) == value) return;
  setDlyParam(kDlyTime, value);
  post(buildParamNotify(kDlyTime, value), kParamDelay);
  markModified(kParamDelay);
}

void MockQorPedal::tempoV3Midi(int fn, int arg) {
  // Must come before the last line of this method, which would take arg 2 for a step down.
  if (fn == 25 && arg == 2) {
    clearGlobalNote();
    return;
  }
  if (fn == 6 && arg >= 0 && arg <= 8) {
    // The note is set on each tap, even when the detector has no tempo to give yet.
    if (dlySynced() || (tempoV3() && tempoGlobal())) setMidiNote(kDivisionNotes[arg]);
    if (const std::optional<int> tempo = tapTempo_.tap(clock())) {
      setTempo(*tempo, static_cast<int>(tapTempo_.intervals().size()));
    }
    return;
  }
  if (fn == 24 && arg == 0) {
    const std::optional<QorSyncLink> link = dlyLink();
    if (!link) return;
    const bool on = !dlySynced();
    const int sync = static_cast<int>(link->sync);
    // With a mask the switch shares a packed parameter, so only its own bits may change; otherwise
    // the parameter is plainly 1 or 0.
    const double switchValue = link->mask ? qorPackedWith(dlyParam(sync), *link->mask, on) : (on ? 1 : 0);
    setDlyParam(sync, switchValue);
    post(buildParamNotify(static_cast<std::uint32_t>(sync), switchValue), kParamDelay);
    // The time parameter holds a note while synced and a time otherwise, so it is rewritten along
    // with the switch: note 4 when on, else a default by effect. Effect 752 gives 350; an Ember
    // Crate or an effect outside 751 to 756 gives 500.
    double time = 4;
    if (!on) {
      static constexpr int kDefaults[] = {400, 350, 500, 450, 400, 600};
      const std::int64_t fx = dlyFx().value_or(0);
      time = !isEmberCrate() && fx >= 751 && fx <= 756 ? kDefaults[fx - 751] : 500;
    }
    setDlyParam(kDlyTime, time);
    post(buildParamNotify(kDlyTime, time), kParamDelay);
    markModified(kParamDelay);
    return;
  }
  // Arg 0 steps the note up, other args step it down, and it stops at 0 and 10.
  if (fn == 25 && dlySynced()) setMidiNote(std::clamp(dlyNote().value_or(0) + (arg == 0 ? 1 : -1), 0, 10));
}

}  // namespace zumbralo
