// The controller against the virtual pedal: with the pedal itself as the wire (the offline mock,
// where the controller skips what only hardware needs), and with the real wire over a device
// service whose transport hands every frame to the pedal.
#include "tests/qor/demo/mock_pedal_harness.h"
#include "tests/state/qor/qor_controller_env.h"
#include "zumbralo/state/clone_import.h"

namespace zumbralo::testing {
namespace {

// Splits the variants for the expectations below: the ones listed here must be detected as stock,
// and the rest as Qor. A new stock variant has to be added here, or the detection test will expect
// a Qor label from it.
bool isStockVariant(QorMockVariant variant) {
  return variant == QorMockVariant::stock || variant == QorMockVariant::emberCrateStock ||
         variant == QorMockVariant::torvane2Stock;
}

// IR slot 6 and clone slot 10 carry names, so that their ids lie beyond the first five slots.
void nameFarSlots(MockQorPedal& pedal) {
  // The pedal counts slots from 0, so index 5 is IR slot 6 and index 9 is clone slot 10. The
  // controller tests below find these names under the ids 422 and 910. Call it before detection,
  // which is when the names are read.
  pedal.setSlotName(QorKind::ir, 5, "Hall");
  pedal.setSlotUsed(QorKind::ir, 5, true);
  pedal.setSlotName(QorKind::clone, 9, "Lead");
  pedal.setSlotUsed(QorKind::clone, 9, true);
}

// ---- the virtual pedal as the wire ----

class QorControllerOnVirtualPedalTest : public QorControllerEnv {
 protected:
  // Builds a fresh container in which the pedal object itself is the wire. It replaces the one
  // before, so a test can call it again for each variant and start with an empty log. The pedal
  // runs on the test's clock, which keeps its replies and the controller's waits on one time line.
  void open(QorMockVariant variant) {
    container.reset();
    virtualPedal = create(variant, clock);
    std::vector<Override> overrides;
    overrides.push_back(overrideClock(clock));
    overrides.push_back(wallClockProvider.overrideWithValue(wallClockOf(clock)));
    overrides.push_back(qorControllerProvider.overrideWith([] { return std::make_unique<CountingQorController>(); }));
    // The provider gets the pedal as a QorWire, while the fixture keeps its own pointer to the
    // same object. Tests can therefore look into the slots the controller has written.
    overrides.push_back(qorWireProvider.overrideWithValue(std::shared_ptr<QorWire>(virtualPedal)));
    overrides.push_back(qorLinkTimingProvider.overrideWithValue(QorLinkTiming::usb()));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
  }

  // 30 s of fake time cover the whole probe. A failed assert leaves this helper only, so tests go
  // on to check state().caps themselves.
  void detect() {
    auto done = begin(controller().detect());
    clock->advance(30s);
    ASSERT_TRUE(done->done);
  }

  std::shared_ptr<MockQorPedal> virtualPedal;
};

TEST_F(QorControllerOnVirtualPedalTest, EveryVariantIsDetectedAsItsFirmwareAnswers) {
  for (const QorMockVariant variant : kQorMockVariants) {
    SCOPED_TRACE(name(variant));
    open(variant);
    detect();
    ASSERT_TRUE(state().caps);
    EXPECT_FALSE(state().probing);
    EXPECT_EQ(lines().front(), "probing Qor capabilities on the MOCK pedal (offline)…");
    // A stock variant must come out without long names whatever the virtual pedal says of itself;
    // for the others the pedal's own answer is the measure.
    EXPECT_EQ(state().caps->longNames, virtualPedal->longNames() && !isStockVariant(variant));
    EXPECT_EQ(state().caps->info.has_value(), virtualPedal->info().has_value());
    if (virtualPedal->info()) {
      EXPECT_EQ(state().caps->info->version, virtualPedal->info()->version);
    }
    if (isStockVariant(variant)) {
      EXPECT_FALSE(state().isQor());
      EXPECT_EQ(state().caps->label(), "stock");
      EXPECT_EQ(status(), std::nullopt);
      // A stock pedal on an undisturbed wire is settled by the first attempt. A second one is for
      // a link that may have lost frames, and would only cost time here.
      EXPECT_EQ(countLogged("link: sync: qor probe attempt 2/3: 12 28 / 12 29 / 12 2A (essential)"), 0);
    } else {
      EXPECT_TRUE(state().isQor());
      ASSERT_TRUE(status());
      EXPECT_TRUE(status()->starts_with(state().caps->label() + " detected: ")) << *status();
    }
    // The offline mock is never recorded as a port that answered.
    EXPECT_TRUE(container->read(qorSeenOnPortProvider)->empty());

    // Nothing is re-checked later: the pedal answered what it has on a quiet wire.
    const std::size_t logged = linkLog().size();
    // Long enough for a delayed re-check to show itself. The link log must not grow by a single
    // line.
    clock->advance(5min);
    EXPECT_EQ(linkLog().size(), logged);
  }
}

// Matches the start and the end of the line and leaves the number of milliseconds open, because
// the wait depends on how much time has already passed.
bool waitedToSettle(const std::vector<std::string>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("waiting ") && line.ends_with(" ms for the pedal to finish the upload before the rename");
  });
}

