#pragma once
// The spectrum's frequency scale: where each of the analyser's bands lies, so that a view draws
// a band at the frequency the analyser gathered it from.

#include <cstddef>

namespace plix::mixbus {

// The top of the scale: 20 kHz, or 0.49 of a lower rate's.
double spectrum_top_hz(double rate);
// Band `band` of the spectrum's bands: 20 Hz times (top / 20 Hz) to the power band / (bands - 1),
// evenly spread on a logarithmic scale from 20 Hz to the top.
double spectrum_band_hz(std::size_t band, double rate);

}  // namespace plix::mixbus
