// The load flow end to end on the virtual NAM edition pedal: a .nam file picked, converted on its
// worker, reviewed under a name, and uploaded with progress into the slot, which the store then
// lists with the conversion's quality.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <fstream>
#include <sstream>

#include "tests/state/nam/nam_store_env.h"
#include "tests/support/task_outcome.h"
#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/user_click.h"
#include "zumbralo/ui/nam/nam_model_manager.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/nam/nam_store.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/qor/device_qor_wire.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test::KitWindow;

// Reads the file from the source tree byte for byte. A file that cannot be opened gives empty
// bytes and no failure here, so a mistyped name only shows later, in the load flow.
Bytes fixture(const std::string& name) {
  std::string path = ZUMB_SOURCE_DIR;
  path.append("/tests/fixtures/nam/").append(name);
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  return Bytes(s.begin(), s.end());
}

// Runs the real store and controller against a virtual pedal, with window, pedal and container all
// on the clock of w. Advancing w therefore moves dialogs, pedal answers and timeouts together.
class NamLoadFlowTest : public ::testing::Test {
 protected:
  NamLoadFlowTest() {
    // The filter around the virtual pedal lets a test add rules that leave chosen requests
    // unanswered.
    pedal = std::make_shared<testing::FilterWire>(MockQorPedal::namQor(w.clock, true, false, NamMockImage::m1l), w.clock);
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideClock(w.clock), qorWireProvider.overrideWithValue(std::shared_ptr<QorWire>(pedal)),
        qorLinkTimingProvider.overrideWithValue(QorLinkTiming::usb()),
        fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(files))});
    (void)container->read(namStoreProvider);
    // The store has been created by the read above, so it is already there when the pedal is
    // found. The 30 s of virtual time let the detection finish, and the tests rely on the slot
    // list being there afterwards.
    detach(container->notifier(qorControllerProvider).detect());
    w.advance(30s);
  }
  ~NamLoadFlowTest() override {
    // The window goes first because its dialogs work with the container, which must still exist
    // while they are destroyed.
    w.window.reset();
    container.reset();
  }
  template <typename T = QWidget>
  T* find(const QString& key) {
    return w.window->findChild<T*>(key);
  }
  NamStoreState store() { return container->read(namStoreProvider); }

  // The conversion's result comes back from its thread through the event loop: wait for each
  // event, then let the dialogs move on the virtual clock.
  bool waitForReview() {
    // The bound counts wake-ups and not time: each round sleeps until an event arrives, so a slow
    // conversion does not use up the rounds by itself.
    for (int events = 0; events < 2000 && !find("nam-converted"); ++events) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      w.advance(DialogLayer::transition);
    }
    return find("nam-converted") != nullptr;
  }

  // Declared first and so destroyed last, since the pedal and the container are given its clock.
  KitWindow w{{900, 760}};
  std::shared_ptr<testing::FilterWire> pedal;
  // Set here because the constructor's body already hands it to the container. The test keeps
  // sharing it to script picks and to look at the windows opened.
  std::shared_ptr<FakeFileWindows> files = std::make_shared<FakeFileWindows>();
  std::unique_ptr<ProviderContainer> container;
};

TEST_F(NamLoadFlowTest, AModelIsConvertedReviewedAndUploadedWithProgress) {
  ASSERT_FALSE(store().slots.empty()) << "read after the detection";
  files->scriptPick("/captures/plexi_crunch.nam", fixture("a2lite.nam"));
  bool ended = false;
  // The coroutine takes what it needs as parameters and captures nothing: the lambda is a
  // temporary, gone after the first suspension, while parameters live on in the coroutine's frame.
  detach([](QWidget* c, ProviderContainer& p, bool& out) -> QCoro::Task<void> {
    co_await namLoadSlot(c, p, 4);
    out = true;
  }(w.content, *container, ended));
  w.advance(DialogLayer::transition);
  ASSERT_EQ(files->openWindows.size(), 1u);
  EXPECT_EQ(files->openWindows[0].title, "NAM A2 model");
  ASSERT_TRUE(waitForReview());
  EXPECT_EQ(find<KitText>("nam-converted-title")->text(), "Load into slot 04");
  EXPECT_TRUE(find<KitText>("nam-converted-quality")->text().contains(" dB ("));
  // Read now, since the review is gone by the time the stored name can be compared with this
  // count.
  const QString count = find<KitText>("nam-name-count")->text();
  EXPECT_TRUE(test::userClick(find("nam-upload")).released);
  w.advance(DialogLayer::transition);
  w.advance(DialogLayer::transition);

  // The upload runs under the busy dialog, its progress shown once the store reports it.
  bool sawProgress = false;
  // At most 2400 steps of 50 ms, two minutes of virtual time. The bar is looked for at every step
  // because it is on screen for only part of the upload.
  for (int step = 0; step < 2400 && !ended; ++step) {
    w.advance(50ms);
    if (auto* bar = find<NamProgressBar>("nam-progress"); bar && bar->isVisible()) sawProgress = true;
  }
  EXPECT_FALSE(store().busy);
  EXPECT_TRUE(sawProgress);
  w.advance(DialogLayer::transition);
  w.advance(DialogLayer::transition);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(find("nam-busy"));
  // The list counts from 0, so index 3 is slot 4; the quality map below is keyed by the slot
  // number itself.
  const NamSlotName four = store().slots.at(3);
  EXPECT_TRUE(four.used);
  EXPECT_EQ(QString::number(QString::fromStdString(four.name).size()) + "/30", count);
  ASSERT_TRUE(store().quality.contains(4));
  EXPECT_TRUE(store().quality.at(4).ends_with(" good") || store().quality.at(4).ends_with(" excellent"))
      << store().quality.at(4);
  EXPECT_EQ(store().message, "Slot 04: \"" + four.name + "\" loaded");
}

