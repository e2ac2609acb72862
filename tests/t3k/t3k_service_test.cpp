/*
 * Exercises a sign-in from start to usable file: starting stores a pending state, verifier and
 * flow and opens a window; finishing checks the reply against them, exchanges the code and answers
 * a tone id; the download is then checked and named for the slot. The service, the token store and
 * the backend share one fixture, with a settable clock and a client that records requests. A start
 * has to come before each finish, since the reply must repeat the state just stored. Resume
 * records and waiting replies cover sign-ins that come back by redirect.
 */
#include "zumbralo/t3k/t3k_service.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "tests/support/task_outcome.h"

namespace zumbralo {
namespace {

using test_support::start;

// A popup that never answers, for the flows that only need a window to exist.
class StillPopup final : public T3kPopup {
 public:
  // The wait holds its own copy of the completer in the coroutine frame, so once suspended it does
  // not reach into the popup, which may be destroyed first.
  QCoro::Task<T3kQuery> result() override {
    const Completer<T3kQuery> never = never_;
    T3kQuery query = co_await never;
    co_return query;
  }

 private:
  Completer<T3kQuery> never_;
};

std::shared_ptr<T3kPopup> stillPopup(const QUrl&) { return std::make_shared<StillPopup>(); }

// Members are built from top to bottom and the service takes nearly all of them, so it stands
// last. The lambdas capture the fixture itself and read its members when they are called.
struct ServiceFixture : testing::Test {
  QDateTime now = QDateTime::fromMSecsSinceEpoch(1'765'000'000'000);
  // Reads now at each call and is handed to both the store and the service, so changing now moves
  // time for the two together.
  WallClock clock = [this] { return now; };
  std::shared_ptr<T3kMockBackend> backend = std::make_shared<T3kMockBackend>();
  std::vector<QUrl> requests;
  // Sits between the service and the mock backend and notes each address before passing the
  // request on, so a test can prove that a step sent nothing.
  std::shared_ptr<HttpClient> counting = std::make_shared<InProcessHttpClient>(
      [this](HttpRequest request) -> QCoro::Task<HttpResult> { return forward(backend->client(), &requests, std::move(request)); });
  std::shared_ptr<T3kTokenStore> tokens = std::make_shared<T3kTokenStore>(t3kSessionKeyValue(), t3kSessionKeyValue(), clock);
  std::vector<QUrl> opened;
  // The opener keeps the authorize address, which is where the tests find the state that a reply
  // has to carry; opened.back() belongs to the latest start.
  T3kService service{t3kMockConfig(), counting, tokens, backend,
                     [this](const QUrl& url) {
                       opened.push_back(url);
                       return stillPopup(url);
                     },
                     clock};

  // Static, with the target client passed by value, so the coroutine frame keeps that client alive
  // while it waits. The list is a plain pointer and has to outlive the request.
  static QCoro::Task<HttpResult> forward(std::shared_ptr<HttpClient> to, std::vector<QUrl>* seen, HttpRequest request) {
    seen->push_back(request.url);
    HttpResult result = co_await to->send(std::move(request));
    co_return result;
  }

  // Starts a sign-in and answers the reply as the service would send it back.
  T3kQuery replyTo(const QUrl& authorize, std::optional<std::string> code, std::optional<std::string> toneId) {
    // The state is read back from the authorize address, just as the remote side would see it;
    // at() throws if the address lacks one.
    const T3kQuery asked = t3kQueryOf(authorize.toString().toStdString());
    T3kQuery reply{{"state", asked.at("state")}};
    if (code) reply["code"] = *code;
    if (toneId) reply["tone_id"] = *toneId;
    return reply;
  }

  // Runs the whole flow instead of planting tokens, so afterwards the store holds a real pair from
  // the backend and the pending sign-in has been used up.
  void signIn() {
    service.startSelect(QorKind::clone, std::nullopt);
    const auto out = start(service.finish(replyTo(opened.back(), std::string(kT3kMockCode), "9001")));
    ASSERT_TRUE(out->value) << out->error;
  }

