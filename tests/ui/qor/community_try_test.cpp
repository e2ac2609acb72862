/*
 * Runs the try, save and undo commands of the community presets against the demo pedal, from the
 * dialog down to the edit buffer that results. A command is started as a task that waits at its
 * dialog; the test presses a button by name, runs the pedal and then reads the outcome. What links
 * the commands is communityTryingProvider: a try records its slot and the document to go back to,
 * a further try keeps that document, and an undo, a preset change or a lost connection clears it.
 * Each published document has its own volume, so the buffer's volume tells which one is loaded.
 */
#include "zumbralo/ui/qor/community_try.h"

#include "tests/ui/qor/community_demo_env.h"
#include "zumbralo/ui/qor/community_try_views.h"
#include "zumbralo/state/preset_load.h"
#include "zumbralo/ui/kit/community_callout.h"
#include "zumbralo/ui/kit/save_preset.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo::community_test {
namespace {

using Names = std::map<PresetRef, std::string>;

class CommunityTryTest : public CommunityDemoTest {
 protected:
  // The demo must be open before anything is read, and it must leave a current preset, since slot
  // is dereferenced unchecked. A slot without a stored name gets an empty slotName. The volumes 40
  // and 70 mark the two documents.
  void SetUp() override {
    openDemo();
    slot = *read(currentPresetProvider);
    const Names names = read(presetNamesProvider);
    slotName = names.count(slot) ? names.at(slot) : "";
    warm = publish("warm", "Warm Lead", documentNamed("WarmLead", 40));
    clean = publish("clean", "Clean Air", documentNamed("CleanAir", 70));
    volumeBefore = volumeOfBuffer();
  }
  // Tries and, when the try dialog shows, confirms it.
  bool tryConfirmed(const CommunityPreset& preset) {
    // Presses only when a dialog stands, because a try may go through without asking. A task that
    // did not finish counts as false and reports the error text on screen.
    auto out = tryPreset(preset);
    const bool asked = dialogShown("community-try-dialog");
    if (asked) press("community-try-ok");
    runPedal();
    if (!out->done) ADD_FAILURE() << "asked " << asked << ", error " << textOf("community-error-text").toStdString();
    EXPECT_TRUE(out->done) << out->error;
    return out->value.value_or(false);
  }
  std::optional<CommunityTrying> trying() { return read(communityTryingProvider); }
  // The edit buffer's volume, which each published document sets to its own.
  int volumeOfBuffer() {
    // Gives -1 when there is no document or no volume in it, which matches none of the published
    // volumes.
    const std::optional<Json> doc = currentPresetDoc(*container);
    return doc ? doc->value("presetVolume", -1) : -1;
  }
  // What a document says of the sound: its name, volume, chain and each block's model and state.
  static Json sound(const Json& document) {
    // Leaves out every other field, knob values among them, so two documents that compare equal
    // here may still differ there. Missing fields get defaults, so an absent field equals one
    // holding the default.
    Json out{{"presetVolume", document.value("presetVolume", -1)},
             {"signalChain", document.value("signalChain", Json::array())}};
    // Kept in a local because items() only refers to the object it walks: called on the temporary
    // that value() returns, it would dangle once the loop starts.
    const Json modules = document.value("modules", Json::object());
    for (const auto& [block, module] : modules.items()) {
      out["modules"][block] = {{"enabled", module.value("enabled", false)}, {"effect", module.value("effect", "")}};
    }
    return out;
  }

