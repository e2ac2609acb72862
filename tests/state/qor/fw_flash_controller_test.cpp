// The flash controller on the scripted pedals of the flasher's tests, in virtual time.
#include "zumbralo/state/qor/fw_flash_controller.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/state/qor/fw_flash_env.h"
#include "tests/support/gone_at_every_wait.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/qor/demo/qor_mock_variant.h"
#include "zumbralo/qor/flash/fw_source.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo::testing {
namespace {

using M = DeviceModel;
using P = FwPhase;
using Mode = test_support::ScriptedFwPedal::Mode;
using Pedal = test_support::ScriptedFwPedal;

// Builds a feed with a single beta release. Size and hash are computed from the image given, so a
// test provokes a download error by serving other bytes than these. The file may be a bare name,
// resolved against the feed's own location, or a full address.
std::string feedOf(const std::string& version, const std::string& file, const Bytes& image, const std::string& device) {
  return R"({"releases": [{"version": ")" + version + R"(", "file": ")" + file + R"(", "device": ")" + device +
         R"(", "status": "beta", "size": )" + std::to_string(image.size()) + R"(, "sha256": ")" + sha256Hex(image) +
         R"("}]})";
}

class FwFlashControllerTest : public FwFlashControllerEnv {};

// ---- the pure helpers ----

TEST(FwFlashHelpers, InstalledFirmwareFromThePreferenceAndTheCapabilities) {
  // A missing and an empty preference both mean unknown, the word "stock" means stock firmware,
  // and other text is kept whole as a Qor version, including a NAM prefix.
  EXPECT_EQ(fwInstalledFromPref(std::nullopt), FwInstalled(FwInstalledUnknown{}));
  EXPECT_EQ(fwInstalledFromPref(""), FwInstalled(FwInstalledUnknown{}));
  EXPECT_EQ(fwInstalledFromPref("stock"), FwInstalled(FwInstalledStock{}));
  EXPECT_EQ(fwInstalledFromPref("NAM1.0"), FwInstalled(FwInstalledQor{"NAM1.0"}));
  // The flag decides first: when it is false the result is stock even though a version is given.
  // When it is true, a missing or empty version gives unknown rather than a Qor with no version.
  EXPECT_EQ(fwInstalledOfCaps(false, "1.5"), FwInstalled(FwInstalledStock{}));
  EXPECT_EQ(fwInstalledOfCaps(true, std::nullopt), FwInstalled(FwInstalledUnknown{}));
  EXPECT_EQ(fwInstalledOfCaps(true, ""), FwInstalled(FwInstalledUnknown{}));
  EXPECT_EQ(fwInstalledOfCaps(true, "1.5"), FwInstalled(FwInstalledQor{"1.5"}));
  QorInfo info{1, "EC-Qor1.0.0", 0x1, 30, {}, 0};
  // The label drops the family prefix and a third part of zero, so "EC-Qor1.0.0" becomes "1.0".
  // With 0x1000 set in the second capability word the same version reads "NAM1.0", the form the
  // preference stores.
  EXPECT_EQ(fwInstalledLabel(info), "1.0");
  EXPECT_EQ(fwInstalledLabel(info.withCaps2(0x1000)), "NAM1.0");
  EXPECT_EQ(fwInstalledLabel(std::nullopt), std::nullopt);
  EXPECT_EQ(qorLabel(M::emberCrate, "1.5"), "Ember Crate Qor 1.5");
  // The NAM prefix moves to the front and replaces the pedal's name, while a normal version keeps
  // the pedal's name before "Qor".
  EXPECT_EQ(qorLabel(M::cinderVane, "NAM0.9.6"), "NAM Qor 0.9.6");
  // Two Qor entries match only with equal versions; stock matches stock, but never unknown.
  EXPECT_TRUE(fwSameInstalled(FwInstalledQor{"1.5"}, FwInstalledQor{"1.5"}));
  EXPECT_FALSE(fwSameInstalled(FwInstalledQor{"1.5"}, FwInstalledQor{"1.6"}));
  EXPECT_TRUE(fwSameInstalled(FwInstalledStock{}, FwInstalledStock{}));
  EXPECT_FALSE(fwSameInstalled(FwInstalledStock{}, FwInstalledUnknown{}));
}

// ---- open and the cable probe ----

TEST_F(FwFlashControllerTest, OpenWhileConnectedStartsNoProbeAndChecksTheDriver) {
  addPedal({.name = "Ember Crate"});
  container->set(connectionStateProvider, true);
  container->set(testFlashFamily, M::emberCrate);
  prefs().setFwLastInstalled(M::emberCrate, "1.4");
  // Counted before opening, since setting up the environment may already have made clients; only
  // the difference tells whether the dialog looked at the cable.
  const int clientsBefore = clientsMade;
  flasher().open();
  EXPECT_FALSE(state().probing);
  // Gives a probe that was wrongly started ample time to show up before the checks below.
  clock.advance(10s);
  EXPECT_EQ(state().family, M::emberCrate);
  EXPECT_EQ(state().installed, FwInstalled(FwInstalledQor{"1.4"}));
  EXPECT_FALSE(state().onCable);
  EXPECT_EQ(clientsMade, clientsBefore) << "nothing looked at the cable";
  EXPECT_TRUE(midi.sent().empty());
  EXPECT_EQ(driver->asked, std::vector{M::emberCrate});
  EXPECT_FALSE(state().driverHint);

  // The driver check runs when the dialog opens for a family, so the test opens it again after
  // choosing the Torvane 2 and lets the clock run for the answer.
  driver->wrongDriver = {M::torvane2};
  flasher().setFamily(M::torvane2);
  EXPECT_EQ(state().family, M::torvane2);
  flasher().open(M::torvane2);
  clock.advance(1s);
  EXPECT_TRUE(state().driverHint);
  EXPECT_EQ(state().log,
            std::vector<std::string>{"driver: the Torvane 2 update-mode device has the Windows MIDI Services driver (USBMidi2)"});
  // Another family by hand: a fresh state that keeps the log.
  flasher().setFamily(M::cinderVane);
  EXPECT_EQ(state().family, M::cinderVane);
  EXPECT_FALSE(state().driverHint);
  EXPECT_EQ(state().log.size(), 1u);
}

