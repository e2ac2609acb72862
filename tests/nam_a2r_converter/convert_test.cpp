/*
 * Runs the whole conversion, from the text of a .nam file to the finished 8192-byte file, and
 * reads the result back with parseNam3. The tests cover the reference values of the full-shape
 * model, the handling of names, the refusal of other shapes, the source of the input level and
 * conversions on parallel threads. Several of them compare against one shared conversion,
 * fullResult.
 */
#include "nam_a2r_converter/src/convert.h"

#include <gtest/gtest.h>

#include <thread>

#include "nam_a2r_converter/src/kernel.h"
#include "nam_a2r_converter/src/nam3_file.h"
#include "nam_a2r_converter/src/quality_check.h"
#include "tests/nam_a2r_converter/converter_fixtures.h"

namespace nam_a2r {
namespace {

// Converts on the first call and hands out the same object from then on, so tests must treat it as
// read-only and may run in any order.
const Nam3Result& fullResult() {
  static const Nam3Result r = convertNamToNam3(testing::fixtureText("a2lite.nam"), "Full shape");
  return r;
}

TEST(ConvertNamToNam3, FullShapeModelConvertsReadsBackAndScoresWell) {
  const Nam3Result& r = fullResult();
  ASSERT_EQ(r.nam3.size(), 8192u);
  EXPECT_EQ(r.name, "Full shape");
  EXPECT_EQ(r.a2r.name, "Full shape");
  EXPECT_EQ(r.fileId, 0xAEF041A0u) << "the blob CRC of tools/nam_test_data/reference_model.py";
  EXPECT_EQ(r.level, 9.75);
  const Nam3File back = parseNam3(r.nam3);
  EXPECT_EQ(back.model, r.a2r.qmodel);
  // The file holds the level in tenths as an integer: 9.75 is 97.5 tenths, rounded to 98.
  EXPECT_EQ(back.level, 98);
  EXPECT_EQ(back.split, kConversionSplit);

  const QualityReport q = qualityCheck(r.a2r);
  // Needed beside the next check, as minus infinity would also pass as less than -20.
  EXPECT_TRUE(std::isfinite(q.esr));
  EXPECT_LT(q.esr, -20.0);

  // The kernel of the independent reading, on the same input.
  const std::vector<std::int32_t> in = {0, 2147483647, -2147483647 - 1, 1073741824, -536870912, 123456789, -987654321,
                                        0, 0, 55555555};
  // The input includes both ends of the 32-bit range. An input of 0 gives -24124010 at the start
  // but -831631552 after the loud samples, so the comparison also covers what the kernel keeps
  // from earlier samples.
  EXPECT_EQ(runKernel(parseA2r(r.a2r.blob), in),
            (std::vector<std::int32_t>{-24124010, -404568576, -653570688, -509037696, -163926352, -494317952,
                                       -1160321152, -831631552, -396142176, -132433440}));
}

TEST(ConvertNamToNam3, NamesChangeNeitherTheContentNorTheFileId) {
  const std::string longName = "A very long model name of 31 b";  // 30 bytes
  ASSERT_EQ(longName.size(), 30u);
  const Nam3Result other = convertNamToNam3(testing::fixtureText("a2lite.nam"), longName + "!");
  // The blob's checksum covers its name field and so changes with the name; the file id must not.
  EXPECT_EQ(other.fileId, fullResult().fileId);
  EXPECT_EQ(other.name, longName) << "31 bytes come back cut to 30";
  // The file and the blob cut the name separately, at 30 and 24 bytes, so the blob's name here
  // ends in "name o".
  EXPECT_EQ(other.a2r.name, longName.substr(0, 24)) << "the blob keeps its own 24 bytes";
  EXPECT_EQ(parseNam3(other.nam3).model, parseNam3(fullResult().nam3).model);
}

TEST(ConvertNamToNam3, RefusesWhatThePedalCannotRunAsShape) {
  // A conv weight far beyond 16 bits: quantisation would refuse it as "range" had the shape not
  // been refused first.
  Json outOfRange = testing::smallModelJson();
  // Index 3 is the first weight after the three of rech.
  outOfRange["weights"][3] = 1e30;
  // One layer more, or a head one tap shorter, than the pedal's shape.
  Json extraLayer = testing::fullModelJson();
  Json& layers = extraLayer["config"]["layers"][0];
  layers["kernel_sizes"].push_back(6);
  layers["dilations"].push_back(1);
  Json& weights = extraLayer["weights"];
  // A layer of kernel size 6 needs 54 conv weights, 3 biases, 3 mix weights, 9 1x1 weights and 3
  // 1x1 biases, 72 in all. They keep the weight count in step with the added layer, so the shape
  // is what gets refused.
  weights.insert(weights.begin() + 3, 72, 0.0);
  Json shortHead = testing::fullModelJson();
  shortHead["config"]["layers"][0]["head"]["kernel_size"] = 15;
  // One tap less on three channels is three weights. The last two numbers, the head's bias and
  // scale, stay in place.
  shortHead["weights"].erase(shortHead["weights"].end() - 5, shortHead["weights"].end() - 2);
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"the small model", testing::fixtureText("small.nam")},
      {"the widest receptive field the file check allows", testing::fixtureText("oversized.nam")},
      {"weights out of range", outOfRange.dump()},
      {"an extra layer", extraLayer.dump()},
      {"a head of 15 taps", shortHead.dump()},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    try {
      convertNamToNam3(text, "Small");
      ADD_FAILURE() << "converted";
    } catch (const NamRejected& e) {
      EXPECT_EQ(e.code(), "shape");
      EXPECT_EQ(e.message(),
                "This A2 model does not have the network shape the pedal runs (not the A2-Lite shape the NAM Qor runs).");
    }
  }
  // Text that is not JSON must also come out as NamRejected, not as an exception of the JSON
  // library.
  EXPECT_THROW(convertNamToNam3("not json", "x"), NamRejected);
}

