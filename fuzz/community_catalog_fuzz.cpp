// Community catalogue texts as the site serves them: the reader gives a catalogue or nothing and
// never fails, and every entry it keeps holds to the entry rules (required texts present and
// trimmed, a known pedal, a lower-case digest, an author).
#include <cstdint>
#include <string>
#include <string_view>

#include <QString>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/qor/community/community_catalog.h"

namespace {

using zumbralo::fuzz::require;

bool keptText(const std::string& text) {
  return !text.empty() && QString::fromStdString(text).trimmed().toStdString() == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), data ? size : 0);
  const QUrl url(QStringLiteral("https://cindervane.example.com/app/community/catalog.json"));
  const std::optional<zumbralo::CommunityCatalog> catalog = zumbralo::CommunityCatalog::parse(text, url);
  if (!catalog) return 0;
  require(catalog->url == url, "the catalogue keeps its address");
  for (const zumbralo::CommunityPreset& preset : catalog->presets) {
    require(keptText(preset.id) && keptText(preset.name) && keptText(preset.file) && keptText(preset.sha256),
            "required texts present and trimmed");
    require(preset.pedal != zumbralo::DeviceModel::unknown, "a known pedal");
    require(preset.sha256.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos, "a lower-case digest");
    require(keptText(preset.author), "an author");
    for (const std::string& genre : preset.genres) require(keptText(genre), "genres trimmed and not empty");
    (void)preset.voicedForLabel();
    (void)preset.standardTuning();
    (void)catalog->resolve(preset.file);
  }
  return 0;
}
