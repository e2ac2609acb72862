#include "zumbralo/qor/flash/fw_uploader.h"

#include <algorithm>
#include <iostream>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "tests/qor/flash/fw_flash_environment.h"
#include "tests/qor/flash/fw_test_image.h"
#include "zumbralo/qor/flash/fw_frames.h"
#include "zumbralo/qor/flash/fw_probe.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test_support::buildFwImage;
using test_support::FwFlashEnvironment;
using test_support::FwTestImage;
using test_support::FwTestSection;
using test_support::fwPattern;
using test_support::Outcome;
using test_support::ScriptedFwPedal;
using Fault = ScriptedFwPedal::Fault;

FwImage uploadImageOf(std::vector<std::size_t> sizes, std::uint32_t seed = 1) {
  FwTestImage spec;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    spec.sections.push_back(FwTestSection{.type = static_cast<std::uint8_t>('b' + i % 6),
                                          .data = fwPattern(sizes[i], seed + static_cast<std::uint32_t>(i))});
  }
  return FwImage::parse(buildFwImage(spec));
}

// A seed's draws: first an image of one to three sections, then whatever the test draws.
struct SeededDraws {
  explicit SeededDraws(std::uint32_t s) : seed(s), random(s) {}
  int pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); }
  FwImage image() {
    std::vector<std::size_t> sizes;
    for (int i = pick(1, 3); i > 0; --i) sizes.push_back(static_cast<std::size_t>(pick(1, 2500)));
    return uploadImageOf(sizes, seed);
  }
  std::uint32_t seed;
  std::mt19937 random;
};

class FwUploaderTest : public FwFlashEnvironment {
 protected:
  // A pedal in update mode that checks what it gets against the image, and a link to it.
  void SetUp() override {
    addPedal({.mode = ScriptedFwPedal::Mode::update});
    link = openLink();
    ASSERT_TRUE(link);
    uploader = std::make_unique<FwUploader>(*link);
  }
  void TearDown() override {
    uploader.reset();
    link.reset();
  }

  std::shared_ptr<Outcome<FwUploadStats>> upload(const FwImage& image) {
    pedal->expectImage(image);
    started = clock.now();
    auto out = startTask(uploader->run(image, [this](const FwProgress& p) { progress.push_back(p); }));
    runUntilDone(out);
    return out;
  }

  // The seed's image, which the pedal checks, without the faults of the run before; it lasts
  // until the next seed's.
  const FwImage& startOver(SeededDraws& draws) {
    seeded = draws.image();
    pedal->clearFaults();
    pedal->expectImage(*seeded);
    return *seeded;
  }

  std::optional<FwUploadException> failureOf(const std::shared_ptr<Outcome<FwUploadStats>>& out) {
    EXPECT_TRUE(out->done);
    return out->errorAs<FwUploadException>();
  }

  std::size_t sentCount(const Bytes& frame) const {
    return static_cast<std::size_t>(std::count_if(midi.sent().begin(), midi.sent().end(),
                                                  [&frame](const auto& s) { return s.data == frame; }));
  }

  std::unique_ptr<FwMidiLink> link;
  std::unique_ptr<FwUploader> uploader;
  std::vector<FwProgress> progress;
  Millis started{0};
  std::optional<FwImage> seeded;
};

