/*
 * Holds the two fixed families of screen themes, stock with ids 0 to 5 and NAM with ids 100 to
 * 107, and answers lookups by id. Each family is built on its first use and kept, so `byId` can
 * hand out references. An id is turned straight into a position in its table, which ties the order
 * of the rows to their ids. `module` then picks one of a theme's module colours and accepts an
 * index outside the list.
 */
#include "zumbralo/theme/screen_theme.h"

#include <algorithm>
#include <initializer_list>

namespace zumbralo {
namespace {

constexpr Colour c(std::uint32_t argb) { return Colour(argb); }

// Adds full alpha so that the module lists can be written in six digits: 0x3C70FF becomes
// 0xFF3C70FF.
std::vector<Colour> opaque(std::initializer_list<std::uint32_t> rgbs) {
  std::vector<Colour> colours;
  for (std::uint32_t rgb : rgbs) colours.emplace_back(0xFF000000 | rgb);
  return colours;
}

// Each row must stand at the position its id names, since `byId` uses the id as the index. Row 0
// is also the fallback for unknown ids. Every stock row lists ten module colours and repeats its
// background as the last colour.
std::vector<ScreenTheme> makeStock() {
  return {
      {0, "default", "Default", c(0xFF000000), c(0xFFFFFFFF), c(0xFF002E31), c(0xFF4AAE5A), c(0xFFA5C78C),
       c(0xFF00FCAC), c(0xFFFC9000),
       opaque({0xFFFFFF, 0x3C70FF, 0xFF3636, 0xFF6C37, 0xFFC53F, 0x2CFF56, 0x43FDDE, 0x1ABDFF, 0xAC2FFF, 0xFC9000}),
       c(0xFF00FCAC), c(0xFF000000)},
      {1, "amber-crt", "Amber CRT", c(0xFF0A0600), c(0xFFFFBF40), c(0xFF3A2800), c(0xFF6B4800), c(0xFF8A6010),
       c(0xFFFFD060), c(0xFFFF6A00),
       opaque({0xFFB000, 0xFFB000, 0xFFB000, 0xFFB000, 0xFFB000, 0xFFB000, 0xFFB000, 0xFFB000, 0xFFB000, 0xFFB000}),
       c(0xFFFFB000), c(0xFF0A0600)},
      {2, "tube-amp", "Tube Amp", c(0xFF1B120C), c(0xFFF2E2C4), c(0xFF3A2A1A), c(0xFF6A5A46), c(0xFF86745C),
       c(0xFFF5C66A), c(0xFFD9534F),
       opaque({0xF2E2C4, 0xC8A46E, 0xD9534F, 0xE08A3C, 0xF2C14E, 0x9FBF6A, 0xB8D8BE, 0x8FB3C9, 0xB48EAD, 0xE8A33D}),
       c(0xFFE8A33D), c(0xFF1B120C)},
      {3, "synthwave", "Synthwave", c(0xFF0D0221), c(0xFFEFE9FF), c(0xFF2A1250), c(0xFF4E3F80), c(0xFF6A5AA0),
       c(0xFF01FFC3), c(0xFFFF9E00),
       opaque({0xEFE9FF, 0x7B2FF7, 0xFF2A6D, 0xFF6EC7, 0xF9F871, 0x05D9E8, 0x01FFC3, 0x00B3FF, 0xC724B1, 0xFF9E00}),
       c(0xFFFF2A6D), c(0xFF0D0221)},
      {4, "stage-hi-contrast", "Stage Hi-Contrast", c(0xFF000000), c(0xFFFFFFFF), c(0xFF303030), c(0xFF5A5A5A),
       c(0xFF7A7A7A), c(0xFFFFFF00), c(0xFFFF8000),
       opaque({0xFFFFFF, 0x00A2FF, 0xFF0000, 0xFF8000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x00A2FF, 0xFF00FF, 0xFF8000}),
       c(0xFFFFFF00), c(0xFF000000)},
      {5, "moss-lcd", "Moss LCD", c(0xFF0F380F), c(0xFF9BBC0F), c(0xFF306230), c(0xFF306230), c(0xFF306230),
       c(0xFF9BBC0F), c(0xFF8BAC0F),
       opaque({0x9BBC0F, 0x9BBC0F, 0x9BBC0F, 0x9BBC0F, 0x9BBC0F, 0x9BBC0F, 0x9BBC0F, 0x9BBC0F, 0x9BBC0F, 0x9BBC0F}),
       c(0xFF9BBC0F), c(0xFF0F380F)},
  };
}

// The NAM edition's themes use one colour for accent, highlight and glow.
ScreenTheme nam(int id, const char* key, const char* name, std::uint32_t background, std::uint32_t ink,
                std::uint32_t panel, std::uint32_t line, std::uint32_t dim, std::uint32_t accent,
                std::vector<Colour> modules) {
  // The background goes in twice, the second time as the last colour, as the stock rows do. The
  // module list is taken by value and moved, so it is not copied again here.
  return {id, key, name, c(background), c(ink), c(panel), c(line), c(dim), c(accent), c(accent),
          std::move(modules), c(accent), c(background)};
}

// Ids run on from 100 without a gap, because `byId` subtracts 100 to get the index. These rows
// list eleven module colours, one more than the stock ones, so index 10 has a colour of its own
// only here.
std::vector<ScreenTheme> makeNam() {
  return {
      nam(100, "nam-black", "Black", 0xFF000000, 0xFFFFFFFF, 0xFF685826, 0xFF7A7D84, 0xFF5A5C62, 0xFFFFCF3A,
          opaque({0x6A5CFF, 0xFFCF3A, 0x8CFF35, 0xFFCF3A, 0xD9A066, 0xFF8A3D, 0xFFCF3A, 0x3AD6FF, 0xFF5CA8,
                  0xFFCF3A, 0xFFFFFF})),
      nam(101, "nam-gray", "Gray", 0xFF0B0C0E, 0xFFECEEF2, 0xFF5D6168, 0xFF8B909A, 0xFF646870, 0xFFC3CCD8,
          opaque({0x9AA6B6, 0xC3CCD8, 0xC9D2DE, 0xFFFFFF, 0xA3ACB9, 0x8C97A6, 0xC3CCD8, 0xB0BCCB, 0xDDE3EA,
                  0xFFFFFF, 0xECEEF2})),
      nam(102, "nam-t-white", "T White", 0xFF05070A, 0xFFF4F8FC, 0xFF496073, 0xFF7F8B99, 0xFF58626E, 0xFF9FD8FF,
          opaque({0xCFE9FF, 0x9FD8FF, 0x9FD8FF, 0xFFFFFF, 0xA9D0EA, 0xB4DCF5, 0x9FD8FF, 0x8FC8F0, 0xE0F1FF,
                  0xFFFFFF, 0xF4F8FC})),
      nam(103, "nam-pink", "Pink", 0xFF120A06, 0xFFFFE8D4, 0xFF75513C, 0xFFA07C64, 0xFF755845, 0xFFFFB48A,
          opaque({0xFFD2B2, 0xFFB48A, 0xFFB48A, 0xFFE8D4, 0xE88C6C, 0xF39A78, 0xFFB48A, 0xFFC49E, 0xFFDCC4,
                  0xFFE8D4, 0xFFE8D4})),
      nam(104, "nam-purple", "Purple", 0xFF0E0726, 0xFFF3FFD2, 0xFF575B48, 0xFF9A8ACB, 0xFF6A589E, 0xFFB7E33A,
          opaque({0x9478FF, 0xB7E33A, 0xB7E33A, 0xD9FF6C, 0x8A6CF0, 0xA98FFF, 0xB7E33A, 0xC9B8FF, 0xE3FF9A,
                  0xD9FF6C, 0xF3FFD2})),
      nam(105, "nam-t-black", "T Black", 0xFF000000, 0xFFFFFFFF, 0xFF395D69, 0xFF81858D, 0xFF5A5D64, 0xFF7FE2FF,
          opaque({0x7FE2FF, 0x7FE2FF, 0xA7F0FF, 0xFFFFFF, 0x4FA8C8, 0x5FB8D8, 0x7FE2FF, 0x9FE8FF, 0xC8F6FF,
                  0xFFFFFF, 0xFFFFFF})),
      nam(106, "nam-t-green", "T Green", 0xFF071003, 0xFFECFF9E, 0xFF57731A, 0xFF8AA64A, 0xFF5C782E, 0xFFC9F13C,
          opaque({0xC9F13C, 0xC9F13C, 0x9FE23A, 0xECFF9E, 0x8FCF2E, 0xD8EF6C, 0xC9F13C, 0xB5EA4A, 0xE0FF80,
                  0xECFF9E, 0xECFF9E})),
      nam(107, "nam-red-white", "Red White", 0xFF120605, 0xFFF6ECDC, 0xFF6D2F2A, 0xFFA8877A, 0xFF79564D,
          0xFFE3665B,
          opaque({0xE3665B, 0xE3665B, 0xCFA77C, 0xF6ECDC, 0xA8382F, 0xB8463E, 0xE3665B, 0xD98C6A, 0xEFD6C0,
                  0xF6ECDC, 0xF6ECDC})),
  };
}

}  // namespace

const std::vector<ScreenTheme>& ScreenTheme::stockThemes() {
  // Initialised on the first call and constant afterwards, so the references that `byId` returns
  // do not dangle.
  static const std::vector<ScreenTheme> themes = makeStock();
  return themes;
}

const std::vector<ScreenTheme>& ScreenTheme::namThemes() {
  static const std::vector<ScreenTheme> themes = makeNam();
  return themes;
}

const ScreenTheme& ScreenTheme::byId(std::optional<int> id) {
  // Id 103 gives index 3, the pink theme. The bounds are written out here and not taken from the
  // table, so a row added to `makeNam` is reached only once 107 is raised too; the same holds for
  // the 5 below.
  if (id && *id >= 100 && *id <= 107) return namThemes()[static_cast<std::size_t>(*id - 100)];
  if (id && *id >= 0 && *id <= 5) return stockThemes()[static_cast<std::size_t>(*id)];
  // No id and ids outside both ranges, such as -1 or 42, end here with the default theme.
  return stockThemes().front();
}

Colour ScreenTheme::module(int i) const {
  // Must come before the clamp: an empty list would make its upper bound -1, below the lower bound
  // of 0, which std::clamp does not allow.
  if (modules.empty()) return glow;
  // The size is turned into an int before 1 is taken off, so a negative index compares as
  // negative. With ten colours, -3 gives the first and 12 gives the last, at index 9.
  return modules[static_cast<std::size_t>(std::clamp(i, 0, static_cast<int>(modules.size()) - 1))];
}

}  // namespace zumbralo
