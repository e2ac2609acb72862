// The state container against a naive model. Random provider graphs (conditional watches,
// selects, a family, overrides, auto-dispose, failing builds) are driven by random sets,
// updates, reads, listens (plain, once, immediate, selecting, throwing, reading), cancels,
// invalidations and disposals of the whole container. The model recomputes every value from
// the states alone; after each step it checks which providers exist, the value of every build
// that ran, every listener call, and that each clean-up ran while what its build watched stood.
//
// ZUMB_RANDOM_OPS sets the number of steps (100000 by default), ZUMB_RANDOM_SEED the seed.
#include "zumbralo/runtime/provider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {
namespace {

constexpr int kStates = 5;
constexpr int kEarly = 6;    // computed providers below the family
constexpr int kMembers = 4;  // family members, arguments 0 to 3
constexpr int kLate = 8;     // computed providers above the family
// Nodes are numbered upwards: states 0 to 4, early ones 5 to 10, family members 11 to 14, late
// ones 15 to 22. A node watches lower numbers only, which rules out cycles.
constexpr int kFirstMember = kStates + kEarly;
constexpr int kNodes = kStates + kEarly + kMembers + kLate;
constexpr int kValues = 11;      // computed values are 0 to 10
constexpr int kStateValues = 5;  // states hold 0 to 4
constexpr int kStepsPerGraph = 1000;

std::uint64_t fromEnvironment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::strtoull(text, nullptr, 10);
}

struct BuildFailure : std::runtime_error {
  explicit BuildFailure(int origin)
      : std::runtime_error("node " + std::to_string(origin) + " failed"), origin(origin) {}
  // Where the failure began. It stays the same as the failure passes up through the providers that
  // watch it, and is compared with Result::origin.
  int origin;
};

enum class Kind { state, computed, member };

// How a provider computes its value from providers below it.
struct Formula {
  int base = 0;
  int condition = -1;  // its parity picks one of the branches
  std::array<int, 2> branches{-1, -1};
  std::vector<int> inputs;  // always watched, in this order
  int selected = -1;        // watched through select(value % 3)
  // -1 switches this off, as values are never negative.
  int failsAt = -1;         // the build throws when it comes to this value
};

struct Node {
  Kind kind = Kind::computed;
  bool autoDispose = false;
  int initial = 0;  // a state's
  int arg = 0;      // a family member's
  Formula formula;
  Formula overridden;  // what an override in a container computes instead
};

// `get(node, selected)` gives a dependency's value, or nothing when that failed (the model
// notes the failure; a build's watch throws it instead). Nothing comes back when this formula
// fails, by a dependency or by itself.
template <typename Get>
std::optional<int> compute(const Formula& f, Get&& get) {
  // Shared by the container's builds and the model, so both ask for dependencies in the same
  // order. For base 4, a condition of 3 taking a branch worth 2, one input of 5 and a selected
  // answer of 1: 4 + 6 = 10, 10 * 7 + 5 = 75, 75 + 5 = 80, and 80 % 11 = 3.
  int v = f.base;
  if (f.condition >= 0) {
    const std::optional<int> c = get(f.condition, false);
    if (!c) return std::nullopt;
    // Only the branch taken is asked for, so what a build watches changes with the condition's
    // value.
    const std::optional<int> branch = get(f.branches[*c % 2], false);
    if (!branch) return std::nullopt;
    v += 3 * *branch;
  }
  for (int input : f.inputs) {
    const std::optional<int> in = get(input, false);
    if (!in) return std::nullopt;
    v = v * 7 + *in;
  }
  if (f.selected >= 0) {
    const std::optional<int> answer = get(f.selected, true);
    if (!answer) return std::nullopt;
    v += 5 * *answer;
  }
  v %= kValues;
  if (v == f.failsAt) return std::nullopt;
  return v;
}

