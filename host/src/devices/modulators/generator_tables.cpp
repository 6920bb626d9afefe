/*
 * Turns the raw floats of a generator modulator's list into what its section shows, and works out
 * the pictures without painting them. A list is first completed from its kind's default array, so
 * that sections can index it directly. Stored values are then folded by small converters that deal
 * with not-a-number and huge values before any cast, since casting such a float to an integer is
 * undefined. The picture functions keep no state of their own: equal inputs give an equal picture
 * on each frame.
 */
#include "devices/modulators/generator_tables.hpp"

#include "ui/color.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace plix::devices::modulators {

namespace {

using K = model::ModSourceKind;

// The engine's sources start from the same values (their state records), so a list completed
// here plays as a modulator that was never edited.
constexpr std::array<float, 10> kGranular = {0.5f, 0.0f, 8.0f, 0.3f, 0.3f, 0.3f, 0.5f, 1.0f, 0.0f, 0.0f};
constexpr std::array<float, 13> kMarbles = {0.5f, 0.5f, 0.5f, 0.0f, 1.0f, 1.0f, 0.0f,
                                            8.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f};
constexpr std::array<float, 11> kCellular = {30.0f, 0.5f, 0.0f, 8.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
constexpr std::array<float, 11> kMarkov = {0.5f, 0.0f, 8.0f, 0.3f, 0.0f, 0.5f, 0.1f, 0.0f, 1.0f, 0.0f, 0.0f};
constexpr std::array<float, 8> kLorenz = {0.4f, 0.45f, 0.48f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
constexpr std::array<float, 8> kOrbital = {0.3f, 0.0f, 0.3f, 0.6f, 0.0f, 1.0f, 0.0f, 0.0f};
constexpr std::array<float, 9> kChladni = {0.2f, 0.33f, 0.5f, 0.2f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
constexpr std::array<float, 9> kTidal = {2.0f, 0.5f, 0.5f, 0.3f, 1.0f, 0.5f, 1.0f, 0.0f, 0.0f};

// Halves away from zero; not-a-number 0; saturating at the int range.
int nearest_int(double v) {
    // Not-a-number compares false with both limits below and would reach the cast, so it is taken
    // out first.
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (r <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

}  // namespace

// The spans point at arrays that live as long as the program, so callers may keep them. The empty
// span of other kinds makes complete_params leave the list alone.
std::span<const float> generator_defaults(model::ModSourceKind kind) {
    switch (kind) {
        case K::Granular: return kGranular;
        case K::Marbles: return kMarbles;
        case K::Cellular: return kCellular;
        case K::Markov: return kMarkov;
        case K::Lorenz: return kLorenz;
        case K::Orbital: return kOrbital;
        case K::Chladni: return kChladni;
        case K::Tidal: return kTidal;
        default: return {};
    }
}

// Starts at the list's own length, so a new value lands on the index it belongs to: 3 stored
// values against 10 defaults gain indices 3 to 9.
void complete_params(std::vector<float>& params, std::span<const float> defaults) {
    for (std::size_t i = params.size(); i < defaults.size(); ++i) params.push_back(defaults[i]);
}

std::uint64_t choice_of(float stored) {
    // Written as a negation so that not-a-number takes this branch along with zero and the
    // negatives.
    if (!(stored > 0)) return 0;
    if (stored >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(stored);
}

int field_int(float stored) {
    if (std::isnan(stored)) return 0;
    // The bound is 2^31, which a float holds exactly; the largest int has no float of its own.
    if (stored >= 2147483648.0f) return std::numeric_limits<int>::max();
    if (stored <= -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(stored);
}

const char* division_text(float stored) {
    const std::uint64_t i = choice_of(stored);
    // Compared as 64-bit, so a huge index cannot wrap back into the list: 11.9 shows "1/32", 12
    // and above show "1/4".
    return i < kDivisions.size() ? kDivisions[i] : kDivisions[8];
}

int loop_steps(float stored, int span) {
    // With a span of 15, 0.5 gives 7.5, rounded to 8, so 9 steps; loop_stored(9, 15) is 8/15,
    // which reads back as 9. Clamping before the 1 is added keeps a saturated value from
    // overflowing.
    return std::clamp(nearest_int(static_cast<double>(stored) * span), 0, span) + 1;
}

float loop_stored(int steps, int span) { return static_cast<float>(steps - 1) / static_cast<float>(span); }

std::uint8_t cellular_rule(float stored) {
    if (!(stored > 0)) return 0;
    if (stored >= 255.0f) return 255;
    return static_cast<std::uint8_t>(stored);
}

int cellular_cells(float width) {
    // Clamped before the 4 is added, so that a saturated count cannot overflow.
    return std::clamp(nearest_int(static_cast<double>(width) * 28.0), 0, 28) + 4;
}

std::array<std::uint32_t, 8> cellular_generations(std::uint8_t rule, int cells) {
    // At least 1 cell keeps the modulo below defined, and at most 32 keeps the shifts inside the
    // word.
    const int n = std::clamp(cells, 1, 32);
    std::array<std::uint32_t, 8> rows{};
    std::uint32_t row = 1u << (n / 2);
    for (auto& r : rows) {
        r = row;
        std::uint32_t next = 0;
        for (int i = 0; i < n; ++i) {
            // Adding n before the modulo keeps the index from going negative at cell 0, whose left
            // neighbour is cell n - 1.
            const unsigned left = (row >> ((i + n - 1) % n)) & 1u;
            const unsigned centre = (row >> i) & 1u;
            const unsigned right = (row >> ((i + 1) % n)) & 1u;
            const unsigned pattern = 4 * left + 2 * centre + right;
            // The three cells form a number 0..7 that picks one bit of the rule. Rule 30 has bits
            // 1 to 4 set, so a lone cell (patterns 1, 2 and 4 around it) grows to three.
            if ((rule >> pattern) & 1u) next |= 1u << i;
        }
        row = next;
    }
    return rows;
}

std::size_t markov_lit_state(bool has_output, float output) {
    const float o = has_output && !std::isnan(output) ? std::clamp(output, -1.0f, 1.0f) : 0.0f;
    // Within 0..7 after the clamp. A missing output gives 3.5, which rounds up to state 4.
    return static_cast<std::size_t>(nearest_int((static_cast<double>(o) + 1.0) / 2.0 * 7.0));
}

GrainView grain_view(bool has_reading, float display, float output) {
    GrainView view;
    const float o = has_reading && !std::isnan(output) ? output : 0.0f;
    view.spread = std::min(std::fabs(std::max(o, -1.0f)), 1.0f);
    // 6 to 16 dots: an output of -0.5 has spread 0.5 and gives 11.
    const int count = 6 + static_cast<int>(std::floor(10.0f * view.spread));
    std::uint32_t s = 0x9E3779B9u;
    // The display value in millionths seeds the dots, so they hold still while it does. Zero,
    // negative and not-a-number values leave the word at 0, the same places as without a reading.
    if (has_reading) {
        const double scaled = static_cast<double>(display) * 1'000'000.0;
        std::uint32_t word = 0;
        if (scaled >= 4294967295.0) word = 0xFFFFFFFFu;
        else if (scaled > 0) word = static_cast<std::uint32_t>(scaled);
        s = word ^ 0x9E3779B9u;
    }
    for (int g = 0; g < count; ++g) {
        const std::uint32_t a = s * 1664525u + 1013904223u;
        const float u = static_cast<float>((a >> 8) & 0xFFFFu) / 65535.0f;
        // This multiplier and increment are two steps of the pair used for `a` (1664525 squared is
        // 389569705 modulo 2^32), so u and w are successive draws of one sequence. Changing one
        // pair means recomputing the other.
        s = s * 389569705u + 1196435762u;
        const float w = static_cast<float>((s >> 8) & 0xFFFFu) / 65535.0f;
        view.dots.push_back({u, w});
    }
    return view;
}

int chladni_sources_shown(float stored) {
    if (std::isnan(stored)) return 2;
    const int n = nearest_int(4.0 * static_cast<double>(stored));
    return n > std::numeric_limits<int>::max() - 2 ? std::numeric_limits<int>::max() : n + 2;
}

int chladni_sources_drawn(float stored) { return std::clamp(chladni_sources_shown(stored), 2, 6); }

std::uint32_t fmix32(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

std::vector<float> chladni_angles(std::uint32_t seed, int n) {
    constexpr double tau = 2.0 * std::numbers::pi;
    std::vector<float> out;
    for (int s = 0; s < n; ++s) {
        const std::uint32_t h = fmix32(seed ^ (static_cast<std::uint32_t>(s) * 0x9E3779B9u));
        // At most 0.3 radians either way. Six sources stand about 1.05 apart, so neighbours cannot
        // swap places.
        const double jitter = (static_cast<double>(h) / 4294967295.0 - 0.5) * 0.6;
        out.push_back(static_cast<float>(tau * s / n + jitter));
    }
    return out;
}

float chladni_level(std::span<const float> angles, float wave_number, float damping, float u, float v) {
    // Half is the level of a zero field; returning it here also avoids dividing by no sources.
    if (angles.empty()) return 0.5f;
    double sum = 0.0;
    for (const float a : angles) sum += std::sin(wave_number * (u * std::cos(a) + v * std::sin(a)));
    const double field = sum / static_cast<double>(angles.size()) *
                         std::exp(-3.0 * damping * std::sqrt(static_cast<double>(u) * u + static_cast<double>(v) * v));
    return static_cast<float>(std::clamp((field + 1.0) / 2.0, 0.0, 1.0));
}

const char* tidal_period_text(float stored) {
    const std::uint64_t i = choice_of(stored);
    return i < kTidalPeriods.size() ? kTidalPeriods[i] : kTidalPeriods[2];
}

void push_history(std::vector<float>& history, float value) {
    history.push_back(value);
    if (history.size() > kTidalHistory) history.erase(history.begin(), history.end() - kTidalHistory);
}

ImVec2 trail_point(const core::TrailPreview& ring, std::size_t k, ImVec2 centre, float sx, float sy) {
    // `head` is the oldest sample, so k counts forward in time and wraps at the ring's end.
    const std::size_t at = (ring.head + k) % core::trail_points;
    // A value that is not a number sits at the centre rather than taking the path off the picture.
    auto clamp1 = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f); };
    return ImVec2(centre.x + clamp1(ring.x[at]) * sx, centre.y - clamp1(ring.y[at]) * sy);
}

ImU32 faded(ImU32 opaque, float f) {
    auto scale = [f](ImU32 c) {
        const float v = static_cast<float>(c & 0xFFu) * f + 0.5f;
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    };
    // Alpha is scaled with the colours, which keeps the result premultiplied.
    return ui::premultiplied(scale(opaque >> IM_COL32_R_SHIFT), scale(opaque >> IM_COL32_G_SHIFT),
                             scale(opaque >> IM_COL32_B_SHIFT), scale(opaque >> IM_COL32_A_SHIFT));
}

}  // namespace plix::devices::modulators