TEST_F(FwUploaderTest, FlashesOneMebibyteInThreeSections) {
  const FwImage image = uploadImageOf({512 * 1024, 320 * 1024 + 7, 192 * 1024 - 7});
  std::size_t bytes = 0;
  for (const FwSection& s : image.sections) bytes += s.length;
  ASSERT_EQ(bytes, 1024u * 1024u);
  std::vector<std::string> logLines;
  const Subscription logging = uploader->log().listen([&logLines](const std::string& l) { logLines.push_back(l); });

  auto out = upload(image);
  ASSERT_TRUE(out->value) << out->error << " " << uploader->stats().summary();
  const Millis took = out->at - started;

  // The pedal holds exactly the image's sections, ended, and took the commit.
  ASSERT_EQ(pedal->stored().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto data = image.sectionBytes(image.sections[i]);
    EXPECT_EQ(pedal->stored()[i], (ScriptedFwPedal::Stored{image.sections[i].type, Bytes(data.begin(), data.end()), true}));
  }
  EXPECT_TRUE(pedal->committed());
  EXPECT_EQ(sentCount(fwCommitFrame()), 1u);

  // Progress every 50 frames and at each section's start, ending at done = total.
  const std::size_t total = fwFrameCount(image);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().done, total);
  EXPECT_EQ(progress.back().total, total);
  EXPECT_EQ(progress.back().section, 3);
  EXPECT_EQ(progress.back().letter, "d");
  int sectionStarts = 0;
  for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
    const FwProgress& p = progress[i];
    const bool sectionStart = i == 0 || p.section != progress[i - 1].section;
    sectionStarts += sectionStart;
    EXPECT_TRUE(p.done % 50 == 0 || sectionStart) << "report at " << p.done;
    if (i > 0) {
      EXPECT_GE(p.done, progress[i - 1].done);
    }
  }
  EXPECT_EQ(sectionStarts, 3);
  EXPECT_EQ(progress.size(), total / 50 + 3 + 1 - (total % 50 == 0));

  const FwUploadStats& stats = *out->value;
  EXPECT_EQ(stats.frames, total);
  EXPECT_EQ(stats.resends, 0);
  EXPECT_EQ(stats.strays, 0);
  EXPECT_EQ(stats.mismatches, 0);
  EXPECT_TRUE(logLines.empty());
  EXPECT_EQ(stats.sectionTimes.size(), 3u);
  EXPECT_EQ(stats.rttMs(0.5), 2.05) << "the pedal answers a data frame after 2 ms";
  const std::string summary = stats.summary();
  EXPECT_NE(summary.find("frames " + std::to_string(total) + " in "), std::string::npos) << summary;
  EXPECT_NE(summary.find("resends 0 (timeouts 0, NAK 0, longest NAK run 0), stray replies 0, mismatched replies 0"),
            std::string::npos)
      << summary;
  std::cout << "1 MiB in " << total << " frames, " << took.count() << " ms of virtual time: " << summary << "\n";
}

TEST_F(FwUploaderTest, CancelStopsWithinOneFrame) {
  const FwImage image = uploadImageOf({5000});
  pedal->expectImage(image);
  auto out = startTask(uploader->run(image, [this](const FwProgress& p) {
    if (p.done == 100) uploader->cancel();
  }));
  runUntilDone(out);
  EXPECT_TRUE(out->errorAs<FwUploadCancelled>());
  EXPECT_EQ(out->error, "cancelled");
  EXPECT_EQ(pedal->taken(), 100u) << "no frame after the one the cancel followed";

  // A cancel while a frame waits takes effect once that wait ends.
  for (const Millis at : {1ms, 2ms, 3ms, 7ms, 333ms}) {
    auto fresh = std::make_unique<FwUploader>(*link);
    const std::size_t before = midi.sent().size();
    auto run = startTask(fresh->run(image, nullptr));
    clock.advance(at);
    const std::size_t sentByThen = midi.sent().size() - before;
    fresh->cancel();
    runUntilDone(run);
    EXPECT_TRUE(run->errorAs<FwUploadCancelled>()) << at.count();
    EXPECT_LE(midi.sent().size() - before, sentByThen + 1) << at.count();
    EXPECT_EQ(fresh->stats().summary().substr(0, 7), "frames ");
  }
}

TEST_F(FwUploaderTest, SilentPedalGetsTwoInitsAndNothingIsWritten) {
  pedal->fault(1, Fault{.kind = Fault::silence}, 2);
  auto out = upload(uploadImageOf({100}));
  const auto failure = failureOf(out);
  ASSERT_TRUE(failure) << out->error;
  EXPECT_EQ(failure->message(), "no pedal in update mode answers (nothing was written)");
  EXPECT_EQ(failure->framesDone(), 0u);
  EXPECT_FALSE(failure->driverHint());
  EXPECT_EQ(sentCount(fwInitFrame()), 2u);
  EXPECT_EQ(out->at - started, 4s);
  EXPECT_NE(uploader->stats().summary().find("round trip min null / median null / p99 null / max 0.0 ms, resends 1 "
                                             "(timeouts 2,"),
            std::string::npos)
      << uploader->stats().summary();
}

