// Which frame a reply of the pedal answers. The stock acknowledgement (14 08 00) and its refusals
// name no frame, so a reply is placed by elimination: it answers a frame only when every frame
// that may still be answered is a copy of that one.
//
// The fault model: a reply may be lost, late by up to `lateLimit` after its frame went out,
// doubled (copies of one reply come within `copyWindow` of each other) and overtaken by the
// replies of later frames. Under it the link is settled (nothing owed) once every frame sent
// since it was last settled is older than `lateLimit`, or once there have been at least as many
// groups of replies (replies no more than `copyWindow` apart) as frames and the last group has
// closed: each frame's copies fall into one group, so that many groups mean every frame was
// answered. Until then a reply cannot be told from a copy or a late reply of an earlier frame.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zumbralo/runtime/clock.h"

namespace zumbralo {

class OwedReplies {
 public:
  static constexpr Millis lateLimit{4000};
  static constexpr Millis copyWindow{15};

  struct Reply {
    // The frame it answers, when only one can have drawn it.
    std::optional<std::string> answers;
    // Nothing was owed: no frame the bookkeeping knows of can have drawn it.
    bool stray = false;
  };

  // A frame that the pedal acknowledges goes on the wire.
  void noteOut(const std::string& frame, Millis now);
  Reply noteReply(Millis now);

  bool settled(Millis now) const;
  // When the link settles if nothing more is sent or received (now when it already has).
  Millis settlesAt(Millis now) const;
  // Frames sent since the link was last settled.
  int owed() const { return static_cast<int>(out_.size()); }

 private:
  void resetIfSettled(Millis now);

  struct Out {
    std::string frame;
    Millis at;
  };
  std::vector<Out> out_;
  int groups_ = 0;
  std::optional<Millis> lastReplyAt_;
};

}  // namespace zumbralo
