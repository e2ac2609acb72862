// The pick of a tone offscreen, in virtual time, against the mock backend: the splash and its
// answers, the simulated picker, the wait for a sign-in window, the model picker, the error
// dialog, the slot views and the load button. Nothing leaves the process.
#include "zumbralo/ui/t3k/t3k_pick_flow.h"

#include <QDateTime>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "tests/support/task_outcome.h"
#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/user_click.h"
#include "zumbralo/platform/test_run.h"
#include "zumbralo/platform/web_links.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/t3k/t3k_attribution.h"
#include "zumbralo/t3k/t3k_service.h"
#include "zumbralo/ui/t3k/t3k_brand.h"
#include "zumbralo/ui/t3k/t3k_dialogs.h"
#include "zumbralo/ui/t3k/t3k_slot_views.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {
namespace {

using test::KitWindow;
using test_support::start;

// A sign-in window the test answers itself.
struct FakePopup final : T3kPopup {
  // The test completes this by hand. Copies share the one outcome, so an answer given here reaches
  // a result() that is already waiting on its own copy.
  Completer<T3kQuery> done;
  bool closed = false;
  int disposed = 0;
  QCoro::Task<T3kQuery> result() override {
    // Copied into the coroutine's frame, so that after the suspension the wait no longer goes
    // through this object, which may be gone by then.
    const Completer<T3kQuery> waiting = done;
    T3kQuery query = co_await waiting;
    co_return query;
  }
  // Only reports the flag. Setting it does not complete the result, just as a window the user
  // closes sends no answer.
  bool isClosed() const override { return closed; }
  // Counted rather than flagged, so that a test can tell one disposal from two.
  void dispose() override { ++disposed; }
};

struct FlowTest : testing::Test {
  KitWindow w{{900, 900}};
  std::vector<QUrl> opened;
  std::vector<std::shared_ptr<FakePopup>> popups;
  // Handed to the dialogs and widgets by reference or pointer, so it has to outlive what stands in
  // the window; the destructor sees to that order.
  std::unique_ptr<ProviderContainer> container;

  FlowTest() { make(true); }
  // Replaces the container, and with it the state its providers held. The overrides in more are
  // added after the three basic ones. A widget built on the earlier container must not be used
  // after a second call.
  void make(bool mock, std::vector<Override> more = {}) {
    // The container runs on the window's own clock, so one w.advance() moves both the dialogs and
    // whatever the providers have scheduled.
    std::vector<Override> overrides{overrideClock(w.clock), t3kMockModeProvider.overrideWithValue(mock),
                                    qorOpenLinkProvider.overrideWithValue([this](const QUrl& url) { opened.push_back(url); })};
    for (auto& o : more) overrides.push_back(std::move(o));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
  }
  ~FlowTest() override {
    // A window that never answered would hold its waiter for good.
    for (auto& popup : popups) popup->done.complete({});
    // The window goes first, because its widgets still refer to the container. The clock is
    // flushed next, while the container that pending work may use still exists, and the container
    // goes last.
    w.window.reset();
    w.clock->flush();
    container.reset();
  }

