// The flasher's hardware stand-in: a pedal behind a FakeMidiPortClient, listed under its
// family's name. In its normal mode it answers 12 2A with a Qor info (or, as a stock pedal,
// not at all) and 12 10 with a short settings reply, and on 11 6F leaves the listing and comes
// back in update mode. In update mode it answers every frame by the update protocol: it checks
// each frame's CRC, the order of init, announce, data and section end, each section's length
// and (given the image) its checksum, stores what it was sent and takes the commit.
//
// Faults are scripted per frame, numbered as the uploader counts them (the frames the pedal
// has taken + 1), and apply to that frame's next `times` arrivals:
//   pedal.fault(5, {.kind = Fault::refuse, .status = 5}, 6);   // frame 5 refused six times
// A frame that arrives again after the pedal took it (a resend after a late acknowledgement)
// is acknowledged again and not stored twice. A pedal made with `checks` false stores whatever
// arrives in the order it arrives, and one made with `echoes` false answers every frame as a
// command (kind 01, sequence 00).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/platform/fake_midi_port_client.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/flash/fw_image.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo::test_support {

class ScriptedFwPedal {
 public:
  enum class Mode { qor, stock, update };

  struct Fault {
    enum Kind {
      silence,        // the frame is lost: no answer, nothing stored
      refuse,         // answered with `status`, nothing stored
      late,           // taken, answered after `delay`
      doubled,        // taken, answered twice
      damageReply,    // taken, its answer has one nibble damaged
      damageInbound,  // the frame arrives with one nibble damaged (the pedal refuses it, status 1)
      splitReply,     // taken, answered in three packets (with `foreignBetween`, another
                      // device's packet between the first two)
      lostReply,      // taken, its answer is lost
    };
    Kind kind = silence;
    int status = 5;
    Millis delay{2500};
    bool foreignBetween = false;
  };

  struct Options {
    std::string name = "Ember Crate";
    Mode mode = Mode::qor;
    std::string version = "EC-Qor0.9.6";
    std::uint32_t caps2 = 0;
    Millis replyDelay{2};
    Millis sectionEndDelay{40};
    Millis restartDelay{1500};  // from 11 6F until it is listed again in update mode
    bool onlyOutput = false;    // listed with an output port and no input port
    // The family its info announces, by pedal name; by default the one it is listed under.
    std::string announces{};
    bool ignoresUpdateRequest = false;  // 11 6F leaves it in normal mode
    bool checks = true;                 // order, lengths and checksums of what it takes
    bool echoes = true;                 // its answers carry the frame's kind and sequence
  };

  static constexpr int crcStatus = 1;
  static constexpr int orderStatus = 2;
  static constexpr int checksumStatus = 3;
  static constexpr const char* foreignId = "id-Other Synth";

  ScriptedFwPedal(std::shared_ptr<Clock> clock, FakeMidiPortClient& client, Options options);
  ScriptedFwPedal(std::shared_ptr<Clock> clock, FakeMidiPortClient& client)
      : ScriptedFwPedal(std::move(clock), client, Options{}) {}
  ~ScriptedFwPedal();

  void fault(std::size_t frame, Fault fault, int times = 1);
  void clearFaults() { faults_.clear(); }
  // Section end checks each section's bytes against this image's.
  void expectImage(const FwImage& image) { expected_ = &image; }

  struct Stored {
    std::uint8_t type = 0;
    Bytes data;
    bool ended = false;
    bool operator==(const Stored&) const = default;
  };
  Mode mode() const { return mode_; }
  const std::vector<Stored>& stored() const { return stored_; }
  bool committed() const { return committed_; }
  std::size_t taken() const { return taken_; }
  // Update-mode frames that arrived, resends included.
  std::size_t arrivals() const { return arrivals_; }
  int inits() const { return inits_; }
  const std::string& deviceId() const { return deviceId_; }

 private:
  void hear(const FakeMidiPortClient::Sent& sent);
  void hearNormal(const Bytes& message);
  void hearUpdate(Bytes message);
  // The status the frame earns (0 taken), none for a commit; the frame is stored when taken.
  std::optional<int> takeFrame(int kind, int seq, const Bytes& payload);
  void answer(int kind, int seq, int status, Millis delay, std::optional<Fault> fault);
  void post(Bytes bytes, Millis delay);
  void postNormalReply(const Bytes& data);
  void restartIntoUpdate();

  std::shared_ptr<Clock> clock_;
  FakeMidiPortClient& client_;
  Options options_;
  Mode mode_;
  std::string deviceId_;
  const FwImage* expected_ = nullptr;
  std::map<std::size_t, std::vector<Fault>> faults_;
  std::vector<Stored> stored_;
  bool inUpdate_ = false;      // an init was taken
  bool inSection_ = false;
  std::size_t sliceCount_ = 0;
  std::size_t sectionFrames_ = 0;
  std::size_t sectionSize_ = 0;
  Bytes sectionBuffer_;
  bool committed_ = false;
  std::size_t taken_ = 0;
  std::size_t arrivals_ = 0;
  int inits_ = 0;
  Bytes lastTaken_;
  Subscription hearing_;
  Liveness liveness_;
};

}  // namespace zumbralo::test_support
