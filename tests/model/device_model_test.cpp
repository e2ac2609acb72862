/*
 * Pins the DeviceModel enum to its numeric order, its texts and the words used to store it, so
 * that reordering or renaming a member shows up here.
 */
#include "zumbralo/model/device_model.h"

#include <gtest/gtest.h>

namespace zumbralo {
namespace {

TEST(DeviceModel, MembersKeepTheirOrderNamesAndStoredWords) {
  const struct {
    DeviceModel model;
    int index;
    const char* name;
    const char* label;
    std::optional<std::string> word;
  } cases[] = {
      {DeviceModel::cinderVane, 0, "DeviceModel.cinderVane", "Cinder Vane", "cinderVane"},
      {DeviceModel::emberCrate, 1, "DeviceModel.emberCrate", "Ember Crate", "emberCrate"},
      {DeviceModel::torvane2, 2, "DeviceModel.torvane2", "Torvane 2", "torvane2"},
      {DeviceModel::unknown, 3, "DeviceModel.unknown", "Unknown device", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.model), c.index);
    EXPECT_EQ(kDeviceModels[c.index], c.model);
    EXPECT_EQ(name(c.model), c.name);
    EXPECT_EQ(label(c.model), c.label);
    EXPECT_EQ(storedWord(c.model), c.word);
    // unknown has no stored word, so there is nothing to read back for it.
    if (c.word) {
      EXPECT_EQ(deviceModelFromStoredWord(*c.word), c.model);
    }
  }
}

TEST(DeviceModel, OnlyTheThreePedalWordsReadBack) {
  // Reading is exact: labels, qualified member names and other capitalisation are refused.
  for (const char* word : {"unknown", "Unknown device", "CinderVane", "DeviceModel.cinderVane", ""}) {
    EXPECT_FALSE(deviceModelFromStoredWord(word)) << word;
  }
}

}  // namespace
}  // namespace zumbralo
