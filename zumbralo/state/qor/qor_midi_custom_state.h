// The Custom MIDI map editor's state, kept for the application's life so that a draft survives
// closing and reopening the editor: the draft, the Custom map as last read from the pedal (or
// confirmed on it by a save), the function-set flags of the connected firmware and the editor's
// status line. Reads take the wire's exclusive section on their own; a save runs as one operation
// of the Qor controller's runner, the commit on a session of its own, and ends with a read-back.
// What a read or save brings back is stored only while the wire it used is still the wire: the old
// pedal's map never shows as "ON THE PEDAL" for a new one.
//   QorMidiCustomController& c = container.notifier(qorMidiCustomProvider);
//   c.update(c.state().draft->addRow(c.state().draft->newRow()));
//   bool saved = co_await c.save();
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include <QCoroTask>

#include "zumbralo/model/device_model.h"
#include "zumbralo/qor/midi/qor_midi_custom.h"
#include "zumbralo/qor/midi/qor_midi_protocol.h"
#include "zumbralo/qor/midi/qor_midi_transfer.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class QorWire;

struct QorMidiCustomEditorState {
  std::optional<QorMidiCustomDraft> draft;
  // The Custom map as last read from this pedal, or read back after a save; none = not read.
  std::optional<QorMidiTable> pedal;
  bool loading = false;
  bool saving = false;
  int done = 0;
  int total = 0;
  std::optional<std::string> message;
  bool isError = false;
  // The last save was confirmed by the read-back; any edit clears it.
  bool saved = false;
  // A hint for one row: (row index, text).
  std::optional<std::pair<int, std::string>> note;
  QorMidiFuncFlags flags;

  bool dirty() const;
  std::vector<QorMidiIssue> issues() const;
  bool blocked() const;
  // "PEDAL NOT READ", "NOT SAVED" or "ON THE PEDAL".
  std::string status() const;

  bool operator==(const QorMidiCustomEditorState&) const = default;
};

// What the function-set flags are read from; `info` none while the controller holds no info.
struct QorMidiFlagSources {
  DeviceModel family = DeviceModel::unknown;
  std::optional<QorInfo> info;
  bool midiUnifiedFeature = false;
  bool tempoV3Feature = false;
  bool looperRecPlayFeature = false;
  bool pedalsSupported = false;
};

// The eight flags as the providers give them.
QorMidiFuncFlags qorMidiCustomFlagsOf(const QorMidiFlagSources& sources);
// An info whose caps2 announces the Ember Crate's MIDI Freeze; false with no info.
bool qorEcHasMidiFreeze(const std::optional<QorInfo>& info);

// The editor's message after a save, from whether it was confirmed, the write's result (none when
// the operation did not run or failed before it) and the operation's own message.
std::string qorMidiCustomSaveMessage(bool saved, int entries, const std::optional<QorMidiCustomWriteResult>& write,
                                     bool readBack, const std::string& opMessage);

// A MIDI map file's bytes as text; malformed UTF-8 becomes replacement characters.
std::string qorMidiFileText(std::span<const std::uint8_t> bytes);
// The state after reading a map file into it, and the problems when it was not read (the draft
// then stays as it was).
std::pair<QorMidiCustomEditorState, std::vector<std::string>> qorMidiImportInto(QorMidiCustomEditorState state,
                                                                                 std::string_view text);

inline constexpr const char* kQorMidiCustomSaveOp = "Saving the Custom MIDI map";

class QorMidiCustomController : public Notifier<QorMidiCustomEditorState> {
 public:
  static constexpr Millis kCommitAck{3000};
  static constexpr int kCommitSends = 2;

  QorMidiCustomController();
  ~QorMidiCustomController() override;

  QorMidiCustomEditorState build(Ref& ref) override;

  // Reads the pedal's Custom map when there is no draft yet.
  void open();
  // The Custom map as a new draft; false when it could not be read.
  QCoro::Task<bool> loadFromPedal();
  void startEmpty();
  // The draft becomes a copy of map `id` (0 Stock, 2 Generic, 3 Pralinova).
  QCoro::Task<bool> copyFrom(int id);
  // The draft as the views changed it; clears `saved`.
  void update(QorMidiCustomDraft draft, std::optional<std::pair<int, std::string>> note = std::nullopt);
  // Row i fitted to its function's choices, with the note when its range got shorter.
  void setRow(int index, const QorMidiEntry& entry);
  // Reads a map file into the draft; the problems when it was not read (the draft stays).
  std::vector<std::string> importText(const std::string& text);
  std::string exportText() const;
  // Writes the draft and reads it back; true when the pedal holds it.
  QCoro::Task<bool> save();

 private:
  struct Read;
  QCoro::Task<bool> loadFromPedalWork();
  QCoro::Task<bool> copyFromWork(int id);
  QCoro::Task<bool> saveWork();
  // Map `id` as the pedal holds it; none when it could not be read. Ends with OwnerGone once the
  // controller is gone.
  QCoro::Task<std::optional<QorMidiTable>> read(int id);
  void log(const std::string& text);
  void change(QorMidiCustomEditorState next);
  int customOptions(const QorMidiTable& table);

  std::shared_ptr<QorWire> wire_;
  bool alive_ = false;
  std::uint64_t wires_ = 0;
  QorMidiFlagSources sources_;
};

extern const NotifierProvider<QorMidiCustomController> qorMidiCustomProvider;

extern const Provider<bool> qorMidiUnifiedFuncsProvider;
extern const Provider<bool> qorMidiEcFreezeFuncsProvider;
extern const Provider<bool> qorMidiEcPedalFuncsProvider;
extern const Provider<bool> qorMidiTempoV3FuncsProvider;
extern const Provider<bool> qorMidiEmberCrateFuncsProvider;
extern const Provider<bool> qorMidiLooperRecPlayProvider;
extern const Provider<bool> qorMidiGeqSlotFuncsProvider;
extern const Provider<bool> qorMidiT2FuncsProvider;

}  // namespace zumbralo
