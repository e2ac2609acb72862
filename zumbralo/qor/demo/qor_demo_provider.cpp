/*
 * Turns the launch parameters "qormock" and "nopoll" into provider values. The demo choice is
 * state that can be set again later, and the active flag follows it through `ref.watch`, while the
 * poll switch has only its launch value.
 */
#include "zumbralo/qor/demo/qor_demo_provider.h"

#include <exception>
#include <string>

#include "zumbralo/protocol/text.h"
#include "zumbralo/qor/qor_launch_params.h"

namespace zumbralo {
namespace {

// Launch parameters are fixed for the run; a reader that fails starts without the demo.
std::optional<QorMockVariant> initialDemo() {
  try {
    return qorMockVariantFromQuery(qorLaunchParam("qormock"));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool initialNoPoll() {
  try {
    return qorNoPollFromQuery(qorLaunchParam("nopoll"));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool qorNoPollFromQuery(std::optional<std::string_view> text) {
  if (!text) return false;
  const std::string word = asciiLower(*text);
  // Any other word, the empty text included, leaves the polls on, whereas an unknown "qormock"
  // word still chooses a pedal.
  return word == "1" || word == "on" || word == "true" || word == "yes";
}

const StateProvider<std::optional<QorMockVariant>> qorDemoProvider("qorDemoProvider",
                                                                   [](Ref&) { return initialDemo(); });

const Provider<bool> qorDemoActiveProvider("qorDemoActiveProvider",
                                           [](Ref& ref) { return ref.watch(qorDemoProvider).has_value(); });

const Provider<bool> qorNoPollProvider("qorNoPollProvider", [](Ref&) { return initialNoPoll(); });

}  // namespace zumbralo