// A coroutine of its own, because the override below is a plain function that returns one of two
// tasks and so cannot use co_return itself.
QCoro::Task<std::optional<FwLinkHandle>> noLink() { co_return std::nullopt; }

TEST_F(FwFlashControllerTest, TheProbeSkipsAPortItCannotOpenAndTakesTheNextFamily) {
  addPedal({.name = "Ember Crate", .version = "EC-Qor0.9.6"});
  addOtherPedal({.name = "Cinder Vane"});
  // The Cinder Vane is listed, but its port does not open.
  const FwLinkOpener real = container->read(fwLinkOpenerProvider);
  // The original opener was read before this override is installed and is captured by copy, so
  // forwarding reaches the real one and not this lambda again.
  open({fwLinkOpenerProvider.overrideWithValue([real](const std::string& pedal) -> QCoro::Task<std::optional<FwLinkHandle>> {
    if (pedal == "Cinder Vane") return noLink();
    return real(pedal);
  })});
  // The dialog starts with the Cinder Vane, whose port gives no link. The probe then goes on to
  // the Ember Crate and moves the whole dialog to that family.
  openDialog(M::cinderVane);
  EXPECT_EQ(state().family, M::emberCrate);
  EXPECT_EQ(state().detected, M::emberCrate);
  EXPECT_EQ(state().onCable, "Ember Crate on the cable · Qor 0.9.6");
  EXPECT_EQ(state().installed, FwInstalled(FwInstalledQor{"0.9.6"}));
  // What the probe reads from the pedal is also stored, so a later session without a cable still
  // knows the version.
  EXPECT_EQ(prefs().fwLastInstalled(M::emberCrate), "0.9.6");
  EXPECT_EQ(state().log, std::vector<std::string>{"cable: Ember Crate -> Ember Crate on the cable · Qor 0.9.6"});
  // The driver is asked about twice: for the family the dialog opened with, then for the one the
  // probe found.
  EXPECT_EQ(driver->asked, (std::vector{M::cinderVane, M::emberCrate}));
}

TEST_F(FwFlashControllerTest, AProbeThatFindsNothingClearsWhatTheCableShowed) {
  addPedal({.name = "Torvane 2", .mode = Mode::stock});
  openDialog(M::torvane2);
  EXPECT_EQ(state().onCable, "Torvane 2 on the cable · stock firmware");
  // The probe records stock firmware as the word "stock", which keeps it apart from a family that
  // was never seen.
  EXPECT_EQ(prefs().fwLastInstalled(M::torvane2), "stock");
  unplug();
  // Run to its end, so that the cleared fields are the result of a finished probe and not of one
  // that has just begun.
  run(flasher().probeCable());
  EXPECT_FALSE(state().onCable);
  EXPECT_FALSE(state().detected);
  EXPECT_FALSE(state().probing);
}

TEST_F(FwFlashControllerTest, AFailingListingCountsAsNoPortAndAFailingOpenEndsTheProbe) {
  addPedal({.name = "Ember Crate"});
  // An open that throws differs from one that gives no link: it ends the probe and leaves one log
  // line, where a missing link lets the probe try the next family.
  midi.failNextConnect("Ember Crate", "port busy");
  openDialog(M::emberCrate);
  EXPECT_FALSE(state().onCable);
  ASSERT_EQ(state().log.size(), 1u);
  EXPECT_EQ(state().log[0].substr(0, 13), "cable probe: ");
  // With the listing failing, the probe sees no ports and ends without adding to the log, so the
  // count stays at the one line from the failed open.
  midi.setListing(FakeMidiPortClient::Listing::fail);
  run(flasher().probeCable());
  EXPECT_EQ(state().log.size(), 1u) << "a listing that fails is no port";
}

TEST_F(FwFlashControllerTest, AQorPedalAnnouncingTheTorvane2OnAnotherPedalsPortIsATorvane2) {
  // The port's name says Cinder Vane, while the version prefix and the announced name say Torvane
  // 2. What the pedal says of itself wins over the port it was found on.
  addPedal({.name = "Cinder Vane", .version = "T2-Qor0.2", .announces = "Torvane 2"});
  openDialog(M::cinderVane);
  EXPECT_EQ(state().family, M::torvane2);
  EXPECT_EQ(state().detected, M::torvane2);
  EXPECT_EQ(state().onCable, "Torvane 2 on the cable · Qor 0.2");
  EXPECT_EQ(prefs().fwLastInstalled(M::torvane2), "0.2");
  // The version goes to the detected family only; storing it under the port's name would give the
  // Cinder Vane a version it does not run.
  EXPECT_FALSE(prefs().fwLastInstalled(M::cinderVane));
}

TEST_F(FwFlashControllerTest, APedalInUpdateModeIsKnownByItsPreference) {
  addPedal({.name = "Ember Crate", .mode = Mode::update});
  prefs().setFwLastInstalled(M::emberCrate, "NAM1.0");
  openDialog(M::emberCrate);
  EXPECT_EQ(state().onCable, "Ember Crate on the cable · in update mode (it cannot tell its version)");
  // The pedal cannot report a version in this mode, so the stored "NAM1.0" stands in. Its prefix
  // is also what makes installedIsNam() true.
  EXPECT_EQ(state().installed, FwInstalled(FwInstalledQor{"NAM1.0"}));
  EXPECT_TRUE(flasher().installedIsNam());
}

