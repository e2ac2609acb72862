/*
 * Carries out cancellation and words the progress and timeout texts. The token keeps its listeners
 * in a shared list; the first cancel empties that list and calls what it held, and the remover
 * handed out at registration finds its entry there by id.
 */
#include "zumbralo/protocol/clone_conversion.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace zumbralo {

void CloCancelToken::cancel() {
  if (cancelled_) return;
  // Set before the listeners run, so that one that cancels again returns at once and one that
  // registers another has it called immediately.
  cancelled_ = true;
  // A copy: a listener may take itself (or another) out while the others are called.
  const std::vector<Entry> now = std::exchange(*listeners_, {});
  for (const Entry& entry : now) entry.listener();
}

std::function<void()> CloCancelToken::onCancel(std::function<void()> listener) {
  if (cancelled_) {
    listener();
    return [] {};
  }
  const std::uint64_t id = nextId_++;
  listeners_->push_back({id, std::move(listener)});
  // Held weakly, so that a remover may outlive the token and then does nothing.
  std::weak_ptr<std::vector<Entry>> weak = listeners_;
  return [weak, id] {
    const std::shared_ptr<std::vector<Entry>> list = weak.lock();
    if (!list) return;
    std::erase_if(*list, [id](const Entry& e) { return e.id == id; });
  };
}

std::string name(CloConversionStage stage) { return stage == CloConversionStage::fit ? "fit" : "inference"; }

std::string CloConversionProgress::toString() const {
  char digits[64];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, fraction * 100, std::chars_format::fixed, 1);
  const std::string percent = ec == std::errc() ? std::string(digits, end) : std::string("?");
  return "CloConversionProgress(" + percent + " %, " + name(stage) + ")";
}

namespace {

std::string timeoutMessage(std::chrono::milliseconds limit, bool stillAdvancing) {
  // Whole minutes, cut down: a limit of 90 s reads as 1.
  const std::string minutes = std::to_string(std::chrono::duration_cast<std::chrono::minutes>(limit).count());
  if (stillAdvancing) {
    return "The conversion is taking too long on this computer (over " + minutes +
           " minutes). Try again on a more recent or more powerful computer.";
  }
  return "NAM conversion took longer than " + minutes + " min and was stopped.";
}

}  // namespace

CloConversionTimeout::CloConversionTimeout(std::chrono::milliseconds limit, bool stillAdvancing)
    : std::runtime_error(timeoutMessage(limit, stillAdvancing)), limit_(limit), stillAdvancing_(stillAdvancing) {}

}  // namespace zumbralo
