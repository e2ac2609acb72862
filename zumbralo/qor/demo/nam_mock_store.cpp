/*
 * Plays the NAM model store of the virtual pedal: it takes raw messages and returns the replies,
 * working on slots in memory that each hold a DSP page, an MCU page and a name. A model arrives as
 * two uploads, first the MCU page, which waits as pending, then the DSP page with the same file
 * id, which fills the slot. Names, page reads, renames and deletes work on the same slots, and a
 * slot counts as a pair only while both pages carry one file id. The chosen image decides the
 * store info, how refusals show and where a name comes from.
 */
#include "zumbralo/qor/demo/nam_mock_store.h"

#include <algorithm>

#include <QString>

#include "nam_a2r_converter/src/nam3_file.h"
#include "zumbralo/model/nam_edition.h"

namespace zumbralo {

namespace {

Bytes ack(int status) { return {0x14, 0x08, static_cast<std::uint8_t>(status)}; }
Bytes commit() { return {0x12, 0x1B, kNamCommitDomain, 0x00}; }

std::uint32_t u32At(std::span<const std::uint8_t> b, std::size_t at) {
  // Low byte first; the caller must make sure that four bytes follow the offset. The casts come
  // before the shifts because a byte would otherwise widen to a signed int, which the shift by 24
  // could push into its sign bit.
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint32_t fileIdOf(const Bytes& page) { return u32At(page, 12); }

// The slot index of a model id, or -1.
int indexOfModelId(std::uint32_t id) {
  return id >= 0x0F000000u && id <= 0x0F000013u ? static_cast<int>(id - 0x0F000000u) : -1;
}

std::string textUpToZero(std::span<const std::uint8_t> field) {
  // A field without a zero byte is taken in full.
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return nam_a2r::decodeUtf8Lenient(field.first(static_cast<std::size_t>(end - field.begin())));
}

std::string cutTo(const std::string& text, int characters) {
  // Cut as QString so that the limit counts UTF-16 units, not UTF-8 bytes, and does not split a
  // multi-byte sequence of an accented letter.
  return QString::fromStdString(text).left(characters).toStdString();
}

}  // namespace

std::optional<NamStoreInfo> namMockStoreInfo(NamMockImage image) {
  switch (image) {
    case NamMockImage::m1i: return std::nullopt;
    case NamMockImage::m1iUp: return NamStoreInfo{{14, 14, 20}, 6, 1};
    case NamMockImage::m1j:
    case NamMockImage::m1l: return NamStoreInfo{{14, 14, 20}, 7, 1};
    case NamMockImage::planA: return NamStoreInfo{{11, 14, 20}, 1, 1};
  }
  return std::nullopt;
}

NamMockStore::NamMockStore(NamMockImage image, std::span<const std::uint8_t> demo)
    : image_(image), storeInfo_(namMockStoreInfo(image)) {
  // The demo is the DSP page followed by the MCU page. Data of another size leaves the first slot
  // empty.
  if (demo.size() == 2 * kNamPageSize) {
    slots_[0].dsp = Bytes(demo.begin(), demo.begin() + kNamPageSize);
    slots_[0].mcu = Bytes(demo.begin() + kNamPageSize, demo.end());
    slots_[0].name = "NAM A2 demo";
  }
}

bool NamMockStore::isPair(int index) const {
  if (index < 0 || index >= kNamSlots) return false;
  const Slot& s = slots_[static_cast<std::size_t>(index)];
  return s.dsp && s.mcu && fileIdOf(*s.dsp) == fileIdOf(*s.mcu);
}

void NamMockStore::setSlot(int index, std::optional<Bytes> dsp, std::optional<Bytes> mcu, std::string name) {
  // at() throws for an index outside the slots.
  Slot& s = slots_.at(static_cast<std::size_t>(index));
  s.dsp = std::move(dsp);
  s.mcu = std::move(mcu);
  s.name = std::move(name);
}

bool NamMockStore::rom(int index) const { return index == 0 && storeInfo_ && storeInfo_->slot1Rom(); }

std::vector<Bytes> NamMockStore::names(int first) const {
  std::vector<NamSlotName> entries;
  // Ten slots from the 1-based first: 11 covers the indices 10 to 19.
  for (int index = first - 1; index <= first + 8; ++index) {
    const Slot& s = slots_[static_cast<std::size_t>(index)];
    const bool pair = isPair(index);
    // The DSP page decides first: without it the slot reads Empty even if an MCU page is still
    // there, as after a delete.
    entries.push_back({index + 1, pair, !s.dsp ? "Empty" : !pair ? "Incomplete" : s.name});
  }
  return {buildNamNamesReply(first, entries)};
}

std::vector<Bytes> NamMockStore::refuse(int kind, int reason) {
  // The reason sits above the three low bits, and the top bit marks a DSP page: reason 9 gives
  // 0xC9 for kind 0 and 0x49 for kind 1.
  verdict_ = (kind == 0 ? 0x80 : 0x00) | 1 | reason << 3;
  // m1l shows a refusal only in the link status; the older images NAK the page.
  return {ack(image_ == NamMockImage::m1l ? 0 : 1)};
}

std::optional<std::vector<Bytes>> NamMockStore::handle(std::span<const std::uint8_t> message,
                                                       const std::optional<QorInfo>& info,
                                                       const std::function<void(QorInfo)>& setInfo) {
  // nullopt means that the message is not one for this store; a refused one gets a reply instead.
  if (message.size() < 2) return std::nullopt;
  const std::uint8_t a = message[0], b = message[1];
  const std::optional<std::uint8_t> sub = message.size() >= 3 ? std::optional(message[2]) : std::nullopt;

  if (a == 0x12 && b == 0x1E) {
    if (sub == 0x07) {
      return std::vector<Bytes>{storeInfo_ ? buildNamStoreInfoReply(*storeInfo_) : buildNamNoStoreInfoReply()};
    }
    if (sub == 0x08) {
      if (!shedBits) return std::vector<Bytes>{buildNamNoStoreInfoReply()};
      int bits = *shedBits;
      if (shedPeriod > 0) {
        const int taken = shedCount_++;
        // The bits come and go in blocks of reads: with a period of 3, reads 0 to 2 show them, 3
        // to 5 show 0, and so on.
        if ((taken / shedPeriod) % 2 == 1) bits = 0;
      }
      return std::vector<Bytes>{buildNamShedReply({bits, 1})};
    }
    return std::nullopt;
  }

  if (a == 0x12 && b == 0x29) {
    if (sub == 0xFE && image_ == NamMockImage::m1l) {
      return std::vector<Bytes>{buildNamLinkStatusReply(uploadCount_, linkFlags_, verdict_, lastIndex_, forwardedCount_)};
    }
    if (sub == 0xFF && message.size() >= 5) {
      const int index = message[3], chunk = message[4];
      if (index < kNamSlots) {
        const Slot& s = slots_[static_cast<std::size_t>(index)];
        // The MCU page is given out only while the slot pairs, unlike the DSP read below, which
        // needs just its own page.
        return std::vector<Bytes>{buildNamMcuReadReply(index + 1, chunk, isPair(index) ? s.mcu : std::nullopt)};
      }
      Bytes reply(message.begin(), message.begin() + 5);
      reply.push_back(2);
      return std::vector<Bytes>{reply};
    }
    return names(sub == 0x0B ? 11 : 1);
  }

  if (a == 0x12 && b == 0x38 && sub == 0x00 && message.size() >= 5) {
    const int index = message[3], chunk = message[4];
    Bytes reply(message.begin(), message.begin() + 5);
    // The reply repeats the five request bytes, then a status and a length, low byte first: 2 for
    // a slot or chunk out of range, 1 for a slot without a DSP page, 0 with the data after it.
    if (index > 19 || chunk > 8) {
      reply.insert(reply.end(), {2, 0, 0});
    } else if (const auto& dsp = slots_[static_cast<std::size_t>(index)].dsp; !dsp) {
      reply.insert(reply.end(), {1, 0, 0});
    } else {
      const std::size_t n = namChunkLength(chunk);
      reply.insert(reply.end(), {0, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)});
      const auto from = dsp->begin() + static_cast<std::ptrdiff_t>(namChunkOffset(chunk));
      reply.insert(reply.end(), from, from + static_cast<std::ptrdiff_t>(n));
    }
    return std::vector<Bytes>{reply};
  }

