/*
 * Reads the on/off choice from the appearance preferences as its first state; a change sets the
 * state before it is saved.
 */
#include "zumbralo/theme/amp_look.h"

#include "zumbralo/theme/theme_providers.h"

namespace zumbralo {

bool AmpLookNotifier::build(Ref& ref) { return ref.read(appearancePrefsProvider)->ampLook(); }

void AmpLookNotifier::set(bool on) {
  setState(on);
  ref().read(appearancePrefsProvider)->saveAmpLook(on);
}

const NotifierProvider<AmpLookNotifier> ampLookProvider("ampLookProvider");

}  // namespace zumbralo