TEST_F(FwUploaderTest, SixRefusalsAreResentSevenFailNamingTheFrame) {
  const FwImage image = uploadImageOf({100});
  const std::string total = std::to_string(fwFrameCount(image));
  pedal->fault(3, Fault{.kind = Fault::refuse, .status = 5}, 6);
  auto taken = upload(image);
  ASSERT_TRUE(taken->value) << taken->error;
  EXPECT_EQ(taken->value->resends, 6);
  EXPECT_EQ(taken->value->naks, 6);
  EXPECT_EQ(taken->value->longestNakRun, 6);
  EXPECT_EQ(taken->value->nakFrames, (std::vector<std::size_t>(6, 3)));
  EXPECT_EQ(pedal->stored().at(0).data.size(), 100u);
  EXPECT_NE(taken->value->summary().find("first NAKs at frames 3 3 3 3 3 3), "), std::string::npos);
  EXPECT_NE(taken->value->summary().find("[nak@3+2000us:ff00130005"), std::string::npos) << taken->value->summary();
}

TEST_F(FwUploaderTest, SeventhRefusalOfADataFrameFails) {
  const FwImage image = uploadImageOf({100});
  const std::string total = std::to_string(fwFrameCount(image));
  pedal->fault(3, Fault{.kind = Fault::refuse, .status = 9}, 7);
  auto out = upload(image);
  const auto failure = failureOf(out);
  ASSERT_TRUE(failure) << out->error;
  EXPECT_EQ(failure->message(), "the pedal refused frame 3 of " + total + " (frame 3 of " + total + ", status 9)");
  EXPECT_EQ(failure->framesDone(), 2u);
  EXPECT_FALSE(failure->driverHint());
  EXPECT_FALSE(pedal->committed());
}

TEST_F(FwUploaderTest, SilentStepsFailAfterTheirTimeOuts) {
  const struct {
    std::size_t frame;
    Millis after;
    std::string place;
  } cases[] = {
      {2, 60s, "the start of section b"},
      {3, 14s, "frame 3 of 11"},
      {9, 60s, "the end of section b"},
  };
  for (const auto& c : cases) {
    const FwImage image = uploadImageOf({100});  // init, announce, 6 data frames, section end, commit
    ASSERT_EQ(fwFrameCount(image), 10u);
    pedal->fault(pedal->taken() + c.frame, Fault{.kind = Fault::silence}, 7);
    auto fresh = std::make_unique<FwUploader>(*link);
    const Millis from = clock.now();
    auto out = startTask(fresh->run(image, nullptr));
    runUntilDone(out);
    const auto failure = out->errorAs<FwUploadException>();
    ASSERT_TRUE(failure) << out->error;
    const Millis took = out->at - from;
    EXPECT_GE(took, c.after) << c.place;
    EXPECT_LT(took, c.after + 1s) << c.place;
    const std::string number = std::to_string(c.frame) + " of 10";
    EXPECT_EQ(failure->message().substr(0, failure->message().rfind(", ")),
              "the pedal stopped answering at " + (c.frame == 3 ? "frame " + number : c.place) + " (frame " + number)
        << failure->message();
    EXPECT_EQ(failure->framesDone(), c.frame - 1);
    pedal->clearFaults();
  }
}

TEST_F(FwUploaderTest, NinthRefusalStopsWithTheDriverHint) {
  const FwImage image = uploadImageOf({400});
  const std::string total = std::to_string(fwFrameCount(image));
  for (std::size_t frame = 3; frame < 12; ++frame) pedal->fault(frame, Fault{.kind = Fault::damageInbound});
  auto out = upload(image);
  const auto failure = failureOf(out);
  ASSERT_TRUE(failure) << out->error;
  EXPECT_EQ(failure->message(),
            "the pedal refused 9 damaged frames (frame 11 of " + total +
                "): this USB link damages data, so the update stopped before anything bad is written. Flash again "
                "with Helvaran Manager, or from another USB port / PC / Android");
  EXPECT_TRUE(failure->driverHint());
  EXPECT_EQ(failure->framesDone(), 10u);
  EXPECT_EQ(uploader->stats().naks, 9);
  EXPECT_EQ(uploader->stats().longestNakRun, 1);
  EXPECT_EQ(uploader->stats().notes.size(), 8u) << "notes are capped";
}

TEST_F(FwUploaderTest, DamagedAndSplitRepliesAndStrays) {
  const FwImage image = uploadImageOf({200});
  pedal->fault(3, Fault{.kind = Fault::damageReply});
  pedal->fault(4, Fault{.kind = Fault::splitReply, .foreignBetween = true});
  pedal->fault(5, Fault{.kind = Fault::splitReply});
  auto out = upload(image);
  ASSERT_TRUE(out->value) << out->error;
  const FwUploadStats& stats = *out->value;
  EXPECT_EQ(stats.timeouts, 1) << "the damaged reply did not decode";
  EXPECT_EQ(stats.resends, 1);
  EXPECT_EQ(stats.strays, 1);
  EXPECT_EQ(stats.mismatches, 0);
  ASSERT_EQ(stats.notes.size(), 1u);
  EXPECT_EQ(stats.notes[0].substr(0, 13), "raw@3+2000us:");
  EXPECT_TRUE(pedal->committed());
}

