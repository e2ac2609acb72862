/*
 * Exercises a container that builds provider values on demand, keeps them, and rebuilds dependents
 * when something they watch changes. The global providers form a small graph with counterProvider
 * at its root, and their definitions carry no container state, so a new container starts from the
 * initial values again. Several create callbacks append to the global buildLog, which the fixture
 * empties before a test; the entries and their order show what was built and when. Tests of loads
 * start the work first and then advance a VirtualClock by hand, so no real time passes.
 */
#include "zumbralo/runtime/provider.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// Definitions as the application writes them: globals, named like their state.
std::vector<std::string> buildLog;

// Expected values in the tests start from this 1: doubled is 2 and summary "1/2". A set() on a
// container leaves this definition as it is, so the next container begins at 1 again.
StateProvider<int> counterProvider("counterProvider", 1);
StateProvider<std::string> labelProvider("labelProvider", std::string("a"));

Provider<int> doubledProvider("doubledProvider", [](Ref& ref) {
  // Logged inside the callback, so a read answered from the stored value leaves no entry.
  buildLog.push_back("doubled");
  return ref.watch(counterProvider) * 2;
});

Provider<std::string> summaryProvider("summaryProvider", [](Ref& ref) {
  // Logged before the watches run, so a first read records "summary" ahead of "doubled", while a
  // rebuild that settles doubled first records them the other way round.
  buildLog.push_back("summary");
  // A diamond: watches counter directly and through doubled.
  return std::to_string(ref.watch(counterProvider)) + "/" + std::to_string(ref.watch(doubledProvider));
});

class ProviderTest : public ::testing::Test {
 protected:
  // The log is a global that outlives a test; without this, entries from earlier tests would break
  // the exact comparisons.
  void SetUp() override { buildLog.clear(); }
};

TEST_F(ProviderTest, CreatesLazilyOnFirstReadAndOncePerContainer) {
  ProviderContainer c;
  // Asking whether state exists must not build it, as the empty log on the next line confirms.
  EXPECT_FALSE(c.exists(doubledProvider));
  EXPECT_TRUE(buildLog.empty());
  EXPECT_EQ(c.read(doubledProvider), 2);
  EXPECT_EQ(c.read(doubledProvider), 2);
  EXPECT_EQ(buildLog, (std::vector<std::string>{"doubled"}));

  ProviderContainer other;
  EXPECT_EQ(other.read(doubledProvider), 2);
  // One entry comes from the first container and one from this one.
  EXPECT_EQ(buildLog.size(), 2u) << "each container holds its own state";
}

TEST_F(ProviderTest, RebuildsDependentsOnceInDependencyOrder) {
  ProviderContainer c;
  EXPECT_EQ(c.read(summaryProvider), "1/2");
  // Drops the entries of the first build, whose order differs from that of a rebuild.
  buildLog.clear();
  c.set(counterProvider, 5);
  // Had summary run before doubled, it would have joined the new 5 with the old 2, or needed a
  // second run to correct itself.
  EXPECT_EQ(buildLog, (std::vector<std::string>{"doubled", "summary"}))
      << "the diamond rebuilds each provider once, after what it depends on";
  EXPECT_EQ(c.read(summaryProvider), "5/10");
  buildLog.clear();
  c.set(counterProvider, 5);
  EXPECT_TRUE(buildLog.empty()) << "an equal value is no change";
}

TEST_F(ProviderTest, ReadDoesNotCreateADependency) {
  Provider<int> peek("peek", [](Ref& ref) {
    buildLog.push_back("peek");
    // Takes the current value without registering a dependency, so peek stays at 1 after the
    // counter becomes 3.
    return ref.read(counterProvider);
  });
  ProviderContainer c;
  EXPECT_EQ(c.read(peek), 1);
  c.set(counterProvider, 3);
  EXPECT_EQ(c.read(peek), 1);
  EXPECT_EQ(buildLog, (std::vector<std::string>{"peek"}));
}

