// The fixed looks that the amp and cab descriptions name: twelve amp skins (the covering, the
// piping, the name's colour and a colourway for the knobs and the control panel) and six grille
// cloths for the small cabinet pictures. Built once, never changed: a look is found by its id and
// kept by address, so that a painter can tell another look from the same one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zumbralo/theme/colour.h"
#include "zumbralo/theme/pedal_colourway.h"

namespace zumbralo {

enum class AmpTexture { plain, tweed, diamond, band };

struct AmpSkin {
  std::string id;  // what an amp's description names as its look
  Colour tolex;    // the cabinet's covering
  Colour trim;     // piping round the faceplate; the panel's band when the skin names none
  Colour nameColour;
  PedalColourway colourway;  // the knobs and the control panel; its id is "amp_" + the skin's
  AmpTexture tolexTexture = AmpTexture::plain;
  AmpTexture panelTexture = AmpTexture::plain;
  std::optional<Colour> band;

  // The twelve skins in their fixed order.
  static const std::vector<AmpSkin>& all();
  // The skin of that id; null for any other.
  static const AmpSkin* byId(std::string_view id);

  // The colour of the panel's top band.
  Colour bandColour() const { return band.value_or(trim); }
};

struct CabGrille {
  std::string id;
  Colour cabinet;  // the covering
  Colour cloth;
  Colour edge;     // the piping

  static const std::vector<CabGrille>& all();
  // The grille of that id; null for any other.
  static const CabGrille* byId(std::string_view id);
};

}  // namespace zumbralo
