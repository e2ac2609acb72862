// The NAM edition's screen theme write on the virtual NAM pedals, in virtual time: what reaches the
// pedal, the info read again after an accepted write, the texts of a refusal, a silent pedal and a
// busy controller, and a theme outside the pedal's list.

#include "tests/state/qor/answering_pedal_wire.h"
#include "tests/state/qor/qor_controller_env.h"
#include "zumbralo/state/nam/nam_theme_write.h"

namespace zumbralo::testing {
namespace {

// Each test detects a virtual pedal, writes a theme through namWriteTheme and then compares three
// places: the result, the frames the pedal took and the theme in the info. The pedal's own info
// and the controller's copy are separate, and agree after a write only if the controller has read
// the info again. open() has to come first, since it fills the caps that themeOfInfo() reads
// without a check.
class NamThemeWriteTest : public QorControllerEnv {
 protected:
  void open(QorMockVariant variant = QorMockVariant::namQorFx) {
    pedal = std::make_shared<AnsweringPedalWire>(clock, variant);
    openWires(pedal, pedal);
    auto done = begin(controller().detect());
    clock->advance(20s);
    ASSERT_TRUE(done->done);
    ASSERT_TRUE(state().caps && state().caps->info);
    // Forgets the frames of the detection, so that the tests see only what the write sent.
    pedal->heard.clear();
  }
  std::optional<int> themeOfInfo() { return state().caps->info->setting(1); }
  QorOpResult write(int theme) {
    auto done = begin(namWriteTheme(*container, theme));
    clock->advance(30s);
    EXPECT_TRUE(done->done);
    // A write that did not end within the 30 s gives a default result instead of reading an empty
    // optional.
    return done->value.value_or(QorOpResult{});
  }

  std::shared_ptr<AnsweringPedalWire> pedal;
};

TEST_F(NamThemeWriteTest, AnAcceptedThemeReachesThePedalAndTheInfoFollows) {
  open();
  ASSERT_EQ(themeOfInfo(), 0);
  const QorOpResult result = write(6);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.message, "Theme T Green") << "NAM0.9.5 has the eight colourways";
  // Setting 1, value 6: the same index that themeOfInfo() reads.
  EXPECT_EQ(pedal->taken(0x11, 0x2A), std::vector<std::string>{"11 2A 01 06"});
  EXPECT_EQ(pedal->pedal->info()->setting(1), 6);
  EXPECT_EQ(themeOfInfo(), 6) << "the info was read again";
  EXPECT_TRUE(logged("Theme T Green…"));
  EXPECT_EQ(status(), "Theme T Green");
}

TEST_F(NamThemeWriteTest, ABuildWithTheCinderVaneThemesNamesThem) {
  open(QorMockVariant::namQor100);
  const QorOpResult result = write(5);
  EXPECT_TRUE(result.ok);
  // The name depends on the pedal's build, so the number alone does not tell which text to expect.
  EXPECT_EQ(result.message, "Theme Moss LCD");
  EXPECT_EQ(themeOfInfo(), 5);
}

TEST_F(NamThemeWriteTest, APedalThatRefusesOrStaysSilentLeavesTheThemeAndSaysWhy) {
  struct Case {
    AnsweringPedalWire::Answer answer;
    std::string message;
  };
  const std::vector<Case> cases{
      {{AnsweringPedalWire::Answer::nak, 2}, "Theme not changed (nak)"},
      {{AnsweringPedalWire::Answer::silent, 0}, "Theme not changed (noAck)"},
  };
  for (const Case& c : cases) {
    // A new pedal for each case starts at theme 0 and without the previous case's answer.
    open();
    pedal->answers[{0x11, 0x2A}] = c.answer;
    const QorOpResult result = write(3);
    EXPECT_FALSE(result.ok) << c.message;
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(result.code, QorOpCode::failed);
    EXPECT_EQ(pedal->pedal->info()->setting(1), 0);
    EXPECT_EQ(themeOfInfo(), 0);
  }
}

TEST_F(NamThemeWriteTest, ABusyControllerOrAThemeOutsideTheListSendsNothing) {
  open();
  container->set(presetLoadingProvider, true);
  QorOpResult result = write(1);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "busy: another operation is running");
  container->set(presetLoadingProvider, false);

  // With eight themes counted from 0, 8 is the first number outside the list.
  result = write(8);
  EXPECT_FALSE(result.ok) << "eight colourways: 0..7";
  // Nothing has been cleared since open(), so this covers the busy write as well.
  EXPECT_TRUE(pedal->taken(0x11, 0x2A).empty());
  EXPECT_EQ(themeOfInfo(), 0);
}

}  // namespace
}  // namespace zumbralo::testing