TEST_F(ProviderTest, ListenersGetPreviousAndNewValuesInRegistrationOrder) {
  ProviderContainer c;
  std::vector<std::string> log;
  // The trailing true asks for a call at once with the current value. There is no previous value
  // then, so prev is null and the entry reads "1:->2".
  auto s1 = c.listen(doubledProvider, [&](const int* prev, const int& next) {
    log.push_back("1:" + (prev ? std::to_string(*prev) : std::string("-")) + ">" + std::to_string(next));
  }, true);
  // Registered without the immediate call, so it first runs on a real change and can dereference
  // prev unchecked.
  auto s2 = c.listen(doubledProvider, [&](const int* prev, const int& next) {
    log.push_back("2:" + std::to_string(*prev) + ">" + std::to_string(next));
  });
  c.set(counterProvider, 2);
  // Cancelled between the two changes: the step from 2 to 4 reaches both listeners, the step from
  // 4 to 6 just the second.
  s1.cancel();
  c.set(counterProvider, 3);
  EXPECT_EQ(log, (std::vector<std::string>{"1:->2", "1:2>4", "2:2>4", "2:4>6"}));
}

TEST_F(ProviderTest, RebuildRunsOnDisposeAndReleasesTheOldValue) {
  struct Service {
    explicit Service(int n, std::vector<std::string>& log) : n(n), log(log) {}
    // Runs when the last shared_ptr goes, so the log shows when the container lets go of a value.
    ~Service() { log.push_back("destroyed " + std::to_string(n)); }
    int n;
    std::vector<std::string>& log;
  };
  std::vector<std::string> log;
  Provider<std::shared_ptr<Service>> serviceProvider("serviceProvider", [&log](Ref& ref) {
    auto n = ref.watch(counterProvider);
    // n is captured by value, so the clean-up names the build that registered it: it logs "dispose
    // 1" although the counter is already 2.
    ref.onDispose([&log, n] { log.push_back("dispose " + std::to_string(n)); });
    log.push_back("build " + std::to_string(n));
    return std::make_shared<Service>(n, log);
  });
  {
    ProviderContainer c;
    // Uses the service within the statement and keeps no shared_ptr; a held copy would delay
    // "destroyed 1" beyond the rebuild.
    EXPECT_EQ(c.read(serviceProvider)->n, 1);
    c.set(counterProvider, 2);
    // The old clean-up runs before the new build, but the old value is destroyed after it, so both
    // services exist together for a moment.
    EXPECT_EQ(log, (std::vector<std::string>{"build 1", "dispose 1", "build 2", "destroyed 1"}));
    log.clear();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"dispose 2", "destroyed 2"})) << "the container disposes all";
}

TEST_F(ProviderTest, SelectRebuildsOnlyWhenTheSelectedAnswerChanges) {
  StateProvider<std::map<std::string, int>> slotsProvider("slotsProvider", std::map<std::string, int>{{"a", 1}});
  Provider<bool> hasB("hasB", [&](Ref& ref) {
    buildLog.push_back("hasB");
    // The dependency is on the selected bool, not on the map. Changing "a" from 1 to 2 leaves it
    // false and causes no rebuild; adding "b" turns it true.
    return ref.select(slotsProvider, [](const std::map<std::string, int>& m) { return m.count("b") > 0; });
  });
  ProviderContainer c;
  EXPECT_FALSE(c.read(hasB));
  std::vector<bool> heard;
  // Selects the size, which stays 1 through the first update and becomes 2 with the second, so the
  // listener runs once.
  auto sub = c.listenSelect(slotsProvider, [](const std::map<std::string, int>& m) { return m.size(); },
                            [&](const size_t&, const size_t& n) { heard.push_back(n == 2); });
  c.update(slotsProvider, [](auto m) { m["a"] = 2; return m; });  // a new map, same answers
  EXPECT_EQ(buildLog, (std::vector<std::string>{"hasB"}));
  EXPECT_TRUE(heard.empty());
  c.update(slotsProvider, [](auto m) { m["b"] = 1; return m; });
  EXPECT_TRUE(c.read(hasB));
  EXPECT_EQ(buildLog.size(), 2u);
  EXPECT_EQ(heard, (std::vector<bool>{true}));
}

