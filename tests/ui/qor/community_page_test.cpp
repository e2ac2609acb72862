/*
 * Drives the community presets page as a widget in an offscreen window, with provider values
 * standing in for a pedal. Showing the page starts a catalogue request that waits in a fake
 * fetcher until the test answers it, so the loading, failed and loaded states can each be
 * inspected. Tests then call the widgets' own callbacks or send key and mouse events, let the
 * window settle, and read the result from widgets found by object name. The container outlives a
 * page: one shown again reuses the catalogue or failure already held there, which the fetch count
 * confirms.
 */
#include "zumbralo/ui/qor/community_page.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "tests/support/clock_environment.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/platform/web_links.h"
#include "zumbralo/ui/qor/community_try_views.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/state/community_state.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/ui/kit/community_callout.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_field.h"
#include "zumbralo/ui/kit/zumb_segmented.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

const PresetRef P03{PresetBank::user, 3};

// The entries differ in what they leave out: warm fills nearly every field, pad has no author,
// guitar or audio and an ftp link, and crunch brings its own link label. Each is for another
// pedal, and only warm and crunch share a genre, so a filter can leave two, one or none.
constexpr const char* kCatalog = R"({
  "type": "helvaran-qor-community-catalog", "schema": 1, "updated": "May 2026",
  "presets": [
    {"id": "warm", "name": "Warm Lead", "pedal": "CV", "author": "Mira", "genres": ["rock", "blues"],
     "authorLink": "https://www.mira.example/presets", "guitar": "Tele", "description": "Singing lead.",
     "voicedFor": "headphones,frfr", "controls": "FS1 boost", "file": "warm.json", "sha256": "00", "audio": "w.mp3"},
    {"id": "pad", "name": "Shimmer Pad", "pedal": "EC", "genres": ["ambient"], "tuning": "Drop D",
     "authorLink": "ftp://files.example/pad", "file": "pad.json", "sha256": "00"},
    {"id": "crunch", "name": "Crunch", "pedal": "T2", "author": "Ode", "authorLink": "https://ode.example",
     "authorLinkLabel": "Ode's page", "genres": ["rock"], "file": "crunch.json", "sha256": "00"}
  ]})";

