// The NAM edition's model store on the device tests' fake pedal, for soaks through the real
// DeviceQorWire: it answers the store's reads (store description, names, both pages, link
// status) from what it holds, and takes each 11 25 upload the fake pedal committed, whatever of
// it reached the pedal, with the store's own checks: a page that is not whole, not a NAM3 page of
// the store's split, or a DSP page without the MCU page of the same file is refused. Chunks lost,
// doubled or resent out of order leave a message that is no page, so nothing half-sent is kept.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "nam_a2r_converter/src/nam3_file.h"
#include "tests/device/fake_pedal.h"
#include "zumbralo/device/link_stats.h"
#include "zumbralo/model/nam_store_messages.h"

namespace zumbralo::testing {

class FakePedalNamStore {
 public:
  struct Slot {
    std::optional<Bytes> dsp, mcu;
    std::string name;
  };

  explicit FakePedalNamStore(FakePedal& pedal) : pedal_(pedal) {
    pedal_.answerRead = [this](const Bytes& request) { return answer(request); };
  }
  ~FakePedalNamStore() { pedal_.answerRead = nullptr; }

  NamStoreInfo info{{14, 14, 20}, 7, 1};

  // The slot's pages after every committed upload so far.
  const Slot& slot(int index) {
    takeCommits();
    return slots_.at(static_cast<std::size_t>(index));
  }
  bool isPair(int index) {
    const Slot& s = slot(index);
    return s.dsp && s.mcu && fid(*s.dsp) == fid(*s.mcu);
  }

 private:
  static std::uint32_t fid(const Bytes& page) {
    return static_cast<std::uint32_t>(page[12]) | static_cast<std::uint32_t>(page[13]) << 8 |
           static_cast<std::uint32_t>(page[14]) << 16 | static_cast<std::uint32_t>(page[15]) << 24;
  }

  void takeCommits() {
    const auto& commits = pedal_.commits();
    for (; taken_ < commits.size(); ++taken_) {
      Bytes message;
      for (const std::string& frame : commits[taken_])
        if (const auto parts = linkFrameParts(frame)) message.insert(message.end(), parts->payload.begin(), parts->payload.end());
      take(message);
    }
  }

  void refuse(int kind, int reason) { verdict_ = (kind == 0 ? 0x80 : 0) | 1 | reason << 3; }

  void take(const Bytes& m) {
    if (m.size() < 2 || m[0] != 0x11 || m[1] != 0x25) return;
    ++uploads_;
    if (m.size() != 4170) return refuse(m.size() > 78 && m[78] == 1 ? 1 : 0, 9);
    const std::uint32_t id = static_cast<std::uint32_t>(m[6]) | static_cast<std::uint32_t>(m[7]) << 8 |
                             static_cast<std::uint32_t>(m[8]) << 16 | static_cast<std::uint32_t>(m[9]) << 24;
    const Bytes page(m.begin() + 74, m.end());
    const int kind = page[4] == 1 ? 1 : 0;
    if (id < 0x0F000000u || id > 0x0F000013u) return refuse(kind, 13);
    const int index = static_cast<int>(id - 0x0F000000u);
    if (page[18] != info.split[0] || page[19] != info.split[1] || page[20] != info.split[2]) return refuse(kind, 9);
    try {
      nam_a2r::parseNam3Page(page, kind);
    } catch (const nam_a2r::Nam3Error&) {
      return refuse(kind, 9);
    }
    if (kind == 1) {
      verdict_ = 0;
      pending_ = page;
      pendingIndex_ = index;
      return;
    }
    if (!pending_ || pendingIndex_ != index || fid(*pending_) != fid(page)) return refuse(0, 10);
    verdict_ = 0x82;
    Slot& s = slots_[static_cast<std::size_t>(index)];
    s.dsp = page;
    s.mcu = std::move(pending_);
    const auto end = std::find(m.begin() + 10, m.begin() + 74, std::uint8_t{0});
    s.name = std::string(m.begin() + 10, end);
    pending_.reset();
    linkFlags_ = 8;
  }

  std::optional<Bytes> answer(const Bytes& r) {
    takeCommits();
    if (r.size() >= 3 && r[0] == 0x12 && r[1] == 0x1E && r[2] == 0x07) return buildNamStoreInfoReply(info);
    if (r.size() >= 3 && r[0] == 0x12 && r[1] == 0x29 && r[2] == 0xFE)
      return buildNamLinkStatusReply(uploads_, linkFlags_, verdict_, 0xFF, 0);
    if (r.size() >= 5 && r[0] == 0x12 && r[1] == 0x29 && r[2] == 0xFF) {
      const int index = r[3], chunk = r[4];
      if (index >= kNamSlots) return buildNamMcuReadReply(index + 1, 9, std::nullopt);
      return buildNamMcuReadReply(index + 1, chunk, isPair(index) ? slots_[static_cast<std::size_t>(index)].mcu : std::nullopt);
    }
    if (r.size() >= 3 && r[0] == 0x12 && r[1] == 0x29) {
      const int first = r[2] == 0x0B ? 11 : 1;
      std::vector<NamSlotName> entries;
      for (int i = first - 1; i < first + 9; ++i) {
        const Slot& s = slots_[static_cast<std::size_t>(i)];
        const bool pair = isPair(i);
        entries.push_back({i + 1, pair, !s.dsp ? "Empty" : !pair ? "Incomplete" : s.name});
      }
      return buildNamNamesReply(first, entries);
    }
    if (r.size() >= 5 && r[0] == 0x12 && r[1] == 0x38 && r[2] == 0x00) {
      const int index = r[3], chunk = r[4];
      if (index >= kNamSlots || chunk > 8) return buildNamDspReadReply(index + 1, chunk, 2);
      const Slot& s = slots_[static_cast<std::size_t>(index)];
      if (!s.dsp) return buildNamDspReadReply(index + 1, chunk, 1);
      const auto from = s.dsp->begin() + static_cast<std::ptrdiff_t>(namChunkOffset(chunk));
      return buildNamDspReadReply(index + 1, chunk, 0,
                                  Bytes(from, from + static_cast<std::ptrdiff_t>(namChunkLength(chunk))));
    }
    return std::nullopt;
  }

  FakePedal& pedal_;
  std::array<Slot, kNamSlots> slots_;
  std::size_t taken_ = 0;
  std::optional<Bytes> pending_;
  int pendingIndex_ = -1;
  int verdict_ = 0;
  int linkFlags_ = 0;
  int uploads_ = 0;
};

}  // namespace zumbralo::testing