  PresetRef slot;
  std::string slotName;
  int volumeBefore = -1;
  CommunityPreset warm;
  CommunityPreset clean;
};

TEST_F(CommunityTryTest, AFirstTryOverUnsavedEditsAlwaysAsks) {
  set(communitySkipTryConfirmProvider, true);
  set(presetModifiedProvider, true);
  const std::optional<Json> before = currentPresetDoc(*container);
  auto out = tryPreset(warm);
  // Real edits would be lost, so the skip setting does not apply here. The dialog also drops its
  // switch and names the button Try anyway.
  ASSERT_TRUE(dialogShown("community-try-dialog")) << "even after Don't ask again";
  EXPECT_EQ(textOf("community-try-title"), QString::fromUtf8("Try “Warm Lead”?"));
  const QString slotText = QString::fromStdString(communitySlotText(*container));
  EXPECT_EQ(textOf("community-try-text"),
            "Warm Lead is loaded into the pedal's edit buffer, on top of " + slotText + ": you hear it at once.");
  auto* unsaved = find<CommunityCallout>("community-try-unsaved");
  ASSERT_TRUE(unsaved);
  EXPECT_TRUE(unsaved->params().error);
  EXPECT_EQ(unsaved->params().title, slotText + " has unsaved edits.");
  EXPECT_EQ(find<CommunityCallout>("community-try-nothing-saved")->params().text,
            "Switching preset on the pedal brings " + slotText +
                " back as it was saved. Use Save to… only when you are sure: saving overwrites the slot you pick.");
  EXPECT_FALSE(find("community-dont-ask")) << "no switch over unsaved edits";
  EXPECT_EQ(find<ZumbButton>("community-try-ok")->params().label, "Try anyway");
  press("community-try-ok");
  runPedal();
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->value, true);
  EXPECT_EQ(volumeOfBuffer(), 40);
  ASSERT_TRUE(trying());
  EXPECT_EQ(trying()->preset.id, "warm");
  EXPECT_EQ(trying()->slot, slot);
  EXPECT_EQ(trying()->slotName, slotName);
  // The flag from before the try is recorded along with the document, so that Undo can put both
  // back.
  EXPECT_TRUE(trying()->wasModified);
  ASSERT_TRUE(trying()->undoDoc);
  EXPECT_EQ(sound(*trying()->undoDoc), sound(*before));
}

TEST_F(CommunityTryTest, DontAskAgainSkipsThePlainDialogAndASecondTryCountsAsClean) {
  auto first = tryPreset(warm);
  ASSERT_TRUE(dialogShown("community-try-dialog"));
  EXPECT_FALSE(find("community-try-unsaved"));
  EXPECT_EQ(find<ZumbButton>("community-try-ok")->params().label, "Try");
  auto* dontAsk = find<ZumbToggle>("community-dont-ask");
  ASSERT_TRUE(dontAsk);
  EXPECT_FALSE(dontAsk->params().value);
  dontAsk->params().onChanged(true);
  press("community-try-ok");
  runPedal();
  EXPECT_EQ(first->value, true);
  EXPECT_TRUE(read(communitySkipTryConfirmProvider));
  EXPECT_TRUE(read(presetModifiedProvider)) << "the try is not saved";
  // Held to compare the pointer later: the second try must keep this very document, not store an
  // equal or newer one.
  const auto undoDoc = trying()->undoDoc;

  // The buffer holds the first try, not edits of the user's: no dialog.
  auto second = tryPreset(clean);
  // The modified flag is set at this point, but by the first try. With a try recorded it does not
  // count as the user's edits, so the skip setting applies again.
  EXPECT_FALSE(dialogShown("community-try-dialog"));
  runPedal();
  EXPECT_EQ(second->value, true);
  EXPECT_EQ(volumeOfBuffer(), 70);
  ASSERT_TRUE(trying());
  EXPECT_EQ(trying()->preset.id, "clean");
  EXPECT_EQ(trying()->undoDoc, undoDoc) << "Undo goes back before the first try";
  // Still the value from before the first try, although the buffer was marked modified when the
  // second began.
  EXPECT_FALSE(trying()->wasModified);
}

TEST_F(CommunityTryTest, ACancelledPlainDialogChangesNothing) {
  set(presetLoadStatusProvider, std::optional<std::string>("before"));
  // The status set above acts as a marker: a write to it by the cancelled try would show. A
  // cancelled cross-pedal try differs, as it leaves its own status.
  auto out = tryPreset(warm);
  press("community-try-cancel");
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->value, false);
  EXPECT_FALSE(trying());
  EXPECT_EQ(volumeOfBuffer(), volumeBefore);
  EXPECT_EQ(read(presetLoadStatusProvider), "before");
  EXPECT_FALSE(dialogShown("community-error"));
}

