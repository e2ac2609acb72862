// A scripted web fetcher on the virtual clock: per URI a text or a failure, answered at once or
// after a delay, or an error thrown; it records every URI it is asked for.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QUrl>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/state/qor/qor_fetchers.h"

namespace zumbralo::testing {

class ScriptedFetcher {
 public:
  struct Answer {
    // None: the fetch fails.
    std::optional<std::string> text;
    Millis delay{0};
    bool throws = false;
  };

  explicit ScriptedFetcher(std::shared_ptr<Clock> clock) : state_(std::make_shared<State>()) {
    state_->clock = std::move(clock);
  }

  // What a fetch of the URI gives from now on; an unscripted URI fails.
  void answer(const QUrl& uri, Answer answer) { state_->answers[uri.toString().toStdString()] = std::move(answer); }

  QorTextFetcher fetcher() const {
    return [state = state_](QUrl uri) { return fetch(state, std::move(uri)); };
  }

  const std::vector<QUrl>& calls() const { return state_->calls; }
  int callsTo(const QUrl& uri) const {
    int n = 0;
    for (const QUrl& call : state_->calls) n += call == uri ? 1 : 0;
    return n;
  }

 private:
  struct State {
    std::shared_ptr<Clock> clock;
    std::map<std::string, Answer> answers;
    std::vector<QUrl> calls;
  };

  static QCoro::Task<std::optional<std::string>> fetch(std::shared_ptr<State> state, QUrl uri) {
    state->calls.push_back(uri);
    const auto it = state->answers.find(uri.toString().toStdString());
    const Answer answer = it == state->answers.end() ? Answer{} : it->second;
    if (answer.delay > Millis(0)) co_await state->clock->sleep(answer.delay);
    if (answer.throws) throw std::runtime_error("connection reset");
    co_return answer.text;
  }

  std::shared_ptr<State> state_;
};

}  // namespace zumbralo::testing
