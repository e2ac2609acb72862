// The NAM edition's operations when the app state goes while they wait: each operation is started
// on a detected virtual NAM edition pedal and the container is destroyed at each of its waits in
// turn. Nothing of the store, the switch, the shed poll, the controller or the container may be
// touched afterwards (the sanitizer build catches what is), and every operation still ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nam_a2r_converter/src/nam3_file.h"
#include "tests/state/nam/nam_switch_env.h"
#include "zumbralo/model/nam_factory_model.h"
#include "zumbralo/nam/nam_models_file.h"
#include "zumbralo/state/nam/nam_bank_reset.h"
#include "zumbralo/state/nam/nam_shed.h"
#include "zumbralo/state/nam/nam_store.h"

namespace zumbralo::testing {
namespace {

using V = QorMockVariant;

class NamGoneTest;

struct Operation {
  std::string name;
  std::function<QCoro::Task<void>(NamGoneTest&)> start;
  // Past the first waits, the state goes at every stride-th one: an upload or a bank's writes
  // repeat the same few waits hundreds of times.
  int stride = 1;
  // It starts right after the detection, while the slot list is still empty.
  bool beforeTheList = false;
};

// The operation's result is dropped: what counts is that it ends.
template <typename F>
Operation op(std::string name, F call, int stride = 1) {
  return {std::move(name),
          [call](NamGoneTest& env) -> QCoro::Task<void> {
            auto task = call(env);
            (void)co_await std::move(task);
          },
          stride, false};
}

// A view's answer after a second, as a dialog would give it.
template <typename T>
QCoro::Task<T> answerLater(std::shared_ptr<Clock> clock, T answer) {
  co_await clock->sleep(1s);
  co_return answer;
}

class NamGoneTest : public NamSwitchEnv {
 public:
  ProviderContainer& app() { return *container; }
  NamStoreNotifier& store() { return container->notifier(namStoreProvider); }
  std::shared_ptr<Clock> sharedClock() { return clock; }
  // The controller's runner stays busy for 5 s, so that the operation waits for it first.
  void busyFirst() { busy = keepBusy(5s); }

  // A fresh app state over the virtual NAM edition pedal, detected, its list read and its check
  // done (its bank of NAM presets fits, so the check reads P01 alone).
  void open(bool beforeTheList) {
    container.reset();
    test_support::runUntilIdle(*clock);
    // Before the list the preset check stays away, which would keep the controller busy.
    NamSwitchEnv::open(V::namQorFx, false, !beforeTheList);
    fillBank(true);
    (void)container->read(namStoreProvider);
    if (beforeTheList) {
      detect();
      ASSERT_TRUE(container->read(namStoreProvider).slots.empty());
      return;
    }
    connectAndSettle(10s);
    ASSERT_FALSE(container->read(namStoreProvider).slots.empty());
  }

  // Starts the operation, lets `waits` timers fire and destroys the app state. False once the
  // operation had ended before that.
  bool goneAfter(const Operation& operation, int waits) {
    open(operation.beforeTheList);
    if (HasFatalFailure()) return false;
    auto ended = begin(operation.start(*this));
    for (int i = 0; i < waits && !ended->done; ++i) {
      const std::optional<Millis> due = clock->nextDue();
      if (!due) break;
      clock->advance(*due - clock->now());
    }
    if (ended->done) return false;
    container.reset();
    test_support::runUntilIdle(*clock);
    EXPECT_TRUE(ended->done) << "an operation whose app state went must still end";
    EXPECT_EQ(ended->error, "") << "it never throws";
    return true;
  }

