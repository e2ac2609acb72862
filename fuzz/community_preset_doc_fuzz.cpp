// Community preset documents as a download gives them. The first byte chooses the digest the
// catalogue names: odd, the digest of the rest (the check passes); even, the digest with its last
// digit changed (the check must refuse). The rest is the document's bytes. A document that
// passes is a JSON object, and it goes through the preset reader and the pedal checks that the
// import uses, which refuse it with their documented errors or read it.
#include <cstdint>
#include <string>

#include <QByteArray>
#include <QCryptographicHash>
#include <nlohmann/json.hpp>

#include "fuzz/shipped_assets.h"
#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/device_file_checks.h"
#include "zumbralo/model/preset_json.h"
#include "zumbralo/qor/community/community_catalog.h"

using namespace zumbralo;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!data || size == 0) return 0;
  static const DataAssets& assets = fuzz::shippedAssets();
  const bool matching = (data[0] & 1) != 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  std::string digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
  if (!matching) digest.back() = digest.back() == '0' ? '1' : '0';
  CommunityPreset preset;
  preset.id = "fuzz";
  preset.name = "Fuzz";
  preset.pedal = DeviceModel::cinderVane;
  preset.file = "fuzz.json";
  preset.sha256 = digest;

  nlohmann::ordered_json document;
  try {
    document = communityPresetDocFrom(bytes, preset);
  } catch (const CommunityError& e) {
    const std::string what = e.what();
    require(matching || what == "Fuzz: the file does not match the catalogue (reload the page)",
            "a changed digest is refused by the check");
    return 0;
  }
  require(matching, "a changed digest never passes");
  require(document.is_object(), "a document is an object");
  (void)presetFileDevice(document);
  (void)presetFileHasEcExtras(document);
  for (const bool useRecord : {false, true}) {
    try {
      (void)importedPresetFromJson(document, assets, QorFxLayout{}, nullptr, useRecord);
    } catch (const FormatError&) {
    } catch (const JsonTypeError&) {
    }
  }
  return 0;
}