TEST_F(CommunityTryTest, ACrossPedalTryAlwaysAsksAndItsCancelShowsNoError) {
  set(communitySkipTryConfirmProvider, true);
  Json document = documentNamed("EcLead", 50);
  document["device"] = "emberCrate";
  const CommunityPreset ember = publish("ember", "Ember Lead", document, DeviceModel::emberCrate);
  auto out = tryPreset(ember);
  // The question comes from inside the import here, after the document is in, so the pedal has to
  // run for a while before the dialog can stand.
  runPedal(1s);
  ASSERT_TRUE(dialogShown("community-try-dialog")) << "a cross-pedal try always asks";
  EXPECT_TRUE(textOf("community-try-text").startsWith("This preset was made on an Ember Crate."))
      << textOf("community-try-text").toStdString();
  EXPECT_FALSE(find("community-dont-ask"));
  EXPECT_TRUE(find<CommunityCallout>("community-try-nothing-saved")->params().text.startsWith("It plays on "));
  press("community-try-cancel");
  runPedal(1s);
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->value, false);
  EXPECT_EQ(read(presetLoadStatusProvider), "import cancelled");
  EXPECT_FALSE(dialogShown("community-error"));
  EXPECT_FALSE(trying());
}

TEST_F(CommunityTryTest, TheCrossPedalDialogCountsTheChanges) {
  struct Case {
    std::vector<std::string> changes;
    QString text;
  };
  // The wording has three forms: no change at all, a single one in the singular, and several with
  // their number, as in "these 3 parts change". The dialog is shown directly, so no document or
  // import is needed.
  const std::vector<Case> cases{
      {{},
       "This preset was made on a Torvane 2. Every model and knob of it exists on the Cinder Vane: it is set knob by "
       "knob, as if you had built it here."},
      {{"AMP: Plexi becomes Brit"},
       "This preset was made on a Torvane 2. It is set on the Cinder Vane knob by knob; this part changes:"},
      {{"one", "two", "three"},
       "This preset was made on a Torvane 2. It is set on the Cinder Vane knob by knob; these 3 parts change:"},
  };
  for (const Case& c : cases) {
    auto out = test_support::start(
        clock, showTryDialog(w->content, "Lead", "P01 Old", false,
                             {.onDontAsk = [](bool) {}, .crossFrom = DeviceModel::torvane2,
                              .crossTo = DeviceModel::cinderVane, .changes = c.changes}));
    settle();
    EXPECT_EQ(textOf("community-try-text"), c.text);
    EXPECT_FALSE(find("community-dont-ask")) << "never with the switch";
    // The lines share one object name, so their number must equal the number of changes, none
    // included.
    const QList<KitText*> lines = w->window->findChildren<KitText*>("community-try-change");
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(c.changes.size()));
    if (!lines.empty()) {
      EXPECT_EQ(lines.front()->text(), QString::fromUtf8("•  ") + QString::fromStdString(c.changes[0]));
    }
    press("community-try-ok");
    EXPECT_EQ(out->value, true);
  }
}

TEST_F(CommunityTryTest, TheDocumentsOwnPedalDecidesNotTheCatalogue) {
  Json document = documentNamed("Plain", 30);
  // Without a device the document counts as one for the connected pedal. The catalogue still lists
  // it under the Ember Crate, so a try that went by the catalogue would show the cross-pedal
  // dialog instead.
  for (const char* key : {"device", "record", "scenes", "midiPedals"}) document.erase(key);
  const CommunityPreset listedAsEc = publish("plain", "Plain", document, DeviceModel::emberCrate);
  auto out = tryPreset(listedAsEc);
  ASSERT_TRUE(dialogShown("community-try-dialog"));
  EXPECT_TRUE(textOf("community-try-text").startsWith("Plain is loaded into the pedal's edit buffer"));
  EXPECT_TRUE(find("community-dont-ask")) << "the plain dialog";
  press("community-try-ok");
  runPedal();
  EXPECT_EQ(out->value, true) << read(presetLoadStatusProvider).value_or("");
}

// With no slot known there is nothing to name or to go back to. The document still reaches the
// buffer, but the bar stays hidden and the title keeps its own text.
TEST_F(CommunityTryTest, ATryWithoutAKnownCurrentPresetPlaysWithoutBeingRecorded) {
  set(currentPresetProvider, std::optional<PresetRef>());
  auto* bar = w->add(new CommunityTryingBar(*container, {}));
  auto* title = w->add(new CommunityLcdTitle(*container, "Host", kitFont(18, 600), {}), {20, 200});
  EXPECT_TRUE(tryConfirmed(warm));
  EXPECT_EQ(volumeOfBuffer(), 40);
  EXPECT_FALSE(trying());
  EXPECT_FALSE(bar->isVisibleTo(w->window.get()));
  EXPECT_EQ(title->text(), "Host");
  EXPECT_FALSE(title->trying());
}

