// Whether amps and cabs are drawn as pictures (the amp faceplate and the chain view's
// miniatures): the user's choice, kept in the appearance preferences.
#pragma once

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class AmpLookNotifier : public Notifier<bool> {
 public:
  // The stored choice; on when none is stored.
  bool build(Ref& ref) override;
  // Shows the choice at once, then stores it. A store that cannot keep it leaves the choice in
  // effect for this run.
  void set(bool on);
};
extern const NotifierProvider<AmpLookNotifier> ampLookProvider;

}  // namespace zumbralo
