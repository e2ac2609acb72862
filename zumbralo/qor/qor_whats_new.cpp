/*
 * Turns the what's-new feed into a version, a link and up to three notices, then picks and titles
 * the notice for one pedal family. parseQorWhatsNew refuses the whole feed if the version or link
 * is unusable, while a bad notice costs only itself. qorVisibleNotice selects from the parsed
 * result, and the two title functions word what it returned. Callers must pass the same family
 * flags to each of these, or the title will not fit the notice.
 */
#include "zumbralo/qor/qor_whats_new.h"

#include <regex>

#include <QString>

#include <nlohmann/json.hpp>

#include "zumbralo/json/json_nesting.h"

namespace zumbralo {
namespace {

using Json = nlohmann::json;

// Text made only of whitespace becomes empty, which textWithin then rejects for being shorter than
// 1.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

// Characters as the user counts them: code points, not bytes.
std::size_t length(const std::string& text) { return QString::fromStdString(text).size(); }

// The limit applies after trimming, so surrounding blanks never push a text over it. Text that is
// too long is refused rather than cut.
std::optional<std::string> textWithin(const Json& object, const char* key, std::size_t max) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  std::string value = trimmed(it->get<std::string>());
  const std::size_t n = length(value);
  if (n < 1 || n > max) return std::nullopt;
  return value;
}

// An empty result stands for absent, malformed and too many sections alike. One bad element
// discards those already collected, so a reader never gets a partial list.
std::vector<QorNoticeSection> sectionsOf(const Json& notice) {
  const auto it = notice.find("sections");
  if (it == notice.end() || !it->is_array() || it->empty() || it->size() > 8) return {};
  std::vector<QorNoticeSection> sections;
  for (const Json& element : *it) {
    if (!element.is_object()) return {};
    std::optional<std::string> title = textWithin(element, "title", 48);
    std::optional<std::string> text = textWithin(element, "text", 400);
    if (!title || !text) return {};
    sections.push_back({std::move(*title), std::move(*text)});
  }
  return sections;
}

std::optional<QorWhatsNewNotice> noticeOf(const Json& feed, const char* key) {
  const auto it = feed.find(key);
  if (it == feed.end() || !it->is_object()) return std::nullopt;
  std::optional<std::string> id = textWithin(*it, "id", 64);
  std::optional<std::string> text = textWithin(*it, "text", 400);
  if (!id || !text) return std::nullopt;
  QorWhatsNewNotice notice{std::move(*id), std::move(*text), std::nullopt, sectionsOf(*it)};
  // An intro is read only when there are sections for it to introduce. A missing or overlong one
  // leaves the field empty and keeps the notice.
  if (!notice.sections.empty()) notice.intro = textWithin(*it, "intro", 400);
  return notice;
}

// At least one dot is required and the number must end the id: "ec-1.2" gives "1.2", while "ec-7"
// and "ec-1.2b" give none.
std::optional<std::string> idVersion(const std::string& id) {
  static const std::regex pattern(R"((\d+(?:\.\d+)+)$)");
  std::smatch match;
  if (!std::regex_search(id, match, pattern)) return std::nullopt;
  return match[1].str();
}

}  // namespace

std::string QorWhatsNew::label() const { return "What's new in " + version; }

std::optional<QorWhatsNew> parseQorWhatsNew(std::string_view text, const QUrl& feedUri) {
  if (!jsonNestingWithin(text)) return std::nullopt;
  const Json feed = Json::parse(text, nullptr, false);
  if (feed.is_discarded() || !feed.is_object()) return std::nullopt;
  const auto version = feed.find("version");
  const auto url = feed.find("url");
  if (version == feed.end() || url == feed.end() || !version->is_string() || !url->is_string()) return std::nullopt;
  QorWhatsNew whatsNew;
  whatsNew.version = trimmed(version->get<std::string>());
  const std::string reference = trimmed(url->get<std::string>());
  const std::size_t n = length(whatsNew.version);
  if (n < 1 || n > 24 || reference.empty()) return std::nullopt;
  // A relative link is completed from the feed's address, but an absolute one keeps its own
  // scheme. That is why the scheme is checked on the result and not on the feed.
  whatsNew.url = feedUri.resolved(QUrl(QString::fromStdString(reference)));
  const QString scheme = whatsNew.url.scheme();
  if (!whatsNew.url.isValid() || (scheme != "https" && scheme != "http")) return std::nullopt;
  whatsNew.notice = noticeOf(feed, "notice");
  whatsNew.noticeEc = noticeOf(feed, "notice_ec");
  whatsNew.noticeT2 = noticeOf(feed, "notice_t2");
  return whatsNew;
}

std::optional<QorWhatsNewNotice> qorVisibleNotice(const std::optional<QorWhatsNew>& whatsNew, bool isTorvane2,
                                                  const std::optional<std::string>& closedId,
                                                  const std::set<std::string>& seen, bool isEmberCrate) {
  if (!whatsNew) return std::nullopt;
  // The Torvane 2 flag wins if both flags are set. The reference binds to the chosen member
  // without copying it.
  const std::optional<QorWhatsNewNotice>& notice =
      isTorvane2 ? whatsNew->noticeT2 : (isEmberCrate ? whatsNew->noticeEc : whatsNew->notice);
  // Comparing a string with an empty optional is false, so no closed notice means nothing is
  // hidden by this test.
  if (!notice || notice->id == closedId || seen.contains(notice->id)) return std::nullopt;
  return notice;
}

std::string qorNoticeTitle(const QorWhatsNew& whatsNew, const QorWhatsNewNotice& notice, bool isTorvane2,
                           bool isEmberCrate) {
  // The feed's version names the release only for the default family; the other two take theirs
  // from the notice id.
  if (!isTorvane2 && !isEmberCrate) return "New in " + whatsNew.version;
  const std::optional<std::string> version = idVersion(notice.id);
  if (isTorvane2) return version ? "New in T2 QOR " + *version : "New for the Torvane 2";
  return version ? "New in EC QOR " + *version : "New for the Ember Crate";
}

std::string qorWhatsNewDialogTitle(const QorWhatsNew& whatsNew, const QorWhatsNewNotice& notice, bool isTorvane2,
                                   bool isEmberCrate) {
  if (!isTorvane2 && !isEmberCrate) return "What's new in " + whatsNew.version;
  std::string title = qorNoticeTitle(whatsNew, notice, isTorvane2, isEmberCrate);
  // Replaces the 6 characters of "New in", so "New in EC QOR 1.2" becomes "What's new in EC QOR
  // 1.2". "New for the Ember Crate" has no such text and stays unchanged.
  if (const auto at = title.find("New in"); at != std::string::npos) title.replace(at, 6, "What's new in");
  return title;
}

}  // namespace zumbralo
