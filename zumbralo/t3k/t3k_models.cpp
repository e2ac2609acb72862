/*
 * Turns the service's JSON replies into tone, user and model records and derives from them what is
 * shown or sent on: page links, licence and format labels, the models that fit a slot, the slot's
 * name. Each `fromJson` reads through `memberOf`, so absent and null members meet in one path and
 * take the same default. The later steps rely on those defaults: an empty download address or
 * format rules a model or tone out, and a missing architecture version lets an IR model in. No
 * state is kept between calls.
 */
#include "zumbralo/t3k/t3k_models.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zumbralo/t3k/t3k_text.h"

namespace zumbralo {

namespace {

constexpr std::string_view kSiteRoot = "https://" ZUMB_T3K_WEB_HOST;
constexpr std::string_view kDeedRoot = "https://" ZUMB_T3K_LICENSE_HOST;

// The result refers either into `json`, and is valid only as long as it lives, or to one shared
// null value. Callers can pass it on unchecked, but cannot tell an absent member from an explicit
// null.
const nlohmann::json& memberOf(const nlohmann::json& json, const char* key) {
  static const nlohmann::json missing;
  if (!json.is_object()) {
    return missing;
  }
  const auto it = json.find(key);
  return it == json.end() ? missing : *it;
}

std::string asciiLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string asciiUpper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string deedPage(std::string_view path) {
  std::string page(kDeedRoot);
  page.append(path);
  return page;
}

std::string trimmedAscii(std::string text) {
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  // The tail goes first; for text of blanks alone this already erases everything and the next step
  // finds nothing to do.
  text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
  return text;
}

std::string withoutModelExtension(std::string text) {
  static constexpr std::array<std::string_view, 3> kExtensions = {".nam", ".wav", ".json"};
  // The comparison uses the lowered copy, so ".NAM" matches too, while the cut is made in the
  // original to keep its case. Both have the same length. At most one extension goes:
  // "amp.wav.nam" becomes "amp.wav".
  const std::string lower = asciiLower(text);
  for (const std::string_view extension : kExtensions) {
    if (lower.size() >= extension.size() && lower.compare(lower.size() - extension.size(), extension.size(), extension) == 0) {
      text.resize(text.size() - extension.size());
      break;
    }
  }
  return text;
}

std::string foldedBlanks(const std::string& text) {
  std::string folded;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // A run of blanks of whatever sort becomes one space, so "a", tab, space, "b" gives "a b". A
      // run at either end also leaves one space, which the caller has to trim.
      if (folded.empty() || folded.back() != ' ') {
        folded.push_back(' ');
      }
    } else {
      folded.push_back(c);
    }
  }
  return folded;
}

}  // namespace

std::string t3kHomePage() {
  std::string page(kSiteRoot);
  page.push_back('/');
  return page;
}

std::string t3kTonePage(std::int64_t id) {
  std::string page(kSiteRoot);
  page.append("/tones/");
  page.append(std::to_string(id));
  return page;
}

T3kUser T3kUser::fromJson(const nlohmann::json& json) {
  T3kUser user;
  user.username = t3kTextOf(memberOf(json, "username")).value_or("unknown");
  user.displayName = t3kTextOf(memberOf(json, "display_name"));
  user.avatarUrl = t3kTextOf(memberOf(json, "avatar_url"));
  user.url = t3kTextOf(memberOf(json, "url"));
  return user;
}

T3kTone T3kTone::fromJson(const nlohmann::json& json) {
  T3kTone tone;
  tone.id = t3kIntegerOf(memberOf(json, "id")).value_or(0);
  tone.title = t3kTextOf(memberOf(json, "title")).value_or("Untitled tone");
  std::optional<std::string> format = t3kTextOf(memberOf(json, "format"));
  // `platform` is read only when `format` gives no text. The result is lowered below because
  // `t3kFilterModels` and `t3kFormatLabel` compare it exactly.
  if (!format) {
    format = t3kTextOf(memberOf(json, "platform"));
  }
  tone.format = asciiLower(format.value_or(""));
  const nlohmann::json& user = memberOf(json, "user");
  if (user.is_object()) {
    tone.user = T3kUser::fromJson(user);
  }
  tone.license = t3kTextOf(memberOf(json, "license"));
  tone.gear = t3kTextOf(memberOf(json, "gear"));
  tone.url = t3kTextOf(memberOf(json, "url"));
  return tone;
}

std::string T3kTone::pageUrl() const { return url ? *url : t3kTonePage(id); }