TEST_F(FwFlashControllerTest, TheCableProbeKeepsAnImageOfItsFamilyAndClearsAnotherOne) {
  addPedal({.name = "Ember Crate", .version = "EC-Qor1.4"});
  openDialog(M::emberCrate);
  run(flasher().loadFile("ec.bin", flashImage("Ember Crate")));
  ASSERT_EQ(state().phase, P::ready);
  EXPECT_EQ(state().check, FwVersionCheck::unknown) << "a file that is no release has no version";

  feeds.answer(kEcFeed, {feedOf("1.5", "ec-1.5.bin", flashImage("Ember Crate"), "EC")});
  downloads.answer(QUrl("https://fw.example.com/ec/ec-1.5.bin"), qbytes(flashImage("Ember Crate")));
  run(flasher().loadLatest());
  ASSERT_EQ(state().phase, P::ready);
  // The pedal reported 1.4 and the release is 1.5, so this is an update. The file loaded before
  // had no version and could not be compared.
  EXPECT_EQ(state().check, FwVersionCheck::update);
  unplug();
  addPedal({.name = "Ember Crate", .version = "EC-Qor1.5"});
  // A new probe compares the loaded image again with what it finds: the pedal now reports 1.5, so
  // the same image goes from update to same without being loaded a second time.
  run(flasher().probeCable());
  EXPECT_EQ(state().phase, P::ready);
  ASSERT_TRUE(state().image);
  EXPECT_EQ(state().check, FwVersionCheck::same);

  unplug();
  addPedal({.name = "Cinder Vane", .version = "Qor1.5"});
  run(flasher().probeCable());
  // An image of another family must not stay ready to flash, so image, release, label and version
  // check are cleared together and the phase falls back to idle.
  EXPECT_EQ(state().phase, P::idle);
  EXPECT_FALSE(state().image);
  EXPECT_FALSE(state().release);
  EXPECT_FALSE(state().sourceLabel);
  EXPECT_EQ(state().check, FwVersionCheck::unknown);
  EXPECT_EQ(state().family, M::cinderVane);
}

TEST_F(FwFlashControllerTest, OpenWhileAFlashRunsChangesNothing) {
  // The 20 ms before each reply stretches the upload over virtual time, so the test can stop in
  // the middle of it.
  addPedal({.name = "Ember Crate", .mode = Mode::update, .replyDelay = 20ms});
  openDialog(M::emberCrate);
  run(flasher().loadFile("ec.bin", flashImage("Ember Crate")));
  // Started without being waited for, unlike run(), because the calls under test have to arrive
  // while the flash is under way.
  auto flashing = startTask(flasher().flash(false));
  ASSERT_TRUE(test_support::runUntil(clock, [this] { return state().phase == P::flashing; }, 1min));
  // The whole state is compared, so a change to any field by open() or setFamily() would show, not
  // only one to the family or phase. The clock stands still in between, so the upload itself
  // changes nothing.
  const FwFlashState before = state();
  flasher().open(M::cinderVane);
  flasher().setFamily(M::torvane2);
  EXPECT_EQ(state(), before);
  // Letting the flash finish shows that the refused calls did not disturb it either.
  runUntilDone(flashing);
  EXPECT_EQ(state().phase, P::done);
}

// ---- loading ----

TEST_F(FwFlashControllerTest, AFileOfAnotherFamilyIsRefusedUnlessNoFamilyIsChosen) {
  openDialog(M::cinderVane);
  // The family is read from the image itself, so the file's name plays no part in the refusal. A
  // refused image is not kept and the phase stays idle.
  run(flasher().loadFile("t2.bin", flashImage("Torvane 2")));
  EXPECT_EQ(state().phase, P::idle);
  EXPECT_EQ(state().message, "this file is for the Torvane 2, not the Cinder Vane");
  EXPECT_TRUE(state().isError);
  EXPECT_FALSE(state().image);

  run(flasher().loadFile("broken.bin", Bytes{1, 2, 3}));
  EXPECT_EQ(state().message, "not a firmware file (no HTFW header)");

  openDialog(M::unknown);
  // Stored only after the dialog was opened without a family. The version found below is therefore
  // looked up when the image decides the family, not when the dialog opens.
  prefs().setFwLastInstalled(M::torvane2, "0.1");
  run(flasher().loadFile("t2.bin", flashImage("Torvane 2")));
  EXPECT_EQ(state().phase, P::ready);
  EXPECT_EQ(state().family, M::torvane2);
  EXPECT_EQ(state().installed, FwInstalled(FwInstalledQor{"0.1"}));
  EXPECT_EQ(state().sourceLabel, "File: t2.bin (not a published release)");
  EXPECT_FALSE(state().message);
  EXPECT_EQ(state().log.back(), "image: file t2.bin (" + std::to_string(flashImage("Torvane 2").size()) + " B, not in the feed)");
}

TEST_F(FwFlashControllerTest, AFileThatIsAPublishedReleaseIsNamedAndCompared) {
  const Bytes image = flashImage("Ember Crate");
  feeds.answer(kEcFeed, {feedOf("1.5", "ec-1.5.bin", image, "EC")});
  prefs().setFwLastInstalled(M::emberCrate, "1.4");
  openDialog(M::emberCrate);
  // The file is called "mine.bin" and the release "ec-1.5.bin", so the match comes from the
  // contents. Only this match gives the file a version to compare: 1.4 installed against 1.5 is an
  // update.
  run(flasher().loadFile("mine.bin", image));
  EXPECT_EQ(state().sourceLabel, "File: mine.bin = Ember Crate Qor 1.5");
  EXPECT_EQ(state().release->version, "1.5");
  EXPECT_EQ(state().check, FwVersionCheck::update);
  // A feed that cannot be read leaves the file unpublished, not refused.
  feeds.answer(kEcFeed, {R"([{"version": "1.5", "file": "x", "size": "big"}])"});
  run(flasher().loadFile("mine.bin", image));
  EXPECT_EQ(state().phase, P::ready);
  EXPECT_EQ(state().sourceLabel, "File: mine.bin (not a published release)");
}

