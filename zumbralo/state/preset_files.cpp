/*
 * Moves presets between the connected pedal and files: it builds a JSON document from the decoded
 * state for export, and turns a picked JSON, .prst or backup file into frames for import. Each
 * kind of picked file is first reduced to one document, so they share the path through
 * importPresetDoc. There the document is checked, fitted to the target pedal and, across pedals,
 * confirmed; outside NAM mode writeImport then sends it. Nothing is sent by that path before the
 * checks pass. Progress and failures reach the user through presetLoadStatusProvider, and
 * presetLoadingProvider keeps a second import out. Containers may vanish during a wait, so a
 * LiveToken is tested before they are used again.
 */
#include "zumbralo/state/preset_files.h"

#include <array>
#include <chrono>
#include <set>
#include <stdexcept>

#include "zumbralo/device/device_service.h"
#include "zumbralo/json/json_nesting.h"
#include "zumbralo/model/chain_order.h"
#include "zumbralo/model/cross_pedal.h"
#include "zumbralo/model/device_file_checks.h"
#include "zumbralo/model/ember_crate.h"
#include "zumbralo/model/preset_document.h"
#include "zumbralo/model/preset_json.h"
#include "zumbralo/model/prst_file.h"
#include "zumbralo/model/qor/qor_frame_choice.h"
#include "zumbralo/model/stock_write_frames.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/backup/qor_backup_file.h"
#include "zumbralo/backup/qor_restore_rules.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/nam/nam_preset_docs.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/state/qor/qor_fx_gates.h"
#include "zumbralo/state/qor/qor_pedals.h"
#include "zumbralo/state/qor/qor_pedals_json.h"
#include "zumbralo/state/qor/qor_pickable.h"
#include "zumbralo/state/qor/qor_pitch_models_supported.h"
#include "zumbralo/state/qor/qor_scenes.h"
#include "zumbralo/state/qor/qor_scenes_json.h"

