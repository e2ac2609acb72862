// The settings views' write path on the virtual pedal: the risk notice first, a declined notice
// sends and shows nothing, a refused write shows "<label> not changed" with the controller's
// reason, and a view gone during the notice gets no write.
#include "zumbralo/qor/ui/qor_write_setting.h"

#include "tests/state/qor/answering_pedal_wire.h"
#include "tests/state/qor/qor_controller_env.h"
#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/notice_answers.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo::testing {
namespace {

class QorWriteSettingTest : public QorControllerEnv {
 protected:
  void SetUp() override {
    // The window runs on the environment's virtual clock, so dialog transitions pass with
    // advance() and need no real waiting.
    w = std::make_unique<test::KitWindow>(QSize{700, 500}, false, "graphite", 0, clock);
    notices = std::make_unique<test::NoticeAnswers>([this] { return w->window.get(); }, &log);
    extraOverrides.push_back(notices->prefsOverride());
    pedal1 = std::make_shared<AnsweringPedalWire>(clock, QorMockVariant::qor15);
    openWires(pedal1, pedal1);
    auto done = begin(controller().detect());
    // Detection waits on the virtual clock, so time has to be advanced for it to end; the
    // assertion stops the test if 20 s were not enough.
    clock->advance(20s);
    ASSERT_TRUE(done->done);
    // Drops the traffic of detection, so a test starts with nothing heard.
    pedal1->heard.clear();
  }
  void TearDown() override {
    // notices reaches into w through its lambda, so it goes first.
    notices.reset();
    w.reset();
  }
  void settle() {
    w->settle();
    w->advance(DialogLayer::transition);
    w->advance(5s);
    w->settle();
  }
  template <typename T = QWidget>
  T* find(const char* key) const {
    for (DialogLayer* layer : w->window->findChildren<DialogLayer*>()) {
      // A dialog on its way out is still a child of the window; without this skip a dismissed
      // message would be found as if it were showing.
      if (layer->closing()) continue;
      if (T* found = layer->findChild<T*>(key)) return found;
    }
    return nullptr;
  }
  void write(QWidget* context, QorSetting setting, int value) {
    // Detached because the write waits for the notice's answer: write() returns with the notice
    // open, and the test answers it afterwards.
    detach(qorWriteSettingFromUi(context, *container, setting, value));
    settle();
  }

  std::vector<std::string> log;
  std::unique_ptr<test::KitWindow> w;
  std::unique_ptr<test::NoticeAnswers> notices;
  std::shared_ptr<AnsweringPedalWire> pedal1;
};

TEST_F(QorWriteSettingTest, TheNoticeComesFirstAndADeclineSendsNothing) {
  notices->risk = false;
  write(w->content, QorSetting::midiChannel, 5);
  notices->answer([this] { settle(); });
  EXPECT_EQ(log, std::vector<std::string>{"risk"});
  EXPECT_TRUE(pedal1->taken(0x11, 0x2A).empty());
  EXPECT_EQ(find("qor-message"), nullptr) << "a declined notice shows no error";

  notices->risk = true;
  write(w->content, QorSetting::midiChannel, 5);
  notices->answer([this] { settle(); });
  // 0x12 is the 18 that the refusal test keys its answer on, and 05 is the channel written.
  EXPECT_EQ(pedal1->taken(0x11, 0x2A), std::vector<std::string>{"11 2A 12 05"});
  EXPECT_EQ(find("qor-message"), nullptr);
}

TEST_F(QorWriteSettingTest, ARefusedWriteShowsTheSettingNotChanged) {
  pedal1->answers[Bytes{0x11, 0x2A, 18}] = {AnsweringPedalWire::Answer::nak, 2};
  write(w->content, QorSetting::midiChannel, 5);
  notices->answer([this] { settle(); });
  ASSERT_NE(find("qor-message"), nullptr);
  EXPECT_EQ(find<KitText>("qor-message-title")->text(), "MIDI channel not changed");
  // Only the start is compared, as the rest carries the controller's reason; a mismatch prints the
  // whole text.
  EXPECT_TRUE(find<KitText>("qor-message-text")->text().startsWith("MIDI channel: refused"))
      << find<KitText>("qor-message-text")->text().toStdString();
}

TEST_F(QorWriteSettingTest, AViewGoneDuringTheNoticeWritesNothing) {
  auto* view = new QWidget(w->content);
  view->show();
  write(view, QorSetting::midiChannel, 5);
  // Deleted between the request and its answer: the suspended write comes back to a context that
  // no longer exists and has to notice before it sends.
  delete view;
  notices->answer([this] { settle(); });
  EXPECT_TRUE(pedal1->taken(0x11, 0x2A).empty());
}

}  // namespace
}  // namespace zumbralo::testing