// The watched counter gives the base state and bump() adds to it until the next rebuild replaces
// it: 100, then 101, then 200 once the counter is 2. The object survives that rebuild, so builds
// counts across it.
class CounterNotifier : public Notifier<int> {
 public:
  int builds = 0;
  int build(Ref& ref) override {
    ++builds;
    return ref.watch(counterProvider) * 100;
  }
  void bump() { setState(state() + 1); }
};
NotifierProvider<CounterNotifier> counterNotifierProvider("counterNotifierProvider");

TEST_F(ProviderTest, NotifierKeepsItsObjectWhenItsStateIsRebuilt) {
  ProviderContainer c;
  auto& n = c.notifier(counterNotifierProvider);
  EXPECT_EQ(c.read(counterNotifierProvider), 100);
  std::vector<int> heard;
  auto sub = c.listen(counterNotifierProvider, [&](const int*, const int& v) { heard.push_back(v); });
  n.bump();
  EXPECT_EQ(c.read(counterNotifierProvider), 101);
  c.set(counterProvider, 2);
  EXPECT_EQ(&c.notifier(counterNotifierProvider), &n) << "the same object, rebuilt";
  // One build for the first use and one for the counter change; neither bump() nor the reads add
  // to it.
  EXPECT_EQ(n.builds, 2);
  EXPECT_EQ(c.read(counterNotifierProvider), 200);
  // The initial 100 is absent because the listener did not ask for an immediate call.
  EXPECT_EQ(heard, (std::vector<int>{101, 200}));
}

TEST_F(ProviderTest, OverridesReplaceCreationPerContainer) {
  // Its build() watches nothing, so the state is 7 whatever the counter holds. The override is
  // private here but is still reached through the virtual call on the base.
  class FixedNotifier : public CounterNotifier {
    int build(Ref&) override { return 7; }
  };
  // Overriding the root carries through to what watches it: 10 gives "10/20". The container made
  // below without overrides still sees "1/2".
  ProviderContainer c({counterProvider.overrideWithValue(10),
                       counterNotifierProvider.overrideWith([] { return std::make_unique<FixedNotifier>(); })});
  EXPECT_EQ(c.read(summaryProvider), "10/20");
  EXPECT_EQ(c.read(counterNotifierProvider), 7);
  ProviderContainer plain;
  EXPECT_EQ(plain.read(summaryProvider), "1/2");
}

TEST_F(ProviderTest, ErrorsOfACreationReachItsReaders) {
  Provider<int> broken("broken", [](Ref& ref) -> int {
    // The watch happens before the throw, so even the failed build depends on the counter, and
    // setting that to 2 triggers the rebuild that yields 5.
    if (ref.watch(counterProvider) == 1) throw std::runtime_error("no assets");
    return 5;
  });
  ProviderContainer c;
  EXPECT_THROW(c.read(broken), std::runtime_error);
  c.set(counterProvider, 2);
  EXPECT_EQ(c.read(broken), 5) << "a rebuild clears the error";
}

// Turns an argument into a provider of its own: with label "a", argument 3 builds "a3". Equal
// arguments give back the same object, and the argument becomes part of its name.
Family<int, Provider<std::string>> slotNameProvider("slotNameProvider", [](Ref& ref, const int& slot) {
  buildLog.push_back("slot " + std::to_string(slot));
  return ref.watch(labelProvider) + std::to_string(slot);
});

TEST_F(ProviderTest, FamiliesHoldOneProviderPerArgument) {
  EXPECT_EQ(&slotNameProvider(3), &slotNameProvider(3));
  EXPECT_NE(&slotNameProvider(3), &slotNameProvider(4));
  EXPECT_EQ(slotNameProvider(3).name(), "slotNameProvider(3)");
  // Overrides the family as a whole, with the argument passed on to the replacement. It ignores
  // labelProvider, and the other container keeps the original callback.
  ProviderContainer c({slotNameProvider.overrideWith([](Ref&, const int& slot) { return "demo" + std::to_string(slot); })});
  ProviderContainer d;
  EXPECT_EQ(c.read(slotNameProvider(3)), "demo3");
  EXPECT_EQ(d.read(slotNameProvider(3)), "a3");
  EXPECT_EQ(d.read(slotNameProvider(4)), "a4");
  buildLog.clear();
  d.set(labelProvider, std::string("b"));
  EXPECT_EQ(buildLog, (std::vector<std::string>{"slot 3", "slot 4"}));
  EXPECT_EQ(d.read(slotNameProvider(4)), "b4");
}

