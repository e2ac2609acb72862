// Kept so that code written against the gate's earlier stand-in still builds; include
// "zumbralo/state/qor/qor_feature_providers.h" instead.
#pragma once

#include "zumbralo/state/qor/qor_feature_providers.h"
