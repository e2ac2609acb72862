#include "zumbralo/device/owed_replies.h"

#include <algorithm>

namespace zumbralo {

Millis OwedReplies::settlesAt(Millis now) const {
  if (out_.empty()) return now;
  Millis last = out_.front().at;
  for (const Out& o : out_) last = std::max(last, o.at);
  // Both limits include their last millisecond: a reply right at the limit still counts.
  Millis at = last + lateLimit + Millis(1);
  if (lastReplyAt_ && groups_ >= static_cast<int>(out_.size())) {
    at = std::min(at, *lastReplyAt_ + copyWindow + Millis(1));
  }
  return std::max(at, now);
}

bool OwedReplies::settled(Millis now) const { return out_.empty() || settlesAt(now) <= now; }

void OwedReplies::resetIfSettled(Millis now) {
  if (!settled(now)) return;
  out_.clear();
  groups_ = 0;
  lastReplyAt_.reset();
}

void OwedReplies::noteOut(const std::string& frame, Millis now) {
  resetIfSettled(now);
  out_.push_back({frame, now});
}

OwedReplies::Reply OwedReplies::noteReply(Millis now) {
  resetIfSettled(now);
  if (out_.empty()) return Reply{std::nullopt, true};
  if (!lastReplyAt_ || now - *lastReplyAt_ > copyWindow) ++groups_;
  lastReplyAt_ = now;
  const std::string& first = out_.front().frame;
  const bool one = std::all_of(out_.begin(), out_.end(), [&](const Out& o) { return o.frame == first; });
  return Reply{one ? std::optional<std::string>(first) : std::nullopt, false};
}

}  // namespace zumbralo