TEST_F(CommunityTryTest, UndoAfterTwoTriesBringsBackTheBufferFromBeforeTheFirst) {
  set(presetModifiedProvider, true);
  const std::optional<Json> before = currentPresetDoc(*container);
  ASSERT_TRUE(before);
  ASSERT_TRUE(tryConfirmed(warm));
  ASSERT_TRUE(tryConfirmed(clean));
  EXPECT_EQ(volumeOfBuffer(), 70);
  auto undo = test_support::start(clock, undoCommunityTry(w->content, *container));
  runPedal();
  ASSERT_TRUE(undo->done) << undo->error;
  EXPECT_FALSE(trying());
  ASSERT_TRUE(currentPresetDoc(*container));
  EXPECT_EQ(sound(*currentPresetDoc(*container)), sound(*before));
  // Loading the undo document must not leave the flag to chance: it returns to what the first try
  // recorded, here true.
  EXPECT_TRUE(read(presetModifiedProvider)) << "the flag from before the first try";
  EXPECT_EQ(read(importedPresetNameProvider), std::nullopt);
  // Trimmed because a slot without a name would leave a blank at the end of the expected text.
  EXPECT_EQ(read(presetLoadStatusProvider),
            QString::fromStdString("back to " + slot.label() + " " + slotName).trimmed().toStdString());
}

// The second try's dialog stands while the pedal selects another preset: a plain try asks before
// the import, one of another pedal inside it; either way the try starts over on the new preset.
TEST_F(CommunityTryTest, ATryConfirmedAfterThePedalChangedPresetStartsOverOnTheNewPreset) {
  Json emberDocument = documentNamed("EcLead", 50);
  emberDocument["device"] = "emberCrate";
  const CommunityPreset ember = publish("ember", "Ember Lead", emberDocument, DeviceModel::emberCrate);
  for (const CommunityPreset* second : std::vector<const CommunityPreset*>{&clean, &ember}) {
    SCOPED_TRACE(second->name);
    // Read anew in each round, as the first round ends on the preset it selected and not on the
    // one it began with.
    const PresetRef first = *read(currentPresetProvider);
    ASSERT_TRUE(tryConfirmed(warm));
    ASSERT_EQ(trying()->slot, first);
    auto again = tryPreset(*second);
    runPedal(1s);
    ASSERT_TRUE(dialogShown("community-try-dialog"));
    // The next preset in the same bank, or the one before when the number is 50: 12 gives 13, and
    // 50 gives 49.
    const PresetRef other{first.bank, first.number == 50 ? 49 : first.number + 1};
    // Runs to its end while the second try's task still waits at its dialog, so what that try knew
    // of slot and buffer is out of date when the button is pressed.
    auto selected = test_support::start(clock, loadPreset(*container, other));
    runPedal();
    ASSERT_TRUE(selected->done) << selected->error;
    ASSERT_EQ(read(currentPresetProvider), other);
    ASSERT_FALSE(trying()) << "the select ended the first try";
    const std::optional<Json> otherBuffer = currentPresetDoc(*container);
    ASSERT_TRUE(otherBuffer);
    press("community-try-ok");
    runPedal();
    ASSERT_TRUE(again->done) << again->error;
    EXPECT_TRUE(again->value.value_or(false));
    ASSERT_TRUE(trying());
    EXPECT_EQ(trying()->slot, other) << "the edit buffer is the new preset's";
    ASSERT_TRUE(trying()->undoDoc);
    // The document recorded by the first try belongs to the old slot; keeping it would make Undo
    // write that sound over the new preset's buffer.
    EXPECT_EQ(sound(*trying()->undoDoc), sound(*otherBuffer)) << "Undo goes back to what the new preset held";

    auto undo = test_support::start(clock, undoCommunityTry(w->content, *container));
    runPedal();
    ASSERT_TRUE(undo->done) << undo->error;
    EXPECT_EQ(sound(*currentPresetDoc(*container)), sound(*otherBuffer));
    EXPECT_TRUE(QString::fromStdString(read(presetLoadStatusProvider).value_or(""))
                    .startsWith(QString::fromStdString("back to " + other.label())));
    EXPECT_FALSE(trying());
  }
}

