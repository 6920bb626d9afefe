// Curves as a file or an older state may hand them to the deck, in no order, outside their
// ranges, of one point or with values that are not finite: the deck plays them without a read
// outside its sample and with finite output.
#include "synths/scratch_deck/scratch_deck.hpp"

#include "commands/engine_command.hpp"
#include "model/scratch_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plix::synths::scratch_deck {
namespace {

constexpr float sr = 48000.0f;

TEST(ScratchCurvesEngine, OddCurvesFromAFileRenderFiniteOutput) {
    struct Case {
        const char* what;
        const char* file;
    };
    const Case cases[] = {
        {"unsorted", R"({"position": [{"u": 0.9, "q": -1}, {"u": 0.1, "q": 1}, {"u": 0.5, "q": 0}],
                        "gain": [{"u": 1, "q": 1}, {"u": 0, "q": 0.5}]})"},
        {"out of range", R"({"position": [{"u": -4, "q": -30}, {"u": 0.5, "q": 12}, {"u": 9, "q": 1e30}],
                             "gain": [{"u": 0, "q": 40}, {"u": 2, "q": -3}], "length_beats_ref": -8})"},
        {"one point", R"({"position": [{"u": 0.3, "q": 0.8}], "gain": [{"u": 0.7, "q": 1}]})"},
        {"no points", R"({})"},
        {"same u everywhere", R"({"position": [{"u": 0.5, "q": -1}, {"u": 0.5, "q": 1}, {"u": 0.5, "q": 0}]})"},
        // No file holds these (the reader refuses numbers beyond single precision), but a curve
        // computed in memory may.
        {"not finite", nullptr},
    };
    for (const auto& c : cases) {
        model::ScratchCurveSpec spec;
        if (c.file) {
            auto file = model::scratch_file::read_gesture(c.file);
            ASSERT_TRUE(file) << c.what << ": " << file.error();
            spec = std::move(file->spec);
        } else {
            const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
            spec.position = {{nan, 0.5f}, {0, -1}, {0.5f, inf}, {inf, 0.2f}, {1, nan}, {0.7f, 0.3f}};
            spec.gain = {{0, nan}, {nan, nan}, {0.5f, -inf}};
            spec.length_beats_ref = nan;
        }
        ScratchDeck deck(sr);
        deck.set_param(2, 0.5f);  // half a second of the one-second chirp
        deck.handle_command(commands::EngineCommand(commands::cmd::SetScratchDeckGesture{make_gesture_change(0, spec), 0}));
        std::vector<float> out(2 * 4096);
        double energy = 0;
        for (int block = 0; block < 12; ++block) {
            std::fill(out.begin(), out.end(), 0.0f);
            nodes::ProcessArgs a;
            a.buffer = out;
            std::vector<core::BlockEvent> events;
            if (block == 0) events.push_back({60, 127, 0, 0, 0});
            a.events = events;
            deck.process(a);
            for (float v : out) {
                ASSERT_TRUE(std::isfinite(v)) << c.what << " block " << block;
                energy += static_cast<double>(v) * v;
            }
        }
        EXPECT_TRUE(std::isfinite(deck.position())) << c.what;
        if (std::string_view(c.what) == "unsorted") {
            EXPECT_GT(energy, 0.0) << "the sorted curve plays";
        }
    }
}

}  // namespace
}  // namespace plix::synths::scratch_deck
