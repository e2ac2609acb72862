// The conversion job: the quality limit and labels, the refusal texts, and whole conversions on
// a worker thread, their results handed back to the event loop.
#include "zumbralo/nam/nam_convert.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QEventLoop>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "nam_a2r_converter/src/nam3_file.h"
#include "zumbralo/model/nam_factory_model.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {
namespace {

// Non-finite errors appear in two tests below: namConversionOf has to refuse them, while a
// NamConversion built by hand still has to give them a label and a rating.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A job result with code and message left alone, so esr is the one value that decides whether
// namConversionOf throws. The name and the level are there to be found unchanged in the
// conversion.
NamJobResult converted(double esr) {
  NamJobResult r;
  r.nam3 = namFactoryModel();
  r.name = "Demo";
  r.esr = esr;
  r.level = 12.5;
  return r;
}

// The refusal a result becomes, or "" when it converts.
std::pair<std::string, std::string> refusalOf(NamJobResult r) {
  // The result came in by value, so moving it on leaves the caller's own copy whole.
  try {
    (void)namConversionOf(std::move(r));
    // An accepted result gives two empty strings, so a test that expects a refusal fails on the
    // code as well as on the text.
    return {};
  } catch (const NamConversionError& e) {
    return {namFileRefusalCode(e.code()), e.message()};
  }
}

TEST(NamConversion, TheQualityLimitIsTwentyDecibels) {
  // The limit itself still passes: -20.0 converts, and the other fields come through as they were.
  const NamConversion ok = namConversionOf(converted(-20.0));
  EXPECT_EQ(ok.esr, -20.0);
  EXPECT_EQ(ok.name, "Demo");
  EXPECT_EQ(ok.level, 12.5);
  EXPECT_EQ(ok.nam3, namFactoryModel());
  // The check uses the exact value and the text a rounded one: -19.6 is refused although it is
  // printed as 20 dB, the same number as the limit.
  EXPECT_EQ(refusalOf(converted(-19.6)),
            std::make_pair(std::string("quality"),
                           std::string("This model does not convert well enough for the pedal: its pedal copy is only 20 dB "
                                       "under the original (the NAM Qor needs at least 20 dB). Try another capture.")));
  // The sign is dropped and the value rounded, so -3.2 reads as 3 dB under.
  EXPECT_NE(refusalOf(converted(-3.2)).second.find("only 3 dB under"), std::string::npos);
  // Finiteness needs its own check: minus infinity would pass a plain comparison with -20, and NaN
  // compares false either way. All three get the text about a failed measurement, with no number
  // in it.
  for (const double notFinite : {kNaN, kInf, -kInf}) {
    EXPECT_EQ(refusalOf(converted(notFinite)),
              std::make_pair(std::string("quality"),
                             std::string("The quality of this model could not be measured. Try another capture.")));
  }
}

TEST(NamConversion, LabelsAndRatings) {
  struct Case {
    double esr;
    const char* label;
    const char* rating;
  };
  // Labels are rounded but ratings go by the exact value: -40.0 and -39.9 both read -40 dB, yet
  // the first is good and the second poor. -0.4 must give 0 dB without a minus sign. Any
  // non-finite value is labelled -999 dB, while its rating still follows the comparisons, so minus
  // infinity is excellent and NaN, which fails each comparison, is poor.
  for (const Case c : {Case{-45.5, "-46 dB", "good"}, Case{kInf, "-999 dB", "poor"}, Case{-kInf, "-999 dB", "excellent"},
                       Case{kNaN, "-999 dB", "poor"}, Case{-50.0, "-50 dB", "excellent"}, Case{-40.0, "-40 dB", "good"},
                       Case{-39.9, "-40 dB", "poor"}, Case{-0.4, "0 dB", "poor"}}) {
    SCOPED_TRACE(c.esr);
    // Built directly, because namConversionOf would throw for the non-finite rows and for -0.4,
    // which is above the limit. The empty model bytes play no part in the label.
    const NamConversion conversion{{}, "x", c.esr, std::nullopt};
    EXPECT_EQ(conversion.qualityLabel(), c.label);
    EXPECT_EQ(conversion.rating(), c.rating);
    EXPECT_EQ(conversion.qualityText(), std::string(c.label) + " " + c.rating);
  }
}

TEST(NamConversion, EveryRefusalCodeHasItsText) {
  // The tail shared by four codes. It begins with the bracket that closes the converter's message,
  // so "LSTM" becomes "(LSTM). The NAM Qor plays ...".
  const std::string a2 =
      "). The NAM Qor plays NAM A2 models only (their A2-Lite part). Look for the A2 version of this capture on TONE3000.";
  // Each row holds the code, the converter's message and the text the user gets. a1 drops the
  // message, weights and range pass it on unchanged, and sample_rate adds a sentence to it. json
  // and format put it in brackets with a small first letter, after taking off a framing such as
  // "Not a valid NAM model file: "; if nothing is left, the brackets go too.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {"a1", "ignored",
       "This is a NAM A1 model (standard WaveNet). The NAM Qor plays NAM A2 models only. Look for the A2 version of this "
       "capture on TONE3000."},
      {"no_lite", "no lite part", "This is not a NAM A2 model the pedal can play (no lite part" + a2},
      {"architecture", "LSTM", "This is not a NAM A2 model the pedal can play (LSTM" + a2},
      {"topology", "t", "This is not a NAM A2 model the pedal can play (t" + a2},
      {"shape", "s", "This is not a NAM A2 model the pedal can play (s" + a2},
      {"sample_rate", "The model runs at 44.1 kHz.", "The model runs at 44.1 kHz. Look for the 48 kHz version of this capture."},
      {"json", "bad text", "This file is not a NAM model (bad text)."},
      {"format", "no weights", "This file is not a NAM model (no weights)."},
      // The converter's own framing of a file that is no model is said once.
      {"json", "This is not a NAM model file (it is not valid JSON).", "This file is not a NAM model (it is not valid JSON)."},
      {"json", "This is not a NAM model file.", "This file is not a NAM model."},
      {"format", "Not a valid NAM model file: \"weights\" is missing.",
       "This file is not a NAM model (\"weights\" is missing)."},
      {"format", "Not a valid NAM model file.", "This file is not a NAM model."},
      {"format", "The model is inconsistent: head_scale in the weights disagrees with the config.",
       "This file is not a NAM model (the model is inconsistent: head_scale in the weights disagrees with the config)."},
      {"weights", "Too few weights.", "Too few weights."},
      {"range", "Out of range.", "Out of range."},
  };
  for (const auto& [code, message, text] : cases) {
    SCOPED_TRACE(code);
    // The text is checked on the plain function first, then once more as it arrives through a
    // refused job.
    EXPECT_EQ(namRefusalMessage(namFileRefusalOf(code), message), text);
    NamJobResult refused;
    // No model or error ratio is set here: the code alone has to turn the result into a refusal,
    // before the quality is looked at.
    refused.code = namFileRefusalOf(code);
    refused.message = message;
    EXPECT_EQ(refusalOf(refused), std::make_pair(code, text));
  }
}

