#include "zumbralo/state/qor/qor_preset_order_rules.h"

#include <cmath>
#include <functional>

#include <nlohmann/json.hpp>

#include "zumbralo/qor/qor_preset_order.h"
#include "zumbralo/state/qor/qor_preset_order_state.h"

namespace zumbralo {
namespace {

std::string labelOf(int index) { return qorUserRef(index).label(); }

}  // namespace

std::optional<std::vector<int>> QorReorderTarget::orderFor(int from) const {
  if (from < 0 || from >= kQorOrderSlots) return std::nullopt;
  if (isSwap) {
    if (swapWith == from || swapWith < 0 || swapWith >= kQorOrderSlots) return std::nullopt;
    std::vector<int> order = qorOrderIdentity();
    std::swap(order[static_cast<std::size_t>(from)], order[static_cast<std::size_t>(swapWith)]);
    return order;
  }
  if (gap == from || gap == from + 1 || gap < 0 || gap > kQorOrderSlots) return std::nullopt;
  return qorOrderInsert(from, gap);
}

std::size_t QorReorderTargetHash::operator()(const QorReorderTarget& t) const {
  const std::size_t h = std::hash<int>()(t.gap);
  return ((h * 31) ^ std::hash<int>()(t.swapWith)) * 31 ^ std::hash<bool>()(t.isSwap);
}

QorReorderTarget qorReorderZone(int index, double y, double height) {
  // A height that is not a number divides too, and a fraction that is not a number swaps.
  const double f = height > 0 || std::isnan(height) ? y / height : 0.5;
  if (f < 0.3) return QorReorderTarget::insertAt(index);
  if (f > 0.7) return QorReorderTarget::insertAt(index + 1);
  return QorReorderTarget::swapWithRow(index);
}

std::string qorReorderName(int index, const std::map<PresetRef, std::string>& names) {
  const PresetRef ref = qorUserRef(index);
  const auto it = names.find(ref);
  if (it == names.end() || it->second.empty()) return ref.label();
  return ref.label() + " " + it->second;
}

std::vector<std::string> qorReorderLines(int from, const QorReorderTarget& target,
                                         const std::map<PresetRef, std::string>& names) {
  if (!target.orderFor(from)) return {};
  if (target.isSwap) return {qorReorderName(from, names) + "  ↔  " + qorReorderName(target.swapWith, names)};
  const int d = from < target.gap ? target.gap - 1 : target.gap;
  std::vector<std::string> lines{qorReorderName(from, names) + "  →  " + labelOf(d)};
  if (from < d) {
    lines.push_back(labelOf(from + 1) + "–" + labelOf(d) + " move up by one");
  } else {
    lines.push_back(labelOf(d) + "–" + labelOf(from - 1) + " move down by one");
  }
  return lines;
}

std::string qorReorderHint(const std::optional<QorReorderTarget>& target) {
  if (!target) return "Move to…";
  if (target->isSwap) return "Swap with " + labelOf(target->swapWith);
  if (target->gap <= 0) return "Insert before P01";
  if (target->gap >= kQorOrderSlots) return "Insert after P50";
  return "Insert between " + labelOf(target->gap - 1) + " and " + labelOf(target->gap);
}

double qorReorderScrollSpeed(double y, double height) {
  constexpr double band = 48;
  constexpr double top = 13;
  if (y < band) return -(band - y) / band * top;
  if (y > height - band) return (y - (height - band)) / band * top;
  return 0;
}

std::string qorPresetOrderFileName(const QDateTime& local) {
  return "preset-order-" + local.toString("yyyyMMdd-HHmmss").toStdString() + ".json";
}

std::string qorPresetOrderBackupText(const QorPresetOrderBackupInput& in) {
  nlohmann::ordered_json doc;
  doc["type"] = "zumbralo-qor-preset-order";
  doc["version"] = 1;
  doc["created"] = in.created.toUTC().toString(Qt::ISODateWithMs).toStdString();
  doc["qor"] = in.qorVersion ? nlohmann::ordered_json(*in.qorVersion) : nlohmann::ordered_json(nullptr);
  doc["order"] = in.order;
  std::vector<std::string> before = in.namesBefore;
  before.resize(kQorOrderSlots);
  doc["names_before"] = before;
  std::vector<std::string> after;
  for (int from : in.order) {
    after.push_back(from >= 0 && from < kQorOrderSlots ? before[static_cast<std::size_t>(from)] : std::string());
  }
  doc["names_after"] = after;
  doc["current_before"] = in.currentBefore ? nlohmann::ordered_json(*in.currentBefore) : nlohmann::ordered_json(nullptr);
  return doc.dump(2);
}

}  // namespace zumbralo
