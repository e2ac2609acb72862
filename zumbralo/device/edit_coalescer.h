// Sits between live edits and the device service so that a dragged control never builds a queue
// of frames: per key at most one send is in flight, the next starts no sooner than the gap after
// the previous one started, and only the newest waiting value of a key is sent. The application
// has one, shared by every live edit.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QCoroTask>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {

// What a live edit writes: a text ("presetVolume") or a tuple of texts and numbers
// (EditKey{"param", 3, 12}). Keys with equal members name the same slot, however often they are
// built anew.
class EditKey {
 public:
  using Member = std::variant<std::string, std::int64_t>;

  EditKey(const char* text) : members_{Member(std::string(text))} {}
  EditKey(std::string text) : members_{Member(std::move(text))} {}
  EditKey(std::initializer_list<Member> members) : members_(members) {}

  bool operator==(const EditKey& other) const { return members_ == other.members_; }
  bool operator<(const EditKey& other) const { return members_ < other.members_; }

 private:
  std::vector<Member> members_;
};

class EditCoalescer {
 public:
  // One write: a sendFrame of a prepared frame, or a Qor write.
  using Send = std::function<QCoro::Task<void>()>;

  // The coalescer keeps the clock its gaps and deliveries run on.
  explicit EditCoalescer(std::shared_ptr<Clock> clock, Millis gap = Millis(45));
  ~EditCoalescer();
  EditCoalescer(const EditCoalescer&) = delete;
  EditCoalescer& operator=(const EditCoalescer&) = delete;

  // Queues `send` under `key`. Yields true once it was sent without error, false when a newer
  // submission of the key replaced it before it was sent (or `clear` discarded it), and fails
  // with the send's own error. The send of an idle key starts before this returns. A completion
  // that would happen inside this call (a superseded submission, a send that ends at once) is
  // delivered through a zero-delay timer of the clock instead, so no submitter is resumed from
  // inside another's submit.
  QCoro::Task<bool> submit(EditKey key, Send send);

  // Cancels every gap timer and completes every waiting submission with false; sends in flight
  // and the counts are left alone. The owner calls it before destroying the coalescer, so that
  // no submitter is left waiting (a send still in flight completes on its own).
  void clear();

  Millis gap() const { return gap_; }
  int sent() const { return sent_; }
  int superseded() const { return superseded_; }

 private:
  struct Pending {
    Send send;
    Completer<bool> completer;
  };
  struct Slot {
    explicit Slot(Clock& clock) : timer(clock) {}
    std::optional<Pending> pending;
    bool busy = false;
    Timer timer;
  };

  Slot& slotOf(const EditKey& key);
  void pump(Slot& slot);
  void settle(Completer<bool> done, bool value, std::exception_ptr error = nullptr);
  static QCoro::Task<void> runSend(EditCoalescer* self, LiveToken alive, Slot* slot, Send send,
                                   Completer<bool> done);

  std::shared_ptr<Clock> clock_;  // before the slots, whose timers run on it
  Millis gap_;
  std::map<EditKey, std::unique_ptr<Slot>> slots_;
  std::vector<Slot*> insertionOrder_;
  int sent_ = 0;
  int superseded_ = 0;
  int submitDepth_ = 0;
  Liveness liveness_;
};

// The application's one coalescer, on the container's clock. Its disposal clears it, so no
// submitter is left waiting when the application ends.
extern Provider<std::shared_ptr<EditCoalescer>> editCoalescerProvider;

}  // namespace zumbralo
