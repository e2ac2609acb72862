/*
 * Turns a file picked for a user slot into pedal bytes, or into checked model text that still
 * needs conversion. qorReadSlotFile picks the path from the slot kind and the lower-cased
 * extension: IR slots take wav and bin, clone slots take nam and clo, and other pairings throw. A
 * converted model comes back through qorModelPayload, which encodes it as a clone file first, so
 * it goes through the same modelFromClo as a picked one.
 */
#include "zumbralo/model/qor/qor_slot_files.h"

#include <cstdint>
#include <cstring>

#include <QByteArrayView>
#include <QStringDecoder>
#include <nlohmann/json.hpp>

#include "zumbralo/model/impulse_response.h"
#include "zumbralo/model/nam_support.h"

namespace zumbralo {

namespace {

// The position of the last "." that does not start the name, or npos.
std::size_t extensionDot(const std::string& name) {
  // A name such as ".wav" therefore has no extension and is its own stem, while "a.b.wav" splits
  // at the last dot.
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
}

// A raw IR: 512 little-endian 32-bit taps in Q23. A tap beyond the 24-bit range would wrap on
// the pedal, so it is held at the range's end as the WAV path holds its samples.
Bytes rawIrPayload(const Bytes& bytes) {
  // Reads four bytes per tap with no bounds check, so the caller must have confirmed the 2048-byte
  // size (512 * 4) first.
  std::vector<std::int32_t> taps(WavIr::kTaps);
  for (int i = 0; i < WavIr::kTaps; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * 4;
    // Shifts make the word independent of the host's byte order: 00 00 C0 FF gives 0xFFC00000,
    // which the bit copy below turns into -4194304.
    const std::uint32_t word = std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
                               std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
    std::int32_t tap;
    std::memcpy(&tap, &word, sizeof tap);
    taps[static_cast<std::size_t>(i)] = tap;
  }
  return QorProtocol::irPayloadFromSamples(taps);
}

std::string modelText(const Bytes& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  // Converting to QString is what runs the decoder, so it must come before hasError(). The string
  // itself is not used; the caller gets the original bytes.
  const QString text =
      utf8(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
  if (utf8.hasError()) throw FormatError("the model file is not UTF-8 text");
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

std::string QorPicked::extension() const {
  const std::size_t dot = extensionDot(name);
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    // Only ASCII letters change, so the result does not depend on the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

std::string QorPicked::stem() const {
  const std::size_t dot = extensionDot(name);
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string qorSlotTitle(QorKind kind, int slot) { return label(kind) + " " + std::to_string(slot); }

QorSlotFile qorReadSlotFile(QorKind kind, const QorPicked& picked) {
  const std::string ext = picked.extension();
  if (kind == QorKind::ir && ext == "wav") {
    // The parsed audio only supplies the description; the payload comes from the device samples
    // below.
    const WavAudio audio = WavIr::parse(picked.bytes);
    const std::vector<std::int32_t> samples = WavIr::toDeviceSamples(picked.bytes);
    return {.payload = QorPayload{QorProtocol::irPayloadFromSamples(samples),
                                  "WAV " + std::to_string(audio.sampleRate) + " Hz, " +
                                      std::to_string(audio.samples.size()) + " samples -> 512 taps @ 44.1 kHz"},
            .modelText = {}};
  }
  if (kind == QorKind::ir && ext == "bin") {
    if (picked.bytes.size() != static_cast<std::size_t>(kQorIrPayloadBytes)) {
      throw FormatError("a raw IR .bin must be " + std::to_string(kQorIrPayloadBytes) + " bytes (got " +
                        std::to_string(picked.bytes.size()) + ")");
    }
    return {.payload = QorPayload{rawIrPayload(picked.bytes), "raw Q23 IR (512 taps)"}, .modelText = {}};
  }
  if (kind == QorKind::clone && ext == "nam") {
    std::string text = modelText(picked.bytes);
    try {
      assertNamSupported(text);
    } catch (const nlohmann::json::exception& e) {
      // A value of the wrong type inside the model: as unreadable as a file that is no JSON.
      throw UnsupportedNamFormat(std::string("unreadable (") + e.what() + ")");
    }
    // The absent payload tells the caller that this text must still be converted.
    return {.payload = std::nullopt, .modelText = std::move(text)};
  }
  if (kind == QorKind::clone && ext == "clo") {
    return {.payload = QorPayload{QorProtocol::modelFromClo(picked.bytes),
                                  ".clo " + std::to_string(picked.bytes.size()) + " bytes"},
            .modelText = {}};
  }
  throw FormatError("unsupported file type ." + ext + " for " + label(kind));
}

QorPayload qorModelPayload(const CloProfile& profile) {
  const Bytes clo = CloCodec::encode(profile, CloCodec::kSlotArrayBTaps);
  return {QorProtocol::modelFromClo(clo), kQorConvertedModelDescription};
}

}  // namespace zumbralo
