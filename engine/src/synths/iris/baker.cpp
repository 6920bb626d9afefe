// The table baker: picture columns become frames, row bands become partials; the baker thread
// coalesces queued jobs to the newest, and the collector thread frees what the instrument retires.
#include "synths/iris/baker.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace plix::synths::iris {

// One frame with one partial of amplitude 0 is silent yet has valid sizes and indices, so a
// renderer can read it like any other set and needs no special case for a missing picture.
IrisTables IrisTables::empty() {
    IrisTables t;
    t.freqs = {440.0f};
    t.amps = {0.0f};
    t.tilt = {0.0f};
    t.pans = {0.0f};
    t.n_frames = 1;
    t.n_partials = 1;
    return t;
}

BakeSettings BakeSettings::of(const model::IrisParams& p) {
    BakeSettings s;
    s.freq_min_hz = p.freq_min_hz;
    s.freq_max_hz = p.freq_max_hz;
    s.y_mapping_mode = p.y_mapping_mode;
    s.scale_index = p.scale_index;
    s.scale_root = p.scale_root;
    s.partial_count = p.partial_count;
    s.amplitude_gamma = p.amplitude_gamma;
    s.noise_floor = p.noise_floor;
    s.green_tilt_amount = p.green_tilt_amount;
    s.green_tilt_polarity = p.green_tilt_polarity;
    s.blue_width_amount = p.blue_width_amount;
    s.blue_width_base = p.blue_width_base;
    return s;
}

