#include "zumbralo/model/qor/qor_pickable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/model/stock_pedal_fixtures.h"

namespace zumbralo {
namespace {

bool has(const std::vector<std::int64_t>& ids, std::int64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST(QorPickable, TheModelsOwnListThenWhatTheFirmwareAdds) {
  const DataAssets& a = fixtures::shippedAssets();
  // Without additions the list is the model's own: the Torvane 2's amps are not the Cinder Vane's.
  const std::vector<std::int64_t> cvAmps =
      qorPickableEffectIds(a, DeviceModel::cinderVane, 3, false, false, false, false);
  EXPECT_EQ(cvAmps, a.capabilities.availableEffectIds(a.commands, DeviceModel::cinderVane, 3));
  EXPECT_FALSE(has(cvAmps, 335));
  EXPECT_TRUE(has(qorPickableEffectIds(a, DeviceModel::torvane2, 3, false, false, false, false), 335));

  // The EQ models join the EQ block, the FX models the DLY and RVB blocks, the pitch models FX2.
  for (const std::int64_t id : a.qorEqModels.fxIds()) {
    EXPECT_TRUE(has(qorPickableEffectIds(a, DeviceModel::cinderVane, 5, true, false, false, false), id)) << id;
    EXPECT_FALSE(has(qorPickableEffectIds(a, DeviceModel::cinderVane, 6, true, false, false, false), id)) << id;
  }
  for (const std::int64_t id : a.qorPitchModels.fxIds()) {
    EXPECT_TRUE(has(qorPickableEffectIds(a, DeviceModel::cinderVane, 6, false, false, false, true), id)) << id;
  }

  // The other pedals' delays come from the model list whether the command table knows them or not;
  // every id is offered once.
  const std::vector<std::int64_t> delays = qorPickableEffectIds(a, DeviceModel::cinderVane, 7, true, true, true, true);
  for (const std::int64_t id : a.capabilities.qorModelIds(DeviceModel::cinderVane, 7)) {
    EXPECT_TRUE(has(delays, id)) << id;
  }
  EXPECT_EQ(std::set<std::int64_t>(delays.begin(), delays.end()).size(), delays.size());
  const std::vector<std::int64_t> own = qorPickableEffectIds(a, DeviceModel::cinderVane, 7, false, false, false, false);
  EXPECT_TRUE(std::equal(own.begin(), own.end(), delays.begin())) << "the model's own delays stay first";
}

}  // namespace
}  // namespace zumbralo
