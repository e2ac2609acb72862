// Writes one firmware image to a pedal in update mode over the flasher's link: the frames of
// fwUploadFrames strictly one at a time, each resent after silence or a refusal within fixed
// limits, with progress, cancel and statistics whose one-line summary the flash dialog and
// log show. Every wait is a timer of the link's clock, so a whole flash runs in virtual time.
//
// A pedal's acknowledgement need not echo the frame it answers, so an acknowledgement is taken
// for whatever frame is waiting, with one exception: one that takes a frame (status 0) and
// carries the kind and sequence of the frame taken last, while the waiting frame has others, is a
// copy of that frame's answer (a doubled or late acknowledgement) and a stray. A pedal that answers
// every frame alike would starve on that rule, so once a frame's wait runs out with such a copy as
// its only answer, before the pedal has echoed two different frames, copies are answers again.
// Every acknowledgement that takes a frame is still compared with it: one that does not match
// counts as a mismatch in the statistics, the summary and the log, and the caller tells the user
// that the answers did not line up. A refusal only brings a resend, whatever frame it names.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QCoroTask>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/flash/fw_image.h"
#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {

class FwMidiLink;
struct FwReply;

struct FwProgress {
  std::size_t done = 0;
  std::size_t total = 0;
  int section = 0;       // from 1; 0 before the first section
  int sections = 0;
  std::string letter{};  // "" before the first section
  Micros elapsed{0};
  int resends = 0;

  // None below 200 frames done; else the time the frames left take at the pace so far.
  std::optional<Micros> eta() const;

  bool operator==(const FwProgress&) const = default;
};

class FwUploadException : public std::runtime_error {
 public:
  FwUploadException(const std::string& message, std::size_t framesDone, bool driverHint)
      : std::runtime_error(message), framesDone_(framesDone), driverHint_(driverHint) {}
  std::string message() const { return what(); }
  // 0: nothing was written.
  std::size_t framesDone() const { return framesDone_; }
  // The link damaged too many frames (a USB driver or port to change).
  bool driverHint() const { return driverHint_; }

 private:
  std::size_t framesDone_;
  bool driverHint_;
};

class FwUploadCancelled : public std::runtime_error {
 public:
  FwUploadCancelled() : std::runtime_error("cancelled") {}
};

// Runs while started, on the clock's finest time. A copy keeps the clock's address, so it is
// read only while that clock lives.
class FwStopwatch {
 public:
  void start(const Clock& clock);
  void stop();
  Micros elapsed() const;
  bool running() const { return clock_ != nullptr; }

 private:
  const Clock* clock_ = nullptr;
  Micros startedAt_{0};
  Micros stopped_{0};
};

struct FwUploadStats {
  static constexpr std::size_t binCount = 1001;  // 100 µs each; the last holds 100 ms and more
  static constexpr std::size_t noteLimit = 8;
  static constexpr std::size_t nakFrameLimit = 12;

  FwStopwatch stopwatch;   // the upload's
  std::size_t frames = 0;  // acknowledged, plus the commit
  int resends = 0;
  int timeouts = 0;
  int naks = 0;
  int strays = 0;
  // Acknowledgements that took a waiting frame (status 0), and those of them that do not carry
  // the frame's kind and sequence.
  int answers = 0;
  int mismatches = 0;
  std::vector<std::string> notes;
  Micros sendAt{0};
  std::size_t currentFrame = 0;
  int longestNakRun = 0;
  std::vector<std::size_t> nakFrames;
  std::array<std::uint32_t, binCount> bins{};
  Micros maxRtt{0};
  std::vector<Micros> sectionTimes;

  // The middle of the bin where the running count reaches q of all round trips, in
  // milliseconds; none before any round trip.
  std::optional<double> rttMs(double q) const;
  std::string summary() const;
  // tag@frame+µs since the send:first 12 bytes in hex; at most 8 notes are kept.
  void note(const std::string& tag, std::span<const std::uint8_t> bytes);
};

class FwUploader {
 public:
  static constexpr Millis answerTimeout{2000};
  static constexpr Millis longAnswerTimeout{20000};  // announce and section end
  static constexpr Millis normalModeWait{600};
  static constexpr Millis nakPause{20};
  static constexpr int frameResends = 6;
  static constexpr int longStepResends = 2;  // after time-outs of an announce or section end
  static constexpr int nakLimit = 8;

  // The link is not owned and must outlive the uploader's work.
  explicit FwUploader(FwMidiLink& link);
  ~FwUploader();
  FwUploader(const FwUploader&) = delete;
  FwUploader& operator=(const FwUploader&) = delete;

  // A pedal in normal mode answers 12 10 within 600 ms.
  QCoro::Task<bool> answersNormalMode();
  // At most once per uploader. Fails with FwUploadException or FwUploadCancelled; the stats
  // are kept whatever the outcome.
  QCoro::Task<FwUploadStats> run(FwImage image, std::function<void(const FwProgress&)> progress);
  // Takes effect before the next frame or after a failed attempt, never during a wait.
  void cancel() { cancelled_ = true; }

  const FwUploadStats& stats() const { return stats_; }
  // A line for every reply taken for a frame it does not name.
  Broadcast<std::string>& log() { return log_; }

 private:
  struct Pending {
    Completer<int> status;
    int kind = 0;
    int seq = 0;
    bool copySetAside = false;
  };
  using KindAndSeq = std::pair<int, int>;
  void hear(const Bytes& message);
  bool isCopyOfTheFrameTaken(const FwReply& reply) const;
  QCoro::Task<FwUploadStats> upload(FwImage image, std::function<void(const FwProgress&)> progress);

  FwMidiLink& link_;
  std::shared_ptr<Clock> clock_;
  bool cancelled_ = false;
  std::optional<Pending> pending_;
  // The frame answered last (status 0), and what the pedal has shown of echoing its frames: the
  // first frame it echoed, whether it echoed another one since, whether a wait ran out on a copy.
  std::optional<KindAndSeq> lastTaken_;
  std::optional<KindAndSeq> firstEchoed_;
  bool echoShown_ = false;
  bool copiesAreAnswers_ = false;
  FwUploadStats stats_;
  Broadcast<std::string> log_;
  Liveness liveness_;
};

}  // namespace zumbralo
