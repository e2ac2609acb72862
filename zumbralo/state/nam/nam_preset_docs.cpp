/*
 * Moves a NAM preset between a document and the pedal's edit buffer. Export marks the edition and
 * reads the played model through the Qor operation runner. Import checks the document first, then
 * finds or fills a slot inside the runner, and only then pushes the rewritten record as select,
 * value and switch frames. The runner's sections return just a QorOpResult, so their real result
 * travels through a shared outcome. The preset loading flag keeps a push from starting while
 * another load is under way, and work that outlasts the app state must not touch the container.
 */
#include "zumbralo/state/nam/nam_preset_docs.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>

#include <nlohmann/json.hpp>

#include "zumbralo/device/device_service.h"
#include "zumbralo/model/nam_blocks.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/model/preset_json.h"
#include "zumbralo/model/qor/qor_value_grid.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/nam/nam_backup_reads.h"
#include "zumbralo/nam/nam_store_ops.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/nam/nam_store.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

std::string hex8(std::uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", id);
  return text;
}

void setStatus(ProviderContainer& c, std::string text) {
  c.set(presetLoadStatusProvider, std::optional<std::string>(std::move(text)));
}

// A missing record, one that is not a string and one that is not valid base64 all give none here.
// The import reads the field itself because it reports which of these went wrong.
std::optional<Bytes> recordOf(const Json& document) {
  const auto it = document.find("record");
  if (it == document.end() || !it->is_string()) return std::nullopt;
  try {
    return bytesOfBase64(it->get<std::string>());
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// ---- the runner's sections ----

using ReadOutcome = std::pair<std::optional<NamBackupModel>, std::optional<std::string>>;

// The runner sees only success or failure, while the model, or the reason there is none, goes into
// the outcome. Both sides share ownership of it, so the section can still write there if the
// waiting caller has ended. A read that yields no model but raises no error still counts as done.
QCoro::Task<QorOpResult> readModelSection(QorSession& session, std::shared_ptr<Clock> clock, QorSessionLog log, int slot,
                                          std::string name, std::shared_ptr<ReadOutcome> outcome) {
  NamStoreOps ops(session, std::move(clock), std::move(log));
  try {
    *outcome = co_await namReadOneModel(ops, slot, std::move(name));
  } catch (const NamStateError& e) {
    co_return QorOpResult{false, e.what(), std::nullopt, QorOpCode::failed};
  }
  co_return QorOpResult{true, "NAM model read", std::nullopt, QorOpCode::done};
}

using PlaceOutcome = std::pair<std::optional<NamPlaced>, std::optional<std::string>>;

// A refusal is stored in the outcome as well as reported as a failed operation, so the import can
// tell a refusal with its reason from an operation that never got as far as placing.
QCoro::Task<QorOpResult> placeSection(QorSession& session, std::shared_ptr<Clock> clock, QorSessionLog log, Bytes record,
                                      NamDocModel docModel, NamPlace place, std::shared_ptr<PlaceOutcome> outcome) {
  NamStoreOps ops(session, std::move(clock), std::move(log));
  try {
    QCoro::Task<PlaceOutcome> placing = namPlacePresetModel(ops, std::move(record), std::move(docModel), std::move(place));
    *outcome = co_await std::move(placing);
  } catch (const NamStateError& e) {
    *outcome = PlaceOutcome{std::nullopt, std::string(e.what())};
  }
  if (outcome->first) co_return QorOpResult{true, "placed", std::nullopt, QorOpCode::done};
  co_return QorOpResult{false, outcome->second.value_or("not placed"), std::nullopt, QorOpCode::failed};
}

// ---- the push ----

// The knob of an EQ or cab block's value: the Qor EQ model's, else the effect definition's; a
// value without a knob is sent as it is (0 when it is not finite).
double snapToKnob(const DataAssets& assets, std::int64_t editorId, int algId, double value) {
  // The Qor EQ model is asked first. When it has no such parameter the search goes on in the
  // effect definition, rather than ending here.
  if (const QorEqModel* eq = assets.qorEqModels.byFxId(editorId)) {
    if (const QorEqParam* p = eq->param(algId)) return p->snap(value).toDouble();
  }
  if (const EffectDefinition* definition = assets.libraryWithStockExtras.find(editorId)) {
    for (const EffectParameter& p : definition->alg) {
      // A parameter lacking either limit cannot be snapped and is passed over, so its value leaves
      // through the last line. A missing step is handed on as 0.
      if (p.algId != algId || !p.min || !p.max) continue;
      return qorSnapValue(value, *p.min, *p.max, p.step.value_or(Number(0))).toDouble();
    }
  }
  return std::isfinite(value) ? value : 0.0;
}

// Counterpart of snapToKnob for the blocks whose knobs come from the NAM parameter tables; it
// needs no data assets.
double snapToNam(std::int64_t editorId, int algId, double value) {
  for (const NamParam& p : namParamsOf(editorId)) {
    if (p.algId == algId) return p.snap(value);
  }
  return std::isfinite(value) ? value : 0.0;
}

// One block of the push: the record id to select and the values to send by algorithm id, each
// snapped already; none when the edition does not know the block's effect.
struct PushBlock {
  int block = 0;
  std::uint32_t id = 0;
  std::vector<std::pair<int, double>> values;
};

// The record keeps its values in one flat list, eight to a block: block 5, algorithm id 2 is entry
// 8 * 5 + 2 = 42. An id the edition cannot play gives none before anything has been sent for that
// block. The checked `at` throws on a list that is too short, which pushWork reports as a failed
// push.
std::optional<PushBlock> namBlockOf(const DataAssets& assets, const QorPresetRecord& record, int block) {
  const std::vector<std::uint32_t>& ids = record.ids();
  const std::vector<double>& params = record.params();
  const auto value = [&](int b, int algId) { return params.at(static_cast<std::size_t>(8 * b + algId)); };
  const std::uint32_t id = ids.at(static_cast<std::size_t>(block));
  PushBlock out{block, id, {}};
  const auto fromNam = [&](std::int64_t editorId, std::initializer_list<int> algIds) {
    for (const int a : algIds) out.values.emplace_back(a, snapToNam(editorId, a, value(block, a)));
  };
  switch (block) {
    case 0:
      if (id != NamRecordId::gate) return std::nullopt;
      fromNam(NamFx::gate, {0, 2});
      return out;
    case 2:
      if (id != NamRecordId::boost) return std::nullopt;
      fromNam(NamFx::boost, {0, 1});
      return out;
    case 9:
      // Block 9 accepts the whole run of model ids from slot 1 to the last slot. The knobs are
      // looked up under the first slot whichever slot is played, while the id sent stays the
      // record's own.
      if (id < namModelId(1) || id > namModelId(kNamSlots)) return std::nullopt;
      fromNam(NamFx::firstSlot, {0, 1});
      return out;
    case 5: {
      // An old NAM EQ goes out as the EQ the edition plays for it.
      std::vector<double> values(params.begin() + 40, params.begin() + 48);
      // Id and values have to be replaced together, before the lookup below: the editor id and the
      // snapping both follow the effect that is really sent.
      if (std::optional<NamBlockValues> legacy = namEqLegacy(id, values)) {
        out.id = legacy->first;
        values = legacy->second;
      }
      const std::optional<std::int64_t> editorId = namEqFxOf(out.id, assets);
      if (!editorId) return std::nullopt;
      for (int a = 0; a < 8; ++a) {
        // The translated list may hold fewer than eight values; the rest go out as 0, snapped like
        // the others.
        const double v = a < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(a)] : 0.0;
        out.values.emplace_back(a, snapToKnob(assets, *editorId, a, v));
      }
      return out;
    }
    case 4: {
      const std::optional<std::int64_t> editorId = namCabFxOf(id, assets);
      if (!editorId) return std::nullopt;
      // Of the cab block's eight values only algorithm id 0 is sent.
      out.values.emplace_back(0, snapToKnob(assets, *editorId, 0, value(4, 0)));
      return out;
    }
    case 7:
    case 8: {
      const std::vector<double> values(params.begin() + 8 * block, params.begin() + 8 * block + 8);
      // Both calls give back an id and values to play, and from here on only that pair is used, so
      // the editor id, the knobs and the select frame agree with each other.
      const NamBlockValues played = block == 7 ? namDlyLegacy(id, values) : namRvbLegacy(id, values);
      out.id = played.first;
      const std::optional<std::int64_t> editorId = namEditorIdOfRecord(played.first);
      if (!editorId) return std::nullopt;
      for (const NamParam& p : namParamsOf(*editorId)) {
        // A knob beyond the end of the played values starts from 0 and is then snapped, so what is
        // sent may differ from 0 if its range leaves 0 out.
        const double v = p.algId < static_cast<int>(played.second.size())
                             ? played.second[static_cast<std::size_t>(p.algId)]
                             : 0.0;
        out.values.emplace_back(p.algId, p.snap(v));
      }
      return out;
    }
    // Block 3 would end here too, but pushWork does not ask for it: that block gets only its on or
    // off frame.
    default:
      return std::nullopt;
  }
}

// Names the block in the notes on left out effects; block 9 takes the default.
std::string cardOf(int block) {
  switch (block) {
    case 0: return "GATE";
    case 2: return "BOOST";
    case 4: return "IR";
    case 5: return "EQ";
    case 7: return "DLY";
    case 8: return "RVB";
    default: return "NAM";
  }
}

// Sends one frame at a time: each is awaited and followed by a 10 ms pause before the next can
// start, so frames leave in the order of the calls. An empty frame is skipped without a pause.
struct PushSender {
  ProviderContainer& c;
  std::shared_ptr<DeviceService> service;
  std::shared_ptr<Clock> clock;
  LiveToken alive;

  QCoro::Task<void> send(std::optional<std::string> frame) {
    if (!frame) co_return;
    co_await whileAlive(alive, service->sendFrame(std::move(*frame)), std::runtime_error("the app state is gone"));
    co_await whileAlive(alive, clock->sleep(10ms));
  }
};

QCoro::Task<NamPush> pushWork(ProviderContainer& container, Bytes recordBytes) {
  ProviderContainer& c = container;
  const std::shared_ptr<const DataAssets> assets = loadedDataAssets(c);
  // Nothing suspends between this check and setting the flag below, so a second push cannot slip
  // in between. This early return leaves the flag as it is, since it belongs to the load that set
  // it.
  if (!assets || c.read(presetLoadingProvider)) co_return NamPush{};
  const LiveToken alive = containerAlive(c);
  NamPush push;
  try {
    const QorPresetRecord record = QorPresetRecord::decode(recordBytes);
    const NamFeatures features = c.read(namFeaturesProvider);
    c.set(presetLoadingProvider, true);
    PushSender sender{c, c.read(deviceServiceProvider), c.read(clockProvider), alive};
    // Named locals: GCC 12 destroys a by-value argument made inside a co_await expression twice.
    std::optional<std::string> frame = assets->commands.globalCommand("presetVolume", record.volume());
    co_await sender.send(std::move(frame));

    // Blocks the build lacks are not asked for at all, so they do not show up as left out either.
    // With the IR feature alone the order is 0, 2, 5, 9, 4.
    std::vector<int> blocks{0, 2, 5, 9};
    if (features.ir) blocks.push_back(4);
    if (features.fx) {
      blocks.push_back(7);
      blocks.push_back(8);
    }
    std::vector<int> sent;
    for (const int block : blocks) {
      const std::optional<PushBlock> b = namBlockOf(*assets, record, block);
      if (!b) {
        // An unknown effect costs only its own block. The note shows the id as the record holds
        // it, and the push goes on with the next block.
        push.leftOut.push_back(cardOf(block) + " left out (effect 0x" + hex8(record.ids().at(static_cast<std::size_t>(block))) +
                               " is not one of the NAM Qor's)");
        continue;
      }
      sent.push_back(block);
      // The effect is selected before its values are written, because the algorithm ids below
      // belong to that effect.
      frame = buildEffectSelectFrame(static_cast<std::uint32_t>(block), b->id);
      co_await sender.send(std::move(frame));
      for (const auto& [algId, value] : b->values) {
        frame = buildParameterWriteFrame(static_cast<std::uint32_t>(block), static_cast<std::uint32_t>(algId), value);
        co_await sender.send(std::move(frame));
      }
    }

    // The switches follow once all effects and values are out. Bit n of the mask stands for block
    // n: 0x221 has bits 0, 5 and 9 set, so those blocks are switched on and the others in the list
    // off, as far as they are sent.
    const std::uint32_t mask = record.onMask();
    for (const int block : {0, 2, 3, 4, 5, 7, 8, 9}) {
      if ((block == 4 && !features.ir) || ((block == 7 || block == 8) && !features.fx)) continue;
      // A block that was left out keeps its present switch too, so the record's state is not
      // applied to an effect it does not belong to. Block 3 is exempt because it is never in the
      // sent list.
      if (block != 3 && std::find(sent.begin(), sent.end(), block) == sent.end()) continue;
      const bool on = (mask >> block & 1U) != 0;
      frame = on ? assets->commands.moduleOn(block) : assets->commands.moduleOff(block);
      co_await sender.send(std::move(frame));
    }
    c.set(importedPresetNameProvider, std::optional<std::pair<std::string, std::int64_t>>(
                                          std::make_pair(record.name(), c.read(presetSelectGenProvider))));
  } catch (...) {
    const std::string error = errorText(std::current_exception());
    // Once the app state is gone the container may no longer be touched, so this has to come
    // before the status and the loading flag.
    if (!alive) co_return NamPush{};
    setStatus(c, "import push failed: " + error);
    c.set(presetLoadingProvider, false);
    // The result is a fresh one, so block names gathered before the failure are dropped. Frames
    // already sent are not taken back: the edit buffer may hold part of the record.
    co_return NamPush{};
  }
  c.set(presetLoadingProvider, false);
  QCoro::Task<void> refreshing = refreshDecodedState(c);
  co_await whileAlive(alive, std::move(refreshing));
  c.set(presetModifiedProvider, true);
  push.ok = true;
  co_return push;
}

// Works on the caller's document in place, also after the pedal read. The edition mark is written
// before anything that can fail, so it is there even when the read throws; a missing or unreadable
// record is marked as Qor.
QCoro::Task<std::string> addModelWork(ProviderContainer& container, Json& doc) {
  ProviderContainer& c = container;
  const std::optional<Bytes> bytes = recordOf(doc);
  const bool nam = bytes && namRecordIsNam(*bytes);
  doc["edition"] = nam ? "nam" : "qor";
  const std::optional<int> slot = nam ? namSlotOfRecord(*bytes) : std::nullopt;
  if (!slot) co_return "no NAM model in this preset";
  // Slot 1 is written without asking the pedal, and the empty text means there is nothing to note.
  if (*slot == 1) {
    doc["namModel"] = namModelDoc();
    co_return "";
  }
  // Stands in when the store's slot list has no entry for this slot, for instance because it has
  // not been read.
  std::string name = "NAM model";
  for (const NamSlotName& entry : c.read(namStoreProvider).slots) {
    if (entry.slot == *slot) name = entry.name;
  }
  const LiveToken alive = containerAlive(c);
  QorController& controller = c.notifier(qorControllerProvider);
  auto outcome = std::make_shared<ReadOutcome>();
  // Everything but the session is captured by value, so the operation does not depend on this
  // frame's locals when the runner gets to it.
  QorOp op = [clock = c.read(clockProvider), log = controller.logger(), slot = *slot, name,
              outcome](QorOps& ops, QorCapabilities) {
    return readModelSection(ops.session(), clock, log, slot, name, outcome);
  };
  QCoro::Task<QorOpResult> running = controller.runQorOp("Reading NAM model " + twoDigits(*slot), std::move(op));
  const QorOpResult ran = co_await whileAlive(alive, std::move(running));
  // There are three endings: a failed operation throws, a model that was read goes into the
  // document, and a finished read without a model leaves the document without one and says so in
  // the note.
  if (!ran.ok) {
    throw NamStateError("the NAM model of slot " + twoDigits(*slot) + " could not be read (" + ran.message + ")");
  }
  if (outcome->first) {
    doc["namModel"] = outcome->first->toJson();
    co_return "with NAM model " + inQuotes(outcome->first->name);
  }
  co_return outcome->second.value_or("no model") + ": exported without it";
}

// Runs in a fixed order: check the document, place its model, refresh the slot list if a model was
// uploaded, push the record. A push that fails after an upload leaves the model in its slot.
QCoro::Task<bool> importWork(ProviderContainer& container, Json document, NamPlace namPlace) {
  ProviderContainer& c = container;
  const LiveToken alive = containerAlive(c);
  Bytes record;
  try {
    const auto it = document.find("record");
    if (it == document.end() || !it->is_string()) throw FormatError("this NAM preset file has no record");
    // The record is decoded once just for the check, so that a broken one is refused before a
    // model is uploaded for it.
    record = bytesOfBase64(it->get<std::string>());
    (void)QorPresetRecord::decode(record);
  } catch (const FormatError& e) {
    setStatus(c, std::string("import failed: ") + e.what());
    co_return false;
  }
  std::vector<std::string> problems;
  NamDocModel docModel = namModelOfDoc(document, problems);
  // Of several problems only the first reaches the status line.
  if (!problems.empty()) {
    setStatus(c, "import failed: " + problems.front());
    co_return false;
  }

  QorController& controller = c.notifier(qorControllerProvider);
  auto outcome = std::make_shared<PlaceOutcome>();
  QorOp op = [clock = c.read(clockProvider), log = controller.logger(), record, docModel, namPlace,
              outcome](QorOps& ops, QorCapabilities) {
    return placeSection(ops.session(), clock, log, record, docModel, namPlace, outcome);
  };
  QCoro::Task<QorOpResult> running = controller.runQorOp("Importing the NAM model", std::move(op));
  const QorOpResult ran = co_await whileAlive(alive, std::move(running));
  // Decided by the outcome, not by the runner's answer. A reason in it is a refusal; if both
  // halves are empty, placing did not finish and only the runner's message can explain why.
  if (!outcome->first) {
    setStatus(c, outcome->second ? "import refused: " + *outcome->second : "import failed: " + ran.message);
    co_return false;
  }
  const NamPlaced placed = *outcome->first;
  if (placed.loaded) {
    // The push and the views that follow need the slot list as the pedal now holds it.
    QCoro::Task<NamOpResult> refreshing = c.notifier(namStoreProvider).refresh();
    (void)co_await whileAlive(alive, std::move(refreshing));
  }
  QCoro::Task<NamPush> pushing = namPushRecord(c, placed.record);
  const NamPush pushed = co_await whileAlive(alive, std::move(pushing));
  // The push writes its own status when a frame fails, so nothing is written over it here.
  if (!pushed.ok) co_return false;
  std::vector<std::string> notes;
  if (!placed.note.empty()) notes.push_back(placed.note);
  notes.insert(notes.end(), pushed.leftOut.begin(), pushed.leftOut.end());
  std::string status = "imported";
  // Two notes A and B give "imported (A; B)"; without notes the text stays "imported".
  for (std::size_t i = 0; i < notes.size(); ++i) status += (i == 0 ? " (" : "; ") + notes[i];
  if (!notes.empty()) status += ")";
  setStatus(c, status);
  co_return true;
}

}  // namespace

