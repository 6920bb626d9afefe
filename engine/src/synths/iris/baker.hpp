#pragma once
// The image synthesizer's table baker: a thread "iris-baker" that turns a picture and the bake
// settings into a table set, and a thread "iris-table-gc" that frees the table sets and pictures
// the instrument has replaced, so that the audio thread never returns their memory itself. Each
// instrument owns one pair, joined when it is dropped.

#include "model/iris.hpp"
#include "rt/channel.hpp"
#include "rt/thread.hpp"
#include "synths/iris/table.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace plix::synths::iris {

// The patch fields the baker reads, as plain values: a job is filled on the audio thread without
// copying the patch's texts.
struct BakeSettings {
    float freq_min_hz = 55.0f;
    float freq_max_hz = 8000.0f;
    model::IrisYMapping y_mapping_mode = model::IrisYMapping::Log;
    uint8_t scale_index = 0;
    uint8_t scale_root = 0;
    uint16_t partial_count = 96;
    float amplitude_gamma = 1.0f;
    float noise_floor = 0.02f;
    float green_tilt_amount = 0.0f;
    float green_tilt_polarity = 1.0f;
    float blue_width_amount = 0.0f;
    float blue_width_base = 0.5f;

    static BakeSettings of(const model::IrisParams& p);
};

struct IrisBakeJob {
    BakeSettings settings;
    ImagePtr image;
};

// Something the instrument hands to the collector: a replaced table set or picture.
struct Retired {
    TablesPtr tables;
    ImagePtr image;
};

inline constexpr size_t kBakeQueueCapacity = 2;
inline constexpr size_t kResultQueueCapacity = 4;
inline constexpr size_t kRetireQueueCapacity = 16;

// The scale of `index` as a set of pitch classes (bit n: n semitones above the root); indices
// above 23 give all twelve.
uint16_t scale_pitch_classes(uint8_t index);
// The names the editor shows for the 24 scales.
const std::array<std::string_view, 24>& scale_names();

// The pure baking step: reads only the job.
IrisTables bake_tables(const IrisBakeJob& job);

// The queue ends the instrument keeps, and its two threads.
struct BakerEnds {
    rt::Sender<IrisBakeJob> bake;
    rt::Receiver<TablesPtr> results;
    rt::Sender<Retired> retire;
    // Optional: the thread type's own empty state is not constructible outside its library file.
    std::optional<rt::NamedThread> collector;
    std::optional<rt::NamedThread> baker;

    // Closes the queues the threads read and joins both threads, rather than leaving them to end
    // on their own: a bake function handed in may hold its owner's state, which must not be used
    // once the owner is gone.
    void stop();
};

using BakeFunction = std::function<IrisTables(const IrisBakeJob&)>;
// Creates the three queues and starts "iris-table-gc", then "iris-baker". `bake` replaces
// `bake_tables` (tests that must hold the baker at a known point).
BakerEnds start_baker(BakeFunction bake = {});

}  // namespace plix::synths::iris
