// The expression pedals EXP A–D of the current preset on a custom-firmware pedal with MIDI maps v2:
// the controller reads the four assignments (12 3D) when the feature comes, after a preset change
// and 500 ms after the model of an assigned block changed; it applies every edit to its state at
// once and writes the whole set (11 3D) through the edit coalescer under "midi-pedals", the latest
// set winning. Reads and writes of an older wire, preset or edit are recognised by counters and do
// not act. Beside it the derived values the EXP views show: why the assignments cannot be edited,
// the triggers of each EXP in the active map, whether the Ember Crate's EXP jack drives EXP A.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "zumbralo/qor/midi/qor_pedal_assign.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class QorWire;

// The firmware keeps EXP A-D assignments per preset.
extern const Provider<bool> qorMidiPedalsSupportedProvider;

struct QorPedalsState {
  // The pedal said this preset has no room for its EXP block beside its scenes.
  bool noRoom = false;
  // The pedal did not report EXP A–D available, or refused a write as unavailable (NAK 4).
  bool unavailable = false;
  // None until read for this preset; an empty map is read with nothing assigned.
  std::optional<QorPedalAssigns> assigns{};
  // For each slot an assignment uses, the effect selected in it when read or last stored.
  std::map<int, std::int64_t> blockEffects{};

  std::optional<QorPedalAssign> of(int exp) const;
  // The first EXP (in index order) that drives the knob.
  std::optional<int> pedalAt(int slot, int knob) const;
  bool operator==(const QorPedalsState&) const = default;
};

class QorPedalsController : public Notifier<QorPedalsState> {
 public:
  static constexpr Millis kWriteLimit{5000};
  static constexpr Millis kWriteAck{1000};
  static constexpr int kWriteSends = 2;
  static constexpr Millis kFlushLimit{5000};
  static constexpr Millis kModelReread{500};

  QorPedalsController();
  ~QorPedalsController() override;

  QorPedalsState build(Ref& ref) override;

  // Reads the assignments of the current preset; true when a reply was applied. A read asked for
  // while one is on the wire joins it.
  QCoro::Task<bool> read();
  // Sets (or with none clears) what EXP `exp` moves; ignored unless editable. One knob keeps at
  // most one EXP: another EXP on the same knob is cleared.
  virtual void assign(int exp, std::optional<QorPedalAssign> assign);
  // All four at once (a preset document's import), without marking the preset modified.
  virtual void replaceAll(QorPedalAssigns assigns);
  // Waits for the write submitted last, at most 5 s, and forgets it.
  virtual QCoro::Task<void> flush();
  // Whether `assign` acts now.
  bool editable();
  // A decoded 12 3D reply as the state.
  void apply(const QorPedalsRead& read);

 private:
  struct Run {
    LiveToken life;
    std::uint64_t build = 0;
    std::uint64_t preset = 0;
    std::shared_ptr<QorWire> wire;
  };
  Run currentRun();
  bool stands(const Run& run);
  QCoro::Task<bool> reading();

  bool supported();
  void log(const std::string& text);
  std::map<int, std::int64_t> effectsOf(const QorPedalAssigns& assigns);

  QCoro::Task<bool> readRun(Run run);
  void store(QorPedalAssigns assigns, bool changed, bool markModified = true);
  void submit();
  QCoro::Task<void> submitted(Run run, Completer<void> done);
  QCoro::Task<void> send(Run run);
  void presetChanged();
  void readIfNeeded();
  void modelCheck(const std::map<int, std::int64_t>& selected);
  void cleanUp();

  std::shared_ptr<Clock> clock_;
  std::shared_ptr<QorWire> builtWire_;
  std::uint64_t builds_ = 0;
  bool alive_ = false;
  std::uint64_t presetGeneration_ = 0;
  std::uint64_t editGeneration_ = 0;
  std::optional<Completer<bool>> readInFlight_;
  std::uint64_t readToken_ = 0;
  std::optional<Completer<void>> pending_;
  std::unique_ptr<Timer> modelTimer_;
  std::unique_ptr<Timer> firstReadTimer_;
};

extern const NotifierProvider<QorPedalsController> qorPedalsProvider;

// Why EXP A–D cannot live in the current preset (a factory preset, scenes using all the room).
extern const Provider<std::optional<std::string>> qorPedalsNoRoomProvider;
// Why EXP A–D cannot be edited now; none when they can.
extern const Provider<std::optional<std::string>> qorPedalsBlockedProvider;

// For each of EXP A–D the triggers of the active map that drive it ("CC 16", "Note 60 ch 2");
// empty lists while no map is known.
using QorPedalTriggers = std::array<std::vector<std::string>, 4>;
extern const Provider<QorPedalTriggers> qorPedalTriggersProvider;

// The Ember Crate's EXP jack drives EXP A.
extern const Provider<bool> qorExpJackDrivesPedalAProvider;

}  // namespace zumbralo