// The slot already reads the upload's name, so the data goes in under a temporary name and is
// renamed afterwards: the rename is where a real pedal needs its settle time.
TEST_F(QorControllerOnVirtualPedalTest, AnUploadShowsItsStatusAndProgressAndNeedsNoSettleTime) {
  open(QorMockVariant::qor15);
  virtualPedal->setSlotName(QorKind::ir, 2, "Room");
  virtualPedal->setSlotUsed(QorKind::ir, 2, true);
  detect();
  std::vector<std::string> statuses;
  std::vector<std::optional<double>> progress;
  Subscription onStatus = container->listen(
      presetLoadStatusProvider,
      [&statuses](const std::optional<std::string>*, const std::optional<std::string>& next) {
        // The status may be cleared, and the empty values are skipped. statuses.back() is
        // therefore the last text shown, even if it has been taken away since.
        if (next) statuses.push_back(*next);
      });
  Subscription onProgress = container->listen(
      importProgressProvider,
      [&progress](const std::optional<double>*, const std::optional<double>& next) { progress.push_back(next); });

  Bytes ir(2048);
  // The values step by 7 and wrap at 256: 0, 7, 14 and so on, with index 37 giving 259 - 256 = 3.
  // Neighbouring bytes differ, so chunks that are lost or swapped show up in most positions when
  // the slot's data is compared.
  for (std::size_t i = 0; i < ir.size(); ++i) ir[i] = static_cast<std::uint8_t>(i * 7);
  // The upload is driven in steps of 10 ms, so the time it took is known to within one step. A
  // single large advance would run past its end and make the 1500 ms comparison below meaningless.
  // The 60 s limit keeps a stuck upload from looping for good.
  const Millis started = clock->now();
  auto done = begin(controller().upload(QorKind::ir, 3, ir, "Room"));
  EXPECT_TRUE(state().busy);
  while (!done->done && clock->now() - started < 60s) clock->advance(10ms);
  ASSERT_TRUE(done->done);
  ASSERT_TRUE(done->value->ok) << done->value->message;
  // A real pedal needs 1.5 s between the upload and its rename; the virtual one stores at once.
  EXPECT_TRUE(done->value->message.ends_with(", then renamed)")) << done->value->message;
  // The log line and the elapsed time are checked separately: the first shows that no wait was
  // announced, the second that none was made silently.
  EXPECT_FALSE(waitedToSettle(lines()));
  EXPECT_LT(clock->now() - started, 1500ms);

  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(statuses.at(0), "Uploading User IR 3…");
  EXPECT_TRUE(statuses.at(1).starts_with("Uploading User IR 3… 1/")) << statuses.at(1);
  EXPECT_EQ(statuses.back(), done->value->message);
  ASSERT_GE(progress.size(), 3u);
  // The last entry is the clearing of the progress when the upload ends, so the one before it is
  // the final number, which must be close to 1.
  EXPECT_GT(progress.at(progress.size() - 2).value_or(0), 0.9) << "the last report before the end";
  EXPECT_EQ(container->read(importProgressProvider), std::nullopt);
  EXPECT_FALSE(state().busy);

  // Slot 3 in the upload call is index 2 in the pedal and in the controller's name list. Both must
  // show the final name, not the temporary one used for the transfer.
  EXPECT_EQ(virtualPedal->slotName(QorKind::ir, 2), "Room");
  EXPECT_EQ(virtualPedal->slotData(QorKind::ir, 2), std::optional<Bytes>(ir));
  EXPECT_EQ(state().names.at(QorKind::ir).at(2).name, "Room");
}

