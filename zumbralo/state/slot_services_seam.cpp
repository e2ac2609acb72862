#include "zumbralo/state/slot_services_seam.h"

#include <memory>
#include <utility>

#include "zumbralo/model/preset_document.h"
#include "zumbralo/state/preset_files.h"

namespace zumbralo {

SlotServicesSeam SlotServicesSeam::none() {
  SlotServicesSeam s;
  s.pickIrForUpload = [](int) -> QCoro::Task<std::optional<PickedFile>> { co_return std::nullopt; };
  s.uploadIr = [](Bytes, std::string, int) -> QCoro::Task<void> { co_return; };
  s.renameIrSlot = [](int, std::string) -> QCoro::Task<void> { co_return; };
  s.clearIrSlot = [](int) -> QCoro::Task<bool> { co_return false; };
  s.pickNamForClone = [](int) -> QCoro::Task<std::optional<PickedNam>> { co_return std::nullopt; };
  s.convertAndUploadClone = [](std::string, CloLevelOptions, std::string, CloLevelReview, int) -> QCoro::Task<void> {
    co_return;
  };
  s.renameCloneSlot = [](int, std::string) -> QCoro::Task<void> { co_return; };
  s.clearCloneSlot = [](int) -> QCoro::Task<bool> { co_return false; };
  s.t3kRemember = [](T3kPick, int, std::string) -> QCoro::Task<void> { co_return; };
  s.t3kForgetSlot = [](QorKind, int) -> QCoro::Task<void> { co_return; };
  return s;
}

const StateProvider<SlotServicesSeam> slotServicesSeamProvider("slotServicesSeamProvider",
                                                               [](Ref&) { return SlotServicesSeam::none(); });

// Each forwarder keeps its own copy of the service, so a test that replaces the services while
// one runs does not pull the function out from under it.

QCoro::Task<std::optional<PickedFile>> pickIrForUpload(ProviderContainer& container, int slot) {
  const auto service = container.read(slotServicesSeamProvider).pickIrForUpload;
  co_return co_await service(slot);
}

QCoro::Task<void> uploadIr(ProviderContainer& container, Bytes bytes, std::string fileName, int slot) {
  const auto service = container.read(slotServicesSeamProvider).uploadIr;
  co_await service(std::move(bytes), std::move(fileName), slot);
}

QCoro::Task<void> renameIrSlot(ProviderContainer& container, int slot, std::string name) {
  const auto service = container.read(slotServicesSeamProvider).renameIrSlot;
  co_await service(slot, std::move(name));
}

QCoro::Task<bool> clearIrSlot(ProviderContainer& container, int slot) {
  const auto service = container.read(slotServicesSeamProvider).clearIrSlot;
  const bool committed = co_await service(slot);
  co_return committed;
}

QCoro::Task<std::optional<PickedNam>> pickNamForClone(ProviderContainer& container, int slot) {
  const auto service = container.read(slotServicesSeamProvider).pickNamForClone;
  co_return co_await service(slot);
}

QCoro::Task<void> convertAndUploadClone(ProviderContainer& container, std::string fileName, CloLevelOptions level,
                                        std::string model, CloLevelReview review, int slot) {
  const auto service = container.read(slotServicesSeamProvider).convertAndUploadClone;
  co_await service(std::move(fileName), level, std::move(model), std::move(review), slot);
}

QCoro::Task<void> renameCloneSlot(ProviderContainer& container, int slot, std::string name) {
  const auto service = container.read(slotServicesSeamProvider).renameCloneSlot;
  co_await service(slot, std::move(name));
}

QCoro::Task<bool> clearCloneSlot(ProviderContainer& container, int slot) {
  const auto service = container.read(slotServicesSeamProvider).clearCloneSlot;
  const bool committed = co_await service(slot);
  co_return committed;
}

QCoro::Task<void> t3kRemember(ProviderContainer& container, T3kPick pick, int slotNumber, std::string slotName) {
  const auto service = container.read(slotServicesSeamProvider).t3kRemember;
  co_await service(std::move(pick), slotNumber, std::move(slotName));
}

QCoro::Task<void> t3kForgetSlot(ProviderContainer& container, QorKind kind, int slotNumber) {
  const auto service = container.read(slotServicesSeamProvider).t3kForgetSlot;
  co_await service(kind, slotNumber);
}

const StateProvider<std::map<std::int64_t, QorPedalPic>> qorPedalPicsProvider(
    "qorPedalPicsProvider", std::map<std::int64_t, QorPedalPic>());

const StateProvider<std::optional<ConvertedClo>> qorLastConvertedCloProvider("qorLastConvertedCloProvider",
                                                                             std::optional<ConvertedClo>());

std::string suggestedCloFileName(const std::string& cloneName) {
  // The export's rule gives "<safe name>.json"; a clone takes the same name with its own
  // extension.
  std::string name = suggestedPresetFileName(cloneName.empty() ? "clone" : cloneName);
  name.resize(name.size() - std::string_view(".json").size());
  return name + ".clo";
}

QCoro::Task<std::optional<std::string>> qorSaveClo(ProviderContainer& container, std::string name, Bytes bytes) {
  const std::shared_ptr<FileWindows> windows = container.read(fileWindowsProvider);
  if (!windows) co_return std::optional<std::string>();
  std::vector<std::string> extensions{"clo"};
  co_return co_await windows->saveBytesFile(std::move(bytes), "Save the converted .clo", suggestedCloFileName(name),
                                            std::move(extensions));
}

}  // namespace zumbralo
