// The site's what's-new feed: the web app's current version with its release-notes link, and at
// most one notice per pedal family, shown once. Its texts are outside input and show as plain
// text only.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QUrl>

namespace zumbralo {

struct QorNoticeSection {
  std::string title;
  std::string text;
  bool operator==(const QorNoticeSection&) const = default;
};

struct QorWhatsNewNotice {
  std::string id;
  std::string text;
  std::optional<std::string> intro;
  std::vector<QorNoticeSection> sections;
  bool operator==(const QorWhatsNewNotice&) const = default;
};

struct QorWhatsNew {
  std::string version;
  QUrl url;
  std::optional<QorWhatsNewNotice> notice;
  std::optional<QorWhatsNewNotice> noticeEc;
  std::optional<QorWhatsNewNotice> noticeT2;

  // "What's new in " and the version.
  std::string label() const;
  bool operator==(const QorWhatsNew&) const = default;
};

// The feed at `feedUri`; none for text that is not a JSON object, a version that is not 1 to 24
// characters, or a url that is empty or does not resolve to an https or http address. Each
// notice is kept or dropped on its own; sections are all or nothing. Never throws.
std::optional<QorWhatsNew> parseQorWhatsNew(std::string_view text, const QUrl& feedUri);

// The family's notice, unless it was closed in this run or seen in an earlier one.
std::optional<QorWhatsNewNotice> qorVisibleNotice(const std::optional<QorWhatsNew>& whatsNew, bool isTorvane2,
                                                  const std::optional<std::string>& closedId,
                                                  const std::set<std::string>& seen, bool isEmberCrate);

// "New in <version>"; on the Ember Crate and the Torvane 2 from the version that ends the
// notice's id ("New in EC QOR 1.2"), else "New for the Ember Crate" / "New for the Torvane 2".
std::string qorNoticeTitle(const QorWhatsNew& whatsNew, const QorWhatsNewNotice& notice, bool isTorvane2,
                           bool isEmberCrate);

// The dialog's title: the banner's with its first "New in" read "What's new in".
std::string qorWhatsNewDialogTitle(const QorWhatsNew& whatsNew, const QorWhatsNewNotice& notice, bool isTorvane2,
                                   bool isEmberCrate);

}  // namespace zumbralo