TEST_F(ProviderTest, AutoDisposeKeepsStateOnlyWhileWatchedOrListened) {
  std::vector<std::string> log;
  Provider<int> pollProvider("pollProvider", [&log](Ref& ref) {
    ref.onDispose([&log] { log.push_back("disposed"); });
    // The label starts as "a", so the size is 1; the view below adds the counter, giving 1 + 4 = 5
    // after the change.
    return ref.watch(labelProvider).size();
  }, {.autoDispose = true});
  Provider<int> viewProvider("viewProvider",
                             [&](Ref& ref) { return ref.watch(pollProvider) + ref.watch(counterProvider); },
                             {.autoDispose = true});
  ProviderContainer c;
  {
    // The subscription ends with this block. The view then loses its last listener, and
    // pollProvider in turn loses the view that watched it.
    auto sub = c.listen(viewProvider, [](const int*, const int&) {});
    EXPECT_TRUE(c.exists(pollProvider));
    c.set(counterProvider, 4);
    EXPECT_EQ(c.read(viewProvider), 5);
    // While the view rebuilds, its old watch is replaced by a new one; disposing pollProvider in
    // between would have logged an entry.
    EXPECT_TRUE(log.empty()) << "a rebuild that watches it again keeps it";
  }
  EXPECT_FALSE(c.exists(viewProvider));
  EXPECT_FALSE(c.exists(pollProvider)) << "released in a chain";
  EXPECT_EQ(log, (std::vector<std::string>{"disposed"}));
  EXPECT_EQ(c.read(pollProvider), 1) << "a bare read builds and discards it";
  EXPECT_FALSE(c.exists(pollProvider));
}

TEST_F(ProviderTest, FutureProviderLoadsAndWaitsAndDropsStaleResults) {
  VirtualClock clock;
  FutureProvider<std::string> assetsProvider("assetsProvider", [&clock](Ref& ref) -> QCoro::Task<std::string> {
    // Watched before the first co_await, with the result kept in the coroutine frame, so what
    // follows the wait uses neither ref nor a counter that has since changed.
    const int n = ref.watch(counterProvider);
    // The first load takes longer than its successor, so it finishes last and its result arrives
    // stale.
    co_await clock.sleep(n == 1 ? 100ms : 10ms);
    if (n == 3) throw std::runtime_error("bad asset");
    co_return "assets " + std::to_string(n);
  });
  ProviderContainer c;
  EXPECT_TRUE(c.read(assetsProvider).isLoading());
  std::optional<std::string> waited;
  // The lambda object is a temporary that dies at the end of this statement while its coroutine is
  // still suspended. Captures would dangle, so what it needs comes in as parameters, which refer
  // to locals that live on.
  detach([](ProviderContainer& pc, const FutureProvider<std::string>& p, auto& out) -> QCoro::Task<void> {
    out = co_await pc.future(p);
  }(c, assetsProvider, waited));

  c.set(counterProvider, 2);  // a newer load replaces the first
  clock.advance(10ms);
  EXPECT_EQ(c.read(assetsProvider).value(), "assets 2");
  // The wait began during the first load, yet it receives the result of the load that replaced it.
  EXPECT_EQ(waited, "assets 2");
  clock.advance(100ms);
  EXPECT_EQ(c.read(assetsProvider).value(), "assets 2") << "the stale first load is dropped";

  c.set(counterProvider, 3);
  EXPECT_TRUE(c.read(assetsProvider).isLoading());
  EXPECT_EQ(c.read(assetsProvider).value(), "assets 2") << "the value if present, while reloading";
  clock.advance(10ms);
  // The exception thrown inside the load becomes part of the stored state; read() returns it as an
  // error rather than throwing.
  EXPECT_TRUE(c.read(assetsProvider).hasError());
  EXPECT_EQ(c.read(assetsProvider).errorMessage(), "bad asset");
}