// The page in a window offscreen over a container without a pedal: the catalogue comes from a
// text fetcher the test answers, the link opener records.
class CommunityPageTest : public ::testing::Test {
 protected:
  CommunityPageTest() {
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideClock(clock),
        communityFetcherProvider.overrideWithValue(TextFetcher([this](QUrl) -> QCoro::Task<std::optional<std::string>> {
          // A QCoro task runs at once up to its first suspension, so pending is set as soon as the
          // page asks. The captured this is used only before the co_await, because the frame of a
          // lambda coroutine does not keep the closure alive; the local answer belongs to the
          // frame.
          ++fetches;
          auto answer = std::make_shared<Completer<std::optional<std::string>>>();
          pending = answer;
          co_return co_await *answer;
        })),
        filePedalProvider.overrideWith([this](Ref&) { return filePedal; }),
        qorOpenLinkProvider.overrideWithValue(LinkOpener([this](const QUrl& uri) { opened.push_back(uri); }))});
    w = std::make_unique<test::KitWindow>(QSize{1200, 900}, false, "graphite", 0, clock);
  }
  // The window goes first, and the page with it as its child, because the page was built on a
  // reference to the container. The clock then runs whatever either left queued, while the
  // fixture's members still exist.
  ~CommunityPageTest() override {
    w.reset();
    container.reset();
    test_support::runUntilIdle(*clock);
  }

  // Stands for closing and opening the page: the old widget is deleted and a new one built on the
  // same container, so provider state survives while the page's own state, such as its filters,
  // starts afresh. A pointer returned earlier dangles after the next call.
  CommunityPresetsPage* show(bool phone = false, int columns = 3) {
    delete page;
    page = new CommunityPresetsPage(*container, {.columns = columns, .phone = phone, .onClose = [this] { ++closes; }});
    page->setParent(w->content);
    page->setGeometry(0, 0, 1200, 900);
    page->show();
    w->settle();
    return page;
  }
  void answer(std::optional<std::string> text) {
    // Taken out of pending before it completes, so one request cannot be answered twice and a
    // request started by the completion would keep its place there.
    auto answering = std::exchange(pending, nullptr);
    ASSERT_TRUE(answering);
    answering->complete(std::move(text));
    w->settle();
  }
  // Answers only when a request is waiting. On a second call in a test the container already holds
  // the catalogue, so just the page is rebuilt and the catalog argument goes unused.
  CommunityPresetsPage* loaded(bool phone = false, const char* catalog = kCatalog) {
    show(phone);
    if (pending) answer(catalog);
    return page;
  }

  template <typename T = QWidget>
  T* find(const QString& key) const {
    return w->window->findChild<T*>(key);
  }
  // Whether the window itself is on screen does not count. A missing widget and a hidden one both
  // give false, so a test that needs the widget gone asks find() instead.
  bool shown(const QString& key) const {
    QWidget* view = find(key);
    return view && view->isVisibleTo(w->window.get());
  }
  QString textOf(const QString& key) const {
    auto* text = find<KitText>(key);
    return text ? text->text() : QString("<none>");
  }
  // A button is enabled when it has a press callback. A missing button gives false too, so a false
  // alone does not prove that a disabled one is there.
  bool enabled(const QString& key) const {
    auto* button = find<ZumbButton>(key);
    return button && button->params().onPressed;
  }
  // Reads the cards that exist, in the page's order. A long list has cards only near the view, so
  // the number of matches comes from listedCount().
  std::vector<std::string> listed() const {
    std::vector<std::string> ids;
    for (CommunityCard* card : page->cards()) ids.push_back(card->preset().id);
    return ids;
  }
  // Real key events let the page see the text grow letter by letter. Backspace over the selection
  // clears the old text, which is all that happens for an empty one.
  void search(const QString& text) {
    QLineEdit* editor = find<ZumbField>("community-search")->editor();
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, text);
    w->settle();
  }
  // Calls the pick callback without opening a menu. Index 0 filters nothing; among the genres of
  // kCatalog 1 is ambient, 2 blues and 3 rock.
  void pick(const char* key, int index) {
    find<DropdownBase>(key)->entries().onPick(index);
    w->settle();
  }
  QStringList choicesOf(const char* key) const { return find<DropdownBase>(key)->entries().labels; }
  // Sets the provider values that speak of a pedal; none answers behind them, so the tests here
  // check button states and do not press Try.
  void connect() {
    container->set(connectionStateProvider, true);
    container->set(currentPresetProvider, std::optional<PresetRef>(P03));
    container->set(presetNamesProvider, std::map<PresetRef, std::string>{{P03, "Crunch"}});
    w->settle();
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<test::KitWindow> w;
  CommunityPresetsPage* page = nullptr;
  std::shared_ptr<Completer<std::optional<std::string>>> pending;
  int fetches = 0;
  int closes = 0;
  // Handed out when filePedalProvider is computed, so a test sets it before it first shows the
  // page.
  DeviceModel filePedal = DeviceModel::unknown;
  std::vector<QUrl> opened;
};

// Try and Save stay on the card without a callback, while Undo is left out altogether because
// nothing is being tried. Connecting turns the buttons on in the page already shown, and a loading
// preset turns them off again.
TEST_F(CommunityPageTest, WithoutAPedalEveryButtonWaitsAndTheExplanationSaysWhy) {
  loaded();
  EXPECT_EQ(find<CommunityCallout>("community-explanation")->params().title, "");
  EXPECT_EQ(find<CommunityCallout>("community-explanation")->params().text,
            "Try plays a preset on the current preset of your pedal without saving. Connect a pedal to try one; the demos "
            "play without it.");
  for (const char* id : {"warm", "pad", "crunch"}) {
    EXPECT_FALSE(enabled(QString("community-try-") + id)) << id;
    EXPECT_FALSE(enabled(QString("community-save-") + id)) << id;
    EXPECT_FALSE(find(QString("community-undo-") + id)) << id;
    EXPECT_TRUE(shown(QString("community-connect-") + id)) << id;
    EXPECT_EQ(textOf(QString("community-connect-") + id), "Connect a pedal");
    EXPECT_FALSE(shown(QString("community-converted-") + id)) << "no pedal, nothing converted";
    auto* play = find<ZumbIconButton>(QString("community-play-") + id);
    ASSERT_TRUE(play);
    // The catalogue names an audio file for warm and none for pad, yet the button has no callback
    // on either.
    EXPECT_FALSE(play->params().onPressed) << "no demo plays in this build";
    EXPECT_EQ(play->params().semanticLabel, "No audio demo");
  }
  connect();
  EXPECT_TRUE(enabled("community-try-warm"));
  EXPECT_TRUE(enabled("community-save-warm"));
  EXPECT_FALSE(shown("community-connect-warm"));
  container->set(presetLoadingProvider, true);
  w->settle();
  EXPECT_FALSE(enabled("community-try-warm")) << "while a preset loads";
  EXPECT_FALSE(enabled("community-save-crunch"));
}

