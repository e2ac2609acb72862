/*
 * Compares preset records after decoding them with `QorPresetRecord`, in two ways that share
 * `sameValue` and `hex`-style helpers but no state. `qorRecordDiff` collects field differences
 * through `fieldLines` into a capped `Lines`, and turns to raw bytes only if that leaves nothing
 * to report. `namSameStoredPreset` gives a yes or no: it sends each block through `played`, so
 * that delays and reverbs are compared after conversion. In both, a record that fails with
 * `FormatError` becomes part of the result and not an exception.
 */
#include "zumbralo/model/nam_record_compare.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "zumbralo/model/nam_records.h"
#include "zumbralo/model/qor_preset_record.h"

namespace zumbralo {
namespace {

constexpr std::size_t kMaxLines = 24;

std::string hex(unsigned long long v) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", v);
  return text;
}

std::string orderText(const std::vector<int>& order) {
  std::string s = "[";
  for (std::size_t i = 0; i < order.size(); ++i) s += (i ? ", " : "") + std::to_string(order[i]);
  return s + "]";
}

// NaN never equals itself, so without the second test a record holding one would differ from its
// own copy. 0.0 and -0.0 count as equal.
bool sameValue(double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); }

// Strips spaces only. The early return covers empty and all-blank names, for which `substr` would
// throw on `npos`.
std::string trimBlanks(const std::string& s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

struct Lines {
  std::vector<std::string> out;
  void add(std::string line) {
    // Lines past the limit are dropped silently, so callers can add without counting.
    if (out.size() < kMaxLines) out.push_back(std::move(line));
  }
};

void fieldLines(Lines& lines, const QorPresetRecord& a, const QorPresetRecord& b) {
  if (a.name() != b.name()) lines.add("name \"" + a.name() + "\" != \"" + b.name() + "\"");
  if (a.volume() != b.volume()) lines.add("volume " + std::to_string(a.volume()) + " != " + std::to_string(b.volume()));
  if (a.bpm() != b.bpm()) lines.add("bpm " + std::to_string(a.bpm()) + " != " + std::to_string(b.bpm()));
  if (a.onMask() != b.onMask()) lines.add("on/off 0x" + hex(a.onMask()) + " != 0x" + hex(b.onMask()));
  if (a.order() != b.order()) lines.add("order " + orderText(a.order()) + " != " + orderText(b.order()));
  if (a.fs1Mask() != b.fs1Mask() || a.fs2Mask() != b.fs2Mask()) {
    lines.add("stomp " + std::to_string(a.fs1Mask()) + "/" + std::to_string(a.fs2Mask()) + " != " +
              std::to_string(b.fs1Mask()) + "/" + std::to_string(b.fs2Mask()));
  }
  for (int i = 0; i < 10; ++i) {
    const std::size_t block = static_cast<std::size_t>(i);
    if (a.ids()[block] != b.ids()[block]) {
      lines.add("module " + std::to_string(i) + " id 0x" + hex(a.ids()[block]) + " != 0x" + hex(b.ids()[block]));
    }
    for (int j = 0; j < 8; ++j) {
      const double x = a.param(i, j);
      const double y = b.param(i, j);
      if (sameValue(x, y)) continue;
      // Value 1 of block 7 at 400 against 350 reads "module 7 #1 400.0 != 350.0".
      lines.add("module " + std::to_string(i) + " #" + std::to_string(j) + " " + namDiffNumber(x) + " != " +
                namDiffNumber(y));
    }
  }
}

std::optional<QorPresetRecord> decoded(std::span<const unsigned char> bytes) {
  try {
    return QorPresetRecord::decode(bytes);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// A block's id and values as the edition plays them.
NamBlockValues played(const QorPresetRecord& r, int block) {
  // The values lie in one array, eight to a block, so block 7 starts at index 56.
  const std::span<const double> values = std::span<const double>(r.params()).subspan(static_cast<std::size_t>(8 * block), 8);
  const std::uint32_t id = r.ids()[static_cast<std::size_t>(block)];
  // Both records of a comparison pass through here. A NAM delay keeps its id, so a read-back that
  // is already converted still matches a written record that is not.
  if (block == 7) return namDlyLegacy(id, values);
  if (block == 8) return namRvbLegacy(id, values);
  return {id, {values.begin(), values.end()}};
}

}  // namespace

// Takes the shortest scientific text from `to_chars`, splits it into digits and exponent, and sets
// the point again by size.
std::string namDiffNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Catches -0.0 too, which therefore prints without its sign.
  if (value == 0) return "0.0";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string text(buffer, result.ptr);
  // d.ddde±x: the digits and where the point goes after the first digit.
  const bool negative = text[0] == '-';
  const std::size_t ePos = text.find('e');
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < ePos; ++i) {
    if (text[i] != '.') digits.push_back(text[i]);
  }
  const int exponent = std::stoi(text.substr(ePos + 1));
  const int k = static_cast<int>(digits.size());
  // The number of digits before the point: 12.5 arrives as 1.25e+01, so the digits are "125" and n
  // is 2.
  const int n = exponent + 1;
  std::string out = negative ? "-" : "";
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e21 || magnitude < 1e-6) {
    out += digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += std::string("e") + (exponent < 0 ? "-" : "+") + std::to_string(std::abs(exponent));
  } else if (k <= n) {
    // 1200 has digits "12" and n = 4, so two zeros are added: "1200.0".
    out += digits + std::string(static_cast<std::size_t>(n - k), '0') + ".0";
  } else if (n > 0) {
    out += digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
  } else {
    // 0.00125 has digits "125" and n = -2, which gives "0.", two zeros and the digits.
    out += "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  }
  return out;
}

