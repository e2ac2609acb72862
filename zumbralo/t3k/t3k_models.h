// The records the model service's client reads from the web API: a tone, its creator, its
// downloadable models; the licence and format labels shown beside a tone; which models fit a
// slot and what name a picked model gets on the pedal. Built leniently: a missing or mistyped
// member takes its default, never an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "zumbralo/protocol/qor_protocol.h"

namespace zumbralo {

// The service's web site: its home page and the page of a tone by id.
std::string t3kHomePage();
std::string t3kTonePage(std::int64_t id);

struct T3kUser {
  std::string username = "unknown";
  std::optional<std::string> displayName;
  std::optional<std::string> avatarUrl;
  std::optional<std::string> url;

  static T3kUser fromJson(const nlohmann::json& json);
  // The display name when there is one, else the username.
  const std::string& name() const { return displayName ? *displayName : username; }
  bool operator==(const T3kUser&) const = default;
};

struct T3kTone {
  std::int64_t id = 0;
  std::string title = "Untitled tone";
  // Lower case: "nam", "ir", … or "" when the reply names none.
  std::string format;
  T3kUser user;
  std::optional<std::string> license;
  std::optional<std::string> gear;
  std::optional<std::string> url;

  static T3kTone fromJson(const nlohmann::json& json);
  // The tone's own page: its url, else its page on the service's site.
  std::string pageUrl() const;
  bool operator==(const T3kTone&) const = default;
};

struct T3kModel {
  std::string name = "Model";
  std::string downloadUrl;
  std::optional<std::string> size;
  std::optional<std::string> architectureVersion;

  static T3kModel fromJson(const nlohmann::json& json);
  bool operator==(const T3kModel&) const = default;
};

struct T3kLicense {
  std::string label;
  std::string link;

  // The licence code trimmed and lower-cased; an unknown code shows in upper case and links to
  // the tone page (the site's home page when none is given).
  static T3kLicense of(const std::optional<std::string>& code, const std::optional<std::string>& tonePage = std::nullopt);
  bool operator==(const T3kLicense&) const = default;
};

std::string t3kFormatLabel(const std::string& format);

// The models a slot of that kind can take, in their order: a NAM tone's models with a download
// for a clone slot, an IR tone's models with a download and no architecture version for an IR
// slot, none otherwise.
std::vector<T3kModel> t3kFilterModels(const T3kTone& tone, const std::vector<T3kModel>& models, QorKind kind);

// The name the slot gets on the pedal: the model's name (else the tone's title) without a file
// extension, in the pedal's font, blanks folded, at most `maxLength` characters.
std::string t3kSlotName(const T3kTone& tone, const T3kModel& model, int maxLength);

}  // namespace zumbralo