// The converter's codes are read once into the refusals they name, and spelled back the same.
TEST(NamConversion, EachConverterCodeNamesItsOwnRefusal) {
  // Each pair is checked in both directions, so two swapped names or two refusals with one
  // spelling would show.
  const std::vector<std::pair<std::string, NamFileRefusal>> codes{
      {"a1", NamFileRefusal::a1},
      {"no_lite", NamFileRefusal::noLite},
      {"architecture", NamFileRefusal::architecture},
      {"topology", NamFileRefusal::topology},
      {"shape", NamFileRefusal::shape},
      {"kernel", NamFileRefusal::kernel},
      {"range", NamFileRefusal::range},
      {"weights", NamFileRefusal::weights},
      {"sample_rate", NamFileRefusal::sampleRate},
      {"json", NamFileRefusal::json},
      {"format", NamFileRefusal::format},
      {"quality", NamFileRefusal::quality},
  };
  for (const auto& [code, refusal] : codes) {
    SCOPED_TRACE(code);
    EXPECT_EQ(namFileRefusalOf(code), refusal);
    EXPECT_EQ(namFileRefusalCode(refusal), code);
  }
  // An unknown code does not throw. It falls back to format, so the user still gets the "not a NAM
  // model" text with the message in it.
  EXPECT_EQ(namFileRefusalOf("lstm"), NamFileRefusal::format) << "a code the converter does not give";
}