// The list may come in any order: with slots 7, 3 and 1 unused the result is 3, as slot 1 is never
// offered.
std::optional<int> namFirstEmptySlot(const std::vector<NamSlotName>& names) {
  std::optional<int> first;
  for (const NamSlotName& entry : names) {
    if (entry.slot >= 2 && !entry.used && (!first || entry.slot < *first)) first = entry.slot;
  }
  return first;
}

QCoro::Task<std::pair<std::optional<NamPlaced>, std::optional<std::string>>> namPlacePresetModel(
    NamStoreOps& ops, Bytes recordBytes, NamDocModel docModel, NamPlace namPlace) {
  using Result = std::pair<std::optional<NamPlaced>, std::optional<std::string>>;
  // No model in the document means the record is passed on unchanged and plays whatever its slot
  // holds now.
  if (!docModel) {
    const std::optional<int> plays = namSlotOfRecord(recordBytes);
    std::string note;
    if (plays) note = "the file carries no NAM model: slot " + twoDigits(*plays) + " plays what the pedal holds there";
    co_return Result{NamPlaced{std::move(recordBytes), false, std::move(note)}, std::nullopt};
  }
  if (!docModel->second) {
    co_return Result{NamPlaced{namRecordOnSlot(recordBytes, docModel->first), false, ""}, std::nullopt};
  }
  const NamBackupModel& model = *docModel->second;
  const std::optional<std::vector<NamSlotName>> names = co_await ops.readNames();
  if (!names) co_return Result{std::nullopt, "the pedal did not send its NAM model list"};
  // A model is recognised by its file id, not by its name. That costs one pedal read for each used
  // slot until one matches, and a slot that gives no id counts as different.
  for (const NamSlotName& entry : *names) {
    if (!entry.used) continue;
    const std::optional<std::uint32_t> id = co_await namReadFileId(ops, entry.slot);
    if (id && *id == model.fileId) {
      co_return Result{NamPlaced{namRecordOnSlot(recordBytes, entry.slot), false,
                                 "NAM model " + inQuotes(model.name) + " already in slot " + twoDigits(entry.slot)},
                       std::nullopt};
    }
  }
  std::optional<int> slot = namFirstEmptySlot(*names);
  // The answer replaces the suggestion entirely, so declining gives none even when a slot is free.
  // The callback is also asked when the store is full, and may then name a used slot to overwrite.
  if (namPlace) {
    QCoro::Task<std::optional<int>> asking = namPlace(NamPlaceRequest{model, *names, slot});
    slot = co_await std::move(asking);
  }
  if (!slot) {
    co_return Result{std::nullopt, namPlace ? "cancelled (the NAM model was not loaded)"
                                            : "every NAM slot 02\u201320 holds a model: clear one in NAM models, then "
                                              "import again"};
  }
  // The callback may return any number, so the range is checked before the upload; slot 1 is
  // refused here as well.
  if (*slot < 2 || *slot > kNamSlots) co_return Result{std::nullopt, "NAM slot " + twoDigits(*slot) + " cannot take a model"};
  QCoro::Task<NamOpResult> uploading = ops.upload(*slot, model.nam3(), model.name);
  const NamOpResult uploaded = co_await std::move(uploading);
  if (!uploaded.ok) co_return Result{std::nullopt, uploaded.message};
  // The record is pointed at the slot only after the upload succeeded. The true flag makes the
  // import read the slot list again before pushing.
  co_return Result{NamPlaced{namRecordOnSlot(recordBytes, *slot), true,
                             "NAM model " + inQuotes(model.name) + " loaded into slot " + twoDigits(*slot)},
                   std::nullopt};
}

// Not wrapped in endsQuietly like the two calls below, so the error of a failed model read reaches
// the caller.
QCoro::Task<std::string> namAddModelToPresetDoc(ProviderContainer& container, Json& document) {
  return addModelWork(container, document);
}

QCoro::Task<bool> namImportPresetDoc(ProviderContainer& container, Json document, NamPlace namPlace) {
  return endsQuietly(importWork(container, std::move(document), std::move(namPlace)), false);
}

QCoro::Task<NamPush> namPushRecord(ProviderContainer& container, Bytes recordBytes) {
  return endsQuietly(pushWork(container, std::move(recordBytes)), NamPush{});
}

}  // namespace zumbralo
