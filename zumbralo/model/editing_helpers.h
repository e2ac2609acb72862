// Stand-in for the editor's small shared rules until they land: only the footswitch assignment
// that the footswitch edit takes.
#pragma once

namespace zumbralo {

// The footswitch group a module belongs to.
enum class FootswitchAssignment { none, fs1, fs2 };

}  // namespace zumbralo
