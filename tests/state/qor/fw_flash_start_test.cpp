// The flash start on the flash controller's scripted pedals, in virtual time, with its dialogs
// played by the test: each answers at once, fails, or waits until the test lets it go, and the
// dialog they stand for is a plain object the test may delete.
#include "zumbralo/state/qor/fw_flash_start.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QObject>

#include "tests/state/qor/fw_flash_env.h"
#include "zumbralo/device/transport.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/nam/nam_edition_switch.h"

namespace zumbralo::testing {
namespace {

using M = DeviceModel;
using P = FwPhase;
using C = FwVersionCheck;
using Mode = test_support::ScriptedFwPedal::Mode;

// ---- the pure rules ----

TEST(FwFlashStartRules, SwitchTargetsAndConnectTargets) {
  // The three images name the same pedal and differ in their marker, so a difference in the
  // targets below comes from the marker alone.
  const Bytes nam = flashImage("Cinder Vane", "-NAM0.9.6");
  const Bytes qor = flashImage("Cinder Vane", "-Qor1.5");
  const Bytes stock = flashImage("Cinder Vane", "-stock");
  struct Target {
    C check;
    const Bytes* image;
    std::optional<std::string> want;
  };
  // A target needs both halves: a check that says switchEdition and an image whose marker names an
  // edition. The stock image fails on the second half. The update, same and unknown rows fail on
  // the first, although their images carry an edition marker.
  for (const Target& t : {Target{C::switchEdition, &nam, "nam"}, Target{C::switchEdition, &qor, "qor"},
                          Target{C::switchEdition, &stock, std::nullopt}, Target{C::update, &nam, std::nullopt},
                          Target{C::same, &qor, std::nullopt}, Target{C::unknown, &nam, std::nullopt}}) {
    EXPECT_EQ(fwSwitchTargetOf(t.check, *t.image), t.want) << static_cast<int>(t.check);
  }
  // With two ports listed the first one is the target. With no port listed the pedal's own name
  // stands in, so the connect still has something to look for.
  EXPECT_EQ(fwConnectTarget({"Cinder Vane MIDI 1", "Cinder Vane MIDI 2"}, "Cinder Vane"), "Cinder Vane MIDI 1");
  EXPECT_EQ(fwConnectTarget({}, "Cinder Vane"), "Cinder Vane");
}

// ---- the dialogs and the steps as the test plays them ----

// How the scripted dialogs and the connect for the backup answer, and what they were asked.
struct StartScript {
  // The defaults are the answers that carry a switch through to the flash, so a case names just
  // the answer it changes.
  bool confirm = true;
  bool connects = true;
  NamSwitchGoOn backup{true, "no backup (skipped by the user)"};
  // The hook ("confirm", "connect", "tell", "backUp") that waits until `release`, and the one
  // that fails.
  std::string hold{};
  // A failing hook throws before it looks at `hold`, so a hook named in both fields fails at once
  // and does not wait.
  std::string fail{};
  Completer<void> release{};
  // A hook is entered here before it fails or waits, so the last entry names the step the start
  // has reached, even while that step is still held.
  std::vector<std::string> calls{};
  std::vector<bool> confirmedAgain{};
  std::vector<FwStartNotice> told{};
  std::vector<std::string> reasons{};
};

// The script comes in as a shared pointer by value, so the coroutine keeps it alive while it is
// suspended, even after the fixture has gone.
QCoro::Task<void> playHook(std::shared_ptr<StartScript> s, std::string hook) {
  s->calls.push_back(hook);
  if (s->fail == hook) throw std::runtime_error(hook + " failed");
  if (s->hold != hook) co_return;
  // The wait is on a local copy because restart() assigns a new script over `*s`, `release`
  // included. The copy still ends when the script's own completer is completed.
  const Completer<void> release = s->release;
  co_await release;
}

// `again` is noted before the hook runs, so it is on record even when the confirmation fails or is
// held. The answer is read after the wait.
QCoro::Task<bool> playConfirm(std::shared_ptr<StartScript> s, bool again) {
  s->confirmedAgain.push_back(again);
  co_await playHook(s, "confirm");
  co_return s->confirm;
}

// The answer is read once the hook has been let go, while a hook that throws gives no answer and
// passes its error to the caller.
QCoro::Task<bool> playConnect(std::shared_ptr<StartScript> s) {
  co_await playHook(s, "connect");
  co_return s->connects;
}

QCoro::Task<void> playTell(std::shared_ptr<StartScript> s, FwStartNotice notice) {
  s->told.push_back(std::move(notice));
  co_await playHook(s, "tell");
}

// Like the notice in playTell, the reason is stored before the hook can wait or throw, so a test
// can check what was asked of a step that never answered.
QCoro::Task<NamSwitchGoOn> playBackUp(std::shared_ptr<StartScript> s, std::string reason) {
  s->reasons.push_back(std::move(reason));
  co_await playHook(s, "backUp");
  co_return s->backup;
}

// Over a transport whose disconnect is recorded and, when the test says so, waits or fails.
struct LinkScript {
  // A failing disconnect takes precedence over a held one: disconnecting() tests `failDisconnect`
  // first and throws without waiting.
  bool holdDisconnect = false;
  bool failDisconnect = false;
  Completer<void> release{};
  std::vector<TransportKind> built{};
  std::vector<TransportKind> disconnected{};
};

class ScriptedTransport final : public Transport {
 public:
  ScriptedTransport(std::shared_ptr<LinkScript> script, TransportKind kind) : script_(std::move(script)), kind_(kind) {}
  QCoro::Task<void> connect(std::optional<std::string>) override { co_return; }
  // The work goes to a static coroutine that receives the script and the kind by value. A
  // disconnect that is still waiting when its transport is destroyed therefore touches no member
  // of it.
  QCoro::Task<void> disconnect() override { return disconnecting(script_, kind_); }
  QCoro::Task<void> sendFrame(std::string) override { co_return; }
  Broadcast<Bytes>& rawPackets() override { return packets_; }
  Broadcast<bool>* connectionEvents() override { return nullptr; }