  // Expects the service to be ready as soon as the task is started. If it is not, the test is
  // marked failed but goes on with null, so a caller that dereferences the result at once would
  // crash.
  std::shared_ptr<T3kService> service() {
    auto out = start(container->future(t3kServiceProvider));
    EXPECT_TRUE(out->value);
    return out->value ? *out->value : nullptr;
  }
  // Long enough for an answer to arrive, the next dialog to fade in and a closed one to go.
  void pass() {
    // Two steps instead of one of 400 ms: what the first step starts, such as the fade of the next
    // dialog, gets the second one to run in.
    w.advance(Millis(200));
    w.advance(Millis(200));
    w.settle();
  }
  template <typename D>
  D* shown() {
    // Searches by type alone and gives the first match, or null when the window holds none, so it
    // also serves as the test for "not shown".
    return w.window->findChild<D*>();
  }
  ZumbButton* button(const char* key) { return w.window->findChild<ZumbButton*>(key); }
  // Calls the button's callback directly, without mouse events. A failed ASSERT in here returns
  // only from press(), so the calling test carries on with its next line.
  void press(const char* key) {
    ZumbButton* b = button(key);
    ASSERT_TRUE(b) << key;
    // An empty callback is how a button is disabled, and calling an empty std::function would
    // throw.
    ASSERT_TRUE(b->params().onPressed) << key;
    b->params().onPressed();
    pass();
  }
  std::string text(const char* key) {
    auto* t = w.window->findChild<KitText*>(key);
    // The marker keeps a missing widget apart from one whose text is empty.
    return t ? t->text().toStdString() : std::string("<none>");
  }
  std::vector<std::string> buttons(QWidget* in) {
    std::vector<std::string> labels;
    for (ZumbButton* b : in->findChildren<ZumbButton*>()) {
      // Visibility is asked relative to the dialog, so a button hidden inside it is left out even
      // though it still exists. The simulated picker's tone buttons are skipped as well.
      if (b->isVisibleTo(in) && !b->objectName().startsWith("t3k-mock-pick")) labels.push_back(b->params().label.toStdString());
    }
    return labels;
  }
  using Pick = std::shared_ptr<test_support::Outcome<std::optional<T3kPick>>>;
  // Returns while the pick is usually still waiting for the user: done stays false until the
  // dialogs are answered. The limit is the longest slot name the pick may give, 10 unless the test
  // passes another.
  Pick pick(QorKind kind, int slot, int limit = 10) {
    Pick out = start(t3kPickForSlotIn(w.scope, *container, kind, slot, limit));
    pass();
    return out;
  }
  // From the splash through the simulated picker's tone to the model picker.
  void toPicker(const char* tone) {
    // Needs the splash to be open. The tone is the id as text: "9002" presses the button named
    // "t3k-mock-pick-9002".
    press("t3k-splash-start");
    ASSERT_TRUE(shown<T3kMockSelectDialog>());
    press((std::string("t3k-mock-pick-") + tone).c_str());
  }
  // Counts changes of the sign-in session. It starts at 0 in a new container, so tests compare it
  // to see whether a sign-in was finished or a sign-out took place.
  int tick() { return container->read(t3kSessionTickProvider); }
};

TEST_F(FlowTest, TheSplashForAnIrSlotSignedOutAsksToSignInAndHasNoArchitecture) {
  auto out = pick(QorKind::ir, 2);
  auto* splash = shown<T3kSplashDialog>();
  ASSERT_TRUE(splash);
  // The slot number appears in the second step: slot 2 gives "User IR 2". Signed out, the first
  // step also carries the sign-in words.
  EXPECT_EQ(splash->steps(),
            (QStringList{"1. TONE3000 opens in your browser: sign in (email + code), then pick a cab IR tone.",
                         "2. Back here, choose one of its files: it is downloaded only into this app, never stored, then "
                         "loaded into User IR 2 (read back as usual).",
                         "3. The creator and the license stay shown next to the slot in this app."}));
  EXPECT_FALSE(splash->findChild<QWidget*>("t3k-architecture"));
  EXPECT_FALSE(splash->findChild<QWidget*>("t3k-redirect-note"));
  EXPECT_TRUE(splash->findChild<QWidget*>("t3k-mock-badge"));
  EXPECT_EQ(buttons(splash), (std::vector<std::string>{"Cancel", "Sign in & browse"}));
  press("t3k-splash-cancel");
  ASSERT_TRUE(out->done);
  // The outer value says that the task returned, the inner one whether it brought a pick. Here the
  // task ended normally and the inner one is empty.
  EXPECT_FALSE(*out->value);
  EXPECT_FALSE(shown<T3kMockSelectDialog>());
  // Cancelling on the splash comes before any sign-in, so the session counter has not moved.
  EXPECT_EQ(tick(), 0);
}

TEST_F(FlowTest, AnIrToneGoesFromTheSimulatedPickerThroughTheModelPickerToADownloadedPick) {
  auto out = pick(QorKind::ir, 2);
  toPicker("9002");
  EXPECT_EQ(tick(), 1);
  auto* picker = shown<T3kModelPickerDialog>();
  ASSERT_TRUE(picker);
  EXPECT_EQ(text("t3k-picker-title"), "Mock 4x12 V30 Cab (synthetic)");
  EXPECT_NE(text("t3k-picker-detail").find("2 files"), std::string::npos) << text("t3k-picker-detail");
  EXPECT_EQ(text("t3k-picker-into"), "Load into User IR 2:");
  // The index counts from 0, so this takes the second of the two files, the one named "Mock 4x12
  // V30 R121" below.
  picker->select(1);
  press("t3k-picker-download");
  ASSERT_TRUE(out->done) << "still waiting";
  ASSERT_TRUE(out->value && *out->value) << out->error;
  const T3kPick& got = **out->value;
  EXPECT_EQ(got.kind, QorKind::ir);
  EXPECT_EQ(got.tone.id, 9002);
  EXPECT_EQ(got.model.name, "Mock 4x12 V30 R121");
  EXPECT_GT(got.bytes.size(), 44u);
  // 10 is the default limit that pick() passed on.
  EXPECT_LE(got.slotName.size(), 10u);
  EXPECT_FALSE(shown<T3kBusyDialog>());
  // In mock mode the whole path stays in the app: no link was handed to the opener that the
  // fixture replaced.
  EXPECT_TRUE(opened.empty());
}

TEST_F(FlowTest, TheSplashForACloneSlotSignedInOffersSignOutDisconnectAndBrowseWithA2Chosen) {
  // This first pick is here to sign in; its result then supplies the credit stored below.
  auto first = pick(QorKind::clone, 1, 15);
  toPicker("9001");
  press("t3k-picker-download");
  ASSERT_TRUE(first->done && first->value && *first->value) << first->error;
  EXPECT_EQ((*first->value)->tone.id, 9001);
  // The architecture went with the start: A2 unless the user chose A1.
  container->notifier(t3kAttributionProvider).put(QorKind::ir, 4, (*first->value)->attributionFor("x"));

  auto out = pick(QorKind::clone, 3, 15);
  auto* splash = shown<T3kSplashDialog>();
  ASSERT_TRUE(splash);
  EXPECT_TRUE(splash->signedIn());
  EXPECT_EQ(splash->architecture(), "2");
  auto* segmented = splash->findChild<QWidget*>("t3k-architecture");
  ASSERT_TRUE(segmented);
  // The whole list is compared, so an extra button or a changed order fails too.
  EXPECT_EQ(buttons(splash), (std::vector<std::string>{"Sign out", "Disconnect TONE3000", "Cancel", "Browse TONE3000"}));
  EXPECT_EQ(splash->steps()[0].toStdString(), "1. TONE3000 opens in your browser: pick a NAM capture tone.");
  EXPECT_NE(splash->steps()[1].indexOf("converted to a Clone and loaded into User Profile 3"), -1);

  press("t3k-disconnect");
  // The same splash stays open and changes in place, which is why the pointer taken before the
  // press can still be asked.
  EXPECT_FALSE(splash->signedIn());
  EXPECT_TRUE(container->read(t3kAttributionProvider).empty());  // every slot's credit went
  EXPECT_EQ(buttons(splash), (std::vector<std::string>{"Cancel", "Sign in & browse"}));
  EXPECT_FALSE(service()->isSignedIn());
  press("t3k-splash-cancel");
  EXPECT_TRUE(out->done);
}

TEST_F(FlowTest, SignOutOnTheSplashLeavesOnlyCancelAndSignIn) {
  auto first = pick(QorKind::ir, 1);
  toPicker("9002");
  press("t3k-picker-download");
  ASSERT_TRUE(first->done);
  // Taken after the first pick has signed in, so the check further down measures the sign-out
  // alone: exactly one more.
  const int before = tick();
  // This pick is never answered. The test ends with its splash open and leaves the rest to the
  // fixture's destructor.
  auto out = pick(QorKind::ir, 1);
  auto* splash = shown<T3kSplashDialog>();
  ASSERT_TRUE(splash && splash->signedIn());
  press("t3k-sign-out");
  EXPECT_EQ(buttons(splash), (std::vector<std::string>{"Cancel", "Sign in & browse"}));
  EXPECT_EQ(tick(), before + 1);
  EXPECT_FALSE(service()->isSignedIn());
  // The step line now asks to sign in again.
  EXPECT_NE(splash->steps()[0].indexOf("sign in (email + code), then "), -1);
}

TEST_F(FlowTest, ASplashDismissedBesideItEndsWithoutAPick) {
  auto out = pick(QorKind::ir, 1);
  auto* layer = DialogLayer::enclosing(shown<T3kSplashDialog>());
  ASSERT_TRUE(layer);
  // The point (3, 3) lies in the corner of the layer, outside the dialog in its middle, so the
  // click counts as one beside it.
  QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(3, 3));
  pass();
  ASSERT_TRUE(out->done);
  EXPECT_FALSE(*out->value);
  EXPECT_FALSE(shown<T3kSplashDialog>());
}

