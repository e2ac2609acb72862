// The brand and attribution views offscreen: the avatar's letter and picture, the links, the
// one-line attribution at the widths it is given, and the attribution dialog's lines.
#include "zumbralo/ui/t3k/t3k_brand.h"

#include <QBuffer>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/user_click.h"
#include "zumbralo/platform/http_client.h"
#include "zumbralo/platform/web_links.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/t3k/t3k_service.h"
#include "zumbralo/ui/t3k/t3k_ui_providers.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {
namespace {

using test::KitWindow;

// Encodes a real PNG in memory, so the avatar's own decoding is tested without a file on disk. One
// flat colour means that scaling 8 px up to the avatar's size cannot change the pixel a test
// samples. The buffer has to be open for writing before the image is saved into it.
QByteArray pngOf(QColor colour) {
  QImage image(8, 8, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The model name differs from the title, so by default the dialog has a model line to show. The
// slot name is the title's first ten characters. The creator is a parameter because the tests for
// cutting and wrapping need very long names.
T3kAttribution attribution(std::string creator = "ada lovelace") {
  return T3kAttribution{.toneId = 9001,
                        .toneTitle = "Plexi Crunch",
                        .tonePage = "https://t3k.example.com/tones/9001",
                        .modelName = "Plexi Crunch Standard",
                        .creatorName = std::move(creator),
                        .creatorUsername = "ada",
                        .creatorUrl = "https://t3k.example.com/ada",
                        .avatarUrl = "https://pictures.example.com/ada.png",
                        .license = "cc-by",
                        .format = "nam",
                        .slotName = "Plexi Crun"};
}

// Gives the widgets a window with its own clock and replaces the two ways out of the app: opened
// links land in `opened`, requested pictures in `fetched`. The overrides capture `this` and read
// `w.clock`, so the container is declared after the members they use.
struct BrandTest : testing::Test {
  KitWindow w{{800, 600}};
  std::vector<QUrl> opened;
  std::vector<QUrl> fetched;
  std::unique_ptr<ProviderContainer> container = std::make_unique<ProviderContainer>(std::vector<Override>{
      overrideClock(w.clock),
      qorOpenLinkProvider.overrideWithValue([this](const QUrl& url) { opened.push_back(url); }),
      t3kHttpClientProvider.overrideWithValue(std::make_shared<InProcessHttpClient>(
          [this](HttpRequest request) -> QCoro::Task<HttpResult> { return answer(&fetched, std::move(request)); })),
  });

  static HttpResponse response(int status, QByteArray body = {}) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
  // Plays the picture server by path: a red picture, a reply that is no picture, a 404, and a
  // transport failure for anything else, such as /down.png. It is a static coroutine that takes
  // its request by value, so the request lives in the coroutine's own frame and does not depend on
  // the caller's.
  static QCoro::Task<HttpResult> answer(std::vector<QUrl>* fetched, HttpRequest request) {
    fetched->push_back(request.url);
    // Checks that the request carries the avatar size limit. It has to be an EXPECT: an ASSERT
    // contains a plain return, which a coroutine may not have.
    EXPECT_EQ(request.cap, kT3kAvatarCap);
    if (request.url.path() == "/ada.png") co_return HttpResult(response(200, pngOf(Qt::red)));
    if (request.url.path() == "/junk.png") co_return HttpResult(response(200, "not a picture"));
    if (request.url.path() == "/gone.png") co_return HttpResult(response(404));
    co_return HttpResult(HttpFailure{HttpFailure::Kind::transport, "no route"});
  }

  ~BrandTest() override {
    // The widgets were given a raw pointer to the container, so the window that holds them is
    // destroyed first.
    w.window.reset();
    container.reset();
  }
};

TEST_F(BrandTest, TheAvatarShowsTheNamesFirstLetterUntilAPictureLoads) {
  // A letter here is what a reader sees, not one QChar. The plain e followed by a combining accent
  // keeps its accent when raised to a capital, and the last name starts with a character that
  // takes two QChars, which cutting at the first would break. An empty name gives "?".
  const struct {
    const char* name;
    const char* letter;
  } letters[] = {{"", "?"}, {"ada", "A"}, {"Émile", "É"}, {"e\u0301mile", "E\u0301"}, {"\xF0\x9F\x8E\xB8 band", "\xF0\x9F\x8E\xB8"}};
  for (const auto& c : letters) {
    EXPECT_EQ(t3kAvatarLetter(QString::fromUtf8(c.name)), QString::fromUtf8(c.letter)) << c.name;
  }

  // A missing address and an empty one count the same: the letter is shown, nothing is loading and
  // no request goes out.
  auto* none = w.add(new T3kAvatar("bo", std::nullopt, 28, container.get()));
  auto* empty = w.add(new T3kAvatar("bo", std::string(), 28, container.get()));
  EXPECT_EQ(none->size(), QSize(28, 28));
  EXPECT_FALSE(none->loading());
  EXPECT_FALSE(empty->loading());
  EXPECT_TRUE(fetched.empty());

  auto* shown = w.add(new T3kAvatar("ada", std::string("https://pictures.example.com/ada.png"), 28, container.get()));
  w.settle();
  EXPECT_TRUE(shown->showsPicture());
  const QImage drawn = shown->grab().toImage();
  // (14, 14) is the middle of the 28 px avatar, away from its edge, so the picture's red is read
  // there unmixed.
  EXPECT_EQ(QColor(drawn.pixel(14, 14)), QColor(Qt::red));

  for (const char* failing : {"https://pictures.example.com/junk.png", "https://pictures.example.com/gone.png",
                              "https://pictures.example.com/down.png", "file:///etc/passwd", "not a url"}) {
    // Each bad address gets an avatar of its own, and each has to end in the same state: the
    // letter, no picture and loading finished. Three of the five reach the server, which with the
    // good picture above makes the four requests counted below.
    auto* avatar = w.add(new T3kAvatar("ada", std::string(failing), 28, container.get()));
    w.settle();
    EXPECT_FALSE(avatar->showsPicture()) << failing;
    EXPECT_FALSE(avatar->loading()) << failing;
    EXPECT_EQ(avatar->letter(), "A");
  }
  EXPECT_EQ(fetched.size(), 4u);  // neither the file nor the broken address was fetched
}

TEST_F(BrandTest, LinksOpenTheirTargetsOnly) {
  auto* link = w.add(new T3kLink("Page", "https://t3k.example.com/tones/1", kitFont(13, 400), container.get()));
  EXPECT_TRUE(link->params().font.underline());
  EXPECT_EQ(link->color(), qcolor(appTheme(link).accent));
  EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://t3k.example.com/tones/1")});
  // A space in the host makes the URL invalid, so open() does nothing and the count stays at the
  // one link clicked before.
  w.add(new T3kLink("Broken", "http://exa mple.com/%zz", kitFont(13, 400), container.get()))->open();
  EXPECT_EQ(opened.size(), 1u);

  auto* powered = w.add(new T3kPoweredBy(12, container.get()));
  auto* site = powered->findChild<T3kLink*>("t3k-powered-by-link");
  ASSERT_TRUE(site);
  EXPECT_EQ(site->text(), "t3k.example.com");
  site->open();
  // The expected address comes from t3kHomePage(), so this line follows the page if it changes;
  // the visible text above is compared with a fixed string.
  EXPECT_EQ(opened.back(), QUrl(QString::fromStdString(t3kHomePage())));
  auto* mark = powered->findChild<T3kWordmark*>();
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->height(), 13);
  EXPECT_EQ(mark->accessibleName(), "TONE3000");
}

TEST_F(BrandTest, TheCreatorIsALinkOnlyWithAPage) {
  auto* linked = w.add(new T3kCreatorLicense(
      {.creatorName = "Ada", .license = T3kLicense::of("cc-by"), .creatorUrl = "https://t3k.example.com/ada", .container = container.get()}));
  // The name carries the same object name whether it is a link or plain text, so the cast tells
  // the two apart: it gives null for anything that is not a T3kLink.
  EXPECT_TRUE(qobject_cast<T3kLink*>(linked->findChild<QWidget*>("t3k-creator-name")));
  auto* plain = w.add(new T3kCreatorLicense({.creatorName = "Ada", .license = T3kLicense::of("cc-by"), .container = container.get()}));
  QWidget* name = plain->findChild<QWidget*>("t3k-creator-name");
  ASSERT_TRUE(name);
  EXPECT_FALSE(qobject_cast<T3kLink*>(name));
  // Without a creator page the licence is still a link, and its text is the licence's label.
  EXPECT_EQ(plain->findChild<T3kLink*>("t3k-creator-license-link")->text().toStdString(), T3kLicense::of("cc-by").label);
}

TEST_F(BrandTest, TheOneLineAttributionShowsWhatItsWidthAllows) {
  // The widths stand on both sides of each step: the mark appears between 35 and 36 px, the avatar
  // between 106 and 107 px. The steps hold for text size 11, the second argument below, so another
  // size needs other numbers.
  const struct {
    int width;
    bool mark;
    bool avatar;
  } widths[] = {{30, false, false}, {35, false, false}, {36, true, false}, {72, true, false}, {106, true, false},
                {107, true, true},  {200, true, true}};
  for (const auto& c : widths) {
    auto* line = w.add(new T3kAttributionInline(attribution(), 11, false, container.get()));
    line->resize(c.width, 14);
    EXPECT_EQ(line->showsMark(), c.mark) << c.width;
    EXPECT_EQ(line->showsAvatar(), c.avatar) << c.width;
    // Text is checked from 72 px up. The full text is the same at each of these widths; what the
    // width changes is the part shown.
    if (c.width >= 72) {
      EXPECT_FALSE(line->shownText().isEmpty()) << c.width;
      EXPECT_TRUE(line->fullText().startsWith("by ada lovelace · ")) << c.width;
    }
  }
  // The third argument asks for centring. In 600 px the whole text fits, so there is room left
  // over and the mark moves well in from the left edge, where it would otherwise begin.
  auto* wide = w.add(new T3kAttributionInline(attribution(), 11, true, container.get()));
  wide->resize(600, 14);
  EXPECT_EQ(wide->shownText(), wide->fullText());
  EXPECT_GT(wide->findChild<T3kMark*>()->x(), 100);  // centred in its room

  auto* longName = w.add(new T3kAttributionInline(attribution(std::string(60, 'x')), 11, false, container.get()));
  longName->resize(200, 14);
  // Sixty letters do not fit in 200 px, so the text is cut and has to end in an ellipsis (U+2026),
  // which tells the reader that something is missing.
  EXPECT_TRUE(longName->shownText().endsWith(QChar(0x2026))) << longName->shownText().toStdString();
}

TEST_F(BrandTest, ATapOnTheLineOpensTheAttributionDialog) {
  auto* line = w.add(new T3kAttributionInline(attribution(), 11, false, container.get()));
  line->resize(200, 14);
  // The click lands in the middle of the 200 x 14 line. The dialog then gets its opening
  // transition before it is looked up.
  QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(100, 7));
  w.advance(DialogLayer::transition);
  auto* dialog = w.window->findChild<T3kAttributionDialog*>();
  ASSERT_TRUE(dialog);
  const auto text = [&](const char* key) {
    auto* t = dialog->findChild<KitText*>(key);
    return t ? t->text().toStdString() : std::string("<none>");
  };
  EXPECT_EQ(text("t3k-attribution-title"), "Plexi Crunch");
  EXPECT_EQ(text("t3k-attribution-model"), "Plexi Crunch Standard");
  EXPECT_EQ(text("t3k-attribution-slot"), "On the pedal as \"Plexi Crun\".");
  dialog->findChild<T3kLink*>("t3k-attribution-page")->open();
  EXPECT_EQ(opened.back(), QUrl("https://t3k.example.com/tones/9001"));
  // The button's callback is called directly. The closing transition has to run before the dialog
  // is gone from the window, so the clock is advanced before the last check.
  dialog->findChild<ZumbButton*>("t3k-attribution-ok")->params().onPressed();
  w.advance(DialogLayer::transition);
  w.settle();
  EXPECT_FALSE(w.window->findChild<T3kAttributionDialog*>());
}

TEST_F(BrandTest, TheDialogNamesTheModelOnlyWhenItDiffersAndWrapsALongName) {
  T3kAttribution same = attribution(std::string(120, 'n'));
  // With the same text in both fields a model line would only repeat the title, so the dialog has
  // to leave it out.
  same.modelName = same.toneTitle;
  auto* dialog = new T3kAttributionDialog(same, [] {}, container.get());
  auto* frame = w.add(new T3kDialogFrame(dialog, 460));
  // The dialog is put in its frame by hand, without the tap and transition of the test above, and
  // takes an empty callback because nothing closes it here.
  frame->resize(460, 600);
  EXPECT_FALSE(dialog->findChild<KitText*>("t3k-attribution-model"));
  auto* name = dialog->findChild<KitText*>("t3k-creator-name");
  ASSERT_TRUE(name);
  // The name is 120 letters without a space, so being taller at 300 px than at 3000 px means that
  // it breaks inside the word. A maxLines of 0 sets no limit on the lines.
  EXPECT_GT(name->heightForWidth(300), name->heightForWidth(3000));  // wraps rather than cuts
  EXPECT_EQ(name->params().maxLines, 0);
}

TEST(T3kUiProviders, SignInsNeverReturnByRedirectOnTheDesktop) {
  // The container has no overrides, so this reads the provider's own default.
  ProviderContainer container;
  EXPECT_FALSE(container.read(t3kRedirectModeProvider));
}

}  // namespace
}  // namespace zumbralo
