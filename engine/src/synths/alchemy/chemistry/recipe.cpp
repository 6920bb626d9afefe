// The recipe evaluation: formula totals, the dominant ingredient's filter and distortion, four
// oscillators from the first four ingredients, routing, and the weather perturbation last.
#include "synths/alchemy/chemistry/recipe.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plix::synths::alchemy {

namespace {

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
float clamp01(float v) { return clampf(v, 0.0f, 1.0f); }

// Candidate ratios for the first oscillator. ratio_for indexes these tables with literal moduli
// (6, 22 and 8), so adding or removing an entry means changing the matching modulus too.
constexpr float kRatio0[] = {0.5f, 0.667f, 0.75f, 1.0f, 1.5f, 2.0f};
constexpr float kRatio12[] = {0.333f, 0.444f, 0.5f,  0.556f, 0.6f,   0.625f, 0.667f, 0.75f, 0.8f,  0.857f, 0.875f,
                              1.0f,   1.067f, 1.125f, 1.2f,  1.25f,  1.333f, 1.4f,   1.5f,  1.6f,  1.667f, 2.0f};
constexpr float kRatio3[] = {1.4f, 1.6f, 1.75f, 2.0f, 2.25f, 2.5f, 3.0f, 1.333f};
// Ratios that ratio_for may return. Keep them in ascending order: the tie rule in nearest_just
// depends on it.
constexpr float kJust[] = {0.25f, 0.333f, 0.375f, 0.4f,   0.444f, 0.5f,  0.556f, 0.6f,  0.625f, 0.667f,
                           0.75f, 0.8f,   0.857f, 0.875f, 1.0f,   1.067f, 1.125f, 1.143f, 1.2f, 1.25f,
                           1.333f, 1.4f,  1.5f,   1.6f,   1.667f, 1.75f, 1.875f, 2.0f,  2.5f,  3.0f};
// Routing bit masks, picked by the index worked out in step 7 of evaluate. The entry at index 7
// already contains bit 1024, which evaluate otherwise adds above a magic of 0.45.
constexpr std::uint16_t kMasks[] = {4, 132, 14, 2114, 2180, 140, 2118, 3138, 644, 584};
// Indexed modulo 5 here and modulo 9 for the mixed table below, so the literals in blend_for have
// to follow the table lengths.
constexpr std::uint8_t kMagicBlends[] = {5, 11, 9, 10, 1};
constexpr std::uint8_t kMixedBlends[] = {0, 2, 11, 3, 14, 15, 5, 1, 4};

// Group 0, which the element table gives to the lanthanides and actinides outside group 3, is not
// a transition group here; callers handle it separately.
bool transition(std::uint8_t g) { return g >= 3 && g <= 12; }
bool p_block(std::uint8_t g) { return g >= 13 && g <= 17; }

float nearest_just(float c) {
    float best = kJust[0];
    for (float j : kJust)
        if (std::fabs(j - c) < std::fabs(best - c)) best = j;  // strict: the smaller one on a tie
    return best;
}

// Hashes the element and its slot into a table index, so the same element in the same position
// always gets the same ratio. Hydrogen in slot 1 gives h = 19 + 17 + 7 + 11 + 13 = 67, and 67 % 22
// = 1 picks 0.444; its low period doubles that to 0.888, which snaps to 0.875.
float ratio_for(unsigned l, const ElementProps& e) {
    // Group 0 counts as group 1, so the last term never vanishes.
    const std::uint32_t h = 19u * e.atomic_number + 17u * l + 7u * e.period + 11u * e.valence +
                            13u * std::max<std::uint32_t>(e.group, 1);
    float c;
    if (l == 0) c = kRatio0[(h % 65536) % 6];
    else if (l < 3) c = kRatio12[(h % 65536) % 22];
    else c = kRatio3[h % 8];
    // Heavy elements are pulled down and light ones pushed up. The period tests exclude each
    // other, so a ratio is never both halved and doubled.
    if (c > 1.25f && e.period > 5) c *= 0.5f;
    if (l > 0 && e.period < 3 && c < 1.25f) c *= 2.0f;
    return nearest_just(clampf(c, 0.25f, 5.0f));
}

struct Filter {
    std::uint8_t model, mode, curve;
    float drive;
};

// Hydrogen and helium are tested by atomic number first, because their groups, 1 and 18, would
// otherwise decide. Group 18 reaches the default and gets the same undriven filter as helium.
Filter filter_for(std::uint8_t z, std::uint8_t p, std::uint8_t g) {
    if (z == 1 || z == 2) return {0, 0, 0, 0.0f};
    if (g == 0) return p < 6 ? Filter{0, 0, 0, 0.0f} : Filter{9, 0, 1, 0.12f};
    // Drive grows with the period: 0.045 in period 4, 0.09 in period 5, 0.18 in period 7.
    if (transition(g)) return {9, 2, 1, clampf(0.045f * (static_cast<float>(p) - 3.0f), 0.0f, 0.22f)};
    switch (g) {
        case 1: return {3, 0, 1, 0.18f};
        case 2: return {7, 0, 3, 0.14f};
        case 13: return {1, 0, 3, 0.10f};
        case 14: return {8, 0, 3, 0.16f};
        case 15: return {5, 0, 3, 0.14f};
        case 16: return {2, 0, 3, 0.16f};
        case 17: return {4, 0, 3, 0.18f};
        default: return {0, 0, 0, 0.0f};
    }
}

// Sets the type and amount from the dominant element. Hydrogen, the noble gases and heavy group 0
// return early with their own amounts; the rest choose a type and a base that the last line raises
// by 0.012 for each period above the second. Iron, in period 4, gets 0.30 + 0.024 = 0.324.
void distortion_for(Recipe& r, std::uint8_t z, std::uint8_t p, std::uint8_t g) {
    if (z == 1) {
        r.dist_type = 4, r.dist_amount = 0.18f;
        return;
    }
    if (z == 2 || g == 18) {
        r.dist_type = 0, r.dist_amount = 0.0f;
        return;
    }
    const float pf = static_cast<float>(p);
    if (g == 0 && p >= 6) {
        r.dist_type = 5, r.dist_amount = clampf(0.04f * (pf - 6.0f) + 0.24f, 0.22f, 0.36f);
        return;
    }
    std::uint32_t type = 0;
    float base = 0.0f;
    if (g == 0) type = 1, base = 0.20f;
    else if (transition(g)) {
        if (p == 4) type = 5, base = 0.30f;
        else if (p == 5) type = 9, base = 0.26f;
        else type = 4, base = 0.28f;
    } else {
        switch (g) {
            case 1: type = 5, base = 0.24f; break;
            case 2: type = 1, base = 0.20f; break;
            case 13: type = 9, base = 0.22f; break;
            case 14: type = 4, base = 0.25f; break;
            case 15: type = 6, base = 0.28f; break;
            case 16: type = 6, base = 0.26f; break;
            default: type = 4, base = 0.28f; break;  // 17
        }
    }
    r.dist_type = type;
    r.dist_amount = clampf(0.012f * (pf - 2.0f) + base, 0.0f, 0.46f);
}

// Noble gases and heavy group 0 elements have envelopes of their own; other elements share one
// formula with coefficients chosen by group. K and J are the sustain and decay of the heavy group
// 0 case only, and s_min is the noble gases' sustain itself, not a lower limit.
void envelope_for(RecipeOsc& o, const ElementProps& e, float M, float P, float s_min, float K, float J) {
    const float p = e.period;
    // Share of an eight-electron shell that is empty: 0.875 for one outer electron, 0 for eight.
    const float a = static_cast<float>(std::max(8 - static_cast<int>(e.valence), 0)) * 0.125f;
    if (e.group == 18) {
        o.attack_s = clampf(0.08f * p + 0.22f + 0.3f * M, 0.18f, 1.35f);
        o.decay_s = clampf(0.28f * p + 1.2f + 1.2f * M, 0.8f, 5.5f);
        o.sustain = s_min;
        o.release_s = clampf(0.6f * p + 1.8f + 3.8f * M, 1.2f, 9.0f);
        return;
    }
    if (e.group == 0 && e.period > 5) {
        o.attack_s = clampf(0.008f * (static_cast<float>(e.atomic_number) - 56.0f) + 0.45f + 0.65f * M, 0.25f, 2.5f);
        o.decay_s = J;
        o.sustain = K;
        o.release_s = clampf(0.45f * p + 2.5f + 3.2f * M, 1.5f, 9.0f);
        return;
    }
    float ca, cw, cs, cm;
    const std::uint8_t g = e.group;
    if (g == 1) ca = 0.012f, cw = 0.028f, cs = 0.42f, cm = 0.18f;
    else if (g == 2) ca = 0.016f, cw = 0.038f, cs = 0.5f, cm = 0.16f;
    else if (transition(g)) ca = 0.032f, cw = 0.1f, cs = 0.56f, cm = 0.18f;
    else if (g >= 13 && g <= 16) ca = 0.026f, cw = 0.07f, cs = 0.58f + 0.18f * a, cm = 0.12f;
    else if (g == 17) ca = 0.024f, cw = 0.065f, cs = 0.62f, cm = 0.16f;
    else ca = 0.02f, cw = 0.06f, cs = 0.58f + 0.18f * a, cm = 0.12f;  // group 0, period 5 or less
    // Pressure shortens the attack by up to 60 ms between 0 and 1. Carbon at zero magic takes 0.06
    // + 0.052 + 0.07 = 0.182 s without pressure and 0.122 s at pressure 1; the floor is 20 ms.
    o.attack_s = std::min(2.0f, std::max(0.02f, 0.06f * (1.0f - P) + ca * p + cw + 0.35f * M));
    o.decay_s = std::min(5.5f, std::max(0.3f, 0.4f * a + 0.18f * p + 0.65f + 1.2f * M));
    o.sustain = clampf(cs + cm * M, 0.35f, 0.96f);
    o.release_s = clampf(0.3f * p + 0.95f + 2.5f * M + 0.8f * a, 0.75f, 8.0f);
}

// The first matching rule wins, so the order of the tests is part of the result. The pair is
// ordered as well: a moderate rise in electronegativity gives 2, an equal fall gives 14. Sodium
// followed by chlorine differs by about 5.4 and gives 1.
std::uint8_t blend_for(const ElementProps& prev, const ElementProps& e, float M) {
    if (prev.noble || e.noble) return 2;
    if (M > 0.78f) return kMagicBlends[(prev.atomic_number ^ e.atomic_number) % 5];
    const float d = e.electronegativity - prev.electronegativity;
    if (std::fabs(d) > 2.2f) return 1;
    if (std::fabs(d) > 1.4f) return d > 0.0f ? 2 : 14;
    if (prev.group != 0 && e.group == prev.group) return 11;
    if (e.electronegativity < 1.5f && prev.electronegativity < 1.5f) return 3;
    if (prev.period > 4 && e.period > 4) return 11;
    if ((transition(prev.group) && p_block(e.group)) || (p_block(prev.group) && transition(e.group))) return 3;
    return kMixedBlends[(prev.atomic_number + e.atomic_number) % 9];
}

// Advances the state in place and returns it. Zero would stay zero for ever, so the caller must
// start from a nonzero state.
std::uint32_t xorshift32(std::uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Deterministic: the same seed and the same ingredients in the same order give the same offsets.
// Only detune, send, timbre and color move; ratios, levels, envelopes and blends stay as computed.
// Seeds 0 and 1 are equivalent.
void weather(Recipe& r, std::span<const model::AlchemyIngredient> ingredients, std::uint32_t seed) {
    std::uint32_t s = (seed == 0 ? 1u : seed) ^ 0x9E3779B9u;
    for (const auto& ing : ingredients)
        s = (static_cast<std::uint32_t>(ing.atomic_number) - s * 0x61C8864Fu) ^ (static_cast<std::uint32_t>(ing.stoichiometry) << 11);
    // Forces an odd, hence nonzero, state for xorshift32.
    s |= 1u;
    // Above 0 and up to 1 inclusive, since the largest quotients round up to 1 when narrowed to
    // float.
    auto u = [&] { return static_cast<float>(static_cast<double>(xorshift32(s)) / 4294967296.0); };
    for (auto& o : r.osc) {
        // Four draws per slot, in this order, whether or not an ingredient fills the slot. Adding,
        // dropping or reordering a draw changes what every later value receives for an existing
        // seed.
        const float u1 = u(), u2 = u(), u3 = u(), u4 = u();
        o.cents = clampf(o.cents + 7.0f * (2.0f * u1 - 1.0f), -50.0f, 50.0f);
        // Scaled rather than shifted, so a zero send stays zero. The limit is the largest cap in
        // evaluate, so an earlier slot may end up to 10% above its own cap.
        o.send = clampf(o.send * (1.0f + 0.1f * (2.0f * u2 - 1.0f)), 0.0f, 4.8f);
        o.timbre = clamp01(o.timbre + 0.08f * (2.0f * u3 - 1.0f));
        o.color = clamp01(o.color + 0.08f * (2.0f * u4 - 1.0f));
    }
}

}  // namespace

// The element's family picks the row and the atomic number modulo 4 the column. Carbon, group 14,
// uses row 9 and column 6 % 4 = 2, giving shape 12.
std::uint8_t shape_for(std::uint8_t z, std::uint8_t group) {
    static constexpr std::uint8_t kRows[][4] = {
        {10, 14, 23, 10},  // 0: hydrogen
        {24, 22, 25, 28},  // 1: helium
        {7, 8, 19, 20},    // 2: group 1
        {29, 30, 17, 23},  // 3: group 2
        {13, 12, 16, 23},  // 4: groups 3-5
        {14, 15, 20, 13},  // 5: groups 6-8
        {8, 11, 6, 19},    // 6: groups 9-10
        {21, 18, 30, 6},   // 7: groups 11-12
        {26, 27, 23, 17},  // 8: group 13
        {16, 9, 12, 18},   // 9: group 14
        {12, 22, 30, 25},  // 10: group 15
        {9, 18, 25, 11},   // 11: group 16
        {28, 27, 26, 23},  // 12: group 17
        {28, 24, 22, 25},  // 13: group 18
        {19, 25, 24, 15},  // 14: group 0
    };
    std::size_t row;
    // Hydrogen and helium must come before the group tests, which would send them to rows 2 and
    // 13.
    if (z == 1) row = 0;
    else if (z == 2) row = 1;
    else if (group == 1) row = 2;
    else if (group == 2) row = 3;
    else if (group >= 3 && group <= 5) row = 4;
    else if (group >= 6 && group <= 8) row = 5;
    else if (group >= 9 && group <= 10) row = 6;
    else if (group >= 11 && group <= 12) row = 7;
    else if (group >= 13 && group <= 18) row = 8 + (group - 13);
    else row = 14;
    return std::clamp<std::uint8_t>(kRows[row][z % 4], 6, 30);
}

namespace recipe {

// Totals over all ingredients come first, because the dominant element, the levels and the routing
// need them. Only the first four ingredients get an oscillator, but later ones still count in the
// totals. An empty formula returns the default recipe before any division by the counts.
Recipe evaluate(std::span<const model::AlchemyIngredient> ingredients, std::uint8_t osc_shape_override,
                std::uint32_t weather_seed, float temperature, float pressure, float magic) {
    Recipe r;
    if (ingredients.empty()) return r;
    const float M = magic, P = pressure, T = temperature;
    const std::size_t count = ingredients.size();

    // 1. Totals.
    float N = 0.0f, wsum = 0.0f, psum = 0.0f, vsum = 0.0f, isum = 0.0f, track = 0.0f;
    float e_max = -std::numeric_limits<float>::infinity(), e_min = std::numeric_limits<float>::infinity();
    bool all_noble = true;
    std::size_t dominant = 0;
    // Below any real mass, so the first ingredient is always accepted. In water, oxygen (15.999)
    // outweighs two hydrogens (2.016) and sets the filter and distortion.
    float dominant_mass = -1.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const auto e = element_props(ingredients[i].atomic_number);
        // Counts below 1 are taken as 1, which keeps N at least as large as the number of
        // ingredients and the means finite.
        const float n = static_cast<float>(std::max<int>(ingredients[i].stoichiometry, 1));
        N += n;
        wsum += e.weight * n;
        psum += static_cast<float>(e.period) * n;
        vsum += static_cast<float>(e.valence) * n;
        isum += e.ionization * n;
        track += clampf((e.electronegativity - 2.0f) / 2.0f, -1.0f, 1.0f) * n;
        e_max = std::max(e_max, e.electronegativity);
        e_min = std::min(e_min, e.electronegativity);
        all_noble = all_noble && e.noble;
        // 2. The later one wins a tie.
        if (e.weight * n >= dominant_mass) dominant_mass = e.weight * n, dominant = i;
    }
    const float mean_w = wsum / N, mean_p = psum / N, mean_v = vsum / N, mean_i = isum / N;
    r.cutoff_tracking = clampf(track / N, -1.0f, 1.0f);
    if (!std::isfinite(e_min)) e_min = 0.0f;
    const float e_spread = std::max(e_max - e_min, 0.0f);
    const auto dom = element_props(ingredients[dominant].atomic_number);