TEST_F(FwFlashControllerTest, LoadLatestOfflineFindsNoReleaseAndANamPedalReadsTheNamFeed) {
  openDialog(M::cinderVane);
  run(flasher().loadLatest());
  EXPECT_EQ(state().phase, P::idle);
  EXPECT_EQ(state().message, "no release found (offline?)");
  EXPECT_TRUE(state().isError);
  // The feed was asked once, so the message comes from an attempt that got no answer and not from
  // a load that never started.
  EXPECT_EQ(feeds.callsTo(kCvFeed), 1);

  // The stored NAM version is what turns loadLatest() to the NAM feed. The dialog is opened again
  // so that it reads the new value.
  prefs().setFwLastInstalled(M::cinderVane, "NAM0.9.5");
  openDialog(M::cinderVane);
  const Bytes nam = flashImage("Cinder Vane", "-NAM0.9.6");
  // The feed gives the plain version "0.9.6"; the NAM prefix in the log line below comes from the
  // edition, not from the feed.
  feeds.answer(kNamFeed, {feedOf("0.9.6", "nam-0.9.6.bin", nam, "CV")});
  downloads.answer(QUrl("https://fw.example.com/namqor/nam-0.9.6.bin"), qbytes(nam));
  run(flasher().loadLatest());
  EXPECT_EQ(feeds.callsTo(kNamFeed), 1);
  EXPECT_EQ(state().phase, P::ready);
  EXPECT_EQ(state().sourceLabel, "Latest: NAM Qor 0.9.6 (beta)");
  EXPECT_EQ(state().check, FwVersionCheck::update);
  EXPECT_EQ(state().log.back(), "image: latest NAM0.9.6 (" + std::to_string(nam.size()) + " B, sha256 ok)");

  // The argument overrides the choice made from the installed version: the normal feed is asked a
  // second time, although the pedal still counts as a NAM one.
  run(flasher().loadLatest(true));
  EXPECT_EQ(feeds.callsTo(kCvFeed), 2) << "the normal edition asked for";
  EXPECT_EQ(state().message, "no release found (offline?)");
}

TEST_F(FwFlashControllerTest, ADownloadIsCheckedAndTakenOnlyFromTheFeedsOwnSite) {
  const Bytes image = flashImage("Ember Crate");
  // One row for each way a download can fail. An absent served value leaves the address
  // unanswered, so that row has to come first, before another row registers an answer for it.
  struct Case {
    const char* what;
    std::string feed;
    std::optional<Bytes> served;
    std::string message;
  };
  Bytes damaged = image;
  // One byte is changed and the length kept, so the size check passes and the hash has to find the
  // damage. The row cut short by one byte is reported by its length instead.
  damaged[100] ^= 0xFF;
  const std::vector<Case> cases = {
      {"nothing served", feedOf("1.5", "ec.bin", image, "EC"), std::nullopt, "download failed (offline?)"},
      {"another host", feedOf("1.5", "https://elsewhere.example.com/ec.bin", image, "EC"), image,
       "download failed (the release list points off its site)"},
      {"another scheme", feedOf("1.5", "http://fw.example.com/ec/ec.bin", image, "EC"), image,
       "download failed (the release list points off its site)"},
      {"damaged", feedOf("1.5", "ec.bin", image, "EC"), damaged, "download damaged (sha256 mismatch)"},
      {"cut short", feedOf("1.5", "ec.bin", image, "EC"), Bytes(image.begin(), image.end() - 1),
       "download incomplete (" + std::to_string(image.size() - 1) + " of " + std::to_string(image.size()) + " bytes)"},
  };
  openDialog(M::emberCrate);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken before each load, since the calls add up over the rows. For a link off the site the
    // count must not move: the refusal has to come before the request, not after it.
    const std::size_t asked = downloads.calls().size();
    feeds.answer(kEcFeed, {c.feed});
    if (c.served) downloads.answer(QUrl("https://fw.example.com/ec/ec.bin"), qbytes(*c.served));
    run(flasher().loadLatest());
    EXPECT_EQ(state().phase, P::idle);
    EXPECT_EQ(state().message, c.message);
    EXPECT_TRUE(state().isError);
    if (std::string(c.what).starts_with("another")) {
      EXPECT_EQ(downloads.calls().size(), asked) << "nothing fetched";
    }
  }
}

TEST_F(FwFlashControllerTest, TheLogKeepsItsLast200Lines) {
  int opens = 0;
  // This override is a plain function, so the count rises as soon as the opener is called. The
  // inner coroutine gets the number as a parameter and keeps its own copy after this call has
  // returned.
  open({fwLinkOpenerProvider.overrideWithValue([&opens](std::string) -> QCoro::Task<std::optional<FwLinkHandle>> {
    ++opens;
    return [](int n) -> QCoro::Task<std::optional<FwLinkHandle>> {
      throw std::runtime_error("no port " + std::to_string(n));
      // Not reached, but its presence makes the lambda a coroutine, so the exception comes out
      // where the task is awaited and not at the call.
      co_return std::nullopt;
    }(opens);
  })});
  // Marked as connected so that opening the dialog starts no probe; a probe would use this opener
  // too.
  container->set(connectionStateProvider, true);
  flasher().open(M::emberCrate);
  run(flasher().loadFile("ec.bin", flashImage("Ember Crate")));
  auto flashing = startTask(flasher().flash(false));
  // More than 200 failed opens are needed before old lines have to give way.
  ASSERT_TRUE(test_support::runUntil(clock, [&opens] { return opens >= 250; }, 10min));
  const std::vector<std::string> log = state().log;
  EXPECT_EQ(log.size(), 200u);
  EXPECT_EQ(log.back(), "open: no port " + std::to_string(opens));
  // With 250 opens the log runs from number 51 to number 250, which is 200 lines: the oldest are
  // dropped and the newest kept.
  EXPECT_EQ(log.front(), "open: no port " + std::to_string(opens - 199));
  EXPECT_EQ(state().phase, P::waitingPedal);
  EXPECT_EQ(state().message, "Waiting for the Ember Crate in update mode (plug the USB cable in)…");
  // Nothing was sent yet, so cancelling while waiting goes back to ready and clears the message. A
  // cancel during the upload ends in the cancelled phase instead.
  flasher().cancel();
  runUntilDone(flashing);
  EXPECT_EQ(state().phase, P::ready);
  EXPECT_FALSE(state().message);
}

