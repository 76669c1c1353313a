#pragma once
// Effect 301, Oil Pastel: the knobs its band workers expose.

namespace velumbra {

//! Most horizontal bands the oil pastel effect splits each step's work into
//! (fewer when the picture is not tall enough for them): by default four for
//! each logical processor and at least eight, so that a large picture keeps
//! every core busy while half of the bands are worked at a time. A positive
//! override fixes it (tests compare runs with the same band count); 0
//! restores the default.
int OilPastelBandCount();
void SetOilPastelBandCount(int bands);

} // namespace velumbra
