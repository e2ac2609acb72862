/*
 * Builds two fixed tables of looks, one for amps and one for cabinets, and finds an entry by its
 * id. makeSkins lists the amps: ampColourway expands ten colours to a full PedalColourway, and
 * skin joins it with the covering, trim and textures. Each table is built at the first call of its
 * all() and stays unchanged, so the addresses that byId hands out hold for the whole run. Colours
 * are passed as plain 32-bit numbers with alpha in the top byte, so the compiler cannot notice two
 * swapped arguments.
 */
#include "zumbralo/theme/amp_skin.h"

#include <algorithm>

namespace zumbralo {
namespace {

// A skin's colourway from the ten colours that set it apart; the rest follow from them. The
// "amp_" prefix keeps its themes apart from the pedal colourways' in the theme cache.
PedalColourway ampColourway(const std::string& name, std::uint32_t cap, std::uint32_t capHi, std::uint32_t accent,
                            std::uint32_t knob, std::uint32_t knobHi, std::uint32_t knobLo, std::uint32_t face,
                            std::uint32_t shell, std::uint32_t label, std::uint32_t well) {
  PedalColourway c;
  c.id = "amp_" + name;
  c.name = name;
  // Two values fill seven members, which shapes the edge gradient an AppTheme makes of them: it
  // runs from the face colour at the top to the shell colour at the 0.18 stop and is flat below.
  // For tweed that is 0xFFCFCFCF to 0xFFB9B9B9.
  c.shell = c.shellLo = c.face2 = Colour(shell);
  c.shellHi = c.face = c.swatch = Colour(face);
  // The veils are the same for every skin: alpha 0x33 is 51 of 255, a 20 % white; the divider's
  // 0x66 is a 40 % black and the shade's 0x40 about 25 %.
  c.sheen = Colour(0x33FFFFFF);
  c.divider = Colour(0x66000000);
  c.label = Colour(label);
  c.accent = c.swatchDot = Colour(accent);
  // Derived a fifth of the way toward white and black, so a new accent for a skin carries its
  // lighter and darker forms along.
  c.accentHi = lerp(Colour(accent), kWhite, 0.2);
  c.accentLo = lerp(Colour(accent), kBlack, 0.2);
  c.well = Colour(well);
  c.shade = Colour(0x40000000);
  c.knob = Colour(knob);
  c.knobHi = Colour(knobHi);
  c.knobLo = Colour(knobLo);
  c.cap = Colour(cap);
  c.capHi = Colour(capHi);
  c.opacity = 1;
  c.tint = 0;
  return c;
}

AmpSkin skin(const std::string& id, std::uint32_t tolex, std::uint32_t trim, std::uint32_t nameColour,
             AmpTexture tolexTexture, AmpTexture panelTexture, std::optional<std::uint32_t> band,
             PedalColourway colourway) {
  AmpSkin s;
  s.id = id;
  s.tolex = Colour(tolex);
  s.trim = Colour(trim);
  s.nameColour = Colour(nameColour);
  s.colourway = std::move(colourway);
  s.tolexTexture = tolexTexture;
  s.panelTexture = panelTexture;
  // Left unset, bandColour answers the trim instead; for tweed that is 0xFF5A3D1C.
  if (band) s.band = Colour(*band);
  return s;
}

std::vector<AmpSkin> makeSkins() {
  using T = AmpTexture;
  // Each name stands twice below, as the skin's id and as the colourway's name. The two must
  // match, or the colourway's id is no longer "amp_" plus the skin's. A name must also not repeat:
  // AppTheme::of tells colourways apart by id alone and would give the second one the theme of the
  // first.
  std::vector<AmpSkin> skins;
  // The one skin with a textured covering; the others pass plain there.
  skins.push_back(skin("tweed", 0xFFC9A96B, 0xFF5A3D1C, 0xFF3B2414, T::tweed, T::plain, std::nullopt,
                       ampColourway("tweed", 0xFF3B2414, 0xFF5A3A22, 0xFF8A3B2E, 0xFF3B2414, 0xFF5A3A22, 0xFF22140A, 0xFFCFCFCF,
                          0xFFB9B9B9, 0xFF3B2414, 0xFFA9A9A9)));
  skins.push_back(skin("blackface", 0xFF151515, 0xFF9AA0A6, 0xFFE8E2D0, T::plain, T::plain, std::nullopt,
                       ampColourway("blackface", 0xFF111111, 0xFF2A2A2A, 0xFF3FA9F5, 0xFFD9D9D9, 0xFFF0F0F0, 0xFFA8A8A8,
                          0xFF1B1B1B, 0xFF141414, 0xFFF2F2F2, 0xFF2A2A2A)));
  skins.push_back(skin("vox", 0xFF151210, 0xFFEFE6CF, 0xFFEFE6CF, T::plain, T::plain, std::nullopt,
                       ampColourway("vox", 0xFFEFE6CF, 0xFFFFF8E6, 0xFF8B1E1E, 0xFFEFE6CF, 0xFFFFF8E6, 0xFFC9BD9F, 0xFFB87333,
                          0xFF9C5F28, 0xFF2B1608, 0xFF8A5526)));
  skins.push_back(skin("jc", 0xFF111111, 0xFF8B8F94, 0xFFE6E8EA, T::plain, T::plain, std::nullopt,
                       ampColourway("jc", 0xFF2A2A2A, 0xFF444444, 0xFF2F6DB5, 0xFF1A1A1A, 0xFF3A3A3A, 0xFF050505, 0xFFC8CBCF,
                          0xFFB3B6BA, 0xFF111111, 0xFF9FA3A8)));
  skins.push_back(skin("brit", 0xFF0E0D0C, 0xFFE8E2D0, 0xFFE8E2D0, T::plain, T::plain, std::nullopt,
                       ampColourway("brit", 0xFFC9A443, 0xFFE5C870, 0xFF8B1E1E, 0xFF1A1A1A, 0xFF3A3A3A, 0xFF050505, 0xFFC9A443,
                          0xFFB8932F, 0xFF141414, 0xFFA8892F)));
  skins.push_back(skin("mark", 0xFF101010, 0xFFB49A6A, 0xFFE8E8E8, T::plain, T::plain, std::nullopt,
                       ampColourway("mark", 0xFFC3C6CA, 0xFFE6E8EA, 0xFFC62828, 0xFFD8DADC, 0xFFF4F5F6, 0xFF9DA1A6, 0xFF1A1A1A,
                          0xFF121212, 0xFFE8E8E8, 0xFF2A2A2A)));
  skins.push_back(skin("rect", 0xFF0F0F0F, 0xFF3A3A3A, 0xFFE8E8E8, T::plain, T::diamond, std::nullopt,
                       ampColourway("rect", 0xFFC3C6CA, 0xFFE6E8EA, 0xFFC62828, 0xFFD8DADC, 0xFFF4F5F6, 0xFF9DA1A6, 0xFF9EA3A9,
                          0xFF868B91, 0xFF101010, 0xFF6F747A)));
  skins.push_back(skin("boutique", 0xFF2A2420, 0xFFE9DFC6, 0xFFE9DFC6, T::plain, T::plain, std::nullopt,
                       ampColourway("boutique", 0xFF1A1A1A, 0xFF3A3A3A, 0xFFA33A2A, 0xFF1A1A1A, 0xFF3A3A3A, 0xFF050505,
                          0xFFE9DFC6, 0xFFD9CEB3, 0xFF2A1D12, 0xFFC9BD9F)));
  skins.push_back(skin("chrome", 0xFF111111, 0xFFD5D8DB, 0xFFE6E8EA, T::plain, T::plain, std::nullopt,
                       ampColourway("chrome", 0xFF222222, 0xFF3A3A3A, 0xFFC62828, 0xFF111111, 0xFF333333, 0xFF000000,
                          0xFFD5D8DB, 0xFFAEB2B6, 0xFF111111, 0xFF9AA0A6)));
  skins.push_back(skin("dark", 0xFF0D0D0D, 0xFF3A3F46, 0xFFCFD3D8, T::plain, T::plain, std::nullopt,
                       ampColourway("dark", 0xFF1E1E1E, 0xFF333333, 0xFF4AA3FF, 0xFF2A2A2A, 0xFF444444, 0xFF111111, 0xFF161616,
                          0xFF0F0F0F, 0xFFCFD3D8, 0xFF222222)));
  skins.push_back(skin("orange", 0xFFE2741C, 0xFFEFE6CF, 0xFFFFF4E6, T::plain, T::plain, std::nullopt,
                       ampColourway("orange", 0xFF1A1A1A, 0xFF333333, 0xFFE2741C, 0xFF111111, 0xFF333333, 0xFF000000,
                          0xFFEFE6CF, 0xFFE0D5B8, 0xFF2B1A0A, 0xFFD0C4A4)));
  // The one skin that names a band. Its value equals the trim, so bandColour gives 0xFF2F5FA8
  // either way; the band texture is a separate argument and does not follow from the colour.
  skins.push_back(skin("bass", 0xFF121212, 0xFF2F5FA8, 0xFFE6E8EA, T::plain, T::band, 0xFF2F5FA8,
                       ampColourway("bass", 0xFFC9CDD3, 0xFFE3E6EA, 0xFF2F5FA8, 0xFF151515, 0xFF333333, 0xFF000000, 0xFFC9CDD3,
                          0xFFB5B9BF, 0xFF0C2A5A, 0xFFA9ADB3)));
  return skins;
}

// Skins and grilles share this search, which needs only an id member. It walks from the front and
// compares exactly: "Tweed" finds nothing, and a repeated id would hide the later entry. The
// pointer leads into the vector passed in, so that vector must outlive it and must not change, as
// holds for the static tables.
template <typename Look>
const Look* findById(const std::vector<Look>& looks, std::string_view id) {
  const auto it = std::find_if(looks.begin(), looks.end(), [id](const Look& look) { return look.id == id; });
  return it == looks.end() ? nullptr : &*it;
}

}  // namespace

const std::vector<AmpSkin>& AmpSkin::all() {
  // C++ builds a function-local static once, even when several threads ask first at the same time.
  static const std::vector<AmpSkin> skins = makeSkins();
  return skins;
}

const AmpSkin* AmpSkin::byId(std::string_view id) { return findById(all(), id); }

const std::vector<CabGrille>& CabGrille::all() {
  // Each row fills id, cabinet, cloth and edge in the order the struct declares them, so
  // reordering its members would silently recolour the grilles. The ids are separate from the
  // skins': "tweed", "vox", "jc" and "brit" stand in both tables, "silver" and "black" only here.
  static const std::vector<CabGrille> grilles = {
      {"tweed", Colour(0xFFB8955A), Colour(0xFF8A3B2E), Colour(0xFF5A3D1C)},
      {"silver", Colour(0xFF141414), Colour(0xFFA9ADB2), Colour(0xFF9AA0A6)},
      {"vox", Colour(0xFF151210), Colour(0xFF7A4A2A), Colour(0xFFEFE6CF)},
      {"jc", Colour(0xFF111111), Colour(0xFF1E1E1E), Colour(0xFF8B8F94)},
      {"brit", Colour(0xFF111111), Colour(0xFF4D4940), Colour(0xFFE8E2D0)},
      {"black", Colour(0xFF0F0F0F), Colour(0xFF232323), Colour(0xFF3A3A3A)},
  };
  return grilles;
}

const CabGrille* CabGrille::byId(std::string_view id) { return findById(all(), id); }

}  // namespace zumbralo