  // True if either part is left, so asserting false demands that both the state and the flow are
  // gone. The verifier is not looked at.
  bool hasPending() { return tokens->pendingState().has_value() || tokens->pendingFlow().has_value(); }
};

TEST_F(ServiceFixture, StartingASignInStoresTheFlowAndOpensTheWindow) {
  const std::shared_ptr<T3kPopup> popup = service.startSelect(QorKind::clone, std::string("WaveNet"));
  ASSERT_TRUE(popup);
  ASSERT_EQ(opened.size(), 1u);
  const T3kQuery asked = t3kQueryOf(opened[0].toString().toStdString());
  // The slot kind sets the format that is asked for: a clone slot asks for "nam", an impulse
  // response slot for "ir".
  EXPECT_EQ(asked.at("format"), "nam");
  EXPECT_EQ(asked.at("architecture"), "WaveNet");
  EXPECT_EQ(tokens->pendingState(), asked.at("state"));
  EXPECT_EQ(nlohmann::json::parse(*tokens->pendingFlow()), (nlohmann::json{{"kind", "clone"}, {"architecture", "WaveNet"}}));
  // 64 characters lie within the 43 to 128 that PKCE allows.
  EXPECT_EQ(tokens->pendingVerifier()->size(), 64u);

  // A second start replaces the first one's flow as a whole: the architecture stored before must
  // not show up in the new record.
  service.startSelect(QorKind::ir, std::nullopt);
  EXPECT_EQ(t3kQueryOf(opened[1].toString().toStdString()).at("format"), "ir");
  EXPECT_EQ(nlohmann::json::parse(*tokens->pendingFlow()), (nlohmann::json{{"kind", "ir"}}));
  EXPECT_FALSE(service.isSignedIn());
  EXPECT_TRUE(service.isAvailable());  // mock mode
}

TEST_F(ServiceFixture, AStartThatCannotGoOnLeavesNoPendingSignIn) {
  // The opener passed to this call takes the place of the service's own, and its null result
  // stands for a blocked window.
  const auto blocked = [&] { service.startSelect(QorKind::ir, std::nullopt, [](const QUrl&) { return std::shared_ptr<T3kPopup>(); }); };
  try {
    blocked();
    FAIL() << "no window, yet started";
  } catch (const T3kException& e) {
    EXPECT_EQ(e.kind(), T3kErrorKind::popupBlocked);
    EXPECT_STREQ(e.what(), "The browser blocked the TONE3000 window. Allow pop-ups for this site and try again.");
  }
  // The flow is stored for a start that goes ahead; one that fails must not leave a state behind
  // that a later reply could match.
  EXPECT_FALSE(hasPending());

  T3kService unconfigured(T3kConfig("", "helvaranqor://t3k-callback", "https://t3k.example.com/api/v1"), counting, tokens,
                          nullptr, stillPopup, clock);
  EXPECT_FALSE(unconfigured.isAvailable());
  try {
    unconfigured.startSelect(QorKind::clone, std::nullopt);
    FAIL() << "started without a client id";
  } catch (const T3kException& e) {
    EXPECT_EQ(e.kind(), T3kErrorKind::notConfigured);
  }
  EXPECT_FALSE(hasPending());
}

TEST_F(ServiceFixture, FinishingExchangesTheCodeAndAnswersTheTone) {
  service.startSelect(QorKind::clone, std::nullopt);
  const auto out = start(service.finish(replyTo(opened.back(), std::string(kT3kMockCode), "9001")));
  ASSERT_TRUE(out->value) << out->error;
  EXPECT_EQ(*out->value, 9001);
  EXPECT_TRUE(service.isSignedIn());
  EXPECT_FALSE(hasPending());
}

TEST_F(ServiceFixture, RepliesThatDoNotSignInFailAndLeaveNoPendingSignIn) {
  // The reply is a function because its state is known only after startSelect has run inside the
  // loop. signedIn says whether a finished sign-in comes before the one under test.
  struct Case {
    const char* name;
    std::function<T3kQuery(ServiceFixture&)> reply;
    bool signedIn;
    T3kErrorKind kind;
    std::string message;
  };
  // Without a code, the outcome depends on what is already stored: a tone alone is enough only for
  // a signed-in user. The cancelled row carries a tone id as well, so the cancel mark has to win
  // over it. The last row has a valid code, which must not rescue a wrong state.
  const std::vector<Case> cases = {
      {"tone without code, not signed in", [](ServiceFixture& f) { return f.replyTo(f.opened.back(), std::nullopt, "9001"); },
       false, T3kErrorKind::notSignedIn, "TONE3000 did not sign you in. Please try again."},
      {"cancelled",
       [](ServiceFixture& f) {
         T3kQuery q = f.replyTo(f.opened.back(), std::nullopt, "9001");
         q["canceled"] = "true";
         return q;
       },
       true, T3kErrorKind::cancelled, "No tone selected on TONE3000."},
      {"no tone", [](ServiceFixture& f) { return f.replyTo(f.opened.back(), std::nullopt, std::nullopt); }, true,
       T3kErrorKind::cancelled, "No tone selected on TONE3000."},
      {"another state", [](ServiceFixture&) { return T3kQuery{{"state", "other"}, {"code", std::string(kT3kMockCode)}}; },
       false, T3kErrorKind::stateMismatch,
       "The TONE3000 reply does not belong to this sign-in (state mismatch). Nothing was done: please try again."},
  };
  for (const Case& c : cases) {
    // Cleared first, since a sign-in from an earlier row would otherwise carry over and change the
    // result of the rows that expect none.
    tokens->clear();
    if (c.signedIn) signIn();
    // Comes after signIn, so that opened.back() and the stored state belong to this start and not
    // to the finished one.
    service.startSelect(QorKind::ir, std::nullopt);
    const auto out = start(service.finish(c.reply(*this)));
    ASSERT_TRUE(out->errorAs<T3kException>()) << c.name;
    EXPECT_EQ(out->errorAs<T3kException>()->kind(), c.kind) << c.name;
    EXPECT_EQ(out->error, c.message) << c.name;
    EXPECT_FALSE(hasPending()) << c.name;
  }
}

TEST_F(ServiceFixture, AToneWithoutACodeNeedsNoTokenRequestWhileSignedIn) {
  signIn();
  service.startSelect(QorKind::ir, std::nullopt);
  // Taken after the sign-in, whose own exchange was counted, so the comparison below covers the
  // second finish alone.
  const std::size_t before = requests.size();
  const auto out = start(service.finish(replyTo(opened.back(), std::nullopt, "9002")));
  ASSERT_TRUE(out->value) << out->error;
  EXPECT_EQ(*out->value, 9002);
  EXPECT_EQ(requests.size(), before);
}

TEST_F(ServiceFixture, ACodeAfterTenMinutesIsAStateMismatch) {
  service.startSelect(QorKind::clone, std::nullopt);
  const T3kQuery reply = replyTo(opened.back(), std::string(kT3kMockCode), "9001");
  // Exactly 600 seconds, so the limit itself already counts as too late. The reply carries the
  // right state, which leaves its age as the cause of the mismatch.
  now = now.addSecs(10 * 60);
  const auto out = start(service.finish(reply));
  ASSERT_TRUE(out->errorAs<T3kException>());
  EXPECT_EQ(out->errorAs<T3kException>()->kind(), T3kErrorKind::stateMismatch);
  EXPECT_EQ(out->error,
            "The TONE3000 reply does not belong to this sign-in (state mismatch). Nothing was done: please try again.");
  // The age is judged before the exchange, so the code is never sent.
  EXPECT_TRUE(requests.empty());
  EXPECT_FALSE(service.isSignedIn());
}

TEST_F(ServiceFixture, ALostVerifierIsAnExpiredSignIn) {
  service.startSelect(QorKind::clone, std::nullopt);
  const T3kQuery reply = replyTo(opened.back(), std::string(kT3kMockCode), "9001");
  // Removes just the verifier. The state still matches, so the flow gets past that check and fails
  // with its own message, though under the same error kind.
  tokens->pendingKeyValue().remove("t3k_code_verifier");
  const auto out = start(service.finish(reply));
  EXPECT_EQ(out->error, "The TONE3000 sign-in expired in this tab: please try again.");
  EXPECT_EQ(out->errorAs<T3kException>()->kind(), T3kErrorKind::stateMismatch);
  EXPECT_FALSE(hasPending());
}

TEST(T3kFiles, TheCheckTakesOnlyFilesTheSlotCanUse) {
  // Zero bytes with the two tags a WAV file needs at offsets 0 and 8; the size must be at least
  // 12, or the second replace would lie past the end.
  const auto wav = [](int size) {
    QByteArray bytes(size, '\0');
    bytes.replace(0, 4, "RIFF");
    bytes.replace(8, 4, "WAVE");
    return bytes;
  };
  // A WAV file needs more than the 44 bytes of a plain header, so 45 pass and 44 do not. A model
  // must be a JSON object whose architecture is text. In the UTF-8 row, 0xC3 opens a two-byte
  // character but a quote follows. The last row is well-formed JSON with 100,000 nested lists,
  // refused for its depth.
  const struct {
    const char* name;
    QByteArray bytes;
    QorKind kind;
    bool good;
  } cases[] = {
      {"wav of 45 bytes", wav(45), QorKind::ir, true},
      {"wav of 44 bytes", wav(44), QorKind::ir, false},
      {"no RIFF", QByteArray(60, 'x'), QorKind::ir, false},
      {"no WAVE", wav(60).replace(8, 4, "WAVX"), QorKind::ir, false},
      {"nam", R"({"architecture": "WaveNet", "weights": []})", QorKind::clone, true},
      {"nam with a numeric architecture", R"({"architecture": 3})", QorKind::clone, false},
      {"nam without architecture", R"({"version": "0.5"})", QorKind::clone, false},
      {"nam as an array", R"([{"architecture": "WaveNet"}])", QorKind::clone, false},
      {"bad UTF-8", QByteArray(R"({"architecture": "Wave)") + char(0xC3) + QByteArray(R"("})"), QorKind::clone, false},
      {"wav for a clone slot", wav(60), QorKind::clone, false},
      {"nam nested past the bound",
       QByteArray(R"({"architecture": "WaveNet", "config": )") + QByteArray(100'000, '[') + QByteArray(100'000, ']') + "}",
       QorKind::clone, false},
  };
  for (const auto& c : cases) {
    if (c.good) {
      EXPECT_NO_THROW(t3kCheckFile(c.bytes, c.kind)) << c.name;
      continue;
    }
    try {
      t3kCheckFile(c.bytes, c.kind);
      ADD_FAILURE() << c.name << " passed";
    } catch (const T3kException& e) {
      EXPECT_EQ(e.kind(), T3kErrorKind::badFile) << c.name;
      // The message follows the slot's kind and not the file's content, so a WAV file offered to a
      // clone slot is reported as not being a .nam model.
      EXPECT_STREQ(e.what(), c.kind == QorKind::ir ? "The downloaded TONE3000 file is not a WAV impulse response."
                                                   : "The downloaded TONE3000 file is not a .nam model.")
          << c.name;
    }
  }
}

TEST(T3kFiles, FileNamesFollowTheSlotName) {
  // An empty slot name still has to give a usable file name, so a fixed one stands in; the
  // extension comes from the kind.
  EXPECT_EQ(t3kFileName("", QorKind::clone), "tone3000.nam");
  EXPECT_EQ(t3kFileName("", QorKind::ir), "tone3000.wav");
  EXPECT_EQ(t3kFileName("Plexi", QorKind::clone), "Plexi.nam");
}

TEST_F(ServiceFixture, DownloadsACheckedFileNamedForTheSlot) {
  signIn();
  const auto found = start(service.client().toneForSlot(9002, QorKind::ir, std::nullopt));
  ASSERT_TRUE(found->value) << found->error;
  const auto& [tone, models] = *found->value;
  // The last argument is the length limit for the slot name. The file name is built from the
  // shortened name, not from the model's full one.
  const auto pick = start(service.download(tone, models.front(), QorKind::ir, 10));
  ASSERT_TRUE(pick->value) << pick->error;
  EXPECT_EQ(pick->value->kind, QorKind::ir);
  EXPECT_EQ(pick->value->slotName, t3kSlotName(tone, models.front(), 10));
  EXPECT_EQ(pick->value->fileName, pick->value->slotName + ".wav");
  EXPECT_EQ(pick->value->bytes.size(), 4140u);
  EXPECT_EQ(pick->value->tone, tone);

  // The IR file refused for a clone slot: nothing kept, nothing lost.
  const auto wrong = start(service.download(tone, models.front(), QorKind::clone, 10));
  EXPECT_EQ(wrong->error, "The downloaded TONE3000 file is not a .nam model.");
  EXPECT_TRUE(service.isSignedIn());
}

TEST(T3kResume, EncodesOnlyWhatItHolds) {
  // Fields that are not set are left out of the record, not written as null.
  EXPECT_EQ(nlohmann::json::parse(T3kResume{.kind = QorKind::ir, .toneId = 7}.encode()),
            (nlohmann::json{{"kind", "ir"}, {"tone", 7}}));
  const T3kResume full{.kind = QorKind::clone, .toneId = 9, .slot = 3, .architecture = "WaveNet"};
  EXPECT_EQ(T3kResume::decode(full.encode()), full);
  // Kind and tone are required and strictly typed: an unknown kind or a tone given as text refuses
  // the record. A slot that is no whole number is merely dropped and the rest kept, while an
  // architecture of the wrong type refuses everything; null counts as absent.
  const struct {
    const char* text;
    std::optional<T3kResume> resume;
  } cases[] = {
      {R"({"kind": "ir", "tone": 7, "slot": "3", "architecture": null})", T3kResume{.kind = QorKind::ir, .toneId = 7}},
      {R"({"kind": "ir", "tone": 7, "slot": 2.5})", T3kResume{.kind = QorKind::ir, .toneId = 7}},
      {R"({"kind": "amp", "tone": 7})", std::nullopt},
      {R"({"kind": "ir", "tone": "7"})", std::nullopt},
      {R"({"kind": "ir", "tone": 7, "architecture": 1})", std::nullopt},
      {"[]", std::nullopt},
      {"nope", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(T3kResume::decode(std::string(c.text)), c.resume) << c.text;
  EXPECT_FALSE(T3kResume::decode(std::nullopt));
}

TEST_F(ServiceFixture, AResumeRecordIsTakenOnlyForItsKind) {
  tokens->tokensKeyValue().set("t3k_resume", T3kResume{.kind = QorKind::ir, .toneId = 5}.encode());
  // Asking for the other kind leaves the record in place, so the slot it was meant for can still
  // take it. The right kind removes it, and a second call finds nothing.
  EXPECT_FALSE(service.takeResume(QorKind::clone));
  EXPECT_TRUE(tokens->tokensKeyValue().get("t3k_resume"));
  EXPECT_EQ(service.takeResume(QorKind::ir), (T3kResume{.kind = QorKind::ir, .toneId = 5}));
  EXPECT_FALSE(tokens->tokensKeyValue().get("t3k_resume"));
  EXPECT_FALSE(service.takeResume(QorKind::ir));
}

TEST_F(ServiceFixture, ARedirectReplyCompletesIntoAResumeRecord) {
  EXPECT_FALSE(service.hasRedirectReply());
  // Answers the address to go to instead of opening a window. The slot and the mode go into the
  // stored flow, because the page that started the sign-in does not wait for the answer.
  const QUrl url = service.startRedirect(QorKind::clone, std::string("WaveNet"), 4);
  EXPECT_EQ(nlohmann::json::parse(*tokens->pendingFlow()),
            (nlohmann::json{{"kind", "clone"}, {"architecture", "WaveNet"}, {"slot", 4}, {"mode", "redirect"}}));
  EXPECT_FALSE(service.hasRedirectReply());
  const T3kQuery asked = t3kQueryOf(url.toString().toStdString());
  // Written as the raw query with its question mark, next to the time of arrival in milliseconds,
  // which is the form in which the service picks it up.
  tokens->pendingKeyValue().set("t3k_pending_callback",
                                "?state=" + asked.at("state") + "&code=" + std::string(kT3kMockCode) + "&tone_id=9001");
  tokens->pendingKeyValue().set("t3k_pending_callback_at", std::to_string(now.toMSecsSinceEpoch()));
  ASSERT_TRUE(service.hasRedirectReply());
  const auto out = start(service.completeRedirect());
  ASSERT_TRUE(out->value) << out->error;
  const T3kResume expected{.kind = QorKind::clone, .toneId = 9001, .slot = 4, .architecture = "WaveNet"};
  EXPECT_EQ(*out->value, expected);
  EXPECT_FALSE(hasPending());
  // The completed redirect is both returned and stored, so the view for that slot can still claim
  // it later.
  EXPECT_EQ(service.takeResume(QorKind::clone), expected);
}

TEST_F(ServiceFixture, AWaitingReplyIsTakenForItsKindOnly) {
  EXPECT_FALSE(service.takePendingCallback(QorKind::ir));
  service.startSelect(QorKind::ir, std::string("x"));
  tokens->pendingKeyValue().set("t3k_pending_callback", "?a=1&b=two+words");
  tokens->pendingKeyValue().set("t3k_pending_callback_at", std::to_string(now.toMSecsSinceEpoch()));
  // Unlike a resume record, a waiting reply is removed even when the kind does not match, which is
  // why it has to be written again below.
  EXPECT_FALSE(service.takePendingCallback(QorKind::clone));
  EXPECT_FALSE(tokens->pendingCallback());  // taken all the same
  tokens->pendingKeyValue().set("t3k_pending_callback", "?a=1&b=two+words");
  tokens->pendingKeyValue().set("t3k_pending_callback_at", std::to_string(now.toMSecsSinceEpoch()));
  const auto taken = service.takePendingCallback(QorKind::ir);
  ASSERT_TRUE(taken);
  // The first part is the architecture from the stored flow, the second the decoded query, where a
  // plus sign stands for a space.
  EXPECT_EQ(taken->first, "x");
  EXPECT_EQ(taken->second, (T3kQuery{{"a", "1"}, {"b", "two words"}}));
  EXPECT_TRUE(tokens->pendingState());  // the rest stays for finish
}

TEST(T3kProviders, MockModeGivesAServiceOverAFreshBackend) {
  // Only the mode is overridden, so the configuration and the backend must follow from it.
  ProviderContainer container({t3kMockModeProvider.overrideWithValue(true)});
  const auto first = start(container.future(t3kServiceProvider));
  ASSERT_TRUE(first->value) << first->error;
  const std::shared_ptr<T3kService> service = *first->value;
  ASSERT_TRUE(service->mock());
  EXPECT_EQ(service->mock()->fault(), T3kMockFault::none);
  EXPECT_EQ(service->config(), t3kMockConfig());
  // The service has to use the very store that the provider hands out, or other readers of that
  // provider would not see its sign-in.
  EXPECT_EQ(service->tokens(), container.read(t3kTokenStoreProvider));
  EXPECT_EQ(container.read(t3kSessionTickProvider), 0);
}

TEST(T3kProviders, OutsideMockModeTheServiceUsesTheConfigurationInForce) {
  const T3kConfig config("client", "helvaranqor://t3k-callback", "https://t3k.example.com/api/v1");
  // The mode is set to false explicitly, so the result does not depend on how the test program was
  // started, and the configuration is overridden to have a known value to compare.
  ProviderContainer container({t3kMockModeProvider.overrideWithValue(false), t3kConfigProvider.overrideWithValue(config)});
  const auto out = start(container.future(t3kServiceProvider));
  ASSERT_TRUE(out->value) << out->error;
  EXPECT_FALSE((*out->value)->mock());
  EXPECT_EQ((*out->value)->config(), config);
  EXPECT_FALSE((*out->value)->isAvailable());  // no sign-in window in a test run
}

}  // namespace
}  // namespace zumbralo
