// Finding an edition switch on the virtual pedals in virtual time: the offered switch between the
// normal and the NAM edition (never with stock), the forced switch of a pending reset and of a
// bank that does not fit the edition, the preset check's reads and its waits, and what a
// disconnect and a switch flash do.
#include <gtest/gtest.h>

#include "tests/state/nam/nam_switch_env.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/state/connection_state.h"

namespace zumbralo::testing {
namespace {

using V = QorMockVariant;
using E = std::optional<EditionSwitch>;

// Sets up a virtual pedal, gives it a stored edition and a bank of presets, lets it connect in
// virtual time and then looks at the switch on display, its forced and backup flags, the stored
// edition and the number of preset reads. The order counts: preferences and bank have to be in
// place before connectAndSettle, because the connection compares against the stored edition and
// then replaces it. Two sources can raise a switch, the stored edition and the bank's records, and
// the read count tells whether the second was consulted. The first test calls the underlying rules
// directly, without a pedal.
class NamEditionSwitchTest : public NamSwitchEnv {};

TEST(NamEditionRules, TheEditionOfAPedalAndTheSwitchesThatFollow) {
  // This info carries both signs of the NAM edition, the version tag and the 0x1000 bit, while the
  // next one carries neither.
  QorInfo nam{1, "CV-NAM1.0", 0x1, 30, {}, 0x1000};
  QorInfo qor{1, "Qor1.5", 0x1, 30, {}, 0};
  EXPECT_EQ(pedalEditionOf(false, std::nullopt), PedalEdition::stock);
  // Qor without an info is an unknown edition, which is kept apart from stock so that nothing is
  // concluded from it.
  EXPECT_EQ(pedalEditionOf(true, std::nullopt), std::nullopt);
  EXPECT_EQ(pedalEditionOf(true, nam), PedalEdition::nam);
  EXPECT_EQ(pedalEditionOf(true, qor), PedalEdition::qor);

  // A pending reset counts once its target equals the edition the pedal runs. "nam" on a NAM pedal
  // gives toNam, but "nam" on a normal Qor still waits.
  EXPECT_EQ(namForcedResetOf("nam", PedalEdition::nam), EditionSwitch::toNam);
  EXPECT_EQ(namForcedResetOf("qor", PedalEdition::qor), EditionSwitch::fromNam);
  EXPECT_EQ(namForcedResetOf("nam", PedalEdition::qor), std::nullopt) << "the flash has not happened yet";
  EXPECT_EQ(namForcedResetOf("stock", PedalEdition::stock), std::nullopt);
  EXPECT_EQ(namForcedResetOf(std::nullopt, PedalEdition::nam), std::nullopt);

  const std::vector<Bytes> allNam(3, namBankRecord(1));
  const std::vector<Bytes> noneNam(3, normalBankRecord(1));
  // One record of each kind: a reset needs every record to contradict the edition, so this bank
  // forces nothing in either direction.
  const std::vector<Bytes> mixed{namBankRecord(1), normalBankRecord(2)};
  EXPECT_EQ(namResetFromRecords(PedalEdition::nam, noneNam), EditionSwitch::toNam);
  EXPECT_EQ(namResetFromRecords(PedalEdition::nam, allNam), std::nullopt);
  EXPECT_EQ(namResetFromRecords(PedalEdition::qor, allNam), EditionSwitch::fromNam);
  EXPECT_EQ(namResetFromRecords(PedalEdition::qor, noneNam), std::nullopt);
  EXPECT_EQ(namResetFromRecords(PedalEdition::nam, mixed), std::nullopt) << "a bank partly converted";
  EXPECT_EQ(namResetFromRecords(PedalEdition::qor, mixed), std::nullopt);
  EXPECT_EQ(namResetFromRecords(PedalEdition::stock, noneNam), std::nullopt);
  // An empty list has no record that fits, yet it must not count as a bank that contradicts the
  // edition.
  EXPECT_EQ(namResetFromRecords(PedalEdition::nam, {}), std::nullopt);

  // Names are matched by exact case, so a stored "NAM" is treated like no known edition and offers
  // no switch.
  EXPECT_EQ(pedalEditionFromName("nam"), PedalEdition::nam);
  EXPECT_EQ(pedalEditionFromName("NAM"), std::nullopt);
  EXPECT_EQ(pedalEditionName(PedalEdition::stock), "stock");
}

// The stored edition against the pedal's: only the normal and the NAM edition offer a switch;
// the stored edition follows the pedal. The bank fits the edition, so nothing is forced.
TEST_F(NamEditionSwitchTest, TheStoredEditionOffersASwitchOnlyBetweenTheNormalAndTheNamEdition) {
  struct Case {
    const char* what;
    V pedal;
    std::optional<std::string> before;
    bool namBank;
    E offered;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {"qor to nam", V::namQorFx, "qor", true, EditionSwitch::toNam, "nam"},
      {"nam to qor", V::qor15, "nam", false, EditionSwitch::fromNam, "qor"},
      {"stock to nam", V::namQorFx, "stock", true, std::nullopt, "nam"},
      {"stock to qor", V::qor15, "stock", false, std::nullopt, "qor"},
      {"nam to stock", V::stock, "nam", false, std::nullopt, "stock"},
      {"qor to stock", V::stock, "qor", false, std::nullopt, "stock"},
      {"nothing stored, nam", V::namQorFx, std::nullopt, true, std::nullopt, "nam"},
      {"nothing stored, qor", V::qor15, std::nullopt, false, std::nullopt, "qor"},
      {"same edition", V::namQorFx, "nam", true, std::nullopt, "nam"},
      {"a stored text that is no edition", V::namQorFx, "NAM", true, std::nullopt, "nam"},
      {"Ember Crate", V::emberCrateQor15, "nam", false, std::nullopt, "nam"},
      {"Torvane 2", V::torvane2Qor15, "nam", false, std::nullopt, "nam"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.pedal);
    // Without a before value the preference is left unwritten, which is the first connection of a
    // pedal: its edition gets stored but there is nothing to compare it with.
    if (c.before) prefs().setPedalEdition(DeviceModel::cinderVane, *c.before);
    if (c.pedal != V::stock) fillBank(c.namBank);
    connectAndSettle();
    EXPECT_EQ(shown(), c.offered);
    EXPECT_FALSE(forced());
    EXPECT_FALSE(needsBackup());
    // The Ember Crate and Torvane 2 rows keep "nam" although those pedals run the normal Qor: the
    // entry belongs to the Cinder Vane and other models leave it alone.
    EXPECT_EQ(stored(), c.after);
  }
}

TEST_F(NamEditionSwitchTest, ACinderVaneOnQorWithoutAnInfoStoresAndPublishesNothing) {
  open(V::qor15);
  // With its info this pedal would offer fromNam and store "qor", as the "nam to qor" case does.
  // Without it the edition is unknown, so the old value has to survive.
  pedalOf->setInfo(std::nullopt);
  prefs().setPedalEdition(DeviceModel::cinderVane, "nam");
  connectAndSettle();
  // Proves that the connection got as far as the capabilities; otherwise the empty results below
  // would also hold for a pedal that was never detected.
  ASSERT_TRUE(state().caps);
  EXPECT_EQ(shown(), std::nullopt);
  EXPECT_EQ(stored(), "nam");
  EXPECT_EQ(recordReads(), 0);
}

TEST_F(NamEditionSwitchTest, TheFirstConnectionOfANamPedalWithAnOldBankForcesTheResetWithABackup) {
  open(V::namQorFx);
  // Normal presets on the NAM edition. No edition was stored before, so the bank is the one thing
  // that can raise the switch here.
  fillBank(false);
  connectAndSettle();
  EXPECT_EQ(stored(), "nam");
  EXPECT_EQ(shown(), EditionSwitch::toNam);
  EXPECT_TRUE(forced());
  EXPECT_TRUE(needsBackup());
  EXPECT_EQ(recordReads(), 50) << "P01, then P02-P50";
  EXPECT_EQ(status(), "Presets of the pedal checked");
}

TEST_F(NamEditionSwitchTest, TheCheckReadsOnlyP01WhenItFitsAndAllOfANormalBankOnlyWhenEachIsNam) {
  struct Case {
    const char* what;
    V pedal;
    std::vector<bool> nam;
    int reads;
    E forced;
  };
  std::vector<bool> oneNam(50, false);
  // Index 30 is P31. P01 is normal and does not fit the NAM edition, so all 50 are read, and this
  // single NAM preset is enough to prevent the reset.
  oneNam[30] = true;
  std::vector<bool> oneNormal(50, true);
  // Index 49 is P50, the last one read: a check that stopped one preset early would see 49 NAM
  // presets and wrongly force fromNam.
  oneNormal[49] = false;
  const Case cases[] = {
      {"NAM bank on the NAM edition", V::namQorFx, std::vector<bool>(50, true), 1, std::nullopt},
      {"a NAM preset among normal ones on the NAM edition", V::namQorFx, oneNam, 50, std::nullopt},
      {"normal bank on the normal Qor", V::qor15, std::vector<bool>(50, false), 1, std::nullopt},
      {"NAM bank on the normal Qor", V::qor15, std::vector<bool>(50, true), 50, EditionSwitch::fromNam},
      {"P50 normal among NAM presets on the normal Qor", V::qor15, oneNormal, 50, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.pedal);
    fillBank(c.nam);
    connectAndSettle();
    EXPECT_EQ(recordReads(), c.reads);
    EXPECT_EQ(shown(), c.forced);
    EXPECT_EQ(forced(), c.forced.has_value());
    // A switch forced by the bank comes with a backup, unlike one forced by a pending reset,
    // because nobody has been asked about these presets yet.
    EXPECT_EQ(needsBackup(), c.forced.has_value());
  }
}

TEST_F(NamEditionSwitchTest, APresetThatCannotBeReadEndsTheCheckWithoutASwitch) {
  open(V::namQorFx);
  fillBank(false);
  // One request stays unanswered in a bank that would otherwise force toNam. An incomplete read is
  // no proof that every preset is normal, so the check gives up instead of judging by the ones it
  // has.
  filter->rules.push_back(silentTo(namPresetScanRequest(20)));
  connectAndSettle();
  EXPECT_EQ(shown(), std::nullopt);
  EXPECT_EQ(status(), "Presets of the pedal not checked");
}

TEST_F(NamEditionSwitchTest, APendingResetForcesTheSwitchOnlyOnceThePedalRunsItsTargetEdition) {
  struct Case {
    const char* what;
    V pedal;
    std::string pending;
    bool demo;
    E forced;
  };
  const Case cases[] = {
      {"nam pending, still the normal Qor", V::qor15, "nam", false, std::nullopt},
      {"qor pending, the normal Qor", V::qor15, "qor", false, EditionSwitch::fromNam},
      {"qor pending, the normal Qor, a virtual pedal", V::qor15, "qor", true, EditionSwitch::fromNam},
      {"nam pending, the NAM edition", V::namQorFx, "nam", false, EditionSwitch::toNam},
      {"nam pending, the NAM edition, a virtual pedal", V::namQorFx, "nam", true, EditionSwitch::toNam},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.pedal, c.demo);
    prefs().setPendingEditionReset(DeviceModel::cinderVane, c.pending);
    // A bank that would force the other way if the check ran.
    fillBank(c.pedal == V::qor15);
    connectAndSettle();
    EXPECT_EQ(shown(), c.forced);
    EXPECT_EQ(forced(), c.forced.has_value());
    EXPECT_FALSE(needsBackup()) << "the backup was offered before the flash";
    // Zero reads are expected in the first case too, where nothing is forced: a pending reset
    // keeps the check away even while its flash is outstanding. Otherwise the NAM bank on the
    // normal Qor would force fromNam there.
    EXPECT_EQ(recordReads(), 0) << "the switch owns the reset";
    EXPECT_EQ(prefs().pendingEditionReset(DeviceModel::cinderVane), c.pending) << "only the reset removes it";
    EXPECT_EQ(stored().has_value(), !c.demo) << "a virtual pedal's edition is never stored";
  }
}

TEST_F(NamEditionSwitchTest, AVirtualPedalNeverOffersAndIsNotCheckedUnlessTheCheckIsOn) {
  for (const bool checkInDemo : {false, true}) {
    SCOPED_TRACE(checkInDemo);
    // The override has to be added before open builds the container. It is not taken back, which
    // is why the loop runs the false case first.
    if (checkInDemo) extraOverrides.push_back(namRecordsCheckInDemoProvider.overrideWithValue(true));
    open(V::namQorFx, true);
    // On a real NAM pedal this stored "qor" would offer toNam and be replaced by "nam"; a virtual
    // pedal does neither.
    prefs().setPedalEdition(DeviceModel::cinderVane, "qor");
    fillBank(false);
    connectAndSettle();
    EXPECT_EQ(stored(), "qor");
    EXPECT_EQ(recordReads(), checkInDemo ? 50 : 0);
    EXPECT_EQ(shown(), checkInDemo ? E(EditionSwitch::toNam) : std::nullopt);
    EXPECT_EQ(needsBackup(), checkInDemo);
  }
}

TEST_F(NamEditionSwitchTest, ASwitchFlashUnderWayKeepsTheCheckAway) {
  open(V::namQorFx);
  // Apart from this flag the setup is that of the first connection with an old bank, which reads
  // 50 presets and forces toNam.
  container->set(namSwitchInProgressProvider, true);
  fillBank(false);
  connectAndSettle();
  EXPECT_EQ(recordReads(), 0);
  EXPECT_EQ(shown(), std::nullopt);
}

TEST_F(NamEditionSwitchTest, ADisconnectTakesTheSwitchAwayAndTheNextConnectionFindsItAgain) {
  open(V::namQorFx);
  fillBank(false);
  connectAndSettle();
  ASSERT_EQ(shown(), EditionSwitch::toNam);
  controller().reset();
  EXPECT_EQ(shown(), std::nullopt);
  EXPECT_TRUE(needsBackup()) << "the flags keep their values until the next dismiss or switch";
  // The count runs on across connections, so the second check is measured from here: 50 reads
  // before, 100 after.
  const int readsBefore = recordReads();
  connectAndSettle();
  EXPECT_EQ(shown(), EditionSwitch::toNam);
  EXPECT_EQ(recordReads(), readsBefore + 50);

  container->notifier(namEditionSwitchProvider).dismiss();
  EXPECT_EQ(shown(), std::nullopt);
  EXPECT_FALSE(forced());
  EXPECT_FALSE(needsBackup());
}

// The check waits up to 15 × 2 s for a quiet controller, then runs up to 10 times 2 s apart while
// the runner refuses it as busy.
TEST_F(NamEditionSwitchTest, TheCheckWaitsForTheControllerWithinItsLimits) {
  struct Case {
    const char* what;
    Millis busy;
    bool found;
  };
  const Case cases[] = {
      {"busy for 10 s", Millis(10000), true},
      {"busy for 45 s: past the quiet wait, within the busy runs", Millis(45000), true},
      {"busy for 70 s: past both", Millis(70000), false},
  };
  // The limits add up to about 50 s: 15 × 2 s = 30 s of quiet wait, then ten runs 2 s apart. So 45
  // s of work still ends in time for a late run, and 70 s does not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The switch's state is built once the long operation runs, so the check meets it.
    open(V::namQorFx, false, false);
    fillBank(false);
    detect();
    const auto busy = keepBusy(c.busy);
    (void)container->read(namEditionSwitchProvider);
    clock->advance(c.busy + 60s);
    ASSERT_TRUE(busy->done);
    EXPECT_EQ(shown(), c.found ? E(EditionSwitch::toNam) : std::nullopt);
    EXPECT_EQ(recordReads(), c.found ? 50 : 0);
    // Two more minutes show that a check that has given up does not start again once the
    // controller is free, and that a found switch stays.
    clock->advance(120s);
    EXPECT_EQ(shown(), c.found ? E(EditionSwitch::toNam) : std::nullopt) << "no late check";
  }
}

