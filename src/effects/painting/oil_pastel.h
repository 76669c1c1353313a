#pragma once
// Effect 301, Oil Pastel: the knobs its band workers expose.

namespace velumbra {

//! Number of horizontal bands the oil pastel effect splits each step's work
//! into: at least 2 (so a large picture keeps two cores busy), else the number
//! of logical processors. A positive override fixes it (tests compare runs
//! with the same band count); 0 restores the default.
int OilPastelBandCount();
void SetOilPastelBandCount(int bands);

} // namespace velumbra
