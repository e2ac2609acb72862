/*
 * Turns what is known about a pedal into name limits, a label and a list of readable features.
 * QorCapabilities::describe puts its own name and slot lines first and then adds the texts of the
 * two capability words, which QorCap and QorCap2 look up in tables. Some bits depend on the pedal
 * or on the NAM engine, so they are handled in code beside the tables. Without pedal info the
 * label and the list fall back on the longNames flag and the slot counts.
 */
#include "zumbralo/qor/qor_capabilities.h"

#include <algorithm>
#include <utility>

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/model/nam_tag.h"
#include "zumbralo/qor/qor_release_feed.h"

namespace zumbralo {
namespace {

// Upper bound for a reported name length, and the value used when none is reported.
constexpr int kLongNameLimit = 30;

struct BitText {
  std::uint32_t bit;
  const char* text;
};

// Table order is the order of the output, and a bit without a row adds no text. Bit 0x80000000 is
// left out because its text depends on the pedal. QorCapabilities::describe drops texts that
// contain "slots", so a new row with that word would not show up there.
constexpr BitText kCapsTexts[] = {
    {0x1, "long names"},
    {0x2, "10 IR slots"},
    {0x4, "10 Clone slots"},
    {0x8, "themes"},
    {0x10, "persistent brightness"},
    {0x20, "Direct Monitor"},
    {0x40, "USB Rec"},
    {0x80, "USB rate (reserved)"},
    {0x100, "DSP load meter"},
    {0x200, "tap tempo"},
    {0x400, "STOMP mode"},
    {0x800, "upload resync"},
    {0x8000, "scenes"},
    {0x20000, "EQ models"},
    {0x40000, "Global EQ"},
    {0x80000, "delay / reverb models"},
    {0x100000, "the other pedal's models"},
    {0x200000, "backup read-back"},
    {0x400000, "tempo v3 (Sync per block)"},
    {0x800000, "FX2 chorus Stereo switch"},
    {0x1000000, "MIDI maps v2 + EXP A\u2013D"},
    {0x2000000, "tempo v2"},
    {0x4000000, "state push"},
    {0x8000000, "MIDI looper Rec / Play + Stop"},
    {0x10000000, "MIDI maps v2"},
    {0x20000000, "IR after Clone"},
    {0x40000000, "ECO"},
};

// In the order the pedal's documentation lists them, which is not bit order at 200 and 400.
constexpr BitText kCaps2Texts[] = {
    {0x1, "tuner in the app"},
    {0x2, "tuner Mute / Bypass"},
    {0x4, "tuner bass fix"},
    {0x8, "scenes switch blocks on / off"},
    {0x10, "MIDI Freeze (Ember Crate)"},
    {0x20, "extra delay / reverb knobs (Ember Crate)"},
    {0x40, "Re-amp (Cinder Vane)"},
    {0x80, "battery in the app"},
    {0x100, "one set of MIDI maps (Cinder Vane = Ember Crate)"},
    {0x400, "factory presets F01\u2013F50 (Torvane 2)"},
    {0x200, "A+ / B+ choruses, MOD Stereo switch (Ember Crate)"},
    {0x800, "restore by slot (no preset select)"},
    {0x1000, "NAM engine (NAM Qor)"},
    {0x2000, "4 Global EQ slots"},
    {0x8000, "Pitch models Drop \u2026 Poly Octave"},
};

}  // namespace

int QorCapabilities::longNameMax() const {
  // A reported 24 is used as it is, 64 becomes 30, and 0 or less counts as not reported.
  if (info && info->longNameMax > 0) return std::clamp(info->longNameMax, 1, kLongNameLimit);
  return kLongNameLimit;
}

int QorCapabilities::nameMax(QorKind kind) const {
  if (longNames) return longNameMax();
  // Limits without long names: 10 characters for an IR, 15 for other kinds.
  return kind == QorKind::ir ? 10 : 15;
}

std::string QorCapabilities::label() const {
  if (!info) return longNames ? "Qor" : "stock";
  const std::string version = info->versionLabel();
  // Comes before the family label, so a version with a NAM tag is shown as NAM Qor whatever its
  // family.
  if (namTagOf(info->version)) return "NAM Qor " + version;
  return qorFamilyLabel(qorInfoFamily(*info), version);
}

std::vector<std::string> QorCapabilities::describe() const {
  std::vector<std::string> texts;
  if (longNames) texts.push_back("long names (max " + std::to_string(longNameMax()) + ")");
  texts.push_back(std::to_string(irSlots) + " User IR slots");
  texts.push_back(std::to_string(cloneSlots) + " Clone slots");
  if (!info) return texts;
  const DeviceModel family = qorInfoFamily(*info);
  // The lists are temporaries owned by the loops, so their strings can be moved out.
  for (std::string& text :
       QorCap::describe(info->caps, family == DeviceModel::torvane2, family == DeviceModel::emberCrate)) {
    // The slot lines above already say these.
    if (text.find("slots") == std::string::npos && text != "long names") texts.push_back(std::move(text));
  }
  for (std::string& text : QorCap2::describe(info->caps2)) texts.push_back(std::move(text));
  return texts;
}

std::vector<std::string> QorCap::describe(std::uint32_t caps, bool isTorvane2, bool isEmberCrate) {
  std::vector<std::string> texts;
  for (const BitText& entry : kCapsTexts) {
    if ((caps & entry.bit) != 0) texts.emplace_back(entry.text);
  }
  // One bit with three readings. Ember Crate is tested first, then Torvane 2, and a pedal that is
  // neither gets the last text.
  if ((caps & 0x80000000u) != 0) {
    if (isEmberCrate) {
      texts.emplace_back("the Cinder Vane Qor delays + reverbs");
    } else if (isTorvane2) {
      texts.emplace_back("the Qor delays + reverbs, the Ember Crate delays + modulations");
    } else {
      texts.emplace_back("the Ember Crate delays + modulations, Swell 2");
    }
  }
  return texts;
}

std::vector<std::string> QorCap2::describe(std::uint32_t caps2) {
  // The NAM engine bit changes how other bits of the same word are read, so it is looked up before
  // the loop.
  const bool nam = (caps2 & kNamEngineCap2) != 0;
  std::vector<std::string> texts;
  for (const BitText& entry : kCaps2Texts) {
    if ((caps2 & entry.bit) == 0) continue;
    // Under the NAM engine the table's wording for these two bits is left out; kNamFxCap2 gets its
    // own text after the loop.
    if (nam && (entry.bit == kNamFxCap2 || entry.bit == kQorPitchModelsCap2)) continue;
    texts.emplace_back(entry.text);
  }
  if (nam && (caps2 & kNamFxCap2) != 0) texts.emplace_back("DLY + RVB blocks (NAM Qor)");
  // Added after the table's texts, and just with the NAM engine bit set; without it kNamIrCap2
  // gets no text from this line.
  if (nam && (caps2 & kNamIrCap2) != 0) texts.emplace_back("cab IR block (NAM Qor)");
  return texts;
}

}  // namespace zumbralo