// A copy of the answer of the frame taken last never answers the frame that waits; a late
// answer that reaches a later frame is taken, as the pedal's acknowledgements need not echo their
// frame, and counts as a mismatch for the caller to report.
TEST_F(FwUploaderTest, CopiesOfTheLastFramesAnswerAreStrays) {
  const struct {
    const char* what;
    std::size_t frame;  // 2 the announce, 3 the first data frame, 11 the first section's end
    Fault fault;
    int timeouts, strays, mismatches;
  } cases[] = {
      {"doubled data frame", 4, Fault{.kind = Fault::doubled}, 0, 1, 0},
      {"doubled announce", 2, Fault{.kind = Fault::doubled}, 0, 1, 0},
      // Its copy carries the next announce's kind and sequence: nothing tells them apart, and the
      // announce's own answer then is the copy.
      {"doubled section end", 11, Fault{.kind = Fault::doubled}, 0, 1, 0},
      {"late, before the resend's own", 3, Fault{.kind = Fault::late, .delay = 2001ms}, 1, 1, 0},
      {"late, after the resend's own", 3, Fault{.kind = Fault::late, .delay = 2500ms}, 1, 1, 1},
      {"lost", 4, Fault{.kind = Fault::lostReply}, 1, 0, 0},
  };
  for (const auto& c : cases) {
    const FwImage image = uploadImageOf({150, 30000});  // long enough for a late reply to come during it
    pedal->expectImage(image);
    pedal->fault(pedal->taken() + c.frame, c.fault);
    auto fresh = std::make_unique<FwUploader>(*link);
    std::vector<std::string> logLines;
    const Subscription logging = fresh->log().listen([&logLines](const std::string& l) { logLines.push_back(l); });
    auto out = startTask(fresh->run(image, nullptr));
    runUntilDone(out);
    ASSERT_TRUE(out->value) << c.what << ": " << out->error;
    const FwUploadStats& stats = *out->value;
    EXPECT_EQ(stats.timeouts, c.timeouts) << c.what;
    EXPECT_EQ(stats.strays, c.strays) << c.what << ": " << stats.summary();
    EXPECT_EQ(stats.mismatches, c.mismatches) << c.what << ": " << stats.summary();
    EXPECT_EQ(stats.answers, static_cast<int>(fwFrameCount(image)) - 1) << c.what;
    EXPECT_EQ(logLines.size(), static_cast<std::size_t>(c.mismatches)) << c.what;
    EXPECT_NE(stats.summary().find("stray replies " + std::to_string(c.strays) + ", mismatched replies " +
                                   std::to_string(c.mismatches)),
              std::string::npos)
        << stats.summary();
    EXPECT_TRUE(pedal->committed()) << c.what;
    clock.advance(5s);  // what is still on its way arrives before the next case
  }
}

TEST_F(FwUploaderTest, ALateAcknowledgementIsTakenAsTheResendsAnswerAndTheResendsOwnIsAStray) {
  const FwImage image = uploadImageOf({40});
  pedal->fault(3, Fault{.kind = Fault::late, .delay = 2001ms});
  auto out = upload(image);
  ASSERT_TRUE(out->value) << out->error;
  EXPECT_EQ(out->value->timeouts, 1);
  EXPECT_EQ(out->value->resends, 1);
  // The late reply answered the resend 1 ms after it went out; the resend's own came 1 ms later,
  // while the next frame waited, and was set aside: every later frame took its own.
  EXPECT_EQ(out->value->bins[10], 1u);
  EXPECT_EQ(out->value->bins[20], 4u) << "the init, the announce and the two data frames after the resend";
  EXPECT_EQ(out->value->mismatches, 0);
  EXPECT_EQ(out->value->notes.back(), "stray@4+1000us:ff001300");
  EXPECT_EQ(pedal->stored().at(0).data.size(), 40u) << "the resend was not stored twice";
}

