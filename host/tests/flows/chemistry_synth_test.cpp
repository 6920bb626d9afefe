// The chemistry synthesizer as a new user meets it in the real program, on a virtual display with
// a window manager and a JACK server of the test's own: a MIDI track given the instrument, notes
// drawn, three elements clicked into the recipe on the periodic table, the temperature raised, the
// patch stored in ampoule 1, the recipe changed, the ampoule recalled, the clip played, and the
// song saved after each of those steps; then quit, started again and opened.
// The saved patches hold what the page showed; the song saved after the recall renders offline
// as the one saved with the stored patch, sample for sample, and the changed one does not; the
// reopened song keeps the recipe and the ampoule.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"
#include "song_render.hpp"
#include "wav_file.hpp"

#include "model/alchemy.hpp"
#include "project_io/project_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace plix::flows {
namespace {

struct Saved {
    model::Project song;
    model::AlchemyData patch;
};

// A song the run saved and the chemistry synthesizer's patch in it.
std::optional<Saved> saved(const fs::path& file) {
    auto song = project_io::read_project_file(file);
    EXPECT_TRUE(song) << file << ": " << (song ? "" : song.error());
    if (!song || song->tracks.size() != 1) return std::nullopt;
    const auto& track = song->tracks[0];
    EXPECT_EQ(track.plugin_path, "builtin://alchemy");
    if (!track.plugin_state) return std::nullopt;
    const auto& bytes = *track.plugin_state;
    auto patch = model::AlchemyData::deserialize(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(patch.ok()) << file;
    if (!patch.ok()) return std::nullopt;
    return Saved{std::move(*song), std::move(patch.value())};
}

using Recipe = std::vector<std::pair<int, int>>;
Recipe recipe(const std::vector<model::AlchemyIngredient>& list) {
    Recipe out;
    for (const auto& i : list) out.emplace_back(i.atomic_number, i.stoichiometry);
    return out;
}

float largest_difference(const std::vector<float>& a, const std::vector<float>& b) {
    float m = a.size() == b.size() ? 0.0f : INFINITY;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

TEST(ChemistrySynthFlow, ARecipeClickedStoredChangedAndRecalledPlaysAndReopensAsStored) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("chemflow");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("chemistry-synth");
    const FlowRun run = run_flow(out, "chemistry_synth_steps.txt", 600);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;

    const auto stored = saved(out / "stored.plix");
    const auto changed = saved(out / "changed.plix");
    const auto recalled = saved(out / "recalled.plix");
    const auto reopened = saved(out / "chem.plix");
    ASSERT_TRUE(stored && changed && recalled && reopened);

    // Water and the three clicked elements, one of each, the temperature raised, all in ampoule 1.
    const Recipe clicked{{1, 2}, {8, 1}, {26, 1}, {29, 1}, {10, 1}};
    EXPECT_EQ(recipe(stored->patch.ingredients), clicked);
    EXPECT_GT(stored->patch.temperature, 0.6f);
    ASSERT_FALSE(stored->patch.ampoules.empty());
    ASSERT_TRUE(stored->patch.ampoules[0]);
    const model::AlchemyAmpoule& ampoule = *stored->patch.ampoules[0];
    EXPECT_EQ(recipe(ampoule.ingredients), clicked);
    EXPECT_EQ(ampoule.temperature, stored->patch.temperature);

    EXPECT_EQ(recipe(changed->patch.ingredients), (Recipe{{1, 2}, {8, 1}, {26, 1}, {10, 1}, {79, 1}}));
    EXPECT_LT(changed->patch.temperature, stored->patch.temperature);

    // The recall gives the stored patch back and keeps the slot.
    EXPECT_EQ(recipe(recalled->patch.ingredients), clicked);
    EXPECT_EQ(recalled->patch.temperature, stored->patch.temperature);
    ASSERT_FALSE(recalled->patch.ampoules.empty());
    EXPECT_EQ(recalled->patch.ampoules[0], stored->patch.ampoules[0]);

    // After the restart: opened with the recalled recipe, changed, recalled again and saved.
    EXPECT_EQ(recipe(reopened->patch.ingredients), clicked);
    EXPECT_EQ(reopened->patch.temperature, stored->patch.temperature);
    ASSERT_FALSE(reopened->patch.ampoules.empty());
    EXPECT_EQ(reopened->patch.ampoules[0], stored->patch.ampoules[0]);
    EXPECT_EQ(reopened->patch.weather_seed, stored->patch.weather_seed);

    // The reactor moves between two pictures taken a moment apart, with no input between them.
    const auto one = read_xwd(out / "run" / "reactor_1.xwd");
    const auto two = read_xwd(out / "run" / "reactor_2.xwd");
    const auto reactor = widget_in_shot(out / "run", "reactor_1", "Reactor");
    ASSERT_TRUE(one && two && reactor);
    EXPECT_FALSE(same_pixels(*one, *two, *reactor)) << "the reactor stood still";

    // Two bars at 120 BPM.
    const std::uint64_t frames = 2 * 4 * 24000;
    const auto first = render_song(stored->song, out / "stored.plix", frames);
    ASSERT_EQ(first.size(), 2 * frames);
    write_float_wav(out / "stored.wav", first, 48000);
    float peak = 0;
    for (float s : first) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.01f) << "the clip's notes sound";
    ASSERT_EQ(largest_difference(render_song(stored->song, out / "stored.plix", frames), first), 0.0f)
        << "one song renders differently";
    const auto other = render_song(changed->song, out / "changed.plix", frames);
    const auto back = render_song(recalled->song, out / "recalled.plix", frames);
    write_float_wav(out / "changed.wav", other, 48000);
    write_float_wav(out / "recalled.wav", back, 48000);
    EXPECT_GT(largest_difference(other, first), 0.01f) << "the changed recipe renders as the stored one";
    EXPECT_EQ(largest_difference(back, first), 0.0f) << "the recalled ampoule does not render as the stored patch";
}

}  // namespace
}  // namespace plix::flows
