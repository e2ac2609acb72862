/*
 * Sends an image frame by frame and lets the pedal's replies set the pace. The sending loop puts
 * the frame it waits for into one shared pending slot, and the message listener completes that
 * slot's status: 0 for taken, above 0 for refused, while a timer completes it with -1 for silence.
 * The loop then moves on, resends or gives up with an exception. Both sides write the same
 * statistics, which stay readable after a failure. Code that resumes after a wait checks that the
 * uploader still lives before it touches a member.
 */
#include "zumbralo/qor/flash/fw_uploader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include <QScopeGuard>

#include "zumbralo/qor/flash/fw_frames.h"
#include "zumbralo/qor/flash/fw_midi_link.h"

namespace zumbralo {

namespace {

std::string oneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string hexLower(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

double inSeconds(Micros d) { return static_cast<double>(d.count()) / 1e6; }

// Kind and sequence of a frame as it goes on the wire: the second and third frame bytes.
std::pair<int, int> kindAndSeq(const Bytes& wire) { return {wire[3] << 4 | wire[4], wire[5] << 4 | wire[6]}; }

// Kind and sequence go in front of the payload, so a note shows which frame the reply named.
Bytes replyBytes(const FwReply& reply) {
  Bytes out;
  out.reserve(reply.payload.size() + 2);
  out.push_back(static_cast<std::uint8_t>(reply.kind));
  out.push_back(static_cast<std::uint8_t>(reply.seq));
  for (const std::uint8_t b : reply.payload) out.push_back(b);
  return out;
}

std::string placeOf(const FwFrame& frame, const std::string& letter, std::size_t number, std::size_t total) {
  switch (frame.kind) {
    case FwFrameKind::announce:
      return "the start of section " + letter;
    case FwFrameKind::sectionEnd:
      return "the end of section " + letter;
    case FwFrameKind::init:
      return "the start of the update";
    default:
      return "frame " + std::to_string(number) + " of " + std::to_string(total);
  }
}

}  // namespace

std::optional<Micros> FwProgress::eta() const {
  // An early pace says little, and this also keeps zero out of the division. With 200 of 1000
  // frames done in 10 s, the 800 left are put at 40 s.
  if (done < 200) return std::nullopt;
  return Micros(elapsed.count() * static_cast<std::int64_t>(total - done) / static_cast<std::int64_t>(done));
}

void FwStopwatch::start(const Clock& clock) {
  clock_ = &clock;
  startedAt_ = clock.nowMicros();
  stopped_ = Micros(0);
}

void FwStopwatch::stop() {
  // A second stop keeps the first time. The upload relies on this, since it stops the watch itself
  // and the clean-up in run() stops it again.
  if (!clock_) return;
  stopped_ = clock_->nowMicros() - startedAt_;
  clock_ = nullptr;
}

Micros FwStopwatch::elapsed() const { return clock_ ? clock_->nowMicros() - startedAt_ : stopped_; }

std::optional<double> FwUploadStats::rttMs(double q) const {
  std::uint64_t all = 0;
  for (const std::uint32_t count : bins) all += count;
  if (all == 0) return std::nullopt;
  std::uint64_t running = 0;
  for (std::size_t k = 0; k < bins.size(); ++k) {
    running += bins[k];
    // Asking for at least one counted round trip makes q = 0 land in the first bin in use, which
    // gives the minimum, instead of in an empty bin 0. Bin 12 reads as 1.25 ms.
    if (running >= 1 && static_cast<double>(running) >= q * static_cast<double>(all)) {
      return (static_cast<double>(k) + 0.5) / 10.0;
    }
  }
  return (static_cast<double>(bins.size() - 1) + 0.5) / 10.0;  // q above 1
}

std::string FwUploadStats::summary() const {
  // The time is cut to whole milliseconds, so a run shorter than one millisecond counts as zero
  // seconds and shows a rate of 0 instead of dividing by zero.
  const double secs = static_cast<double>(stopwatch.elapsed().count() / 1000) / 1000.0;
  const long long rate = secs == 0 ? 0 : std::llround(static_cast<double>(frames) / secs);
  const auto quantile = [this](double q) {
    const std::optional<double> ms = rttMs(q);
    return ms ? oneDecimal(*ms) : std::string("null");
  };
  std::string text = "frames " + std::to_string(frames) + " in " + oneDecimal(secs) + " s (" + std::to_string(rate) +
                     " frames/s), round trip min " + quantile(0) + " / median " + quantile(0.5) + " / p99 " +
                     quantile(0.99) + " / max " + oneDecimal(static_cast<double>(maxRtt.count()) / 1000.0) +
                     " ms, resends " + std::to_string(resends) + " (timeouts " + std::to_string(timeouts) + ", NAK " +
                     std::to_string(naks) + ", longest NAK run " + std::to_string(longestNakRun);
  if (!nakFrames.empty()) {
    text += ", first NAKs at frames";
    for (const std::size_t frame : nakFrames) text += " " + std::to_string(frame);
  }
  text += "), stray replies " + std::to_string(strays) + ", mismatched replies " + std::to_string(mismatches);
  if (!notes.empty()) {
    text += " [";
    for (std::size_t i = 0; i < notes.size(); ++i) text += (i ? " " : "") + notes[i];
    text += "]";
  }
  text += ", sections ";
  for (std::size_t i = 0; i < sectionTimes.size(); ++i) {
    text += (i ? " · " : "") + oneDecimal(inSeconds(sectionTimes[i])) + " s";
  }
  return text;
}

void FwUploadStats::note(const std::string& tag, std::span<const std::uint8_t> bytes) {
  // The first notes are the ones kept; once the list is full, later ones are dropped.
  if (notes.size() >= noteLimit) return;
  const Micros since = stopwatch.elapsed() - sendAt;
  notes.push_back(tag + "@" + std::to_string(currentFrame) + "+" + std::to_string(since.count()) +
                  "us:" + hexLower(bytes.first(std::min<std::size_t>(bytes.size(), 12))));
}

FwUploader::FwUploader(FwMidiLink& link) : link_(link), clock_(link.clock()) {}

// Expiring the tokens while the members still exist tells the listener and the suspended
// coroutines to leave this object alone.
FwUploader::~FwUploader() { liveness_.expire(); }

QCoro::Task<bool> FwUploader::answersNormalMode() {
  // This copy keeps the clock alive through the wait even if the uploader goes.
  const std::shared_ptr<Clock> clock = clock_;
  const auto answers = [](const Bytes& message) {
    const std::optional<FwReply> reply = fwDecodeReply(message);
    return reply && !reply->payload.empty() && reply->payload[0] == 0x12;
  };
  // The wait is set up before the request is sent, so a fast answer is caught. Only the first
  // payload byte is compared with the request.
  QCoro::Task<std::optional<Bytes>> waiting = link_.messages().next(*clock, answers, normalModeWait);
  const Bytes request{0x12, 0x10};
  link_.send(fwCommand(request));
  const std::optional<Bytes> reply = co_await std::move(waiting);
  co_return reply.has_value();
}

bool FwUploader::isCopyOfTheFrameTaken(const FwReply& reply) const {
  // Refusals are never copies. Suppose sequence 5 was taken and 6 of the same kind is waiting: an
  // acknowledgement naming 5 is a copy, one naming 6 is the answer, and one naming anything else
  // is still taken, as a mismatch.
  if (copiesAreAnswers_ || !lastTaken_ || !pending_ || reply.status() != 0) return false;
  const KindAndSeq carried{reply.kind, reply.seq};
  return carried == *lastTaken_ && carried != KindAndSeq{pending_->kind, pending_->seq};
}

void FwUploader::hear(const Bytes& message) {
  const std::optional<FwReply> reply = fwDecodeReply(message);
  // Once the timer has completed the status, a late reply falls through to the strays, so one wait
  // never gets two results.
  if (reply && reply->isAck() && pending_ && !pending_->status.isCompleted() && !isCopyOfTheFrameTaken(*reply)) {
    const int status = reply->status();
    const KindAndSeq frame{pending_->kind, pending_->seq};
    if (status != 0) {
      // A refusal only brings a resend, whatever frame it names: a pedal answers a frame whose
      // header it cannot trust as a command.
      stats_.note("nak", replyBytes(*reply));
    } else {
      ++stats_.answers;
      lastTaken_ = frame;
      if (KindAndSeq{reply->kind, reply->seq} != frame) {
        ++stats_.mismatches;
        stats_.note("mismatch", replyBytes(*reply));
        char line[160];
        std::snprintf(line, sizeof line,
                      "firmware upload: reply of kind %02x seq %02x taken for frame %zu (kind %02x seq %02x)",
                      reply->kind, reply->seq, stats_.currentFrame, pending_->kind, pending_->seq);
        log_.add(line);
      } else if (!echoShown_) {
        if (!firstEchoed_) {
          firstEchoed_ = frame;
        } else if (*firstEchoed_ != frame) {
          echoShown_ = true;
          copiesAreAnswers_ = false;
        }
      }
    }
    // The slot is emptied before the status is completed. If completing it resumes the upload at
    // once, the next frame's slot is filled there, and a reset afterwards would wipe it.
    Completer<int> answer = pending_->status;
    pending_.reset();
    answer.complete(status);
    return;
  }
  // Remembered for the sending loop: if this wait ends in silence, the pedal may be one that does
  // not echo. The copy still counts as a stray.
  if (reply && reply->isAck() && pending_ && !pending_->status.isCompleted()) pending_->copySetAside = true;
  ++stats_.strays;
  if (reply) {
    stats_.note("stray", replyBytes(*reply));
  } else {
    stats_.note("raw", message);
  }
}

QCoro::Task<FwUploadStats> FwUploader::run(FwImage image, std::function<void(const FwProgress&)> progress) {
  const LiveToken alive = liveness_.token();
  const std::shared_ptr<Clock> clock = clock_;  // the timers' clock outlives an uploader that goes
  // The token is checked first because a message may arrive after the uploader has gone.
  Subscription listening = link_.messages().listen([this, alive](const Bytes& message) {
    if (alive) hear(message);
  });
  stats_.stopwatch.start(*clock);
  // Runs on success, failure and cancel alike, so the elapsed time stops growing and no slot is
  // left waiting.
  const auto cleanUp = qScopeGuard([this, alive] {
    if (!alive) return;
    stats_.stopwatch.stop();
    pending_.reset();
  });
  FwUploadStats result = co_await whileAlive(alive, upload(std::move(image), std::move(progress)));
  co_return result;
}

QCoro::Task<FwUploadStats> FwUploader::upload(FwImage image, std::function<void(const FwProgress&)> progress) {
  const LiveToken alive = liveness_.token();
  const std::shared_ptr<Clock> clock = clock_;
  const std::size_t total = fwFrameCount(image);
  const int sectionCount = static_cast<int>(image.sections.size());
  int current = -1;
  std::size_t done = 0;
  FwStopwatch sectionWatch;
  const auto report = [&] {
    if (!progress) return;
    const FwProgress now{done,
                         total,
                         current + 1,
                         sectionCount,
                         current >= 0 ? image.sections[current].letter() : std::string(),
                         stats_.stopwatch.elapsed(),
                         stats_.resends};
    progress(now);
  };
  FwFrameSequence frames = fwUploadFrames(image);
  while (std::optional<FwFrame> frame = frames.next()) {
    if (cancelled_) throw FwUploadCancelled();
    // The time of a section is stored when the next one begins. Frames with a negative section
    // leave the current one unchanged.
    if (frame->section >= 0 && frame->section != current) {
      if (current >= 0) stats_.sectionTimes.push_back(sectionWatch.elapsed());
      current = frame->section;
      sectionWatch.start(*clock);
      report();
    }
    // A frame without an acknowledgement counts as done once it is sent; it has no round trip to
    // record and is never resent.
    if (!frame->expectsAck) {
      link_.send(frame->bytes);
      ++done;
      ++stats_.frames;
      continue;
    }
    stats_.currentFrame = done + 1;
    const bool longStep = frame->kind == FwFrameKind::announce || frame->kind == FwFrameKind::sectionEnd;
    const Millis timeout = longStep ? longAnswerTimeout : answerTimeout;
    // The values come from the nibbles on the wire: 0A 03 in the kind's place reads as A3. They
    // are what a reply is compared with.
    const auto [kind, seq] = kindAndSeq(frame->bytes);
    const std::string letter = current >= 0 ? image.sections[current].letter() : std::string();
    int attempt = 0;
    Micros t0{0};
    for (;;) {
      t0 = stats_.stopwatch.elapsed();
      // The slot must be filled before the send, or an answer arriving during the send would count
      // as a stray. Each attempt gets a fresh completer, since the old one may already hold a
      // result.
      pending_.emplace(Pending{Completer<int>(), kind, seq});
      Completer<int> answer = pending_->status;
      stats_.sendAt = t0;
      Timer limit(*clock);
      // The timer holds its own copy of the completer and not the uploader, so it can fire after
      // the uploader has gone.
      limit.start(timeout, [answer]() mutable { answer.complete(-1); });
      link_.send(frame->bytes);
      const int status = co_await answer;
      if (!alive) throw OwnerGone{};
      // A pedal that never echoes answers every frame alike: a wait that ran out with only a copy
      // in it says so, unless the pedal has echoed two different frames already.
      if (status < 0 && pending_ && pending_->copySetAside && !echoShown_) copiesAreAnswers_ = true;
      // After a time-out the slot is still filled, because hear() empties it only when it takes an
      // answer. That is why the copy flag could be read just above.
      pending_.reset();
      if (status == 0) break;
      if (status < 0) ++stats_.timeouts;
      ++attempt;
      const std::string number = std::to_string(done + 1) + " of " + std::to_string(total);
      if (status > 0) {
        ++stats_.naks;
        if (stats_.nakFrames.size() < FwUploadStats::nakFrameLimit) stats_.nakFrames.push_back(done + 1);
        stats_.longestNakRun = std::max(stats_.longestNakRun, attempt);
        // This count runs over the whole upload and not per frame: the ninth refusal ends it, even
        // when each refused frame went through on a resend.
        if (stats_.naks > nakLimit) {
          throw FwUploadException("the pedal refused " + std::to_string(stats_.naks) + " damaged frames (frame " +
                                      number +
                                      "): this USB link damages data, so the update stopped before anything bad is "
                                      "written. Flash again with Helvaran Manager, or from another USB port / PC / "
                                      "Android",
                                  done, true);
        }
      }
      // Silence on the opening frame gives up on the second failed attempt, about 4 s when both
      // time out, instead of using up all the resends.
      if (frame->kind == FwFrameKind::init && status < 0 && attempt > 1) {
        throw FwUploadException("no pedal in update mode answers (nothing was written)", 0, false);
      }
      // A silent announce or section end fails on its third attempt, after 60 s. Other silent
      // frames fail on the seventh, after 14 s. A refused long step gets the larger number of
      // resends.
      const int limitOfResends = longStep && status < 0 ? longStepResends : frameResends;
      if (attempt > limitOfResends) {
        const std::string place = placeOf(*frame, letter, done + 1, total);
        if (status < 0) {
          throw FwUploadException("the pedal stopped answering at " + place + " (frame " + number + ", " +
                                      oneDecimal(inSeconds(stats_.stopwatch.elapsed())) + " s)",
                                  done, false);
        }
        throw FwUploadException("the pedal refused " + place + " (frame " + number + ", status " +
                                    std::to_string(status) + ")",
                                done, false);
      }
      ++stats_.resends;
      // Only a refusal needs the pause, since a time-out has already waited. The sleep suspends
      // the coroutine, so the uploader may be gone afterwards and is checked again.
      if (status > 0) {
        co_await clock->sleep(nakPause);
        if (!alive) throw OwnerGone{};
      }
      if (cancelled_) throw FwUploadCancelled();
    }
    const Micros rtt = stats_.stopwatch.elapsed() - t0;
    // Only the successful attempt is timed, because t0 is set anew for each one. A round trip of
    // 1250 µs goes into bin 12, and long ones share the last bin while maxRtt keeps their exact
    // value.
    const std::size_t bin = std::min<std::size_t>(static_cast<std::size_t>(rtt.count() / 100), FwUploadStats::binCount - 1);
    ++stats_.bins[bin];
    stats_.maxRtt = std::max(stats_.maxRtt, rtt);
    ++done;
    ++stats_.frames;
    if (done % 50 == 0) report();
  }
  // No later section follows to store the last one's time, so it is stored here.
  if (current >= 0) stats_.sectionTimes.push_back(sectionWatch.elapsed());
  report();
  // The watch is stopped before the statistics are copied, so the returned copy holds a fixed time
  // and no longer points at the clock.
  stats_.stopwatch.stop();
  co_return FwUploadStats(stats_);
}

}  // namespace zumbralo
