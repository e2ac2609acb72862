/*
 * Decides what the community page lists, what its filters offer and which author link may be
 * shown. Filtering tests each preset against the search and the chosen values, where one that is
 * not set lets everything through. The lists of choices pass through a set, which sorts them and
 * drops repeats.
 */
#include "zumbralo/qor/community/community_page.h"

#include <algorithm>
#include <set>

#include <QString>

namespace zumbralo {

namespace {

QString loweredForSearch(const std::string& text) { return QString::fromStdString(text).toLower(); }

std::vector<std::string> sortedChoices(std::set<std::string> words) {
  // std::string compares by unsigned character codes through char_traits, which orders UTF-8 by
  // code points.
  return std::vector<std::string>(words.begin(), words.end());
}

}  // namespace

bool communityPresetMatches(const CommunityPreset& preset, const CommunityFilter& filter) {
  const QString search = QString::fromStdString(filter.search).trimmed().toLower();
  if (!search.isEmpty()) {
    // The fields are joined by blanks and searched as one text, so a match may run across two of
    // them: "lead unknown" finds a preset named "Glass Lead" whose author is "Unknown".
    std::string haystack = preset.name + " " + preset.author;
    for (const std::string& genre : preset.genres) haystack += " " + genre;
    haystack += " " + preset.guitar + " " + preset.description;
    if (!loweredForSearch(haystack).contains(search)) return false;
  }
  if (filter.pedal && preset.pedal != *filter.pedal) return false;
  if (filter.genre && std::find(preset.genres.begin(), preset.genres.end(), *filter.genre) == preset.genres.end()) {
    return false;
  }
  if (filter.author && preset.author != *filter.author) return false;
  return true;
}

// The pointers lead into catalog.presets, so they hold only while the catalogue lives and its list
// is not changed.
std::vector<const CommunityPreset*> communityFiltered(const CommunityCatalog& catalog, const CommunityFilter& filter) {
  std::vector<const CommunityPreset*> listed;
  for (const CommunityPreset& preset : catalog.presets) {
    if (communityPresetMatches(preset, filter)) listed.push_back(&preset);
  }
  return listed;
}

std::vector<std::string> communityGenres(const CommunityCatalog& catalog) {
  std::set<std::string> genres;
  for (const CommunityPreset& preset : catalog.presets) genres.insert(preset.genres.begin(), preset.genres.end());
  return sortedChoices(std::move(genres));
}

std::vector<std::string> communityAuthors(const CommunityCatalog& catalog) {
  std::set<std::string> authors;
  for (const CommunityPreset& preset : catalog.presets) authors.insert(preset.author);
  return sortedChoices(std::move(authors));
}

std::optional<CommunityAuthorLink> communityAuthorLink(const CommunityPreset& preset) {
  if (!preset.authorLink) return std::nullopt;
  // StrictMode makes a malformed address invalid, where the default mode would try to repair it.
  const QUrl url(QString::fromStdString(*preset.authorLink), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) return std::nullopt;
  if (preset.authorLinkLabel) return CommunityAuthorLink{url, *preset.authorLinkLabel};
  QString host = url.host();
  for (const char* prefix : {"www.", "m.", "open."}) {
    if (host.startsWith(prefix)) {
      host = host.mid(static_cast<qsizetype>(std::char_traits<char>::length(prefix)));
      break;
    }
  }
  return CommunityAuthorLink{url, host.toStdString()};
}

}  // namespace zumbralo
