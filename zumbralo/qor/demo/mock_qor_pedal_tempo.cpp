// The virtual pedal's settings and footswitch-group writes and its tempo model: the preset's own
// or the global tempo, the delay time that follows it, the delay's sync and the global sync note,
// the hooks around the demo's preset loads and saves, and the tap demo.
#include <algorithm>
#include <cmath>
#include <vector>

#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/qor_pedal_fs.h"
#include "zumbralo/qor/qor_setting.h"
#include "zumbralo/qor/qor_wire_numbers.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

constexpr Millis kModifiedDelay{2};
constexpr Millis kTempoDelay{8};
constexpr int kFamilySetting = 126;
constexpr int kSettingTapDivision = 8;
constexpr int kSettingMidiMap = 21;
constexpr int kSettingMidiMapOptions = 23;
constexpr int kSettingTempoScope = 22;
constexpr int kDlyBlock = 7;
constexpr int kDlyTime = 1;
constexpr std::int64_t kDefaultDlyFx = 701;
constexpr int kStompCapacity = 9;
constexpr int kMinBpm = 40;
constexpr int kMaxBpm = 260;

// Settings that only firmware which lists them takes.
bool needsListing(QorSetting s) {
  switch (s) {
    case QorSetting::tapDivision:
    case QorSetting::samePresetAgain:
    case QorSetting::midiChannel:
    case QorSetting::expJack:
    case QorSetting::drumSync:
    case QorSetting::homeLayout:
    case QorSetting::btLatency: return true;
    default: return false;
  }
}

// The Custom map's options that a map choice shows; the Custom map its own.
int mapOptionsOf(int map, int customOptions) {
  switch (map) {
    case 0:
    case 3: return 0;
    case 2: return 3;
    default: return customOptions;
  }
}

}  // namespace

// ---- setting write 11 2A ----

int MockQorPedal::applySetting(std::span<const std::uint8_t> message) {
  // Returns the status of the write: 0 for taken, or ignored while there is no info_ yet; 1 for a
  // short message or a setting this pedal does not take; 2 for a value that is out of range or
  // conflicts with another setting.
  if (!info_) return 0;
  if (message.size() < 4) return 1;
  const int sid = message[2];
  const std::optional<QorSetting> s = qorSettingById(sid);
  // On Ember Crate the settings listed in info_ decide, and kFamilySetting is refused even when
  // listed. Elsewhere the capability bits decide, except that a listed btLatency passes without
  // its bit.
  if (isEmberCrate() && (sid == kFamilySetting || !info_->setting(sid))) return 1;
  if (!s) return 1;
  if (!isEmberCrate() && (info_->caps & capsBit(*s)) == 0 &&
      !(*s == QorSetting::btLatency && info_->setting(sid))) {
    return 1;
  }
  if (*s == QorSetting::activeScene || *s == QorSetting::sceneKeep) return 1;
  if (needsListing(*s) && !info_->setting(sid)) return 1;
  const int v = message[3];
  if (v < minValue(*s) || v > qorSettingMax(*s, info_)) return 2;
  switch (*s) {
    case QorSetting::midiMapOptions: {
      // The options can be written only while the map setting is 1. Their lowest bit must also
      // agree with the first custom entry of type 2 and func 1, if there is one: with lo = 1, a
      // value of 2 is refused and 3 goes through.
      if (info_->setting(kSettingMidiMap) != 1) return 2;
      const auto& rows = customTable_.entries;
      const auto select = std::find_if(rows.begin(), rows.end(), [](const QorMidiEntry& e) {
        return e.type == 2 && e.func == 1;
      });
      if (select != rows.end() && select->lo != (v & 1)) return 2;
      // Kept apart from info_ so that the Custom options survive a change of map: map 2 shows 3,
      // and going back to map 1 shows this value again.
      customOptions_ = v;
      break;
    }
    case QorSetting::midiMap:
      // Map and options change together, so no reader of info_ sees the new map with the old map's
      // options.
      info_ = info_->withSetting(sid, v).withSetting(kSettingMidiMapOptions, mapOptionsOf(v, customOptions_));
      return 0;
    case QorSetting::brightness: brightness_ = v; break;
    default: break;
  }
  for (const QorFsSlot slot : kQorFsSlots) {
    const int fnId = id(qorFsFnSetting(slot));
    const int argId = id(qorFsArgSetting(slot));
    if (sid == fnId) {
      // Function 0 skips the table lookup, so a footswitch can be set to it even if the table has
      // no such entry.
      if (v != 0 && !qorPedalFsArgs().contains(v)) return 2;
      const int arg = info_->setting(argId).value_or(0);
      info_ = info_->withSetting(fnId, v);
      // A new function wins over the old argument: one that does not pair with it becomes 0. The
      // other way round, an argument that does not fit the current function is refused with 2
      // below.
      if (!qorPedalFsPairOk(v, arg)) info_ = info_->withSetting(argId, 0);
      return 0;
    }
    if (sid == argId) {
      if (!qorPedalFsPairOk(info_->setting(fnId).value_or(0), v)) return 2;
      info_ = info_->withSetting(argId, v);
      return 0;
    }
  }
  info_ = info_->withSetting(sid, v);
  // Leaving the global scope ends the global sync note too, which gives the delay back the note
  // its preset had.
  if (*s == QorSetting::tempoScope && v != 1 && globalNote_) clearGlobalNote();
  return 0;
}