class FwUploaderPedalTest : public FwUploaderTest {
 protected:
  void use(ScriptedFwPedal::Options options) {
    uploader.reset();
    link.reset();
    midi.removeDevice(pedal->deviceId());
    addPedal(std::move(options));
    link = openLink();
    ASSERT_TRUE(link);
    uploader = std::make_unique<FwUploader>(*link);
  }

  ::testing::AssertionResult holdsExactly(const FwImage& image) const {
    if (pedal->stored().size() != image.sections.size()) {
      return ::testing::AssertionFailure() << pedal->stored().size() << " sections stored";
    }
    for (std::size_t i = 0; i < image.sections.size(); ++i) {
      const auto data = image.sectionBytes(image.sections[i]);
      if (pedal->stored()[i].data != Bytes(data.begin(), data.end())) {
        return ::testing::AssertionFailure() << "section " << i << " differs";
      }
    }
    return ::testing::AssertionSuccess();
  }
};

// A pedal that checks nothing stores what arrives: a doubled answer that answered the next frame,
// lost on its way, would leave a hole in the section.
TEST_F(FwUploaderPedalTest, ADoubledAnswerNeverAnswersAFrameThatWasLost) {
  use({.mode = ScriptedFwPedal::Mode::update, .checks = false});
  const FwImage image = uploadImageOf({300});
  pedal->fault(5, Fault{.kind = Fault::doubled});
  pedal->fault(6, Fault{.kind = Fault::silence});
  auto out = upload(image);
  ASSERT_TRUE(out->value) << out->error;
  EXPECT_EQ(out->value->timeouts, 1);
  EXPECT_EQ(out->value->mismatches, 0);
  EXPECT_TRUE(pedal->committed());
  EXPECT_TRUE(holdsExactly(image));
}

// Its answers need not echo the frame: a pedal that answers every frame as a command costs the
// first data frame one wait, and then flashes to the end with every data frame's answer counted
// as not matching.
TEST_F(FwUploaderPedalTest, APedalThatAnswersEveryFrameAlikeStillFlashes) {
  use({.mode = ScriptedFwPedal::Mode::update, .echoes = false});
  const FwImage image = uploadImageOf({100, 50});
  pedal->expectImage(image);
  auto out = upload(image);
  ASSERT_TRUE(out->value) << out->error;
  EXPECT_EQ(out->value->timeouts, 1);
  const int dataFrames = static_cast<int>(fwDataFrames(image.sections[0]) + fwDataFrames(image.sections[1]));
  EXPECT_EQ(out->value->mismatches, dataFrames);
  EXPECT_EQ(out->value->answers, static_cast<int>(fwFrameCount(image)) - 1);
  EXPECT_TRUE(pedal->committed());
  EXPECT_TRUE(holdsExactly(image));
}

// Doubled, late and lost answers and lost frames, as the link's fault model has them, seed after
// seed, on a pedal that checks what it takes and on one that does not: without an answer later
// than its frame's wait every upload succeeds with every answer on its own frame, and no upload
// that counted no mismatch left the pedal holding anything but the image.
TEST_F(FwUploaderPedalTest, DoubledLateAndLostAnswersOnManySeeds) {
  for (const bool checks : {true, false}) {
    use({.mode = ScriptedFwPedal::Mode::update, .checks = checks});
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      SeededDraws draws(seed);
      const auto pick = [&draws](int from, int to) { return draws.pick(from, to); };
      const FwImage& image = startOver(draws);
      const std::size_t total = fwFrameCount(image);
      const std::size_t base = pedal->taken();
      bool lateBeyondTheWait = false;
      std::set<std::size_t> faulty;
      for (int i = pick(0, 6); i > 0; --i) {
        constexpr Fault::Kind kinds[] = {Fault::doubled, Fault::late, Fault::lostReply, Fault::silence};
        const Fault fault{.kind = kinds[pick(0, 3)], .delay = Millis(pick(100, 4000))};
        // Neither the init (a second silent init ends the upload) nor the commit (never answered).
        const std::size_t frame = static_cast<std::size_t>(pick(2, static_cast<int>(total) - 1));
        if (!faulty.insert(frame).second) continue;
        lateBeyondTheWait = lateBeyondTheWait || (fault.kind == Fault::late && fault.delay >= FwUploader::answerTimeout);
        pedal->fault(base + frame, fault, pick(1, 2));
      }
      const std::string where = std::string(checks ? "checking" : "unchecking") + " pedal, seed " + std::to_string(seed);
      auto fresh = std::make_unique<FwUploader>(*link);
      auto out = startTask(fresh->run(image, nullptr));
      runUntilDone(out);
      if (!lateBeyondTheWait) {
        ASSERT_TRUE(out->value) << where << ": " << out->error;
        EXPECT_EQ(out->value->mismatches, 0) << where << ": " << out->value->summary();
      }
      if (out->value && out->value->mismatches == 0) {
        EXPECT_EQ(out->value->frames, total) << where;
        EXPECT_TRUE(pedal->committed()) << where;
        EXPECT_TRUE(holdsExactly(image)) << where << ": " << out->value->summary();
      } else if (!out->value) {
        EXPECT_TRUE(out->errorAs<FwUploadException>()) << where << ": " << out->error;
      }
      fresh.reset();
      clock.advance(5s);  // late replies of this run arrive before the next
    }
  }
}