    // 3, 4. Filter and distortion from the dominant ingredient.
    const Filter f = filter_for(dom.atomic_number, dom.period, dom.group);
    r.filter_model = f.model, r.filter_mode = f.mode, r.filter_curve = f.curve, r.filter_drive = f.drive;
    distortion_for(r, dom.atomic_number, dom.period, dom.group);

    // 5. Global factors.
    const float s_min = std::min(0.96f, std::max(0.7f, 0.8f + 0.15f * M));
    const float K = std::min(0.92f, std::max(0.5f, 0.65f + 0.25f * M));
    const float J = std::min(5.5f, std::max(1.0f, 1.8f + 1.5f * M));
    // Pressure scales the sends from a quarter up to full; above 1 it adds nothing more here.
    const float pf = 0.25f + 0.75f * std::min(P, 1.0f);

    // 6. Oscillators.
    static constexpr float kLevel[] = {1.0f, 0.85f, 0.6f, 0.45f};
    static constexpr float kLevelMin[] = {0.35f, 0.2f, 0.12f, 0.08f};
    static constexpr float kSendK[] = {0.35f, 1.15f, 2.15f, 3.05f};
    static constexpr float kSendCap[] = {0.7f, 2.0f, 3.6f, 4.8f};
    r.osc = {};
    ElementProps prev{};
    for (unsigned l = 0; l < 4 && l < count; ++l) {
        const auto e = element_props(ingredients[l].atomic_number);
        const float n = static_cast<float>(std::max<int>(ingredients[l].stoichiometry, 1));
        RecipeOsc& o = r.osc[l];
        o.ratio = ratio_for(l, e);
        o.cents = static_cast<float>(static_cast<int>(e.atomic_number % 11) - 5) * 2.2f;
        // Share of the formula times a per-slot weight, with a floor that keeps minor ingredients
        // audible. In water, hydrogen gets 1.0 * 2/3 = 0.667 and oxygen 0.85 * 1/3 = 0.283.
        o.level = std::max(kLevel[l] * n / N, kLevelMin[l]);
        const float wg = (e.group == 1 || e.group == 2) ? 0.45f
                         : e.group == 17              ? 0.62f
                         : e.group == 18              ? 0.35f
                         : transition(e.group)        ? 0.78f
                                                      : 0.58f;
        const float inner = 0.35f + 0.45f * std::min(0.125f * e.valence, 1.0f) + 0.2f * clamp01(e.ionization / 18.0f);
        o.send = std::min(kSendCap[l], std::max(0.0f, 0.18f * static_cast<float>(l) * M + inner * wg * kSendK[l] * pf));
        envelope_for(o, e, M, P, s_min, K, J);
        o.model = shape_for(e.atomic_number, e.group);
        // Zero means no override. A nonzero value replaces the first oscillator's shape only and
        // is capped at 30, without the lower limit of 6 that shape_for applies.
        if (l == 0 && osc_shape_override != 0) o.model = std::min<std::uint8_t>(osc_shape_override, 30);
        const float p = e.period;
        o.timbre = clampf(0.55f * clamp01(e.ionization / 25.0f) + 0.2f * clamp01(1.0f - 0.04f * (p - 1.0f)) +
                              0.25f * std::min(0.125f * e.valence, 1.0f),
                          0.05f, 0.95f);
        const float q = e.group >= 1 ? 0.2f * clampf(e.group / 18.0f, 0.1f, 1.0f) : 0.06f;
        o.color = clampf(0.5f * std::min(std::max(e.electronegativity / 4.0f, 0.0f), 1.0f) +
                             0.3f * std::min(std::max(e.affinity, 0.0f) / 3.5f, 1.0f) + q,
                         0.05f, 0.95f);
        o.blend = l == 0 ? 0 : blend_for(prev, e, M);
        // Has to follow blend_for, which compares this ingredient with the one before it.
        prev = e;
    }

