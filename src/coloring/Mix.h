// Mix: blends two colors channel by channel.
#pragma once

#include "PackedColor.h"

// Weight 0 gives C1, weight 1 gives C2; pp is clamped to [0, 1]. Bits 24-31
// of the inputs are ignored, those of the result are 0.
PackedColor Mix(PackedColor C1, PackedColor C2, double pp);
