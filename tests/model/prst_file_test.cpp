#include <gtest/gtest.h>

#include "tests/model/stock_pedal_fixtures.h"
#include "zumbralo/model/prst_file.h"
#include "zumbralo/protocol/crc.h"

using namespace zumbralo;

namespace {

Bytes recordBytes(std::uint32_t version = 2) {
  fixtures::PresetRecord r;
  r.name = "Crunch";
  r.version = version;
  r.onMask = 0x0F;
  return r.encode();
}

// The usual 515-byte file: product text, two bytes, the CRC of the record, the record.
Bytes prstOf(const std::string& product, const Bytes& record) {
  Bytes file(product.begin(), product.end());
  file.resize(20, 0);
  file.push_back(Crc8Smbus::ofBytes(record));
  file.insert(file.end(), record.begin(), record.end());
  return file;
}

std::string errorOf(const Bytes& bytes) {
  try {
    (void)parsePrst(bytes);
  } catch (const FormatError& e) {
    return e.what();
  }
  return "parsed";
}

}  // namespace

TEST(PrstFile, TheUsualFile) {
  const Bytes record = recordBytes();
  const Bytes file = prstOf("Cinder Vane", record);
  ASSERT_EQ(file.size(), 515u);
  const PrstFile prst = parsePrst(file);
  EXPECT_TRUE(prst.standardLayout);
  EXPECT_TRUE(prst.checksumOk);
  EXPECT_EQ(prst.record, record);
  EXPECT_EQ(prst.model, DeviceModel::cinderVane);
  EXPECT_EQ(prst.decoded().name(), "Crunch");

  Bytes wrongSum = file;
  wrongSum[20] ^= 0x5A;
  const PrstFile still = parsePrst(wrongSum);
  EXPECT_TRUE(still.standardLayout);
  EXPECT_FALSE(still.checksumOk);

  // The checksum of the whole file with byte 20 zeroed is accepted too.
  Bytes wholeSum = file;
  wholeSum[20] = 0;
  wholeSum[20] = Crc8Smbus::ofBytes(wholeSum);
  EXPECT_TRUE(parsePrst(wholeSum).checksumOk);
}

TEST(PrstFile, RecordsElsewhereAndDamagedFiles) {
  const Bytes record = recordBytes();
  // The only record damaged (its magic): no preset anywhere in the usual size.
  Bytes damaged = prstOf("Cinder Vane", record);
  damaged[21 + 36] ^= 1;
  EXPECT_EQ(errorOf(damaged), "not a valid .prst file (the preset inside is damaged)");

  // A 600-byte file with the record at 40: read; the product text is bytes 0-17 only.
  Bytes big(600, 0);
  const std::string product = "EMBER CRATE v1.2.3 extra";
  std::copy(product.begin(), product.end(), big.begin());
  std::copy(record.begin(), record.end(), big.begin() + 40);
  const PrstFile found = parsePrst(big);
  EXPECT_FALSE(found.standardLayout);
  EXPECT_FALSE(found.checksumOk);
  EXPECT_EQ(found.model, DeviceModel::emberCrate);

  // 515 bytes without a record at 21 but with a valid one at 0.
  Bytes twice(515, 0);
  std::copy(record.begin(), record.end(), twice.begin());
  const PrstFile atZero = parsePrst(twice);
  EXPECT_FALSE(atZero.standardLayout);
  EXPECT_EQ(atZero.record, record);

  EXPECT_EQ(errorOf(Bytes(100, 0xFF)), "not a Helvaran Manager .prst file (100 bytes, no preset found inside)");
  EXPECT_EQ(errorOf(Bytes{}), "not a Helvaran Manager .prst file (0 bytes, no preset found inside)");
}