TEST_F(QorControllerOnVirtualPedalTest, AnUploadReportsItsChunksToTheCloneImport) {
  open(QorMockVariant::qor15);
  detect();
  CloneImportController& imports = container->notifier(cloneImportProvider);
  // The import is taken to its upload stage before the listener is attached, so the records of
  // these two steps are not collected and the first one seen comes from the upload itself.
  imports.beginConversion(false);
  imports.beginUpload();
  std::vector<std::pair<int, int>> seen;
  Subscription onRecord = container->listen(
      cloneImportProvider, [&seen](const auto*, const std::optional<CloneImportProgress>& next) {
        if (next) seen.emplace_back(next->sent, next->total);
      });
  auto done = begin(controller().upload(QorKind::clone, 2, Bytes(2696, 0x22), "Amp"));
  const Millis started = clock->now();
  while (!done->done && clock->now() - started < 60s) clock->advance(10ms);
  ASSERT_TRUE(done->done);
  ASSERT_TRUE(done->value->ok) << done->value->message;
  ASSERT_FALSE(seen.empty());
  // Chunks are counted once they are sent, so the first report is 1 and not 0, and the last one
  // equals the total.
  EXPECT_EQ(seen.front().first, 1);
  EXPECT_EQ(seen.back().first, seen.back().second) << "the last chunk is reported";
  // 2696 bytes in more than 100 chunks means fewer than 27 bytes in each on average, so the import
  // gets a fine-grained count and not a few large steps.
  EXPECT_GT(seen.back().second, 100);
}

TEST_F(QorControllerOnVirtualPedalTest, FarSlotNamesMapTo422And910ButStayOutOfTheUserNames) {
  open(QorMockVariant::qor15);
  nameFarSlots(*virtualPedal);
  // An entry already stands under 422, the id that IR slot 6 maps to. If the mock's names were
  // merged, "Hall" would overwrite it.
  container->set(userNamesProvider, std::map<std::int64_t, std::string>{{422, "Stock name"}});
  detect();
  ASSERT_TRUE(state().isQor());
  ASSERT_EQ(state().caps->irSlots, 10);
  ASSERT_EQ(state().caps->cloneSlots, 10);
  // The mapping is called directly here, which separates two questions: the ids are worked out
  // correctly, and yet the controller leaves the stock names alone when the wire is the mock.
  const std::map<std::int64_t, std::string> ids = qorUserNames(state().names, *state().caps);
  EXPECT_EQ(ids.at(422), "Hall");
  EXPECT_EQ(ids.at(910), "Lead");
  // The offline mock's names are not merged into the stock user names.
  EXPECT_EQ(container->read(userNamesProvider), (std::map<std::int64_t, std::string>{{422, "Stock name"}}));
}

// ---- the real wire over a device service on the virtual pedal ----

class DeviceQorWireOnVirtualPedalTest : public QorControllerEnv {
 protected:
  // The steps build on one another: openDevice() makes the container, the device name and the
  // connected state are set in it, and reading the service then creates the transport. transport()
  // and virtualPedal() can be used only after that. The name reappears in the port key "usb:Cinder
  // Vane".
  void open(QorMockVariant variant) {
    openDevice(variant);
    container->set(connectedDeviceNameProvider, std::optional<std::string>("Cinder Vane"));
    container->set(connectionStateProvider, true);
    container->read(deviceServiceProvider);  // makes the transport
  }