TEST_F(CommunityTryTest, AFailedUndoSaysSoAndKeepsTheTry) {
  ASSERT_TRUE(tryConfirmed(warm));
  // The recorded document is const and shared, so a copy is changed and a new try started with it.
  // The import refuses schema 3, which makes the undo fail before the buffer changes: the volume
  // stays at 40.
  Json newer = *trying()->undoDoc;
  newer["schema"] = 3;
  CommunityTrying broken = *trying();
  broken.undoDoc = std::make_shared<const Json>(newer);
  container->notifier(communityTryingProvider).start(broken);
  auto undo = test_support::start(clock, undoCommunityTry(w->content, *container));
  runPedal(1s);
  ASSERT_TRUE(dialogShown("community-error"));
  EXPECT_EQ(textOf("community-error-title"), "Undo failed");
  EXPECT_EQ(textOf("community-error-text"),
            "import refused: this preset was saved by a newer version of the app; reload the app to update");
  press("community-error-ok");
  EXPECT_TRUE(undo->done);
  ASSERT_TRUE(trying()) << "Undo can be pressed again";
  EXPECT_EQ(volumeOfBuffer(), 40);
}

TEST_F(CommunityTryTest, ASelectOrADisconnectEndsTheTryAtOnce) {
  set(presetNamesProvider, Names{});
  auto* bar = w->add(new CommunityTryingBar(*container, {}));
  auto* title = w->add(new CommunityLcdTitle(*container, "Host", kitFont(18, 600), {}), {20, 200});
  title->resize(400, 30);
  for (const char* ending : {"select", "disconnect"}) {
    // Brings back the connection and the current preset after a round that ended in a disconnect,
    // so the order of the endings does not matter.
    if (!read(connectionStateProvider)) {
      set(connectionStateProvider, true);
      set(currentPresetProvider, std::optional<PresetRef>(slot));
    }
    ASSERT_TRUE(tryConfirmed(warm)) << ending;
    w->resize({1000, 800});
    EXPECT_TRUE(bar->isVisibleTo(w->window.get())) << ending;
    // A slot without a name: the label and the full stop meet.
    EXPECT_EQ(bar->sentence(),
              QString::fromStdString("Warm Lead on " + slot.label() +
                                     ", not saved. Switching preset on the pedal discards it; Undo brings back " +
                                     slot.label() + "."));
    EXPECT_EQ(title->text(), "Warm Lead");
    EXPECT_TRUE(title->trying());
    EXPECT_TRUE(find("community-lcd-trying")->isVisibleTo(w->window.get()));
    if (std::string(ending) == "select") {
      // Raising the select counter alone is enough to end the try. The current preset stays the
      // same, so selecting the same slot again discards a try as well.
      container->update(presetSelectGenProvider, [](std::int64_t g) { return g + 1; });
    } else {
      set(connectionStateProvider, false);
    }
    // Checked without running the pedal in between: the try ends with the change itself.
    EXPECT_FALSE(trying()) << ending;
    EXPECT_FALSE(bar->isVisibleTo(w->window.get())) << ending;
    EXPECT_EQ(title->text(), "Host") << ending;
    EXPECT_FALSE(find("community-lcd-trying")->isVisibleTo(w->window.get())) << ending;
  }
}