TEST_F(NamLoadFlowTest, AnUploadThatMayBeTriedAgainSaysWhereTheRetryIs) {
  // Silences the store check that comes before the upload, so the flow fails with nothing sent and
  // the store offers a retry.
  pedal->rules.push_back(testing::silentTo(namStoreInfoRequest()));
  files->scriptPick("/captures/plexi_crunch.nam", fixture("a2lite.nam"));
  detach(namLoadSlot(w.content, *container, 4));
  w.advance(DialogLayer::transition);
  ASSERT_TRUE(waitForReview());
  EXPECT_TRUE(test::userClick(find("nam-upload")).released);
  for (int step = 0; step < 2400 && !find("qor-message-title"); ++step) w.advance(50ms);
  ASSERT_TRUE(find<KitText>("qor-message-title"));
  EXPECT_EQ(find<KitText>("qor-message-title")->text(), "Model not loaded");
  EXPECT_EQ(find<KitText>("qor-message-text")->text(),
            "The pedal did not answer the model store check; nothing was sent. Try again. Retry is in NAM models.");
  ASSERT_TRUE(store().retry);
  EXPECT_EQ(store().retry->slot, 4);
}

// The load runs on the window's stable context: once that goes, the flow ends at its next step,
// an upload under way runs to its end, and nothing more is shown.
TEST_F(NamLoadFlowTest, ALoadWhoseWindowGoesEndsAtItsNextStep) {
  for (const bool duringUpload : {false, true}) {
    SCOPED_TRACE(duringUpload ? "during the upload" : "at the review");
    // Each round gets its own window, as its scope is deleted below. It shares the fixture's
    // clock, so advancing the host also moves the pedal's timeouts.
    KitWindow host({900, 760}, false, "graphite", 0, w.clock);
    const auto findHere = [&host](const char* key) { return host.window->findChild<QWidget*>(key); };
    // Drops the rule of the round before, so that rules do not pile up.
    pedal->rules.clear();
    // An upload that fails, so that the flow would show "Model not loaded" after it.
    pedal->rules.push_back(testing::silentTo(namStoreInfoRequest()));
    files->scriptPick("/captures/plexi_crunch.nam", fixture("a2lite.nam"));
    // A flow that ends because its context went ends quietly, as its detached start would.
    auto ended = test_support::start<void>(w.clock, endsQuietly(namLoadSlot(host.content, *container, 4)));
    host.advance(DialogLayer::transition);
    for (int events = 0; events < 2000 && !findHere("nam-converted"); ++events) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      host.advance(DialogLayer::transition);
    }
    ASSERT_TRUE(findHere("nam-upload"));
    // Kept for comparison, since the store lives across both rounds and may already hold a
    // message.
    const std::optional<std::string> before = store().message;
    if (duringUpload) {
      EXPECT_TRUE(test::userClick(findHere("nam-upload")).released);
      host.advance(DialogLayer::transition);
      ASSERT_TRUE(findHere("nam-busy"));
    }
    // Only the scope goes. The dialogs hang on the window and stay, so the review can still be
    // answered below with its flow's context gone.
    delete host.scope;
    host.settle();
    if (!duringUpload) {
      EXPECT_TRUE(test::userClick(findHere("nam-upload")).released);
    }
    for (int step = 0; step < 2400 && !ended->done; ++step) host.advance(50ms);
    host.advance(DialogLayer::transition);
    ASSERT_TRUE(ended->done);
    EXPECT_TRUE(ended->error.empty()) << ended->error;
    EXPECT_FALSE(findHere("qor-message-title")) << "nothing more is shown";
    if (duringUpload) {
      // The silenced check makes the upload fail, and the store only offers a retry once it has,
      // so this shows that the upload was not cut short.
      EXPECT_TRUE(store().retry) << "the upload ran to its end";
    } else {
      EXPECT_EQ(store().message, before) << "nothing was uploaded";
    }
  }
}

TEST_F(NamLoadFlowTest, AFileThatIsNotAModelIsRefused) {
  const std::string junk = "{ not JSON";
  files->scriptPick("/captures/junk.nam", Bytes(junk.begin(), junk.end()));
  detach(namLoadSlot(w.content, *container, 4));
  // Waits for real events as well as virtual time, since the refusal may come from the
  // conversion's thread.
  for (int events = 0; events < 2000 && !find("qor-message-title"); ++events) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    w.advance(DialogLayer::transition);
  }
  ASSERT_TRUE(find<KitText>("qor-message-title"));
  EXPECT_EQ(find<KitText>("qor-message-title")->text(), "Model refused");
  EXPECT_TRUE(find<KitText>("qor-message-text")->text().startsWith("This file is not a NAM model ("))
      << find<KitText>("qor-message-text")->text().toStdString();
}

}  // namespace
}  // namespace zumbralo
