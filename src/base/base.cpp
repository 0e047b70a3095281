// The base library is mostly header-only value types; this unit gives the library an object file.
#include "base/color.h"
#include "base/color_transform.h"
#include "base/fixed_point.h"
#include "base/matrix.h"
#include "base/rect.h"
#include "base/twips.h"