 private:
  static QCoro::Task<void> disconnecting(std::shared_ptr<LinkScript> s, TransportKind kind) {
    // The kind is recorded before the failure and the wait, so an entry means that a disconnect
    // was asked for, not that it finished.
    s->disconnected.push_back(kind);
    if (s->failDisconnect) throw std::runtime_error("the port refused to close");
    if (!s->holdDisconnect) co_return;
    const Completer<void> release = s->release;
    co_await release;
  }

  std::shared_ptr<LinkScript> script_;
  TransportKind kind_;
  Broadcast<Bytes> packets_;
};

// Each test begins with a container that is already open. Single runs use it as it is, tables call
// restart() for each case, and the tests of the real connect open a container of their own without
// begin().
class FwFlashStartTest : public FwFlashControllerEnv {
 protected:
  FwFlashStartTest() { begin(); }
  ~FwFlashStartTest() override {
    // The disposed link's disconnect must not wait for a release that never comes.
    link->holdDisconnect = false;
    // A test may have completed these already, so a second complete() on the same completer has to
    // do nothing. Whatever still waits is let go before the members are destroyed.
    script->release.complete();
    link->release.complete();
  }

  void begin(std::vector<Override> extra = {}) {
    // The overrides capture the object that `script` points to at this moment. A new script must
    // therefore be assigned into `*script`, as restart() does. Pointing `script` at another object
    // later would leave the container on the old answers.
    extra.push_back(fwBackupConnectProvider.overrideWithValue(
        FwBackupConnect([s = script](ProviderContainer&, std::string) { return playConnect(s); })));
    extra.push_back(transportFactoryProvider.overrideWithValue(
        TransportFactory([l = link](TransportKind kind) -> std::unique_ptr<Transport> {
          // The same LinkScript serves each transport the container builds, so a link rebuilt over
          // another kind adds to the same records and the kind tells the entries apart.
          l->built.push_back(kind);
          return std::make_unique<ScriptedTransport>(l, kind);
        })));
    open(std::move(extra));
    // The listener belongs to the container just opened, so it is set up after open(). `steps` is
    // not emptied by restart(), and for that reason the tables with several cases do not compare
    // it.
    watchingSteps_ = container->listen(
        fwSwitchPreparingProvider,
        [this](const std::optional<std::string>*, const std::optional<std::string>& next) { steps.push_back(next); });
  }

