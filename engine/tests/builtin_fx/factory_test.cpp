// The factory and the shared rules of the effect interface, checked on every effect it builds:
// name lookups, shared tables, interface defaults, short state lists, the placeholder that keeps
// a slot's kind and state, and the engine's sample rate reaching the effects.
#include "builtin_fx/factory.hpp"

#include "fx_rig.hpp"

#include <gtest/gtest.h>

namespace plix::builtin_fx {
namespace {

using Tag = model::FxKind;

constexpr Tag kBuilt[] = {Tag::Eq, Tag::Compressor, Tag::Filter, Tag::Limiter, Tag::Gate};

TEST(FxFactory, NameLookups) {
    struct Case {
        const char* name;
        std::int64_t tag;
    };
    const Case cases[] = {{"Eq", 0},          {"EQ", -1},         {"Gate", 12},         {"Noise Gate", 12},
                          {"Modal Resonator", -1}, {"ModalResonator", 10}, {"ConvolutionReverb", -1}, {"Sequenced FX", 19},
                          {"Transient Shaper", 13}, {"eq", -1},        {"", -1},             {"Limiter ", -1}};
    for (const auto& c : cases) EXPECT_EQ(kind_from_name(c.name), c.tag) << c.name;
    EXPECT_EQ(param_table_for_name("EQ").data(), param_table_for_name("Eq").data());
    EXPECT_EQ(param_table_for_name("EQ").size(), 32u);
    EXPECT_EQ(param_table_for_name("Noise Gate").size(), 16u);
    EXPECT_EQ(param_table_for_name("Compressor")[1].unit, ":1");
    EXPECT_TRUE(param_table_for_name("Nope").empty());
}

TEST(FxFactory, EveryBuiltEffectFollowsTheSharedRules) {
    const char* names[] = {"EQ", "Compressor", "Filter", "Limiter", "Noise Gate"};
    std::size_t i = 0;
    for (Tag tag : kBuilt) {
        auto fx = create(FxKind{tag}, 48000.0f);
        auto twin = create(FxKind{tag}, 48000.0f);
        EXPECT_EQ(fx->name(), names[i++]);
        const auto st = fx->get_state();
        EXPECT_EQ(st.fx_type.tag, tag);
        EXPECT_FALSE(st.bypassed);
        EXPECT_EQ(fx->parameters().data(), twin->parameters().data());
        EXPECT_FALSE(fx->parameters().empty());
        EXPECT_EQ(fx->plugin_param_range(3), (std::pair<float, float>{0.0f, 1.0f}));
        EXPECT_EQ(fx->plugin_param_count(), 0u);
        EXPECT_FALSE(fx->has_editor());
        EXPECT_EQ(fx->as<nodes::EffectNode>(), nullptr);
        // Past the last parameter (the limiter's knee has no table row but is a parameter).
        const std::size_t past = std::max(fx->parameters().size(), st.values.size());
        EXPECT_EQ(fx->get_param(past), 0.0f);
        fx->set_param(past, 5.0f);
        EXPECT_EQ(fx->get_state(), st);
        // An empty list changes only the bypass flag.
        fx->load_state({st.fx_type, {}, true});
        EXPECT_TRUE(fx->is_bypassed());
        EXPECT_EQ(fx->get_state().values, st.values);
        // No frames: the buffer is left as it is.
        std::vector<float> buf(8, 0.25f);
        fx->process(buf, 0, 48000.0f);
        EXPECT_EQ(buf, std::vector<float>(8, 0.25f));
        // Loading what it saved changes nothing, and values past its layout are ignored.
        fx->load_state(st);
        EXPECT_EQ(fx->get_state(), st);
        auto longer = st;
        longer.values.insert(longer.values.end(), {7.0f, -9.0f, 1e9f});
        fx->load_state(longer);
        EXPECT_EQ(fx->get_state(), st);
    }
}

// A new effect plays what its table's default column says, index by index and no more: that
// column is what a panel pads a short list with, what the add menu starts an effect with and
// what a reset puts back. The EQ's table describes band slots, so its new list stands apart.
TEST(FxFactory, ANewEffectsSavedValuesAreItsValueTablesDefaults) {
    const Tag kinds[] = {Tag::Compressor, Tag::Delay,  Tag::Filter,     Tag::Reverb,         Tag::Chorus,
                         Tag::Limiter,    Tag::Saturator, Tag::Phaser,  Tag::MultibandDynamics, Tag::ModalResonator,
                         Tag::GranularClouds, Tag::Gate, Tag::TransientShaper, Tag::SequencedFx, Tag::ConvolutionReverb};
    for (Tag tag : kinds) {
        const auto fx = create(FxKind{tag}, 48000.0f);
        const std::string name(fx->name());
        SCOPED_TRACE(name);
        const auto table = value_table_for_name(name);
        const auto values = fx->get_state().values;
        ASSERT_EQ(values.size(), table.size());
        for (const auto& row : table) {
            ASSERT_LT(row.index, values.size()) << row.name;
            EXPECT_FLOAT_EQ(values[row.index], row.default_value) << row.name;
        }
        EXPECT_EQ(new_effect_values(tag), values);
    }
    EXPECT_EQ(new_effect_values(Tag::Eq), create(FxKind{Tag::Eq}, 48000.0f)->get_state().values);
    EXPECT_TRUE(new_effect_values(Tag::Vst3).empty());
}

// A removed automation lane puts its parameter back through a value edit: the saved index the
// factory names for an automation parameter must hold that parameter, for the effects whose
// saved lists are laid out otherwise too.
TEST(FxFactory, AnAutomationParameterIsSavedAtTheIndexTheFactoryNames) {
    const Tag kinds[] = {Tag::Eq,    Tag::Compressor, Tag::Delay,   Tag::Filter,           Tag::Reverb,
                         Tag::Chorus, Tag::Limiter,   Tag::Saturator, Tag::Phaser,         Tag::MultibandDynamics,
                         Tag::ModalResonator, Tag::GranularClouds, Tag::Gate, Tag::TransientShaper};
    for (Tag tag : kinds) {
        const std::string name(create(FxKind{tag}, 48000.0f)->name());
        for (const auto& p : param_table_for_name(name)) {
            SCOPED_TRACE(name + " " + p.name);
            // What a lane puts back.
            const float v = p.default_value;
            auto automated = create(FxKind{tag}, 48000.0f);
            auto edited = create(FxKind{tag}, 48000.0f);
            automated->set_param(p.index, v);
            edited->set_value(value_index_for_param(name, p.index), v);
            EXPECT_EQ(edited->get_state().values, automated->get_state().values);
            EXPECT_EQ(edited->get_param(p.index), automated->get_param(p.index));
        }
    }
    EXPECT_EQ(value_index_for_param("MultibandDynamics", 12), 39u) << "past the saved list";
    EXPECT_EQ(value_index_for_param("EQ", 32), 33u) << "past the saved list";
    EXPECT_EQ(value_index_for_param("some plug-in", 7), 7u);
}

TEST(FxFactory, KindsItCannotBuildBecomePlaceholdersThatKeepTheirState) {
    const FxKind kinds[] = {FxKind{Tag::Vst3, "/plugins/Warm Verb.vst3"}, FxKind{Tag::Clap, "/usr/lib/clap/eq.clap"},
                            FxKind{Tag::Lv2, "urn:x:delay"}};
    const char* names[] = {"Warm Verb.vst3", "eq.clap", "urn:x:delay"};
    std::size_t i = 0;
    for (const auto& kind : kinds) {
        auto fx = create(kind, 44100.0f);
        EXPECT_EQ(fx->name(), names[i++]);
        fx->load_state({FxKind{Tag::Eq}, {0.5f, 1.5f, -2.0f}, true});
        const auto st = fx->get_state();
        EXPECT_EQ(st.fx_type, kind);  // not the EQ it was loaded as
        EXPECT_EQ(st.values, (std::vector<float>{0.5f, 1.5f, -2.0f}));
        EXPECT_TRUE(st.bypassed);
        std::vector<float> buf{0.1f, -0.2f, 0.3f, -0.4f};
        fx->process(buf, 2, 44100.0f);
        EXPECT_EQ(buf, (std::vector<float>{0.1f, -0.2f, 0.3f, -0.4f}));
        EXPECT_EQ(fx->latency_samples(), 0u);
    }
    EXPECT_EQ(make_placeholder(FxKind{Tag::Lv2, "urn:x:y"})->get_state().fx_type.path, "urn:x:y");
    EXPECT_TRUE(FxKind(Tag::Eq, "ignored").path.empty());
}

TEST(FxFactory, TheEngineRateReachesTheEffects) {
    for (float rate : {44100.0f, 96000.0f}) {
        auto gate = create(FxKind{Tag::Gate}, rate);
        auto st = gate->get_state();
        st.values[14] = 10.0f;  // 10 ms look-ahead
        gate->load_state(st);
        // Known before any block: the delay compensation is right from the first one.
        EXPECT_EQ(gate->latency_samples(), static_cast<uint32_t>(rate / 100.0f));
    }
}

}  // namespace
}  // namespace plix::builtin_fx