TEST_F(FlowTest, CloseCancelInTheSimulatedPickerEndsSilently) {
  auto out = pick(QorKind::ir, 1);
  press("t3k-splash-start");
  // Closing the simulated picker is an answer too. It is processed like the others: the counter
  // goes to 1 and the pending state is removed, but no tone comes out and no error is shown.
  press("t3k-mock-close");
  ASSERT_TRUE(out->done);
  EXPECT_FALSE(*out->value);
  EXPECT_FALSE(w.window->findChild<QWidget*>("t3k-error"));
  EXPECT_EQ(tick(), 1);
  EXPECT_FALSE(service()->tokens()->pendingState());
}

TEST_F(FlowTest, AToneWithoutAUsableFileOffersBrowsingAgainAndOkEnds) {
  auto out = pick(QorKind::ir, 1);
  toPicker("9003");
  ASSERT_TRUE(w.window->findChild<QWidget*>("t3k-error"));
  EXPECT_EQ(text("t3k-error-title"), "No usable file in this tone");
  // Browsing again leads back to the splash within the same pick, so out is still waiting and the
  // whole round can be repeated.
  press("t3k-error-browse");
  auto* splash = shown<T3kSplashDialog>();
  ASSERT_TRUE(splash);
  // The last button is the one that goes on. It reads "Browse" instead of "Sign in & browse"
  // because the failed tone did not sign the user out.
  EXPECT_EQ(buttons(splash).back(), "Browse TONE3000");  // the tokens stayed
  toPicker("9003");
  press("t3k-error-ok");
  ASSERT_TRUE(out->done);
  EXPECT_FALSE(*out->value);
  EXPECT_FALSE(shown<T3kSplashDialog>());
}