  // 74 bytes of header and a page of 4096; with another size the message is not taken as an
  // upload.
  if (a == 0x11 && b == 0x25 && message.size() == 4170) return upload(message);

  if (a == 0x11 && (b == 0x26 || b == 0x29 || b == 0x27) && message.size() >= 6) {
    const int index = indexOfModelId(u32At(message, 2));
    if (index < 0) return std::nullopt;
    Slot& s = slots_[static_cast<std::size_t>(index)];
    // Checked before both delete and rename, so the ROM slot keeps its page and its name.
    if (rom(index)) return std::vector<Bytes>{ack(1)};
    if (b == 0x27) {
      s.dsp.reset();  // the MCU page stays: the slot no longer pairs
      s.name.clear();
      return std::vector<Bytes>{ack(0), commit()};
    }
    if (!s.dsp) return std::vector<Bytes>{ack(1)};
    s.name = cutTo(textUpToZero(message.subspan(6)), 30);
    return std::vector<Bytes>{ack(0), commit()};
  }

  if (a == 0x11 && b == 0x2A && message.size() >= 4 && info) {
    const int setting = message[2], value = message[3];
    if (setting == 1) {
      // The value is an index into the theme names for this info, so it has to be below their
      // count.
      if (value >= static_cast<int>(namThemeNamesOf(info).size())) return std::vector<Bytes>{ack(2)};
      if (setInfo) setInfo(info->withSetting(1, value));
      return std::vector<Bytes>{ack(0)};
    }
    if (setting == 5) return std::vector<Bytes>{ack(1)};
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<Bytes> NamMockStore::upload(std::span<const std::uint8_t> message) {
  const std::uint32_t modelId = u32At(message, 6);
  const std::string name = textUpToZero(message.subspan(10, 64));
  const Bytes page(message.begin() + 74, message.end());
  // A 1 in byte 4 marks the MCU page; other values count as the DSP page.
  const int kind = page[4] == 1 ? 1 : 0;
  ++uploadCount_;
  const int index = indexOfModelId(modelId);
  // Recorded before the checks, so the link status shows the target of a refused upload too, with
  // 0xFF for an unknown model id.
  lastIndex_ = index >= 0 ? index : 0xFF;
  if (index < 0) return refuse(kind, 13);
  // The page carries its split in bytes 18 to 20, which must match the image's. An image without
  // store info skips this check.
  if (storeInfo_ && (page[18] != storeInfo_->split[0] || page[19] != storeInfo_->split[1] ||
                     page[20] != storeInfo_->split[2]))
    return refuse(kind, 9);
  std::string pageName;
  try {
    pageName = nam_a2r::parseNam3Page(page, kind).name;
  } catch (const std::exception&) {
    return refuse(kind, 9);
  }
  if (kind == 1) {
    verdict_ = 0;
    // Replaces a page that was still waiting. The slot itself does not change until the DSP page
    // arrives.
    pending_ = page;
    pendingIndex_ = index;
    return {ack(0)};
  }
  // The DSP page needs a waiting MCU page for the same slot with the same file id. A refusal keeps
  // the waiting page, so a matching DSP page can still follow.
  if (!pending_ || pendingIndex_ != index || fileIdOf(*pending_) != fileIdOf(page)) return refuse(kind, 10);
  const bool m1l = image_ == NamMockImage::m1l;
  if (m1l) {
    verdict_ = 0x82;
    linkFlags_ = 0;
    ++forwardedCount_;
  }
  if (storeInfo_ && !storeInfo_->hasStore()) return {ack(0)};  // the stock clone handler took it
  if (rom(index)) {
    if (m1l) linkFlags_ = 4;  // the DSP store refuses the ROM slot
    return {ack(0)};
  }
  Slot& s = slots_[static_cast<std::size_t>(index)];
  s.dsp = page;
  s.mcu = std::move(pending_);
  // m1l takes the name from the page itself; the other images take the one in the message header,
  // cut to 15 characters.
  s.name = m1l ? pageName : cutTo(name, 15);
  // A moved-from optional still counts as filled, so without the reset a later DSP page would find
  // a pending page here.
  pending_.reset();
  pendingIndex_ = -1;
  if (m1l) linkFlags_ = 8;
  return {ack(0), commit()};
}

}  // namespace zumbralo