TEST_F(FwUploaderTest, ASendThatFailsPassesOnAfterTheCleanUp) {
  const FwImage image = uploadImageOf({20000});
  auto out = startTask(uploader->run(image, nullptr));
  clock.advance(100ms);
  midi.removeDevice(pedal->deviceId());  // unplugged: the next send is refused
  runUntilDone(out);
  EXPECT_EQ(out->error, "MIDI device not open: id-Ember Crate");
  EXPECT_FALSE(out->errorAs<FwUploadException>());
  EXPECT_FALSE(uploader->stats().stopwatch.running());
  const Micros stopped = uploader->stats().stopwatch.elapsed();
  clock.advance(1s);
  EXPECT_EQ(uploader->stats().stopwatch.elapsed(), stopped);
}

TEST_F(FwUploaderTest, DroppedDuringAWaitItsUploadEndsWithoutTouchingIt) {
  auto out = startTask(uploader->run(uploadImageOf({20000}), nullptr));
  clock.advance(51ms);
  uploader.reset();
  const std::size_t sent = midi.sent().size();
  clock.advance(30s);
  EXPECT_FALSE(out->done) << "the upload ends quietly, as its owner is gone";
  EXPECT_EQ(midi.sent().size(), sent) << "nothing is sent for an uploader that is gone";
}

TEST_F(FwUploaderTest, AnswersNormalMode) {
  auto update = startTask(uploader->answersNormalMode());
  runUntilDone(update);
  EXPECT_EQ(update->value, false);
  EXPECT_EQ(update->at - started, 600ms);

  midi.removeDevice(pedal->deviceId());
  uploader.reset();
  link.reset();
  addPedal({.mode = ScriptedFwPedal::Mode::stock});
  link = openLink();
  uploader = std::make_unique<FwUploader>(*link);
  auto normal = startTask(uploader->answersNormalMode());
  runUntilDone(normal);
  EXPECT_EQ(normal->value, true);
}

// The stand-in's normal mode: 11 6F sends it away and it comes back in update mode, where it
// is silent to the probe and takes an upload.
TEST_F(FwUploaderTest, NormalModePedalRestartsIntoUpdateMode) {
  uploader.reset();
  link.reset();
  midi.removeDevice(pedal->deviceId());
  addPedal({.mode = ScriptedFwPedal::Mode::qor});
  link = openLink();
  auto probe = startTask(fwProbePedal(*link));
  runUntilDone(probe);
  EXPECT_TRUE(std::holds_alternative<FwProbeQor>(*probe->value));
  link->send(fwCommand(Bytes{0x11, 0x6F}));
  clock.advance(100ms);
  auto gone = startTask(FwMidiLink::ports(sharedClock, factory(), "Ember Crate"));
  runUntilDone(gone);
  EXPECT_TRUE(gone->value->empty());
  link.reset();
  clock.advance(2s);
  link = openLink();
  ASSERT_TRUE(link);
  EXPECT_EQ(pedal->mode(), ScriptedFwPedal::Mode::update);
  probe = startTask(fwProbePedal(*link));
  runUntilDone(probe);
  EXPECT_TRUE(std::holds_alternative<FwProbeSilent>(*probe->value));
  uploader = std::make_unique<FwUploader>(*link);
  auto out = upload(uploadImageOf({64, 3}));
  ASSERT_TRUE(out->value) << out->error;
  EXPECT_TRUE(pedal->committed());
}