TEST_F(FlowTest, BrowseInTheModelPickerShowsTheSplashAgainAndADismissedPickerEnds) {
  auto out = pick(QorKind::ir, 1);
  toPicker("9002");
  press("t3k-picker-browse");
  auto* splash = shown<T3kSplashDialog>();
  ASSERT_TRUE(splash);
  EXPECT_EQ(buttons(splash).back(), "Browse TONE3000");
  toPicker("9002");
  auto* layer = DialogLayer::enclosing(shown<T3kModelPickerDialog>());
  ASSERT_TRUE(layer);
  // A click beside the model picker ends the pick as a whole; only its browse button leads back to
  // the splash.
  QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(3, 3));
  pass();
  ASSERT_TRUE(out->done);
  EXPECT_FALSE(*out->value);
  EXPECT_FALSE(w.window->findChild<QWidget*>("t3k-error"));
}

TEST_F(FlowTest, TheFlowGoesOnWhenTheDialogThatStartedItCloses) {
  // A dialog of the caller's, from which the pick starts.
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [](ZumbDialogRoute<bool>) {
    // Carries an object name so that the test can find a widget inside the dialog again and start
    // the pick from there.
    auto* content = new QWidget;
    content->setObjectName("caller");
    content->setMinimumSize(200, 100);
    return new ZumbDialog(content, {});
  };
  auto caller = start(showZumbDialog<bool>(build, w.content));
  pass();
  QWidget* inside = w.window->findChild<QWidget*>("caller");
  ASSERT_TRUE(inside);
  // Goes through t3kPickForSlot, which is given a widget inside the caller's dialog. The pick must
  // not depend on that widget's life, whereas t3kPickForSlotIn ends when the context it was given
  // goes.
  Pick out = start(t3kPickForSlot(inside, *container, QorKind::ir, 5, 10));
  pass();
  // Removes the caller's layer from beneath the splash. That toPicker() can still press the
  // splash's button afterwards shows that the pick went on.
  DialogLayer::enclosing(inside)->pop();
  pass();
  EXPECT_TRUE(caller->done);
  toPicker("9002");
  press("t3k-picker-download");
  ASSERT_TRUE(out->done);
  ASSERT_TRUE(*out->value);
}