TEST_F(CommunityPageTest, TheExplanationNamesTheCurrentPreset) {
  connect();
  loaded();
  auto* explanation = find<CommunityCallout>("community-explanation");
  EXPECT_EQ(explanation->params().title, "Try");
  EXPECT_EQ(explanation->params().text,
            "loads a preset into the pedal's edit buffer, on the current preset (P03 Crunch): you hear it at once, nothing "
            "is saved, and switching preset on the pedal discards it. Save to… overwrites the slot you pick: only save "
            "when you are sure (a backup first is a good idea).");
  // The callout keeps its title apart from its text and the paragraph joins them, which is why the
  // text begins in lower case.
  EXPECT_EQ(explanation->paragraph()->text(), "Try " + explanation->params().text);
  loaded(true);
  EXPECT_EQ(find<CommunityCallout>("community-explanation")->params().text,
            "plays a preset on P03 Crunch without saving: switch preset on the pedal and it is gone. Save to… overwrites "
            "a slot.");
}

TEST_F(CommunityPageTest, TheHeaderCountsTheWholeCatalogue) {
  show();
  EXPECT_EQ(textOf("community-title"), "COMMUNITY PRESETS");
  EXPECT_FALSE(shown("community-subtitle")) << "not before the catalogue is in";
  EXPECT_EQ(textOf("community-loading"), QString::fromUtf8("Loading the catalogue…"));
  answer(kCatalog);
  EXPECT_EQ(textOf("community-subtitle"), QString::fromUtf8("3 presets · shared by players · catalogue of May 2026"));
  search("warm");
  EXPECT_EQ(textOf("community-subtitle"), QString::fromUtf8("3 presets · shared by players · catalogue of May 2026"));
  EXPECT_EQ(find<ZumbButton>("community-close")->params().label, QString::fromUtf8("✕  Close"));
  EXPECT_FALSE(find("community-back"));
  find<ZumbButton>("community-close")->params().onPressed();
  EXPECT_EQ(closes, 1);

  loaded(true);
  EXPECT_EQ(textOf("community-subtitle"), "3 presets");
  EXPECT_FALSE(find("community-close"));
  auto* back = find<ZumbIconButton>("community-back");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->params().semanticLabel, "Back");
  back->params().onPressed();
  EXPECT_EQ(closes, 2);
}

TEST_F(CommunityPageTest, AFailedCatalogueShowsItsMessageUntilRetry) {
  show();
  answer(std::nullopt);
  EXPECT_EQ(textOf("community-failure"), "The community catalogue could not be read. Check the connection and retry.");
  EXPECT_FALSE(find("community-list"));
  // Closing and opening again shows the same failure, without a new download.
  show();
  // The failure is held by the container and not by the page, so a new page finds it there until
  // Retry asks the fetcher again.
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(textOf("community-failure"), "The community catalogue could not be read. Check the connection and retry.");
  find<ZumbButton>("community-retry")->params().onPressed();
  w->settle();
  EXPECT_EQ(fetches, 2);
  EXPECT_EQ(textOf("community-loading"), QString::fromUtf8("Loading the catalogue…"));
  answer(kCatalog);
  EXPECT_EQ(listed(), (std::vector<std::string>{"warm", "pad", "crunch"}));
}