// ---- flashing ----

TEST_F(FwFlashControllerTest, FlashesAPedalInNormalModeToDoneAndRecordsTheRelease) {
  Pedal& ec = addPedal({.name = "Ember Crate", .version = "EC-Qor1.4"});
  const Bytes bytes = flashImage("Ember Crate");
  feeds.answer(kEcFeed, {feedOf("1.5", "ec-1.5.bin", bytes, "EC")});
  downloads.answer(QUrl("https://fw.example.com/ec/ec-1.5.bin"), qbytes(bytes));
  openDialog(M::emberCrate);
  run(flasher().loadLatest());
  // A copy, because the state is replaced while the flash runs and the sections are compared after
  // it has ended.
  const FwImage image = *state().image;
  ec.expectImage(image);
  (*container->read(qorSeenOnPortProvider))["usb:Ember Crate"] = QorSeenOnPort{"Qor 1.4", {}};
  // Emptied after the load, so the first entry is the first phase of the flash itself.
  phases.clear();
  run(flasher().flash(false));
  EXPECT_EQ(phases.front(), P::waitingPedal);
  EXPECT_NE(std::find(phases.begin(), phases.end(), P::flashing), phases.end());
  EXPECT_EQ(state().phase, P::done);
  EXPECT_EQ(state().message, "Done. The Ember Crate restarts by itself; then connect again.");
  EXPECT_FALSE(state().isError);
  EXPECT_TRUE(ec.committed());
  // The section count is asserted before the loop, which indexes both lists by the same number.
  // The bytes are compared too, since a commit alone would not show that each section arrived
  // whole.
  ASSERT_EQ(ec.stored().size(), image.sections.size());
  for (std::size_t i = 0; i < image.sections.size(); ++i) {
    const auto data = image.sectionBytes(image.sections[i]);
    EXPECT_EQ(ec.stored()[i].data, Bytes(data.begin(), data.end()));
  }
  // A pedal that follows the request gets it once; it is repeated only for one that stays in
  // normal mode.
  EXPECT_EQ(updateRequestsSent(), 1u);
  EXPECT_TRUE(container->read(qorSeenOnPortProvider)->empty()) << "the next connection detects the firmware afresh";
  // The version recorded is that of the loaded release, since the restarting pedal has not been
  // asked again.
  EXPECT_EQ(prefs().fwLastInstalled(M::emberCrate), "1.5");
  ASSERT_TRUE(state().progress);
  EXPECT_EQ(state().progress->done, state().progress->total);
  ASSERT_TRUE(state().statsSummary);
  const std::vector<std::string>& log = state().log;
  EXPECT_NE(std::find(log.begin(), log.end(), "Ember Crate: normal mode, sending 11 6F (update mode)"), log.end());
  EXPECT_EQ(log.back(), "done: " + *state().statsSummary);
}

TEST_F(FwFlashControllerTest, AnImageThatIsNoPublishedReleaseLeavesTheStoredFirmware) {
  Pedal& ec = addPedal({.name = "Ember Crate", .mode = Mode::update});
  prefs().setFwLastInstalled(M::emberCrate, "1.2");
  // Connected, so no probe runs that could write the preference; whatever it holds at the end is
  // the work of the flash.
  container->set(connectionStateProvider, true);
  flasher().open(M::emberCrate);
  run(flasher().loadFile("mine.bin", flashImage("Ember Crate")));
  ec.expectImage(*state().image);
  run(flasher().flash(false));
  EXPECT_EQ(state().phase, P::done);
  // A file outside the feed has no known version, so a successful flash leaves "1.2" in place and
  // does not guess.
  EXPECT_EQ(prefs().fwLastInstalled(M::emberCrate), "1.2");
}

TEST_F(FwFlashControllerTest, APedalThatStaysInNormalModeGetsExactlyThreeRequests) {
  addPedal({.name = "Cinder Vane", .version = "Qor1.0", .ignoresUpdateRequest = true});
  openDialog(M::cinderVane);
  run(flasher().loadFile("cv.bin", flashImage("Cinder Vane")));
  auto flashing = startTask(flasher().flash(false));
  // Far longer than three requests take, so a fourth would have been sent by now if there were no
  // limit.
  clock.advance(5min);
  EXPECT_EQ(updateRequestsSent(), 3u);
  // The flash does not fail after the last request: it goes on waiting for the user to use the
  // keys, with the message marked as an error, until it is cancelled.
  EXPECT_EQ(state().phase, P::waitingPedal);
  EXPECT_EQ(state().message, "The Cinder Vane is still in normal mode: enter update mode with the keys (see below)");
  EXPECT_TRUE(state().isError);
  const std::vector<std::string>& log = state().log;
  EXPECT_NE(std::find(log.begin(), log.end(), "Cinder Vane: normal mode, sending 11 6F (update mode), try 3"), log.end());
  flasher().cancel();
  runUntilDone(flashing);
  EXPECT_EQ(state().phase, P::ready);
  // Checked again after the end, because cancelling must not send one more request.
  EXPECT_EQ(updateRequestsSent(), 3u);
}