namespace {

struct Scale {
    std::string_view name;
    std::vector<int> classes;
};

// The position of an entry is the scale_index a patch stores, so reordering the rows would change
// the sound of saved patches. Classes count semitones above the root, and each scale contains 0,
// which the snapping search relies on. The table is built on the first call and lives until the
// program ends.
const std::array<Scale, 24>& scales() {
    static const std::array<Scale, 24> table = {{
        {"Major", {0, 2, 4, 5, 7, 9, 11}},
        {"Minor", {0, 2, 3, 5, 7, 8, 10}},
        {"Harm. Minor", {0, 2, 3, 5, 7, 8, 11}},
        {"Mel. Minor", {0, 2, 3, 5, 7, 9, 11}},
        {"Dorian", {0, 2, 3, 5, 7, 9, 10}},
        {"Phrygian", {0, 1, 3, 5, 7, 8, 10}},
        {"Lydian", {0, 2, 4, 6, 7, 9, 11}},
        {"Mixolydian", {0, 2, 4, 5, 7, 9, 10}},
        {"Locrian", {0, 1, 3, 5, 6, 8, 10}},
        {"Altered", {0, 1, 3, 4, 6, 8, 10}},
        {"Penta Major", {0, 2, 4, 7, 9}},
        {"Penta Minor", {0, 3, 5, 7, 10}},
        {"Blues", {0, 3, 5, 6, 7, 10}},
        {"Major Blues", {0, 2, 3, 4, 7, 9}},
        {"Whole Tone", {0, 2, 4, 6, 8, 10}},
        {"Dim. \u00bd-W", {0, 1, 3, 4, 6, 7, 9, 10}},
        {"Dim. W-\u00bd", {0, 2, 3, 5, 6, 8, 9, 11}},
        {"Augmented", {0, 3, 4, 7, 8, 11}},
        {"Hungarian", {0, 2, 3, 6, 7, 8, 11}},
        {"Persian", {0, 1, 4, 5, 6, 8, 11}},
        {"Hirajoshi", {0, 2, 3, 7, 8}},
        {"In Sen", {0, 1, 5, 7, 10}},
        {"Kumoi", {0, 2, 3, 7, 9}},
        {"Chromatic", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    }};
    return table;
}

// Gives partial k the frequency at the centre of its band, (k + 0.5) / P of the way up the range.
// With 55..8000 Hz and 96 partials, partial 0 lies near 96.4 Hz in linear mapping and near 56.4 Hz
// in logarithmic mapping.
std::vector<float> partial_frequencies(const BakeSettings& s, size_t P) {
    const float fmin = std::max(s.freq_min_hz, 1.0f);
    // An inverted range collapses to 1 Hz above the minimum: 2000 and 200 become 2000..2001. The
    // ratio fmax / fmin thus stays above 1.
    const float fmax = std::max(s.freq_max_hz, fmin + 1.0f);
    const uint16_t set = scale_pitch_classes(s.scale_index);
    std::vector<float> out(P);
    for (size_t k = 0; k < P; ++k) {
        const float t = (static_cast<float>(k) + 0.5f) / static_cast<float>(P);
        float f;
        if (s.y_mapping_mode == model::IrisYMapping::Linear) {
            f = fmin + t * (fmax - fmin);
        } else {
            f = fmin * std::pow(fmax / fmin, t);
            if (s.y_mapping_mode == model::IrisYMapping::HarmonicSnap) {
                // Snapping works on MIDI note numbers, where 440 Hz is 69. Neighbouring partials
                // may land on the same note.
                const long m = std::lround(12.0f * std::log2(f / 440.0f) + 69.0f);
                long n = m;
                // The search widens one semitone at a time and tries upwards first, so ties go up:
                // in C major note 61 becomes 62, not 60. Six steps each way cover all twelve pitch
                // classes, so a scale containing its root always yields a match.
                for (long d = 0; d <= 6; ++d) {
                    // The second modulo keeps the bit number in 0..11 when the note lies below the
                    // root, where % gives a negative result.
                    auto in_scale = [&](long note) { return (set >> (((note - s.scale_root) % 12 + 12) % 12)) & 1u; };
                    if (in_scale(m + d)) {
                        n = m + d;
                        break;
                    }
                    if (d > 0 && in_scale(m - d)) {
                        n = m - d;
                        break;
                    }
                }
                f = 440.0f * std::exp2(static_cast<float>(n - 69) / 12.0f);
            }
        }
        out[k] = std::max(f, 1.0f);
    }
    return out;
}

}  // namespace

// Packs the classes into a bit set so that membership is one shift and mask. Major sets bits 0, 2,
// 4, 5, 7, 9 and 11, which is 0x0AB5.
uint16_t scale_pitch_classes(uint8_t index) {
    if (index > 23) return 0x0FFF;
    uint16_t bits = 0;
    for (int c : scales()[index].classes) bits |= static_cast<uint16_t>(1u << c);
    return bits;
}

const std::array<std::string_view, 24>& scale_names() {
    static const std::array<std::string_view, 24> names = [] {
        std::array<std::string_view, 24> n{};
        for (size_t i = 0; i < 24; ++i) n[i] = scales()[i].name;
        return n;
    }();
    return names;
}

IrisTables bake_tables(const IrisBakeJob& job) {
    const IrisImage* img = job.image.get();
    // A picture whose bytes fall short of its stated size bakes to silence rather than reading
    // past its end.
    if (!img || img->width == 0 || img->height == 0 || img->pixels.size() < size_t{4} * img->width * img->height)
        return IrisTables::empty();
    // From here the picture has at least one pixel, which the H - 1 and fw - 1 bounds below depend
    // on.
    const BakeSettings& s = job.settings;
    const uint32_t W = img->width, H = img->height;
    // Pictures wider than 2048 columns share columns among frames. At 3000 columns frame 0 covers
    // columns 0 and 1 and frame 1 covers 1 and 2, so a column may count in two frames.
    const size_t F = std::min<size_t>(W, 2048);
    const size_t P = std::clamp<size_t>(s.partial_count, 1, 256);
    const float gamma = std::max(s.amplitude_gamma, 0.01f);
    const float floor_level = std::max(s.noise_floor, 0.0f);
    const float tilt_factor = s.green_tilt_amount * s.green_tilt_polarity;

    IrisTables t;
    t.n_frames = F;
    t.n_partials = P;
    t.width = W;
    t.height = H;
    t.freqs.resize(F * P);
    t.amps.resize(F * P);
    t.pans.resize(F * P);
    t.tilt.resize(F);
    const std::vector<float> freqs = partial_frequencies(s, P);

    // Row bands, the same in every frame.
    std::vector<uint32_t> y0(P), y1(P);
    // Partial 0 takes the bottom of the picture, since rows count downwards. With 100 rows and 4
    // partials it covers rows 75..99 and partial 3 covers 0..24. With more partials than rows,
    // bands share rows: 2 rows and 4 partials put partials 0 and 1 both on row 1.
    for (size_t k = 0; k < P; ++k) {
        const float fp = static_cast<float>(P);
        y0[k] = static_cast<uint32_t>(std::clamp(std::floor((1.0f - static_cast<float>(k + 1) / fp) * static_cast<float>(H)), 0.0f,
                                                 static_cast<float>(H - 1)));
        y1[k] = static_cast<uint32_t>(std::min(std::ceil((1.0f - static_cast<float>(k) / fp) * static_cast<float>(H)), static_cast<float>(H)));
        if (y1[k] <= y0[k]) y1[k] = y0[k] + 1;
    }

    // Per frame: the column sums of each row, then each band's rectangle from them.
    std::vector<uint64_t> row_r(H), row_g(H), row_b(H);
    for (size_t c = 0; c < F; ++c) {
        const float fc = static_cast<float>(c), ff = static_cast<float>(F), fw = static_cast<float>(W);
        const uint32_t x0 = static_cast<uint32_t>(std::clamp(std::floor(fc / ff * fw), 0.0f, fw - 1.0f));
        uint32_t x1 = static_cast<uint32_t>(std::min(std::ceil((fc + 1.0f) / ff * fw), fw));
        if (x1 <= x0) x1 = x0 + 1;
        uint64_t green = 0;
        for (uint32_t y = 0; y < H; ++y) {
            const uint8_t* px = img->pixels.data() + (size_t{y} * W + x0) * 4;
            uint64_t r = 0, g = 0, b = 0;
            for (uint32_t x = x0; x < x1; ++x, px += 4) r += px[0], g += px[1], b += px[2];
            row_r[y] = r, row_g[y] = g, row_b[y] = b;
            green += g;
        }
        const double cols = x1 - x0;
        const float G = static_cast<float>(static_cast<double>(green) / (cols * H) / 255.0);
        // Mean green of the whole frame sets its tilt, with half brightness as neutral. Full green
        // with a factor of 0.5 gives 2 * 0.5 * 0.5 = 0.5.
        t.tilt[c] = std::clamp(2.0f * (G - 0.5f) * tilt_factor, -1.0f, 1.0f);
        for (size_t k = 0; k < P; ++k) {
            uint64_t r = 0, b = 0;
            for (uint32_t y = y0[k]; y < y1[k]; ++y) r += row_r[y], b += row_b[y];
            const double count = cols * (y1[k] - y0[k]);
            const float R = std::max(static_cast<float>(static_cast<double>(r) / count / 255.0), 0.0f);
            const float B = static_cast<float>(static_cast<double>(b) / count / 255.0);
            float a = std::pow(R, gamma);
            // The floor is compared after gamma, so a high gamma silences more: red 0.1 with gamma
            // 2 gives 0.01, which a floor of 0.02 removes.
            if (a < floor_level) a = 0.0f;
            // Frames lie one after another, P values each; render_head depends on this layout when
            // it steps by P to the next frame.
            const size_t i = k + c * P;
            t.amps[i] = a;
            t.freqs[i] = freqs[k];
            // Blue moves the pan around the base: with amount 0.5 and base 0.5, no blue gives 0
            // and full blue gives 1. With amount 0 the base alone decides.
            t.pans[i] = std::clamp((2.0f * B - 1.0f) * s.blue_width_amount + s.blue_width_base, -1.0f, 1.0f);
        }
    }
    return t;
}

// All three ends are dropped before either join. Closing bake ends the baker's receive loop,
// closing results lets go of a baker still waiting to deliver, and closing retire ends the
// collector; a join made earlier could wait for ever. Resetting the optionals makes a second call
// do nothing.
void BakerEnds::stop() {
    bake = {};
    retire = {};
    results = {};
    if (baker && baker->joinable()) baker->join();
    if (collector && collector->joinable()) collector->join();
    baker.reset();
    collector.reset();
}

BakerEnds start_baker(BakeFunction bake) {
    auto [bake_tx, bake_rx] = rt::bounded<IrisBakeJob>(kBakeQueueCapacity);
    auto [result_tx, result_rx] = rt::bounded<TablesPtr>(kResultQueueCapacity);
    auto [retire_tx, retire_rx] = rt::bounded<Retired>(kRetireQueueCapacity);
    BakerEnds ends;
    ends.bake = std::move(bake_tx);
    ends.results = std::move(result_rx);
    ends.retire = std::move(retire_tx);

    // The thread bodies are copyable functions: the queue ends ride in shared holders.
    auto gc_rx = std::make_shared<rt::Receiver<Retired>>(std::move(retire_rx));
    auto collector = rt::NamedThread::spawn("iris-table-gc", 256 * 1024, [gc_rx] {
        while (auto retired = gc_rx->recv()) retired.reset();
    });
    if (!collector.ok()) {
        std::fprintf(stderr, "failed to spawn iris-table-gc thread\n");
        std::abort();
    }
    ends.collector.emplace(std::move(collector.value()));

    // An empty function means no replacement was given, so the real baking step is used.
    if (!bake) bake = bake_tables;
    auto baker = rt::NamedThread::spawn(
        "iris-baker", 1024 * 1024,
        [rx = std::make_shared<rt::Receiver<IrisBakeJob>>(std::move(bake_rx)),
         tx = std::make_shared<rt::Sender<TablesPtr>>(std::move(result_tx)), bake = std::move(bake)] {
            // The loop ends when the receive comes back empty, which happens once stop has dropped
            // the sending end.
            while (auto job = rx->recv()) {
                // A burst of changes bakes once, with the newest settings.
                while (auto newer = rx->try_recv()) job = std::move(newer);
                auto tables = std::make_shared<const IrisTables>(bake(*job));
                (void)tx->send_waiting(std::move(tables));  // a refused set is released here
                // Drops the job's picture reference before the thread sleeps, so an idle baker
                // does not keep a replaced picture in memory.
                job.reset();
            }
        });
    if (!baker.ok()) {
        std::fprintf(stderr, "failed to spawn iris-baker thread\n");
        std::abort();
    }
    ends.baker.emplace(std::move(baker.value()));
    return ends;
}

}  // namespace plix::synths::iris
