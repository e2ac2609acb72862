#include "zumbralo/model/qor/qor_tempo_sync.h"

#include <gtest/gtest.h>

namespace zumbralo {
namespace {

using Links = std::vector<QorSyncLink>;

TEST(QorTempoSync, TheCinderVaneLinks) {
  EXPECT_EQ(qorCvSyncLinks(1, 104), (Links{{1, 6, std::nullopt}}));
  EXPECT_EQ(qorCvSyncLinks(6, 126), (Links{{0, 3, std::nullopt}})) << "FX2 has the FX1 links";
  EXPECT_EQ(qorCvSyncLinks(7, 708), (Links{{1, 6, std::nullopt}, {4, 5, std::nullopt}}));
  EXPECT_EQ(qorCvSyncLinks(7, 714), (Links{{1, 3, std::nullopt}}));
  EXPECT_EQ(qorCvSyncLinks(7, 753), (Links{{1, 7, 2}})) << "the switch is bit 1 of the packed Trail";
  EXPECT_TRUE(qorCvSyncLinks(7, 702).empty()) << "the slapback has no tempo sync";
  EXPECT_TRUE(qorCvSyncLinks(1, 105).empty());
  EXPECT_TRUE(qorCvSyncLinks(8, 801).empty());
  EXPECT_TRUE(qorCvSyncLinks(7, std::nullopt).empty());
}

TEST(QorTempoSync, ParametersThatOnlyTempoVersion3Has) {
  const struct {
    int block;
    std::optional<std::int64_t> fx;
    std::int64_t alg;
    bool only;
  } cases[] = {
      {7, 701, 3, true},  {7, 701, 1, false}, {7, 708, 7, true},  {7, 708, 5, true}, {7, 708, 4, false},
      {7, 712, 4, true},  {7, 709, 4, false}, {1, 104, 6, true},  {6, 104, 6, true}, {7, 751, 7, true},
      {8, 801, 7, false}, {7, std::nullopt, 7, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qorCvTempoV3Param(c.block, c.fx, c.alg), c.only) << c.block << " " << c.fx.value_or(-1) << " " << c.alg;
  }
}

}  // namespace
}  // namespace zumbralo