// The pick runs on the context it was given: once that goes, the pick ends with none at its next
// step, whatever the user answers in the dialog still open, and shows nothing more.
TEST_F(FlowTest, APickWhoseContextGoesAtAnyStepEndsWithNoneAndShowsNothingMore) {
  struct Case {
    const char* what;
    // Leads from the open splash to the step under test, using the fixture's usual presses.
    std::function<void()> reach;
    const char* answer;  // pressed once the context went
  };
  // Each case stops at a different dialog. The splash is already open when reach runs, so the
  // first one has nothing to do.
  const std::vector<Case> cases = {
      {"the splash", [] {}, "t3k-splash-start"},
      {"the simulated picker", [this] { press("t3k-splash-start"); }, "t3k-mock-pick-9002"},
      {"the model picker", [this] { toPicker("9002"); }, "t3k-picker-download"},
      {"the failure", [this] { toPicker("9003"); }, "t3k-error-browse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new container for each case, so that it starts signed out with the counter at 0, whatever
    // the case before it did. The window is shared by them all.
    make(true);
    // The QPointer turns null when the widget is destroyed, which lets the test prove that the
    // context is really gone before it answers.
    QPointer<QWidget> context = new QWidget(w.content);
    Pick out = start(t3kPickForSlotIn(context, *container, QorKind::ir, 1, 10));
    pass();
    c.reach();
    // Read after the step was reached: at the model picker the sign-in is already finished and the
    // count is 1, so only a change from here on would be wrong.
    const int ticked = tick();
    context->deleteLater();
    w.settle();
    ASSERT_FALSE(context);
    ZumbButton* answer = button(c.answer);
    ASSERT_TRUE(answer) << "the dialog stays open";
    // A real click instead of press(), so the answer takes the way a user's would through the
    // dialog left open.
    EXPECT_TRUE(test::userClick(answer).released);
    pass();
    ASSERT_TRUE(out->done);
    EXPECT_TRUE(out->error.empty()) << out->error;
    // Both forms are accepted: a task without a value and one that returned an empty pick.
    EXPECT_FALSE(out->value && *out->value) << "no pick";
    // A layer on its way out may still be a child of the window, so the check is that each one is
    // closing, not that none is left.
    for (DialogLayer* layer : w.window->findChildren<DialogLayer*>()) {
      EXPECT_TRUE(layer->closing()) << "nothing more is shown";
    }
    EXPECT_EQ(tick(), ticked) << "no sign-in finished";
  }
}

TEST_F(FlowTest, ADownloadThatFailsItsFileTestShowsUnexpectedFile) {
  auto backend = std::make_shared<T3kMockBackend>();
  // Stands between the service and the mock backend. Requests are passed on unchanged, so the
  // sign-in and the lists work as usual and the flow gets as far as the download.
  auto spoiled = std::make_shared<InProcessHttpClient>([backend](HttpRequest request) -> QCoro::Task<HttpResult> {
    HttpResult result = co_await backend->client()->send(std::move(request));
    // Only a body that starts with "RIFF", the mark of a WAV file, is replaced. A failure has no
    // HttpResponse in it, so get_if gives null and it passes through.
    if (auto* response = std::get_if<HttpResponse>(&result); response && response->body.startsWith("RIFF")) {
      response->body = "not a wave file at all, but long enough to be read as one if nobody looked";
    }
    co_return result;
  });
  // The service is built on the container's own token store and keeps the mock backend; only the
  // HTTP client differs from the ordinary mock set-up.
  make(true, {t3kServiceProvider.overrideWith([backend, spoiled](Ref& ref) -> QCoro::Task<std::shared_ptr<T3kService>> {
    auto tokens = ref.read(t3kTokenStoreProvider);
    co_return std::make_shared<T3kService>(t3kMockConfig(), spoiled, tokens, backend, nullptr);
  })});
  auto out = pick(QorKind::ir, 1);
  toPicker("9002");
  press("t3k-picker-download");
  EXPECT_EQ(text("t3k-error-title"), "Unexpected file");
  EXPECT_EQ(text("t3k-error-text"), "The downloaded TONE3000 file is not a WAV impulse response.");
  // This failure offers OK alone, unlike a tone with no usable file, which also offers to browse
  // again.
  EXPECT_FALSE(button("t3k-error-browse"));
  press("t3k-error-ok");
  ASSERT_TRUE(out->done);
  EXPECT_FALSE(*out->value);
}

TEST_F(FlowTest, AServiceWithoutAKeyShowsTheNotSetUpText) {
  // Without mock mode and without a key the pick ends up at a message before any splash.
  make(false);
  auto out = pick(QorKind::ir, 1);
  EXPECT_EQ(text("qor-message-title"), "TONE3000 not set up") << "message keys";
  const std::string body = text("qor-message-text");
  // rfind with position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(body.rfind("TONE3000 is not configured for this copy of the app", 0), 0u) << body;
  EXPECT_NE(body.find("\"t3k_config.json\""), std::string::npos);
  EXPECT_NE(body.find("\n\nTo try the flow without a key, open the app with ?t3kmock=1."), std::string::npos);
}

TEST_F(FlowTest, ARedirectReplyIsFinishedOnTheMainPageAndTheNextPickResumesAtTheModelPicker) {
  auto svc = service();
  // Begins a sign-in for IR slot 3 as the redirect way does. The state inside the returned address
  // is what the reply has to repeat.
  const QUrl authorize = svc->startRedirect(QorKind::ir, std::string("2"), 3);
  const std::string state = QUrlQuery(authorize).queryItemValue("state").toStdString();
  // The test plays the returning page and stores the reply itself. It carries the state read above
  // and tone 9002, which the later pick then shows.
  svc->tokens()->pendingKeyValue().set("t3k_pending_callback", "?code=" + std::string(kT3kMockCode) + "&state=" + state + "&tone_id=9002");
  // The stamp comes from the system clock in milliseconds, not from the window's virtual one.
  svc->tokens()->pendingKeyValue().set("t3k_pending_callback_at", std::to_string(QDateTime::currentMSecsSinceEpoch()));
  ASSERT_TRUE(svc->hasRedirectReply());
  useT3kRedirectResume(w.content, *container);
  useT3kRedirectResume(w.content, *container);  // once per page
  pass();
  EXPECT_EQ(text("qor-message-title"), "TONE3000: tone picked");
  EXPECT_EQ(text("qor-message-text"),
            "You are signed in to TONE3000. Connect the pedal (or start the demo), then press From TONE3000 on User IR 3 to "
            "load the tone you picked.");
  // One layer after two calls: the second call did not put up a message of its own.
  EXPECT_EQ(w.window->findChildren<DialogLayer*>().size(), 1u);
  EXPECT_EQ(tick(), 1);
  press("qor-message-ok");

  // The kind and the slot are those the redirect was started for, so the waiting tone belongs to
  // this pick.
  auto out = pick(QorKind::ir, 3);
  EXPECT_FALSE(shown<T3kSplashDialog>()) << "the resumed sign-in skips the splash";
  ASSERT_TRUE(shown<T3kModelPickerDialog>());
  EXPECT_EQ(text("t3k-picker-title"), "Mock 4x12 V30 Cab (synthetic)");
  press("t3k-picker-download");
  ASSERT_TRUE(out->done && out->value && *out->value);
  EXPECT_EQ((*out->value)->tone.id, 9002);
}

// The sign-in window outside mock mode: the run must not be marked a test run for a window to
// open at all.
struct WindowFlowTest : FlowTest {
  WindowFlowTest() {
    // The marker is an environment variable and so holds for the whole process; the destructor has
    // to put it back for the tests that follow.
    qunsetenv(kTestRunMarker);
    make(false, {t3kServiceProvider.overrideWith([this](Ref& ref) -> QCoro::Task<std::shared_ptr<T3kService>> {
      // Every request fails, so these tests can go as far as the wait for the window and no
      // further.
      auto http = std::make_shared<InProcessHttpClient>([](HttpRequest) -> QCoro::Task<HttpResult> {
        co_return HttpResult(HttpFailure{HttpFailure::Kind::transport, "no route"});
      });
      co_return std::make_shared<T3kService>(
          T3kConfig("client", "helvaranqor://t3k-callback", "https://api.example.net/api/v1"), http,
          ref.read(t3kTokenStoreProvider), nullptr, [this](const QUrl&) {
            // Each opened window is kept in the fixture, so a test can answer or close it and the
            // destructor can release a waiter that is left.
            popups.push_back(std::make_shared<FakePopup>());
            return popups.back();
          });
    })});
  }
  ~WindowFlowTest() override { qputenv(kTestRunMarker, "1"); }
};

TEST_F(WindowFlowTest, CancelInTheWaitDisposesTheWindowAndClearsThePendingSignIn) {
  auto out = pick(QorKind::ir, 1);
  press("t3k-splash-start");
  auto* wait = shown<T3kWaitDialog>();
  ASSERT_TRUE(wait);
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_TRUE(service()->tokens()->pendingState());
  EXPECT_EQ(text("t3k-wait-title"), "Waiting for TONE3000…");
  EXPECT_FALSE(wait->seemsClosed());
  popups[0]->closed = true;
  // The wait dialog looks at the window once per tick, so the closed flag is noticed only after
  // one has passed.
  w.advance(T3kWaitDialog::tick);
  EXPECT_TRUE(wait->seemsClosed());
  EXPECT_EQ(text("t3k-wait-body").rfind("The TONE3000 window seems closed.", 0), 0u);
  // A window that seems closed changes the text but does not end the wait; it takes the user's
  // Cancel to do that.
  press("t3k-wait-cancel");
  ASSERT_TRUE(out->done);
  EXPECT_FALSE(*out->value);
  EXPECT_EQ(popups[0]->disposed, 1);
  EXPECT_FALSE(service()->tokens()->pendingState());
}

TEST_F(WindowFlowTest, AResultWhileTheWaitIsOpenClosesItWithTheQuery) {
  auto popup = std::make_shared<FakePopup>();
  // Registered like an opened window, so the destructor completes it a second time after the
  // answer given below. complete() has to accept that.
  popups.push_back(popup);
  std::function<QWidget*(ZumbDialogRoute<T3kQuery>)> build = [popup](ZumbDialogRoute<T3kQuery> route) {
    return new T3kDialogFrame(new T3kWaitDialog(popup, route), T3kWaitDialog::maxWidth);
  };
  auto out = start(showZumbDialog<T3kQuery>(build, w.scope));
  pass();
  ASSERT_TRUE(shown<T3kWaitDialog>());
  // Nobody presses a button here: the window's answer alone closes the dialog and becomes its
  // result.
  popup->done.complete({{"state", "s"}, {"code", "c"}, {"tone_id", "9"}});
  pass();
  ASSERT_TRUE(out->done);
  ASSERT_TRUE(out->value && *out->value);
  EXPECT_EQ(**out->value, (T3kQuery{{"state", "s"}, {"code", "c"}, {"tone_id", "9"}}));
  EXPECT_FALSE(shown<T3kWaitDialog>());
}

TEST(T3kDialogTexts, CountsDetailsAndTheSimulatedPickersFormat) {
  // The noun follows the kind, "model" for a clone and "file" for an IR, and takes its plural from
  // 2 on.
  const struct {
    std::size_t count;
    QorKind kind;
    const char* text;
  } counts[] = {{1, QorKind::clone, "1 model"}, {2, QorKind::clone, "2 models"}, {1, QorKind::ir, "1 file"},
                {3, QorKind::ir, "3 files"}};
  for (const auto& c : counts) EXPECT_EQ(t3kModelCount(c.count, c.kind).toStdString(), c.text);
  EXPECT_EQ(t3kModelDetail(T3kModel{}), "");
  T3kModel sized;
  sized.size = "Standard";
  sized.architectureVersion = "2";
  // The parts are joined with a dot and the version gets an "A" in front: "Standard" and "2" give
  // "Standard · A2". A model with neither gives an empty text, with no stray separator.
  EXPECT_EQ(t3kModelDetail(sized), "Standard · A2");
  T3kTone tone;
  tone.format = "ir";
  tone.gear = "Amp";
  EXPECT_EQ(t3kToneDetail(tone, 1, QorKind::ir).toStdString(), t3kFormatLabel("ir") + " · Amp · 1 file");
  EXPECT_EQ(t3kErrorTitle(T3kErrorKind::rateLimited), "TONE3000 is busy");
  EXPECT_EQ(t3kErrorTitle(T3kErrorKind::stateMismatch), "TONE3000 sign-in not completed");
}

TEST_F(FlowTest, TheSimulatedPickerWithoutAFormatSaysAnyAndItsFaultReachesTheBackend) {
  auto mock = std::make_shared<T3kMockBackend>();
  std::function<QWidget*(ZumbDialogRoute<T3kQuery>)> build = [mock](ZumbDialogRoute<T3kQuery> route) {
    // The address names no format, which the note must show as "any". Its state "abc" has to come
    // back unchanged in the result.
    return new T3kDialogFrame(new T3kMockSelectDialog(QUrl("https://t3k-mock.invalid/select?state=abc&prompt=login"), mock,
                                                      route),
                              T3kMockSelectDialog::maxWidth);
  };
  auto out = start(showZumbDialog<T3kQuery>(build, w.scope));
  pass();
  EXPECT_EQ(text("t3k-mock-select-note"),
            "Simulated TONE3000 Select (format=any, prompt=login). Synthetic samples, nothing is downloaded from TONE3000.");
  EXPECT_NE(text("t3k-mock-tone-9001"), "<none>");
  press("t3k-mock-pick-9001");
  ASSERT_TRUE(out->done && out->value && *out->value);
  EXPECT_EQ(**out->value, (T3kQuery{{"code", std::string(kT3kMockCode)}, {"state", "abc"}, {"tone_id", "9001"}}));
}

T3kModel named(std::string name) {
  T3kModel model;
  model.name = std::move(name);
  return model;
}

TEST_F(FlowTest, AModelWithoutSizeOrVersionShowsAnEmptyDetailAndTheFirstIsSelected) {
  T3kTone tone;
  tone.title = "Tone";
  tone.format = "nam";
  std::function<QWidget*(ZumbDialogRoute<T3kPickerResult>)> build = [tone](ZumbDialogRoute<T3kPickerResult> route) {
    return new T3kDialogFrame(new T3kModelPickerDialog({.tone = tone,
                                                        .models = {named("Plain"), named("Second")},
                                                        .kind = QorKind::clone,
                                                        .slotNumber = 4},
                                                       route),
                              T3kModelPickerDialog::maxWidth);
  };
  auto out = start(showZumbDialog<T3kPickerResult>(build, w.scope));
  pass();
  auto* picker = shown<T3kModelPickerDialog>();
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->selected(), 0u);
  auto* row = picker->findChild<QWidget*>("t3k-model-row-0");
  ASSERT_TRUE(row);
  // Looked up inside the row, because the rows give their detail texts the same object name.
  EXPECT_EQ(row->findChild<KitText*>("t3k-model-detail")->text(), "");
  QTest::mouseClick(picker->findChild<QWidget*>("t3k-model-row-1"), Qt::LeftButton);
  EXPECT_EQ(picker->selected(), 1u);
  press("t3k-picker-download");
  ASSERT_TRUE(out->done && out->value && *out->value);
  // The result is a variant, and std::get throws if the dialog ended in another way than with a
  // chosen model.
  EXPECT_EQ(std::get<T3kPickModel>(**out->value).model.name, "Second");
}

