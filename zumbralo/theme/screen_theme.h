// The palettes of the pedal's own screen, which the application's LCD panels copy: six themes of
// the normal custom firmware (ids 0-5) and eight of its NAM edition (ids 100-107). Two themes
// are the same when their ids are.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zumbralo/theme/colour.h"

namespace zumbralo {

struct ScreenTheme {
  int id = 0;
  std::string key;
  std::string name;
  Colour background;
  Colour ink;
  Colour panel;      // sub-panels and chips
  Colour line;       // outlines, grid lines, unselected borders
  Colour dim;        // dimmed text
  Colour accent;     // selected chips, slot chips
  Colour highlight;  // active footswitch chips and their borders
  std::vector<Colour> modules;  // by module index, as the chain view numbers the modules
  Colour glow;
  Colour glowInk;

  static const std::vector<ScreenTheme>& stockThemes();
  static const std::vector<ScreenTheme>& namThemes();
  // The theme of that id; Default (0) for any other value and for none.
  static const ScreenTheme& byId(std::optional<int> id);

  // The number the pedal itself uses for the theme.
  int pedalValue() const { return id < 100 ? id : id - 100; }
  // The colour of module `i`, with `i` clamped to the list.
  Colour module(int i) const;

  bool operator==(const ScreenTheme& o) const { return id == o.id; }
};

}  // namespace zumbralo
