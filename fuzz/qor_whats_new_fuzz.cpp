// What's-new feed texts as the site serves them: the parser never fails, and whatever it keeps
// holds to the feed's limits and links only to a web address.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include <QString>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/qor/qor_whats_new.h"

namespace {

using zumbralo::fuzz::require;

// Counts UTF-16 units, as QString does, not the bytes of the UTF-8 text: an é counts 1 although it
// takes two bytes, and a character beyond U+FFFF counts 2. The length limits below are in these
// units.
std::size_t chars(const std::string& text) { return QString::fromStdString(text).size(); }

void requireNotice(const std::optional<zumbralo::QorWhatsNewNotice>& notice) {
  if (!notice) return;
  require(chars(notice->id) >= 1 && chars(notice->id) <= 64, "a notice id within 1..64");
  require(chars(notice->text) >= 1 && chars(notice->text) <= 400, "a notice text within 1..400");
  require(notice->sections.size() <= 8, "at most 8 sections");
  // Sections may stand without an intro, but not the other way round.
  require(!notice->intro || !notice->sections.empty(), "an intro only with sections");
  for (const auto& section : notice->sections) {
    require(chars(section.title) >= 1 && chars(section.title) <= 48, "a section title within 1..48");
    require(chars(section.text) >= 1 && chars(section.text) <= 400, "a section text within 1..400");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), data ? size : 0);
  const QUrl feed(QStringLiteral("https://cindervane.example.com/app/whats_new.json"));
  // Called without a try, so an exception from the parser escapes and ends the run as a failure; a
  // text that yields nothing is a valid outcome.
  const std::optional<zumbralo::QorWhatsNew> whatsNew = zumbralo::parseQorWhatsNew(text, feed);
  if (!whatsNew) return 0;
  require(chars(whatsNew->version) >= 1 && chars(whatsNew->version) <= 24, "a version within 1..24");
  require(whatsNew->url.scheme() == "https" || whatsNew->url.scheme() == "http", "a web address");
  // Pointers keep the three optionals from being copied into the list, so *notice is the optional
  // and **notice the notice in it.
  for (const auto* notice : {&whatsNew->notice, &whatsNew->noticeEc, &whatsNew->noticeT2}) {
    requireNotice(*notice);
    if (*notice) {
      // The two flags are opposite in both passes: false and true, then true and false.
      for (bool t2 : {false, true}) {
        (void)zumbralo::qorNoticeTitle(*whatsNew, **notice, t2, !t2);
        (void)zumbralo::qorWhatsNewDialogTitle(*whatsNew, **notice, t2, !t2);
      }
    }
  }
  (void)zumbralo::qorVisibleNotice(whatsNew, false, std::nullopt, {}, true);
  return 0;
}