TEST_F(CommunityPageTest, TheSearchFollowsEveryKeystroke) {
  loaded();
  EXPECT_EQ(find<ZumbField>("community-search")->params().hint, QString::fromUtf8("Search name, author, genre, guitar…"));
  // Case does not count, and blanks alone filter nothing. WARM is found in the name, tele in the
  // guitar and singing in the description. Tuning, voicing and controls are not searched, so drop
  // d, frfr and boost find nothing although the catalogue contains them.
  const std::vector<std::pair<QString, std::vector<std::string>>> cases{
      {"WARM", {"warm"}}, {"mira", {"warm"}}, {"Ambient", {"pad"}}, {"tele", {"warm"}}, {"singing", {"warm"}},
      {"   ", {"warm", "pad", "crunch"}}, {"drop d", {}}, {"frfr", {}}, {"boost", {}}, {"rock", {"warm", "crunch"}},
  };
  for (const auto& [text, ids] : cases) {
    search(text);
    EXPECT_EQ(listed(), ids) << text.toStdString();
  }
  search("zzz");
  EXPECT_EQ(textOf("community-empty"), "No preset matches the filters.");
}

TEST_F(CommunityPageTest, TheFiltersOfferTheWholeCatalogue) {
  loaded();
  auto* pedal = find<SegmentedBase>("community-pedal");
  ASSERT_TRUE(pedal);
  EXPECT_EQ(pedal->content().labels, (QStringList{"All", "CV", "EC", "T2"}));
  EXPECT_EQ(choicesOf("community-genre"), (QStringList{"Genre: All", "ambient", "blues", "rock"}));
  EXPECT_EQ(choicesOf("community-author"), (QStringList{"Author: All", "Mira", "Ode", "Unknown"}));
  pedal->content().onPick(3);
  w->settle();
  EXPECT_EQ(listed(), (std::vector<std::string>{"crunch"}));
  // The choices come from the whole catalogue, so picking in one filter does not take entries away
  // from another.
  EXPECT_EQ(choicesOf("community-genre"), (QStringList{"Genre: All", "ambient", "blues", "rock"})) << "still all";
  // With the pedal back on All the other filters must hold together: rock leaves warm and crunch,
  // Ode then leaves crunch, and blues with Ode leaves nothing, as only warm is blues.
  pedal->content().onPick(0);
  pick("community-genre", 3);
  EXPECT_EQ(listed(), (std::vector<std::string>{"warm", "crunch"}));
  pick("community-author", 2);
  EXPECT_EQ(listed(), (std::vector<std::string>{"crunch"}));
  pick("community-genre", 2);
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(textOf("community-empty"), "No preset matches the filters.");

  // Fresh filters each time the page opens.
  show();
  EXPECT_EQ(page->filter(), CommunityFilter{});
  EXPECT_EQ(find<ZumbField>("community-search")->editor()->text(), "");
  EXPECT_EQ(listed().size(), 3u);
  EXPECT_EQ(fetches, 1);

  loaded(true);
  EXPECT_EQ(choicesOf("community-pedal"), (QStringList{"Pedal", "CV", "EC", "T2"}));
  EXPECT_EQ(choicesOf("community-genre").front(), "Genre");
  EXPECT_EQ(choicesOf("community-author").front(), "Author");
}

TEST_F(CommunityPageTest, AnEmptyCatalogueSaysSoWhateverTheFilters) {
  // Without any preset the message must not blame the filters, even with some set. The JSON has no
  // update date, so the subtitle leaves that part out.
  loaded(false, R"({"type": "helvaran-qor-community-catalog", "schema": 1, "presets": []})");
  EXPECT_EQ(textOf("community-empty"), "No presets in the catalogue yet.");
  find<SegmentedBase>("community-pedal")->content().onPick(1);
  search("x");
  EXPECT_EQ(textOf("community-empty"), "No presets in the catalogue yet.");
  EXPECT_EQ(textOf("community-subtitle"), QString::fromUtf8("0 presets · shared by players"));
}

TEST_F(CommunityPageTest, APresetOfAnotherPedalShowsConvertedOnlyWithAPedal) {
  // Must be set before the page loads. EC in the catalogue is this pedal, so pad fits as it is,
  // while the CV and T2 presets are marked as converted.
  filePedal = DeviceModel::emberCrate;
  loaded();
  EXPECT_FALSE(shown("community-converted-warm"));
  connect();
  EXPECT_TRUE(shown("community-converted-warm"));
  EXPECT_FALSE(shown("community-converted-pad")) << "made on the Ember Crate";
  EXPECT_TRUE(shown("community-converted-crunch"));
}