// ---- footswitch-group write 11 4D ----

void MockQorPedal::writeFsMask(int fs, int mask) {
  // With an engine the mask lives there; fsMasks_ holds it only when there is none.
  if (engine_) {
    engine_->setFsMask(fs, mask);
  } else {
    fsMasks_[fs == 0 ? 0 : 1] = mask;
  }
}

int MockQorPedal::applyStompFs(std::span<const std::uint8_t> message) {
  if (!stomp()) return 0;
  if (message.size() < 5 || message[2] > 1 || message[3] >= kStompCapacity) return 2;
  const int fs = message[2];
  const int bit = 1 << message[3];
  const bool on = message[4] != 0;
  // A block is one bit of the mask: with mask 5, switching block 1 on gives 7, and switching block
  // 2 off gives 1. The result is compared with the stored mask below, so a write is also stored
  // when only qorStompMaskValid altered it.
  const int mask = qorStompMaskValid(fsMask(fs), kStompCapacity);
  const int next = on ? mask | bit : mask & ~bit;
  // With exclusive footswitches a block that joins one switch leaves the other: for block 3 (bit
  // 8) an other mask of 12 becomes 4. Switching a block off does not touch the other switch.
  if (exclusiveFs_ && on) {
    const int other = fsMask(1 - fs);
    if ((other & bit) != 0) writeFsMask(1 - fs, other & ~bit);
  }
  if (next != fsMask(fs)) {
    writeFsMask(fs, next);
    markModified(kModifiedDelay);
  }
  return 0;
}

// ---- tempo writes 11 2C and 11 2D ----

int MockQorPedal::applyTap(std::span<const std::uint8_t> message) {
  if (!tapTempo()) return 0;
  // A tap carries no tempo of its own; the time it arrives is what counts. Until tapTempo_ yields
  // a tempo the old one stays, and the status is 0 either way.
  if (message[1] == 0x2D) {
    if (const std::optional<int> tempo = tapTempo_.tap(clock())) {
      setTempo(*tempo, static_cast<int>(tapTempo_.intervals().size()));
    }
    return 0;
  }
  // A message too short for a tempo reads as 0, which the range check turns into status 2.
  const int requested = message.size() >= 4 ? qorwire::u16At(message, 2) : 0;
  if (requested < kMinBpm || requested > kMaxBpm) return 2;
  // Earlier taps are dropped so that they cannot mix with taps made after this tempo. The 0
  // records that it rests on no tap intervals.
  tapTempo_.reset();
  setTempo(requested, 0);
  return 0;
}

// ---- the tempo and the delay ----

bool MockQorPedal::tempoGlobal() const { return tempoV2() && info_ && info_->setting(kSettingTempoScope) == 1; }

int MockQorPedal::bpm() const {
  // Until a global tempo has been set, the global scope still shows the preset's tempo.
  if (tempoGlobal() && globalBpm_) return *globalBpm_;
  return engine_ ? engine_->tempoBpm() : ownBpm_;
}

int MockQorPedal::dlyMs() const { return engine_ ? engine_->dlyTimeMs() : ownDlyMs_; }

std::optional<double> MockQorPedal::dlyParam(int param) const {
  if (engine_) return engine_->dlyParam(param);
  // Without an engine the delay time has its own field, not an entry in dlyParams_, so that
  // dlyMs() and dlyParam() agree. setDlyParam() must keep to the same split.
  if (param == kDlyTime) return ownDlyMs_;
  const auto it = dlyParams_.find(param);
  if (it == dlyParams_.end()) return std::nullopt;
  return it->second;
}

