/*
 * Checks which looks a block gets and how they are turned into widgets. The table tests call the
 * pure functions: one splits the width between knobs and picture, one picks picture, skin,
 * information and header switches, one names the pairs. The view tests take the looks that
 * editorLooksOf returns, pass them to the functions that wrap the knobs or build the cards, and
 * examine the widget that comes back. Looks and view tests share one small table of descriptions,
 * so a changed id, skin or pair there shifts expectations in several of them.
 */
#include "zumbralo/ui/editor/editor_looks.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QLabel>
#include <QTest>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/theme/amp_look.h"
#include "zumbralo/ui/editor/qor_pedal_pictures.h"
#include "zumbralo/ui/kit/amp_cab_info_cards.h"
#include "zumbralo/ui/kit/amp_faceplate.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

using test::KitWindow;

// Amp 301 wears the tweed skin, amp 302 names a skin that does not exist, cab 401 has a grille.
AmpCabInfoTable infos() {
  // The pairs of amp 301 are mixed on purpose for the pair test: 499 and 403 are named here but
  // have no cab entry in this table. The keys are strings in JSON, while the lookups use integers.
  return AmpCabInfoTable::fromJson(nlohmann::ordered_json::parse(R"({
    "amps": {"301": {"skin": "tweed", "pairs": [401, 499, 403, 402]},
             "302": {"skin": "no-such-skin"}},
    "cabs": {"401": {"grille": "black", "pairs": [301, 302]},
             "402": {"grille": "black"}}
  })"));
}

// One picture serves for amps, cabs and effects alike, because the tests file it under the id of
// the case at hand. Its aspect of 1.5 gives the expected picture height further down.
const QorPedalPic kPic{"pic", 1.5, 301};

TEST(PedalPictureSplit, ThePictureTakesWhatTheKnobsLeaveAndNeedsAtLeast120) {
  struct Case {
    double width;
    int params;
    double extra;
    std::optional<PictureSplit> split;
  };
  // Where there is a split, the two widths add up to the width less 48: 544 + 808 = 1400 - 48. The
  // picture's 30 % share comes out of the knobs, so 1000 gives 300 and 1000 - 48 - 300 = 652. The
  // editor's 520 is stronger than that share: at 700 the share would be 210, but only 700 - 48 -
  // 520 = 132 is left. At 687 the rest is 119, one short of the 120 a picture needs.
  for (const Case& c : {
           // The knobs' own width: 4 × (100 + 24) + 48.
           Case{1400, 4, 0, PictureSplit{544, 808}},
           // Many knobs give way to the picture's minimum of 30 % of the width.
           Case{1000, 8, 0, PictureSplit{652, 300}},
           Case{900, 8, 0, PictureSplit{582, 270}},
           // A wide switch cell counts 1.6 knobs.
           Case{1600, 3, 1.6, PictureSplit{618.4, 933.6}},
           // The editor keeps at least 520 ...
           Case{700, 2, 0, PictureSplit{520, 132}},
           Case{688, 2, 0, PictureSplit{520, 120}},
           // ... so that a narrow window has no room for the picture.
           Case{687, 2, 0, std::nullopt},
           Case{400, 0, 0, std::nullopt},
       }) {
    SCOPED_TRACE(c.width);
    const std::optional<PictureSplit> got = pedalPictureSplit(c.width, c.params, c.extra, 100);
    // Presence is asserted first because both optionals are dereferenced below. Where neither has
    // a value there are no widths to compare, and the loop moves on.
    ASSERT_EQ(got.has_value(), c.split.has_value());
    if (!got) continue;
    // A tolerance is needed because 1.6 has no exact binary value, so 618.4 may differ in the last
    // digits.
    EXPECT_NEAR(got->editorWidth, c.split->editorWidth, 1e-9);
    EXPECT_NEAR(got->pictureWidth, c.split->pictureWidth, 1e-9);
  }
}

