// The Qor operations beside the controller's own when the app state goes while they wait: the
// backup read and the backup card's backup, the restore's preparation and run, the Custom MIDI
// map's read, copy and save, the factory reset, and the EXP A–D write and read. Each is started
// on the demo pedal and the container is destroyed at each of its waits in turn (the save window
// too takes a moment here). Nothing of the container may be touched afterwards (the sanitizer build
// catches what is), and every operation still ends without an error.
#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/state/qor/qor_restore_demo_env.h"
#include "tests/support/gone_at_every_wait.h"
#include "zumbralo/state/global_settings_ops.h"
#include "zumbralo/state/qor/qor_backup_now.h"
#include "zumbralo/state/qor/qor_midi_custom_state.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/state/qor/qor_pedals.h"

namespace zumbralo::testing {
namespace {

// File windows whose save window is answered a second after it opened, with the name it
// suggested; what is written is kept in memory.
class SlowSaveWindows final : public FileWindows {
 public:
  explicit SlowSaveWindows(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

 protected:
  QCoro::Task<std::optional<std::string>> showOpenWindow(OpenRequest) override { co_return std::nullopt; }
  QCoro::Task<std::optional<std::string>> showSaveWindow(SaveRequest request) override {
    const std::shared_ptr<Clock> clock = clock_;
    co_await clock->sleep(1s);
    co_return "/backups/" + request.suggestedName;
  }
  std::optional<Bytes> readFile(const std::string& path) override {
    const auto found = files_.find(path);
    return found == files_.end() ? std::nullopt : std::optional<Bytes>(found->second);
  }
  void writeFile(const std::string& path, const Bytes& bytes) override { files_[path] = bytes; }

 private:
  std::shared_ptr<Clock> clock_;
  std::map<std::string, Bytes> files_;
};

struct Operation {
  std::string name;
  // Brings the fresh app state to where the operation starts; none: the connected demo is enough.
  std::function<void()> prepare;
  std::function<QCoro::Task<void>()> start;
  // Past the first waits, the state goes at every stride-th one: a restore repeats the same few
  // waits for every preset.
  int stride = 1;
};

template <typename T>
QCoro::Task<void> awaited(std::function<QCoro::Task<T>()> call) {
  (void)co_await call();
}

// Each operation is a case of its own: the walk over a restore's waits is long under the
// sanitizers, and the cases run side by side.
class QorOperationsGoneTest : public QorRestoreDemoEnv, public ::testing::WithParamInterface<const char*> {
 protected:
  // A backup of the pedal as read, with preset P04 and the global setting "mode" changed.
  QorBackup changedFile() {
    const QorBackup read = readPedal();
    QorBackup file = read;
    file.presets[3].record = read.presets[9].record;
    QorGlobals globals = read.globals.value_or(QorGlobals{});
    for (auto& [key, value] : globals) {
      if (key == "mode") value = value == 0 ? 1 : 0;
    }
    file.globals = globals;
    return file;
  }

  QorMidiCustomController& custom() { return c().notifier(qorMidiCustomProvider); }
  QorPedalsController& pedals() { return c().notifier(qorPedalsProvider); }

  template <typename T>
  static Operation op(std::string name, std::function<QCoro::Task<T>()> call, std::function<void()> prepare = {},
                      int stride = 1) {
    return {std::move(name), std::move(prepare), [call] { return awaited<T>(call); }, stride};
  }