void MockQorPedal::setDlyParam(int param, double value) {
  if (engine_) {
    engine_->setDlyParam(param, value);
  } else if (param == kDlyTime) {
    ownDlyMs_ = static_cast<int>(std::lround(value));
  } else {
    dlyParams_[param] = value;
  }
}

std::optional<std::int64_t> MockQorPedal::dlyFx() const { return engine_ ? engine_->dlyFxId() : kDefaultDlyFx; }

std::optional<QorSyncLink> MockQorPedal::dlyLink() const {
  const std::optional<std::int64_t> fx = dlyFx();
  if (!fx) return std::nullopt;
  if (isEmberCrate()) {
    // Ember Crate has a sync link for effects 701 to 718 except 702; 708 uses parameter 6 for it
    // and the others use 3.
    if (*fx == 702 || *fx < 701 || *fx > 718) return std::nullopt;
    return QorSyncLink{kDlyTime, *fx == 708 ? 6 : 3, std::nullopt};
  }
  for (const QorSyncLink& link : qorCvSyncLinks(kDlyBlock, fx)) {
    if (link.time == kDlyTime) return link;
  }
  return std::nullopt;
}

bool MockQorPedal::dlySynced() const {
  const std::optional<QorSyncLink> link = dlyLink();
  return link && qorSyncOn(dlyParam(static_cast<int>(link->sync)), link->mask, !isEmberCrate());
}

std::optional<int> MockQorPedal::dlyNote() const {
  if (!dlySynced()) return std::nullopt;
  // While the delay is synced, its time parameter holds a note instead of milliseconds, hence the
  // dlySynced() check first.
  return qorSyncNoteOf(dlyParam(kDlyTime));
}

int MockQorPedal::dlyMaxMs() const {
  const std::int64_t fx = dlyFx().value_or(0);
  if (isEmberCrate()) return fx == 709 ? 500 : 1000;
  switch (fx) {
    case 702: return 300;
    case 706:
    case 709: return 500;
    case 756: return 2000;
    default: return 1000;
  }
}

bool MockQorPedal::globalNoteActive() const { return tempoV3() && tempoGlobal() && globalNote_.has_value(); }

void MockQorPedal::setTempo(int newBpm, int intervals) {
  // From here on the tempo also sets the delay time; with tempoV3() it leaves the delay alone.
  if (tempoV3()) {
    setBpmOnly(newBpm, intervals);
    return;
  }
  const bool global = tempoGlobal();
  const std::optional<int> division =
      info_ ? info_->setting(kSettingTapDivision) : std::optional<int>{};
  const int d = qorTapDelayMs(newBpm, engine_ ? engine_->dlyModel() : 0, division, tempoV2());
  // Both comparisons must come before the writes below, after which dlyMs() and bpm() would
  // already return the new values.
  const bool delayChanged = d != dlyMs();
  const bool modified = !global && (delayChanged || newBpm != bpm());
  if (global) {
    globalBpm_ = newBpm;
    ownDlyMs_ = d;
    // The engine gets its own tempo back and only the delay time is new, so a global tempo does
    // not overwrite the preset's. That is also why the global case does not mark the preset as
    // modified.
    if (engine_) engine_->applyTempo(engine_->tempoBpm(), d);
  } else {
    ownBpm_ = newBpm;
    ownDlyMs_ = d;
    if (engine_) engine_->applyTempo(newBpm, d);
  }
  tapIntervalCount_ = intervals;
  ++tempoChanges_;
  tempoChangedAt_ = clock();
  if (scenes()) {
    if (const QorSceneBlock* dly = sceneBlocks_.find(kDlyBlock)) {
      QorSceneBlock timed = *dly;
      for (const int scene : {1, 2}) {
        // Only a scene that already has its own delay time gets the new one; the others stay
        // without an override.
        if (timed.valueOf(scene, kDlyTime)) timed = timed.withValue(scene, kDlyTime, d);
      }
      sceneBlocks_.set(kDlyBlock, std::move(timed));
    }
  }
  // The notification depends on the delay time alone. A new preset tempo that gives the same
  // milliseconds marks the preset as modified but posts no parameter.
  if (delayChanged) post(buildParamNotify(kDlyTime, d), kTempoDelay);
  if (modified) markModified(kTempoDelay);
}

