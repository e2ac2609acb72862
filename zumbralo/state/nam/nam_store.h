// What the application knows of the 20 model slots of a NAM edition pedal, and every model-store
// operation the user starts: reading the slot list, loading a model into a slot, renaming and
// clearing slots, checking which user presets play which slot, putting the demo model back, and
// backing up and restoring all models. The operations run one at a time through the Qor
// controller's runner; the slot list is read by itself once a pedal is detected.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "zumbralo/model/nam_store_messages.h"
#include "zumbralo/nam/nam_models_file.h"
#include "zumbralo/nam/nam_store_ops.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The last failed upload that may be tried again.
struct NamRetry {
  int slot = 0;
  Bytes nam3;
  std::string name;
  bool operator==(const NamRetry&) const = default;
};

struct NamStoreState;

// What `copyWith` changes: a field left out keeps its value; a clear flag wins over a value.
// `storeInfo` is taken only together with `storeInfoRead` true (and then also as none).
struct NamStoreChanges {
  std::optional<std::vector<NamSlotName>> slots{};
  std::optional<bool> busy{};
  std::optional<std::string> message{};
  std::optional<bool> isError{};
  std::optional<double> progress{};
  std::optional<std::map<int, int>> usage{};
  std::optional<std::map<int, std::string>> quality{};
  std::optional<NamRetry> retry{};
  std::optional<NamStoreInfo> storeInfo{};
  std::optional<bool> storeInfoRead{};
  bool clearMessage = false;
  bool clearProgress = false;
  bool clearRetry = false;
};

struct NamStoreState {
  std::vector<NamSlotName> slots;
  bool busy = false;
  std::optional<std::string> message;
  bool isError = false;
  // 0..1 while the running operation reports it.
  std::optional<double> progress;
  // Preset index (P01 = 0) -> the slot it plays, from the last preset check.
  std::optional<std::map<int, int>> usage;
  // Slot -> "-45 dB good", for the slots loaded from a conversion.
  std::map<int, std::string> quality;
  std::optional<NamRetry> retry;
  std::optional<NamStoreInfo> storeInfo;
  bool storeInfoRead = false;

  // Slot 1 holds the pedal's built-in read-only demo.
  bool slot1Rom() const { return storeInfo && storeInfo->slot1Rom(); }
  NamStoreState copyWith(NamStoreChanges changes) const;
  bool operator==(const NamStoreState&) const = default;
};

struct NamBackupResult {
  // The models backup file's text; none when the backup failed.
  std::optional<std::string> text;
  NamOpResult result;
};

class NamStoreNotifier : public Notifier<NamStoreState> {
 public:
  // The store's waits over a Qor session, as the operations use them.
  // The longest wait for an idle controller; past it the controller's runner refuses what it cannot
  // take.
  static constexpr Millis kControllerWait{10000};
  static constexpr Millis kFirstRead{1000};
  static constexpr Millis kRetryDelays[3] = {Millis(3000), Millis(10000), Millis(30000)};
  static constexpr Millis kPostponeEvery{1000};
  static constexpr int kPostponeLimit = 120;

  NamStoreNotifier();
  ~NamStoreNotifier() override;

  NamStoreState build(Ref& ref) override;

  QCoro::Task<NamOpResult> refresh();
  // `quality`: the conversion's quality text, kept for the slot after a successful upload.
  QCoro::Task<NamOpResult> upload(int slot, Bytes nam3, std::string name,
                                  std::optional<std::string> quality = std::nullopt);
  QCoro::Task<NamOpResult> retryUpload();
  QCoro::Task<NamOpResult> restoreDemo();
  QCoro::Task<NamOpResult> scanUsage();
  QCoro::Task<NamOpResult> remove(int slot);
  QCoro::Task<NamOpResult> rename(int slot, std::string name);
  QCoro::Task<NamBackupResult> backupAll();
  QCoro::Task<NamOpResult> restoreAll(std::vector<NamBackupSlot> models);

  // Reads the slot list once it is empty on a NAM edition pedal, with its retries and
  // postponements on the clock.
  QCoro::Task<void> autoRead();

  // What an operation got done on its pedal so far: its answer when that pedal goes meanwhile.
  using Kept = std::shared_ptr<std::optional<NamOpResult>>;

 private:
  // The operation inside the controller's runner. Its waits go through the pedal's liveness: when
  // the pedal goes it ends with OwnerGone, and the operation answers with what it kept.
  using StoreOp = std::function<QCoro::Task<NamOpResult>(NamStoreOps&, Kept)>;
  // Runs once the operation's result is in the state, while its pedal stands.
  using AfterOp = std::function<void(const NamOpResult&)>;
  QCoro::Task<NamOpResult> run(std::string label, StoreOp op, AfterOp after = {});
  QCoro::Task<NamOpResult> running(std::string label, StoreOp op, AfterOp after, Kept kept);
  QCoro::Task<NamOpResult> refreshIn(NamStoreOps& ops, LiveToken alive);
  QCoro::Task<NamOpResult> uploadIn(NamStoreOps& ops, LiveToken alive, Kept kept, int slot, Bytes nam3,
                                    std::string name);
  QCoro::Task<NamOpResult> scanIn(NamStoreOps& ops, LiveToken alive);
  QCoro::Task<NamOpResult> removeIn(NamStoreOps& ops, LiveToken alive, Kept kept, int slot);
  QCoro::Task<NamOpResult> renameIn(NamStoreOps& ops, LiveToken alive, Kept kept, int slot, std::string name);
  QCoro::Task<NamOpResult> backupIn(NamStoreOps& ops, LiveToken alive, std::shared_ptr<std::optional<std::string>> text);
  QCoro::Task<NamOpResult> restoring(std::vector<NamBackupSlot> models, Kept kept);
  QCoro::Task<void> autoReading();
  void afterUpload(const NamOpResult& result, const NamRetry& upload, const std::optional<std::string>& quality);
  void progress(int done, int total);
  std::function<void(int, int)> progressCallback();
  void reloadIfPlaying(int slot);
  bool controllerIdle();
  void identityChanged(bool detected);
  void schedule(Millis delay);
  void cancelAutoRead();
  void update(NamStoreChanges changes) { setState(state().copyWith(std::move(changes))); }
  // Completes once the controller is idle, another operation of the store has started or the pedal
  // went, for every operation waiting to start.
  Completer<void> startable();
  // Those waiting look again, from the clock: never inside the change that woke them.
  void wakeWaiting();
  // Ends with the pedal the store belongs to: an operation of a pedal that went (or was replaced)
  // leaves nothing in the next one's state.
  LiveToken pedalAlive() const { return pedalLife_ ? pedalLife_->token() : LiveToken(); }

  std::shared_ptr<Clock> clock_;
  std::unique_ptr<Timer> autoReadTimer_;
  int retries_ = 0;
  int postponements_ = 0;
  std::optional<Completer<void>> startable_;
  // Renewed at each build and each change of the pedal's identity. Last, so it ends first.
  std::optional<Liveness> pedalLife_;
};

extern const NotifierProvider<NamStoreNotifier> namStoreProvider;

// Editor id -> name: the NAM blocks' fixed names and each model slot's label from the slot list.
extern const Provider<std::map<std::int64_t, std::string>> namFxNamesProvider;

}  // namespace zumbralo