  std::vector<Operation> operations() {
    using Prepared = std::pair<std::optional<QorRestoreRequest>, std::vector<std::string>>;
    std::vector<Operation> all;
    all.push_back(op<QorBackupRead>("qorReadBackup", [this] { return qorReadBackup(c()); }, {}, 4));
    all.push_back(op<std::optional<std::string>>("qorBackupNow", [this] { return qorBackupNow(c()); }, {}, 4));
    all.push_back(op<Prepared>(
        "qorPrepareRestore",
        [this] { return qorPrepareRestore(c(), file_.encode(), {"presets", "globals"}, std::nullopt, std::nullopt); },
        [this] { file_ = changedFile(); }, 4));
    all.push_back(op<QorRestoreResult>(
        "qorRunRestore", [this] { return qorRunRestore(c(), request_); },
        [this] {
          request_ = request(changedFile(), {"presets", "globals"});
          ASSERT_EQ(request_.plan.presets, std::vector<int>{3});
          ASSERT_EQ(request_.globals.size(), 1u);
        },
        4));
    all.push_back(op<bool>("loadFromPedal", [this] { return custom().loadFromPedal(); }, [this] {
      ASSERT_TRUE(c().read(qorMidiV2Provider));
    }));
    all.push_back(op<bool>("copyFrom", [this] { return custom().copyFrom(2); }));
    all.push_back(op<bool>("save", [this] { return custom().save(); }, [this] {
      ASSERT_EQ(finish(custom().loadFromPedal()), true);
    }));
    all.push_back(op<FactoryResetOutcome>("factoryReset", [this] { return factoryReset(c()); }));
    all.push_back({"EXP A–D write",
                   [this] {
                     ASSERT_TRUE(c().read(qorMidiPedalsSupportedProvider));
                     ASSERT_EQ(finish(pedals().read()), true);
                     ASSERT_TRUE(pedals().editable());
                   },
                   [this]() -> QCoro::Task<void> {
                     QorPedalsController& controller = pedals();
                     controller.assign(0, QorPedalAssign{.slot = 3, .knob = 1, .mode = QorPedalMode::continuous,
                                                         .min = 20, .max = 80});
                     co_await controller.flush();
                   }});
    all.push_back(op<bool>("EXP A–D read", [this] { return pedals().read(); }));
    all.push_back({"EXP A–D read joining one on the wire", {}, [this]() -> QCoro::Task<void> {
                     QorPedalsController& controller = pedals();
                     detach(controller.read(), "the read joined");
                     (void)co_await controller.read();
                   }});
    return all;
  }

  // A fresh app state on the connected demo, brought to where the operation starts.
  void open(const Operation& operation) {
    container.reset();
    test_support::runUntilIdle(*clock);
    makeContainer(std::make_shared<SlowSaveWindows>(clock));
    openDemo(QorMockVariant::qor15);
    if (operation.prepare) operation.prepare();
  }

  // Starts the operation, lets `waits` timers fire and destroys the app state. False once the
  // operation and everything it started had ended before that.
  bool goneAfter(const Operation& operation, int waits) {
    open(operation);
    if (::testing::Test::HasFatalFailure()) return false;
    auto ended = test_support::start<void>(clock, operation.start());
    if (!test_support::destroyedAfter(*clock, waits, *ended, [this] { container.reset(); })) return false;
    EXPECT_TRUE(ended->done) << "an operation whose app state went must still end";
    EXPECT_EQ(ended->error, "") << "it never throws";
    return true;
  }

  static constexpr int kMostWaits = 20000;
  static constexpr int kEachWaitUpTo = 40;
  QorBackup file_;
  QorRestoreRequest request_;
};

const char* const kGoneOperations[] = {"qorReadBackup", "qorBackupNow", "qorPrepareRestore", "qorRunRestore",
                                       "loadFromPedal", "copyFrom", "save", "factoryReset", "EXP A–D write",
                                       "EXP A–D read", "EXP A–D read joining one on the wire"};

TEST_P(QorOperationsGoneTest, EveryOperationEndsQuietlyWhenTheAppStateGoesAtAnyOfItsWaits) {
  const std::vector<Operation> all = operations();
  ASSERT_EQ(all.size(), std::size(kGoneOperations)) << "every operation is a case";
  const auto found = std::find_if(all.begin(), all.end(), [](const Operation& o) { return o.name == GetParam(); });
  ASSERT_NE(found, all.end()) << GetParam();
  const Operation& operation = *found;
  const int waits = test_support::goneAtEveryWait([&](int w) { return goneAfter(operation, w); }, operation.stride,
                                                  kEachWaitUpTo, kMostWaits);
  if (HasFailure()) return;
  EXPECT_LT(waits, kMostWaits) << operation.name << " never ended";
  EXPECT_GT(waits, 0) << operation.name << " did not wait at all";
}

INSTANTIATE_TEST_SUITE_P(Operations, QorOperationsGoneTest, ::testing::ValuesIn(kGoneOperations),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char ch : std::string(info.param)) {
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           }
                           return name;
                         });

}  // namespace
}  // namespace zumbralo::testing
