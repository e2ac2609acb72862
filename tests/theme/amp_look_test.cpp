/*
 * Checks the fixed tables of amp skins and cab grilles, the colours and themes derived from a
 * skin, and the stored setting that turns the amp look on or off. The table tests pin ids, order
 * and addresses, then compare the looks named in the shipped descriptions with those tables. The
 * setting is tested through a provider container whose preferences sit on a store chosen by the
 * test, so the test can see what was written, refuse writes, or open the same settings file again
 * as a later run.
 */
#include "zumbralo/theme/amp_look.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <QTemporaryDir>

#include "zumbralo/model/amp_cab_info.h"
#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/theme/amp_skin.h"
#include "zumbralo/theme/app_theme.h"
#include "zumbralo/theme/theme_providers.h"

namespace zumbralo {
namespace {

TEST(AmpSkin, LooksAreFoundByIdAndKeptByAddress) {
  // The whole list is compared in order, so adding, removing or moving a skin means changing this
  // test, as well as the index 6 used for "rect" below.
  std::vector<std::string> ids;
  for (const AmpSkin& skin : AmpSkin::all()) ids.push_back(skin.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"tweed", "blackface", "vox", "jc", "brit", "mark", "rect", "boutique",
                                            "chrome", "dark", "orange", "bass"}));
  EXPECT_EQ(AmpSkin::byId("rect"), &AmpSkin::all()[6]) << "the same object every time: painters compare addresses";
  std::vector<std::string> grilles;
  for (const CabGrille& grille : CabGrille::all()) grilles.push_back(grille.id);
  EXPECT_EQ(grilles, (std::vector<std::string>{"tweed", "silver", "vox", "jc", "brit", "black"}));
  EXPECT_EQ(CabGrille::byId("vox"), &CabGrille::all()[2]);
  // Ids match exactly: a capital letter, a trailing space or the "amp_" prefix of a colourway id
  // finds nothing, and the answer is null, not a default look.
  for (const char* unknown : {"", "Tweed", "amp_tweed", "silver ", "oxblood"}) {
    SCOPED_TRACE(unknown);
    EXPECT_EQ(AmpSkin::byId(unknown), nullptr);
    EXPECT_EQ(CabGrille::byId(unknown), nullptr);
  }
}

