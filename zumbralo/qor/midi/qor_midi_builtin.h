// The built-in MIDI maps (Stock, Generic, Pralinova) as the firmware of each pedal family holds
// them, and the rules that choose a table and add or remove rows by the firmware's capabilities.
// The app uses them where the pedal cannot send a built-in map (the Custom editor's copy falls back
// to them) and the virtual pedal answers 12 3C and plays incoming MIDI with them.
//
// Every table is a constant with generation 0 and channel 0 on every row; the operations return
// new tables and never fail:
//   std::optional<QorMidiTable> stock = qorMidiBuiltIn(0, {.geqSlots = true, .tempoV3 = true});
#pragma once

#include <optional>
#include <vector>

#include "zumbralo/qor/midi/qor_midi_protocol.h"

namespace zumbralo {

// What the connected (or virtual) pedal is and has.
struct QorMidiBuiltInFlags {
  // A Torvane 2.
  bool t2 = false;
  // The four Global EQ slots (caps bit 0x40000 and caps2 bit 0x2000, not the NAM edition).
  bool geqSlots = false;
  // MIDI Freeze of the Ember Crate (caps2 bit 0x10).
  bool ecFreeze = false;
  // EXP A–D.
  bool midiPedals = false;
  // An Ember Crate.
  bool ec = false;
  bool tempoV3 = false;
  // One set of MIDI maps for the Cinder Vane and the Ember Crate (caps2 bit 0x100).
  bool unified = false;
};

// The built-in map `id` (0 Stock, 2 Generic, 3 Pralinova) for a pedal; none for the Custom map
// and unknown ids.
std::optional<QorMidiTable> qorMidiBuiltIn(int id, const QorMidiBuiltInFlags& flags);
// The Torvane 2 and Ember Crate branches of the choice.
std::optional<QorMidiTable> qorT2MidiBuiltIn(int id, bool unified, bool midiPedals);
std::optional<QorMidiTable> qorEcMidiBuiltIn(int id, bool ecFreeze, bool midiPedals);

// The tables as the firmware holds them, before the capability rules.
const QorMidiTable& qorMidiStockTable();
const QorMidiTable& qorMidiGenericTable();
const QorMidiTable& qorMidiPralinovaTable();
const QorMidiTable& qorEcMidiStockTable();
const QorMidiTable& qorEcMidiGenericTable();
const QorMidiTable& qorEcMidiPralinovaTable();
std::optional<QorMidiTable> qorMidiUnifiedTables(int id);
std::optional<QorMidiTable> qorT2MidiTables02(int id);
std::optional<QorMidiTable> qorT2MidiTables05(int id);
std::optional<QorMidiTable> qorT2MidiTables0991(int id);

// CC 116, any value -> Global EQ slot by value.
QorMidiEntry qorMidiGeqSlotRow();

// Stock and Generic: Sync on / off and Delay note rows added unless one is there.
QorMidiTable qorMidiWithTempoV3Rows(const QorMidiTable& table);
// Every row with function 24 or 25 removed.
QorMidiTable qorMidiWithoutTempoV3Rows(const QorMidiTable& table);
// Stock and Generic: the Global EQ slot row added unless a function-26 row is there.
QorMidiTable qorMidiWithGeqSlotRow(const QorMidiTable& table);
// The Ember Crate's EXP rows of the table's id.
QorMidiTable qorEcMidiWithPedalRows(const QorMidiTable& table);
// `rows` inserted in order, each before the first row of its type with a greater lo, else after
// the last row of its type, else at the end; unchanged without rows or when a row already runs
// `func`.
QorMidiTable qorEcMidiWithRows(const QorMidiTable& table, const std::vector<QorMidiEntry>& rows, int func);

}  // namespace zumbralo
