// The model store of the virtual NAM edition pedals: 20 slots in memory that list their names,
// serve both pages of a slot, take uploads page by page with the pedal's checks and verdicts,
// rename and clear slots, and answer the link status, the shed state and the screen-theme
// setting. Slot 1 starts with the built-in demo model. Which firmware image it imitates decides
// its store description and a few differences in behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zumbralo/model/nam_store_messages.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/qor_info.h"

namespace zumbralo {

// m1i has no store description; m1iUp describes a store but has none; m1j and m1l keep models
// with slot 1 in ROM (m1l also reports the link and takes the page's own model name); planA keeps
// models cut [11, 14, 20] with a writable slot 1.
enum class NamMockImage { m1i, m1iUp, m1j, m1l, planA };

std::optional<NamStoreInfo> namMockStoreInfo(NamMockImage image);

class NamMockStore {
 public:
  // `demo` is the 8192-byte NAM3 file slot 1 starts with.
  NamMockStore(NamMockImage image, std::span<const std::uint8_t> demo);

  NamMockImage image() const { return image_; }
  const std::optional<NamStoreInfo>& storeInfo() const { return storeInfo_; }

  // The replies to a complete app message, or none when the message is not the store's.
  // `setInfo` replaces the pedal's info.
  std::optional<std::vector<Bytes>> handle(std::span<const std::uint8_t> message, const std::optional<QorInfo>& info,
                                           const std::function<void(QorInfo)>& setInfo);

  // Both pages held, with the same file id.
  bool isPair(int index) const;

  // The blocks the DSP reports shed; none: the shed request is not answered as such.
  std::optional<int> shedBits;
  // With p > 0 the report alternates between the bits for p polls and 0 for p polls.
  int shedPeriod = 0;

  int verdict() const { return verdict_; }
  int linkFlags() const { return linkFlags_; }
  const std::optional<Bytes>& dspPage(int index) const { return slots_[static_cast<std::size_t>(index)].dsp; }
  const std::optional<Bytes>& mcuPage(int index) const { return slots_[static_cast<std::size_t>(index)].mcu; }
  const std::string& name(int index) const { return slots_[static_cast<std::size_t>(index)].name; }
  // Puts pages into slot index 0..19 as the pedal might hold them, damaged or unpaired ones too.
  void setSlot(int index, std::optional<Bytes> dsp, std::optional<Bytes> mcu, std::string name);

 private:
  struct Slot {
    std::optional<Bytes> dsp, mcu;
    std::string name;
  };

  std::vector<Bytes> upload(std::span<const std::uint8_t> message);
  std::vector<Bytes> refuse(int kind, int reason);
  bool rom(int index) const;
  std::vector<Bytes> names(int first) const;

  NamMockImage image_;
  std::optional<NamStoreInfo> storeInfo_;
  std::array<Slot, kNamSlots> slots_;
  std::optional<Bytes> pending_;
  int pendingIndex_ = -1;
  int verdict_ = 0;
  int linkFlags_ = 0;
  int lastIndex_ = 0xFF;
  int uploadCount_ = 0;
  int forwardedCount_ = 0;
  int shedCount_ = 0;
};

}  // namespace zumbralo
