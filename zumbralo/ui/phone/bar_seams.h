// The stand-in for the NAM edition's theme write that the appearance dialog calls, until its
// feature comes: it forwards to `barSeamsProvider`, whose stock value writes nothing, so tests put
// a scripted one in its place.
#pragma once

#include <functional>
#include <optional>

#include <QCoroTask>

#include "zumbralo/qor/qor_ops.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

struct BarSeams {
  // Writes the NAM edition's screen theme `number` (0..7).
  std::function<QCoro::Task<QorOpResult>(int number)> namWriteTheme;

  static BarSeams none();
};

extern const StateProvider<BarSeams> barSeamsProvider;

QCoro::Task<QorOpResult> namWriteTheme(ProviderContainer& container, int number);

}  // namespace zumbralo
