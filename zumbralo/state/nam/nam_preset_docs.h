// The NAM edition's side of preset documents: the export adds the edition mark and the model the
// preset plays; the import puts the document's model into a slot of the pedal's model store (a
// slot that already holds the same model file is kept, else a free slot is taken or the user is
// asked), rewrites the record to play that slot and writes the record into the edit buffer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoroTask>
#include <nlohmann/json_fwd.hpp>

#include "zumbralo/model/nam_backup_section.h"
#include "zumbralo/model/nam_store_messages.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class NamStoreOps;

// What the place callback is asked: the document's model, the slot list as read, and the first
// free slot (none when every slot 02–20 holds a model).
struct NamPlaceRequest {
  NamBackupModel model;
  std::vector<NamSlotName> names;
  std::optional<int> suggestedSlot;
};

// The slot the user chose for the model, or none when the user declined.
using NamPlace = std::function<QCoro::Task<std::optional<int>>(NamPlaceRequest)>;

// A placed model: the record rewritten to play its slot, whether a model was uploaded (the slot
// list must then be read again), and the note for the status line (may be empty).
struct NamPlaced {
  Bytes record;
  bool loaded = false;
  std::string note;
  bool operator==(const NamPlaced&) const = default;
};

// The document's model as `namModelOfDoc` reads it: (slot, none) for the demo, (slot, model).
using NamDocModel = std::optional<std::pair<int, std::optional<NamBackupModel>>>;

// The smallest listed slot of 2 or more that holds no model; none when there is none.
std::optional<int> namFirstEmptySlot(const std::vector<NamSlotName>& names);

// Inside the operation runner: (placed, none) or (none, the refusal). Pedal replies that do not
// read pass to the caller as their errors.
QCoro::Task<std::pair<std::optional<NamPlaced>, std::optional<std::string>>> namPlacePresetModel(
    NamStoreOps& ops, Bytes recordBytes, NamDocModel docModel, NamPlace namPlace);

// The export's part: sets "edition", adds "namModel" when the played model can be read, and
// gives the note for the status line. The played model that cannot be read is a `NamStateError`
// "the NAM model of slot NN could not be read (…)"; `document` must outlive the task.
QCoro::Task<std::string> namAddModelToPresetDoc(ProviderContainer& container, nlohmann::ordered_json& document);

// The import of a NAM document; true when the preset now sits in the edit buffer. Every outcome
// goes to the status line. Without `namPlace` the first free slot is taken without asking.
QCoro::Task<bool> namImportPresetDoc(ProviderContainer& container, nlohmann::ordered_json document,
                                     NamPlace namPlace = {});

// What a push did: `ok` when every frame went out; `leftOut` names the blocks whose effect the
// edition does not know, which were not sent.
struct NamPush {
  bool ok = false;
  std::vector<std::string> leftOut;
};

// Writes a record into the edit buffer with the stock frames, the way the editor edits it, each
// value snapped to its knob's range. Refused (nothing sent, the status left alone) while a preset
// loads or before the data assets are loaded; a frame that fails sets "import push failed: …".
QCoro::Task<NamPush> namPushRecord(ProviderContainer& container, Bytes recordBytes);

}  // namespace zumbralo
