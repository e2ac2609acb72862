// The colour schemes of the pedal's body as the application draws it: shell, panel face, printed
// labels, footswitch, wells and knobs. The user picks one of seven; the amp looks build more at
// run time. Two colourways are the same when their ids are.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zumbralo/theme/colour.h"

namespace zumbralo {

struct PedalColourway {
  std::string id;  // stable: the stored value of the user's choice
  std::string name;
  Colour shell;    // mid stop of the edge gradient; base of translucent shells
  Colour shellHi;  // top stop of the edge gradient
  Colour shellLo;  // bottom stop of the edge gradient
  Colour face;
  Colour face2;
  Colour sheen;    // translucent light edge line and painted highlights
  Colour divider;  // translucent dividers and the dark edge line of bars
  Colour label;    // printed labels and the logo's tint
  Colour accent;   // the footswitch
  Colour accentHi;
  Colour accentLo;
  Colour well;     // recessed wells and the footswitch surround
  Colour shade;    // kept with every colourway; no view paints with it
  Colour knob;
  Colour knobHi;
  Colour knobLo;
  Colour cap;
  Colour capHi;
  Colour swatch;     // the colour dot of the choice in the appearance dialog
  Colour swatchDot;  // its small inner dot
  double opacity = 1.0;  // of the shell; 1 for opaque shells
  double tint = 0.0;     // how far a translucent shell is darkened toward the backdrop colour

  // The seven colourways, in the order they are offered.
  static const std::vector<PedalColourway>& all();
  // The colourway of that id; "purple" for any other id and for none.
  static const PedalColourway& byId(std::optional<std::string_view> id);

  // A face colour as it shows on this shell: unchanged on an opaque shell, else at the shell's
  // opacity over the shell darkened by `tint`.
  Colour visible(Colour c) const;
  Colour visibleFace() const { return visible(face); }
  Colour visibleFace2() const { return visible(face2); }
  Colour visibleHi() const { return visible(shellHi); }

  bool operator==(const PedalColourway& o) const { return id == o.id; }
};

}  // namespace zumbralo