TEST(ConvertNamToNam3, InputLevelComesFromTheFilesMetadataFirst) {
  // The level 4 shows when the WaveNet's metadata is used: if the top-level metadata is missing,
  // null or empty. Anything else at the top level decides alone, so a text level or a plain 3
  // gives no level instead of falling back to 4.
  const Json wavenet = {{"metadata", {{"input_level_dbu", 4}}}};
  const std::vector<std::tuple<const char*, Json, std::optional<double>>> cases = {
      {"no top-level metadata: the WaveNet's", Json::object(), 4.0},
      {"top-level real", {{"metadata", {{"input_level_dbu", 12.5}}}}, 12.5},
      {"top-level null: the WaveNet's", {{"metadata", nullptr}}, 4.0},
      {"top-level empty: the WaveNet's", {{"metadata", Json::object()}}, 4.0},
      {"top-level without the level", {{"metadata", {{"date", 1}}}}, std::nullopt},
      {"top-level text level", {{"metadata", {{"input_level_dbu", "12"}}}}, std::nullopt},
      {"top-level not a map", {{"metadata", 3}}, std::nullopt},
  };
  for (const auto& [what, json, level] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(namInputLevelDbu(json, wavenet), level);
  }
  EXPECT_EQ(namInputLevelDbu(Json::object(), Json::object()), std::nullopt);
  Json noMetadata = testing::fullModelJson();
  noMetadata.erase("metadata");
  const Nam3Result r = convertNamToNam3(noMetadata.dump(), "x");
  EXPECT_EQ(r.level, std::nullopt);
  // 0x7FFF in the file marks a model without an input level.
  EXPECT_EQ(parseNam3(r.nam3).level, 0x7FFF);
}

TEST(ConvertNamToNam3, ConversionsOnSeveralThreadsGiveTheSameBytes) {
  const std::string text = testing::fixtureText("a2lite.nam");
  // Sized before the threads start, so no element moves; each thread writes only its own one and
  // needs no lock.
  std::vector<std::vector<std::uint8_t>> files(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // i is captured by value, as the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      const Nam3Result r = convertNamToNam3(text, "Full shape");
      // The report is not used; the call lets quality checks run alongside the other threads'
      // conversions.
      qualityCheck(r.a2r);
      files[i] = r.nam3;
    });
  }
  // The files may be read only after every thread has been joined.
  for (std::thread& t : threads) t.join();
  for (const auto& f : files) EXPECT_EQ(f, fullResult().nam3);
}

}  // namespace
}  // namespace nam_a2r