TEST_F(ProviderTest, DisposedContainerEndsPendingLoadsQuietly) {
  // Lives outside the container because the sleeping load still waits on it after the container is
  // gone.
  VirtualClock clock;
  FutureProvider<int> slow("slow", [&clock](Ref&) -> QCoro::Task<int> {
    co_await clock.sleep(1s);
    co_return 1;
  });
  auto c = std::make_unique<ProviderContainer>();
  EXPECT_TRUE(c->read(slow).isLoading());
  c.reset();
  clock.advance(1s);  // the load ends after its element is gone: nothing is touched
}

TEST_F(ProviderTest, TheClockIsRealUnlessATestGivesItsOwn) {
  auto virtualClock = std::make_shared<VirtualClock>();
  ProviderContainer test({overrideClock(virtualClock)});
  EXPECT_EQ(test.read(clockProvider), virtualClock);
  ProviderContainer app;
  EXPECT_NE(dynamic_cast<RealClock*>(app.read(clockProvider).get()), nullptr);
}

// ---- faults found in review, each as small as it shows ----

// What the container reported instead of throwing, for the length of a test.
class ReportedErrors {
 public:
  // The installed reporter captures this, so the object has to stay where it is until the
  // destructor puts the previous reporter back.
  ReportedErrors() {
    previous_ = setDetachedErrorReporter(
        [this](const std::string& what, const std::string& error) { texts.push_back(what + ": " + error); });
  }
  ~ReportedErrors() { setDetachedErrorReporter(previous_); }
  std::vector<std::string> texts;

 private:
  DetachedErrorReporter previous_;
};

TEST_F(ProviderTest, AListenerThatCancelsItselfDuringAChangeDoesNotFreeTheProviderInUse) {
  StateProvider<int> setting("setting", 1, {.autoDispose = true});
  Provider<int> tripled("tripled", [](Ref& ref) { return ref.watch(counterProvider) * 3; }, {.autoDispose = true});
  ProviderContainer c;
  std::vector<int> heard;
  // Declared before it is assigned because the listener captures it by reference to cancel itself;
  // the callback first runs after the assignment.
  Subscription once;
  once = c.listen(setting, [&](const int*, const int& next) {
    heard.push_back(next);
    once.cancel();
  });
  c.set(setting, 2);  // set() goes on with the provider its only listener let go
  Subscription again;
  again = c.listen(tripled, [&](const int*, const int& next) {
    heard.push_back(next);
    again.cancel();
  });
  c.set(counterProvider, 2);  // and so does the rebuild that notified it
  EXPECT_EQ(heard, (std::vector<int>{2, 6}));
  EXPECT_FALSE(c.exists(setting)) << "disposed once the operation was over";
  EXPECT_FALSE(c.exists(tripled));
}

