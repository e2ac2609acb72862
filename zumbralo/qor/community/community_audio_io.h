// The platform's player of a community preset's audio demo. This build plays no demo: nothing
// starts one, and stopping has nothing to end.
#pragma once

namespace zumbralo {

class CommunityAudioPlayer {
 public:
  // Ends the demo that plays, if any.
  void stop() {}
};

}  // namespace zumbralo