  // Looked up anew on each call, so it follows a container that a test has replaced. Don't keep
  // the reference across container.reset() and transports.clear().
  PedalTransport& transport() { return *transports.at(container->read(transportKindProvider)); }
  MockQorPedal& virtualPedal() { return *transport().virtualPedal; }

  void detect() {
    auto done = begin(controller().detect());
    clock->advance(30s);
    ASSERT_TRUE(done->done);
  }
};

TEST_F(DeviceQorWireOnVirtualPedalTest, ThePedalsAcknowledgementsRefusalsAndNoticesReachTheWire) {
  open(QorMockVariant::qor15);
  const std::shared_ptr<QorWire> wire = container->read(qorWireProvider);
  // Collected at two levels: `kinds` from the device service and `heard` from the wire above it.
  // Comparing the two shows what the wire passes on and in which form.
  std::vector<InboundMessage::Kind> kinds;
  Subscription inbound = container->read(deviceServiceProvider)->inbound().listen([&kinds](const InboundMessagePtr& m) {
    if (m) kinds.push_back(m->kind());
  });
  std::vector<Bytes> heard;
  Subscription messages = wire->messages().listen([&heard](const Bytes& m) { heard.push_back(m); });
  auto send = [&](const Bytes& message) {
    // The frames are started one after the other without waiting for an answer between them. The 2
    // s afterwards let them go out and the replies come back.
    for (const std::string& frame : QorProtocol::frames(message)) begin(wire->sendFrame(frame));
    clock->advance(2s);
  };

  // An accepted long rename: the fixed acknowledgement for each of its frames, then the pedal's
  // save and commit notices as data frames.
  const Bytes rename = slotRename(QorKind::ir, 1, "Room", true);
  // The rename has to take at least two frames, or the test could not tell one acknowledgement per
  // frame from one per message.
  const std::size_t parts = QorProtocol::frames(rename).size();
  ASSERT_GE(parts, 2u);
  send(rename);
  // With two frames, for example, the wire must hear four messages: 14 08 00 twice, then the two
  // notices. The notices may not overtake the acknowledgements.
  std::vector<Bytes> expected(parts, Bytes{0x14, 0x08, 0x00});
  expected.push_back({0x12, 0x42, 0x01, 0x02});
  expected.push_back({0x12, 0x1B, 0x04, 0x00});
  EXPECT_EQ(heard, expected);
  std::vector<InboundMessage::Kind> expectedKinds(parts, InboundMessage::Kind::ack);
  expectedKinds.insert(expectedKinds.end(), 2, InboundMessage::Kind::dataFrame);
  EXPECT_EQ(kinds, expectedKinds);
  EXPECT_EQ(virtualPedal().slotName(QorKind::ir, 0), "Room");

  // A message the pedal cannot take: its refusal is a data frame and keeps its status.
  heard.clear();
  kinds.clear();
  send(Bytes{0x11});
  // The last byte is 02 where an acknowledgement has 00. Reported as an ack it would be replaced
  // by the fixed message and the status would be lost, which is why the kind matters here.
  EXPECT_EQ(heard, (std::vector<Bytes>{{0x14, 0x08, 0x02}}));
  EXPECT_EQ(kinds, (std::vector<InboundMessage::Kind>{InboundMessage::Kind::dataFrame}));

  // The stock preset-modified notice reaches the service but not the wire.
  heard.clear();
  kinds.clear();
  transport().receive("8080F0070A000100000003010204050001F7");
  // Shows that the notice did arrive at the service. Only then does the empty list below mean that
  // the wire held it back.
  EXPECT_EQ(kinds, (std::vector<InboundMessage::Kind>{InboundMessage::Kind::presetModified}));
  EXPECT_TRUE(heard.empty());
}

