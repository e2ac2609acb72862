// The custom firmware's stored preset record: the form in which a Qor pedal keeps one preset,
// answers the stored-preset read and takes a preset written back, and the record that the maker's
// .prst files and the preset documents carry. Decoding checks every group and tag and never
// returns a partial record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

// Where the stored record keeps the fields the virtual pedal reads or patches in place (records
// that do not decode included): the codec writes them there.
inline constexpr std::size_t kQorRecordBytes = 494;
// With the Ember Crate's state group.
inline constexpr std::size_t kQorRecordEcBytes = 506;
// The FS1 and FS2 masks, two u32, ending the 494-byte record.
inline constexpr std::size_t kQorRecordFsMasksAt = 486;
// The Ember Crate state group's 8 data bytes.
inline constexpr std::size_t kQorRecordEcDataAt = 498;

// The u32 effect id of a block 0..9.
inline constexpr std::size_t qorRecordEffectIdAt(int block) { return 118 + 4 * static_cast<std::size_t>(block); }

class QorPresetRecord {
 public:
  // Refuses lists of the wrong length ("record: 10 order / 10 ids / 80 params") and an
  // `ecState` of another size than 8 bytes ("ecState: <n> B") with an `ArgumentError`.
  QorPresetRecord(std::string name, std::uint32_t volume, std::uint32_t bpm, std::uint32_t onMask,
                  std::vector<int> order, std::vector<std::uint32_t> ids, std::vector<double> params,
                  std::uint32_t fs1Mask = 0, std::uint32_t fs2Mask = 0, std::optional<Bytes> ecState = std::nullopt,
                  std::uint32_t version = 2);

  static constexpr std::size_t kSize = 494;
  static constexpr std::size_t kEmberCrateSize = 506;

  // Throws `FormatError` "preset record: …" naming the first defect.
  static QorPresetRecord decode(std::span<const std::uint8_t> bytes);
  // The record's bytes; a name character outside Latin-1 fails with `ArgumentError`.
  Bytes encode() const;

  struct Changes {
    std::optional<std::vector<std::uint32_t>> ids = std::nullopt;
    std::optional<std::vector<double>> params = std::nullopt;
    std::optional<std::uint32_t> fs1Mask = std::nullopt;
    std::optional<std::uint32_t> fs2Mask = std::nullopt;
    std::optional<Bytes> ecState = std::nullopt;
    bool dropEcState = false;
  };
  QorPresetRecord copyWith(Changes changes) const;

  double param(int module, int index) const { return params_.at(static_cast<std::size_t>(module * 8 + index)); }
  // Module 0's knob 7 holds 909 in records of an Ember Crate whose firmware has the extra knobs.
  bool hasEcXknobsMarker() const { return params_.at(7) == 909.0; }
  // The Ember Crate state of a preset that never had one: 01 00 00 00 01 00 00 00.
  static const Bytes& ecStateFactory();

  const std::string& name() const { return name_; }  // UTF-8 of the Latin-1 name
  std::uint32_t volume() const { return volume_; }
  std::uint32_t bpm() const { return bpm_; }
  std::uint32_t onMask() const { return onMask_; }
  std::uint32_t version() const { return version_; }
  const std::vector<int>& order() const { return order_; }
  const std::vector<std::uint32_t>& ids() const { return ids_; }
  const std::vector<double>& params() const { return params_; }
  std::uint32_t fs1Mask() const { return fs1Mask_; }
  std::uint32_t fs2Mask() const { return fs2Mask_; }
  const std::optional<Bytes>& ecState() const { return ecState_; }

  bool operator==(const QorPresetRecord&) const = default;

 private:
  std::string name_;
  std::uint32_t volume_;
  std::uint32_t bpm_;
  std::uint32_t onMask_;
  std::vector<int> order_;
  std::vector<std::uint32_t> ids_;
  std::vector<double> params_;
  std::uint32_t fs1Mask_;
  std::uint32_t fs2Mask_;
  std::optional<Bytes> ecState_;
  std::uint32_t version_;
};

}  // namespace zumbralo