TEST_F(CommunityTryTest, TheBarsShortFormAndItsButtons) {
  set(presetNamesProvider, Names{{slot, "Old"}});
  ASSERT_TRUE(tryConfirmed(warm));
  // One bar is short because it is told to be, the other only once the window is narrow. The short
  // sentence leaves out Undo and the name of the slot; the long one ends with both label and name.
  auto* compact = w->add(new CommunityTryingBar(*container, {.padding = {}, .onPage = false, .compact = true}));
  auto* wide = w->add(new CommunityTryingBar(*container, {}), {20, 300});
  EXPECT_EQ(compact->sentence(),
            QString::fromStdString("Warm Lead on " + slot.label() + ", not saved. A preset change on the pedal discards it."));
  EXPECT_EQ(wide->sentence(),
            QString::fromStdString("Warm Lead on " + slot.label() +
                                   ", not saved. Switching preset on the pedal discards it; Undo brings back " +
                                   slot.label() + " Old."));
  w->resize({600, 800});
  EXPECT_TRUE(wide->shortForm()) << "a window under 700 wide";
  EXPECT_EQ(wide->sentence(), compact->sentence());
  // Off the page: hidden while the page is open; "Presets" opens it.
  auto* open = wide->findChild<ZumbButton*>("community-bar-open");
  ASSERT_TRUE(open);
  // Opening the page hides this bar, as the page has one of its own; that one needs no button to
  // open it.
  open->params().onPressed();
  EXPECT_TRUE(read(communityPageOpenProvider));
  EXPECT_FALSE(wide->isVisibleTo(w->window.get()));
  auto* onPage = w->add(new CommunityTryingBar(*container, {.padding = {}, .onPage = true, .compact = false}), {20, 500});
  EXPECT_TRUE(onPage->isVisibleTo(w->window.get()));
  EXPECT_FALSE(onPage->findChild<ZumbButton*>("community-bar-open"));
  set(presetLoadingProvider, true);
  // The buttons stay in place while a preset loads, but lose their callbacks until it is over.
  EXPECT_FALSE(onPage->findChild<ZumbButton*>("community-bar-save")->params().onPressed);
  EXPECT_FALSE(onPage->findChild<ZumbButton*>("community-bar-undo")->params().onPressed);
  set(presetLoadingProvider, false);
  EXPECT_TRUE(onPage->findChild<ZumbButton*>("community-bar-save")->params().onPressed);
  EXPECT_TRUE(onPage->findChild<ZumbButton*>("community-bar-undo")->params().onPressed);
}

TEST_F(CommunityTryTest, SaveOnAPresetNotBeingTriedTriesItFirst) {
  // One task passes through two dialogs: the try's, then the save's. Cancelling the second ends
  // the task but leaves the try running, since the buffer still holds the preset.
  auto save = test_support::start(clock, saveCommunityPreset(w->content, *container, catalog, warm));
  settle();
  ASSERT_TRUE(dialogShown("community-try-dialog"));
  EXPECT_FALSE(find("save-preset-dialog"));
  press("community-try-ok");
  runPedal();
  ASSERT_TRUE(trying());
  ASSERT_TRUE(find("save-preset-dialog")) << "after the try";
  EXPECT_TRUE(find<CommunityCallout>("community-callout")) << "with the overwrite warning";
  press("save-preset-cancel");
  EXPECT_TRUE(save->done);
  EXPECT_TRUE(trying()) << "nothing saved";

  // A failed try opens no save dialog.
  served.clear();
  // Nothing is served any more, so the download fails. It comes before the question, which is why
  // the error is the first dialog to stand here; the earlier try of warm does not make the save go
  // on.
  auto again = test_support::start(clock, saveCommunityPreset(w->content, *container, catalog, clean));
  settle();
  ASSERT_TRUE(dialogShown("community-error"));
  EXPECT_EQ(textOf("community-error-title"), "Could not try Clean Air");
  EXPECT_EQ(textOf("community-error-text"), "could not download Clean Air: check the connection");
  press("community-error-ok");
  EXPECT_TRUE(again->done);
  EXPECT_FALSE(find("save-preset-dialog"));
}

TEST_F(CommunityTryTest, AChangedDocumentIsRefusedBeforeAnythingIsSent) {
  // One more blank leaves the JSON's meaning alone but changes its hash, so the document is
  // refused by its bytes before it is read as a preset.
  served[catalog.resolve(warm.file)] += " ";
  auto out = tryPreset(warm);
  ASSERT_TRUE(dialogShown("community-error"));
  EXPECT_EQ(textOf("community-error-text"), "Warm Lead: the file does not match the catalogue (reload the page)");
  press("community-error-ok");
  EXPECT_EQ(out->value, false);
  EXPECT_EQ(volumeOfBuffer(), volumeBefore);
}

TEST_F(CommunityTryTest, NothingHappensWithoutAPedalOrWhileAPresetLoads) {
  set(presetLoadingProvider, true);
  auto loading = tryPreset(warm);
  // The refusal comes before the download and without a dialog, so the result is already there
  // with no button pressed and no pedal run.
  EXPECT_EQ(loading->value, false);
  set(presetLoadingProvider, false);
  set(connectionStateProvider, false);
  auto gone = tryPreset(warm);
  EXPECT_EQ(gone->value, false);
  EXPECT_TRUE(fetched.empty()) << "nothing downloaded";
  EXPECT_FALSE(dialogShown("community-try-dialog"));
}

}  // namespace
}  // namespace zumbralo::community_test
