// The reads that fill the NAM section of a whole-pedal backup from the pedal's model store: every
// used slot 2..20 with both pages checked, one slot's model for a preset document, and a slot's
// file id from the first chunk of its MCU page.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoroTask>

#include "zumbralo/model/nam_backup_section.h"
#include "zumbralo/nam/nam_store_ops.h"

namespace zumbralo {

// `names` none: the list is read first (none from the pedal is the NamStateError "NAM models: the
// pedal did not send its model list (12 29)"). A missing or bad page becomes a skip; an error in
// the middle of a page passes to the caller. `onProgress` hears one line per slot read.
QCoro::Task<NamBackupSection> namReadModels(NamStoreOps& ops, std::optional<std::vector<NamSlotName>> names,
                                            std::function<void(const std::string&)> onProgress = {});
// (model, none) or (none, the problem).
QCoro::Task<std::pair<std::optional<NamBackupModel>, std::optional<std::string>>> namReadOneModel(NamStoreOps& ops,
                                                                                                   int slot,
                                                                                                   std::string name);
// None also when nothing answers; a malformed reply is its FormatError.
QCoro::Task<std::optional<std::uint32_t>> namReadFileId(NamStoreOps& ops, int slot);

}  // namespace zumbralo
