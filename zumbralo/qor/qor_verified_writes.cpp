// The writes of QorOps that do not trust the acknowledgement alone: a setting, the screen
// brightness and the tempo are read back after the pedal accepted them.
#include <utility>

#include "zumbralo/qor/qor_ops.h"

namespace zumbralo {
namespace {

// 0x20 is 1 << 5, the bit that the log text in writeSetting calls capability bit 5.
constexpr std::uint32_t kCapsDirectMonitor = 0x20;
constexpr int kBrightnessSetting = 2;

}  // namespace

// `info` is taken by value because this is a coroutine: its own copy lives across the suspensions,
// where a reference to the caller's object could dangle. It only serves the checks and the message
// before the write; the verdict rests on a fresh readInfo.
QCoro::Task<QorVerified<QorInfo>> QorOps::writeSetting(QorSetting setting, int value, std::optional<QorInfo> info) {
  const std::string settingLabel = label(setting);
  const std::string valueText = std::to_string(value);
  // Without an `info` there is nothing to judge by, so the write goes out and the pedal's answer
  // decides.
  if (setting == QorSetting::directMonitor && info && (info->caps & kCapsDirectMonitor) == 0) {
    log("11 2A " + settingLabel + " = " + valueText + ": not sent (capability bit 5 clear)");
    co_return QorVerified<QorInfo>{{false, settingLabel + ": not on this firmware",
        std::nullopt, QorOpCode::notOnFirmware}, std::nullopt};
  }
  Bytes message = qorSettingWrite(setting, value, info);
  const QorWriteResult result = co_await session_.write(std::move(message));
  log("11 2A " + settingLabel + " = " + valueText + ": " + result.text());
  if (!result.ok()) {
    // Only a nak carries a code worth describing, with 0 standing in when it is absent; any other
    // failure uses the result's own text.
    const std::string reason =
        result.status == QorWriteStatus::nak ? QorSettingStatus::describe(result.nakCode.value_or(0)) : result.text();
    co_return QorVerified<QorInfo>{{false, settingLabel + ": refused (" + reason + ")",
        std::nullopt, QorOpCode::failed}, std::nullopt};
  }

  const int wireId = id(setting);
  std::optional<QorInfo> readBack = co_await readInfo();
  // An absent setting compares unequal to any value, so a reply that lacks this setting also leads
  // to the second read.
  if (readBack && readBack->setting(wireId) != value) {
    co_await clock_->sleep(kPollPause);
    // The second reply replaces the first only if it arrives. Should it fail to, the first one
    // stays and is reported as the mismatch.
    if (std::optional<QorInfo> second = co_await readInfo()) readBack = std::move(second);
  }
  // An accepted write still counts as failed here when nothing can be read back, unlike in
  // writeTempo.
  if (!readBack) co_return QorVerified<QorInfo>{{false, "read-back 12 2A: no reply",
      std::nullopt, QorOpCode::failed}, std::nullopt};
  const std::optional<int> reported = readBack->setting(wireId);
  if (reported == value) {
    co_return QorVerified<QorInfo>{{true, settingLabel + " = " + valueText + " (verified)",
        std::nullopt, QorOpCode::done}, readBack};
  }
  const std::string shown = reported ? std::to_string(*reported) : "null";
  co_return QorVerified<QorInfo>{
      {false, settingLabel + ": pedal reports " + shown + ", expected " + valueText,
          std::nullopt, QorOpCode::failed}, readBack};
}

// Succeeds unless the write fails or the pedal reports a different percentage. The success text
// tells a confirmed value from one that was merely sent.
QCoro::Task<QorVerified<QorInfo>> QorOps::writeBrightness(int percent, bool steps) {
  const std::string percentText = std::to_string(percent);
  const QorWriteResult result = co_await session_.write(brightnessTlvWrite(percent, steps));
  log("11 11 TLV 0x0203 brightness = " + percentText + ": " + result.text());
  if (!result.ok()) {
    co_return QorVerified<QorInfo>{{false, "Brightness: write " + result.text(),
        std::nullopt, QorOpCode::failed}, std::nullopt};
  }

  std::optional<QorInfo> readBack = co_await readInfo();
  // True only for a reported value that contradicts the request. For percent 60, a reported 55
  // differs, while 60, an absent setting or no reply at all does not.
  auto differs = [percent](const std::optional<QorInfo>& info) {
    const std::optional<int> reported = info ? info->setting(kBrightnessSetting) : std::nullopt;
    return reported && *reported != percent;
  };
  if (differs(readBack)) {
    co_await clock_->sleep(kPollPause);
    if (std::optional<QorInfo> second = co_await readInfo()) readBack = std::move(second);
  }
  if (differs(readBack)) {
    // Both dereferences hold because differs() is true only when there is a reply that contains
    // the setting.
    const std::string reported = std::to_string(*readBack->setting(kBrightnessSetting));
    co_return QorVerified<QorInfo>{
        {false, "Brightness: pedal reports " + reported + " %, expected " + percentText + " %",
            std::nullopt, QorOpCode::failed},
        readBack};
  }
  // A firmware that does not report the brightness cannot confirm it: the value was sent.
  const bool reported = readBack && readBack->setting(kBrightnessSetting).has_value();
  // Success without confirmation also covers a missing reply: readBack is then empty and the text
  // ends in "(sent)".
  co_return QorVerified<QorInfo>{
      {true, "Brightness " + percentText + " % " + (reported ? "(verified)" : "(sent)"),
          std::nullopt, QorOpCode::done}, readBack};
}

// Writes the tempo, then compares it with the tap info. A missing read-back is accepted, a
// contradicting one is not.
QCoro::Task<QorVerified<QorTapInfo>> QorOps::writeTempo(int bpm) {
  const std::string bpmText = std::to_string(bpm);
  Bytes message = qorTapSetBpmWrite(bpm);
  const QorWriteResult result = co_await session_.write(std::move(message));
  if (!result.ok()) {
    // Code 2 gets the range text only together with a nak status; every other refusal keeps the
    // result's text.
    const std::string reason = result.status == QorWriteStatus::nak && result.nakCode == 2
                                   ? std::string("outside 40\u2013260 BPM")
                                   : result.text();
    log("11 2C " + bpmText + " BPM: " + result.text());
    co_return QorVerified<QorTapInfo>{{false, "Tempo " + bpmText + " BPM refused (" + reason + ")",
        std::nullopt, QorOpCode::failed},
                                      std::nullopt};
  }

  std::optional<QorTapInfo> readBack = co_await readTapInfo();
  // Only a contradicting tempo is read again, after a pause; a missing first reply is not retried.
  if (readBack && readBack->bpm != bpm) {
    co_await clock_->sleep(kTempoRecheck);
    if (std::optional<QorTapInfo> second = co_await readTapInfo()) readBack = std::move(second);
  }
  if (!readBack) {
    co_return QorVerified<QorTapInfo>{{true, "Tempo " + bpmText + " BPM (sent, no 12 2C read-back)",
        std::nullopt, QorOpCode::done},
                                      std::nullopt};
  }
  if (readBack->bpm == bpm) {
    co_return QorVerified<QorTapInfo>{
        {true, "Tempo " + bpmText + " BPM, delay " + std::to_string(readBack->delayMs) + " ms",
            std::nullopt, QorOpCode::done},
        readBack};
  }
  // The read-back goes along with the failure, so the caller has the tempo the pedal really
  // reports.
  co_return QorVerified<QorTapInfo>{
      {false, "Tempo: pedal reports " + std::to_string(readBack->bpm) + " BPM, expected " + bpmText,
          std::nullopt, QorOpCode::failed},
      readBack};
}

}  // namespace zumbralo