// `mid` switches from the source itself to the end of a chain over it, keeping its value; `top`
// watches both `mid` and the source.
TEST_F(ProviderTest, ADependentWhoseDependencyGrewDeeperIsRebuiltOnceAndDisposedFirst) {
  std::vector<std::string> builds;
  std::vector<std::string> cleanups;
  StateProvider<int> source("source", 1);
  StateProvider<bool> viaChain("viaChain", false);
  Provider<int> chain1("chain1", [&](Ref& ref) { return ref.watch(source); });
  Provider<int> chain2("chain2", [&](Ref& ref) { return ref.watch(chain1); });
  Provider<int> chain3("chain3", [&](Ref& ref) { return ref.watch(chain2); });
  // Both branches give 1 while source is 1, so switching to the chain rebuilds mid without
  // changing its value, and top is not rebuilt although mid now sits three providers deeper.
  Provider<int> mid("mid", [&](Ref& ref) {
    ref.onDispose([&cleanups] { cleanups.push_back("mid"); });
    return ref.watch(viaChain) ? ref.watch(chain3) : ref.watch(source);
  });
  Provider<int> top("top", [&](Ref& ref) {
    const int m = ref.watch(mid);
    const int s = ref.watch(source);
    builds.push_back(std::to_string(m) + "/" + std::to_string(s));
    ref.onDispose([&cleanups] { cleanups.push_back("top"); });
    return m * 10 + s;
  });
  ProviderContainer c;
  EXPECT_EQ(c.read(top), 11);
  c.set(viaChain, true);
  builds.clear();
  c.set(source, 2);
  // Running top before the chain had settled would have paired the old 1 with the new 2 and logged
  // "1/2".
  EXPECT_EQ(builds, (std::vector<std::string>{"2/2"})) << "rebuilt once, after the whole chain had settled";

  ProviderContainer disposed;
  EXPECT_EQ(disposed.read(top), 11);
  disposed.set(viaChain, true);
  // The switch rebuilt mid, which already logged a clean-up; clearing leaves just the entries from
  // dispose().
  cleanups.clear();
  disposed.dispose();
  EXPECT_EQ(cleanups, (std::vector<std::string>{"top", "mid"}))
      << "a dependent's clean-up runs while what it watches still stands";
}

// `gate` starts watching `tens` in the middle of a rebuild, which brings `tens` up to date there
// and then; the listener of `tens` reads `total`, which depends on `gate`.
TEST_F(ProviderTest, AListenerReadsWhatDependsOnTheChangeAsItIsOnceSettled) {
  StateProvider<int> source("source", 1);
  Provider<int> tens("tens", [&](Ref& ref) { return ref.watch(source) * 10; });
  // While source is 1 this does not watch tens; the dependency first appears during the rebuild
  // for source 2.
  Provider<int> gate("gate", [&](Ref& ref) { return ref.watch(source) > 1 ? ref.watch(tens) : 0; });
  Provider<int> total("total", [&](Ref& ref) { return ref.watch(gate) + 1; });
  ProviderContainer c;
  auto totals = c.listen(total, [](const int*, const int&) {});  // made first: rebuilt first
  std::vector<int> seen;
  auto reader = c.listen(tens, [&](const int*, const int&) { seen.push_back(c.read(total)); });
  c.set(source, 2);
  // Settled values are tens 20, gate 20 and total 21. A listener called before gate and total had
  // caught up would have read the old total, 1.
  EXPECT_EQ(seen, (std::vector<int>{21}));
}

TEST_F(ProviderTest, ListeningImmediatelyToAFailedProviderLeavesNoListenerBehind) {
  auto create = [](Ref& ref) -> int {
    if (ref.watch(counterProvider) == 1) throw std::runtime_error("no assets");
    return 5;
  };
  Provider<int> broken("broken", create);
  Provider<int> brokenWhileWatched("brokenWhileWatched", create, {.autoDispose = true});
  ProviderContainer c;
  // Held on the heap so it can be freed before the next change; the listener has just a raw
  // pointer to it, and one left behind would write to freed memory.
  auto heard = std::make_unique<std::vector<int>>();
  auto listener = [seen = heard.get()](const int*, const int& v) { seen->push_back(v); };
  // The immediate call needs a value, so the build's exception leaves listen() itself. No
  // Subscription is returned, and the caller has nothing to cancel.
  EXPECT_THROW((void)c.listen(broken, listener, true), std::runtime_error);
  EXPECT_THROW((void)c.listen(brokenWhileWatched, listener, true), std::runtime_error);
  EXPECT_FALSE(c.exists(brokenWhileWatched)) << "nobody listens to it";
  heard.reset();
  c.set(counterProvider, 2);  // the rebuild succeeds, and no listener is left to hear it
  EXPECT_EQ(c.read(broken), 5);
}

