/*
 * Checks the functions that decide whether a preset or backup file suits the connected pedal. They
 * read the file's pedal from its JSON, judge whether a Qor tag is recent enough to cross between
 * pedals, and build the refusal shown to the user. A refusal is an optional text, and an empty one
 * means there is no objection.
 */
#include <gtest/gtest.h>

#include "zumbralo/model/device_file_checks.h"

using namespace zumbralo;
using Json = nlohmann::ordered_json;

TEST(DeviceFileChecks, ModelOfADocument) {
  EXPECT_EQ(presetFileDevice(Json{{"device", "torvane2"}}), DeviceModel::torvane2);
  EXPECT_EQ(presetFileDevice(Json{{"device", "emberCrate"}}), DeviceModel::emberCrate);
  // Without a known device word, a document that holds a record or scenes is still taken for a
  // Cinder Vane one. The empty object gives no such sign and stays unknown.
  EXPECT_EQ(presetFileDevice(Json{{"device", "toaster"}, {"record", "AA=="}}), DeviceModel::cinderVane);
  EXPECT_EQ(presetFileDevice(Json{{"scenes", Json::object()}}), DeviceModel::cinderVane);
  EXPECT_EQ(presetFileDevice(Json::object()), DeviceModel::unknown);
  EXPECT_TRUE(presetCrossPedal(DeviceModel::cinderVane, DeviceModel::emberCrate));
  // An unknown file model does not count as crossing, so files that cannot be placed are not
  // refused on this ground.
  EXPECT_FALSE(presetCrossPedal(DeviceModel::cinderVane, DeviceModel::unknown));
  EXPECT_FALSE(presetCrossPedal(DeviceModel::torvane2, DeviceModel::torvane2));
}

TEST(DeviceFileChecks, CrossReadyTagsAndEmberCrateExtras) {
  struct Case {
    DeviceModel model;
    std::optional<std::string> tag;
    bool ready;
  };
  const std::vector<Case> cases{
      {DeviceModel::torvane2, "T2-Qor0.9.9", false},     {DeviceModel::torvane2, "T2-Qor0.9.9.1", true},
      {DeviceModel::torvane2, "T2-Qor1.0", true},        {DeviceModel::cinderVane, "Qor0.9.9", true},
      {DeviceModel::cinderVane, "qor0.9.8", false},      {DeviceModel::emberCrate, "EC-QOR1.2", true},
      {DeviceModel::cinderVane, std::nullopt, false},    {DeviceModel::cinderVane, "Qor", false},
  };
  for (const Case& c : cases) EXPECT_EQ(qorTagCrossReady(c.model, c.tag), c.ready) << c.tag.value_or("none");
  // Both conditions must hold: an Ember Crate file and a tag of at least 0.9.9. A "fw" that is not
  // a text counts as no tag instead of raising an error.
  EXPECT_TRUE(presetFileHasEcExtras(Json{{"device", "emberCrate"}, {"fw", "EC-Qor0.9.9"}}));
  EXPECT_FALSE(presetFileHasEcExtras(Json{{"device", "emberCrate"}, {"fw", "EC-Qor0.9.8"}}));
  EXPECT_FALSE(presetFileHasEcExtras(Json{{"device", "cinderVane"}, {"fw", "Qor1.0"}}));
  EXPECT_FALSE(presetFileHasEcExtras(Json{{"device", "emberCrate"}, {"fw", 1}}));
}

TEST(DeviceFileChecks, RefusalTexts) {
  // The connected pedal comes first and the file's pedal second; swapping them would reverse the
  // message.
  EXPECT_EQ(deviceFileMismatch(DeviceModel::emberCrate, DeviceModel::cinderVane, "preset"),
            "This preset was made on a Cinder Vane and the connected pedal is an Ember Crate. Presets do not carry "
            "over between the two pedals yet.");
  EXPECT_FALSE(deviceFileMismatch(DeviceModel::emberCrate, DeviceModel::unknown, "preset"));
  EXPECT_FALSE(deviceFileMismatch(DeviceModel::emberCrate, DeviceModel::emberCrate, "preset"));

  // After the two models come the file's tag and then the connected pedal's tag. Here the file is
  // ready and the pedal has no tag, so the advice is to update the pedal; in the next case the
  // file itself is too old.
  EXPECT_EQ(crossDeviceRefusal(DeviceModel::torvane2, DeviceModel::emberCrate, "EC-Qor1.0", std::nullopt, "preset"),
            "This preset comes from an Ember Crate. To load it on this Torvane 2, update the Torvane 2 to Qor 1.0 or "
            "newer first.");
  EXPECT_EQ(crossDeviceRefusal(DeviceModel::emberCrate, DeviceModel::cinderVane, std::nullopt, "Qor1.0", "preset"),
            "This preset was made on a Cinder Vane before Cinder Vane Qor 1.0 and the connected pedal is an Ember "
            "Crate. Only presets saved with Cinder Vane Qor 1.0 or newer move to another pedal: open it on the Cinder "
            "Vane.");
  EXPECT_FALSE(crossDeviceRefusal(DeviceModel::emberCrate, DeviceModel::cinderVane, "Qor1.0", "EC-Qor1.0", "preset"));

  // The first flag describes the file and the second the pedal, so equal flags mean no refusal.
  EXPECT_FALSE(qorEditionRefusal(true, true, "preset"));
  EXPECT_EQ(qorEditionRefusal(true, false, "backup"),
            "This backup was made on the NAM Qor: restore it after installing the NAM Qor. Here only the pedal "
            "settings (global settings, Qor settings, Custom MIDI map) move, no presets. Switching Qor: back up BEFORE "
            "flashing (on the Qor you are leaving), then restore the backup you made earlier on the other Qor.");
  EXPECT_EQ(qorEditionRefusal(false, true, "preset"),
            "This preset was made on the normal Qor: restore it after installing the normal Qor (its presets would "
            "play almost nothing on the NAM Qor). Switching Qor: back up BEFORE flashing (on the Qor you are leaving), "
            "then restore the backup you made earlier on the other Qor. No NAM backup yet? Clear the User presets.");
}