T3kModel T3kModel::fromJson(const nlohmann::json& json) {
  T3kModel model;
  model.name = t3kTextOf(memberOf(json, "name")).value_or("Model");
  model.downloadUrl = t3kTextOf(memberOf(json, "model_url")).value_or("");
  model.size = t3kTextOf(memberOf(json, "size"));
  const nlohmann::json& version = memberOf(json, "architecture_version");
  if (version.is_string()) {
    model.architectureVersion = t3kTextOf(version);
  } else if (!version.is_null() && !version.is_discarded()) {
    // A version that is not a string is dumped and wrapped as a JSON string, so the number 2
    // reaches `t3kTextOf` as "2". Null or absent leaves the field unset, which `t3kFilterModels`
    // reads as fit for an IR slot.
    model.architectureVersion = t3kTextOf(nlohmann::json(version.dump()));
  }
  return model;
}

T3kLicense T3kLicense::of(const std::optional<std::string>& code, const std::optional<std::string>& tonePage) {
  const std::string page = tonePage ? *tonePage : t3kHomePage();
  const std::string key = asciiLower(t3kTrimmed(code.value_or("")));
  struct Row {
    std::string_view code;
    std::string_view label;
    std::string_view path;  // empty: the tone page
  };
  // The row with the empty code catches a missing or blank licence, which would otherwise fall
  // through to an empty label. Rows with an empty path link to `page`. A new row needs the array
  // size raised as well.
  static constexpr std::array<Row, 10> kTable = {{
      {"t3k", "T3K license", ""},
      {"cc-by", "CC BY 4.0", "/licenses/by/4.0/"},
      {"cc-by-sa", "CC BY-SA 4.0", "/licenses/by-sa/4.0/"},
      {"cc-by-nc", "CC BY-NC 4.0", "/licenses/by-nc/4.0/"},
      {"cc-by-nc-sa", "CC BY-NC-SA 4.0", "/licenses/by-nc-sa/4.0/"},
      {"cc-by-nd", "CC BY-ND 4.0", "/licenses/by-nd/4.0/"},
      {"cc-by-nc-nd", "CC BY-NC-ND 4.0", "/licenses/by-nc-nd/4.0/"},
      {"cco", "CC0 1.0 (public domain)", "/publicdomain/zero/1.0/"},
      {"cc0", "CC0 1.0 (public domain)", "/publicdomain/zero/1.0/"},
      {"", "license not stated", ""},
  }};
  for (const Row& row : kTable) {
    if (row.code == key) {
      return {std::string(row.label), row.path.empty() ? page : deedPage(row.path)};
    }
  }
  // An unlisted code stays visible: "my-terms" shows as "MY-TERMS" and links to the tone page.
  return {asciiUpper(key), page};
}

std::string t3kFormatLabel(const std::string& format) {
  if (format == "nam") return "NAM";
  if (format == "ir") return "IR";
  if (format == "aida-x") return "AIDA-X";
  if (format == "aa-snapshot") return "AA snapshot";
  if (format == "proteus") return "Proteus";
  if (format.empty()) return "unknown format";
  return format;
}

std::vector<T3kModel> t3kFilterModels(const T3kTone& tone, const std::vector<T3kModel>& models, QorKind kind) {
  // The format belongs to the tone, so one mismatch rules out all its models; an empty format
  // matches neither kind.
  if (tone.format != (kind == QorKind::clone ? "nam" : "ir")) {
    return {};
  }
  std::vector<T3kModel> usable;
  for (const T3kModel& model : models) {
    if (!model.downloadUrl.empty() && (kind == QorKind::clone || !model.architectureVersion)) {
      usable.push_back(model);
    }
  }
  return usable;
}

std::string t3kSlotName(const T3kTone& tone, const T3kModel& model, int maxLength) {
  // A record without a name in the reply already carries "Model", so the title steps in only when
  // the name itself is blank.
  const std::string& start = t3kTrimmed(model.name).empty() ? tone.title : model.name;
  // Trimming comes first so that a trailing blank cannot hide the extension. Folding and the last
  // trim follow `fontName`, so they also cover blanks it may leave.
  std::string name = trimmedAscii(foldedBlanks(QorProtocol::fontName(withoutModelExtension(t3kTrimmed(start)))));
  if (name.empty()) {
    // Reached, for example, by a model named just ".nam", of which nothing remains once the
    // extension is gone.
    name = trimmedAscii(QorProtocol::fontName(tone.title));
  }
  if (name.empty()) {
    name = "TONE3000 " + std::to_string(tone.id);
  }
  // A negative length is raised to 0 before the cast; cast directly it would become a huge limit
  // and nothing would be cut.
  const auto limit = static_cast<std::size_t>(std::max(maxLength, 0));
  if (name.size() > limit) {
    // Trimmed again because the cut can fall behind a blank: "Big Amp" at 4 gives "Big ", then
    // "Big". A limit of 0 gives an empty name, for which `t3kFileName` has its own fallback.
    name = trimmedAscii(name.substr(0, limit));
  }
  return name;
}

}  // namespace zumbralo
