/*
 * Maps a module id to its bit in the shed mask.
 */
#include "zumbralo/ui/nam_edition_seams.h"

namespace zumbralo {

const StateProvider<int> namShedProvider("namShedProvider", [](Ref&) { return 0; });

// With bits 5, modules 7 and 4 are shed and 8 is not.
bool namShedOf(int bits, int module) {
  switch (module) {
    case 7: return (bits & 1) != 0;
    case 8: return (bits & 2) != 0;
    case 4: return (bits & 4) != 0;
    default: return false;
  }
}

}  // namespace zumbralo
