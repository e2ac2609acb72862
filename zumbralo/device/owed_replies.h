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
//
// The reply of a read names no request either: every read of one command (12 37) draws a reply
// that starts with the same prefix, whichever state of the pedal it shows. Reads are kept apart
// from the acknowledgements, one account per reply prefix, under the same model; a reply answers
// a read only when that read is the only one of its prefix owed (two reads of the same frame may
// find the pedal in different states, so they are no copies of each other).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/protocol/bytes.h"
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

  // ---- acknowledgements ----
  // A frame that the pedal acknowledges goes on the wire.
  void noteOut(const std::string& frame, Millis now);
  Reply noteReply(Millis now);

  bool settled(Millis now) const;
  // When the link settles if nothing more is sent or received (now when it already has).
  Millis settlesAt(Millis now) const;
  // Frames sent since the link was last settled.
  int owed() const { return acks_.owed(); }

  // ---- replies of reads ----
  // A read goes on the wire; its reply starts with `prefix`.
  void noteReadOut(const Bytes& prefix, const std::string& frame, Millis now);
  // A message that starts with `prefix` arrives.
  Reply noteReadReply(const Bytes& prefix, Millis now);
  // Whether no read of `prefix` may still have its reply coming, and when that will be so.
  bool readsSettled(const Bytes& prefix, Millis now) const;
  Millis readsSettleAt(const Bytes& prefix, Millis now) const;

 private:
  // The frames of one kind of reply sent since they last settled, and the replies since.
  class Account {
   public:
    void noteOut(const std::string& frame, Millis now);
    // `copies`: whether frames of one text answer for each other.
    Reply noteReply(Millis now, bool copies);
    bool settled(Millis now) const;
    Millis settlesAt(Millis now) const;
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

  Account acks_;
  std::map<Bytes, Account> reads_;
};

}  // namespace zumbralo