TEST(EditorLooks, EachBlockGetsThePictureSkinAndHeaderSwitchesItsKindAllows) {
  struct Case {
    const char* what;
    int block;
    std::int64_t id;
    bool withPic;
    bool allowed;
    bool effectPic;
    bool ampCabPic;
    std::optional<std::int64_t> info;
    bool skin;
    std::vector<QString> switches;
  };
  // Block 3 holds the amp, 4 the cab or IR, 9 the clone, 7 the delay, and 1, 2 and 6 effects. A
  // picture takes the place of the skin but keeps the AMP LOOK switch, and where pictures are not
  // allowed the skin returns. A description alone brings no switch: amp 302 and the plain cab have
  // information but nothing to turn on or off.
  for (const Case& c : {
           Case{"amp with a skin", 3, 301, false, true, false, false, 301, true, {"AMP LOOK"}},
           Case{"amp with a picture has no faceplate", 3, 301, true, true, false, true, 301, false, {"AMP LOOK"}},
           Case{"amp whose skin is unknown", 3, 302, false, true, false, false, 302, false, {}},
           Case{"amp picture not allowed", 3, 301, true, false, false, false, 301, true, {"AMP LOOK"}},
           Case{"factory cab", 4, 401, false, true, false, false, 401, false, {}},
           Case{"factory cab with a picture", 4, 401, true, true, false, true, 401, false, {"CAB LOOK"}},
           Case{"user IR", 4, 416, true, true, false, false, std::nullopt, false, {}},
           Case{"user IR of slots 6-10", 4, 422, true, true, false, false, std::nullopt, false, {}},
           Case{"clone", 9, 301, true, true, false, false, std::nullopt, false, {}},
           Case{"effect with a picture", 1, 101, true, true, true, false, std::nullopt, false, {"PEDAL LOOK"}},
           Case{"second effect block", 6, 101, true, true, true, false, std::nullopt, false, {"PEDAL LOOK"}},
           Case{"effect, pictures not allowed", 2, 101, true, false, false, false, std::nullopt, false, {}},
           Case{"delay never", 7, 101, true, true, false, false, std::nullopt, false, {}},
       }) {
    SCOPED_TRACE(c.what);
    LooksInput input{.block = c.block, .selectedId = c.id, .picturesAllowed = c.allowed, .infos = infos()};
    // The picture is filed under the case's own id, so a case that expects none despite `withPic`
    // is turned down by its block, its id or `allowed`, not by a failed lookup.
    if (c.withPic) input.pics = {{c.id, kPic}};
    const EditorLooks looks = editorLooksOf(input);
    EXPECT_EQ(looks.effectPicture.has_value(), c.effectPic);
    EXPECT_EQ(looks.ampCabPicture.has_value(), c.ampCabPic);
    // Only the id is compared, which lets a case say "no information" with an empty optional.
    EXPECT_EQ(looks.info ? std::optional<std::int64_t>(looks.info->id) : std::nullopt, c.info);
    EXPECT_EQ(looks.skin != nullptr, c.skin);
    // Skins are compared by address, so the looks have to point at the very skin that byId returns
    // and not at a copy.
    if (c.skin) { EXPECT_EQ(looks.skin, AmpSkin::byId("tweed")); }
    EXPECT_EQ(lookHeaderSwitchLabels(looks), c.switches);
  }
  // Block and model are given here, but without descriptions even the parts that do not depend on
  // them stay at their defaults.
  EXPECT_EQ(editorLooksOf({.block = 3, .selectedId = 301, .picturesAllowed = true}), EditorLooks{})
      << "nothing while the descriptions load";
  EXPECT_EQ(editorLooksOf({.block = 3, .picturesAllowed = true, .infos = infos()}), EditorLooks{}) << "no model";
}

TEST(EditorLooks, PairsAreTheAvailableModelsTheLibraryKnowsInTheDescriptionsOrder) {
  // The library leaves out 403 and knows 499, so each of the two filters has one pair to drop.
  const EffectLibrary library({EffectDefinition{.id = 401, .name = "Cab A"}, EffectDefinition{.id = 402, .name = "Cab B"},
                               EffectDefinition{.id = 499, .name = "Not offered"}});
  const AmpCabInfo amp = *infos().byId(301);
  const std::vector<std::pair<std::int64_t, QString>> want{{401, "Cab A"}, {402, "Cab B"}};
  // 499 is not available in the IR block, 403 has no library entry.
  EXPECT_EQ(pairNamesOf(amp, {400, 401, 402, 403}, library), want);
  // With nothing available there is nothing to offer, even though the library knows three of the
  // cabs.
  EXPECT_TRUE(pairNamesOf(amp, {}, library).empty());
}