TEST_F(FwFlashControllerTest, AnImageForAnotherPedalOnTheCableSendsNothingToIt) {
  addPedal({.name = "Torvane 2"});
  container->set(connectionStateProvider, true);
  flasher().open(M::emberCrate);
  run(flasher().loadFile("ec.bin", flashImage("Ember Crate")));
  auto flashing = startTask(flasher().flash(true));
  // Time enough to open the port, identify the pedal and send something. The empty list of sent
  // messages below is the real check; the text alone would not prove it.
  clock.advance(10s);
  EXPECT_EQ(state().message,
            "The pedal on the cable is the Torvane 2, but this file is for the Ember Crate: nothing was sent. Choose the "
            "Torvane 2 firmware, or connect the Ember Crate.");
  EXPECT_TRUE(state().isError);
  EXPECT_TRUE(midi.sent().empty());
  flasher().cancel();
  runUntilDone(flashing);
}

TEST_F(FwFlashControllerTest, CancelMidUploadStopsItAndKeepsTheImage) {
  addPedal({.name = "Ember Crate", .mode = Mode::update, .replyDelay = 20ms});
  container->set(connectionStateProvider, true);
  flasher().open(M::emberCrate);
  run(flasher().loadFile("ec.bin", flashImage("Ember Crate")));
  auto flashing = startTask(flasher().flash(false));
  // Waits for three finished frames and not only for the flashing phase, so that the cancel surely
  // falls inside the upload.
  ASSERT_TRUE(test_support::runUntil(
      clock, [this] { return state().progress && state().progress->done >= 3; }, 1min));
  flasher().cancel();
  runUntilDone(flashing);
  // Part of the image has reached the pedal, so this is not the quiet return to ready of a cancel
  // while waiting: the message is an error and tells the user to flash again.
  EXPECT_EQ(state().phase, P::cancelled);
  EXPECT_EQ(state().message, "Stopped. The Ember Crate stays in update mode: flash again to finish.");
  EXPECT_TRUE(state().isError);
  EXPECT_TRUE(state().image);
  EXPECT_EQ(state().log.back().substr(0, 11), "cancelled: ");
  EXPECT_FALSE(pedal->committed());
}

TEST_F(FwFlashControllerTest, APedalSeenInNormalModeThatFallsSilentIsAskedTwiceThenToldToRestart) {
  // In update mode but never answering: the uploader's init gets no answer.
  Pedal& silent = addPedal({.name = "Ember Crate", .mode = Mode::update});
  silent.fault(1, {.kind = Pedal::Fault::silence}, 100);
  container->set(connectionStateProvider, true);
  flasher().open(M::emberCrate);
  run(flasher().loadFile("ec.bin", flashImage("Ember Crate")));
  // Given up to 30 min of virtual time, because the run has to wait out the unanswered init and
  // its repeat before it fails.
  run(flasher().flash(true), 30min);
  EXPECT_EQ(state().phase, P::failed);
  // With no answer to the init no data was sent, so the user is told to restart the pedal and not
  // that it holds half an image.
  EXPECT_TRUE(state().nothingWritten);
  EXPECT_EQ(state().message, fwSilentPedalText("Ember Crate"));
  const std::vector<std::string>& log = state().log;
  // The number in the line counts the attempts: (2) must be there and (3) must not, which makes
  // two attempts in all.
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "Ember Crate: no answer to 12 10 from a pedal seen in normal mode, asking again (2)"),
            log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(),
                      "Ember Crate: no answer to 12 10 from a pedal seen in normal mode, asking again (3)"),
            log.end());
  EXPECT_TRUE(state().image) << "the image stays for another try";
}

// Answers taken for frames they do not name prove nothing of what the pedal holds: the flash
// does not end "Done.", keeps the image for another try and records no firmware.
TEST_F(FwFlashControllerTest, AnUploadWhoseAnswersDidNotLineUpIsNoSuccess) {
  Pedal& ec = addPedal({.name = "Ember Crate", .mode = Mode::update});
  const Bytes bytes = flashImage("Ember Crate");
  feeds.answer(kEcFeed, {feedOf("1.5", "ec-1.5.bin", bytes, "EC")});
  downloads.answer(QUrl("https://fw.example.com/ec/ec-1.5.bin"), qbytes(bytes));
  prefs().setFwLastInstalled(M::emberCrate, "1.4");
  container->set(connectionStateProvider, true);
  flasher().open(M::emberCrate);
  run(flasher().loadLatest());
  ec.expectImage(*state().image);
  // The first data frame's answer comes after its resend was answered and takes the section end
  // that waits then; the section end's own answer, 40 ms later, takes a data frame of the next.
  ec.fault(3, {.kind = Pedal::Fault::late, .delay = 2050ms});
  run(flasher().flash(false));
  EXPECT_EQ(state().phase, P::failed);
  // One answer fewer than there are frames is expected, so an image of 120 frames would read "2 of
  // 119".
  const std::size_t answers = fwFrameCount(*state().image) - 1;
  // Checked through the helper and again as full text below, so a change of wording in the helper
  // is noticed too.
  EXPECT_EQ(state().message, fwUnmatchedAnswersText(2, static_cast<int>(answers)));
  EXPECT_EQ(state().message, "Failed: the pedal's answers did not line up with the frames (2 of " +
                                 std::to_string(answers) + "): flash again before you unplug.");
  EXPECT_TRUE(state().isError);
  EXPECT_FALSE(state().nothingWritten);
  EXPECT_TRUE(state().image) << "the image stays for another try";
  ASSERT_TRUE(state().statsSummary);
  EXPECT_NE(state().statsSummary->find("mismatched replies 2"), std::string::npos) << *state().statsSummary;
  EXPECT_EQ(state().log.back(), "failed: " + *state().message + " · " + *state().statsSummary);
  // The failed flash leaves "1.4" although the loaded release is 1.5; the new version is stored
  // only by the successful run further down.
  EXPECT_EQ(prefs().fwLastInstalled(M::emberCrate), "1.4");

  // A doubled answer is set aside: the next flash ends as it should.
  ec.clearFaults();
  // The pedal goes on counting frames from one flash to the next, so the fault is placed relative
  // to those taken so far. A fixed number such as 4 would already have passed.
  ec.fault(ec.taken() + 4, {.kind = Pedal::Fault::doubled});
  // Flashed again without another load, which works only because the failure kept the image and
  // its release.
  run(flasher().flash(false));
  EXPECT_EQ(state().phase, P::done);
  EXPECT_EQ(state().message, "Done. The Ember Crate restarts by itself; then connect again.");
  EXPECT_EQ(prefs().fwLastInstalled(M::emberCrate), "1.5");
}

