/*
 * Holds a table of what each virtual pedal must announce and simulate, and compares a freshly
 * created pedal with each row. The rows follow the order of kQorMockVariants, and the traits that
 * are not numbers are phrases looked up by substring. Further tests cover the launch words, the
 * texts, the family each pedal announces, the capability getters that combine family and bits, and
 * the order of the settings list. Pedals run on a virtual clock, so the load curve has an exact
 * expected value.
 */
#include "zumbralo/qor/demo/qor_mock_variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "tests/qor/demo/mock_pedal_harness.h"

namespace zumbralo {
namespace {

using testing::hexBytes;
using testing::PedalHarness;
using V = QorMockVariant;

// What each member's firmware announces and simulates, as the firmware table lists it: version
// text, caps, caps2, settings in info order, and the other traits.
struct Row {
  QorMockVariant variant;
  std::optional<std::string> tag;
  // Both capability words are compared only when there is a tag. The zeros in rows without one are
  // placeholders that no check reads.
  std::uint32_t caps;
  std::uint32_t caps2;
  // Pairs of setting id and starting value. They are compared as a list, so order counts: most
  // Ember Crate rows start with setting 1, but EC-Qor0.9.9 starts with 6 and puts 3 and 4 after
  // 126.
  std::vector<std::pair<int, int>> settings;
  // The wording is part of the test, because the checks search for exact phrases such as "slot
  // writes" or "battery EC". A misspelt trait reads as absent, and the pedal is then expected not
  // to have it.
  std::string other;
};

// Built once, on the first call, and returned by reference. A new member needs a row at the same
// position as in kQorMockVariants, since the rows are matched by index. "—" stands for a row with
// no extra traits.
const std::vector<Row>& tableB() {
  static const std::vector<Row> kRows{
    {V::qor15, "Qor1.5", 0xCFFF8F7F, 0xA9CF, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {39, 0}, {40, 0}, {41, 0}}, "battery CV, slot writes, tap from the 3rd, MIDI-in demo"},
    {V::qor12, "Qor1.2", 0xCFFF8F7F, 0xA9CF, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {39, 0}, {40, 0}, {41, 0}}, "battery CV, slot writes, tap from the 3rd, MIDI-in demo"},
    {V::qor116, "Qor1.1.6", 0xCFFF8F7F, 0x29CF, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {39, 0}, {40, 0}}, "battery CV, slot writes, tap from the 3rd, MIDI-in demo"},
    {V::qor111, "Qor1.1.1", 0xCFFF8F7F, 0x29CF, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {39, 0}, {40, 0}}, "battery CV, slot writes, MIDI-in demo"},
    {V::qor11, "Qor1.1", 0xCFFF8F7F, 0x29CF, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {39, 0}, {40, 0}}, "battery CV, slot writes, MIDI-in demo"},
    {V::qor104, "Qor1.0.4", 0xCFFF8F7F, 0x29CF, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {39, 0}}, "battery CV, slot writes, MIDI-in demo"},
    {V::qor102, "Qor1.0.2", 0xCFFF8F7F, 0x9CF, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {39, 0}}, "battery CV, slot writes, MIDI-in demo"},
    {V::qor10, "Qor1.0", 0xCFFF8F7F, 0x1CF, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {39, 0}}, "battery CV, MIDI-in demo"},
    {V::qor0991, "Qor0.9.9.1", 0xCFFF8F7F, 0x1CF, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {39, 0}}, "battery CV, MIDI-in demo"},
    {V::qor099, "Qor0.9.9", 0xCFFF8F7F, 0x4F, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}}, "MIDI-in demo"},
    {V::qor0981, "Qor0.9.8.1", 0xCFFF8F7F, 0xF, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}}, "MIDI-in demo"},
    {V::qor098, "Qor0.9.8", 0xCFFF8F7F, 0xF, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}}, "MIDI-in demo"},
    {V::qor097, "Qor0.9.7", 0xCFFF8F7F, 0x0, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}}, "MIDI-in demo"},
    {V::qor096, "Qor0.9.6", 0x4FFF8F7F, 0x0, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}}, "MIDI-in demo"},
    {V::qor094, "Qor0.9.4", 0x4FEF8F7F, 0x0, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}}, "MIDI-in demo"},
    {V::qor092, "Qor0.9.2", 0x0FAF8F7F, 0x0, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {8, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}}, "MIDI-in demo"},
    {V::qor09, "Qor0.9", 0x00AF8F7F, 0x0, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {8, 0}, {16, 0}, {17, 0}, {18, 0}}, "—"},
    {V::qor0823, "Qor0.8.2.3", 0x00AF8F7F, 0x0, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {8, 0}, {16, 0}, {17, 0}, {18, 0}}, "—"},
    {V::qor0822, "Qor0.8.2.2", 0x00AF8F7F, 0x0, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {8, 0}, {16, 0}, {17, 0}, {18, 0}}, "—"},
    {V::qor0821, "Qor0.8.2.1", 0x002F8F7F, 0x0, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {8, 0}, {16, 0}, {17, 0}, {18, 0}}, "—"},
    {V::qor082, "Qor0.8.2", 0x002F8F7F, 0x0, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {8, 0}, {16, 0}, {17, 0}, {18, 0}}, "—"},
    {V::qor081, "Qor0.8.1", 0x00078F7F, 0x0, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {8, 0}, {16, 0}, {17, 0}, {18, 0}}, "—"},
    {V::qor08, "Qor0.8", 0x00038F7F, 0x0, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {8, 0}, {16, 0}, {17, 0}, {18, 0}}, "—"},
    {V::qor07, "Qor0.7", 0x00008F7F, 0x0, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {8, 0}, {16, 0}, {17, 0}}, "—"},
    {V::qor061, "Qor0.6.1", 0x00000F7F, 0x0, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}}, "—"},
    {V::qor06, "Qor0.6", 0x0000077F, 0x0, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}}, "—"},
    {V::qor05, "Qor0.5", 0x0000007F, 0x0, {{1, 0}, {2, 100}, {3, 1}, {4, 0}}, "—"},
    {V::qor04, std::nullopt, 0, 0, {}, "long names"},
    {V::stock, std::nullopt, 0, 0, {}, "no long names"},
    {V::qor0821chorus, "Qor0.8.2.1", 0x00AF8F7F, 0x0, {{1, 0}, {2, 100}, {3, 1}, {4, 0}, {6, 0}, {8, 0}, {16, 0}, {17, 0}, {18, 0}}, "—"},
    {V::emberCrateStock, std::nullopt, 0, 0, {}, "no long names, EC reads"},
    {V::emberCrateQor15, "EC-Qor1.5", 0xB7778F6F, 0xABBF, {{1, 0}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0}, {32, 0}, {33, 0}, {34, 3}, {35, 3}, {37, 0}, {39, 0}, {40, 0}, {126, 2}, {41, 0}}, "exclusive FS, EC reads, battery EC, slot writes, tap from the 3rd, MIDI-in demo"},
    {V::emberCrateQor12, "EC-Qor1.2", 0xB7778F6F, 0xABBF, {{1, 0}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0}, {32, 0}, {33, 0}, {34, 3}, {35, 3}, {37, 0}, {39, 0}, {40, 0}, {126, 2}, {41, 0}}, "exclusive FS, EC reads, battery EC, slot writes, tap from the 3rd, MIDI-in demo"},
    {V::emberCrateQor116, "EC-Qor1.1.6", 0xB7778F6F, 0x2BBF, {{1, 0}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0}, {32, 0}, {33, 0}, {34, 3}, {35, 3}, {37, 0}, {39, 0}, {40, 0}, {126, 2}}, "exclusive FS, EC reads, battery EC, slot writes, tap from the 3rd, MIDI-in demo"},
    {V::emberCrateQor112, "EC-Qor1.1.2", 0xB7778F6F, 0x2BBF, {{1, 0}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0}, {32, 0}, {33, 0}, {34, 3}, {35, 3}, {37, 0}, {39, 0}, {40, 0}, {126, 2}}, "exclusive FS, EC reads, battery EC, slot writes, MIDI-in demo"},
    {V::emberCrateQor111, "EC-Qor1.1.1", 0xB7778F6F, 0x2BBF, {{1, 0}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0}, {32, 0}, {33, 0}, {34, 3}, {35, 3}, {37, 0}, {39, 0}, {40, 0}, {126, 2}}, "exclusive FS, EC reads, battery EC, slot writes, MIDI-in demo"},
    {V::emberCrateQor11, "EC-Qor1.1", 0xB7778F6F, 0x2BBF, {{1, 0}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0}, {32, 0}, {33, 0}, {34, 3}, {35, 3}, {37, 0}, {39, 0}, {40, 0}, {126, 2}}, "exclusive FS, EC reads, battery EC, slot writes, MIDI-in demo"},
    {V::emberCrateQor104, "EC-Qor1.0.4", 0xB7778F6F, 0x2BBF, {{1, 0}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0}, {32, 0}, {33, 0}, {34, 3}, {35, 3}, {37, 0}, {39, 0}, {126, 2}}, "exclusive FS, EC reads, battery EC, slot writes, MIDI-in demo"},
    {V::emberCrateQor102, "EC-Qor1.0.2", 0xB7778F6F, 0xBBF, {{1, 0}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0}, {32, 0}, {33, 0}, {34, 3}, {35, 3}, {37, 0}, {39, 0}, {126, 2}}, "exclusive FS, EC reads, battery EC, slot writes, MIDI-in demo"},
    {V::emberCrateQor10, "EC-Qor1.0", 0xB7778F6F, 0x3BF, {{1, 0}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0}, {32, 0}, {33, 0}, {34, 3}, {35, 3}, {37, 0}, {39, 0}, {126, 2}}, "exclusive FS, EC reads, battery EC, MIDI-in demo"},
    {V::emberCrateQor0991, "EC-Qor0.9.9.1", 0xB7778F6F, 0x3BF, {{1, 0}, {3, 1}, {4, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0}, {32, 0}, {33, 0}, {34, 3}, {35, 3}, {37, 0}, {39, 0}, {126, 2}}, "exclusive FS, EC reads, battery EC, MIDI-in demo"},
    {V::emberCrateQor099, "EC-Qor0.9.9", 0xB7778F67, 0x3F, {{6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0}, {32, 0}, {33, 0}, {34, 3}, {35, 3}, {37, 0}, {126, 2}, {3, 1}, {4, 0}}, "exclusive FS, EC reads, MIDI-in demo"},
    {V::emberCrateQor061, "EC-Qor0.6.1", 0xB7778F07, 0xF, {{6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0}, {32, 0}, {33, 0}, {34, 3}, {35, 3}, {37, 0}, {126, 2}}, "exclusive FS, EC reads, MIDI-in demo"},
    {V::emberCrateQor06, "EC-Qor0.6", 0xB7778F07, 0xF, {{6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0}, {32, 0}, {33, 0}, {34, 3}, {35, 3}, {37, 0}, {126, 2}}, "exclusive FS, EC reads, MIDI-in demo"},
    {V::emberCrateQor, "EC-Qor0.5", 0xB6778F07, 0x0, {{6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0}, {32, 0}, {33, 0}, {34, 3}, {35, 3}, {126, 2}}, "exclusive FS, EC reads"},
    {V::torvane2Stock, std::nullopt, 0, 0, {}, "no long names"},
    {V::torvane2Qor15, "T2-Qor1.5", 0xA7FF8F67, 0xADDF, {{3, 1}, {4, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {38, 0}, {126, 3}, {41, 0}}, "T2 load curve, battery T2, slot writes, tap from the 3rd, MIDI-in demo"},
    {V::torvane2Qor12, "T2-Qor1.2", 0xA7FF8F67, 0xADDF, {{3, 1}, {4, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {38, 0}, {126, 3}, {41, 0}}, "T2 load curve, battery T2, slot writes, tap from the 3rd, MIDI-in demo"},
    {V::torvane2Qor111, "T2-Qor1.1.1", 0xA7FF8F67, 0x2DDF, {{3, 1}, {4, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {38, 0}, {126, 3}}, "T2 load curve, battery T2, slot writes, tap from the 3rd, MIDI-in demo"},
    {V::torvane2Qor104, "T2-Qor1.0.4", 0xA7FF8F67, 0x2DDF, {{3, 1}, {4, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {38, 0}, {126, 3}}, "T2 load curve, battery T2, slot writes, MIDI-in demo"},
    {V::torvane2Qor102, "T2-Qor1.0.2", 0xA7FF8F67, 0xDDF, {{3, 1}, {4, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {38, 0}, {126, 3}}, "T2 load curve, battery T2, slot writes, MIDI-in demo"},
    {V::torvane2Qor10, "T2-Qor1.0", 0xA7FF8F67, 0x5DF, {{3, 1}, {4, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {38, 0}, {126, 3}}, "T2 load curve, battery T2, MIDI-in demo"},
    {V::torvane2Qor0991, "T2-Qor0.9.9.1", 0xA7FF8F67, 0x5DF, {{3, 1}, {4, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {38, 0}, {126, 3}}, "T2 load curve, battery T2, MIDI-in demo"},
    {V::torvane2Qor08, "T2-Qor0.8", 0xA7FF8F67, 0xF, {{3, 1}, {4, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {38, 0}, {126, 3}}, "T2 load curve, MIDI-in demo"},
    {V::torvane2Qor05, "T2-Qor0.5", 0x27ED8F67, 0xF, {{3, 1}, {4, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {22, 0}, {23, 0}, {38, 0}, {126, 3}}, "T2 load curve, MIDI-in demo"},
    {V::torvane2Qor02, "T2-Qor0.2", 0x30808D07, 0xF, {{16, 0}, {17, 0}, {18, 0}, {21, 0}, {23, 0}, {38, 0}, {126, 3}}, "T2 load curve"},
    {V::namQor, "NAM0.2", 0xCFFF8F5F, 0x19CF, {{1, 0}, {2, 100}, {4, 0}, {5, 1}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {23, 0}}, "battery CV, slot writes, store `m1l`, MIDI-in demo"},
    {V::namQorM1i, "NAM0.2", 0xCFFF8F5F, 0x19CF, {{1, 0}, {2, 100}, {4, 0}, {5, 1}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {23, 0}}, "battery CV, slot writes, store `m1i`, MIDI-in demo"},
    {V::namQorFx1, "NAM0.9.5", 0xCFFF8F5F, 0x39CF, {{1, 0}, {2, 100}, {4, 0}, {5, 1}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {23, 0}}, "battery CV, slot writes, store `m1l`, MIDI-in demo"},
    {V::namQorFx, "NAM0.9.5", 0xCFFF8F5F, 0x79CF, {{1, 0}, {2, 100}, {4, 0}, {5, 1}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {23, 0}}, "battery CV, slot writes, store `m1l`, MIDI-in demo"},
    {V::namQor100, "NAM1.0", 0xCFFF8F5F, 0x79CF, {{1, 0}, {2, 100}, {4, 0}, {5, 1}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {23, 0}, {40, 0}}, "battery CV, slot writes, store `m1l`, shed 0, MIDI-in demo"},
    {V::namQor097, "NAM0.9.7", 0xCFFF8F5F, 0x79CF, {{1, 0}, {2, 100}, {4, 0}, {5, 1}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {23, 0}, {40, 0}}, "battery CV, slot writes, store `m1l`, MIDI-in demo"},
    {V::namQor096, "NAM0.9.6", 0xCFFF8F5F, 0x79CF, {{1, 0}, {2, 100}, {4, 0}, {5, 1}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {23, 0}, {40, 0}}, "battery CV, slot writes, store `m1l`, MIDI-in demo"},
    {V::namQorShed, "NAM1.0", 0xCFFF8F5F, 0x79CF, {{1, 0}, {2, 100}, {4, 0}, {5, 1}, {6, 0}, {16, 0}, {17, 0}, {18, 0}, {21, 0}, {23, 0}, {40, 0}}, "battery CV, slot writes, store `m1l`, shed 7 / 5, MIDI-in demo"},
  };
  return kRows;
}

// A plain substring search, so a phrase also matches inside a longer one: "long names" is found in
// "no long names". Where that matters, the caller compares the whole text instead.
bool says(const std::string& other, const std::string& trait) { return other.find(trait) != std::string::npos; }

// The main load of the first DSP-load read.
double firstMainLoad(V variant) {
  // Makes its own pedal, so that this is its first load read and no earlier exchange has moved the
  // curve on. value() throws if the pedal does not answer, so call it only for firmware that
  // reports its load.
  PedalHarness h(variant);
  return parseQorDspLoad(h.reply(hexBytes("12 2B")).value()).m4;
}

TEST(QorMockVariant, EveryMembersPedalIsTheFirmwareOfTheTable) {
  // Stops the test on a missing or surplus row, before the loop indexes both lists with i.
  ASSERT_EQ(tableB().size(), kQorMockVariants.size());
  // Both curves swing with the same sine, here at one sixth. sin(1/6) is about 0.1659, which makes
  // the inner term 0.5829. The base curve then gives 0.3 + 0.7 * 0.5829, about 0.7081, and the
  // Torvane 2 curve 0.28 + 0.22 * 0.5829, about 0.4082. The 6.0 matters, since 1 / 6 in integers
  // would be 0.
  const double baseCurve = 0.3 + 0.7 * (0.5 + 0.5 * std::sin(1 / 6.0));
  const double torvane2Curve = 0.28 + 0.22 * (0.5 + 0.5 * std::sin(1 / 6.0));
  for (std::size_t i = 0; i < tableB().size(); ++i) {
    const Row& row = tableB()[i];
    SCOPED_TRACE(name(row.variant));
    // A wrong order stops the test here; otherwise later failures would be reported for the wrong
    // member.
    ASSERT_EQ(row.variant, kQorMockVariants[i]);
    auto clock = std::make_shared<VirtualClock>();
    const std::shared_ptr<MockQorPedal> pedal = create(row.variant, clock);
    const std::string& other = row.other;

    if (!row.tag) {
      EXPECT_FALSE(pedal->info());
      // Whole-text comparison on purpose: a search would also find "long names" in the stock rows,
      // which say "no long names". Of the rows without a tag, Qor 0.4 alone is expected to have
      // them.
      EXPECT_EQ(pedal->longNames(), other == "long names");
    } else {
      ASSERT_TRUE(pedal->info());
      const QorInfo& info = *pedal->info();
      EXPECT_EQ(info.version, *row.tag);
      EXPECT_EQ(info.caps, row.caps);
      EXPECT_EQ(info.caps2, row.caps2);
      EXPECT_EQ(info.settings, row.settings);
      EXPECT_EQ(info.protocolVersion, 1);
      EXPECT_EQ(info.longNameMax, 30);
      EXPECT_TRUE(pedal->longNames());
    }

    // Stays empty for firmware without a battery trait, and the pedal's model must then be empty
    // too. A row names at most one battery, so the order of the three tests does not matter.
    std::optional<QorBatteryModel> battery;
    if (says(other, "battery CV")) battery = QorBatteryModel::standard();
    if (says(other, "battery EC")) battery = QorBatteryModel::emberCrate();
    if (says(other, "battery T2")) battery = QorBatteryModel::torvane2();
    EXPECT_EQ(pedal->batteryModel(), battery);
    // The starting voltage and charge state follow the battery trait, not the family. EC-Qor0.9.9
    // is an Ember Crate without that trait, so it is expected at 3850 mV and not charging, like
    // the base pedals.
    const std::pair<int, QorCharge> charge(pedal->batteryMv(), pedal->batteryCharge());
    if (says(other, "battery EC")) {
      EXPECT_EQ(charge, std::pair(4010, QorCharge::charging));
    } else if (says(other, "battery T2")) {
      EXPECT_EQ(charge, std::pair(3700, QorCharge::none));
    } else {
      EXPECT_EQ(charge, std::pair(3850, QorCharge::none));
    }

    EXPECT_EQ(pedal->acceptsSlotWrite(), says(other, "slot writes"));
    // Counted in intervals between taps: a tempo from the third tap needs two intervals, one from
    // the second tap needs one.
    EXPECT_EQ(pedal->tapMinIntervals(), says(other, "tap from the 3rd") ? 2 : 1);
    EXPECT_EQ(pedal->exclusiveFs(), says(other, "exclusive FS"));
    EXPECT_EQ(pedal->emberCrateReads(), says(other, "EC reads"));
    EXPECT_EQ(pedal->midiMonitorDemo(), says(other, "MIDI-in demo"));

    // An assertion, because the block below uses the store. Both sides must agree, so a store on a
    // pedal whose row names none fails as well.
    ASSERT_EQ(pedal->namStore() != nullptr, says(other, "store"));
    if (pedal->namStore()) {
      EXPECT_EQ(pedal->namStore()->image(), says(other, "m1i") ? NamMockImage::m1i : NamMockImage::m1l);
      // Unset and 0 are different expectations. NAM1.0 says "shed 0" and must hold the value 0,
      // while NAM0.9.7 has no shed trait and must hold none. "shed 7 / 5" means bits 7 with a
      // period of 5.
      std::optional<int> shed;
      if (says(other, "shed 0")) shed = 0;
      if (says(other, "shed 7")) shed = 7;
      EXPECT_EQ(pedal->namStore()->shedBits, shed);
      EXPECT_EQ(pedal->namStore()->shedPeriod, says(other, "shed 7 / 5") ? 5 : 0);
    }

    // The load is read only where the firmware announces caps bit 0x100. Qor0.5, with caps 0x7F,
    // is the one tagged row that lacks it. The two curves start about 0.3 apart, so a pedal on the
    // wrong one fails clearly.
    if (row.tag && (row.caps & 0x100) != 0) {
      EXPECT_NEAR(firstMainLoad(row.variant), says(other, "T2 load curve") ? torvane2Curve : baseCurve, 1e-6);
    }
  }
}

TEST(QorMockVariant, LaunchWordsChooseTheirMember) {
  struct Case {
    // The parameter's text, or empty when it was not given. An absent, empty, "0" or "off" value
    // means no demo, in either letter case.
    std::optional<std::string> text;
    std::optional<V> expected;
  };
  // Some words lead to a member of another name: "nam" gives namQor100 and not namQor, and "091"
  // gives qor092. An unknown word falls back to qor15, so a typing mistake still starts a demo.
  const Case cases[] = {
      {"QOR1.1.6", V::qor116}, {"", std::nullopt},      {"off", std::nullopt}, {"OFF", std::nullopt},
      {"0", std::nullopt},     {std::nullopt, std::nullopt}, {"banana", V::qor15}, {"nam", V::namQor100},
      {"nam-ir", V::namQorFx}, {"ec02", V::emberCrateQor},  {"0821c", V::qor0821chorus}, {"t2", V::torvane2Stock},
      {"091", V::qor092},      {"Stock", V::stock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    EXPECT_EQ(qorMockVariantFromQuery(c.text), c.expected);
  }
}

TEST(QorMockVariant, EveryWordBelongsToOneMemberAndEveryMemberHasItsTexts) {
  // Shared by all members, so a word used twice fails whether the repeat is in one member's list
  // or in two.
  std::set<std::string> seen;
  for (const V variant : kQorMockVariants) {
    SCOPED_TRACE(name(variant));
    EXPECT_FALSE(label(variant).empty());
    EXPECT_FALSE(description(variant).empty());
    EXPECT_FALSE(queryWords(variant).empty());
    for (const std::string& word : queryWords(variant)) {
      EXPECT_TRUE(seen.insert(word).second) << word;
      // Goes back from the word to the member. This also bars "0" and "off" as words, since those
      // select no member at all.
      EXPECT_EQ(qorMockVariantFromQuery(word), variant) << word;
    }
  }
  // The name carries the type in front, and it is what the traces in these tests print.
  EXPECT_EQ(name(V::qor0821chorus), "QorMockVariant.qor0821chorus");
  EXPECT_EQ(label(V::stock), "Stock V1.3.3");
  EXPECT_EQ(label(V::namQorShed), "NAM Qor CPU protection");
  EXPECT_EQ(description(V::qor04), "Qor 0.4 (long names, no 12 2A)");
}

TEST(QorMockVariant, FamiliesOfTheMembers) {
  int torvanes = 0;
  int emberCrates = 0;
  for (const V variant : kQorMockVariants) {
    const std::shared_ptr<MockQorPedal> pedal = create(variant, std::make_shared<VirtualClock>());
    // Worked out from what the pedal announces, not from the variant, so it can be checked against
    // the torvane2 and emberCrate predicates. In the table, Ember Crate firmware announces setting
    // 126 as 2, Torvane 2 firmware announces it as 3, and the others leave it out.
    std::optional<DeviceModel> family = qorAnnouncedFamily(pedal->info());
    if (torvane2(variant)) {
      // Counted before the info check, so stock pedals are in the total although they announce no
      // family.
      ++torvanes;
      if (pedal->info()) {
        EXPECT_EQ(family, DeviceModel::torvane2) << name(variant);
      }
    }
    if (emberCrate(variant)) {
      ++emberCrates;
      if (pedal->info()) {
        EXPECT_EQ(family, DeviceModel::emberCrate) << name(variant);
      }
    }
    // The NAM pedals come through here too: they belong to neither special family and must be
    // announced as cinderVane.
    if (!torvane2(variant) && !emberCrate(variant) && pedal->info()) {
      EXPECT_EQ(family, DeviceModel::cinderVane) << name(variant);
    }
  }
  // Each total includes one stock member: ten Torvane 2 and fourteen Ember Crate firmwares
  // announce themselves. Adding a member to either family means raising its number.
  EXPECT_EQ(torvanes, 11);
  EXPECT_EQ(emberCrates, 15);
}

TEST(QorMockVariant, CapabilityGettersReadTheFamilyAsWellAsTheBits) {
  auto clock = std::make_shared<VirtualClock>();
  const auto ec = create(V::emberCrateQor0991, clock);
  // The bits are hexadecimal. This firmware's caps2 is 0x3BF, which holds 0x200, while its caps,
  // 0xB7778F6F, lacks 0x800000. Testing the caps bit alone would therefore answer false.
  EXPECT_TRUE(ec->chorusStereo()) << "caps2 bit 200 on the Ember Crate, without caps bit 800000";
  EXPECT_TRUE(ec->cvFxModels());
  EXPECT_FALSE(ec->ecDelays());
  EXPECT_TRUE(ec->tunerA4Saved());
  // Qor0.9.7 has a caps2 of 0, and it gives the opposite answers to the Ember Crate on ecDelays,
  // cvFxModels and tunerA4Saved.
  const auto cv = create(V::qor097, clock);
  EXPECT_TRUE(cv->ecDelays());
  EXPECT_FALSE(cv->cvFxModels());
  EXPECT_FALSE(cv->tunerA4Saved());
  // Its caps2 is 0x5DF, which has both 0x100 and 0x10. T2-Qor0.8 below has 0xF, with neither of
  // them, and so answers false.
  const auto t2 = create(V::torvane2Qor0991, clock);
  EXPECT_TRUE(t2->midiUnified()) << "caps2 100 and, on the Torvane 2, 10";
  EXPECT_FALSE(create(V::torvane2Qor08, clock)->midiUnified());
  // NAM1.0 must report no tempo feature of any version. Its caps differ from those of Qor1.5 in
  // one bit, 0x20, which the NAM firmware lacks.
  const auto nam = create(V::namQor100, clock);
  EXPECT_FALSE(nam->tapTempo());
  EXPECT_FALSE(nam->tempoV2());
  EXPECT_FALSE(nam->tempoV3());
  EXPECT_TRUE(create(V::qor15, clock)->tempoV3());
  const auto stock = create(V::stock, clock);
  // A pedal that announces nothing must answer false to each getter. The list is evaluated before
  // the loop starts, so a failure does not say which getter was true.
  for (const bool cap : {stock->presetOrder(), stock->scenes(), stock->globalEq(), stock->battery(),
                         stock->tunerLive(), stock->midiV2(), stock->stomp(), stock->backupReadBack(),
                         stock->chorusStereo(), stock->ecDelays(), stock->tunerA4Saved()}) {
    EXPECT_FALSE(cap);
  }
}

TEST(QorMockVariant, TheHomeLayoutComesBeforeTheFamilySetting) {
  auto clock = std::make_shared<VirtualClock>();
  // Builds a new pedal on each call and returns a copy of its settings, which outlives that pedal.
  // It dereferences the info, so it must not be given a variant that announces none.
  const auto settings = [&](V variant) { return create(variant, clock)->info()->settings; };
  EXPECT_EQ(settings(V::qor11).back(), (std::pair<int, int>{40, 0}));
  // Setting 40 stands before the family setting 126, so it cannot simply be appended to the list.
  // The base family has no 126, and there 40 comes last.
  const auto ec11 = settings(V::emberCrateQor11);
  EXPECT_EQ(std::vector(ec11.end() - 2, ec11.end()), (std::vector<std::pair<int, int>>{{40, 0}, {126, 2}}));
  // Setting 41, which EC-Qor1.2 announces and EC-Qor1.1 does not, goes behind 126 instead.
  const auto ec12 = settings(V::emberCrateQor12);
  EXPECT_EQ(std::vector(ec12.end() - 2, ec12.end()), (std::vector<std::pair<int, int>>{{126, 2}, {41, 0}}));
  auto pedal = create(V::stock, clock);
  // Adding the home layout to a pedal without info must leave it without, not create an info for
  // it.
  pedal->withHomeLayout();
  EXPECT_FALSE(pedal->info());
}

}  // namespace
}  // namespace zumbralo