namespace zumbralo {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Holds null until the application supplies its file dialogs; pickOneFile and saveBytesFile treat
// null as if the user had cancelled.
const Provider<std::shared_ptr<FileWindows>> fileWindowsProvider("fileWindowsProvider",
                                                                  [](Ref&) { return std::shared_ptr<FileWindows>(); });

// The name carried by the last imported document, paired with the value of presetSelectGenProvider
// at that moment, so that the name can be tied to the selection it was imported into.
const StateProvider<std::optional<std::pair<std::string, std::int64_t>>> importedPresetNameProvider(
    "importedPresetNameProvider", std::nullopt);

namespace {

void setStatus(ProviderContainer& c, std::string text) {
  c.set(presetLoadStatusProvider, std::optional<std::string>(std::move(text)));
}

// Empty both while the capabilities have not been read and when they carry no info, so callers
// need one check for the two cases.
std::optional<QorInfo> qorInfoOf(ProviderContainer& c) {
  const std::optional<QorCapabilities>& caps = c.read(qorControllerProvider).caps;
  return caps ? caps->info : std::nullopt;
}

// An empty version string counts as no version, which keeps an empty "fw" out of exported
// documents.
std::optional<std::string> qorVersionText(ProviderContainer& c) {
  const std::optional<QorInfo> info = qorInfoOf(c);
  if (!info || info->version.empty()) return std::nullopt;
  return info->version;
}

bool ecXknobsLayout(const QorFxLayout& layout) { return layout.emberCrate && layout.extraKnobs; }

// A "fw" that is not a string is treated like a missing one instead of failing the import.
std::optional<std::string> documentTag(const Json& document) {
  const auto fw = document.find("fw");
  if (fw == document.end() || !fw->is_string()) return std::nullopt;
  return fw->get<std::string>();
}

// Empty for a missing or non-integer "schema". Callers turn that into 0, so such a document passes
// the check for newer files and is handled as older than schema 2.
std::optional<std::int64_t> schemaOf(const Json& document) {
  const auto schema = document.find("schema");
  if (schema == document.end() || !schema->is_number_integer()) return std::nullopt;
  return schema->get<std::int64_t>();
}

// The parser's own words name its internals; the user is told what is wrong with the file and
// where the parser stopped.
Json parseDocument(const Bytes& bytes) {
  // The depth is checked on the raw bytes, before a tree is built from them, so a file that nests
  // too deep is refused without being parsed.
  if (!jsonNestingWithin(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
    throw FormatError("the file is not a preset document (it nests deeper than " + std::to_string(kJsonNestingLimit) +
                      " levels)");
  }
  try {
    return Json::parse(bytes.begin(), bytes.end());
  } catch (const Json::parse_error& e) {
    // Only the byte position is taken from the parser's exception; its text is dropped.
    throw FormatError("the file is not valid JSON: it may be damaged or cut short (the reading stopped at byte " +
                      std::to_string(e.byte) + ")");
  }
}

// The "midiPedals" of a stored record's document: its EXP block's assignments named through the
// record's own models; an empty object without a block or assignments.
Json recordPedalsJson(const DataAssets& assets, const Bytes& record, const std::optional<Bytes>& block) {
  if (!block) return Json::object();
  QorPedalAssigns assigns;
  try {
    assigns = parseQorPedalBlock(*block);
  } catch (const FormatError&) {
    // A damaged block gives the same result as a missing one, so the preset itself can still be
    // imported without its assignments.
    return Json::object();
  }
  // The models come from the record itself and not from the pedal's current preset, because the
  // assignments belong to the stored preset.
  const SelectedEffects selected = SelectedEffectsDecoder(assets.signatures).decode(prstDumpHex(record));
  const std::optional<Json> value = qorPedalsToJson(assigns, selected, assets);
  return value ? *value : Json::object();
}

constexpr const char* kNewerApp =
    "import refused: this preset was saved by a newer version of the app; reload the app to update";

// Sends the import's frames one after the other, 10 ms apart, counting those the tables lack.
struct ImportSender {
  ProviderContainer& c;
  std::shared_ptr<DeviceService> service;
  std::shared_ptr<Clock> clock;
  std::shared_ptr<const DataAssets> assets;
  // These two references point at locals of writeImport's coroutine, which must outlive the
  // sender. Both are filled before the first send, and the preset is replaced only after the last
  // one.
  const ImportedPreset& preset;
  const SelectedEffects& filtered;
  bool eqModels = false;
  bool fxModels = false;
  bool fxExtras = false;
  QorFxLayout layout;
  bool chorusStereo = false;
  bool pitchModels = false;
  bool cinderVaneFamily = false;
  bool isEmberCrate = false;
  bool tempoV3 = false;
  // Counts the empty frames given to send(); parameters that sendParameters passes over on purpose
  // are not included.
  int skipped = 0;
  bool sentAny = false;
  LiveToken alive{};

  // Sends one frame and pauses, or counts an empty frame and returns at once. If the container
  // goes away or the send fails, the exception leaves through sendParameters to the handler in
  // writeImport, which stops the remaining frames.
  QCoro::Task<void> send(std::optional<std::string> frame) {
    if (!frame) {
      ++skipped;
      co_return;
    }
    // The service outlives the container that the import writes to.
    co_await whileAlive(alive, service->sendFrame(std::move(*frame)), std::runtime_error("the app state is gone"));
    if (!sentAny) {
      // From the first frame on the pedal's preset differs from the stored one, whatever becomes
      // of the frames after it.
      sentAny = true;
      c.set(presetModifiedProvider, true);
    }
    // This pause is not tied to the container's life, so the container may be gone afterwards.
    // Callers must test the token before touching it again.
    co_await clock->sleep(10ms);
  }

  // Sends the stored values of one block in the order of the map. The model must already have been
  // sent, since the values are built for the effect that is listed in the filtered selection.
  QCoro::Task<void> sendParameters(std::int64_t block) {
    const OrderedMap<std::int64_t, Number>* values = preset.parameters.find(block);
    if (values == nullptr) co_return;
    const std::int64_t* effectPtr = filtered.find(block);
    // Stays empty for a block whose model was left out or never named, and the frame is then
    // looked up without an effect.
    const std::optional<std::int64_t> effect = effectPtr ? std::optional<std::int64_t>(*effectPtr) : std::nullopt;
    for (const auto& [algId, value] : *values) {
      // On these two families, values that belong to the other pedal or to extras this firmware
      // lacks are passed over silently, so they do not raise the skipped count shown to the user.
      if (cinderVaneFamily) {
        if (qorEmberCrateOnlyParam(*assets, effect, algId, static_cast<int>(block), tempoV3)) continue;
        // Block 6 depends on the chorus stereo feature and the other blocks on the extra effect
        // knobs. With chorusStereo on and fxExtras off, an extra value of block 6 is sent while
        // one of block 5 is passed over.
        const bool extrasHere = block == 6 ? chorusStereo : fxExtras;
        if (!extrasHere && effect &&
            assets->qorFxIn(layout).stockExtra(static_cast<int>(block), *effect, algId) != nullptr) {
          continue;
        }
      }
      // The check receives all values of the block, not just this one, because whether a value is
      // synced is judged together with its neighbours.
      const bool synced = qorValueSynced(*assets, static_cast<int>(block), effect, algId, *values, isEmberCrate, tempoV3);
      std::optional<std::string> frame =
          parameterFrame(*assets, static_cast<int>(block), effect, algId, value.toDouble(), chorusStereo, eqModels,
                         fxExtras, layout, fxModels, pitchModels, isEmberCrate, synced, tempoV3);
      co_await send(std::move(frame));
    }
  }
};

// Gives the preset's footswitch groups to a pedal that has them (a mask the document lacks stays
// as the pedal has it); the note for the status, if any.
QCoro::Task<std::optional<std::string>> setStompGroups(ProviderContainer& c, const ImportedPreset& preset) {
  // Without group support a note is given only if the document really assigns something; missing
  // masks and masks of 0 lose nothing and stay unmentioned.
  if (!qorSupportsStomp(qorInfoOf(c))) {
    if (preset.fs1Mask.value_or(0) == 0 && preset.fs2Mask.value_or(0) == 0) co_return std::nullopt;
    co_return std::string("STOMP groups need Qor 1.0");
  }
  const std::optional<DecodedPresetState> state = c.read(currentPresetStateProvider);
  if (!state) co_return std::nullopt;
  const std::array<int, 2> current{state->fs1Mask, state->fs2Mask};
  // A missing mask falls back to the pedal's own. With current masks {1, 2} and a document that
  // holds only fs1Mask 5, the wanted pair is {5, 2}.
  const std::array<int, 2> wanted{preset.fs1Mask.value_or(current[0]), preset.fs2Mask.value_or(current[1])};
  const LiveToken alive = containerAlive(c);
  // The runner refuses to run during a load: the import's own flag is lowered meanwhile.
  c.set(presetLoadingProvider, false);
  // The masks are captured by value, so the operation does not depend on this function's locals
  // while it runs.
  QorOp op = [wanted, current](QorOps& ops, QorCapabilities) { return qorSetStompGroups(ops, wanted, current); };
  QCoro::Task<QorOpResult> running = c.notifier(qorControllerProvider).runQorOp("Foot switches", std::move(op));
  const QorOpResult result = co_await whileAlive(alive, std::move(running));
  // The import is still under way, so the flag goes up again before the result is examined. If the
  // wait throws, this line is not reached and writeImport's handler settles the flag.
  c.set(presetLoadingProvider, true);
  if (result.ok) co_return std::nullopt;
  // A failure here becomes a note in the final status and does not undo or stop the import.
  co_return "STOMP groups: " + result.message;
}

// Writes the checked preset to the pedal, frame by frame.
QCoro::Task<bool> writeImport(ProviderContainer& c, LiveToken alive, std::shared_ptr<const DataAssets> assets,
                              ImportedPreset preset, DeviceModel source, bool cross, std::vector<std::string> changes,
                              std::string prstNote, std::optional<QorScenesRead> scenes,
                              std::optional<QorPedalsJsonRead> pedals) {
  // Returns false without a status when a load or another import is running, so the message of
  // that operation stays visible.
  if (c.read(presetLoadingProvider)) co_return false;
  // From here on every way out with a living container must lower this flag, or the next import
  // would be turned away. The normal end and the handler at the bottom both do so.
  c.set(presetLoadingProvider, true);
  const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
  const std::shared_ptr<Clock> clock = c.read(clockProvider);
  std::vector<std::string> notes;
  const std::optional<QorCapabilities> caps = c.read(qorControllerProvider).caps;
  // Until the capabilities are known, five slots of each kind are assumed; higher slots are then
  // left out with a note.
  const int irSlots = caps ? caps->irSlots : 5;
  const int cloneSlots = caps ? caps->cloneSlots : 5;
  SelectedEffects filtered;
  try {
    for (const auto& [block, effect] : preset.selectedEffects) {
      // Turns an effect id into a user IR slot from two ranges: 416 to 420 are slots 1 to 5, and
      // 422 to 426 are slots 6 to 10. So 422 gives 6, which is dropped on a pedal with 5 slots,
      // while 421 belongs to neither range and gives 0, meaning no IR.
      const int ir = effect >= 416 && effect <= 420 ? static_cast<int>(effect - 415)
                     : effect >= 422 && effect <= 426 ? static_cast<int>(effect - 416)
                                                        : 0;
      // Ids 901 to 910 are clone slots 1 to 10; 0 means the effect is not a clone and passes the
      // slot check below.
      const int clone = effect >= 901 && effect <= 910 ? static_cast<int>(effect - 900) : 0;
      if (ir > irSlots) {
        notes.push_back("User IR " + std::to_string(ir) + " not on this pedal");
      } else if (clone > cloneSlots) {
        notes.push_back("User Profile " + std::to_string(clone) + " not on this pedal");
      } else {
        // A block missing from this map gets neither a model frame nor parameters later on, so the
        // pedal keeps its own model there. Its on/off state is still sent.
        filtered.set(block, effect);
      }
    }
    const DeviceModel family = c.read(qorDeviceFamilyProvider);
    // The initialiser is positional and must follow the order of the fields; the flags start as
    // false and are filled in by name below.
    ImportSender sender{c, service, clock, assets, preset, filtered, false, false, false, QorFxLayout{}};
    sender.eqModels = c.read(qorEqModelsSupportedProvider);
    sender.fxModels = c.read(qorFxModelsSupportedProvider);
    sender.fxExtras = c.read(qorFxExtrasSupportedProvider);
    sender.layout = c.read(qorFxLayoutProvider);
    sender.chorusStereo = c.read(qorChorusStereoSupportedProvider);
    sender.pitchModels = c.read(qorPitchModelsSupportedProvider);
    sender.cinderVaneFamily = family == DeviceModel::cinderVane || family == DeviceModel::torvane2;
    sender.isEmberCrate = family == DeviceModel::emberCrate;
    sender.tempoV3 = c.read(qorFeatureProvider(QorFeature::tempoV3));
    sender.alive = alive;

    // Every frame is made into a named local first: GCC 12 destroys a by-value argument made
    // inside a co_await expression twice.
    std::optional<std::string> frame = assets->commands.globalCommand("presetVolume", preset.presetVolume);
    co_await sender.send(std::move(frame));
    frame = PresetFieldFrame::build(preset.presetBpm);
    co_await sender.send(std::move(frame));
    for (const auto& [block, on] : preset.moduleStates) {
      frame = on ? assets->commands.moduleOn(block) : assets->commands.moduleOff(block);
      co_await sender.send(std::move(frame));
    }
    // In clone mode the amp in block 3 lies beneath the clone. It is set first, with the pedal in
    // factory amp mode, together with its parameters; the mode frame that follows then switches to
    // the clone.
    const std::int64_t* ampUnder = filtered.find(3);
    if (preset.isCloneMode && ampUnder != nullptr) {
      frame = assets->commands.factoryAmpMode;
      co_await sender.send(std::move(frame));
      frame = effectTypeFrame(*assets, 3, *ampUnder, sender.eqModels, sender.fxModels);
      co_await sender.send(std::move(frame));
      co_await sender.sendParameters(3);
    }
    // The mode is sent before the models of the other blocks. Without clone mode, this is the
    // first amp mode frame of the import.
    frame = preset.isCloneMode ? assets->commands.cloneAmpMode : assets->commands.factoryAmpMode;
    co_await sender.send(std::move(frame));
    for (const auto& [block, effect] : filtered) {
      // Block 3 was already sent before the switch to clone mode; sending it again here would
      // address the amp while the clone is active.
      if (preset.isCloneMode && block == 3) continue;
      frame = effectTypeFrame(*assets, static_cast<int>(block), effect, sender.eqModels, sender.fxModels,
                              sender.pitchModels);
      co_await sender.send(std::move(frame));
    }
    // The signal chain is collapsed to the grouped form that the order table uses as its key.
    frame = assets->commands.chainOrderCommand(chainKey(collapseChain(preset.signalChain)));
    co_await sender.send(std::move(frame));
    for (const auto& [block, values] : preset.parameters) {
      (void)values;
      // Parameters follow all model frames. Values for a block whose model was dropped are left
      // out, since they would land on whatever model the pedal has there.
      if ((preset.isCloneMode && block == 3) || !filtered.contains(block)) continue;
      co_await sender.sendParameters(block);
    }
    // The last pause may have outlived the container, so this test must come before the provider
    // accesses below.
    if (!alive) co_return false;

    // Reads back what the pedal now holds. The footswitch step below needs this fresh state,
    // because it takes the current masks from it.
    co_await whileAlive(alive, refreshDecodedState(c));
    // Also covers an import in which no frame was sent, where the sender has not set the mark.
    c.set(presetModifiedProvider, true);
    if (preset.presetName) {
      c.set(importedPresetNameProvider, std::optional<std::pair<std::string, std::int64_t>>(
                                            std::make_pair(*preset.presetName, c.read(presetSelectGenProvider))));
    }
    if (preset.exactValues > 0) notes.push_back(std::to_string(preset.exactValues) + " exact value(s) from the record");
    // A document with neither mask leaves the groups alone and skips the operation.
    if (preset.fs1Mask || preset.fs2Mask) {
      const std::optional<std::string> stompNote = co_await whileAlive(alive, setStompGroups(c, preset));
      if (stompNote) notes.push_back(*stompNote);
    }
    if (!prstNote.empty()) notes.push_back(prstNote);
    if (scenes) {
      // Written once the preset's models are in place, so the scene data belongs to them.
      const std::string count = std::to_string(scenes->blocks.size()) + " block(s)";
      if (c.read(qorScenesSupportedProvider)) {
        // An empty set is passed on as well, so scenes left from the preset before do not stay
        // with the imported one; only the note is limited to non-empty sets.
        c.notifier(qorScenesProvider).replaceAll(scenes->blocks);
        if (!scenes->blocks.empty()) notes.push_back("scenes: " + count);
      } else if (!scenes->blocks.empty()) {
        notes.push_back("scenes: " + count + " dropped (this pedal has no scenes)");
      }
      if (!scenes->notes.empty()) {
        // Notes from reading the scenes join the preset's warnings, so they are part of the
        // warning count in the status.
        std::vector<std::string> warnings = preset.warnings;
        warnings.insert(warnings.end(), scenes->notes.begin(), scenes->notes.end());
        preset = preset.copyWith({.warnings = warnings});
      }
    }
    // Kept apart from the notes because it begins with a comma and is appended directly after the
    // skipped count.
    std::string pedalsNote;
    if (pedals) {
      const std::size_t count = pedals->assigns.size();
      if (c.read(qorMidiPedalsSupportedProvider)) {
        c.notifier(qorPedalsProvider).replaceAll(pedals->assigns);
        if (count > 0) pedalsNote = ", EXP A\u2013D: " + std::to_string(count) + " assigned";
      } else if (count > 0) {
        const bool emberCrate = c.read(qorDeviceFamilyProvider) == DeviceModel::emberCrate;
        pedalsNote = std::string(", EXP A\u2013D dropped (") + (emberCrate ? "Ember Crate Qor 1.0" : "Qor 1.0") + " needed)";
      }
      if (!pedals->warnings.empty()) {
        std::vector<std::string> warnings = preset.warnings;
        warnings.insert(warnings.end(), pedals->warnings.begin(), pedals->warnings.end());
        preset = preset.copyWith({.warnings = warnings});
      }
    }

    // The parts are joined in a fixed order. Two skipped frames, three assignments, one warning
    // and one scene note give "imported, 2 skipped, EXP A–D: 3 assigned (1 warning(s)) (scenes: 2
    // block(s))".
    std::string status = "imported";
    if (cross) {
      status += " from " + withArticle(pedalLabel(source));
      if (!changes.empty()) status += " (" + std::to_string(changes.size()) + " change(s))";
    }
    if (sender.skipped > 0) status += ", " + std::to_string(sender.skipped) + " skipped";
    status += pedalsNote;
    if (!preset.warnings.empty()) status += " (" + std::to_string(preset.warnings.size()) + " warning(s))";
    if (!notes.empty()) {
      std::string joined;
      for (std::size_t i = 0; i < notes.size(); ++i) joined += (i ? "; " : "") + notes[i];
      status += " (" + joined + ")";
    }
    setStatus(c, status);
    c.set(presetLoadingProvider, false);
    co_return true;
  } catch (...) {
    // The text is taken before the token is tested, and the container is touched only if it still
    // lives. Frames already sent are not taken back, so the pedal may hold part of the import with
    // the modified mark set.
    const std::string error = errorText(std::current_exception());
    if (!alive) co_return false;
    setStatus(c, "import push failed: " + error);
    c.set(presetLoadingProvider, false);
    co_return false;
  }
}

}  // namespace

// Empty when the user cancels or no dialogs are installed; errors from the dialog pass to the
// caller.
QCoro::Task<std::optional<PickedFile>> pickOneFile(ProviderContainer& container, std::string title,
                                                   std::vector<std::string> extensions) {
  const std::shared_ptr<FileWindows> windows = container.read(fileWindowsProvider);
  if (!windows) co_return std::optional<PickedFile>();
  co_return co_await windows->pickOneFile(std::move(title), std::move(extensions));
}

// Returns the path written, or nothing when the user cancels or no dialogs are installed. Errors
// pass to the caller, and exportPreset turns them into a status.
QCoro::Task<std::optional<std::string>> saveBytesFile(ProviderContainer& container, Bytes bytes, std::string title,
                                                      std::string fileName, std::vector<std::string> extensions) {
  const std::shared_ptr<FileWindows> windows = container.read(fileWindowsProvider);
  if (!windows) co_return std::optional<std::string>();
  co_return co_await windows->saveBytesFile(std::move(bytes), std::move(title), std::move(fileName),
                                            std::move(extensions));
}

// Builds the export document from the state already read from the pedal and sends nothing. It is
// empty until both the data tables and a decoded preset are there.
std::optional<Json> currentPresetDoc(ProviderContainer& c) {
  const std::shared_ptr<const DataAssets> assets = loadedDataAssets(c);
  const std::optional<DecodedPresetState> state = c.read(currentPresetStateProvider);
  if (!assets || !state) return std::nullopt;
  std::string name = "preset";
  if (const std::optional<PresetRef> ref = c.read(currentPresetProvider)) {
    const std::map<PresetRef, std::string> names = c.read(presetNamesProvider);
    const auto it = names.find(*ref);
    // An unread or empty name falls back to the preset's label; with no current preset the name
    // stays "preset".
    name = it != names.end() && !it->second.empty() ? it->second : ref->label();
  }
  std::optional<Bytes> record;
  if (const std::optional<std::string> dump = c.read(currentPresetDumpProvider)) {
    // The record stays empty when no dump has been read, and the document is then built from the
    // decoded values without it.
    record = presetRecordOfDump(QorProtocol::appMessageOfFrame(*dump), name);
  }
  const bool stomp = qorSupportsStomp(qorInfoOf(c));
  std::optional<EffectLibrary> library;
  if (ecXknobsLayout(c.read(qorFxLayoutProvider))) library = emberCrateXknobsLibrary(*assets);
  Json doc = presetToJson(*assets, library ? &*library : nullptr, c.read(currentParametersProvider), name, record,
                          c.read(currentSelectedEffectsProvider), *state, stomp);
  if (const std::optional<std::string> word = storedWord(c.read(filePedalProvider))) doc["device"] = *word;
  if (const std::optional<std::string> fw = qorVersionText(c)) doc["fw"] = *fw;
  if (c.read(qorScenesSupportedProvider)) {
    const QorScenesState scenes = c.read(qorScenesProvider);
    // The key is left out while the scenes are unread, and is an empty object when they were read
    // but give nothing. The import relies on the difference: a missing key leaves the pedal's
    // scenes alone, an empty one replaces them.
    if (scenes.blocksRead) {
      const std::optional<Json> value = qorScenesToJson(scenes, c.read(currentSelectedEffectsProvider), *assets);
      doc["scenes"] = value ? *value : Json::object();
    }
  }
  if (c.read(qorMidiPedalsSupportedProvider)) {
    const QorPedalsState pedals = c.read(qorPedalsProvider);
    // Follows the same rule as the scenes: a missing key means the assignments were never read.
    if (pedals.assigns) {
      const std::optional<Json> value = qorPedalsToJson(*pedals.assigns, c.read(currentSelectedEffectsProvider), *assets);
      doc["midiPedals"] = value ? *value : Json::object();
    }
  }
  // Must agree with the import, which refuses anything above 2 and gives missing keys their "leave
  // alone" meaning only from 2 on.
  doc["schema"] = 2;
  return doc;
}

// The firmware tag is passed only together with the extra knobs, which apply when the connected
// pedal is an Ember Crate whose layout has them.
Json prstPresetDoc(ProviderContainer& c, const DataAssets& assets, const PrstFile& file) {
  const bool xknobs =
      c.read(qorDeviceFamilyProvider) == DeviceModel::emberCrate && ecXknobsLayout(c.read(qorFxLayoutProvider));
  const std::optional<std::string> fw = xknobs ? qorVersionText(c) : std::nullopt;
  return recordPresetDoc(assets, file.record, fw, xknobs, c.read(filePedalProvider));
}

// Ends silently when there is no document to export or the user cancels; a written file and a
// failure are both reported in the status.
QCoro::Task<void> exportPreset(ProviderContainer& container) {
  ProviderContainer& c = container;
  std::optional<Json> doc = currentPresetDoc(c);
  if (!doc) co_return;
  const LiveToken alive = containerAlive(c);
  const auto nameIt = doc->find("presetName");
  const std::string name = nameIt != doc->end() && nameIt->is_string() ? nameIt->get<std::string>() : "";
  std::optional<std::string> path;
  std::optional<std::string> failure;
  std::string note;
  std::vector<std::string> extensions{"json"};
  if (c.read(namModeProvider)) {
    try {
      // In NAM mode the model is added to the document before it is encoded. If that fails the
      // export stops here, so no file without its model is offered for saving.
      QCoro::Task<std::string> adding = namAddModelToPresetDoc(c, *doc);
      note = co_await whileAlive(alive, std::move(adding));
    } catch (const NamStateError& e) {
      if (alive) setStatus(c, std::string("export failed: ") + e.what());
      co_return;
    } catch (const OwnerGone&) {
      co_return;
    }
  }
  try {
    path = co_await saveBytesFile(c, encodePresetDocument(*doc), "Export preset", suggestedPresetFileName(name),
                                  std::move(extensions));
  } catch (...) {
    // The error is only stored, so that the token is tested once below for both outcomes before
    // the status is written.
    failure = errorText(std::current_exception());
  }
  if (!alive) co_return;
  if (failure) {
    setStatus(c, "export failed: " + *failure);
  } else if (path) {
    setStatus(c, "exported to " + *path + (note.empty() ? "" : " (" + note + ")"));
  }
}

// Checks and converts the document completely before the first frame. In NAM mode it is handed to
// namImportPresetDoc; otherwise each refusal or exception up to writeImport leaves the pedal
// unchanged.
static QCoro::Task<bool> importPresetDocWork(ProviderContainer& container, Json document, ConfirmCrossPedal confirm,
                                             std::string prstNote, NamPlace namPlace) {
  ProviderContainer& c = container;
  const std::shared_ptr<const DataAssets> assets = loadedDataAssets(c);
  if (!assets) co_return false;
  const LiveToken alive = containerAlive(c);
  if (const auto refusal = qorEditionRefusal(namPresetDocIsNam(document), c.read(namModeProvider), "preset")) {
    setStatus(c, "import refused: " + *refusal);
    co_return false;
  }
  if (c.read(namModeProvider)) {
    // The NAM path returns before the common schema check below, so it needs its own.
    if (schemaOf(document).value_or(0) > 2) {
      setStatus(c, kNewerApp);
      co_return false;
    }
    QCoro::Task<bool> importing = namImportPresetDoc(c, std::move(document), std::move(namPlace));
    co_return co_await std::move(importing);
  }
  const DeviceModel target = c.read(filePedalProvider);
  DeviceModel source = DeviceModel::unknown;
  bool cross = false;
  std::vector<std::string> changes;
  ImportedPreset preset;
  std::optional<QorScenesRead> scenes;
  std::optional<QorPedalsJsonRead> pedals;
  try {
    if (schemaOf(document).value_or(0) > 2) {
      setStatus(c, kNewerApp);
      co_return false;
    }
    source = presetFileDevice(document);
    cross = presetCrossPedal(target, source);
    // Between pedals the firmware tags of the file and of the connected pedal decide as well; for
    // the same family only the two models are compared.
    const std::optional<std::string> refusal =
        cross ? crossDeviceRefusal(target, source, documentTag(document), qorVersionText(c), "preset")
              : deviceFileMismatch(target, source, "preset");
    if (refusal) {
      setStatus(c, "import refused: " + *refusal);
      co_return false;
    }
    const bool hasEcExtras = source == DeviceModel::emberCrate && presetFileHasEcExtras(document);
    std::optional<EffectLibrary> library;
    if (hasEcExtras) library = emberCrateXknobsLibrary(*assets);
    preset = importedPresetFromJson(document, *assets, c.read(qorFxLayoutProvider), library ? &*library : nullptr,
                                    !cross);
    const PickableEffects pickable = qorPickableOnPedalOf(c, assets);
    // Models that cannot be picked on this pedal are exchanged for defaults, and the changed
    // blocks are collected in the replaced set, which the cross-pedal conversion extends.
    auto [withDefaults, replaced] = withDefaultModels(preset, *assets, pickable);
    preset = std::move(withDefaults);
    const QorFxLayout layout = c.read(qorFxLayoutProvider);
    if (cross) {
      const CrossPedalOptions options{pickable, c.read(qorFeatureProvider(QorFeature::fxExtraKnobs)),
                                      layout.extraKnobs, presetFileHasEcExtras(document)};
      CrossPedalImport converted = crossPedalPreset(preset, *assets, source, options, target);
      preset = std::move(converted.preset);
      replaced.insert(converted.replaced.begin(), converted.replaced.end());
      changes = std::move(converted.notes);
    }
    if (target == DeviceModel::emberCrate) {
      auto [withKnobs, notes] = ecXknobsForTarget(preset, *assets, hasEcExtras && !cross, layout.extraKnobs);
      std::vector<std::string> warnings = withKnobs.warnings;
      warnings.insert(warnings.end(), notes.begin(), notes.end());
      preset = withKnobs.copyWith({.warnings = warnings});
    }
    const auto valueOf = [&document](const char* key) {
      const auto it = document.find(key);
      // A missing key becomes a JSON null, so both values can be passed on without separate cases.
      return it == document.end() ? Json() : *it;
    };
    // Scene values and pedal assignments of an exchanged block refer to the knobs of the old
    // model, so they are removed before the rest is read against the new selection.
    const KeptBlockValues kept = dropReplacedBlocks(valueOf("scenes"), valueOf("midiPedals"), replaced);
    if (!kept.notes.empty()) {
      std::string names;
      for (const std::string& n : kept.notes) names += (names.empty() ? "" : ", ") + n;
      changes.push_back("Dropped with the replaced models: " + names);
    }
    // A document of our own that says nothing of scenes leaves the pedal's alone.
    if (schemaOf(document).value_or(0) < 2 || document.contains("scenes")) {
      // Schema 1 without the key comes here with a null value, whereas schema 2 without it leaves
      // the optional empty, and writeImport then does not touch the scenes.
      scenes = qorScenesFromJson(kept.scenes, preset.selectedEffects, *assets);
    }
    // Likewise for EXP A–D: such a document was exported before the assignments were read.
    if (schemaOf(document).value_or(0) < 2 || document.contains("midiPedals")) {
      pedals = qorPedalsFromJson(kept.midiPedals, preset.selectedEffects, *assets);
    }
  } catch (...) {
    setStatus(c, "import failed: " + errorText(std::current_exception()));
    co_return false;
  }
  // With no callback a cross-pedal import goes ahead unasked; its changes are still counted in the
  // final status.
  if (cross && confirm) {
    QCoro::Task<bool> asking = confirm(source, target, changes);
    // If the container disappears while the question is open, the wait throws and the status line
    // below is not reached.
    const bool accepted = co_await whileAlive(alive, std::move(asking));
    if (!accepted) {
      setStatus(c, "import cancelled");
      co_return false;
    }
  }
  // Made outside the co_await: GCC 12 destroys by-value arguments made inside one twice.
  QCoro::Task<bool> writing =
      writeImport(c, alive, assets, std::move(preset), source, cross, std::move(changes), std::move(prstNote),
                  std::move(scenes), std::move(pedals));
  co_return co_await std::move(writing);
}

// The work runs inside endsQuietly with false as its fallback result, so callers see a refused,
// cancelled or abandoned import alike as false. The container is held by reference throughout.
QCoro::Task<bool> importPresetDoc(ProviderContainer& container, Json document, ConfirmCrossPedal confirm,
                                  std::string prstNote, NamPlace namPlace) {
  return endsQuietly(importPresetDocWork(container, std::move(document), std::move(confirm), std::move(prstNote),
                                         std::move(namPlace)),
                     false);
}

// Picks a file, turns it into a document and passes it to importPresetDoc. Cancelling the file
// dialog or the preset choice ends it without a status.
QCoro::Task<void> importPreset(ProviderContainer& container, ConfirmCrossPedal confirm, ChoosePreset choose,
                               NamPlace namPlace) {
  ProviderContainer& c = container;
  const std::shared_ptr<const DataAssets> assets = loadedDataAssets(c);
  if (!assets) co_return;
  const LiveToken alive = containerAlive(c);
  std::optional<PickedFile> file;
  std::vector<std::string> extensions{"json", "prst"};
  try {
    file = co_await pickOneFile(c, "Import preset", std::move(extensions));
  } catch (...) {
    if (alive) setStatus(c, "import failed: " + errorText(std::current_exception()));
    co_return;
  }
  if (!alive || !file) co_return;
  Json document;
  std::string note;
  try {
    // A file counts as .prst by its extension in any letter case, or by being exactly 515 bytes
    // long without an opening brace. The size is compared first, so the first byte is read only
    // when it exists.
    const bool prst = asciiLower(file->name).ends_with(".prst") || (file->bytes.size() == 515 && file->bytes[0] != '{');
    if (prst) {
      const PrstFile parsed = parsePrst(file->bytes);
      const DeviceModel connected = c.read(filePedalProvider);
      // The check stands here because a .prst is refused for a different pedal, whereas a JSON
      // document may still be converted on its way through importPresetDoc.
      if (!prstFitsPedal(parsed, connected)) {
        const std::string s = parsed.model == DeviceModel::unknown ? "another pedal" : pedalLabel(parsed.model);
        const std::string t = pedalLabel(connected);
        setStatus(c, "import refused: this .prst was saved on " + s + " and the connected pedal is " + t +
                         ". Helvaran Manager files do not move between pedals: open it on the " + s + ".");
        co_return;
      }
      document = prstPresetDoc(c, *assets, parsed);
      note = ".prst: no scenes / EXP A–D in the file, cleared";
      // A wrong checksum does not stop the import; it is mentioned only for the standard layout.
      if (parsed.standardLayout && !parsed.checksumOk) note += "; checksum did not match (the preset inside is valid)";
    } else {
      document = parseDocument(file->bytes);
      // Valid JSON such as [1, 2] parses but has no keys, so it is refused before the lookups
      // below.
      if (!document.is_object()) throw FormatError("the file is not a preset document");
      const auto type = document.find("type");
      if (type != document.end() && type->is_string() && type->get<std::string>() == "zumbralo-qor-backup") {
        const auto [backup, problems] = QorBackup::parse(std::string(file->bytes.begin(), file->bytes.end()));
        if (!backup) throw FormatError("the backup cannot be read: " + problems.front());
        if (backup->presets.empty()) throw FormatError("the backup holds no presets");
        std::vector<std::pair<int, std::string>> entries;
        for (const QorBackupPreset& p : backup->presets) {
          std::string name;
          try {
            // A record whose name cannot be read stays in the list under its label alone, so one
            // bad name does not block the other presets.
            name = p.name();
          } catch (const FormatError&) {
          }
          // The entry carries the preset's own index from the backup, not its place in the list;
          // the answer is matched against that index below.
          entries.emplace_back(p.index, p.label() + (name.empty() ? "" : " " + name));
        }
        std::optional<int> chosen;
        if (choose) {
          QCoro::Task<std::optional<int>> asking = choose(std::move(entries));
          chosen = co_await std::move(asking);
        }
        // The question is awaited without a guard, so the token is tested here. Without a callback
        // nothing is chosen and the import ends quietly.
        if (!alive || !chosen) co_return;
        const auto picked = std::find_if(backup->presets.begin(), backup->presets.end(),
                                         [&](const QorBackupPreset& p) { return p.index == *chosen; });
        if (picked == backup->presets.end()) co_return;
        const DeviceModel model = qorBackupModelOf(*backup);
        // An Ember Crate record keeps its extra knobs only when the document says so, and only a
        // firmware that moves presets between pedals wrote the marker with that meaning.
        const bool xknobs = model == DeviceModel::emberCrate && qorTagCrossReady(model, backup->pedal.qorTag) &&
                            picked->decoded().hasEcXknobsMarker();
        const std::optional<std::string> fw = xknobs ? backup->pedal.qorTag : std::nullopt;
        document = recordPresetDoc(*assets, picked->record, fw, xknobs, model);
        // The key is set even when the object is empty, so the import replaces the pedal's
        // assignments instead of leaving those of the previous preset.
        document["midiPedals"] = recordPedalsJson(*assets, picked->record, picked->midiPedals);
        note = "from the backup's " + picked->label();
      }
    }
  } catch (...) {
    setStatus(c, "import failed: " + errorText(std::current_exception()));
    co_return;
  }
  // The result is discarded because importPresetDoc has already put the outcome in the status.
  QCoro::Task<bool> importing =
      importPresetDoc(c, std::move(document), std::move(confirm), std::move(note), std::move(namPlace));
  (void)co_await std::move(importing);
}

}  // namespace zumbralo