    // 7. Routing.
    std::size_t index;
    if (all_noble) index = 1;
    else if (M > 0.75f) index = 7;
    else {
        // 0 for one ingredient, 1/3 for two, 2/3 for three, 1 for four or more; the 0.6 test below
        // therefore means at least three.
        const float x = clamp01((static_cast<float>(count) - 1.0f) / 3.0f);
        const float y = clamp01((mean_p - 2.0f) / 5.0f);
        const unsigned G = std::max<unsigned>(dom.group, 1);
        // Three or more ingredients with a mean period above 4.5 use entry 9 when G % 3 is 1,
        // otherwise entry 8. Other formulas take the scaled sum plus G % 3, capped at the last
        // entry. Water gives floor(1.018) + 16 % 3 = 2, hence mask 14.
        if (x > 0.6f && y > 0.5f) index = 8 + ((G % 3) & 1u);
        else
            index = std::min<std::size_t>(
                static_cast<std::size_t>(std::floor(7.0f * (0.25f * y + 0.45f * std::min(e_spread / 3.6f, 1.0f) + 0.3f * x))) + G % 3, 9);
    }
    r.routing = kMasks[index];
    if (M > 0.45f) r.routing |= 1024;

    // 8, 9. Filter cutoff, resonance, fold and reverb.
    const float pn = clamp01(mean_p / 7.0f);
    const float brightness = clamp01(0.25f * (1.0f - pn) + 0.35f * clamp01((e_max - 0.7f) / 3.3f) + 0.4f * clamp01(mean_i / 18.0f));
    const float u = std::min(1.0f, std::max(0.05f, 0.45f * brightness + 0.55f * T));
    // Exponential, so equal steps of u are equal musical intervals: about 104 Hz at the lowest u
    // of 0.05, 16 kHz at 1.
    r.cutoff_hz = 80.0f * std::pow(200.0f, u);
    r.resonance = clampf(0.06f * (1.0f - pn) + 0.11f * e_spread + 0.18f * M, 0.0f, 0.48f);
    r.fold = clampf(0.45f * M + 0.16875f * P * mean_v, 0.0f, 1.75f);
    r.reverb_mix = clampf(0.16f * mean_w / 250.0f + 0.18f + 0.48f * M, 0.12f, 0.86f);
    r.reverb_feedback = clampf(0.06f * mean_p / 7.0f + 0.68f + 0.22f * M, 0.55f, 0.92f);

    // 10. Loudness.
    r.loudness = all_noble ? clampf(0.05f * M + 0.12f, 0.08f, 0.18f)
                           : clampf(1.0f / (1.0f + std::exp(0.05f * mean_i - 5.0f * T)), 0.25f, 1.0f);

    // 11. Stoichiometric balance, over the raw counts.
    const float mu = N / static_cast<float>(count);
    float s2 = 0.0f;
    for (const auto& ing : ingredients) s2 += (static_cast<float>(ing.stoichiometry) - mu) * (static_cast<float>(ing.stoichiometry) - mu);
    // Equal counts give 1; uneven ones narrow the stereo value and add grit. Water has a mean of
    // 1.5 and s2 = 0.5, so beta = 1 / 1.0625, about 0.94.
    const float beta = clampf(1.0f / (0.25f * s2 / static_cast<float>(count) + 1.0f), 0.2f, 1.0f);
    r.stereo = beta;
    r.grit = clamp01(0.3f * (1.0f - beta) + 0.7f * M);

    // 12. Weather.
    weather(r, ingredients, weather_seed);
    return r;
}

}  // namespace recipe

}  // namespace plix::synths::alchemy