// The port's own error names an internal device id; the user hears where the flash stopped and
// what to do, and keeps the image and the statistics.
TEST_F(FwFlashControllerTest, ALinkLostMidFlashSaysWhereItStopped) {
  Pedal& ec = addPedal({.name = "Ember Crate", .mode = Mode::update});
  container->set(connectionStateProvider, true);
  flasher().open(M::emberCrate);
  run(flasher().loadFile("ec.bin", flashImage("Ember Crate")));
  ec.expectImage(*state().image);
  const std::size_t total = fwFrameCount(*state().image);
  auto flashing = startTask(flasher().flash(false));
  // Stops as soon as the pedal has taken frame 20 and before the clock moves on to deliver its
  // answer, so exactly 19 frames are confirmed when the cable goes.
  ASSERT_TRUE(test_support::runUntil(clock, [&ec] { return ec.taken() >= 20; }, 1min));
  unplug();  // frame 20 reached the pedal, its answer never comes
  runUntilDone(flashing);
  EXPECT_EQ(state().phase, P::failed);
  // The message names the frame that was under way, one more than those confirmed: 19 are done in
  // the statistics, so the link was lost at frame 20.
  EXPECT_EQ(state().message, "Failed: the USB link was lost at frame 20 of " + std::to_string(total) +
                                 ". The Ember Crate stays in update mode: flash again (or use Helvaran Manager).");
  EXPECT_EQ(state().message->find("id-"), std::string::npos);
  EXPECT_TRUE(state().isError);
  EXPECT_FALSE(state().nothingWritten) << "the update-mode advice follows the message";
  EXPECT_TRUE(state().image);
  ASSERT_TRUE(state().statsSummary);
  EXPECT_EQ(state().statsSummary->substr(0, 10), "frames 19 ");
  // The log keeps the port's own error with the device id for diagnosis, while the message shown
  // must not contain it.
  EXPECT_EQ(state().log.back(), "failed: MIDI device not open: id-Ember Crate · " + *state().statsSummary);
}

TEST(FwFlashHelpers, TheLostLinkSaysWhetherAnythingWasWritten) {
  // The second argument counts the frames confirmed, and the text names the next one: 0 gives
  // frame 1 and 7 gives frame 8. Only at 0 does it say that nothing was written and leave out the
  // update-mode advice.
  EXPECT_EQ(fwLinkLostText("Torvane 2", 0, 120), "Failed: the USB link was lost at frame 1 of 120 (nothing was written).");
  EXPECT_EQ(fwLinkLostText("Torvane 2", 7, 120),
            "Failed: the USB link was lost at frame 8 of 120. The Torvane 2 stays in update mode: flash again (or use "
            "Helvaran Manager).");
}

// ---- what the controller knows of the installed firmware ----

TEST_F(FwFlashControllerTest, TheConnectedPedalsCapabilitiesNameTheInstalledFirmware) {
  container->set(connectionStateProvider, true);
  container->set(testFlashFamily, M::emberCrate);
  flasher().open();
  // No preference is stored and no capabilities have been published yet, so there is nothing to
  // name the firmware by.
  EXPECT_EQ(state().installed, FwInstalled(FwInstalledUnknown{}));
  QorCapabilities caps;
  caps.longNames = true;
  caps.info = QorInfo{1, "EC-Qor1.5", 0x1, 30, {{126, 2}}, 0};
  // Publishing is enough: the open dialog follows the Qor state without being opened again.
  publishQor(qorStateOf(caps));
  EXPECT_EQ(state().installed, FwInstalled(FwInstalledQor{"1.5"}));
  // Capabilities of another family leave the record of this one.
  prefs().setFwLastInstalled(M::emberCrate, "stock");
  caps.info = QorInfo{1, "T2-Qor0.2", 0x1, 30, {{126, 3}}, 0};
  publishQor(qorStateOf(caps));
  // The result is stock and not 0.2 or the earlier 1.5: capabilities of another family are ignored
  // and the preference of the dialog's own family is read anew.
  EXPECT_EQ(state().installed, FwInstalled(FwInstalledStock{}));
}