  // A fresh container, pedal and dialog for the next case of a table, with its scripts. What the
  // old container's link does as it is disposed is no part of the case.
  void restart(StartScript answers, LinkScript links = {}) {
    // The order matters here. The waits of the last case are released while its script is still in
    // place, then the new container is opened, and the scripts are replaced last. That assignment
    // also brings fresh completers and empty records.
    script->release.complete();
    link->release.complete();
    unplug();
    begin();
    *script = std::move(answers);
    *link = std::move(links);
    // A case may have deleted the dialog, and views() takes its guarded pointer from this member,
    // so the next case needs a live one.
    dialog = std::make_unique<QObject>();
  }

  // The hooks capture the shared script and not the fixture. `shown` is a QPointer, which turns
  // null when the dialog is deleted, so a start under way can notice that its dialog has gone.
  FwFlashStartViews views() {
    const std::shared_ptr<StartScript> s = script;
    return FwFlashStartViews{
        .shown = QPointer<QObject>(dialog.get()),
        .confirm = [s](FwFlashState, bool again) { return playConfirm(s, again); },
        .backUp = [s](std::string reason) { return playBackUp(s, std::move(reason)); },
        .tell = [s](FwStartNotice notice) { return playTell(s, std::move(notice)); },
    };
  }

  // Loads the image as a file the pedal (last seen with `installed`) is flashed with.
  void load(const std::string& installed, const std::string& marker) {
    // The check depends on the installed version together with the image's marker: "1.5" with
    // "-NAM0.9.6" gives switchEdition, which loadSwitchToNam() asserts.
    prefs().setFwLastInstalled(M::cinderVane, installed);
    flasher().setFamily(M::cinderVane);
    run(flasher().loadFile("cv.bin", flashImage("Cinder Vane", marker)));
    ASSERT_EQ(state().phase, P::ready);
  }
  // A normal Qor pedal whose image is the NAM edition's: a switch that backs up first.
  void loadSwitchToNam() {
    load("1.5", "-NAM0.9.6");
    ASSERT_EQ(state().check, C::switchEdition);
  }

  // The start runs by itself up to the first step that waits. Tests can therefore look at the
  // script, or change state in the middle of a step, right after this call and before the clock
  // moves.
  std::shared_ptr<test_support::Outcome<void>> startFlash(bool again = false) {
    return startTask(fwStartFlash(*container, views(), again));
  }
  // The flash start's flags and text are all cleared.
  void expectCleared() {
    // This is checked after refusals, errors and finished flashes alike, since a flag left set
    // would outlive the start it belongs to.
    EXPECT_EQ(container->read(fwSwitchPreparingProvider), std::nullopt);
    EXPECT_FALSE(container->read(fwSwitchCancelProvider));
    EXPECT_FALSE(container->read(namSwitchInProgressProvider));
  }
  std::optional<std::string> pendingReset() {
    return container->read(namEditionPrefsProvider)->pendingEditionReset(M::cinderVane);
  }
  // The flash notes in its log when it asks the pedal again. The tests use that line to learn
  // whether the flash was told that the app had been connected.
  bool askedAgainOnTheCable() {
    const std::vector<std::string>& lines = state().log;
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& l) { return l.find("asking again") != std::string::npos; });
  }