TEST_F(DeviceQorWireOnVirtualPedalTest, DetectionRecordsTheAnsweringPortAndMergesTheFarSlotNames) {
  struct Case {
    QorMockVariant variant;
    bool qor;
    std::string label;
  };
  for (const Case& c : {Case{QorMockVariant::qor15, true, "Qor 1.5"}, Case{QorMockVariant::stock, false, "stock"},
                        Case{QorMockVariant::emberCrateQor15, true, "Ember Crate Qor 1.5"}}) {
    SCOPED_TRACE(name(c.variant));
    // The transports are cleared along with the container, so that the variant just opened gets
    // its own pedal and an empty log.
    container.reset();
    transports.clear();
    open(c.variant);
    // The stock variant gets the same far names. That they are absent from the user names later is
    // therefore the controller's decision, not a pedal without names.
    nameFarSlots(virtualPedal());
    detect();
    ASSERT_TRUE(state().caps);
    EXPECT_EQ(state().isQor(), c.qor);
    EXPECT_EQ(lines().front(), "probing Qor capabilities on the connected pedal…");
    EXPECT_TRUE(logged("link: sync: qor probe result: " + state().caps->label()));
    EXPECT_EQ(state().caps->label(), c.label);
    const std::shared_ptr<QorSeenOnPortMap> seen = container->read(qorSeenOnPortProvider);
    const std::map<std::int64_t, std::string> userNames = container->read(userNamesProvider);
    if (c.qor) {
      // The key joins the transport kind and the connected device's name. The count is asserted
      // first because at() throws on an absent key and would end the test without a useful
      // message.
      ASSERT_EQ(seen->count("usb:Cinder Vane"), 1u);
      EXPECT_EQ(seen->at("usb:Cinder Vane").label, state().caps->label());
      EXPECT_EQ(userNames.at(422), "Hall");
      EXPECT_EQ(userNames.at(910), "Lead");
    } else {
      EXPECT_EQ(seen->count("usb:Cinder Vane"), 0u);
      EXPECT_EQ(userNames.count(422), 0u);
      EXPECT_EQ(userNames.count(910), 0u);
    }
  }
}

TEST_F(DeviceQorWireOnVirtualPedalTest, AnUploadWaitsTheSettleTimeAndItsNameReachesTheUserNames) {
  open(QorMockVariant::qor15);
  // The slot already has the name the upload will use, which forces the detour over a temporary
  // name and so the rename that needs the settle time.
  virtualPedal().setSlotName(QorKind::clone, 9, "Lead");
  virtualPedal().setSlotUsed(QorKind::clone, 9, true);
  detect();
  ASSERT_TRUE(state().isQor());
  std::vector<std::string> statuses;
  Subscription onStatus = container->listen(
      presetLoadStatusProvider,
      [&statuses](const std::optional<std::string>*, const std::optional<std::string>& next) {
        if (next) statuses.push_back(*next);
      });
  const Bytes clone(2696, 0x5A);
  const Millis started = clock->now();
  auto done = begin(controller().upload(QorKind::clone, 10, clone, "Lead"));
  while (!done->done && clock->now() - started < 60s) clock->advance(10ms);
  ASSERT_TRUE(done->done);
  ASSERT_TRUE(done->value->ok) << done->value->message;
  EXPECT_TRUE(done->value->message.ends_with(", then renamed)")) << done->value->message;
  EXPECT_TRUE(waitedToSettle(lines()));
  // The counterpart of the test on the mock wire, where the same kind of upload must stay below
  // 1500 ms. Here the real wire is in use, so the wait must be both logged and spent.
  EXPECT_GE(clock->now() - started, 1500ms);
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(statuses.at(0), "Uploading User Profile 10…");
  EXPECT_EQ(statuses.back(), done->value->message);
  EXPECT_EQ(virtualPedal().slotData(QorKind::clone, 9), std::optional<Bytes>(clone));
  EXPECT_EQ(state().names.at(QorKind::clone).at(9).name, "Lead");
  EXPECT_EQ(container->read(userNamesProvider).at(910), "Lead");
}