// A provider's value or failure as the model has it, with what its build watches (five at most).
struct Result {
  std::optional<int> value;
  // The node where the failure began; -1 while there is a value.
  int origin = -1;
  // Condition, taken branch, at most two inputs and the selected one make five.
  std::array<int, 5> deps{};
  int depCount = 0;
};

std::string describe(const std::optional<int>& value, int origin) {
  return value ? std::to_string(*value) : "failure of node " + std::to_string(origin);
}

// listen() casts pick(6) to this, so a new variant needs that bound raised.
enum class Variant { plain, once, immediate, selecting, throwing, reading };

struct ListenerState {
  int id = 0;
  int node = 0;
  Variant variant = Variant::plain;
  int target = -1;        // what a reading listener reads
  int lastSelected = -1;  // a selecting listener's last answer
  Subscription subscription;
};

struct Call {
  int listener = 0;
  std::optional<int> previous;
  int next = 0;
  // A read gives either a value or the origin of its failure; both stay unset for a listener that
  // reads nothing.
  std::optional<int> readValue;
  int readOrigin = -1;
};

// Runs random steps on a ProviderContainer and on a model held in plain vectors. Before a step
// acts on the container, expected_ already holds the model's values for the outcome; builds check
// themselves against it and listeners record their calls. The calls are then compared with those
// the model wants, and settle() checks what still exists. The first mismatch ends the run.
class ContainerModelRun {
 public:
  explicit ContainerModelRun(std::uint64_t seed) : seed_(seed), rng_(seed) {
    previousReporter_ = setDetachedErrorReporter(
        [this](const std::string& what, const std::string& error) { reports_.push_back(what + ": " + error); });
  }
  ~ContainerModelRun() {
    // The container goes while the graph still stands, because its clean-ups look providers up by
    // node; the reporter goes back last, since it captures this.
    listeners_.clear();
    container_.reset();
    setDetachedErrorReporter(previousReporter_);
  }

  bool run(std::uint64_t steps) {
    for (step_ = 0; step_ < steps && ok_; ++step_) {
      // True at step 0 as well, which makes the first graph.
      if (step_ % kStepsPerGraph == 0) newGraph();
      randomStep();
    }
    if (ok_) disposeContainer();
    return ok_;
  }