TEST_F(CommunityPageTest, ACardShowsItsDetailsAndOnlyWebAuthorLinks) {
  loaded();
  EXPECT_EQ(textOf("community-name-warm"), "Warm Lead");
  EXPECT_EQ(textOf("community-by-warm"), "by Mira");
  EXPECT_EQ(textOf("community-guitar-warm"), "Tele");
  EXPECT_EQ(textOf("community-voiced-warm"), QString::fromUtf8("Headphones · FRFR / PA"));
  EXPECT_EQ(textOf("community-controls-warm"), "FS1 boost");
  EXPECT_FALSE(find("community-no-audio-warm"));
  EXPECT_FALSE(find("community-tuning-warm"));
  EXPECT_TRUE(find("community-no-audio-pad"));
  EXPECT_TRUE(find("community-tuning-pad"));
  EXPECT_FALSE(find("community-guitar-pad"));
  EXPECT_EQ(textOf("community-by-pad"), "by Unknown");
  // The link of pad is an ftp address; warm and crunch have https links and get one to click.
  EXPECT_FALSE(find("community-author-link-pad")) << "no web link";
  EXPECT_EQ(w->window->findChildren<QWidget*>("community-genre-warm").size(), 2);

  QWidget* link = find("community-author-link-warm");
  ASSERT_TRUE(link);
  QTest::mouseClick(link, Qt::LeftButton, {}, {4, 4});
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl("https://www.mira.example/presets"));
  ASSERT_TRUE(find("community-author-link-crunch"));
}

TEST_F(CommunityPageTest, TheCardOfTheTriedPresetOffersSaveAndUndo) {
  connect();
  loaded();
  // Parsed from the same text the page got, so index 2 is its crunch card. The try goes straight
  // into the provider without a download, and its null undoDoc gives a card whose Undo is present
  // but disabled.
  CommunityCatalog catalog = *CommunityCatalog::parse(kCatalog, QUrl("https://x.example/catalog.json"));
  container->notifier(communityTryingProvider)
      .start({.preset = catalog.presets[2], .slot = P03, .slotName = "Crunch", .undoDoc = nullptr, .wasModified = false});
  w->settle();
  EXPECT_FALSE(find("community-try-crunch"));
  EXPECT_EQ(find<ZumbButton>("community-save-crunch")->params().label, QString::fromUtf8("Save to…"));
  EXPECT_TRUE(find<ZumbButton>("community-save-crunch")->params().footswitch);
  EXPECT_TRUE(enabled("community-save-crunch"));
  EXPECT_FALSE(enabled("community-undo-crunch")) << "no Undo document";
  EXPECT_TRUE(shown("community-trying-on-crunch"));
  EXPECT_EQ(find("community-trying-on-crunch")->findChild<CommunityTag*>()->text(), "TRYING ON P03");
  EXPECT_TRUE(enabled("community-try-warm")) << "the other cards stay";
  EXPECT_FALSE(find<ZumbButton>("community-save-warm")->params().footswitch);
  EXPECT_FALSE(shown("community-trying-on-warm"));
  auto* bar = page->findChild<CommunityTryingBar*>("community-trying-bar");
  ASSERT_TRUE(bar);
  EXPECT_TRUE(bar->isVisibleTo(w->window.get()));
  EXPECT_TRUE(bar->params().onPage);

  container->notifier(communityTryingProvider).clear();
  w->settle();
  EXPECT_TRUE(enabled("community-try-crunch"));
  EXPECT_FALSE(find("community-undo-crunch"));
  EXPECT_FALSE(shown("community-trying-on-crunch"));
}

TEST_F(CommunityPageTest, CardsStandInRowsOfTheColumnsGiven) {
  loaded();
  for (int columns : {3, 2, 1}) {
    page->setColumns(columns);
    w->settle();
    const std::vector<CommunityCard*> cards = page->cards();
    ASSERT_EQ(cards.size(), 3u);
    const int width = cards[0]->parentWidget()->width();
    // The row's width less the gaps of 12, split evenly and rounded down. In a row 1000 wide three
    // columns give (1000 - 24) / 3 = 325, so the second card starts at 337; one column takes the
    // whole 1000.
    const int expected = (width - (columns - 1) * 12) / columns;
    for (CommunityCard* card : cards) EXPECT_EQ(card->width(), expected) << columns;
    if (columns >= 2) {
      EXPECT_EQ(cards[1]->x(), expected + 12);
      EXPECT_EQ(cards[1]->y(), cards[0]->y());
    } else {
      EXPECT_GE(cards[1]->y(), cards[0]->y() + cards[0]->height() + 12);
    }
  }
}

