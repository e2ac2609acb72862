/*
 * Maps effects to the parameters that follow the tempo, reads and writes their switches, and
 * adapts definitions and values to them. The link tables are the base: qorCvSyncLinks says which
 * time parameter obeys which switch, and the preset checks and qorUnsyncParams walk its result.
 * All switch tests end in qorSyncOn, which handles both a plain switch and one bit of a packed
 * value. The functions keep no changing state, so a new synced effect needs its link here and,
 * where its toggles differ, a matching branch in qorCvTempoV3Definition.
 */
#include "zumbralo/model/qor/qor_tempo_sync.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "zumbralo/model/qor/qor_sync_notes.h"
#include "zumbralo/model/qor/qor_value_grid.h"

namespace zumbralo {

namespace {

constexpr int kFx1 = 1;
constexpr int kFx2 = 6;
constexpr int kDly = 7;
constexpr int kRvb = 8;

// The packed parameter of the 751-756 delays: bit 0 Trail, bit 1 Sync.
constexpr std::int64_t kPackedParam = 7;
constexpr std::int64_t kTrailBit = 1;
constexpr std::int64_t kSyncBit = 2;

bool packedDelay(std::int64_t fx) { return fx >= 751 && fx <= 756; }

// FX1 and FX2: the modulations' rate (time) and their sync switch.
std::optional<QorSyncLink> modulationLink(std::int64_t fx) {
  struct Row {
    std::int64_t first, last, time, sync;
  };
  // Ranges include both ends, and ids in the gaps, such as 105 or 122, have no link. Effect 111
  // falls in 110..112, so its time is parameter 1 and its switch parameter 2.
  static constexpr Row kRows[] = {
      {104, 104, 1, 6}, {106, 107, 1, 3}, {108, 108, 1, 4}, {109, 109, 0, 1}, {110, 112, 1, 2},
      {113, 114, 1, 3}, {119, 119, 1, 2}, {120, 120, 0, 2}, {121, 121, 1, 2}, {123, 123, 1, 2},
      {124, 124, 1, 3}, {125, 126, 0, 3}, {127, 127, 1, 2}, {601, 601, 0, 2}, {602, 602, 1, 2},
      {603, 603, 1, 5},
  };
  for (const Row& r : kRows) {
    if (fx >= r.first && fx <= r.last) return QorSyncLink{r.time, r.sync, std::nullopt};
  }
  return std::nullopt;
}

// A missing value stays distinct from 0: a missing switch counts as off, and a missing time later
// reads as the default note.
std::optional<double> valueAt(const QorBlockValues& values, std::int64_t algId) {
  const Number* v = values.find(algId);
  if (!v) return std::nullopt;
  return v->toDouble();
}

// The casts to unsigned char matter because the character functions are undefined for negative
// values. Text of blanks only gives an empty string.
std::string lowerTrimmed(const std::string& text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  std::string out = text.substr(b, e - b);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool namedTrail(const EffectParameter& p) {
  const std::string name = lowerTrimmed(p.name);
  return name == "trail" || name == "trails";
}

EffectParameter toggle(std::string name, std::int64_t algId, std::optional<std::int64_t> mask = std::nullopt) {
  EffectParameter p;
  p.name = std::move(name);
  p.algId = algId;
  p.defaultValue = Number(0);
  p.widgetType = WidgetType::toggle;
  p.mask = mask;
  return p;
}

// The parameter list starts empty; the caller refills it in the order it wants shown.
EffectDefinition sameHeader(const EffectDefinition& d) { return EffectDefinition{d.id, d.name, d.descriptionEn, {}}; }

// A note's rate in Hz for a modulation, kept to what the knob holds.
double modulationRate(int bpm, QorNoteDivision d) {
  // At 120 bpm a 1/1 note (4 beats) gives 120 / 240 = 0.5 Hz. At 260 bpm a 1/16 gives 17.33 Hz,
  // which is held at 10.
  const double hz = static_cast<double>(qorClampBpm(bpm)) * d.b / (60.0 * d.a);
  return qorParseDecimal(qorFixed(std::clamp(hz, 0.1, 10.0), 2));
}

// The Mod Delay's modulation rate knob for a note: the knob moves the rate in steps of 2.8735e-4
// of a cycle per sample, from 2.2676e-6 on.
double modDelayRateKnob(int bpm, QorNoteDivision d) {
  // Milliseconds times 44.1 is samples, so this is cycles per sample. At 120 bpm a 1/4 lasts 22050
  // samples, f is about 4.535e-5 and the knob lands on 0.15.
  const double f = d.b / (qorMsPerBeat(bpm) * 44.1 * d.a);
  const double knob = (f - 2.2676e-6) / 2.8735e-4;
  return qorParseDecimal(qorFixed(std::clamp(knob, 0.0, 100.0), 2));
}

int delayMaxMs(std::int64_t fx) {
  if (fx == 706 || fx == 709) return 500;
  if (fx == 756) return 2000;
  return 1000;
}

}  // namespace

std::string QorSyncLink::text() const {
  std::string s = "d" + std::to_string(time) + " <- d" + std::to_string(sync);
  if (mask) s += " & " + std::to_string(*mask);
  return s;
}

std::vector<QorSyncLink> qorCvSyncLinks(int block, std::optional<std::int64_t> fxId) {
  if (!fxId) return {};
  const std::int64_t fx = *fxId;
  if (block == kFx1 || block == kFx2) {
    if (auto link = modulationLink(fx)) return {*link};
    return {};
  }
  if (block != kDly) return {};
  // The Mod Delay has two independent links, so callers must be ready for more than one.
  if (fx == 708) return {{1, 6, std::nullopt}, {4, 5, std::nullopt}};
  if ((fx >= 701 && fx <= 709 && fx != 702) || (fx >= 710 && fx <= 718)) return {{1, 3, std::nullopt}};
  if (packedDelay(fx)) return {{1, kPackedParam, kSyncBit}};
  return {};  // 702 has no tempo sync
}

std::vector<QorSyncLink> qorEcSyncLinks(int block, const EffectDefinition& definition) {
  // The loop below makes links without a mask. For a packed value of 3 (Trail and Sync) such a
  // link would test for exactly 1 and read as off.
  if (block == kDly && (definition.id == 708 || packedDelay(definition.id))) return qorCvSyncLinks(block, definition.id);
  std::vector<QorSyncLink> links;
  for (const EffectParameter& p : definition.alg) {
    if (p.syncToggleAlgId) links.push_back({p.algId, *p.syncToggleAlgId, std::nullopt});
  }
  return links;
}

int qorPackedValue(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return 0;
  const double v = *value;
  // Only these four values carry both bits. Anything else collapses to 0 or 1, so 2.5 becomes 1:
  // Trail on, Sync off.
  if (v == 0 || v == 1 || v == 2 || v == 3) return static_cast<int>(v);
  return v >= 0.5 ? 1 : 0;
}

bool qorPackedBit(std::optional<double> value, std::int64_t bit) { return (bit & qorPackedValue(value)) != 0; }

int qorPackedWith(std::optional<double> value, std::int64_t bit, bool on) {
  const std::int64_t v = qorPackedValue(value);
  // The other bit survives: 3 with bit 2 turned off gives 1, so Trail stays on.
  return static_cast<int>(on ? (v | bit) : (v & ~bit));
}

bool qorSyncOn(std::optional<double> value, std::optional<std::int64_t> mask, bool exact) {
  if (!value || !std::isfinite(*value)) return false;
  // With a mask, `exact` plays no part. Without one, a value of 2 is off when exact and on
  // otherwise.
  if (mask) return qorPackedBit(value, *mask);
  return exact ? *value == 1 : *value != 0;
}

bool qorParamSynced(const EffectParameter& parameter, const QorBlockValues& values, bool exact) {
  if (!parameter.syncToggleAlgId) return false;
  return qorSyncOn(valueAt(values, *parameter.syncToggleAlgId), parameter.syncToggleMask, exact);
}

std::optional<QorSyncLink> qorSyncedLinkOf(const std::vector<QorSyncLink>& links, std::int64_t algId,
                                           const QorBlockValues& values) {
  for (const QorSyncLink& link : links) {
    if (link.time == algId && qorSyncOn(valueAt(values, link.sync), link.mask)) return link;
  }
  return std::nullopt;
}

bool qorCvTempoV3Param(int block, std::optional<std::int64_t> fxId, std::int64_t algId) {
  for (const QorSyncLink& link : qorCvSyncLinks(block, fxId)) {
    if (link.sync == algId) return true;
  }
  if (block != kDly || !fxId) return false;
  // These parameters are no link's switch, so the loop above cannot find them.
  return (*fxId == 708 && algId == 7) || (*fxId >= 710 && *fxId <= 718 && algId == 4);
}

bool qorCvTempoV3Keeps(int block, const EffectDefinition& definition, const EffectParameter& parameter) {
  if (parameter.mask) return true;
  if ((block == kDly || block == kRvb) && parameter.algId == 7) return true;
  if (block == kDly && definition.id >= 710 && definition.id <= 718 && parameter.algId == 4) return true;
  for (const QorSyncLink& link : qorCvSyncLinks(block, definition.id)) {
    // Masked links occur only on parameter 7 of a delay, which has already returned true above.
    if (link.sync == parameter.algId && !link.mask) return true;
  }
  return false;
}

EffectDefinition qorCvTempoV3Definition(int block, const EffectDefinition& definition) {
  const std::int64_t id = definition.id;
  const auto renamedTrail = [](const EffectParameter& p) {
    return p.algId == 7 && namedTrail(p) ? p.copyWith(std::string("Trail")) : p;
  };
  EffectDefinition out = sameHeader(definition);
  if (block == kRvb) {
    for (const EffectParameter& p : definition.alg) out.alg.push_back(renamedTrail(p));
    return out;
  }
  if (block != kDly) return definition;
  if ((id >= 701 && id <= 707) || id == 709) {
    for (const EffectParameter& p : definition.alg) {
      // Parameter 4 is dropped only when it is named as a trail switch; under another name it
      // stays.
      if (p.algId == 4 && namedTrail(p)) continue;
      out.alg.push_back(renamedTrail(p));
    }
    return out;
  }
  if (id == 708) {
    for (const EffectParameter& p : definition.alg) {
      // Parameters 5 to 7 are left out here because the three toggles appended below take those
      // ids.
      if (p.algId < 0 || p.algId > 4) continue;
      if (p.algId == 1) {
        // The pairs 1 with 6 and 4 with 5 must match the links qorCvSyncLinks gives for 708.
        out.alg.push_back(p.copyWith(std::nullopt, 6));
      } else if (p.algId == 4) {
        out.alg.push_back(p.copyWith(std::nullopt, 5));
      } else {
        out.alg.push_back(p);
      }
    }
    out.alg.push_back(toggle("S-Sync", 5));
    out.alg.push_back(toggle("D-Sync", 6));
    out.alg.push_back(toggle("Trail", 7));
    return out;
  }
  if (packedDelay(id)) {
    for (const EffectParameter& p : definition.alg) {
      // One stored value becomes two toggles with the same alg id, told apart only by their masks.
      // Trail takes the old place of parameter 7, and Sync follows parameter 2.
      if (p.algId == kPackedParam) {
        out.alg.push_back(toggle("Trail", kPackedParam, kTrailBit));
      } else if (p.algId == 1) {
        out.alg.push_back(p.copyWith(std::nullopt, kPackedParam, kSyncBit));
      } else {
        out.alg.push_back(p);
      }
      if (p.algId == 2) out.alg.push_back(toggle("Sync", kPackedParam, kSyncBit));
    }
    return out;
  }
  return definition;
}

EffectDefinition qorEcQorFxDefinition(int block, const EffectDefinition& definition) {
  const std::int64_t id = definition.id;
  if ((block == kDly && packedDelay(id)) || (block == kRvb && id >= 851 && id <= 855)) {
    return qorCvTempoV3Definition(block, definition);
  }
  return definition;
}

std::vector<std::string> qorSyncedBlocks(const SelectedEffects& effects, const ParameterValues& values) {
  static const QorBlockValues kNone;
  const std::pair<int, const char*> blocks[] = {{kFx1, "FX1"}, {kFx2, "FX2"}, {kDly, "DLY"}};
  std::vector<std::string> names;
  for (const auto& [block, name] : blocks) {
    const std::int64_t* effect = effects.find(block);
    if (!effect) continue;
    const QorBlockValues* blockValues = values.find(block);
    // A block without stored values is read as an empty set, so its switches count as off and it
    // is not listed.
    const QorBlockValues& vs = blockValues ? *blockValues : kNone;
    for (const QorSyncLink& link : qorCvSyncLinks(block, *effect)) {
      if (qorSyncOn(valueAt(vs, link.sync), link.mask)) {
        names.emplace_back(name);
        // One synced link is enough; without the break, a 708 with both switches on would be
        // listed twice.
        break;
      }
    }
  }
  return names;
}

std::optional<QorBlockValues> qorUnsyncParams(int block, std::optional<std::int64_t> fxId,
                                              const QorBlockValues& values, int bpm) {
  std::optional<QorBlockValues> result;
  for (const QorSyncLink& link : qorCvSyncLinks(block, fxId)) {
    if (!qorSyncOn(valueAt(values, link.sync), link.mask)) continue;
    if (!result) {
      result.emplace();
      // The copy is made at the first synced link, so an empty result means nothing was synced.
      // Every value is carried over as a real, also those no link touches.
      for (const auto& [alg, v] : values) result->set(alg, Number(v.toDouble()));
    }
    const int note = qorSyncNoteOf(valueAt(values, link.time));
    const QorNoteDivision d = qorSyncNoteDivision(note);
    double plain = 0;
    // Reading *fxId is valid here, since without an effect there are no links and the loop body
    // never runs.
    if (block == kDly && *fxId == 708 && link.time == 4) {
      plain = modDelayRateKnob(bpm, d);
    } else if (block == kDly) {
      // At 120 bpm a 1/4 note gives 500 ms; at 40 bpm a 1/1 lasts 6000 ms and is cut to the
      // effect's limit.
      plain = qorSyncDelayMs(bpm, note, delayMaxMs(*fxId));
    } else {
      plain = modulationRate(bpm, d);
    }
    result->set(link.time, Number(plain));
    // Only the sync bit of a packed switch is cleared. Time and switch must change together: with
    // the switch still on, 500 ms would be read as a note index and fall back to 1/4.
    const double off = link.mask ? qorPackedWith(valueAt(values, link.sync), *link.mask, false) : 0;
    result->set(link.sync, Number(off));
  }
  return result;
}

}  // namespace zumbralo