TEST_F(ProviderTest, AThrowingListenerIsReportedAndLaterChangesStillPropagate) {
  ReportedErrors reported;
  ProviderContainer c;
  std::vector<std::string> summaries;
  auto failing = c.listen(doubledProvider, [](const int*, const int&) { throw std::runtime_error("view gone"); });
  auto summary = c.listen(summaryProvider, [&](const std::string*, const std::string& s) { summaries.push_back(s); });
  // The first listener throws while hearing of the change to 4; the exception goes to the
  // reporter, and the summary listener still gets "2/4".
  EXPECT_NO_THROW(c.set(counterProvider, 2));
  failing.cancel();
  c.set(counterProvider, 3);
  EXPECT_EQ(summaries, (std::vector<std::string>{"2/4", "3/6"}));
  EXPECT_EQ(reported.texts, (std::vector<std::string>{"listener of doubledProvider: view gone"}));
}

// A failing provider, then the same value as before the failure: what watches or selects it must
// come back with it.
TEST_F(ProviderTest, WhatDependsOnAFailedProviderRecoversWithIt) {
  Provider<int> flaky("flaky", [](Ref& ref) -> int {
    // With the counter going 1, 2, 3, this yields 5, fails, then yields 5 again.
    if (ref.watch(counterProvider) == 2) throw std::runtime_error("pedal busy");
    return 5;
  });
  Provider<int> watching("watching", [&](Ref& ref) { return ref.watch(flaky) + 1; });
  Provider<bool> selecting("selecting", [&](Ref& ref) { return ref.select(flaky, [](const int& v) { return v > 3; }); });
  ProviderContainer c;
  std::vector<int> heard;
  auto listener = c.listen(flaky, [&](const int*, const int& v) { heard.push_back(v); });
  c.set(counterProvider, 2);
  // First read while flaky is failing, so both dependents begin with an error. Treating the
  // returning 5 as no change would leave them stuck there.
  EXPECT_THROW(c.read(watching), std::runtime_error);
  EXPECT_THROW(c.read(selecting), std::runtime_error);
  c.set(counterProvider, 3);
  EXPECT_EQ(c.read(watching), 6);
  EXPECT_TRUE(c.read(selecting));
  // For the listener the value went from 5 to 5, so the recovery is no news, though dependents had
  // to rebuild.
  EXPECT_TRUE(heard.empty()) << "the listener heard no new value";
}

TEST_F(ProviderTest, ACycleFailsItsBuildsInsteadOfReadingAHalfBuiltProvider) {
  // Both callbacks reach the other provider through this, so the struct must not be copied or
  // moved once built. Naming b before its declaration works because the callback runs later, on a
  // read.
  struct Cycle {
    Provider<int> a{"a", [this](Ref& ref) { return ref.watch(b) + 1; }};
    Provider<int> b{"b", [this](Ref& ref) { return ref.watch(a) + 1; }};
  } cycle;
  ProviderContainer c;
  // Reading a builds b, which watches a while a is still being built; the resulting error passes
  // through both builds to the reader.
  EXPECT_THROW(c.read(cycle.a), std::logic_error);
}

// Loads in the background; a notifier whose provider went away meanwhile is left alone.
class LoadingNotifier : public Notifier<int> {
 public:
  int build(Ref&) override { return 0; }
  QCoro::Task<void> load(Clock& clock) {
    // Taken before the wait and held in the coroutine frame, so the check afterwards reads no
    // member of a notifier that may be gone. The state is touched after that check.
    const auto alive = mounted();
    co_await clock.sleep(1s);
    if (!alive) co_return;
    setState(state() + 1);
  }
};
NotifierProvider<LoadingNotifier> loadingProvider("loadingProvider");

TEST_F(ProviderTest, ANotifierTellsItsAwaitingWorkThatItIsGone) {
  VirtualClock clock;
  ProviderContainer kept;
  auto gone = std::make_unique<ProviderContainer>();
  detach(kept.notifier(loadingProvider).load(clock));
  detach(gone->notifier(loadingProvider).load(clock));
  // Destroyed while its load is still asleep; when the clock moves, that load returns early, and
  // the one in the surviving container raises its state from 0 to 1.
  gone.reset();
  clock.advance(1s);
  EXPECT_EQ(kept.read(loadingProvider), 1);
}

}  // namespace
}  // namespace zumbralo