// ---- slot views and load button ----

T3kPick plexiPick() {
  // Fills in only what the credit needs; the downloaded bytes and the proposed slot name keep
  // their defaults.
  T3kPick pick;
  pick.kind = QorKind::ir;
  pick.tone.id = 9002;
  pick.tone.title = "Mock Cab";
  pick.tone.license = "cc-by";
  pick.model.name = "SM57";
  return pick;
}

TEST_F(FlowTest, TheSlotPanelShowsTheCreditOnlyWhileTheSlotKeepsItsName) {
  // Records the credit for IR slot 2 together with the name the slot had then. The outcome is
  // dropped, so the test counts on the task finishing at once.
  start(t3kRemember(*container, plexiPick(), 2, "Mock Cab"));
  auto* row = new QWidget;
  row->setMinimumSize(260, 40);
  auto* kept = w.add(new T3kSlotPanelControl(
      {.kind = QorKind::ir, .slotNumber = 2, .slotName = "Mock Cab", .onLoad = [] {}, .row = row}, *container));
  EXPECT_TRUE(row->isVisible()) << "the slot's own buttons show";
  EXPECT_GE(kept->width(), 260) << "the panel is as wide as its row";
  EXPECT_EQ(kept->geometry().height(), T3kSlotPanelControl::height);
  EXPECT_EQ(kept->loadButton()->y(), 2);
  ASSERT_TRUE(kept->attribution());
  // QRect::bottom() is the last row inside, one less than top plus height, hence the + 1. The
  // credit thus ends 2 units above the panel's lower edge, matching the 2 above the button.
  EXPECT_EQ(kept->attribution()->geometry().bottom() + 1, T3kSlotPanelControl::height - 2);
  auto* renamed = w.add(new T3kSlotPanelControl(
      {.kind = QorKind::ir, .slotNumber = 2, .slotName = "Other", .onLoad = [] {}}, *container), {20, 200});
  // The slot now bears another name than the remembered one, so the tone is no longer taken to be
  // in it and the credit is hidden.
  EXPECT_FALSE(renamed->attribution());
  EXPECT_EQ(container->read(t3kAttributionProvider).count("ir:2"), 1u);  // the entry stays
  auto* line = w.add(new T3kSlotAttributionLine(QorKind::ir, 2, std::string("Mock Cab"), *container), {20, 400});
  EXPECT_TRUE(line->attribution());
  EXPECT_LE(line->sizeHint().width(), T3kSlotAttributionLine::maxWidth + T3kSlotAttributionLine::gap);
  auto* none = w.add(new T3kSlotAttributionLine(QorKind::ir, 3, std::string("Mock Cab"), *container), {20, 450});
  // Slot 3 has no entry even though the name matches. The line then asks for no room at all in a
  // layout.
  EXPECT_EQ(none->sizeHint(), QSize(0, 0));
  // Neither widget is told about this; both must notice the removed entry through the container
  // and drop their credit.
  start(t3kForgetSlot(*container, QorKind::ir, 2));
  w.settle();
  EXPECT_FALSE(kept->attribution());
  EXPECT_FALSE(line->attribution());
}