// Random faults on random images, seed after seed: an upload either fails with its own error
// (and the commit never goes out), or succeeds; one that counted no mismatched reply left the
// pedal holding exactly the image.
TEST_F(FwUploaderTest, RandomFaultsNeverEndDoneOverAWrongImageUnnoticed) {
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    SeededDraws draws(seed);
    const auto pick = [&draws](int from, int to) { return draws.pick(from, to); };
    const FwImage& image = startOver(draws);
    const std::size_t total = fwFrameCount(image);
    const std::size_t base = pedal->taken();
    for (int i = pick(0, 6); i > 0; --i) {
      Fault fault{.kind = static_cast<Fault::Kind>(pick(0, 6)),
                  .status = pick(1, 9),
                  .delay = Millis(pick(100, 3000)),
                  .foreignBetween = pick(0, 1) == 1};
      // Not on the commit: it is never answered, so nothing could tell its loss.
      pedal->fault(base + static_cast<std::size_t>(pick(1, static_cast<int>(total) - 1)), fault, pick(1, 3));
    }
    auto fresh = std::make_unique<FwUploader>(*link);
    const std::size_t commitsBefore = sentCount(fwCommitFrame());
    auto out = startTask(fresh->run(image, nullptr));
    runUntilDone(out);
    if (out->value) {
      EXPECT_EQ(out->value->frames, total) << "seed " << seed;
      EXPECT_EQ(sentCount(fwCommitFrame()), commitsBefore + 1) << "seed " << seed;
      if (out->value->mismatches == 0) {
        EXPECT_TRUE(pedal->committed()) << "seed " << seed << ": " << out->value->summary();
        ASSERT_EQ(pedal->stored().size(), image.sections.size()) << "seed " << seed;
        for (std::size_t i = 0; i < image.sections.size(); ++i) {
          const auto data = image.sectionBytes(image.sections[i]);
          EXPECT_EQ(pedal->stored()[i].data, Bytes(data.begin(), data.end())) << "seed " << seed << " section " << i;
        }
      }
    } else {
      const auto failure = out->errorAs<FwUploadException>();
      ASSERT_TRUE(failure) << "seed " << seed << ": " << out->error;
      EXPECT_LE(failure->framesDone(), total);
      EXPECT_EQ(sentCount(fwCommitFrame()), commitsBefore) << "seed " << seed;
    }
    fresh.reset();
    clock.advance(5s);  // late replies of this run arrive before the next
  }
}

// ---- progress and statistics ----

TEST(FwProgress, EtaFromTwoHundredFrames) {
  FwProgress p{.done = 199, .total = 1000, .elapsed = 10s};
  EXPECT_FALSE(p.eta());
  p.done = 200;
  EXPECT_EQ(p.eta(), Micros(40s));
}

TEST(FwUploadStats, SummaryOfNothing) {
  const FwUploadStats stats;
  EXPECT_EQ(stats.summary(),
            "frames 0 in 0.0 s (0 frames/s), round trip min null / median null / p99 null / max 0.0 ms, resends 0 "
            "(timeouts 0, NAK 0, longest NAK run 0), stray replies 0, mismatched replies 0, sections ");
}

TEST(FwUploadStats, QuantilesAreTheMiddleOfTheirBin) {
  FwUploadStats stats;
  EXPECT_FALSE(stats.rttMs(0.5));
  stats.bins[1000] = 1;  // 150 ms
  EXPECT_EQ(stats.rttMs(0), 100.05);
  EXPECT_EQ(stats.rttMs(1), 100.05);
  stats.bins[3] = 98;    // 0.3 ms
  stats.bins[20] = 1;
  EXPECT_EQ(stats.rttMs(0), 0.35);
  EXPECT_EQ(stats.rttMs(0.5), 0.35);
  EXPECT_EQ(stats.rttMs(0.99), 2.05);
  EXPECT_EQ(stats.rttMs(1), 100.05);
  stats.maxRtt = 150ms;
  stats.frames = 3;
  stats.sectionTimes = {Micros(1'250'000), Micros(40'000)};
  stats.notes = {"stray@4+10us:0102"};
  EXPECT_EQ(stats.summary().substr(stats.summary().find("round trip")),
            "round trip min 0.3 / median 0.3 / p99 2.0 / max 150.0 ms, resends 0 (timeouts 0, NAK 0, longest NAK run "
            "0), stray replies 0, mismatched replies 0 [stray@4+10us:0102], sections 1.2 s · 0.0 s");
}

}  // namespace
}  // namespace zumbralo
