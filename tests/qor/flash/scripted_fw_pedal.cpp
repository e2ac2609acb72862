/*
 * Plays the device end of a firmware upload over a fake MIDI port, driven by what the client sends
 * and by timers on the shared clock. Messages sent to the pedal's current device id go to the
 * normal or the update handler according to the mode, and an accepted update request switches
 * modes through a delayed relisting under a new id. In update mode a frame first meets its
 * scripted fault, then the decoder and the resend check, and only then the section state machine.
 * The resulting status becomes a reply, which the same fault may still distort. Replies are
 * scheduled rather than sent at once, so the clock has to advance before they arrive.
 */
#include "tests/qor/flash/scripted_fw_pedal.h"

#include <algorithm>
#include <utility>

#include "zumbralo/protocol/crc.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/qor/flash/fw_frames.h"

namespace zumbralo::test_support {

namespace {

constexpr int kFamilySetting = 126;

int familySetting(const std::string& name) {
  const DeviceModel family = fwFamilyOfModel(name);
  return family == DeviceModel::emberCrate ? 2 : family == DeviceModel::torvane2 ? 3 : 1;
}

// Reads little-endian, so 2C 01 00 00 gives 300. The caller must make sure that at + 3 is inside
// the buffer.
std::uint32_t announcedU32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

}  // namespace

ScriptedFwPedal::ScriptedFwPedal(std::shared_ptr<Clock> clock, FakeMidiPortClient& client, Options options)
    : clock_(std::move(clock)), client_(client), options_(std::move(options)), mode_(options_.mode) {
  deviceId_ = client_.addDevice(options_.name, {}, options_.onlyOutput ? 0 : 1, 1).id;
  hearing_ = client_.sends().listen([this](const FakeMidiPortClient::Sent& sent) { hear(sent); });
}

// The clock is shared and can outlive the pedal, so callbacks still pending must find their token
// expired before they touch members.
ScriptedFwPedal::~ScriptedFwPedal() { liveness_.expire(); }

// Faults queue per frame number and each arrival uses up one. Six refusals of frame 5 keep the
// taken count at 4, so the seventh arrival is still frame 5 and gets through.
void ScriptedFwPedal::fault(std::size_t frame, Fault fault, int times) {
  for (int i = 0; i < times; ++i) faults_[frame].push_back(fault);
}

void ScriptedFwPedal::hear(const FakeMidiPortClient::Sent& sent) {
  // The subscription reports sends to every device, and the id changes on restart, so sends to the
  // old id are dropped too.
  if (sent.deviceId != deviceId_) return;
  if (mode_ == Mode::update) {
    hearUpdate(sent.data);
  } else {
    hearNormal(sent.data);
  }
}

void ScriptedFwPedal::post(Bytes bytes, Millis delay) {
  // The id is captured now, so a reply that is already scheduled keeps the id it was posted under
  // even if the pedal is relisted meanwhile.
  clock_->schedule(delay, [this, alive = liveness_.token(), bytes = std::move(bytes), id = deviceId_] {
    if (alive) client_.inject(id, bytes);
  });
}

void ScriptedFwPedal::postNormalReply(const Bytes& data) {
  for (const std::string& frame : SysexChunkUpload::buildChunks(data)) {
    post(bytesOfHex(std::string_view(frame).substr(4)), options_.replyDelay);  // without "8080"
  }
}

void ScriptedFwPedal::hearNormal(const Bytes& message) {
  const std::optional<FwReply> request = fwDecodeReply(message);
  if (!request || request->payload.size() < 2) return;
  const std::uint8_t a = request->payload[0];
  const std::uint8_t b = request->payload[1];
  if (a == 0x12 && b == 0x2A && mode_ == Mode::qor) {
    QorInfo info;
    info.version = options_.version;
    info.caps = 0x1;
    info.longNameMax = 32;
    info.settings = {{kFamilySetting, familySetting(options_.announces.empty() ? options_.name : options_.announces)}};
    info.caps2 = options_.caps2;
    postNormalReply(buildQorInfoReply(info));
  } else if (a == 0x12 && b == 0x10) {
    postNormalReply(Bytes{0x12, 0x10, 0x00, 0x01, 0x02, 0x03});
  } else if (a == 0x11 && b == 0x6F && !options_.ignoresUpdateRequest) {
    restartIntoUpdate();
  }
}

// Two timers run in sequence: with the default delays the pedal leaves the listing after 2 ms and
// returns at 1502 ms. Each one tests the token, since the pedal may be destroyed in between.
void ScriptedFwPedal::restartIntoUpdate() {
  const LiveToken alive = liveness_.token();
  clock_->schedule(options_.replyDelay, [this, alive] {
    if (!alive) return;
    client_.removeDevice(deviceId_);
    clock_->schedule(options_.restartDelay, [this, alive] {
      if (!alive) return;
      mode_ = Mode::update;
      deviceId_ = client_.addDevice(options_.name, "id-" + options_.name + " (update)", options_.onlyOutput ? 0 : 1, 1).id;
    });
  });
}

void ScriptedFwPedal::hearUpdate(Bytes message) {
  ++arrivals_;
  std::optional<Fault> fault;
  // An init always starts over; any other frame the pedal just took is a resend.
  const bool again = message == lastTaken_ && message != fwInitFrame();
  // A resend must not use up a fault, because taken_ + 1 already names the next frame.
  if (!again) {
    if (auto it = faults_.find(taken_ + 1); it != faults_.end() && !it->second.empty()) {
      fault = it->second.front();
      it->second.erase(it->second.begin());
    }
  }
  if (fault && fault->kind == Fault::silence) return;
  // The bit is flipped before decoding, in this function's own copy, so the sender's bytes stay
  // intact.
  if (fault && fault->kind == Fault::damageInbound && message.size() > 4) message[3] ^= 0x01;
  const std::optional<FwReply> frame = fwDecodeReply(message);
  if (!frame) {
    // The header cannot be trusted; a pedal answers a damaged frame as a command.
    answer(kFwCommandKind, 0, crcStatus, options_.replyDelay, std::nullopt);
    return;
  }
  if (frame->kind == kFwCommandKind && !frame->payload.empty() && frame->payload[0] == 0x12) return;  // no normal mode here
  if (fault && fault->kind == Fault::refuse) {
    answer(frame->kind, frame->seq, fault->status, options_.replyDelay, std::nullopt);
    return;
  }
  // Only the most recently taken frame is recognised here. It skips takeFrame, so neither the
  // slice count nor taken_ moves.
  if (again) {
    answer(frame->kind, frame->seq, 0, options_.replyDelay, std::nullopt);
    return;
  }
  const std::optional<int> status = takeFrame(frame->kind, frame->seq, frame->payload);
  if (!status) return;  // the commit is not answered
  if (*status == 0) {
    ++taken_;
    lastTaken_ = message;
  }
  const bool sectionEnd = frame->kind == kFwCommandKind && frame->payload.size() >= 2 && frame->payload[1] == 0x6E;
  const Millis delay = sectionEnd ? options_.sectionEndDelay : options_.replyDelay;
  answer(frame->kind, frame->seq, *status, fault && fault->kind == Fault::late ? fault->delay : delay, fault);
}

std::optional<int> ScriptedFwPedal::takeFrame(int kind, int seq, const Bytes& payload) {
  if (kind == kFwDataKind) {
    if (!options_.checks && inSection_) {
      sectionBuffer_.insert(sectionBuffer_.end(), payload.begin(), payload.end());
      ++sliceCount_;
      return 0;
    }
    // The sequence is one byte and wraps: the 257th data frame of a section must carry 0 again.
    if (!inSection_ || seq != static_cast<int>(sliceCount_ % 256) || sliceCount_ >= sectionFrames_) return orderStatus;
    sectionBuffer_.insert(sectionBuffer_.end(), payload.begin(), payload.end());
    ++sliceCount_;
    return 0;
  }
  if (kind != kFwCommandKind || payload.size() < 2 || payload[0] != 0x11) return orderStatus;
  switch (payload[1]) {
    case 0x60:
      // An init drops stored sections but leaves taken_ running, so fault numbers continue across
      // a restarted upload.
      ++inits_;
      inUpdate_ = true;
      inSection_ = false;
      stored_.clear();
      committed_ = false;
      return 0;
    case 0x61:
      // The exact length also guarantees that both four-byte reads below, at 6 and 10, stay in
      // range.
      if (!inUpdate_ || inSection_ || payload.size() != 14) return orderStatus;
      inSection_ = true;
      sliceCount_ = 0;
      sectionFrames_ = announcedU32(payload, 6);
      sectionSize_ = announcedU32(payload, 10);
      sectionBuffer_.clear();
      stored_.push_back(Stored{payload[2], {}, false});
      return 0;
    case 0x6E: {
      // The commit shares its second byte with the section end, so it is told apart first. It gets
      // no answer even when it comes too early to count.
      if (payload.size() >= 3 && payload[2] == 0x6E) {
        if (inUpdate_ && !inSection_) committed_ = true;
        return std::nullopt;
      }
      if (!options_.checks && inSection_) {
        Stored& section = stored_.back();
        section.data.assign(sectionBuffer_.begin() + std::min<std::size_t>(2, sectionBuffer_.size()), sectionBuffer_.end());
        section.ended = true;
        inSection_ = false;
        return 0;
      }
      Stored& section = stored_.back();
      // The announced size includes the two leading bytes that are stripped below, so 100 bytes of
      // data are announced as 102.
      if (!inSection_ || payload.size() < 3 || payload[2] != section.type || sliceCount_ != sectionFrames_ ||
          sectionBuffer_.size() != sectionSize_ || sectionBuffer_[0] != 0x11 || sectionBuffer_[1] != section.type) {
        return orderStatus;
      }
      section.data.assign(sectionBuffer_.begin() + 2, sectionBuffer_.end());
      if (expected_) {
        // Each announce appends one entry, so the nth section is compared with the image's nth.
        // After a mismatch the section stays open, and a new announce is refused until an init.
        const std::size_t index = stored_.size() - 1;
        if (index >= expected_->sections.size() ||
            Crc16Modbus::ofBytes(section.data) != Crc16Modbus::ofBytes(expected_->sectionBytes(expected_->sections[index]))) {
          return checksumStatus;
        }
      }
      section.ended = true;
      inSection_ = false;
      return 0;
    }
    default:
      return orderStatus;
  }
}

// Only faults that reshape the reply matter here; a late one has already been turned into the
// delay and is posted normally.
void ScriptedFwPedal::answer(int kind, int seq, int status, Millis delay, std::optional<Fault> fault) {
  const Bytes payload = status == 0 ? Bytes{0x13, 0x00} : Bytes{0x13, 0x00, static_cast<std::uint8_t>(status)};
  Bytes reply = options_.echoes ? fwWire(kind, seq, payload) : fwWire(kFwCommandKind, 0, payload);
  if (!fault) {
    post(std::move(reply), delay);
    return;
  }
  switch (fault->kind) {
    case Fault::doubled:
      post(reply, delay);
      post(std::move(reply), delay);
      return;
    case Fault::lostReply:
      return;
    case Fault::damageReply:
      reply[2] ^= 0x04;  // a nibble of the CRC: the nibble pairs no longer check, nor do the raw bytes
      post(std::move(reply), delay);
      return;
    case Fault::splitReply: {
      // The last piece takes the remainder: 16 bytes split into 5, 5 and 6. All pieces share one
      // delay, so their order relies on the clock running equal times in scheduling order.
      const std::size_t third = reply.size() / 3;
      post(Bytes(reply.begin(), reply.begin() + third), delay);
      if (fault->foreignBetween) {
        clock_->schedule(delay, [this, alive = liveness_.token()] {
          if (alive) client_.inject(foreignId, Bytes{0x0B, 0x0C, 0xF7});
        });
      }
      post(Bytes(reply.begin() + third, reply.begin() + 2 * third), delay);
      post(Bytes(reply.begin() + 2 * third, reply.end()), delay);
      return;
    }
    default:
      post(std::move(reply), delay);
      return;
  }
}

}  // namespace zumbralo::test_support
