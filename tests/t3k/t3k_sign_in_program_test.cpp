// A whole sign-in in mock mode with the built program as the later start: the window is opened
// through the program's channel, the browser's callback link reaches this process over the
// local socket of the running instance, and the sign-in finishes into a checked model file
// named for its slot. The test is the running instance; the program runs with a temporary folder
// of its own, where the instance's socket lies, so that it never meets another program's.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "tests/support/task_outcome.h"
#include "zumbralo/platform/program/single_instance.h"
#include "zumbralo/platform/test_run.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/t3k/t3k_service.h"

namespace zumbralo {
namespace {

using test_support::start;

QString programPath() { return QCoreApplication::applicationDirPath() + "/HelvaranQor"; }

QCoro::Task<void> awaitCallback(std::shared_ptr<T3kPopup> popup, std::optional<T3kQuery>* out, std::function<void()> then) {
  T3kQuery query = co_await popup->result();
  *out = std::move(query);
  then();
}

TEST(T3kSignInThroughTheProgram, ACallbackLinkOfALaterStartFinishesTheSignIn) {
  if (!QFile::exists(programPath())) GTEST_SKIP() << "the program is not built beside the tests";
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  qunsetenv(kTestRunMarker);
  struct Restore {
    ~Restore() {
      t3kAttachDeepLinkChannel(nullptr);
      qputenv(kTestRunMarker, "1");
    }
  } restore;

  // The running instance: its channel to the application and its socket for later starts.
  program::DeepLinkChannel channel;
  std::vector<std::string> calls;
  channel.setMethodHandler([&calls](const std::string& method, const QVariant&) {
    calls.push_back(method);
    return program::ChannelReply::success(true);
  });
  t3kAttachDeepLinkChannel(&channel);
  const program::ForwardActions forwarded{[] {}, [&channel](const std::string& link) { channel.sendLink(link); }};
  program::LocalInstanceServer instance(
      [&forwarded](std::uint32_t code, const std::string& data) { program::handleForwardMessage(code, data, forwarded); },
      QDir(home.path()).filePath(program::localInstanceName()));
  ASSERT_TRUE(instance.listen());

  std::vector<QUrl> browsed;
  auto backend = std::make_shared<T3kMockBackend>();
  auto tokens = std::make_shared<T3kTokenStore>(t3kSessionKeyValue(), t3kSessionKeyValue());
  T3kService service(t3kMockConfig(), backend->client(), tokens, backend, [&browsed](const QUrl& url) {
    return t3kOpenBrowserPopup(url, [&browsed](const QUrl& u) { browsed.push_back(u); });
  });
  const std::shared_ptr<T3kPopup> popup = service.startSelect(QorKind::clone, std::nullopt);
  ASSERT_TRUE(popup);
  EXPECT_EQ(calls, std::vector<std::string>{"openAuthWindow"});
  EXPECT_TRUE(browsed.empty());

  // What the service's page sends the browser back to, as the shell hands it to a new start.
  const std::string state = tokens->pendingState().value_or("");
  const QString link = QString::fromStdString("helvaranqor://t3k-callback?state=" + state + "&code=" +
                                              std::string(kT3kMockCode) + "&tone_id=9001");
  // Both the link and the later start's end are awaited: it waits for the running instance's
  // answer, which this loop gives.
  QEventLoop loop;
  QProcess later;
  std::optional<T3kQuery> callback;
  const auto quitWhenDone = [&loop, &later, &callback] {
    if (callback && later.state() == QProcess::NotRunning) loop.quit();
  };
  detach(awaitCallback(popup, &callback, quitWhenDone), "callback");
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"TMPDIR", "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"}) environment.insert(name, home.path());
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  later.setProcessEnvironment(environment);
  QObject::connect(&later, &QProcess::finished, &loop, quitWhenDone);
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);  // a guard only: the link normally arrives at once
  later.start(programPath(), {link});
  loop.exec();
  EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(later.exitCode(), 0);
  ASSERT_TRUE(callback) << later.readAllStandardError().toStdString();
  EXPECT_EQ(callback->at("tone_id"), "9001");
  EXPECT_EQ(calls, (std::vector<std::string>{"openAuthWindow", "closeAuthWindow"}));

  const auto tone = start(service.finish(*callback));
  ASSERT_TRUE(tone->value) << tone->error;
  EXPECT_EQ(*tone->value, 9001);
  EXPECT_TRUE(service.isSignedIn());
  const auto found = start(service.client().toneForSlot(*tone->value, QorKind::clone, std::nullopt));
  ASSERT_TRUE(found->value) << found->error;
  const auto& [picked, models] = *found->value;
  ASSERT_FALSE(models.empty());
  const auto pick = start(service.download(picked, models.front(), QorKind::clone, 10));
  ASSERT_TRUE(pick->value) << pick->error;
  EXPECT_EQ(pick->value->slotName, "Mock Plexi");
  EXPECT_EQ(pick->value->fileName, "Mock Plexi.nam");
  EXPECT_NO_THROW(t3kCheckFile(QByteArray(reinterpret_cast<const char*>(pick->value->bytes.data()),
                                          static_cast<qsizetype>(pick->value->bytes.size())),
                               QorKind::clone));
  EXPECT_EQ(pick->value->attributionFor(pick->value->slotName).creatorName, "Mock Creator");
}

}  // namespace
}  // namespace zumbralo