  std::shared_ptr<StartScript> script = std::make_shared<StartScript>();
  std::shared_ptr<LinkScript> link = std::make_shared<LinkScript>();
  std::unique_ptr<QObject> dialog = std::make_unique<QObject>();
  std::vector<std::optional<std::string>> steps;

 private:
  Subscription watchingSteps_;
};

using Steps = std::vector<std::optional<std::string>>;
// A start publishes kBlank when it begins and kNone when it is over, so a recorded run is framed
// by the two. In between, kBlank also replaces the last step's text once the flash takes over.
const std::optional<std::string> kNone;
const std::optional<std::string> kBlank("");

// ---- the steps ----

TEST_F(FwFlashStartTest, AnUpdateWhileConnectedClosesTheAppsLinkAsTheUsersThenFlashes) {
  test_support::ScriptedFwPedal& cv = addPedal({.name = "Cinder Vane", .mode = Mode::update});
  load("1.4", "-Qor1.5");
  // An old reset is planted so that its removal can be seen. An update records no new one, so the
  // value must be gone at the end.
  container->read(namEditionPrefsProvider)->setPendingEditionReset(M::cinderVane, "nam");
  container->set(connectionStateProvider, true);
  cv.expectImage(*state().image);
  auto out = startFlash();
  runUntilDone(out);
  EXPECT_TRUE(out->error.empty()) << out->error;
  EXPECT_EQ(state().phase, P::done);
  EXPECT_TRUE(cv.committed());
  EXPECT_EQ(script->calls, std::vector<std::string>{"confirm"}) << "no switch: no connect, backup or notice";
  EXPECT_EQ(script->confirmedAgain, std::vector<bool>{false});
  // The closing text appears because the app was connected. The kBlank after it covers the flash
  // itself.
  EXPECT_EQ(steps, (Steps{kBlank, std::string(kFwPrepClosing), kBlank, kNone}));
  EXPECT_FALSE(container->read(connectionStateProvider));
  EXPECT_EQ(link->disconnected, std::vector<TransportKind>{TransportKind::usb});
  EXPECT_TRUE(askedAgainOnTheCable()) << "the pedal was seen in normal mode just before";
  EXPECT_EQ(pendingReset(), std::nullopt) << "an old pending reset is removed";
  expectCleared();
}

TEST_F(FwFlashStartTest, NotConnectedGoesStraightToTheFlashAndAStartWhileOneRunsDoesNothing) {
  addPedal({.name = "Cinder Vane", .mode = Mode::update});
  load("1.5", "-Qor1.5");
  // Holding the confirmation keeps the first start under way, so the second call meets a running
  // one.
  script->hold = "confirm";
  auto out = startFlash(true);
  auto second = startFlash();
  // The second start is over before anything is released, so it cannot have been waiting for the
  // first.
  EXPECT_TRUE(second->done) << "a start is under way";
  script->release.complete();
  runUntilDone(out);
  // The single `true` is from the first call. The second call passed false, and that value is
  // missing because it never reached the confirmation.
  EXPECT_EQ(script->confirmedAgain, std::vector<bool>{true});
  EXPECT_EQ(state().phase, P::done);
  EXPECT_EQ(steps, (Steps{kBlank, kNone}));
  EXPECT_TRUE(link->disconnected.empty());
  EXPECT_FALSE(askedAgainOnTheCable());
  expectCleared();
}

