// The what's-new feed's rules, the notice each pedal sees and the notice's titles.
#include "zumbralo/qor/qor_whats_new.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zumbralo {
namespace {

const QUrl kFeed("https://cindervane.example.com/app/whats_new.json");

using Json = nlohmann::json;

// A complete feed in which each entry is acceptable. The tests change a single key of a fresh
// copy, so a different outcome can only come from that key. The url is relative on purpose: it has
// to be resolved against the folder of kFeed.
Json feed() {
  return Json{{"version", "2.1"},
              {"url", "notes/2.1.html"},
              {"notice", {{"id", "cv-2.1"}, {"text", "Scenes."}}},
              {"notice_ec", {{"id", "ec-1.2"}, {"text", "EC"}}},
              {"notice_t2", {{"id", "t2-7"}, {"text", "T2"}}}};
}

std::optional<QorWhatsNew> parse(const Json& json) { return parseQorWhatsNew(json.dump(), kFeed); }

TEST(QorWhatsNewTest, TheFeedsOwnRulesAreAllOrNothing) {
  const auto whatsNew = parse(feed());
  ASSERT_TRUE(whatsNew);
  EXPECT_EQ(whatsNew->url, QUrl("https://cindervane.example.com/app/notes/2.1.html"));
  EXPECT_EQ(whatsNew->label(), "What's new in 2.1");

  struct Case {
    const char* key;
    Json value;
    bool kept;
  };
  // The version limit is tested on both sides, 24 characters kept and 25 refused. Two spaces count
  // as no version, and the number 2 is not converted to text. The last case shows that a link may
  // use plain http and lead to another host than the feed's.
  for (const Case& c : {Case{"version", std::string(24, '9'), true}, Case{"version", std::string(25, '9'), false},
                        Case{"version", "  ", false}, Case{"version", 2, false}, Case{"url", "", false},
                        Case{"url", "javascript:alert(1)", false}, Case{"url", "file:///etc/passwd", false},
                        Case{"url", "http://other.example.net/n", true}}) {
    Json json = feed();
    json[c.key] = c.value;
    EXPECT_EQ(parse(json).has_value(), c.kept) << c.key << " = " << c.value.dump();
  }
  // Text cut off in the middle and valid JSON that is not an object both have to come back empty;
  // an exception would fail the test too.
  EXPECT_FALSE(parseQorWhatsNew("[1,2", kFeed));
  EXPECT_FALSE(parseQorWhatsNew("[]", kFeed));
}

TEST(QorWhatsNewTest, ANoticeBreakingItsLimitsIsAbsentAndTheOthersStay) {
  struct Case {
    const char* key;
    Json value;
    bool kept;
  };
  for (const Case& c : {Case{"id", std::string(64, 'i'), true}, Case{"id", std::string(65, 'i'), false},
                        Case{"text", std::string(400, 't'), true}, Case{"text", std::string(401, 't'), false},
                        Case{"text", " ", false}, Case{"id", 7, false}}) {
    Json json = feed();
    json["notice"][c.key] = c.value;
    const auto whatsNew = parse(json);
    ASSERT_TRUE(whatsNew);
    // The size in the message is that of the dumped JSON, quotes included, so the id of 65
    // characters is reported as 67.
    EXPECT_EQ(whatsNew->notice.has_value(), c.kept) << c.key << " of " << c.value.dump().size();
    EXPECT_TRUE(whatsNew->noticeEc);
  }
}

TEST(QorWhatsNewTest, SectionsAreAllOrNothingAndTheIntroNeedsThem) {
  // The spaces around the body are there for the trimming check on the first section further down.
  const auto sections = [](int n, std::size_t titleLength) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i) list.push_back({{"title", std::string(titleLength, 'T')}, {"text", " body "}});
    return list;
  };
  struct Case {
    Json sections;
    std::size_t kept;
  };
  // Eight sections with titles of 48 characters are the most that is kept. One section or one
  // title character more drops the whole list instead of cutting it to fit.
  for (const Case& c : {Case{sections(8, 48), 8}, Case{sections(9, 48), 0}, Case{sections(8, 49), 0},
                        Case{Json::array(), 0}, Case{Json{{"title", "x"}}, 0}}) {
    Json json = feed();
    json["notice"]["sections"] = c.sections;
    json["notice"]["intro"] = "  Hello  ";
    const auto notice = parse(json)->notice;
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->sections.size(), c.kept);
    // The intro is trimmed when sections survive and dropped when they don't, while the notice
    // itself stays in both cases.
    EXPECT_EQ(notice->intro, c.kept ? std::optional<std::string>("Hello") : std::nullopt);
    if (c.kept) {
      EXPECT_EQ(notice->sections.front().text, "body");
    }
  }
}

TEST(QorWhatsNewTest, EachFamilySeesItsOwnNoticeUntilClosedOrSeen) {
  const auto whatsNew = parse(feed());
  EXPECT_EQ(qorVisibleNotice(whatsNew, false, std::nullopt, {}, false)->id, "cv-2.1");
  EXPECT_EQ(qorVisibleNotice(whatsNew, false, std::nullopt, {}, true)->id, "ec-1.2");
  EXPECT_EQ(qorVisibleNotice(whatsNew, true, std::nullopt, {}, false)->id, "t2-7");
  // Here the single id hides the notice, in the next line the list of ids does; either is enough
  // alone.
  EXPECT_FALSE(qorVisibleNotice(whatsNew, false, "cv-2.1", {}, false));
  EXPECT_FALSE(qorVisibleNotice(whatsNew, false, std::nullopt, {"cv-2.1"}, false));
  EXPECT_FALSE(qorVisibleNotice(std::nullopt, false, std::nullopt, {}, false));
}

TEST(QorWhatsNewTest, TitlesFromTheVersionOrTheNoticesId) {
  const QorWhatsNew whatsNew = *parse(feed());
  const auto notice = [](const char* id) { return QorWhatsNewNotice{id, "t", std::nullopt, {}}; };
  // An id without a family's prefix takes the feed's own version, 2.1.
  EXPECT_EQ(qorNoticeTitle(whatsNew, notice("x"), false, false), "New in 2.1");
  EXPECT_EQ(qorWhatsNewDialogTitle(whatsNew, notice("x"), false, false), "What's new in 2.1");
  EXPECT_EQ(qorNoticeTitle(whatsNew, notice("ec-1.2"), false, true), "New in EC QOR 1.2");
  EXPECT_EQ(qorWhatsNewDialogTitle(whatsNew, notice("ec-1.2"), false, true), "What's new in EC QOR 1.2");
  // Only a dotted number after the prefix becomes a version here: "ec-1.2" gives 1.2, while "ec-7"
  // and "t2-news" fall back to the pedal's name, in the dialog title as well.
  EXPECT_EQ(qorNoticeTitle(whatsNew, notice("ec-7"), false, true), "New for the Ember Crate");
  EXPECT_EQ(qorNoticeTitle(whatsNew, notice("t2-0.3.1"), true, false), "New in T2 QOR 0.3.1");
  EXPECT_EQ(qorWhatsNewDialogTitle(whatsNew, notice("t2-news"), true, false), "New for the Torvane 2");
}

}  // namespace
}  // namespace zumbralo
