#pragma once
// The effect table lives in effects/effect_table.h; this header only forwards
// to it for the window and the parameter files, which still include it.
#include "effects/effect_table.h"