TEST_F(FwFlashStartTest, ASwitchConnectsAsksForTheBackupAndRecordsThePendingReset) {
  test_support::ScriptedFwPedal& cv = addPedal({.name = "Cinder Vane", .mode = Mode::update});
  loadSwitchToNam();
  cv.expectImage(*state().image);
  // The flag's changes are collected, not just its final value, so the check below shows one rise
  // and one fall with no flicker between the steps.
  std::vector<bool> inProgress;
  Subscription watch = container->listen(namSwitchInProgressProvider,
                                         [&inProgress](const bool*, const bool& next) { inProgress.push_back(next); });
  // The connect for the backup connects the app as the real one does.
  script->hold = "connect";
  auto out = startFlash();
  // This is set while the connect is held, so the start began unconnected and finds a link to
  // close later. That is why the closing text appears in the steps below.
  container->set(connectionStateProvider, true);
  script->release.complete();
  runUntilDone(out);
  EXPECT_EQ(script->calls, (std::vector<std::string>{"confirm", "connect", "backUp"}));
  EXPECT_EQ(script->reasons, std::vector<std::string>{"before the firmware switch"});
  EXPECT_EQ(steps, (Steps{kBlank, std::string(kFwPrepConnecting), std::string(kFwPrepBackup),
                          std::string(kFwPrepClosing), kBlank, kNone}));
  // The value is the target read from the image's marker, "-NAM0.9.6", and stays after the flash
  // for a later reset to use.
  EXPECT_EQ(pendingReset(), "nam");
  EXPECT_EQ(inProgress, (std::vector<bool>{true, false}));
  EXPECT_EQ(state().phase, P::done);
  EXPECT_FALSE(container->read(connectionStateProvider));
  expectCleared();
}