TEST_F(DeviceQorWireOnVirtualPedalTest, AProbeWhoseControllerGoesDuringAWaitEndsQuietly) {
  // Gone while the first attempt waits for the pedal, and in the pause before the next attempt.
  for (const bool inPause : {false, true}) {
    SCOPED_TRACE(inPause ? "in the pause" : "in an attempt");
    container.reset();
    transports.clear();
    open(QorMockVariant::qor15);
    const Millis started = clock->now();
    // Held before the probe starts: none of its frames reach the pedal, the first attempt goes
    // unanswered, and the controller enters the pause this round is about.
    if (inPause) transport().hold(true);
    auto done = begin(controller().detect());
    if (inPause) {
      const std::string retry = "link: sync: qor probe no Qor answer while the link was disturbed: trying again";
      while (!logged(retry) && clock->now() - started < 60s) clock->advance(100ms);
      ASSERT_TRUE(logged(retry));
      transport().hold(false);  // the held frames reach the pedal; the pause goes on
    } else {
      ASSERT_TRUE(logged("link: sync: qor probe attempt 1/3: 12 28 / 12 29 / 12 2A (essential)"));
    }
    // The probe must still be suspended here, or destroying the container below would test
    // nothing.
    ASSERT_FALSE(done->done);
    // Destroys the controller while its coroutine is waiting on the clock. When the clock resumes
    // it, it has to notice that its controller is gone and end without touching it. Running the
    // clock until idle also shows that no timer keeps starting itself again.
    container.reset();
    EXPECT_TRUE(test_support::runUntilIdle(*clock));
    EXPECT_TRUE(done->done);
    EXPECT_EQ(done->error, "");
  }
}

TEST_F(DeviceQorWireOnVirtualPedalTest, AnAttemptWhoseFramesAreHeldIsRetriedAndTheFramesArriveInOrder) {
  open(QorMockVariant::qor15);
  transport().hold(true);
  auto done = begin(controller().detect());
  const std::string retry = "link: sync: qor probe no Qor answer while the link was disturbed: trying again";
  while (!logged(retry) && clock->now() < 60s) clock->advance(100ms);
  ASSERT_TRUE(logged(retry));
  EXPECT_FALSE(state().isQor());
  EXPECT_TRUE(transport().delivered.empty());
  ASSERT_GT(transport().heldFrames(), 0u);
  // A copy of the log taken before the frames are released, so the line looked for below can only
  // come from the first attempt.
  const std::vector<std::string> attempts = lines();
  EXPECT_NE(std::find_if(attempts.begin(), attempts.end(),
                         [](const std::string& line) {
                           // The number of unsent frames in the middle is left open. What counts
                           // is that the log gives the disturbed link as a reason and does not
                           // report a plain stock pedal.
                           return line.starts_with("link: sync: qor probe attempt 1: stock; 12 2A no reply, no long "
                                                   "names (") &&
                                  line.ends_with(" frame(s) not sent; the link was disturbed meanwhile)");
                         }),
            attempts.end());

  // Released during the pause before the second attempt: what was held reaches the pedal in order.
  std::vector<std::string> sent;
  // Keeps only the frames that parse as Qor fragments, since the transport's record can hold other
  // traffic too. Copied before the release, the list holds the first attempt's frames and none of
  // the second's.
  std::copy_if(transport().frames.begin(), transport().frames.end(), std::back_inserter(sent),
               [](const std::string& frame) { return QorProtocol::parseFragment(frame).has_value(); });
  transport().hold(false);
  EXPECT_EQ(transport().heldFrames(), 0u);
  // Equality covers order and completeness: no frame dropped, repeated or moved while the
  // transport held them.
  EXPECT_EQ(transport().delivered, sent);

  clock->advance(30s);
  ASSERT_TRUE(done->done);
  EXPECT_TRUE(state().isQor());
  EXPECT_TRUE(logged("link: sync: qor probe attempt 2/3: 12 28 / 12 29 / 12 2A (essential)"));
  // The second attempt got its answer, so the third must not run. Together with the line above
  // this fixes the number of attempts at two.
  EXPECT_EQ(countLogged("link: sync: qor probe attempt 3/3: 12 28 / 12 29 / 12 2A (essential)"), 0);
  EXPECT_EQ(container->read(qorSeenOnPortProvider)->at("usb:Cinder Vane").label, state().caps->label());
}

}  // namespace
}  // namespace zumbralo::testing