  std::shared_ptr<Outcome<QorOpResult>> busy;
};

Bytes modelNamed(const std::string& name) { return nam_a2r::renameNam3(namFactoryModel(), name); }

// Every NAM operation of the app state that waits on the pedal, the controller or the clock.
std::vector<Operation> operations() {
  std::vector<Operation> all;
  all.push_back(op("refresh", [](NamGoneTest& t) { return t.store().refresh(); }));
  all.push_back(op("upload", [](NamGoneTest& t) { return t.store().upload(5, modelNamed("Five"), "Five", "-45 dB good"); }, 60));
  all.push_back(op("upload behind a busy runner", [](NamGoneTest& t) {
    t.busyFirst();
    return t.store().upload(5, modelNamed("Five"), "Five");
  }, 60));
  all.push_back(op("restoreDemo", [](NamGoneTest& t) { return t.store().restoreDemo(); }));
  all.push_back(op("scanUsage", [](NamGoneTest& t) { return t.store().scanUsage(); }, 4));
  all.push_back(op("remove", [](NamGoneTest& t) { return t.store().remove(1); }));
  all.push_back(op("rename", [](NamGoneTest& t) { return t.store().rename(1, "Mine"); }));
  all.push_back(op("backupAll", [](NamGoneTest& t) { return t.store().backupAll(); }, 4));
  all.push_back(op("restoreAll", [](NamGoneTest& t) {
    std::vector<NamBackupSlot> models{{3, "Three", modelNamed("Three")}, {4, "Four", modelNamed("Four")}};
    return t.store().restoreAll(std::move(models));
  }, 80));
  all.push_back({"autoRead", [](NamGoneTest& t) { return t.store().autoRead(); }, 1, true});
  all.push_back(op("namWriteResetBank", [](NamGoneTest& t) {
    return namWriteResetBank(t.app(), EditionSwitch::toNam, {}, {});
  }, 300));
  // Its busy tries come first; the writes after them are the ones above.
  all.push_back(op("namWriteResetBank behind a busy runner", [](NamGoneTest& t) {
    t.busyFirst();
    return namWriteResetBank(t.app(), EditionSwitch::toNam, {}, {});
  }, 1000));
  all.push_back(op("qorReadFactoryBank", [](NamGoneTest& t) { return qorReadFactoryBank(t.app()); }, 10));
  all.push_back(op("namOptionalSwitchBackup", [](NamGoneTest& t) {
    NamSwitchBackupViews views;
    std::shared_ptr<Clock> clock = t.sharedClock();
    views.ask = [clock](std::string) { return answerLater(clock, NamBackupChoice::backUp); };
    views.backUp = [clock](std::string) { return answerLater(clock, std::optional<std::string>("/b.json")); };
    return namOptionalSwitchBackup(t.app(), std::move(views), "before the switch");
  }));
  all.push_back({"the preset check", [](NamGoneTest& t) {
                   return t.app().notifier(namEditionSwitchProvider)._checkRecordsNow(PedalEdition::nam);
                 }, 4});
  all.push_back({"the preset check behind a busy runner", [](NamGoneTest& t) {
                   t.busyFirst();
                   return t.app().notifier(namEditionSwitchProvider)._checkRecordsNow(PedalEdition::nam);
                 }, 4});
  all.push_back({"the shed poll", [](NamGoneTest& t) { return t.app().notifier(namShedProvider).poll(); }});
  return all;
}

TEST_F(NamGoneTest, EveryOperationEndsQuietlyWhenTheAppStateGoesAtAnyOfItsWaits) {
  constexpr int kMostWaits = 4000;
  constexpr int kEachWaitUpTo = 12;
  for (const Operation& operation : operations()) {
    int waits = 0;
    while (waits < kMostWaits) {
      SCOPED_TRACE(operation.name + ", gone after " + std::to_string(waits) + " timer(s)");
      if (!goneAfter(operation, waits)) break;
      if (HasFailure()) return;
      waits += waits < kEachWaitUpTo ? 1 : operation.stride;
    }
    EXPECT_LT(waits, kMostWaits) << operation.name << " never ended";
    EXPECT_GT(waits, 0) << operation.name << " did not wait at all";
  }
}

}  // namespace
}  // namespace zumbralo::testing