TEST(PrstFile, AShortRecordIsCompletedWithEmptyStompGroups) {
  const Bytes record = recordBytes();
  Bytes file = prstOf("Torvane 2", Bytes(record.begin(), record.begin() + 482));
  file.resize(515, 0xEE);  // what follows the short record is no STOMP group
  const PrstFile prst = parsePrst(file);
  EXPECT_EQ(prst.record.size(), 494u);
  EXPECT_EQ(prst.decoded().fs1Mask(), 0u);
  EXPECT_EQ(prst.model, DeviceModel::torvane2);
}

TEST(PrstFile, TheLongestRecordThatDecodesIsRead) {
  fixtures::PresetRecord ember;
  ember.name = "Ember";
  ember.version = 1;
  ember.ecState = std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes emberRecord = ember.encode();
  ASSERT_EQ(emberRecord.size(), 506u);
  const Bytes stock = recordBytes();

  // An Ember Crate record's first 494 bytes decode too: the whole record and its state are read.
  for (const std::string& product : {std::string("Ember Crate"), std::string()}) {
    const PrstFile prst = parsePrst(prstOf(product, emberRecord));
    EXPECT_EQ(prst.record, emberRecord) << product;
    EXPECT_EQ(prst.decoded().ecState(), Bytes({1, 2, 3, 4, 5, 6, 7, 8})) << product;
    EXPECT_EQ(prst.model, DeviceModel::emberCrate) << product;
  }

  // A Cinder Vane or Torvane 2 record followed by bytes that make no group 4 stays 494 bytes.
  const struct {
    std::string product;
    Bytes after;
  } shorter[] = {
      {"Cinder Vane", Bytes(12, 0xEE)},
      {"Torvane 2", Bytes(12, 0)},
      {"Torvane 2", Bytes{0x04, 0x00, 0x09, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}},  // group 4 of 9 bytes
      {"Cinder Vane", Bytes(40, 0)},
  };
  for (const auto& c : shorter) {
    Bytes file = prstOf(c.product, stock);
    file.insert(file.end(), c.after.begin(), c.after.end());
    const PrstFile prst = parsePrst(file);
    EXPECT_EQ(prst.record, stock) << c.product << " + " << c.after.size();
    EXPECT_FALSE(prst.decoded().ecState());
  }
}

TEST(PrstFile, ModelFromProductTextOrRecordAndWhereItFits) {
  struct Case {
    std::string product;
    std::uint32_t version;
    DeviceModel model;
    std::vector<DeviceModel> fits;
  };
  const std::vector<Case> cases{
      {"CINDER  VANE 2.0", 2, DeviceModel::cinderVane, {DeviceModel::cinderVane}},
      {"Ember Crate", 2, DeviceModel::emberCrate, {DeviceModel::emberCrate}},
      {"", 1, DeviceModel::emberCrate, {DeviceModel::emberCrate}},
      {"", 2, DeviceModel::unknown, {DeviceModel::cinderVane, DeviceModel::torvane2}},
      {"", 3, DeviceModel::unknown, {}},
  };
  for (const Case& c : cases) {
    const PrstFile prst = parsePrst(prstOf(c.product, recordBytes(c.version)));
    EXPECT_EQ(prst.model, c.model) << c.product << c.version;
    for (const DeviceModel connected : {DeviceModel::cinderVane, DeviceModel::emberCrate, DeviceModel::torvane2}) {
      const bool fits = std::find(c.fits.begin(), c.fits.end(), connected) != c.fits.end();
      EXPECT_EQ(prstFitsPedal(prst, connected), fits) << c.product << c.version << name(connected);
    }
    EXPECT_TRUE(prstFitsPedal(prst, DeviceModel::unknown));
  }
}

TEST(PrstFile, DumpHexOfARecord) {
  const std::string hex = prstDumpHex(recordBytes());
  EXPECT_EQ(hex.size(), 1928u);
  EXPECT_EQ(hex.substr(0, 30), "8080F0080700010000000001020401");
  EXPECT_EQ(hex.substr(hex.size() - 2), "F7");
}
