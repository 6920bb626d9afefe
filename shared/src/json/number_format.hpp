#pragma once
// Float texts of the file formats: the shortest decimal digits that read back to the same value
// at the value's own width (from std::to_chars), laid out with a decimal point and one zero for
// integral values ("120.0"), and with an exponent for very large or very small magnitudes
// ("1e16", "1.5e-7"). Non-finite values have no text here; the writer writes them as null.

#include <cstddef>
#include <string>

namespace plix::json {

inline constexpr std::size_t float_text_capacity = 40;

// Writes the text into `out` (at least float_text_capacity bytes) and returns its length.
std::size_t format_f64(char* out, double v);
std::size_t format_f32(char* out, float v);

std::string format_f64(double v);
std::string format_f32(float v);

}  // namespace plix::json