// Each way a step of a switch says no: what was asked, and that nothing was flashed or recorded.
TEST_F(FwFlashStartTest, EachRefusalStopsTheSwitchBeforeTheFlash) {
  struct Case {
    const char* name;
    StartScript answers;
    bool cancelWhileConnecting;
    std::vector<std::string> calls;
    std::optional<std::string> pendingAfter;
  };
  // The last column shows when the old record goes. A refused confirmation leaves the planted
  // "qor" alone, while the refusals at later steps find it already removed and put nothing in its
  // place.
  const std::vector<Case> cases{
      {"the confirmation answers no", {.confirm = false}, false, {"confirm"}, "qor"},
      {"the pedal does not connect", {.connects = false}, false, {"confirm", "connect", "tell"}, std::nullopt},
      {"Cancel while connecting", {.connects = false}, true, {"confirm", "connect"}, std::nullopt},
      {"Cancel while connecting, connected", {}, true, {"confirm", "connect"}, std::nullopt},
      {"the backup question is cancelled", {.backup = {false, ""}}, false, {"confirm", "connect", "backUp"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart(c.answers);
    // Set after restart(), which replaces the whole script. The case that refuses the confirmation
    // never reaches this hook, so the hold makes no difference to it.
    script->hold = "connect";
    addPedal({.name = "Cinder Vane", .mode = Mode::update});
    loadSwitchToNam();
    // The planted "qor" differs from the "nam" this switch would record, so the check can tell an
    // untouched record from a new one.
    container->read(namEditionPrefsProvider)->setPendingEditionReset(M::cinderVane, "qor");
    container->set(connectionStateProvider, true);
    auto out = startFlash();
    // Cancel arrives while the connect is still waiting, and it outweighs the answer. A connect
    // that says no brings no notice, and one that says yes brings no backup question.
    if (c.cancelWhileConnecting) container->set(fwSwitchCancelProvider, true);
    script->release.complete();
    runUntilDone(out, 1min);
    EXPECT_TRUE(out->error.empty()) << out->error;
    EXPECT_EQ(script->calls, c.calls);
    if (std::find(c.calls.begin(), c.calls.end(), "tell") != c.calls.end()) {
      // The notice is compared as a whole with the one the production function builds. Its title
      // and button are then spelled out, so that a change of wording in that function shows up
      // here.
      EXPECT_EQ(script->told, std::vector<FwStartNotice>{fwNotConnectedNotice()});
      EXPECT_EQ(script->told[0].title, "The pedal did not connect");
      EXPECT_EQ(script->told[0].button, "OK");
    } else {
      EXPECT_TRUE(script->told.empty());
    }
    EXPECT_EQ(pendingReset(), c.pendingAfter);
    EXPECT_EQ(state().phase, P::ready) << "nothing flashed";
    // The link was up before the start, and a refusal comes before the step that closes it, so no
    // disconnect may be recorded either.
    EXPECT_TRUE(container->read(connectionStateProvider)) << "the app's link is left as it was";
    EXPECT_TRUE(link->disconnected.empty());
    expectCleared();
  }
}

// A hook that fails passes its error on after the start cleared its flags; a disconnect that
// fails or hangs is no failure, the flash follows it.
TEST_F(FwFlashStartTest, AFailingDialogEndsTheStartWithItsErrorAndAFailingDisconnectDoesNot) {
  for (const std::string hook : {"confirm", "connect", "tell", "backUp"}) {
    SCOPED_TRACE(hook);
    // The notice is shown when the connect answers no, so the "tell" case needs `connects` false
    // to reach its hook. The other cases need it true to get as far as theirs.
    restart({.connects = hook != "tell", .fail = hook});
    addPedal({.name = "Cinder Vane", .mode = Mode::update});
    loadSwitchToNam();
    container->set(connectionStateProvider, true);
    auto out = startFlash();
    runUntilDone(out, 1min);
    EXPECT_EQ(out->error, hook + " failed");
    // The failing hook is the last one called, so nothing was asked after the error.
    EXPECT_EQ(script->calls.back(), hook);
    EXPECT_EQ(state().phase, P::ready);
    expectCleared();
  }
  for (const bool hangs : {false, true}) {
    SCOPED_TRACE(hangs ? "the disconnect hangs" : "the disconnect fails");
    // Nothing releases the held disconnect within the case. The start has to give up on it as
    // virtual time passes, and runUntilDone() supplies that time.
    restart({}, {.holdDisconnect = hangs, .failDisconnect = !hangs});
    addPedal({.name = "Cinder Vane", .mode = Mode::update});
    // An update is enough here, because it goes from the confirmation straight to the disconnect
    // without the connect and backup steps.
    load("1.4", "-Qor1.5");
    container->set(connectionStateProvider, true);
    auto out = startFlash();
    runUntilDone(out);
    EXPECT_TRUE(out->error.empty()) << out->error;
    EXPECT_EQ(link->disconnected, std::vector<TransportKind>{TransportKind::usb});
    EXPECT_EQ(state().phase, P::done);
    expectCleared();
  }
}

// ---- the dialog gone, the app's link changing, the container gone ----

// The dialog closed while a step waits: the start stops after the confirmation, the connect, the
// notice and the backup question, and goes on to the flash after the disconnect.
TEST_F(FwFlashStartTest, ADialogGoneStopsTheStartAtTheEndOfTheStepItWaitsFor) {
  struct Case {
    std::string hold;
    bool connects;
    std::vector<std::string> calls;
    P phase;
  };
  // The connect is held twice, once for each answer. With the dialog gone, the yes leads to no
  // backup question and the no leads to no notice. The last row is past the final question, so its
  // flash goes ahead.
  for (const Case& c : {Case{"confirm", true, {"confirm"}, P::ready},
                        Case{"connect", true, {"confirm", "connect"}, P::ready},
                        Case{"connect", false, {"confirm", "connect"}, P::ready},
                        Case{"tell", false, {"confirm", "connect", "tell"}, P::ready},
                        Case{"backUp", true, {"confirm", "connect", "backUp"}, P::ready},
                        Case{"disconnect", true, {"confirm", "connect", "backUp"}, P::done}}) {
    SCOPED_TRACE(c.hold + (c.connects ? "" : ", not connected"));
    // "disconnect" is the name of no hook, so in that row the script holds nothing and the link
    // script does the holding.
    restart({.connects = c.connects, .hold = c.hold}, {.holdDisconnect = c.hold == "disconnect"});
    addPedal({.name = "Cinder Vane", .mode = Mode::update});
    loadSwitchToNam();
    container->set(connectionStateProvider, true);
    auto out = startFlash();
    ASSERT_FALSE(out->done);
    // The dialog is deleted while the step is still held. Releasing first would let the start run
    // on with the dialog present.
    dialog.reset();
    script->release.complete();
    link->release.complete();
    runUntilDone(out);
    EXPECT_TRUE(out->error.empty()) << out->error;
    EXPECT_EQ(script->calls, c.calls);
    EXPECT_EQ(state().phase, c.phase);
    // The reset is recorded just where the flash was reached. A start that stops at a question
    // leaves no record behind.
    EXPECT_EQ(pendingReset(), c.phase == P::done ? std::optional<std::string>("nam") : std::nullopt);
    expectCleared();
  }
}

// The app's link is read again at the disconnect step, whatever it was when the start began.
TEST_F(FwFlashStartTest, TheDisconnectStepClosesTheLinkOfThatMoment) {
  struct Case {
    const char* name;
    bool connectedAtStart;
    // A plain function pointer is enough because the lambdas capture nothing. They get the
    // container and link script of the current case as arguments, since restart() opens a new
    // container for each.
    void (*meanwhile)(ProviderContainer&, LinkScript&);
    std::vector<TransportKind> disconnected;
    bool askedAgain;
  };
  for (const Case& c :
       {Case{"the link dropped during the backup question", true,
             [](ProviderContainer& pc, LinkScript&) { pc.set(connectionStateProvider, false); }, {}, false},
        Case{"the app connected during the backup question", false,
             [](ProviderContainer& pc, LinkScript&) { pc.set(connectionStateProvider, true); }, {TransportKind::usb}, true},
        Case{"the link was rebuilt over Bluetooth during the backup question", true,
             [](ProviderContainer& pc, LinkScript& l) {
               // Changing the kind makes the old link out of date, and the read after it builds
               // the new one now. By the time the backup question is answered, the link to close
               // is the Bluetooth one.
               pc.set(transportKindProvider, TransportKind::ble);
               (void)pc.read(deviceServiceProvider);
               l.disconnected.clear();  // the old link's own, as it is disposed
             },
             {TransportKind::ble}, true}}) {
    SCOPED_TRACE(c.name);
    restart({.hold = "backUp"});
    addPedal({.name = "Cinder Vane", .mode = Mode::update});
    loadSwitchToNam();
    container->set(connectionStateProvider, c.connectedAtStart);
    (void)container->read(deviceServiceProvider);
    auto out = startFlash();
    // The start is now past its connect and has not yet reached the disconnect, which is the
    // window where the link's change has to count.
    ASSERT_EQ(script->calls.back(), "backUp");
    c.meanwhile(*container, *link);
    script->release.complete();
    runUntilDone(out);
    EXPECT_TRUE(out->error.empty()) << out->error;
    // A link that dropped gives no entry, one that appeared gives usb, and the rebuilt one gives
    // ble. A link remembered from the beginning of the start would get each of the three rows
    // wrong.
    EXPECT_EQ(link->disconnected, c.disconnected);
    EXPECT_EQ(askedAgainOnTheCable(), c.askedAgain) << "the flash hears whether the app was connected";
    EXPECT_EQ(state().phase, P::done);
    EXPECT_FALSE(container->read(connectionStateProvider));
    expectCleared();
  }
}

// The container closed while a step waits, at each of them: nothing of the start runs on, and
// no hook is called again.
TEST_F(FwFlashStartTest, TheContainerGoneAtAnyStepEndsTheStartQuietly) {
  for (const std::string hold : {"confirm", "connect", "tell", "backUp", "disconnect", "flash"}) {
    SCOPED_TRACE(hold);
    // "disconnect" and "flash" name no hook, so the dialogs answer at once in those two cases and
    // the wait comes later.
    restart({.connects = hold != "tell", .hold = hold}, {.holdDisconnect = hold == "disconnect"});
    // Without a pedal the flash stays in waitingPedal, which gives the container a moment to close
    // in the middle of the flash.
    if (hold != "flash") addPedal({.name = "Cinder Vane", .mode = Mode::update});
    loadSwitchToNam();
    container->set(connectionStateProvider, true);
    auto out = startFlash();
    clock.advance(1s);
    ASSERT_FALSE(out->done);
    if (hold == "flash") {
      ASSERT_EQ(state().phase, P::waitingPedal);
    }
    // Calls and sent messages are counted before the container closes, so that anything added
    // afterwards shows as a difference.
    const std::vector<std::string> calls = script->calls;
    const std::size_t sent = midi.sent().size();
    closeContainer();
    // The held step is let go after the container has closed, so the start resumes with its
    // container gone. That is the moment under test.
    script->release.complete();
    link->release.complete();
    runUntilDone(out);
    EXPECT_TRUE(out->error.empty()) << out->error;
    EXPECT_EQ(script->calls, calls);
    // Another minute of virtual time gives any timer left behind the chance to fire before the
    // cable is checked again.
    clock.advance(1min);
    EXPECT_EQ(midi.sent().size(), sent) << "nothing more went to the cable";
  }
}

// ---- the connect for the backup ----

TEST_F(FwFlashStartTest, OverBluetoothTheConnectForTheBackupNamesNoTarget) {
  std::vector<std::string> portsAsked;
  // This container lacks the overrides of begin(). The connect is called directly, and the port
  // list is replaced by one that notes who asked.
  open({fwPortsProvider.overrideWithValue(
      FwPortsFunction([&portsAsked](std::string pedal) -> QCoro::Task<std::vector<std::string>> {
        portsAsked.push_back(pedal);
        co_return {};
      }))});
  container->set(transportKindProvider, TransportKind::ble);
  auto connected = startTask(fwConnectForBackup(*container, "Cinder Vane"));
  clock.advance(1s);
  // Nothing connects here, so Cancel is what ends the wait, and the answer is false.
  container->set(fwSwitchCancelProvider, true);
  runUntilDone(connected, std::chrono::minutes(1));
  // A missing value is read as the opposite of what is expected, so a task that ended without an
  // answer fails the check.
  EXPECT_FALSE(connected->value.value_or(true));
  EXPECT_TRUE(portsAsked.empty());
}

// Connected, the Qor detection not yet finished: the connect waits, 200 ms at a time, and ends
// with the detection, after 30 s, or with the container.
TEST_F(FwFlashStartTest, TheConnectForTheBackupWaitsForTheDetectionAndEndsWithTheContainer) {
  open({});
  container->set(connectionStateProvider, true);
  auto detected = startTask(fwConnectForBackup(*container, "Cinder Vane"));
  // Five rounds of 200 ms pass with the app connected and no detection, so being connected is not
  // enough for a yes.
  clock.advance(1s);
  EXPECT_FALSE(detected->done);
  publishQor(qorStateOf(QorCapabilities{}));
  clock.advance(200ms);
  ASSERT_TRUE(detected->done);
  EXPECT_TRUE(detected->value.value_or(false));

  open({});
  container->set(connectionStateProvider, true);
  auto timedOut = startTask(fwConnectForBackup(*container, "Cinder Vane"));
  // 29800 ms is 149 rounds of 200 ms, one short of the limit. The next 200 ms reach 30 s, and the
  // answer turns to false.
  clock.advance(29800ms);
  EXPECT_FALSE(timedOut->done);
  clock.advance(200ms);
  ASSERT_TRUE(timedOut->done);
  EXPECT_FALSE(timedOut->value.value_or(true));

  open({});
  container->set(connectionStateProvider, true);
  auto gone = startTask(fwConnectForBackup(*container, "Cinder Vane"));
  clock.advance(1s);
  // The container closes in the middle of a wait. The connect must notice this when it wakes and
  // answer false without an error.
  closeContainer();
  runUntilDone(gone, std::chrono::minutes(1));
  EXPECT_TRUE(gone->error.empty()) << gone->error;
  EXPECT_FALSE(gone->value.value_or(true));
}

}  // namespace
}  // namespace zumbralo::testing
