#include "zumbralo/model/qor/qor_tempo_sync.h"

namespace zumbralo {

namespace {

constexpr int kFx1 = 1;
constexpr int kFx2 = 6;
constexpr int kDly = 7;

// FX1 and FX2: the modulations' rate (time) and their sync switch.
std::optional<QorSyncLink> modulationLink(std::int64_t fx) {
  struct Row {
    std::int64_t first, last, time, sync;
  };
  static constexpr Row kRows[] = {
      {104, 104, 1, 6}, {106, 107, 1, 3}, {108, 108, 1, 4}, {109, 109, 0, 1}, {110, 112, 1, 2},
      {113, 114, 1, 3}, {119, 119, 1, 2}, {120, 120, 0, 2}, {121, 121, 1, 2}, {123, 123, 1, 2},
      {124, 124, 1, 3}, {125, 126, 0, 3}, {127, 127, 1, 2}, {601, 601, 0, 2}, {602, 602, 1, 2},
      {603, 603, 1, 5},
  };
  for (const Row& r : kRows) {
    if (fx >= r.first && fx <= r.last) return QorSyncLink{r.time, r.sync, std::nullopt};
  }
  return std::nullopt;
}

}  // namespace

std::vector<QorSyncLink> qorCvSyncLinks(int block, std::optional<std::int64_t> fxId) {
  if (!fxId) return {};
  const std::int64_t fx = *fxId;
  if (block == kFx1 || block == kFx2) {
    if (auto link = modulationLink(fx)) return {*link};
    return {};
  }
  if (block != kDly) return {};
  if (fx == 708) return {{1, 6, std::nullopt}, {4, 5, std::nullopt}};
  if ((fx >= 701 && fx <= 709 && fx != 702) || (fx >= 710 && fx <= 718)) return {{1, 3, std::nullopt}};
  if (fx >= 751 && fx <= 756) return {{1, 7, 2}};
  return {};  // 702 has no tempo sync
}

bool qorCvTempoV3Param(int block, std::optional<std::int64_t> fxId, std::int64_t algId) {
  for (const QorSyncLink& link : qorCvSyncLinks(block, fxId)) {
    if (link.sync == algId) return true;
  }
  if (block != kDly || !fxId) return false;
  return (*fxId == 708 && algId == 7) || (*fxId >= 710 && *fxId <= 718 && algId == 4);
}

}  // namespace zumbralo