class LookViewsTest : public ::testing::Test {
 protected:
  // The block follows from the id: below 400 it is an amp in block 3, from 400 on a cab or IR in
  // block 4.
  EditorLooks looksOf(std::int64_t id, bool withPic = false) {
    LooksInput input{.block = id < 400 ? 3 : 4, .selectedId = id, .picturesAllowed = true, .infos = infos()};
    if (withPic) input.pics = {{id, kPic}};
    return editorLooksOf(input);
  }

  // The container and the window run on the same virtual clock. Members are destroyed in reverse
  // order, so the window and the widgets in it go before the container those widgets work with.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  ProviderContainer container{{overrideClock(clock)}};
  KitWindow w{{1200, 700}, false, "graphite", 0, clock};
};

TEST_F(LookViewsTest, TheAmpLookPutsTheKnobsOnTheFaceplateOrLeavesThemAlone) {
  struct Case {
    const char* what;
    std::int64_t id;
    bool withPic;
    bool ampLook;
    EditorLayout layout;
    bool faceplate;
    bool switchRow;
  };
  // The faceplate needs a known skin, no picture and the look turned on. The switch row needs the
  // skin too, but belongs to tablet and phone only, and it stays when the look is off, since
  // otherwise there would be no way back. The amp with a picture and the cab on a tablet therefore
  // get neither.
  for (const Case& c : {
           Case{"desktop, look on", 301, false, true, EditorLayout::desktop, true, false},
           Case{"desktop, look off", 301, false, false, EditorLayout::desktop, false, false},
           Case{"tablet, look on", 301, false, true, EditorLayout::tablet, true, true},
           Case{"phone, look off keeps its switch", 301, false, false, EditorLayout::phone, false, true},
           Case{"amp with a picture", 301, true, true, EditorLayout::tablet, false, false},
           Case{"amp without a skin", 302, false, true, EditorLayout::phone, false, false},
           Case{"cab", 401, false, true, EditorLayout::tablet, false, false},
       }) {
    SCOPED_TRACE(c.what);
    auto* knobs = new QLabel("knobs");
    QWidget* view = withAmpLook(container, looksOf(c.id, c.withPic), c.ampLook, c.layout, "Tweed Deluxe", knobs);
    w.add(view);
    // The faceplate can be the returned view itself or sit inside a view that also holds the
    // switch row. findChild does not look at the object it is called on, so both places are
    // checked.
    auto* faceplate = view->objectName() == "amp-faceplate" ? qobject_cast<AmpFaceplate*>(view)
                                                             : view->findChild<AmpFaceplate*>("amp-faceplate");
    EXPECT_EQ(faceplate != nullptr, c.faceplate);
    if (faceplate) {
      // The faceplate must hold the very widget that was passed in, so that the knobs keep their
      // state.
      EXPECT_EQ(faceplate->child(), knobs);
      EXPECT_EQ(&faceplate->skin(), AmpSkin::byId("tweed"));
    }
    EXPECT_EQ(view->findChild<QWidget*>("amp-look-row") != nullptr, c.switchRow);
    if (!c.faceplate && !c.switchRow) { EXPECT_EQ(view, knobs) << "returned unchanged"; }
    // Deleting the view takes its children along and leaves the window empty for the next case.
    delete view;
  }
}

TEST_F(LookViewsTest, ThePhoneSwitchShowsAndSetsTheAmpLook) {
  // The look reaches withAmpLook as an argument, while the switch writes to the provider. Both
  // start at true, so the click has to bring the provider to false.
  container.notifier(ampLookProvider).set(true);
  QWidget* view = withAmpLook(container, looksOf(301), true, EditorLayout::phone, "Tweed", new QLabel("knobs"));
  w.add(view);
  auto* toggle = view->findChild<ZumbToggle*>("amp-look-toggle");
  ASSERT_TRUE(toggle);
  EXPECT_TRUE(toggle->params().value);
  EXPECT_EQ(toggle->params().height, 18);
  // The click is aimed at the switch's own rectangle, as the widget may be larger than the part
  // that reacts.
  QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->switchRect().center().toPoint());
  EXPECT_FALSE(container.read(ampLookProvider));
  delete view;
}