TEST(AmpSkin, TexturesAndTheBandColour) {
  struct Case {
    const char* id;
    AmpTexture tolex;
    AmpTexture panel;
    std::uint32_t band;
  };
  const Case cases[] = {
      {"tweed", AmpTexture::tweed, AmpTexture::plain, 0xFF5A3D1C},  // no band of its own: the trim
      {"rect", AmpTexture::plain, AmpTexture::diamond, 0xFF3A3A3A},
      {"bass", AmpTexture::plain, AmpTexture::band, 0xFF2F5FA8},
      {"orange", AmpTexture::plain, AmpTexture::plain, 0xFFEFE6CF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const AmpSkin* skin = AmpSkin::byId(c.id);
    ASSERT_TRUE(skin);
    EXPECT_EQ(skin->tolexTexture, c.tolex);
    EXPECT_EQ(skin->panelTexture, c.panel);
    // Compared as hex text, alpha first, so that a mismatch prints as a readable colour.
    EXPECT_EQ(hexArgb(skin->bandColour()), hexArgb(Colour(c.band)));
  }
}

// The colourway of a skin spreads its ten colours over the fields the knobs and panels read.
TEST(AmpSkin, TheColourwayDerivesItsFieldsFromTheTenColours) {
  // The colourway's id carries the prefix "amp_" while its name is the bare skin id.
  const PedalColourway& c = AmpSkin::byId("bass")->colourway;
  EXPECT_EQ(c.id, "amp_bass");
  EXPECT_EQ(c.name, "bass");
  const auto hex = [](Colour colour) { return hexArgb(colour); };
  EXPECT_EQ(hex(c.cap), "FFC9CDD3");
  EXPECT_EQ(hex(c.capHi), "FFE3E6EA");
  EXPECT_EQ(hex(c.knob), "FF151515");
  EXPECT_EQ(hex(c.knobHi), "FF333333");
  EXPECT_EQ(hex(c.knobLo), "FF000000");
  // Several fields share one source colour, here and in the two loops below; a skin cannot set
  // them apart from each other.
  for (Colour shell : {c.shell, c.shellLo, c.face2}) EXPECT_EQ(hex(shell), "FFB5B9BF");
  for (Colour face : {c.shellHi, c.face, c.swatch}) EXPECT_EQ(hex(face), "FFC9CDD3");
  for (Colour accent : {c.accent, c.swatchDot}) EXPECT_EQ(hex(accent), "FF2F5FA8");
  // The lighter and darker accents are not listed in the skin: they lie a fifth of the way from
  // the accent to white and to black.
  EXPECT_EQ(hex(c.accentHi), hex(lerp(Colour(0xFF2F5FA8), kWhite, 0.2)));
  EXPECT_EQ(hex(c.accentLo), hex(lerp(Colour(0xFF2F5FA8), kBlack, 0.2)));
  EXPECT_EQ(hex(c.label), "FF0C2A5A");
  EXPECT_EQ(hex(c.well), "FFA9ADB3");
  // These three are see-through, with the strength in the first two digits: 33 is 51 of 255 or 20
  // percent white, 66 is 40 percent black, and 40 is about 25 percent black.
  EXPECT_EQ(hex(c.sheen), "33FFFFFF");
  EXPECT_EQ(hex(c.divider), "66000000");
  EXPECT_EQ(hex(c.shade), "40000000");
  EXPECT_EQ(c.opacity, 1);
  EXPECT_EQ(c.tint, 0);

  // Both themes use screen 2, so the colourway alone has to tell them apart.
  const auto pedal = AppTheme::of(PedalColourway::byId("graphite"), ScreenTheme::byId(2));
  const auto amp = AppTheme::of(AmpSkin::byId("tweed")->colourway, ScreenTheme::byId(2));
  EXPECT_NE(pedal, amp);
  EXPECT_EQ(amp->colourway.id, "amp_tweed") << "a skin's theme is cached apart from the pedal colourways'";
  EXPECT_EQ(amp->screen.id, 2);
}

// Every look the shipped descriptions name is drawn: a typo in either table would hide pictures.
TEST(AmpSkin, EveryLookOfTheShippedDescriptionsExists) {
  const std::string root = ZUMB_SOURCE_DIR;
  std::optional<AmpCabInfoTable> table;
  // The bundle and the result are passed as parameters, not captured: a coroutine keeps its
  // parameters in its own frame, while captures would vanish with the temporary lambda.
  detach([](std::shared_ptr<AssetBundle> bundle, std::optional<AmpCabInfoTable>& out) -> QCoro::Task<void> {
    out = co_await AmpCabInfoTable::load(std::move(bundle));
  }(std::make_shared<DirectoryAssetBundle>(root), table));
  // Nothing waits for the load, so it must have finished by the time detach returned.
  ASSERT_TRUE(table);
  // With an empty table the loops below would pass without checking a thing. An absent file skips
  // the test; a file that is there but gives no amps fails it.
  if (table->amps.empty()) {
    if (!std::ifstream(root + "/assets/data/amp_cab_info.json")) GTEST_SKIP() << "no shipped descriptions here";
    FAIL() << "the shipped descriptions read as empty";
  }
  for (const auto& [id, amp] : table->amps) EXPECT_TRUE(AmpSkin::byId(amp.look)) << id << " " << amp.look;
  for (const auto& [id, cab] : table->cabs) EXPECT_TRUE(CabGrille::byId(cab.look)) << id << " " << cab.look;
}

class AmpLookTest : public ::testing::Test {
 protected:
  // The caller keeps its own pointer to the store and can inspect it afterwards. Destroying the
  // returned container ends that run.
  std::unique_ptr<ProviderContainer> open(std::shared_ptr<PreferencesStore> store) {
    return std::make_unique<ProviderContainer>(std::vector<Override>{
        appearancePrefsProvider.overrideWithValue(std::make_shared<AppearancePrefs>(std::move(store)))});
  }
};

TEST_F(AmpLookTest, OnWhenNothingIsStoredAndAChangeShowsAtOnce) {
  auto store = std::make_shared<MemoryPreferencesStore>();
  auto c = open(store);
  std::vector<bool> heard;
  // The listener hears changes and not the starting value, which is why a single false is expected
  // although the setting begins as true.
  auto sub = c->listen(ampLookProvider, [&heard](const bool*, const bool& on) { heard.push_back(on); });
  EXPECT_TRUE(c->read(ampLookProvider));
  c->notifier(ampLookProvider).set(false);
  EXPECT_EQ(heard, (std::vector<bool>{false}));
  EXPECT_EQ(store->getBool("qor_amp_look"), false);
}

TEST_F(AmpLookTest, AChoiceTheStoreCannotKeepStaysInEffectForTheRun) {
  auto store = std::make_shared<MemoryPreferencesStore>();
  // The store now refuses writes. The change must neither throw nor be undone, and the store must
  // still report no value rather than a default.
  store->setWritable(false);
  auto c = open(store);
  EXPECT_NO_THROW(c->notifier(ampLookProvider).set(false));
  EXPECT_FALSE(c->read(ampLookProvider));
  EXPECT_EQ(store->getBool("qor_amp_look"), std::nullopt);
}

// Two runs over one settings file, as two starts of the application are.
TEST_F(AmpLookTest, TheChoiceOutlivesARestart) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("prefs.ini").toStdString();
  // Since the setting is on by default, reading back true proves nothing unless false was stored
  // before it. This order makes true replace a stored false, and then false replace a stored true.
  for (bool choice : {false, true, false}) {
    SCOPED_TRACE(choice);
    {
      // The inner block ends the first run before the next one opens the file. The two runs have
      // separate store objects with just the path in common, so the choice has to travel through
      // the file.
      auto run = open(std::make_shared<SettingsPreferencesStore>(path));
      run->notifier(ampLookProvider).set(choice);
    }
    auto next = open(std::make_shared<SettingsPreferencesStore>(path));
    EXPECT_EQ(next->read(ampLookProvider), choice);
  }
}

}  // namespace
}  // namespace zumbralo
