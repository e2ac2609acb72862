/*
 * Thins out rapid edits per key: a slot runs one send at a time, spaces send starts by the gap
 * unless cleared, and keeps just the newest waiting edit. Submitting parks the edit and pumps its
 * slot; the end of a send and the gap timer pump it again. The submitter gets true once sent,
 * false if replaced or cleared, or the send's error.
 */
#include "zumbralo/device/edit_coalescer.h"

#include "zumbralo/runtime/clock_provider.h"

#include <utility>

namespace zumbralo {
namespace {

void finish(Completer<bool>& done, bool value, const std::exception_ptr& error) {
  if (error) {
    done.completeError(error);
  } else {
    done.complete(value);
  }
}

}  // namespace

EditCoalescer::EditCoalescer(std::shared_ptr<Clock> clock, Millis gap) : clock_(std::move(clock)), gap_(gap) {}

EditCoalescer::~EditCoalescer() = default;

EditCoalescer::Slot& EditCoalescer::slotOf(const EditKey& key) {
  auto it = slots_.find(key);
  if (it == slots_.end()) {
    it = slots_.emplace(key, std::make_unique<Slot>(*clock_)).first;
    insertionOrder_.push_back(it->second.get());
  }
  return *it->second;
}

QCoro::Task<bool> EditCoalescer::submit(EditKey key, Send send) {
  Completer<bool> done;
  ++submitDepth_;
  Slot& slot = slotOf(key);
  if (slot.pending) {
    ++superseded_;
    settle(slot.pending->completer, false);
  }
  // With a 50 ms gap and edits at 0, 10 and 20 ms, the first goes at 0, the second yields false at
  // 20, and the third goes at 50, or when the first send ends if that is later.
  slot.pending = Pending{std::move(send), done};
  pump(slot);
  --submitDepth_;
  co_return co_await done;
}

void EditCoalescer::pump(Slot& slot) {
  if (slot.busy || slot.timer.isActive()) return;  // pumped again when the send ends or the gap passes
  if (!slot.pending) return;
  Pending next = std::move(*slot.pending);
  slot.pending.reset();
  slot.busy = true;
  Slot* s = &slot;
  // Started before the send, which may finish at once and pump again: the running timer then holds
  // the next edit back.
  slot.timer.start(gap_, [this, s] { pump(*s); });
  ++sent_;
  detach(runSend(this, liveness_.token(), s, std::move(next.send), next.completer), "edit send");
}

QCoro::Task<void> EditCoalescer::runSend(EditCoalescer* self, LiveToken alive, Slot* slot, Send send,
                                         Completer<bool> done) {
  std::exception_ptr error;
  try {
    co_await send();
  } catch (...) {
    error = std::current_exception();
  }
  if (!alive) {
    finish(done, true, error);
    co_return;
  }
  self->settle(done, true, error);
  // Settling may resume a submitter that destroys the coalescer, and the slot with it.
  if (!alive) co_return;
  slot->busy = false;
  self->pump(*slot);
}

void EditCoalescer::settle(Completer<bool> done, bool value, std::exception_ptr error) {
  if (submitDepth_ > 0) {
    // Deferred so that no waiter resumes while a submit on the stack still uses its slot.
    clock_->schedule(Millis(0), [done, value, error]() mutable { finish(done, value, error); });
  } else {
    finish(done, value, error);
  }
}

void EditCoalescer::clear() {
  std::vector<Completer<bool>> discarded;
  for (Slot* slot : insertionOrder_) {
    // Drops the rest of the gap; a send already running goes on and reports its own result.
    slot->timer.stop();
    if (slot->pending) {
      discarded.push_back(slot->pending->completer);
      slot->pending.reset();
    }
  }
  // Completed only once every slot is settled: a resumed submitter may submit again, or even
  // tear the coalescer down.
  if (submitDepth_ > 0) {
    for (auto& done : discarded) settle(done, false);
    return;
  }
  for (auto& done : discarded) finish(done, false, nullptr);
}

Provider<std::shared_ptr<EditCoalescer>> editCoalescerProvider("editCoalescerProvider", [](Ref& ref) {
  auto coalescer = std::make_shared<EditCoalescer>(ref.watch(clockProvider));
  ref.onDispose([coalescer] { coalescer->clear(); });
  return coalescer;
});

}  // namespace zumbralo
