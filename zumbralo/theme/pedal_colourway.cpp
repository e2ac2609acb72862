/*
 * Holds the fixed table of pedal colourways, finds one by its id and works out how a colour looks
 * through a translucent shell. The table is built on the first call of `all` and then shared, and
 * `byId` returns references into it. `visible` relies on the mixing functions of the colour code
 * and on the row's opacity and tint.
 */
#include "zumbralo/theme/pedal_colourway.h"

namespace zumbralo {
namespace {

// What a translucent shell is darkened toward.
constexpr Colour kTintBackdrop{0xFF2C3A33};

constexpr Colour c(std::uint32_t argb) { return Colour(argb); }

// Rows fill the struct by position, in the order its fields are declared, ending with opacity and
// tint. Two swapped colours still compile, so a change to the field order must be made in each row
// too. The purple row has to stay first, because `byId` falls back to the front of the list.
std::vector<PedalColourway> makeAll() {
  return {
      {"purple", "Purple", c(0xFF795FB8), c(0xFF8F72C4), c(0xFF5E4794), c(0xFF7A60B9), c(0xFF6F55AD),
       c(0x42FFFFFF), c(0x8C281250), c(0xFFF0962E), c(0xFFB2EA0D), c(0xFFC6F43F), c(0xFF8EBC08),
       c(0xFF5A4390), c(0x6B3C5A00), c(0xFFA8DF36), c(0xFFC4F060), c(0xFF7CAB1C), c(0xFFA3D932),
       c(0xFFBFEE5A), c(0xFF795FB8), c(0xFFB2EA0D), 1.0, 0.0},
      {"graphite", "Graphite black", c(0xFF3A3D42), c(0xFF575B62), c(0xFF232529), c(0xFF3B3E43),
       c(0xFF34373C), c(0x33FFFFFF), c(0x8C000000), c(0xFFE9E9EA), c(0xFF18181A), c(0xFF2C2D30),
       c(0xFF0B0B0C), c(0xFF050506), c(0x29FFFFFF), c(0xFF18181A), c(0xFF3A3B3F), c(0xFF050506),
       c(0xFF101012), c(0xFF26272A), c(0xFF3A3D42), c(0xFF141414), 1.0, 0.0},
      {"clear-white", "Clear white", c(0xFFDFE1E5), c(0xFFFBFCFD), c(0xFFB3B7BE), c(0xFFE6E8EC),
       c(0xFFD8DBE0), c(0xCCFFFFFF), c(0x595A606E), c(0xFF7D838D), c(0xFFF4F5F6), c(0xFFFFFFFF),
       c(0xFFCFD2D7), c(0xFFAEB2B9), c(0x29000000), c(0xFFECEEF0), c(0xFFFFFFFF), c(0xFFC2C6CC),
       c(0xFFF3F4F6), c(0xFFFFFFFF), c(0xFFE4E6EA), c(0xFFF7F7F7), 0.8, 0.55},
      {"cream", "Cream", c(0xFFE8D8BF), c(0xFFF6EAD6), c(0xFFC4AE8C), c(0xFFE9DAC2), c(0xFFDFCDB1),
       c(0x99FFFFFF), c(0x59785A32), c(0xFF8C6A45), c(0xFFF8F5EE), c(0xFFFFFFFF), c(0xFFDDD4C4),
       c(0xFFC7B493), c(0x33503C1E), c(0xFFD9C6A5), c(0xFFEFE2C8), c(0xFFB29B74), c(0xFFDCCAA9),
       c(0xFFECDFC4), c(0xFFE8D8BF), c(0xFFF8F5EE), 1.0, 0.0},
      {"clear-black", "Clear black", c(0xFF2A2B30), c(0xFF4D4F57), c(0xFF141518), c(0xFF2C2D33),
       c(0xFF232429), c(0x38FFFFFF), c(0x80000000), c(0xFFE6E6E8), c(0xFF26272B), c(0xFF3B3C42),
       c(0xFF121315), c(0xFF09090A), c(0x33FFFFFF), c(0xFF232428), c(0xFF44464D), c(0xFF0E0E10),
       c(0xFF1D1E22), c(0xFF33353A), c(0xFF2A2B30), c(0xFF45474E), 0.78, 0.7},
      {"clear-lime", "Clear lime", c(0xFFD6F06A), c(0xFFECFCA6), c(0xFFA7C23A), c(0xFFD8F170),
       c(0xFFC9E45A), c(0x99FFFFFF), c(0x59506E00), c(0xFF4F6A00), c(0xFFF2F8DC), c(0xFFFFFFFF),
       c(0xFFD3E2A4), c(0xFF9FB93A), c(0x403C5000), c(0xFFCDE85A), c(0xFFE6F99A), c(0xFF9CB636),
       c(0xFFD3EC66), c(0xFFE8F9A4), c(0xFFD6F06A), c(0xFFF3F8DE), 0.8, 0.5},
      {"cream-brown", "Cream & brown", c(0xFFF1EAD9), c(0xFFFBF7EE), c(0xFFCFC3A8), c(0xFFF2EBDB),
       c(0xFFE8DFCB), c(0xB3FFFFFF), c(0x4D785A32), c(0xFF9C4A3A), c(0xFF9C4A3A), c(0xFFB9614E),
       c(0xFF77321F), c(0xFFD2C5A8), c(0x59FFE6D2), c(0xFF9C4A3A), c(0xFFBF6A56), c(0xFF6E2C1C),
       c(0xFFA04E3D), c(0xFFB8604C), c(0xFFF1EAD9), c(0xFF9C4A3A), 1.0, 0.0},
  };
}

}  // namespace

const std::vector<PedalColourway>& PedalColourway::all() {
  // Built once and never changed, so references to its rows stay valid while the program runs.
  static const std::vector<PedalColourway> colourways = makeAll();
  return colourways;
}

const PedalColourway& PedalColourway::byId(std::optional<std::string_view> id) {
  const auto& list = all();
  if (id) {
    for (const PedalColourway& w : list) {
      if (w.id == *id) return w;
    }
  }
  return list.front();
}

Colour PedalColourway::visible(Colour colour) const {
  if (opacity >= 1.0) return colour;
  // For clear-white, shell red 223 goes 0.55 of the way to 44 and becomes 125. Face red 230 at
  // opacity 0.8 over that gives 184 + 25 = 209.
  const Colour backdrop = lerp(shell, kTintBackdrop, tint);
  // The colour's own alpha is replaced by the shell's opacity, and the result is opaque because
  // the backdrop is.
  return alphaBlend(colour.withOpacity(opacity), backdrop);
}

}  // namespace zumbralo
