#include "zumbralo/nam/nam_convert.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringDecoder>
#include <QThread>
#include <cmath>
#include <exception>
#include <memory>
#include <utility>
#include <variant>

#include "nam_a2r_converter/src/convert.h"
#include "nam_a2r_converter/src/nam3_file.h"
#include "nam_a2r_converter/src/quality_check.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/runtime/completer.h"

namespace zumbralo {

namespace {

constexpr double kQualityLimit = -20.0;

// Halves away from zero, as std::round does.
long long roundedScore(double esr) { return std::isfinite(esr) ? std::llround(esr) : -999; }

// The worker's outcome as it crosses back: its result, or what it threw.
using JobOutcome = std::variant<NamJobResult, std::exception_ptr>;

}  // namespace

std::string NamConversion::qualityLabel() const { return std::to_string(roundedScore(esr)) + " dB"; }

std::string NamConversion::rating() const {
  if (esr <= -50.0) return "excellent";
  if (esr <= -40.0) return "good";
  return "poor";
}

namespace {

struct RefusalCode {
  NamFileRefusal refusal;
  std::string_view code;
};

constexpr RefusalCode kRefusalCodes[] = {
    {NamFileRefusal::a1, "a1"},
    {NamFileRefusal::noLite, "no_lite"},
    {NamFileRefusal::architecture, "architecture"},
    {NamFileRefusal::topology, "topology"},
    {NamFileRefusal::shape, "shape"},
    {NamFileRefusal::kernel, "kernel"},
    {NamFileRefusal::range, "range"},
    {NamFileRefusal::weights, "weights"},
    {NamFileRefusal::sampleRate, "sample_rate"},
    {NamFileRefusal::json, "json"},
    {NamFileRefusal::format, "format"},
    {NamFileRefusal::quality, "quality"},
};

}  // namespace

NamFileRefusal namFileRefusalOf(std::string_view code) {
  for (const RefusalCode& known : kRefusalCodes) {
    if (known.code == code) return known.refusal;
  }
  return NamFileRefusal::format;
}

std::string namFileRefusalCode(NamFileRefusal refusal) {
  for (const RefusalCode& known : kRefusalCodes) {
    if (known.refusal == refusal) return std::string(known.code);
  }
  return "format";
}

NamConversionError::NamConversionError(NamFileRefusal code, std::string message)
    : std::runtime_error(message), code_(code), message_(std::move(message)) {}

NamJobResult _convertJob(const NamJobInput& input) {
  NamJobResult result;
  try {
    nam_a2r::Nam3Result converted = nam_a2r::convertNamToNam3(input.text, input.name);
    const nam_a2r::QualityReport quality = nam_a2r::qualityCheck(converted.a2r);
    result.nam3 = Bytes(converted.nam3.begin(), converted.nam3.end());
    result.name = converted.name;
    result.fileId = converted.fileId;
    result.esr = quality.esr;
    result.clipped = quality.clipped;
    result.level = converted.level;
  } catch (const nam_a2r::NamRejected& e) {
    result.code = namFileRefusalOf(e.code());
    result.message = e.message();
  } catch (const nam_a2r::Nam3Error& e) {
    result.code = NamFileRefusal::shape;
    result.message = e.message();
  }
  return result;
}

namespace {

// The cause a converter's refusal of a file names, without its own "not a NAM model file" framing,
// so that the sentence shown says what the file is not once: "This is not a NAM model file (it
// is not valid JSON)." gives "it is not valid JSON"; a refusal that is only the framing gives "".
std::string refusalCause(std::string message) {
  for (const std::string_view framing : {std::string_view("This is not a NAM model file"),
                                         std::string_view("Not a valid NAM model file")}) {
    if (!message.starts_with(framing)) continue;
    message.erase(0, framing.size());
    if (message.ends_with('.')) message.pop_back();
    if (message.starts_with(": ")) message.erase(0, 2);
    if (message.starts_with(" (") && message.ends_with(')')) message = message.substr(2, message.size() - 3);
    return message;
  }
  if (message.ends_with('.')) message.pop_back();
  // A sentence of its own continues the shown one: "The model is …" reads "(the model is …)".
  if (message.size() > 1 && message[0] >= 'A' && message[0] <= 'Z' && message[1] >= 'a' && message[1] <= 'z') {
    message[0] = static_cast<char>(message[0] - 'A' + 'a');
  }
  return message;
}

}  // namespace

std::string namRefusalMessage(NamFileRefusal code, const std::string& message) {
  using R = NamFileRefusal;
  switch (code) {
    case R::a1:
      return "This is a NAM A1 model (standard WaveNet). The NAM Qor plays NAM A2 models only. Look for the A2 "
             "version of this capture on TONE3000.";
    case R::noLite:
    case R::architecture:
    case R::topology:
    case R::shape:
      return "This is not a NAM A2 model the pedal can play (" + message +
             "). The NAM Qor plays NAM A2 models only (their A2-Lite part). Look for the A2 version of this capture "
             "on TONE3000.";
    case R::sampleRate: return message + " Look for the 48 kHz version of this capture.";
    case R::json:
    case R::format: {
      const std::string cause = refusalCause(message);
      return cause.empty() ? "This file is not a NAM model." : "This file is not a NAM model (" + cause + ").";
    }
    case R::kernel:
    case R::range:
    case R::weights:
    case R::quality: return message;
  }
  return message;
}

NamConversion namConversionOf(NamJobResult result) {
  if (result.code) throw NamConversionError(*result.code, namRefusalMessage(*result.code, result.message));
  if (result.nam3.size() != nam_a2r::kNam3FileSize) {
    throw NamConversionError(NamFileRefusal::format,
                             "This file could not be read (the conversion gave no model file).");
  }
  NamConversion conversion{std::move(result.nam3), std::move(result.name), result.esr, result.level};
  // A score that is not a number cannot be rounded into the limit's text: it is no measurement.
  if (!std::isfinite(conversion.esr)) {
    throw NamConversionError(NamFileRefusal::quality,
                             "The quality of this model could not be measured. Try another capture.");
  }
  if (conversion.esr <= kQualityLimit) return conversion;
  throw NamConversionError(
      NamFileRefusal::quality, "This model does not convert well enough for the pedal: its pedal copy is only " +
                     std::to_string(-roundedScore(conversion.esr)) + " dB under the original (the NAM Qor needs at least " +
                     std::to_string(static_cast<int>(-kQualityLimit)) + " dB). Try another capture.");
}

QCoro::Task<NamConversion> namConvert(Bytes bytes, std::string name) {
  QStringDecoder strict(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  // The decoded text itself is not needed: decoding is what finds malformed bytes.
  const QString decoded = strict.decode(raw);
  Q_UNUSED(decoded);
  if (strict.hasError()) {
    throw NamConversionError(NamFileRefusal::json, "This file is not a NAM model (it is not text).");
  }
  std::string cleaned = namCleanName(name);
  NamJobInput input{std::string(bytes.begin(), bytes.end()), cleaned.empty() ? std::string("NAM model") : cleaned};

  // The worker holds only its input and a weak way back: when the caller is gone, its result
  // is dropped on the event loop.
  auto done = std::make_shared<Completer<JobOutcome>>();
  std::weak_ptr<Completer<JobOutcome>> back = done;
  QThread* worker = QThread::create([input = std::move(input), back] {
    JobOutcome outcome;
    try {
      outcome = _convertJob(input);
    } catch (...) {
      outcome = std::current_exception();
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [back, outcome = std::move(outcome)] {
          if (const auto waiting = back.lock()) waiting->complete(outcome);
        },
        Qt::QueuedConnection);
  });
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();

  const JobOutcome outcome = co_await *done;
  if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
  co_return namConversionOf(std::get<NamJobResult>(outcome));
}

}  // namespace zumbralo