TEST_F(FwFlashControllerTest, TheRecorderStoresTheConnectedPedalsFirmwareButNotAVirtualOnes) {
  // The callback does nothing; the subscription is held so that the recorder keeps running through
  // the test.
  const Subscription recording = container->listen(fwInstalledRecorderProvider, [](const std::monostate*, const std::monostate&) {});
  QorCapabilities caps;
  caps.longNames = true;
  caps.info = QorInfo{1, "Qor1.0.0", 0x1, 30, {}, 0x1000};
  publishQor(qorStateOf(caps));
  // The version has no family prefix, so it is stored for the Cinder Vane, and the 0x1000 in the
  // last field gives it the NAM prefix.
  EXPECT_EQ(prefs().fwLastInstalled(M::cinderVane), "NAM1.0");
  publishQor(qorStateOf(QorCapabilities{}));
  // Changing the family alone, with no new state published, makes the recorder write "stock" for
  // the Torvane 2, because the published capabilities show no Qor.
  container->set(testFlashFamily, M::torvane2);
  EXPECT_EQ(prefs().fwLastInstalled(M::torvane2), "stock");
  // The virtual pedal is switched on before its capabilities are published; in the other order
  // they would be recorded as those of a real one.
  container->set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::emberCrateQor));
  caps.info = QorInfo{1, "EC-Qor0.6", 0x1, 30, {{126, 2}}, 0};
  publishQor(qorStateOf(caps));
  EXPECT_FALSE(prefs().fwLastInstalled(M::emberCrate));
}

// ---- the app state gone while an operation waits ----

// Each operation of the flasher is started afresh and the app state is destroyed at each of its
// waits in turn: nothing of the notifier may be touched afterwards (the sanitizer build catches
// what is), and the operation still ends without an error.
class FwFlashGoneTest : public FwFlashControllerEnv {
 protected:
  // One operation with what it needs to be repeated from scratch: the pedal to plug in, an
  // optional preparation, and a function that makes a new task for each run.
  struct Operation {
    std::string name;
    Pedal::Options pedal;
    // Brings the fresh app state to where the operation starts.
    std::function<void()> prepare;
    // A function and not a task, since a task made in advance would belong to a notifier that has
    // been destroyed by then.
    std::function<QCoro::Task<void>()> start;
    // The step from one tested wait to the next. The flashes wait far more often than the loads,
    // so they use 5 to keep the number of runs bearable.
    int stride = 1;
  };

  // The Ember Crate in the dialog with the app connected (no probe), its image loaded.
  void imageLoaded() {
    container->set(connectionStateProvider, true);
    flasher().open(M::emberCrate);
    run(flasher().loadFile("ec.bin", image));
  }

  // The lambdas capture the fixture and call flasher() when they run, so each run gets the
  // notifier of the app state just opened.
  std::vector<Operation> operations() {
    const Pedal::Options normal{.name = "Ember Crate", .version = "EC-Qor1.4"};
    const Pedal::Options update{.name = "Ember Crate", .mode = Mode::update};
    const auto connected = [this] {
      container->set(connectionStateProvider, true);
      flasher().open(M::emberCrate);
    };
    return {
        {"probeCable", normal, {}, [this] { return flasher().probeCable(); }},
        {"loadFile", normal, connected, [this] { return flasher().loadFile("ec.bin", image); }},
        {"loadLatest", normal, connected, [this] { return flasher().loadLatest(); }},
        {"flash from normal mode", normal, [this] { imageLoaded(); }, [this] { return flasher().flash(false); }, 5},
        {"flash in update mode", update, [this] { imageLoaded(); }, [this] { return flasher().flash(false); }, 5},
    };
  }

  // A fresh app state with a fresh pedal on the cable, brought to where the operation starts.
  void reopen(const Operation& operation) {
    // The old app state goes first, then the clock runs until nothing is left waiting, and only
    // then are the cable and the container renewed. In another order, work left from the last run
    // could reach the new state.
    closeContainer();
    test_support::runUntilIdle(clock);
    unplug();
    open({});
    addPedal(operation.pedal);
    // An operation without a preparation holds an empty function, and calling that would throw.
    if (operation.prepare) operation.prepare();
  }

  // Destroys the app state after the given number of waits. Returns false when the operation ended
  // before that many, which tells the caller that every wait has had its turn, and also when the
  // preparation failed.
  bool goneAfter(const Operation& operation, int waits) {
    reopen(operation);
    if (HasFatalFailure()) return false;
    auto ended = startTask(operation.start());
    // The task's result is held here, outside the container, so it can still be read after the app
    // state has gone.
    if (!test_support::destroyedAfter(clock, waits, *ended, [this] { closeContainer(); })) return false;
    EXPECT_TRUE(ended->done) << "an operation whose app state went must still end";
    EXPECT_EQ(ended->error, "") << "it never throws";
    return true;
  }

  // Kept in the fixture because the operations use it through the captured pointer each time they
  // run.
  const Bytes image = flashImage("Ember Crate");
};

TEST_F(FwFlashGoneTest, EveryOperationEndsQuietlyWhenTheAppStateGoesAtAnyOfItsWaits) {
  // The feed answers after 300 ms, so loading the latest release has a wait during the feed
  // request in which the app state can go.
  feeds.answer(kEcFeed, {feedOf("1.5", "ec-1.5.bin", image, "EC"), 300ms});
  downloads.answer(QUrl("https://fw.example.com/ec/ec-1.5.bin"), qbytes(image));
  for (const Operation& operation : operations()) {
    SCOPED_TRACE(operation.name);
    const int waits = test_support::goneAtEveryWait([&](int w) { return goneAfter(operation, w); }, operation.stride,
                                                    12, 5000);
    // Stops at the first operation that fails, since the ones after it would run on a fixture
    // already known to be in a bad state.
    if (HasFailure()) return;
    // 5000 is the limit of the search: reaching it means that no run ever got to the operation's
    // end.
    EXPECT_LT(waits, 5000) << operation.name << " never ended";
    // With no waits at all the app state was never destroyed during the operation, and the test
    // would pass without having checked anything.
    EXPECT_GT(waits, 0) << operation.name << " did not wait at all";
  }
}

}  // namespace
}  // namespace zumbralo::testing