// Only a refusal with the busy code is run again: a failure whose text starts with "busy" ends the
// check after its one run.
TEST_F(NamEditionSwitchTest, AFailureWhoseTextStartsWithBusyEndsTheCheck) {
  open(V::namQorFx, false, false);
  fillBank(false);
  detect();
  filter->sectionsFail = "busy line: the port is held by another program";
  (void)container->read(namEditionSwitchProvider);
  // Long enough for all ten busy runs, so a wrongly repeated check would have had time to log its
  // failure more than once.
  clock->advance(120s);
  EXPECT_EQ(countLogged("Checking the presets failed: busy line: the port is held by another program"), 1);
  EXPECT_EQ(shown(), std::nullopt);
}

TEST_F(NamEditionSwitchTest, AShownSwitchIsNotOverwrittenByTheCheck) {
  open(V::namQorFx);
  // Stored "qor" offers toNam, and the normal bank would force toNam as well. The direction is the
  // same, so the two flags are what tells which source won.
  prefs().setPedalEdition(DeviceModel::cinderVane, "qor");
  fillBank(false);
  connectAndSettle();
  EXPECT_EQ(shown(), EditionSwitch::toNam);
  EXPECT_FALSE(forced()) << "the offered switch was shown first; the check leaves it";
  EXPECT_FALSE(needsBackup());
  // The check did run to its end; its result was dropped because a switch was already on display.
  EXPECT_EQ(recordReads(), 50);
}

}  // namespace
}  // namespace zumbralo::testing
