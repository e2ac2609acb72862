// The scenes of the current preset on a custom-firmware pedal: BASE (the preset as saved), SC1 and
// SC2. The controller holds the scene data as read from the pedal, follows the scene the pedal
// plays, selects a scene and edits scene values and scene on/off block by block, writing every
// changed block to the pedal through the edit coalescer. Work begun on an older wire or for an
// older preset ends at its next await (each has its own liveness); a read that raced an edit is
// recognised by a counter and dropped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/qor_ops.h"
#include "zumbralo/qor/qor_scenes.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class QorWire;

struct QorScenesState {
  // The pedal's BASE on/off mask (bit i: block i on); none until a scene state with it came.
  std::optional<int> baseOnMask{};
  QorSceneBlocks blocks{};
  int active = 0;  // 0 is the base
  // The scene data of the current preset was read; until then nothing can be edited.
  bool blocksRead = false;
  // For each block, the effect selected in it when its scene data was read or last stored.
  std::map<int, std::int64_t> models{};

  const QorSceneBlock* block(int index) const;
  bool operator==(const QorScenesState&) const = default;
};

// The block's scene values were made for another model than the selected one (`selectedIds` by
// block); the IR and Clone blocks never.
bool qorSceneBlockStale(const QorScenesState& state, int block, const std::vector<std::optional<std::int64_t>>& selectedIds);
// Equal as the pedal stores them (32-bit floats); false without a base.
bool qorSceneSameAsBase(double value, std::optional<double> base);
// The values of scene 1 (else 2) that differ from the base values (all of them without a base).
std::map<int, double> qorSceneDiffs(const QorSceneBlock& block, int scene, const std::map<int, double>* base);
// "NR" … "RVB", "CLONE" by block index.
std::string qorSceneBlockName(int block);

class QorScenesController : public Notifier<QorScenesState> {
 public:
  static constexpr Millis kWriteLimit{5000};
  static constexpr Millis kWriteAck{1000};
  static constexpr int kWriteSends = 2;
  static constexpr Millis kOwnEditQuiet{600};
  static constexpr Millis kRereadDelay{300};

  QorScenesController();
  ~QorScenesController() override;

  QorScenesState build(Ref& ref) override;

  // Reads the scene data (and, with scene on/off, the scene state) of the current preset; true
  // when it was applied.
  QCoro::Task<bool> read();
  // A 12 32 scene state: a push of the pedal or a rebuilt reply.
  void applyStatePush(const Bytes& message);
  // Makes the pedal play 0 BASE, 1 SC1 or 2 SC2. Scenes asked for while a select is on the wire
  // replace each other; only the newest is written next.
  virtual QCoro::Task<QorOpResult> select(int scene);
  // One scene value of a block's parameter; none returns it to the base.
  virtual void setValue(int block, std::int64_t algId, int scene, std::optional<double> value);
  // Makes scene 1 or 2 switch the block on or off, or follow the base again (none).
  virtual void setOnOff(int block, int scene, std::optional<bool> on);
  virtual void clearOnOff(int block);
  // The block's SCENES switch: on keeps or starts its data, off deletes it.
  virtual void setEnabled(int block, bool on);
  // Every block replaced (a preset document's import); blocks left out are written as empty.
  // Virtual so that the import's tests can see what it hands over.
  virtual void replaceAll(QorSceneBlocks blocks);
  // Before a save: drops scene values and on/off equal to the base, writing each changed block.
  virtual QCoro::Task<void> pruneEqualToBase();
  // The pedal changed the current preset by itself: read again shortly, unless the app just edited.
  virtual void notePedalChange();
  // The delay time was turned on the pedal: read again when the DLY block has scene data.
  virtual void onDlyTimeNotify();

 private:
  // What a piece of work began under: the wire (`life` ends when the controller is rebuilt or
  // disposed) and the preset (`preset` ends with it, and with the wire).
  struct Run {
    LiveToken life;
    LiveToken preset;
    std::shared_ptr<QorWire> wire;
  };
  Run currentRun();
  bool stands(const Run& run) const;

  bool supported();
  bool onOffSupported();
  bool editable();
  void log(const std::string& text);
  void status(const std::string& text);
  std::shared_ptr<QorWire> wire();
  std::optional<std::int64_t> selectedEffect(int block);
  std::map<int, double> baseValues(int block);
  std::optional<bool> baseOn(int block);

  void store(int index, std::optional<QorSceneBlock> block, bool markModified = true);
  void submit(int index);
  QCoro::Task<void> send(int index, Run run);
  QCoro::Task<void> submitted(int index, Run run);
  void writeFailed(int index, QorWriteResult result);
  QCoro::Task<bool> reading();
  QCoro::Task<void> readSequence(Run run, Completer<bool> done);
  QCoro::Task<bool> readRun(Run run);
  QCoro::Task<void> readState(Run run);
  QCoro::Task<QorOpResult> selecting(int scene);
  // The one select sequence: the writes, then what a refusal or silence leaves; its callers await `done`.
  QCoro::Task<void> selectSequence(Run run, Completer<QorOpResult> done);
  QCoro::Task<QorOpResult> selectWrites(Run run);
  QCoro::Task<QorOpResult> writeSelect(int scene, Run run);
  QCoro::Task<void> pruning();
  void presetChanged();
  // The old wire's select and read end: their callers get the quiet answer right after the build.
  void endSequences();
  void readIfNeeded();
  void dropStale();
  void noteActive(int scene);
  void noteSetting(int scene);
  void cleanUp();

  std::shared_ptr<Clock> clock_;
  std::shared_ptr<QorWire> builtWire_;
  Subscription messages_;
  bool alive_ = false;
  std::uint64_t presetGeneration_ = 0;
  std::uint64_t editGeneration_ = 0;
  std::optional<Millis> lastStoreAt_;
  // The read in flight and the generation it reads for.
  std::optional<Completer<bool>> readInFlight_;
  std::uint64_t readPreset_ = 0;
  std::optional<int> pendingScene_;
  std::optional<Completer<QorOpResult>> selectInFlight_;
  // The scene the pedal was last known to play: a refused select returns to it.
  int played_ = 0;
  std::unique_ptr<Timer> rereadTimer_;
  std::unique_ptr<Timer> firstReadTimer_;
  // Renewed at each build, and the preset's also at each preset change: what the old wire or the
  // old preset still had on the way stops at its next await. Last, so they end first.
  std::optional<Liveness> wireLife_;
  std::optional<Liveness> presetLife_;
};

extern const NotifierProvider<QorScenesController> qorScenesProvider;
// The pedal has scenes; and whether its scenes can also switch blocks on and off.
extern const Provider<bool> qorScenesSupportedProvider;
extern const Provider<bool> qorSceneOnOffSupportedProvider;
// The pedal is in its SCENE mode (`qorSceneModeOn`).
extern const Provider<bool> qorSceneModeProvider;

}  // namespace zumbralo
