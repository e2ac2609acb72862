// Preset files: the file windows every feature uses, the export of the current preset as a
// preset document, and the import of a preset document, a maker's .prst file or a backup's
// preset into the pedal's current preset.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/device_model.h"
#include "zumbralo/model/prst_file.h"
#include "zumbralo/platform/file_windows.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/nam/nam_preset_docs.h"

namespace zumbralo {

// The application's file windows; the application overrides it at the root with Qt's dialogs,
// tests with `FakeFileWindows`. Without an override every window counts as cancelled.
extern const Provider<std::shared_ptr<FileWindows>> fileWindowsProvider;

// (preset name, select generation) of the last successful import, offered by the save dialog
// while no other preset has been selected since.
extern const StateProvider<std::optional<std::pair<std::string, std::int64_t>>> importedPresetNameProvider;

QCoro::Task<std::optional<PickedFile>> pickOneFile(ProviderContainer& container, std::string title,
                                                   std::vector<std::string> extensions);
// Errors (a refused name, a failed write) reach the caller.
QCoro::Task<std::optional<std::string>> saveBytesFile(ProviderContainer& container, Bytes bytes, std::string title,
                                                      std::string fileName, std::vector<std::string> extensions = {});

// The document of the preset now in the editor; none without data assets or decoded state.
std::optional<nlohmann::ordered_json> currentPresetDoc(ProviderContainer& container);
// The document of a parsed .prst file for the connected pedal (no schema, scenes or EXP).
nlohmann::ordered_json prstPresetDoc(ProviderContainer& container, const DataAssets& assets, const PrstFile& file);

// "Export preset": encodes the current document and saves it through the save window; on the NAM
// edition the document also carries the edition and the model the preset plays.
QCoro::Task<void> exportPreset(ProviderContainer& container);

// Asks the user to accept a cross-pedal conversion: source, target, changes.
using ConfirmCrossPedal = std::function<QCoro::Task<bool>(DeviceModel, DeviceModel, std::vector<std::string>)>;
// Shows a backup's presets (index, label) and yields the chosen index, or none.
using ChoosePreset = std::function<QCoro::Task<std::optional<int>>(std::vector<std::pair<int, std::string>>)>;

// "Import preset": opens the file, recognises it and hands its document to importPresetDoc.
QCoro::Task<void> importPreset(ProviderContainer& container, ConfirmCrossPedal confirm = {}, ChoosePreset choose = {},
                               NamPlace namPlace = {});
// Checks, converts and writes a preset document; true when the preset was written. On the NAM
// edition the document goes to namImportPresetDoc with `namPlace`.
QCoro::Task<bool> importPresetDoc(ProviderContainer& container, nlohmann::ordered_json document,
                                  ConfirmCrossPedal confirm = {}, std::string prstNote = {}, NamPlace namPlace = {});

}  // namespace zumbralo