TEST_F(FlowTest, ADisabledLoadButtonIgnoresTapsAndAnEnabledOneRunsOnRelease) {
  // Empty parameters mean no callback, which disables the button but leaves it visible.
  auto* disabled = w.add(new T3kLoadButton({}, *container));
  EXPECT_TRUE(disabled->entryVisible());
  QTest::mousePress(disabled, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(disabled->pressed());
  QTest::mouseRelease(disabled, Qt::LeftButton, {}, QPoint(5, 5));
  int runs = 0;
  auto* enabled = w.add(new T3kLoadButton({.onPressed = [&runs] { ++runs; }}, *container), {20, 100});
  EXPECT_EQ(enabled->height(), 30);
  QTest::mousePress(enabled, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(enabled->pressed());
  // Pressing only marks the button; the callback runs once, when it is released.
  EXPECT_EQ(runs, 0);
  QTest::mouseRelease(enabled, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(enabled->pressed());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(enabled->accessibleName(), "Load from TONE3000");
}

TEST_F(FlowTest, InATestRunTheLoadEntryShowsOnlyInMockMode) {
  EXPECT_TRUE(t3kEntryVisible(*container));
  make(false);
  EXPECT_FALSE(t3kEntryVisible(*container));
  // The callback is set, so the button is hidden because of the mode and not because it is
  // disabled.
  auto* hidden = w.add(new T3kLoadButton({.onPressed = [] {}}, *container));
  EXPECT_FALSE(hidden->entryVisible());
  EXPECT_EQ(hidden->sizeHint(), QSize(0, 0));
}

}  // namespace
}  // namespace zumbralo