TEST_F(LookViewsTest, APictureStandsBesideTheBlockOnlyWhereItFits) {
  struct Case {
    const char* what;
    std::int64_t id;
    bool withPic;
    bool ampLook;
    EditorLayout layout;
    double width;
    bool beside;
  };
  // With four knobs the editor wants 4 × 124 + 48 = 544, so 1000 leaves 408 for the picture. At
  // 687 the editor can shrink to 520 at most, which leaves 119 and no picture. The phone gets none
  // at a width of 1400 either, so there the layout decides and not the room.
  for (const Case& c : {
           Case{"desktop", 301, true, true, EditorLayout::desktop, 1400, true},
           Case{"tablet", 401, true, true, EditorLayout::tablet, 1000, true},
           Case{"look off", 301, true, false, EditorLayout::desktop, 1400, false},
           Case{"phone", 301, true, true, EditorLayout::phone, 1400, false},
           Case{"too narrow for 120", 301, true, true, EditorLayout::desktop, 687, false},
           Case{"no picture", 301, false, true, EditorLayout::desktop, 1400, false},
       }) {
    SCOPED_TRACE(c.what);
    auto* views = new QLabel("views");
    QWidget* view = withPedalPicture(looksOf(c.id, c.withPic), c.ampLook, c.layout,
                                     {.width = c.width, .paramCount = 4, .maxKnob = 100}, views);
    auto* beside = qobject_cast<QorPedalBesideBlock*>(view);
    EXPECT_EQ(beside != nullptr, c.beside);
    if (beside) {
      // The expected split is worked out from the same four knobs, no extra and knob size 100 that
      // were handed to withPedalPicture. The two calls have to change together.
      const PictureSplit split = *pedalPictureSplit(c.width, 4, 0, 100);
      EXPECT_EQ(beside->child(), views);
      const double height = qorPedalPictureHeight(std::nullopt, split.pictureWidth, kPic.aspect);
      EXPECT_EQ(beside->picture()->height(), static_cast<int>(std::lround(height)));
      // One pixel is allowed for a fractional width that was rounded up.
      EXPECT_LE(beside->picture()->width(), static_cast<int>(split.pictureWidth) + 1);
      EXPECT_EQ(beside->findChild<QWidget*>("pedal-controls-box")->width(), static_cast<int>(split.editorWidth));
    } else {
      // Where no picture stands beside the block, the views come back as they were, without a
      // wrapper.
      EXPECT_EQ(view, views);
    }
    delete view;
  }
}

TEST_F(LookViewsTest, TheCardsCarryTheModelsKeyAndItsPairsUnlessAPresetLoads) {
  const std::vector<std::pair<std::int64_t, QString>> pairs{{401, "Cab A"}};
  // 416 is a user IR and has no description, so there is no card to build and the result is null.
  EXPECT_EQ(ampCabCardsOf(container, looksOf(416), pairs, EditorLayout::desktop, false), nullptr);
  for (const bool loading : {false, true}) {
    SCOPED_TRACE(loading);
    QWidget* view = ampCabCardsOf(container, looksOf(301), pairs, EditorLayout::phone, loading);
    auto* cards = qobject_cast<AmpCabInfoCards*>(view);
    ASSERT_TRUE(cards);
    EXPECT_EQ(cards->objectName(), "amp-info-301");
    EXPECT_EQ(cards->params().pairs, pairs);
    EXPECT_TRUE(cards->params().stacked);
    // While a preset loads the cards still list their pairs, but the callback is left empty, so a
    // pair cannot be picked. This fits selectPair, which does nothing during a load.
    EXPECT_EQ(static_cast<bool>(cards->params().onPair), !loading);
    delete view;
  }
}

}  // namespace
}  // namespace zumbralo
