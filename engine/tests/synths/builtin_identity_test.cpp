// Every built-in URI resolves to its identity; the instruments of this build are constructed by
// the factory, the rest report that they are not available.
#include "synths/builtin_instruments.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

namespace plix::synths {
namespace {

// The two tables are compared position by position, so an instrument added, removed or moved in
// one needs the same change in the other, and the count of 14 here with it.
TEST(BuiltinInstruments, IdentityTableFollowsTheFactoryTable) {
    const auto& ids = builtin_identities();
    const auto& factory = nodes::builtin_instruments();
    ASSERT_EQ(ids.size(), 14u);
    // ASSERT, because the loop indexes both tables with one counter and would run past the shorter
    // one.
    ASSERT_EQ(factory.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i].uri, factory[i].uri);
        EXPECT_EQ(ids[i].name, factory[i].name);
    }
}

TEST(BuiltinInstruments, TheLandedInstrumentsAreBuiltAndLaterOnesAreNotAvailable) {
    for (const auto& b : builtin_identities()) {
        SCOPED_TRACE(b.uri);
        auto node = nodes::create_plugin_node(b.uri, nodes::PluginHostMode::Sandbox, 48000.0);
        // Thirteen URIs are listed and zirka has its own branch below; a table entry in neither
        // place must be refused, so a new instrument has to be added here once the factory builds
        // it.
        const bool built = b.uri == "builtin://polysynth" || b.uri == "builtin://bass-synth" ||
                           b.uri == "builtin://scratch-deck" || b.uri == "builtin://piano-synth" ||
                           b.uri == "builtin://flute-synth" || b.uri == "builtin://guitar-synth" ||
                           b.uri == "builtin://plucked-synth" || b.uri == "builtin://harp-synth" ||
                           b.uri == "builtin://modal-synth" || b.uri == "builtin://violin-synth" ||
                           b.uri == "builtin://reed-synth" || b.uri == "builtin://alchemy" ||
                           b.uri == "builtin://iris";
        if (built) {
            // Stops the test before value() is used on a failed result, and prints the factory's
            // message.
            ASSERT_TRUE(node.ok()) << node.error();
            auto& n = *node.value();
            EXPECT_EQ(n.name(), b.name);
            EXPECT_EQ(n.display_name(), b.name);
            EXPECT_EQ(n.note_names().id, b.note_names_id);
            // The count is dereferenced, so each instrument listed above must have one in the
            // identity table.
            EXPECT_EQ(n.parameters().size(), *b.descriptor_count);
            EXPECT_EQ(n.get_param(122), 0.0f);
            EXPECT_EQ(n.latency_samples(), 0u);
            EXPECT_EQ(n.aux_output_count(), 0u);
            // A name is still given for output 0 although the count is 0.
            EXPECT_EQ(n.aux_output_name(0), "Aux 1 (3-4)");
            EXPECT_FALSE(n.last_touched_param().has_value());
        } else if (b.uri == "builtin://zirka") {
            ASSERT_TRUE(node.ok()) << node.error();
            EXPECT_EQ(node.value()->name(), b.name);
            EXPECT_EQ(node.value()->latency_samples(), 0u);
        } else {
            ASSERT_FALSE(node.ok());
            // The whole text is compared, so rewording the factory's message means changing it
            // here.
            EXPECT_EQ(node.error(), fmt::format("Builtin synth {} is not available in this build", b.uri));
        }
    }
}

TEST(BuiltinInstruments, PlaceholderIsASilentSynth) {
    PlaceholderInstrument p;
    EXPECT_EQ(p.name(), "Synth");
    EXPECT_EQ(p.display_name(), "Synth");
    // Filled with 0.5 so that zeros afterwards prove that process wrote the buffer.
    std::vector<float> buffer(64, 0.5f);
    nodes::ProcessArgs a;
    a.buffer = buffer;
    p.process(a);
    for (float v : buffer) EXPECT_EQ(v, 0.0f);
}

TEST(BuiltinInstruments, DisplayNames) {
    // For zirka the number picks the channel shown: 0 gives Ch 1, 7999 is still Ch 8, and 8000
    // leaves the bare name. An unknown URI falls back to "Synth".
    EXPECT_EQ(builtin_display_name("builtin://zirka", 0), "ZIRKAN / Ch 1");
    EXPECT_EQ(builtin_display_name("builtin://zirka", 7999), "ZIRKAN / Ch 8");
    EXPECT_EQ(builtin_display_name("builtin://zirka", 8000), "ZIRKAN");
    EXPECT_EQ(builtin_display_name("builtin://iris", 5), "Iris");
    EXPECT_EQ(builtin_display_name("builtin://elsewhere", 5), "Synth");
}

}  // namespace
}  // namespace plix::synths