std::vector<std::string> qorRecordDiff(std::span<const unsigned char> a, std::span<const unsigned char> b) {
  Lines lines;
  if (a.size() != b.size()) lines.add("length " + std::to_string(a.size()) + " != " + std::to_string(b.size()));
  try {
    const QorPresetRecord ra = QorPresetRecord::decode(a);
    const QorPresetRecord rb = QorPresetRecord::decode(b);
    fieldLines(lines, ra, rb);
  } catch (const FormatError& e) {
    lines.add(std::string("not a record: ") + e.what());
  }
  // Unequal lengths and failed decoding have already left a line, so the byte pass runs only on
  // records of equal length whose fields all agree.
  if (lines.out.empty()) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) lines.add("byte " + std::to_string(i) + " 0x" + hex(a[i]) + " != 0x" + hex(b[i]));
    }
  }
  return lines.out;
}

// The order of the arguments matters, because the enable bits of `b` decide whether delay and
// reverb count. Tempo, chain order, stomp masks and blocks 1 and 6 are not compared.
bool namSameStoredPreset(std::span<const unsigned char> a, std::span<const unsigned char> b) {
  const std::optional<QorPresetRecord> ra = decoded(a);
  const std::optional<QorPresetRecord> rb = decoded(b);
  if (!ra || !rb) return false;
  if (trimBlanks(ra->name()) != trimBlanks(rb->name()) || ra->volume() != rb->volume()) return false;
  // Block 3 takes part here by its enable bit alone; the loop over ids and values leaves it out.
  for (int block : {0, 2, 4, 5, 7, 8, 9, 3}) {
    const std::uint32_t bit = 1u << block;
    if ((ra->onMask() & bit) != (rb->onMask() & bit)) return false;
  }
  for (int block : {0, 2, 4, 5, 7, 8, 9}) {
    // The bits were found equal above, so a block that is off in `b` is off in `a` as well.
    if ((block == 7 || block == 8) && (rb->onMask() & (1u << block)) == 0) continue;
    const NamBlockValues x = played(*ra, block);
    const NamBlockValues y = played(*rb, block);
    if (x.first != y.first || x.second.size() != y.second.size()) return false;
    for (std::size_t i = 0; i < x.second.size(); ++i) {
      if (!sameValue(x.second[i], y.second[i])) return false;
    }
  }
  return true;
}

}  // namespace zumbralo
