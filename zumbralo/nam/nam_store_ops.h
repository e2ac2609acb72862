// One batch of operations on the pedal's model store over the custom firmware's session: read the
// slot list, the store description, a slot's two pages or whole model, the link status and the
// shed state; upload a model; rename and clear a slot; scan the stored presets for the slots they
// play. Every wait runs on the clock, so a batch runs in virtual time in the tests.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QCoroTask>

#include "zumbralo/model/nam_store_messages.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/qor_session.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo {

// Why a store operation sent nothing to the pedal, for callers that act on it; the message stays
// the text for the user.
enum class NamStoreRefusal {
  busy,           // another operation runs: the store's or the controller's
  notRun,         // the pedal it was meant for went before it ran
  nothingToRetry,
  emptyName,
  noStoreAnswer,  // the pedal did not answer the model store check
  noStore,        // this firmware's DSP has no model store
  demoSlot,       // slot 1 holds the built-in demo
};

struct NamOpResult {
  bool ok = false;
  std::string message;
  // Sending the same request again is the remedy.
  bool retryable = false;
  // None when the operation went to the pedal, whatever became of it.
  std::optional<NamStoreRefusal> refusal{};
  bool operator==(const NamOpResult&) const = default;
};

class NamStoreOps {
 public:
  // The session of the running batch; `log` may be empty.
  NamStoreOps(QorSession& session, std::shared_ptr<Clock> clock, std::function<void(const std::string&)> log = {});

  int tries = 2;
  Millis poll{300};
  Millis statusWait{1500};
  Millis listWait{3000};
  Millis linkIdleLimit{25000};
  Millis linkPoll{500};
  std::vector<Millis> busyBackoff{Millis{300}, Millis{600}, Millis{1200}, Millis{2400}, Millis{4000}};
  Millis renameDelay{1500};
  // Busy answers one DSP page chunk may draw; the next one ends the read with its status.
  int dspBusyLimit = 6;

  QCoro::Task<std::optional<std::vector<NamSlotName>>> readNames();
  QCoro::Task<std::optional<NamStoreInfo>> readStoreInfo();
  // None when the slot has no such page; a wrong status, size or silence mid-page is a
  // NamStateError naming page, slot and chunk; a malformed reply its FormatError.
  QCoro::Task<std::optional<Bytes>> readMcuPage(int slot);
  QCoro::Task<std::optional<Bytes>> readDspPage(int slot);
  // The 8192-byte NAM3 file, or none for an empty slot; a slot without MCU page or a file that
  // does not check out is a nam_a2r::Nam3Error.
  QCoro::Task<std::optional<Bytes>> readModel(int slot);
  QCoro::Task<std::optional<NamLinkStatus>> readLinkStatus();
  // (answered, shed).
  QCoro::Task<std::pair<bool, std::optional<NamShed>>> readShed();

  QCoro::Task<NamOpResult> upload(int slot, Bytes nam3, std::string name,
                                  std::function<void(int, int)> onProgress = {});
  QCoro::Task<NamOpResult> rename(int slot, std::string name);
  QCoro::Task<NamOpResult> remove(int slot);
  // Preset index 0..49 -> the model slot its stored record plays.
  QCoro::Task<std::map<int, int>> scanPresets(std::function<void(int, int)> onProgress = {});

  // The session the batch speaks through, for reads built on top of it.
  QorSession& session() const { return session_; }

 private:
  QCoro::Task<std::pair<bool, std::optional<NamStoreInfo>>> storeInfo();
  QCoro::Task<std::optional<std::vector<NamSlotName>>> namesWithin(Millis limit, int slot, std::string name);
  QCoro::Task<std::optional<NamLinkStatus>> linkIdle();
  QCoro::Task<std::optional<std::string>> verifyMcuPage(int slot, Bytes page, std::uint32_t fileId);
  void log(const std::string& line) const;

  QorSession& session_;
  std::shared_ptr<Clock> clock_;
  std::function<void(const std::string&)> log_;
};

// The presets that play `slot`: "P01, P07"; empty when none.
std::string namUsedBy(const std::map<int, int>& usage, int slot);

}  // namespace zumbralo