// A catalogue of `count` presets p0, p1, … in catalogue order.
std::string largeCatalog(int count) {
  std::string text = R"({"type": "helvaran-qor-community-catalog", "schema": 1, "presets": [)";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    // The comma goes before each entry but the first, as JSON allows none after the last. Two
    // plain literals cannot be added, hence the std::string.
    text += (i ? "," : "") + std::string(R"({"id": "p)") + n + R"(", "name": "Preset )" + n +
            R"(", "pedal": "CV", "description": "Shared tone.", "file": "p)" + n + R"(.json", "sha256": "00"})";
  }
  return text + "]}";
}

TEST_F(CommunityPageTest, ALargeCatalogueMakesTheCardsNearTheViewAndTheRestAsTheListScrolls) {
  const std::string catalog = largeCatalog(2000);
  loaded(false, catalog.c_str());
  EXPECT_EQ(page->listedCount(), 2000);
  EXPECT_EQ(textOf("community-subtitle"), QString::fromUtf8("2000 presets · shared by players"));
  // The number depends on the heights of view and cards, so the bounds are loose: more than three
  // rows of three, yet far below 2000.
  const std::size_t made = page->cards().size();
  EXPECT_GT(made, 9u) << "the first rows are in view";
  EXPECT_LT(made, 200u) << "a card for every preset costs the whole catalogue's worth of widgets";
  EXPECT_TRUE(find("community-card-p0"));
  EXPECT_FALSE(find("community-card-p1999"));

  auto* list = find<KitScrollView>("community-list");
  // The rows made at the end may measure other than the mean the list counted them at: the
  // end moves a little, as it does under a user's drag.
  for (int step = 0; step < 10 && list->offset() != list->maxOffset(); ++step) {
    list->setOffset(list->maxOffset());
    w->settle();
    QCoreApplication::processEvents();
  }
  ASSERT_EQ(list->offset(), list->maxOffset());
  CommunityCard* last = find<CommunityCard>("community-card-p1999");
  ASSERT_TRUE(last) << "the end of the list has its cards";
  EXPECT_TRUE(last->isVisibleTo(w->window.get()));
  // The card's corner in the list's coordinates: a bottom edge at 0 or lower and a top edge within
  // the list's height put it at the view.
  const QPoint inView = last->mapTo(list, QPoint(0, 0));
  EXPECT_GE(inView.y() + last->height(), 0);
  EXPECT_LE(inView.y(), list->height());
  EXPECT_LT(page->cards().size(), 600u) << "cards far from the view are let go";

  // One name alone contains this text: the numbers stop at 1999, so no longer one begins with
  // 1234.
  search("Preset 1234");
  EXPECT_EQ(page->listedCount(), 1);
  EXPECT_EQ(listed(), std::vector<std::string>{"p1234"});
}

TEST_F(CommunityPageTest, ASearchKeepsTheCardsOfThePresetsStillListed) {
  loaded();
  CommunityCard* crunch = find<CommunityCard>("community-card-crunch");
  CommunityCard* warm = find<CommunityCard>("community-card-warm");
  ASSERT_TRUE(crunch && warm);
  // Goes null when the card is deleted. A raw pointer could still compare equal if a new card took
  // the freed address.
  const QPointer<CommunityCard> kept(crunch);
  // The c is found in warm's genre rock and in the name Crunch. Pad stays out although its pedal
  // is EC: the pedal code is not searched.
  search("c");
  EXPECT_EQ(listed(), (std::vector<std::string>{"warm", "crunch"})) << "rock, Crunch";
  EXPECT_TRUE(kept) << "a card whose preset stays listed is not made again";
  EXPECT_EQ(find<CommunityCard>("community-card-crunch"), crunch);
  search("crunch");
  EXPECT_EQ(listed(), std::vector<std::string>{"crunch"});
  EXPECT_EQ(find<CommunityCard>("community-card-crunch"), crunch);
  EXPECT_EQ(crunch->geometry().topLeft(), QPoint(0, 0)) << "it moves to the first place";
  search("");
  EXPECT_EQ(listed(), (std::vector<std::string>{"warm", "pad", "crunch"}));
  EXPECT_EQ(find<CommunityCard>("community-card-warm"), warm) << "nor is a card of a preset listed again";
}

}  // namespace
}  // namespace zumbralo
