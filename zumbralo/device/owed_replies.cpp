/*
 * Matches replies to sent frames by keeping accounts: one for all acknowledgements and one per
 * prefix for reads. Callers pass in the time and no timer runs, so a settled account is emptied
 * only when its next frame or reply is noted.
 */
#include "zumbralo/device/owed_replies.h"

#include <algorithm>

namespace zumbralo {

// ---- one account ----

Millis OwedReplies::Account::settlesAt(Millis now) const {
  if (out_.empty()) return now;
  Millis last = out_.front().at;
  for (const Out& o : out_) last = std::max(last, o.at);
  // Both limits include their last millisecond: a reply right at the limit still counts.
  Millis at = last + lateLimit + Millis(1);
  // Enough reply groups end the wait early. One frame sent at 1000 settles at 5001, but with a
  // reply at 1020 it settles at 1036.
  if (lastReplyAt_ && groups_ >= static_cast<int>(out_.size())) {
    at = std::min(at, *lastReplyAt_ + copyWindow + Millis(1));
  }
  return std::max(at, now);
}

bool OwedReplies::Account::settled(Millis now) const { return out_.empty() || settlesAt(now) <= now; }

void OwedReplies::Account::resetIfSettled(Millis now) {
  if (!settled(now)) return;
  out_.clear();
  groups_ = 0;
  lastReplyAt_.reset();
}

void OwedReplies::Account::noteOut(const std::string& frame, Millis now) {
  // Settled frames must go first, or they would raise the number of groups needed and make later
  // replies ambiguous.
  resetIfSettled(now);
  out_.push_back({frame, now});
}

OwedReplies::Reply OwedReplies::Account::noteReply(Millis now, bool copies) {
  resetIfSettled(now);
  if (out_.empty()) return Reply{std::nullopt, true};
  // The gap is measured from the previous reply, not the group's first: replies at 0, 10 and 20 ms
  // form one group.
  if (!lastReplyAt_ || now - *lastReplyAt_ > copyWindow) ++groups_;
  lastReplyAt_ = now;
  const std::string& first = out_.front().frame;
  // Two frames of the same text give that text for acknowledgements but no answer for reads. Two
  // different frames give no answer in either case, yet the reply is no stray.
  const bool one = copies ? std::all_of(out_.begin(), out_.end(), [&](const Out& o) { return o.frame == first; })
                          : out_.size() == 1;
  return Reply{one ? std::optional<std::string>(first) : std::nullopt, false};
}

// ---- acknowledgements ----

void OwedReplies::noteOut(const std::string& frame, Millis now) { acks_.noteOut(frame, now); }

OwedReplies::Reply OwedReplies::noteReply(Millis now) { return acks_.noteReply(now, true); }

bool OwedReplies::settled(Millis now) const { return acks_.settled(now); }

Millis OwedReplies::settlesAt(Millis now) const { return acks_.settlesAt(now); }

// ---- replies of reads ----

void OwedReplies::noteReadOut(const Bytes& prefix, const std::string& frame, Millis now) {
  // The first read of a prefix creates its account; the lookups below create none.
  reads_[prefix].noteOut(frame, now);
}

OwedReplies::Reply OwedReplies::noteReadReply(const Bytes& prefix, Millis now) {
  const auto account = reads_.find(prefix);
  if (account == reads_.end()) return Reply{std::nullopt, true};
  return account->second.noteReply(now, false);
}

bool OwedReplies::readsSettled(const Bytes& prefix, Millis now) const {
  const auto account = reads_.find(prefix);
  return account == reads_.end() || account->second.settled(now);
}

Millis OwedReplies::readsSettleAt(const Bytes& prefix, Millis now) const {
  const auto account = reads_.find(prefix);
  return account == reads_.end() ? now : account->second.settlesAt(now);
}

}  // namespace zumbralo
