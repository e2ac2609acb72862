/*
 * Sorts a browser into one of five platforms from its user-agent text and turns that platform,
 * together with the browser's name, into install instructions. Detection is plain substring
 * matching, so the order of the tests decides wherever one browser's text also carries another's
 * tokens. Platform and name are worked out separately and meet in the help function, which
 * compares the name with the exact spellings the name function returns.
 */
#include "zumbralo/qor/qor_pwa_help.h"

#include <regex>

#include <QUrlQuery>

namespace zumbralo {
namespace {

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

const char* kInstalledNote =
    "The installed app opens in its own window, starts without the network, and updates itself when online (it "
    "asks you to reload).";

// The browser's name where a sentence starts with it.
std::string sentenceStart(const std::string& name) { return name == "this browser" ? "This browser" : name; }

}  // namespace

QorPwaPlatform qorPwaPlatformOf(std::string_view ua) {
  static const std::regex apple("iPhone|iPad|iPod");
  // Tested before anything else, so that every browser on these devices counts as ios, whatever
  // other tokens its text holds.
  if (std::regex_search(ua.begin(), ua.end(), apple)) return QorPwaPlatform::ios;
  const bool android = has(ua, "Android");
  const bool chromium =
      !has(ua, "Firefox/") && !has(ua, "FxiOS/") && (has(ua, "Chrome/") || has(ua, "Chromium/") || has(ua, "Edg/"));
  // Samsung's browser also sends "Chrome/", so it passes the chromium test and has to be singled
  // out to end up as androidOther.
  const bool samsung = has(ua, "SamsungBrowser/");
  if (!android) return chromium ? QorPwaPlatform::desktopChromium : QorPwaPlatform::desktopOther;
  return chromium && !samsung ? QorPwaPlatform::androidChromium : QorPwaPlatform::androidOther;
}

// The specific tokens come first because Edge, Opera and Samsung Internet also send "Chrome/" and
// "Safari/", and Chrome also sends "Safari/". A text with "Chrome/", "Safari/" and "Edg/" thus
// gives "Edge"; testing Chrome earlier would hide it.
std::string qorBrowserName(std::string_view ua) {
  if (has(ua, "Edg/") || has(ua, "EdgA/")) return "Edge";
  if (has(ua, "OPR/")) return "Opera";
  if (has(ua, "SamsungBrowser/")) return "Samsung Internet";
  if (has(ua, "Firefox/")) return "Firefox";
  if (has(ua, "Chrome/")) return "Chrome";
  if (has(ua, "Safari/")) return "Safari";
  return "this browser";
}

bool qorIsTouchPlatform(QorPwaPlatform platform) {
  return platform == QorPwaPlatform::ios || platform == QorPwaPlatform::androidChromium ||
         platform == QorPwaPlatform::androidOther;
}

// Callers should go by installable, not by the presence of a note: the ios help has a note but
// cannot be installed. The name matters for the wording only and does not change which platform's
// help is given.
QorInstallHelp qorInstallHelpFor(QorPwaPlatform platform, const std::string& name) {
  switch (platform) {
    case QorPwaPlatform::desktopChromium: {
      QorInstallHelp help{"Install on this computer (" + name + ")", {}, true, kInstalledNote};
      if (name == "Edge") {
        help.lines = {"Click the \"App available\" install icon at the right end of the address bar, then Install.",
                      "Or open the menu … → Apps → \"Install Helvaran QOR\"."};
      } else if (name == "Chrome") {
        help.lines = {
            "Click the install icon at the right end of the address bar (a screen with a down arrow), then Install.",
            "Or open the menu ⋮ → \"Cast, save and share\" → \"Install Helvaran QOR…\" (older Chrome: menu ⋮ → "
            "\"Install Helvaran QOR…\")."};
      } else {
        // Reached by Chromium browsers under any other name, such as Opera.
        help.lines = {"Use the install icon in the address bar, or the browser menu → \"Install Helvaran QOR\".",
                      "If this browser has no install option, open the page in Chrome or Edge."};
      }
      return help;
    }
    case QorPwaPlatform::androidChromium:
      return {"Install on this phone (" + name + ")",
              {"Open the browser menu ⋮ (top right) → \"Install app\".",
               "On some phones the entry is \"Add to Home screen\" → Install.",
               "The app then appears in the app drawer and on the home screen."},
              true,
              kInstalledNote};
    case QorPwaPlatform::ios:
      // The Bluetooth-capable browser for iPhone and iPad is named by an invented name.
      return {"iPhone / iPad: use the Wavlet browser (no install)",
              {"Safari, and also Chrome, Edge and Firefox on iPhone and iPad (they use Safari's engine), have no Web "
               "MIDI and no Web Bluetooth: there the app cannot connect to the pedal and cannot be installed.",
               "The Wavlet browser (free, App Store) adds Web Bluetooth: open this page in Wavlet, then Connect device "
               "→ Bluetooth. Bluetooth only (no USB on iPhone), no install / offline, uploads are slower.",
               "The offline demo (virtual pedal) works in every browser."},
              false,
              "For everything (USB, install, offline): a computer with Chrome or Edge, or an Android phone with "
              "Chrome."};
    case QorPwaPlatform::desktopOther:
      // Only Safari gets the words about Web MIDI; for Firefox the sentence ends at "(no Web
      // Bluetooth).".
      return {"Use Chrome or Edge",
              {sentenceStart(name) + " cannot install the app and cannot talk to the pedal (no Web Bluetooth" +
                   (name == "Safari" ? " and no Web MIDI" : "") + ").",
               "Open this page in Chrome or Edge on Windows, macOS or Linux (or Chrome on Android) and install it "
               "there."},
              false,
              std::nullopt};
    case QorPwaPlatform::androidOther:
      return {"Use Chrome on Android",
              {"Open this page in Chrome, then menu ⋮ → \"Install app\".",
               sentenceStart(name) + " has no Web MIDI / Web Bluetooth support the app can rely on."},
              false,
              std::nullopt};
  }
  // Reached only by a value outside the enumerators; the empty help is not installable.
  return {};
}

bool qorInstallRequested(const QUrl& uri) {
  // A missing parameter reads as an empty string and so gives false, as does any value other than
  // "1", for example "true".
  return QUrlQuery(uri).queryItemValue(QStringLiteral("install")) == QStringLiteral("1");
}

}  // namespace zumbralo
