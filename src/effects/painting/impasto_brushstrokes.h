#pragma once
// Effect 303, Impasto brushstrokes: the knobs its band workers expose.

namespace velumbra {

//! Number of horizontal bands the impasto effect splits its work into: at
//! least 2 (so a large picture keeps two cores busy), else the number of
//! logical processors. A positive override fixes it (tests compare runs with
//! the same band count); 0 restores the default.
int ImpastoBandCount();
void SetImpastoBandCount(int bands);

} // namespace velumbra
