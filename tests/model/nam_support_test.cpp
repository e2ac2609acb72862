/*
 * Checks which .nam documents are accepted and the reason given for each refusal.
 * assertNamSupported returns quietly for a model that can be played and throws
 * UnsupportedNamFormat otherwise, and reasonOf turns both outcomes into text so that they fit one
 * table. A document of the expected shape is judged by its architecture and layers, a container by
 * one chosen submodel.
 */
#include <gtest/gtest.h>

#include "zumbralo/model/nam_support.h"

using namespace zumbralo;

namespace {

// Catches the refusal alone. Any other exception passes through and fails the test, so an error of
// another kind cannot be taken for a reason.
std::string reasonOf(const std::string& text) {
  try {
    assertNamSupported(text);
  } catch (const UnsupportedNamFormat& e) {
    return e.reason();
  }
  return "supported";
}

// The layer under test comes second, behind a harmless one, so a check that looked at the first
// layer alone would miss it.
std::string waveNet(const std::string& layer) {
  return R"({"architecture":"WaveNet","config":{"layers":[{"channels":16},)" + layer + "]}}";
}

}  // namespace

TEST(NamSupport, ReasonsOfEveryRefusal) {
  // The 100,000 nested brackets must end in a reason like any unreadable text and not exhaust the
  // stack. A bottleneck equal to the channels is accepted, with 16.0 equal to 16. A head 1x1 given
  // as an object counts when its "active" is true, so {} passes, while a bare 1 counts as on.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"{not json", "unreadable (not valid .nam JSON)"},
      {"[1, 2]", "unreadable (not valid .nam JSON)"},
      {R"({"architecture":"WaveNet","config":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}", "unreadable (not valid .nam JSON)"},
      {R"({"architecture":"LSTM"})", "LSTM"},
      {R"({"config":{}})", "unknown"},
      {R"({"architecture":7})", "unknown"},
      {R"({"architecture":""})", "unknown"},  // an empty reason would show as a "" model
      {R"({"architecture":"WaveNet"})", "supported"},
      {R"({"architecture":"WaveNet","config":{"layers":"none"}})", "supported"},
      {R"({"architecture":"SlimmableContainer","config":{}})", "SlimmableContainer (no WaveNet submodel)"},
      {waveNet(R"({"gated":true})"), "gated WaveNet"},
      {waveNet(R"({"gated":false})"), "supported"},
      {waveNet(R"({"gating_mode":["none","none"]})"), "supported"},
      {waveNet(R"({"gating_mode":["none","gated"]})"), "gated WaveNet"},
      {waveNet(R"({"bottleneck":16,"channels":16})"), "supported"},
      {waveNet(R"({"bottleneck":16.0,"channels":16})"), "supported"},
      {waveNet(R"({"bottleneck":16,"channels":8})"), "WaveNet with a bottleneck"},
      {waveNet(R"({"head1x1":{"active":false}})"), "supported"},
      {waveNet(R"({"head1x1":false})"), "supported"},
      {waveNet(R"({"head1x1":{}})"), "supported"},
      {waveNet(R"({"head1x1":1})"), "WaveNet with a head 1x1"},
      {waveNet(R"({"head_1x1_config":{"active":true}})"), "WaveNet with a head 1x1"},
      {waveNet(R"({"film_params":{"active":true}})"), "WaveNet with FiLM conditioning"},
      {waveNet(R"({"film_params":null})"), "supported"},
      {waveNet(R"({"conv_pre_film":"yes"})"), "WaveNet with FiLM conditioning"},
  };
  for (const auto& [text, reason] : cases) EXPECT_EQ(reasonOf(text), reason) << text;
  EXPECT_STREQ(UnsupportedNamFormat("gated WaveNet").what(), "Unsupported NAM architecture: gated WaveNet");
}

TEST(NamSupport, AContainerChecksItsHeaviestWaveNet) {
  const std::string gated = R"({"architecture":"WaveNet","config":{"layers":[{"gated":true}]}})";
  const std::string plain = R"({"architecture":"WaveNet","config":{"layers":[{"gated":false}]}})";
  const std::string lstm = R"({"architecture":"LSTM"})";
  auto container = [](const std::vector<std::pair<double, std::string>>& subs) {
    std::string text = R"({"architecture":"SlimmableContainer","config":{"submodels":[)";
    for (std::size_t i = 0; i < subs.size(); ++i) {
      text += (i ? "," : "") + std::string(R"({"max_value":)") + std::to_string(subs[i].first) + R"(,"model":)" +
              subs[i].second + "}";
    }
    return text + "]}}";
  };
  // The WaveNet with the highest max_value decides. The LSTM has 2.0 but is passed over, so the
  // gated one at 1.0 gives the reason; in the next line the gated one has 0.5 and does no harm.
  EXPECT_EQ(reasonOf(container({{0.5, plain}, {1.0, gated}, {2.0, lstm}})), "gated WaveNet");
  EXPECT_EQ(reasonOf(container({{0.5, gated}, {1.0, plain}, {2.0, lstm}})), "supported");
  // At equal max_value the later submodel is the one checked, so swapping the two changes the
  // answer.
  EXPECT_EQ(reasonOf(container({{1.0, plain}, {1.0, gated}})), "gated WaveNet");
  EXPECT_EQ(reasonOf(container({{1.0, gated}, {1.0, plain}})), "supported");
  // A value of the wrong type is not a reason but an error of the document.
  EXPECT_THROW(assertNamSupported(R"({"architecture":"WaveNet","config":[1]})"), std::exception);
  EXPECT_THROW(assertNamSupported(
                   R"({"architecture":"SlimmableContainer","config":{"submodels":[{"max_value":"big","model":)" + plain + "}]}}"),
               std::exception);
}

TEST(NamSupport, FormatErrorTexts) {
  EXPECT_TRUE(looksLikeNamFormatError("MISSING weights"));
  EXPECT_TRUE(looksLikeNamFormatError("Unsupported activation: Swish"));
  EXPECT_TRUE(looksLikeNamFormatError("invalid .nam: short"));
  // A failure of the connection must not be blamed on the model file.
  EXPECT_FALSE(looksLikeNamFormatError("network timeout after 30 s"));
}