void MockQorPedal::setBpmOnly(int newBpm, int intervals) {
  const bool global = tempoGlobal();
  const bool modified = !global && newBpm != bpm();
  if (global) {
    globalBpm_ = newBpm;
  } else {
    ownBpm_ = newBpm;
    // applyTempo takes both values, so the current delay time is passed back unchanged.
    if (engine_) engine_->applyTempo(newBpm, dlyMs());
  }
  tapIntervalCount_ = intervals;
  ++tempoChanges_;
  tempoChangedAt_ = clock();
  if (modified) markModified(kTempoDelay);
}

// ---- the global sync note ----

void MockQorPedal::applyGlobalNote(bool notify) {
  if (!globalNoteActive() || !dlySynced()) return;
  const std::optional<double> p = dlyParam(kDlyTime);
  // Only the first override stores the preset's note. If the preset has 4 and the global note goes
  // to 2 and then 5, this stays 4 and does not become 2.
  if (!presetNote_) presetNote_ = p;
  if (p != static_cast<double>(*globalNote_)) {
    setDlyParam(kDlyTime, *globalNote_);
    if (notify) post(buildParamNotify(kDlyTime, *globalNote_), kTempoDelay);
  }
}

void MockQorPedal::clearGlobalNote() {
  // Copied before the reset, because the restore below still needs the preset's note.
  const std::optional<double> p = presetNote_;
  globalNote_.reset();
  presetNote_.reset();
  if (p && dlyParam(kDlyTime) != p) {
    setDlyParam(kDlyTime, *p);
    post(buildParamNotify(kDlyTime, *p), kTempoDelay);
  }
}

void MockQorPedal::tempoPresetLoaded() {
  // The note of the preset before must go first, or applyGlobalNote() would keep it as the new
  // preset's own.
  presetNote_.reset();
  applyGlobalNote(false);
}

void MockQorPedal::tempoBeforeSave() {
  // Puts the preset's own note back for the time of the save, so that the global note is not saved
  // into the preset. tempoAfterSave() must follow to make the global note sound again; neither
  // step posts a notification.
  if (globalNoteActive() && presetNote_) setDlyParam(kDlyTime, *presetNote_);
}

void MockQorPedal::tempoAfterSave() {
  if (globalNoteActive() && presetNote_) setDlyParam(kDlyTime, *globalNote_);
}

// ---- the tap demo ----

void MockQorPedal::startTapDemo(int periodMs) {
  // The demo's cycles divide by the period: without one it is off.
  if (periodMs <= 0) {
    tapDemoPeriodMs_.reset();
    return;
  }
  tapDemoPeriodMs_ = periodMs;
  // Starting from now keeps the first tick from replaying taps of the time before the demo was on.
  tapDemoLastTick_ = clock();
}

void MockQorPedal::tapDemoTick() {
  if (!tapDemoPeriodMs_ || !tapTempo()) return;
  const std::int64_t now = clock();
  const std::int64_t last = tapDemoLastTick_;
  if (now <= last) return;
  const std::int64_t period = *tapDemoPeriodMs_;
  // The taps of a cycle start two fifths into it: at 4000 ms for a period of 10000.
  const std::int64_t offset = 2 * period / 5;
  static constexpr int kTempos[] = {96, 128, 84, 140};
  std::vector<std::int64_t> taps;
  // Starts one cycle early, since six taps can run past the end of their period. With period 5000,
  // last 12000 and now 13000, k runs from 1 to 2; cycle 2 taps at 12000, already heard, and at
  // 12714, which is new.
  for (std::int64_t k = std::max<std::int64_t>(0, (last - offset) / period - 1); k <= now / period; ++k) {
    const std::int64_t beat = 60000 / kTempos[k % 4];
    for (int j = 0; j < 6; ++j) {
      const std::int64_t t = offset + period * k + j * beat;
      // Open at last and closed at now, so a tap that falls exactly on a tick is heard once and
      // not again in the next tick.
      if (t > last && t <= now) taps.push_back(t);
    }
  }
  // Cycles of a short period overlap: the pedal hears the taps in time order.
  std::stable_sort(taps.begin(), taps.end());
  for (const std::int64_t t : taps) {
    // Uses the planned time of the tap, not the time of the tick, so the tempo does not depend on
    // how often the tick runs.
    if (const std::optional<int> tempo = tapTempo_.tap(t)) {
      setTempo(*tempo, static_cast<int>(tapTempo_.intervals().size()));
    }
  }
  tapDemoLastTick_ = now;
}

}  // namespace zumbralo
