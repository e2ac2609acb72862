// The community page's rules apart from its views: which presets the search and the three
// filters leave, in catalogue order; the genres and authors the filters offer; and the author link
// a card shows (only a web address with a host, labelled by the catalogue or by its host).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QUrl>

#include "zumbralo/model/device_model.h"
#include "zumbralo/qor/community/community_catalog.h"

namespace zumbralo {

struct CommunityFilter {
  std::string search;
  std::optional<DeviceModel> pedal;
  std::optional<std::string> genre;
  std::optional<std::string> author;
  bool operator==(const CommunityFilter&) const = default;
};

// The search (trimmed, in any case) in the name, author, genres, guitar and description, and the
// pedal, genre and author chosen, each matched exactly.
bool communityPresetMatches(const CommunityPreset& preset, const CommunityFilter& filter);
std::vector<const CommunityPreset*> communityFiltered(const CommunityCatalog& catalog, const CommunityFilter& filter);

// Every genre and every author of the whole catalogue, once each, in ascending order of their
// characters' codes.
std::vector<std::string> communityGenres(const CommunityCatalog& catalog);
std::vector<std::string> communityAuthors(const CommunityCatalog& catalog);

struct CommunityAuthorLink {
  QUrl url;
  std::string label;
  bool operator==(const CommunityAuthorLink&) const = default;
};

// The author link of a card: the link when it is an http or https address with a host, shown
// under the catalogue's label or else its host without a leading "www.", "m." or "open.".
std::optional<CommunityAuthorLink> communityAuthorLink(const CommunityPreset& preset);

}  // namespace zumbralo