std::string fixture(const std::string& name) {
  std::string path = ZUMB_SOURCE_DIR;
  path.append("/tests/fixtures/nam/").append(name);
  // Opened as binary so the bytes arrive unchanged. A file that cannot be opened raises nothing
  // here and gives an empty string, so a test that depends on the content has to check for that.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What came back from one conversion. At most one of conversion, refusal and error is filled; done
// is set in each of the three cases.
struct Converted {
  bool done = false;
  std::optional<NamConversion> conversion;
  std::optional<NamConversionError> refusal;
  std::string error;
};

QCoro::Task<void> convertInto(Bytes bytes, std::string name, Converted& out, QEventLoop& loop) {
  try {
    out.conversion = co_await namConvert(std::move(bytes), std::move(name));
  } catch (const NamConversionError& e) {
    // Kept as the whole error with its code, where other exceptions leave only their text.
    out.refusal = e;
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  // Reached after success and failure alike, so the waiting loop is released in both cases. done
  // comes first because convert reads it to decide whether to wait at all.
  out.done = true;
  loop.quit();
}

// Starts the conversion and runs the event loop until its result has come back.
Converted convert(const std::string& text, const std::string& name, bool* doneAtOnce = nullptr) {
  Converted out;
  QEventLoop loop;
  // The task holds references to out and loop, both locals of this function, so the function must
  // not return before the task has finished.
  detach(convertInto(Bytes(text.begin(), text.end()), name, out, loop));
  // Read before the event loop has run: true here would mean the whole conversion took place
  // inside the call above.
  if (doneAtOnce) *doneAtOnce = out.done;
  // A quit that comes before exec is lost, so entering the loop after the task has already
  // finished would wait for ever.
  if (!out.done) loop.exec();
  return out;
}

TEST(NamConvert, TheTestModelIsConvertedOnAWorkerAndHandedBack) {
  // Starts as true, so the check below also fails if convert never writes it.
  bool doneAtOnce = true;
  const Converted out = convert(fixture("a2lite.nam"), " My  \"A2\" amp ", &doneAtOnce);
  EXPECT_FALSE(doneAtOnce) << "the conversion runs off the event loop";
  ASSERT_TRUE(out.conversion) << (out.refusal ? out.refusal->message() : out.error);
  const nam_a2r::Nam3File file = nam_a2r::parseNam3(out.conversion->nam3);
  // The name given here differs from the demo's, yet the file id is the same: the id does not
  // depend on the name.
  EXPECT_EQ(file.fileId, kNamFactoryModelId) << "the demo model is this conversion";
  // The quotes and extra blanks are cleaned once, and the conversion and the file must carry the
  // same result.
  EXPECT_EQ(out.conversion->name, file.name);
  EXPECT_LE(out.conversion->esr, -20.0);
  // Minus infinity would satisfy the limit above, so finiteness is checked apart.
  EXPECT_TRUE(std::isfinite(out.conversion->esr));
}

TEST(NamConvert, AModelWithoutAUsableNameIsNamedNamModel) {
  // Three quotes leave nothing once the name is cleaned, which brings in the default name.
  const Converted out = convert(fixture("a2lite.nam"), "\"\"\"");
  ASSERT_TRUE(out.conversion);
  EXPECT_EQ(out.conversion->name, "NAM model");
}

TEST(NamConvert, RefusalsComeBackAsTheirCodes) {
  // The byte 0xFF cannot occur in UTF-8. The rest is well-formed JSON, so the encoding alone
  // causes the refusal.
  const std::string malformed = std::string("{\"version\": \"0.5\xff\"}");
  const Converted notText = convert(malformed, "x");
  ASSERT_TRUE(notText.refusal);
  EXPECT_EQ(notText.refusal->code(), NamFileRefusal::json);
  EXPECT_EQ(notText.refusal->message(), "This file is not a NAM model (it is not text).");

  const Converted notJson = convert("{ nope", "x");
  ASSERT_TRUE(notJson.refusal);
  EXPECT_EQ(notJson.refusal->code(), NamFileRefusal::json);
  EXPECT_EQ(notJson.refusal->message(), "This file is not a NAM model (it is not valid JSON).");
}

long peakKilobytes() {
  // ru_maxrss is the highest memory use so far, in kilobytes on Linux, and never falls. The
  // difference of two readings is therefore the growth past the earlier peak.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The widest network the file check allows would take gigabytes in the float pass: the shape is
// refused before anything is sized by its receptive field.
TEST(NamConvert, TheExtremeShapeIsRefusedAtOnceWithoutALargeAllocation) {
  const std::string text = fixture("oversized.nam");
  // A missing fixture would read as empty text and be refused for another reason.
  ASSERT_FALSE(text.empty());
  // Taken after the fixture is loaded, so the text itself does not count as growth.
  const long before = peakKilobytes();
  const Converted out = convert(text, "Huge");
  ASSERT_TRUE(out.refusal) << out.error;
  EXPECT_EQ(out.refusal->code(), NamFileRefusal::shape);
  EXPECT_TRUE(out.refusal->message().starts_with("This is not a NAM A2 model the pedal can play (")) << out.refusal->message();
  // The bound is 256 MiB, since both readings are in kilobytes.
  EXPECT_LT(peakKilobytes() - before, 256 * 1024) << "kB more at the peak";
}

}  // namespace
}  // namespace zumbralo