 private:
  // ---- the graph and its providers ----

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }

  Formula randomFormula(int below) {
    Formula f;
    // Dependencies are drawn from the nodes under `below`; the same node may come up more than
    // once, so a build can watch one provider several times.
    f.base = pick(kValues);
    const int inputs = pick(3);
    for (int k = 0; k < inputs; ++k) f.inputs.push_back(pick(below));
    if (chance(40)) f.condition = pick(below), f.branches = {pick(below), pick(below)};
    if (chance(30)) f.selected = pick(below);
    if (chance(25)) f.failsAt = pick(kValues);
    return f;
  }

  Formula alternative(const Formula& f) {
    Formula o = f;
    // Adds 1 to 10 modulo 11, so the override's base is always different: base 9 with pick 3 gives
    // 13 % 11 = 2. The dependencies stay the same.
    o.base = (f.base + 1 + pick(kValues - 1)) % kValues;
    o.failsAt = chance(25) ? pick(kValues) : -1;
    return o;
  }

  void newGraph() {
    // Taken down from the top: listeners, then the container, then the providers it was using.
    // nodes_ is replaced last, as clean-ups still read it.
    listeners_.clear();
    if (container_) disposeContainer();
    container_.reset();
    states_.clear();
    computed_.clear();
    family_.reset();

    nodes_.assign(kNodes, Node{});
    for (int i = 0; i < kNodes; ++i) {
      Node& n = nodes_[i];
      n.autoDispose = chance(i < kStates ? 30 : 45);
      if (i < kStates) {
        n.kind = Kind::state;
        n.initial = pick(kStateValues);
      } else if (i < kFirstMember || i >= kFirstMember + kMembers) {
        n.formula = randomFormula(i);
        n.overridden = alternative(n.formula);
      }
    }
    // The members share one creation and differ by argument.
    const Formula shared = randomFormula(kFirstMember);
    // The shared formula draws from nodes below the first member, so members never watch one
    // another.
    const Formula sharedOverride = alternative(shared);
    const bool membersAutoDispose = chance(45);
    for (int arg = 0; arg < kMembers; ++arg) {
      Node& n = nodes_[kFirstMember + arg];
      n.kind = Kind::member;
      n.arg = arg;
      n.autoDispose = membersAutoDispose;
      n.formula = shared;
      // The family's creation is one function; the argument enters through the base, wrapped to
      // stay below 11.
      n.formula.base = (shared.base + arg) % kValues;
      n.overridden = sharedOverride;
      n.overridden.base = (sharedOverride.base + arg) % kValues;
    }

    states_.resize(kNodes);
    computed_.resize(kNodes);
    for (int i = 0; i < kNodes; ++i) {
      const ProviderOptions options{.autoDispose = nodes_[i].autoDispose};
      if (nodes_[i].kind == Kind::state) {
        states_[i] = std::make_unique<StateProvider<int>>(name(i), nodes_[i].initial, options);
      } else if (nodes_[i].kind == Kind::computed) {
        // The formula is looked up in nodes_ when the build runs, so nodes_ may not change while a
        // container can still build.
        computed_[i] = std::make_unique<Provider<int>>(
            name(i), [this, i](Ref& ref) { return build(ref, i, nodes_[i].formula); }, options);
      }
    }
    family_ = std::make_unique<Family<int, Provider<int>>>(
        "family",
        [this](Ref& ref, const int& arg) { return build(ref, kFirstMember + arg, nodes_[kFirstMember + arg].formula); },
        ProviderOptions{.autoDispose = membersAutoDispose});
    newContainer();
  }

  std::string name(int i) const {
    if (nodes_[i].kind == Kind::member) return "family(" + std::to_string(nodes_[i].arg) + ")";
    return "node" + std::to_string(i);
  }

  const ProviderBase& provider(int i) const {
    switch (nodes_[i].kind) {
      case Kind::state:
        return *states_[i];
      case Kind::computed:
        return *computed_[i];
      case Kind::member:
        break;
    }
    return (*family_)(nodes_[i].arg);
  }

  // Calls `fn` with the typed provider of node `i`.
  template <typename Fn>
  auto withProvider(int i, Fn&& fn) {
    // fn must return the same type for a state and for a computed provider, as all three returns
    // share one deduced type.
    if (nodes_[i].kind == Kind::state) return fn(*states_[i]);
    if (nodes_[i].kind == Kind::computed) return fn(*computed_[i]);
    return fn((*family_)(nodes_[i].arg));
  }

  void newContainer() {
    overridden_.assign(kNodes, false);
    std::vector<Override> overrides;
    // States are never overridden, and members only together as a family, further down.
    for (int i = kStates; i < kNodes; ++i) {
      if (nodes_[i].kind != Kind::computed || !chance(15)) continue;
      overridden_[i] = true;
      overrides.push_back(
          computed_[i]->overrideWith([this, i](Ref& ref) { return build(ref, i, nodes_[i].overridden); }));
    }
    if (chance(30)) {
      for (int arg = 0; arg < kMembers; ++arg) overridden_[kFirstMember + arg] = true;
      overrides.push_back(family_->overrideWith([this](Ref& ref, const int& arg) {
        return build(ref, kFirstMember + arg, nodes_[kFirstMember + arg].overridden);
      }));
    }
    container_ = std::make_unique<ProviderContainer>(std::move(overrides));
    stateValues_.assign(kNodes, 0);
    for (int i = 0; i < kStates; ++i) stateValues_[i] = nodes_[i].initial;
    alive_.assign(kNodes, 0);
    lastGood_.assign(kNodes, std::nullopt);
    // Counted per container: disposal has to bring the two level.
    builds_ = cleanups_ = 0;
    // Must be done before any provider is read, as each build compares itself with expected_.
    evaluate(stateValues_);
  }

  void disposeContainer() {
    container_->dispose();
    if (cleanups_ != builds_) {
      fail("disposal ran " + std::to_string(cleanups_) + " clean-ups for " + std::to_string(builds_) + " builds");
    }
    // In a "new container" step the listeners are still subscribed when dispose() runs, so their
    // subscriptions go after it.
    listeners_.clear();
  }

  // ---- a build, as the container runs it ----

  int build(Ref& ref, int self, const Formula& formula) {
    ++builds_;
    // One change may reach a provider along several paths, but has to rebuild it only once.
    if (++buildsThisStep_[self] > 1) fail(name(self) + " was built twice in one step");
    // Shared with the clean-up, which is registered before the first watch so that a build that
    // throws is counted too. The list fills up after that and is read long after build() has
    // returned.
    auto watched = std::make_shared<std::vector<int>>();
    ProviderContainer* c = &ref.container();
    ref.onDispose([this, c, watched, self] {
      ++cleanups_;
      for (int d : *watched) {
        if (!c->exists(provider(d))) fail("the clean-up of " + name(self) + " ran after " + name(d) + " was gone");
      }
    });
    const Result& want = expected_[self];
    try {
      const std::optional<int> computed = compute(formula, [&](int d, bool selected) -> std::optional<int> {
        // Noted before the watch, which may throw: a failed dependency is watched too and has to
        // be there at clean-up.
        watched->push_back(d);
        return withProvider(d, [&](const auto& p) {
          return selected ? ref.select(p, [](const int& v) { return v % 3; }) : ref.watch(p);
        });
      });
      // Empty only when this node fails by itself; a dependency's failure has already left through
      // ref.watch or ref.select with its own origin.
      if (!computed) throw BuildFailure(self);
      const int got = *computed;
      // An empty want.value differs from any number, so a value where the model has a failure is
      // caught here as well.
      if (want.value != got) {
        fail("a build of " + name(self) + " gave " + std::to_string(got) + ", the model " +
             describe(want.value, want.origin));
      }
      return got;
    } catch (const BuildFailure& failure) {
      if (want.value || want.origin != failure.origin) {
        fail("a build of " + name(self) + " gave the " + describe(std::nullopt, failure.origin) + ", the model " +
             describe(want.value, want.origin));
      }
      // Passed on unchanged so that the container records the failure and watchers see the same
      // origin.
      throw;
    }
  }

  // ---- the model ----

  const Formula& formulaOf(int i) const { return overridden_[i] ? nodes_[i].overridden : nodes_[i].formula; }

  // Every provider watches only providers below it, so one pass upwards computes them all.
  void evaluate(const std::vector<int>& states) {
    for (int i = 0; i < kNodes; ++i) {
      Result& out = expected_[i];
      out = Result{};
      if (nodes_[i].kind == Kind::state) {
        out.value = states[i];
        continue;
      }
      out.value = compute(formulaOf(i), [&](int d, bool selected) -> std::optional<int> {
        // Entered before the failure check, so a failed dependency counts as watched, as in a real
        // build.
        out.deps[out.depCount++] = d;
        const Result& r = expected_[d];
        if (!r.value) {
          out.origin = r.origin;
          return std::nullopt;
        }
        return selected ? *r.value % 3 : *r.value;
      });
      // No dependency brought a failure, so the node came to its own failsAt value.
      if (!out.value && out.origin < 0) out.origin = i;
    }
  }

  // `from` and everything it watches, in the model's terms.
  std::vector<char> closure(std::vector<char> from) const {
    // Downwards, since dependencies have lower numbers: a node marked on the way is reached later
    // in the same pass.
    for (int i = kNodes - 1; i >= 0; --i) {
      if (!from[i]) continue;
      for (int k = 0; k < expected_[i].depCount; ++k) from[expected_[i].deps[k]] = 1;
    }
    return from;
  }

  // What exists once the step is over: what the step built (and what that watched) when it is
  // not auto-dispose, what listeners hold, and everything those watch.
  void settle(const std::vector<int>& touched) {
    std::vector<char> built = alive_;
    for (int t : touched) built[t] = 1;
    built = closure(built);
    std::vector<char> roots(kNodes, 0);
    // A provider without auto-dispose stays once built, even unheard. An auto-dispose one stays
    // only if a listener or a staying provider needs it.
    for (int i = 0; i < kNodes; ++i) roots[i] = built[i] && !nodes_[i].autoDispose;
    for (const auto& [id, l] : listeners_) roots[l->node] = 1;
    const std::vector<char> alive = closure(roots);

    bool reset = false;
    for (int i = 0; i < kNodes; ++i) {
      if (container_->exists(provider(i)) != alive[i]) {
        fail(name(i) + (alive[i] ? " should exist" : " should be disposed"));
        return;
      }
      if (alive[i] && expected_[i].value) {
        // Left as it was while a provider fails, because listeners are not called for a failure:
        // after 4, failure, 6 the call has 4 as previous, and after 4, failure, 4 there is no
        // call.
        lastGood_[i] = expected_[i].value;
      } else if (!alive[i]) {
        lastGood_[i].reset();
        // A disposed state starts again from its initial value.
        if (nodes_[i].kind == Kind::state && stateValues_[i] != nodes_[i].initial) {
          stateValues_[i] = nodes_[i].initial;
          reset = true;
        }
      }
    }
    alive_ = alive;
    // No living provider changes by this: what a living one watches is alive too, so only the
    // model's values for absent ones move.
    if (reset) evaluate(stateValues_);
    int standing = 0;
    for (int i = kStates; i < kNodes; ++i) standing += alive_[i];  // a state runs no build of ours
    // Each living computed provider or member holds exactly one build whose clean-up is still to
    // come.
    if (builds_ - cleanups_ != standing) fail("builds without their clean-up: " + std::to_string(builds_ - cleanups_));
  }

  // ---- the steps ----

  void randomStep() {
    calls_.clear();
    reports_.clear();
    buildsThisStep_.fill(0);
    // Out of 100: 30 sets, 8 updates, 22 reads, 22 listens, 12 cancels, 5 invalidations and 1
    // change of container.
    const int roll = pick(100);
    if (roll < 30) {
      setState(pick(kStates), pick(kStateValues), Change::set);
    } else if (roll < 38) {
      setState(pick(kStates), 0, Change::update);
    } else if (roll < 60) {
      read(pick(kNodes));
    } else if (roll < 82) {
      listen(pick(kNodes));
    } else if (roll < 94) {
      cancel();
    } else if (roll < 99) {
      invalidate(pick(kNodes));
    } else {
      note("new container");
      disposeContainer();
      container_.reset();
      newContainer();
    }
  }

  enum class Change { set, update, invalidate };

  void setState(int s, int value, Change how) {
    std::vector<int> states = stateValues_;
    // The given value is ignored; the step must match the lambda passed to update() below, where 4
    // wraps to 0.
    if (how == Change::update) value = (states[s] + 1) % kStateValues;
    if (how == Change::invalidate) value = nodes_[s].initial;  // its creation runs again
    note(how == Change::invalidate ? "invalidate state" : "set", s, value);
    states[s] = value;
    // Evaluated before the container is touched, because the call further down runs builds and
    // listeners whose results are compared with expected_.
    evaluate(states);

    // Who must hear of it: listeners of providers whose value changed, in the model's terms.
    std::vector<Call> wanted;
    int throwing = 0;
    std::vector<int> touched{s};
    for (auto& [id, l] : listeners_) {
      const Result& r = expected_[l->node];
      // A failure is not announced, nor is a value equal to the last good one.
      if (!r.value || r.value == lastGood_[l->node]) continue;
      if (l->variant == Variant::selecting) {
        const int answer = *r.value % 3;
        // A change from 4 to 7 leaves the answer at 1, so a selecting listener hears nothing.
        if (answer == l->lastSelected) continue;
        wanted.push_back({id, l->lastSelected, answer, std::nullopt, -1});
        continue;
      }
      Call call{id, lastGood_[l->node], *r.value, std::nullopt, -1};
      if (l->variant == Variant::reading) {
        call.readValue = expected_[l->target].value;
        call.readOrigin = expected_[l->target].origin;
        // The read inside the callback may build the target, which then stays if it is not
        // auto-dispose; settle() has to know.
        touched.push_back(l->target);
      }
      if (l->variant == Variant::throwing) ++throwing;
      wanted.push_back(call);
    }

    switch (how) {
      case Change::set:
        container_->set(*states_[s], value);
        break;
      case Change::update:
        container_->update(*states_[s], [](int v) { return (v + 1) % kStateValues; });
        break;
      case Change::invalidate:
        container_->invalidate(*states_[s]);
        break;
    }
    stateValues_[s] = value;
    checkCalls(wanted, throwing);
    // Only after checkCalls(), which looks listeners up by id to find their node.
    for (const Call& c : wanted) {
      ListenerState& l = *listeners_.at(c.listener);
      if (l.variant == Variant::selecting) l.lastSelected = c.next;
      if (l.variant == Variant::once) listeners_.erase(c.listener);
    }
    settle(touched);
  }

  void read(int n) {
    note("read", n);
    const Result& want = expected_[n];
    try {
      const int got = withProvider(n, [&](const auto& p) { return container_->read(p); });
      if (want.value != got) {
        fail("reading " + name(n) + " gave " + std::to_string(got) + ", the model " +
             describe(want.value, want.origin));
      }
    } catch (const BuildFailure& failure) {
      if (want.value || want.origin != failure.origin) {
        fail("reading " + name(n) + " gave the " + describe(std::nullopt, failure.origin) + ", the model " +
             describe(want.value, want.origin));
      }
    }
    // With no listener behind it, an auto-dispose provider built by this read must be gone again.
    settle({n});
  }

  void listen(int n) {
    auto l = std::make_unique<ListenerState>();
    // Ids only rise, so a lower id means an earlier registration; the order check in checkCalls()
    // rests on that.
    l->id = ++lastListener_;
    l->node = n;
    l->variant = static_cast<Variant>(pick(6));
    if (l->variant == Variant::reading) l->target = pick(kNodes);
    note("listen (id, node)", l->id, n);
    note("  variant, target", static_cast<int>(l->variant), l->target);
    // An immediate listener is called before it is in listeners_; listenerNode() falls back on
    // this.
    pendingNode_ = n;
    const Result& current = expected_[n];
    // These two need a value at once, so listening to a failing provider throws; the others accept
    // it and wait for a value.
    const bool refused = !current.value && (l->variant == Variant::immediate || l->variant == Variant::selecting);
    std::vector<Call> wanted;
    if (l->variant == Variant::immediate && current.value) {
      wanted.push_back({l->id, std::nullopt, *current.value, std::nullopt, -1});
    }

    // The callbacks keep this pointer; it stays good when the unique_ptr moves into listeners_.
    ListenerState* state = l.get();
    bool threw = false;
    try {
      if (l->variant == Variant::selecting) {
        l->subscription = withProvider(n, [&](const auto& p) {
          return container_->listenSelect(
              p, [](const int& v) { return v % 3; },
              [this, state](const int& previous, const int& next) {
                calls_.push_back({state->id, previous, next, std::nullopt, -1});
              });
        });
        l->lastSelected = *current.value % 3;
      } else {
        l->subscription = withProvider(n, [&](const auto& p) {
          return container_->listen(
              p, [this, state](const int* previous, const int& next) { heard(*state, previous, next); },
              l->variant == Variant::immediate);
        });
      }
    } catch (const BuildFailure& failure) {
      threw = true;
      if (!refused || failure.origin != current.origin) {
        fail("listening to " + name(n) + " threw the " + describe(std::nullopt, failure.origin));
      }
    }
    if (refused && !threw) fail("listening at once to " + name(n) + " in failure did not throw");
    checkCalls(wanted, 0);
    if (!threw) listeners_.emplace(l->id, std::move(l));
    settle({n});
  }

  void heard(ListenerState& l, const int* previous, const int& next) {
    Call call{l.id, previous ? std::optional<int>(*previous) : std::nullopt, next, std::nullopt, -1};
    if (l.variant == Variant::reading) {
      try {
        call.readValue = withProvider(l.target, [&](const auto& p) { return container_->read(p); });
      } catch (const BuildFailure& failure) {
        call.readOrigin = failure.origin;
      }
    }
    // Recorded before the cancel and the throw, so those calls are counted as well.
    calls_.push_back(call);
    // The subscription is already assigned here, since a once listener is not called from within
    // listen().
    if (l.variant == Variant::once) l.subscription.cancel();
    if (l.variant == Variant::throwing) throw std::runtime_error("listener " + std::to_string(l.id) + " failed");
  }

  void cancel() {
    // Nothing to cancel, but the check still runs: an idle step must leave everything as it was.
    if (listeners_.empty()) return settle({});
    auto it = std::next(listeners_.begin(), pick(static_cast<int>(listeners_.size())));
    note("cancel", it->first);
    it->second->subscription.cancel();
    listeners_.erase(it);
    settle({});
  }

  void invalidate(int n) {
    // A living state falls back to its initial value, which listeners may hear of, so it takes the
    // path of a set.
    if (nodes_[n].kind == Kind::state && alive_[n]) return setState(n, 0, Change::invalidate);
    note("invalidate", n);
    container_->invalidate(provider(n));
    // The states are unchanged, so any rebuild gives the same result and no listener may hear of
    // it.
    checkCalls({}, 0);
    settle({});
  }

  void checkCalls(const std::vector<Call>& wanted, int throwing) {
    auto text = [this](const std::vector<Call>& calls) {
      std::ostringstream os;
      for (const Call& c : calls) {
        os << " [listener " << c.listener << " of " << name(listenerNode(c.listener)) << ": "
           << (c.previous ? std::to_string(*c.previous) : "-") << " > " << c.next;
        if (c.readValue || c.readOrigin >= 0) os << ", read " << describe(c.readValue, c.readOrigin);
        os << "]";
      }
      return os.str();
    };
    // Each listener's own calls must match; listeners of one provider are called in the order
    // they came.
    std::map<int, std::vector<const Call*>> got;
    std::map<int, std::vector<const Call*>> want;
    for (const Call& c : calls_) got[c.listener].push_back(&c);
    for (const Call& c : wanted) want[c.listener].push_back(&c);
    // Both maps are ordered by id, so they can be walked in pairs. Order between listeners of
    // different providers is left open.
    bool same = got.size() == want.size();
    for (auto g = got.begin(), w = want.begin(); same && g != got.end(); ++g, ++w) {
      same = g->first == w->first && g->second.size() == w->second.size();
      for (std::size_t k = 0; same && k < g->second.size(); ++k) {
        const Call& a = *g->second[k];
        const Call& b = *w->second[k];
        same =
            a.previous == b.previous && a.next == b.next && a.readValue == b.readValue && a.readOrigin == b.readOrigin;
      }
    }
    if (!same) return fail("listener calls:" + text(calls_) + "; the model:" + text(wanted));
    std::map<int, int> lastOfNode;
    for (const Call& c : calls_) {
      int& last = lastOfNode[listenerNode(c.listener)];
      if (c.listener < last) return fail("listeners of one provider out of order:" + text(calls_));
      last = c.listener;
    }
    // What a listener throws must not escape the step; it has to arrive at the reporter, once per
    // throw.
    if (static_cast<int>(reports_.size()) != throwing) {
      return fail(std::to_string(reports_.size()) + " listener errors reported, " + std::to_string(throwing) +
                  " thrown");
    }
  }

  int listenerNode(int id) const {
    if (auto it = listeners_.find(id); it != listeners_.end()) return it->second->node;
    return pendingNode_;
  }

  void fail(const std::string& what) {
    // Later mismatches would follow from the first, so only that one is reported.
    if (!ok_) return;
    ok_ = false;
    ADD_FAILURE() << "seed " << seed_ << ", step " << step_ << ": " << what << "\n" << graphText() << traceText();
  }

  std::string graphText() const {
    std::ostringstream os;
    for (int i = 0; i < kNodes; ++i) {
      const Node& n = nodes_[i];
      os << i << " " << name(i) << (n.autoDispose ? " auto" : "") << (overridden_[i] ? " overridden" : "");
      if (n.kind == Kind::state) {
        os << " state " << n.initial << "\n";
        continue;
      }
      const Formula& f = formulaOf(i);
      os << " base " << f.base;
      if (f.condition >= 0) os << " if " << f.condition << " " << f.branches[0] << ":" << f.branches[1];
      for (int d : f.inputs) os << " in " << d;
      if (f.selected >= 0) os << " select " << f.selected;
      if (f.failsAt >= 0) os << " fails at " << f.failsAt;
      os << "\n";
    }
    return os.str();
  }

  // The steps on the current graph, kept as numbers and written out only for a failure.
  struct Noted {
    std::uint64_t step;
    const char* what;
    int a;
    int b;
  };

  void note(const char* what, int a = -1, int b = -1) {
    if (step_ % kStepsPerGraph == 0) trace_.clear();
    trace_.push_back({step_, what, a, b});
  }

  std::string traceText() const {
    std::ostringstream os;
    for (const Noted& n : trace_) os << n.step << ": " << n.what << " " << n.a << " " << n.b << "\n";
    return os.str();
  }

  std::uint64_t seed_;
  std::mt19937_64 rng_;
  DetachedErrorReporter previousReporter_;
  bool ok_ = true;
  std::uint64_t step_ = 0;

  std::vector<Node> nodes_;
  std::vector<std::unique_ptr<StateProvider<int>>> states_;
  std::vector<std::unique_ptr<Provider<int>>> computed_;
  std::unique_ptr<Family<int, Provider<int>>> family_;
  std::vector<bool> overridden_;
  std::unique_ptr<ProviderContainer> container_;

  std::vector<int> stateValues_;
  std::vector<char> alive_;
  // Value last seen while alive; empty for a provider that does not exist or has only failed since
  // it was built.
  std::vector<std::optional<int>> lastGood_;
  std::vector<Result> expected_ = std::vector<Result>(kNodes);

  std::map<int, std::unique_ptr<ListenerState>> listeners_;
  int lastListener_ = 0;
  int pendingNode_ = -1;
  std::vector<Call> calls_;
  std::vector<std::string> reports_;
  std::vector<Noted> trace_;
  std::array<int, kNodes> buildsThisStep_{};
  int builds_ = 0;
  int cleanups_ = 0;
};

TEST(ProviderContainerModel, RandomGraphsAndStepsAgreeWithTheModel) {
  // The default of 100000 steps gives 100 graphs, and the fixed default seed makes the run
  // repeatable.
  const std::uint64_t steps = fromEnvironment("ZUMB_RANDOM_OPS", 100000);
  const std::uint64_t seed = fromEnvironment("ZUMB_RANDOM_SEED", 20240611);
  ContainerModelRun run(seed);
  EXPECT_TRUE(run.run(steps)) << "replay with ZUMB_RANDOM_SEED=" << seed;
}

}  // namespace
}  // namespace zumbralo
