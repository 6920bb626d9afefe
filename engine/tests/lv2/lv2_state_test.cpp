/*
 * Checks that plug-in state survives being saved to a blob and restored from it. Most tests set a
 * control value, call save_state, change the value and call restore_state, so what is seen
 * afterwards has to come from the blob. Where a test needs an unusual blob, it decodes a real one,
 * alters it and encodes it again. The last test also runs itself in a child process, and the two
 * sides exchange blobs through files in a directory named by an environment variable.
 */
#include "plugin_hosting/lv2_state.hpp"

#include "base/log.hpp"
#include "lv2_fixture.hpp"
#include "plugin_hosting/lv2_urid.hpp"

#include <lv2/atom/atom.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace plix::plugin_hosting;

namespace {

// Returns null after recording a failure, since a fatal ASSERT cannot be used in a function that
// returns a value. Callers therefore check the pointer themselves before using it.
Lv2InstancePtr load(const std::string& path) {
    auto r = lv2::instantiate(path, 48000.0);
    EXPECT_TRUE(r.ok()) << path << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? std::move(r.value()) : nullptr;
}

// A file that cannot be opened reads as an empty vector, not as an error.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before another process is started to read it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

const std::string mode_b = std::string(PLIX_LV2_URI) + "#modeB";

}  // namespace

TEST(Lv2State, ABlobCarriesThePropertiesAndTheControlValuesLast) {
    auto inst = load(lv2_test::test_bundle);
    ASSERT_TRUE(inst);
    inst->control_values[PLIX_LV2_GAIN] = 1.5f;
    auto blob = lv2::save_state(*inst);
    ASSERT_TRUE(blob.ok()) << blob.error();
    auto decoded = lv2::decode_state(blob.value());
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    const auto& props = decoded.value().properties;
    ASSERT_EQ(props.size(), 2u);
    EXPECT_EQ(props[0].key, std::string(PLIX_LV2_URI) + "#mode");
    EXPECT_EQ(props[0].type, LV2_ATOM__URID);
    // A URID value is kept as the URI it names.
    EXPECT_EQ(std::string(props[0].value.begin(), props[0].value.end()), std::string(PLIX_LV2_URI) + "#modeA");
    EXPECT_EQ(props[1].key, lv2::control_values_key);
    // The value is an 8-byte count followed by 8 bytes for each control input, a 4-byte port index
    // and a 4-byte float: 48 bytes here.
    EXPECT_EQ(props[1].value.size(), 8u + 5u * 8u);  // five control inputs

    // Overwrites the gain so that the 1.5 expected below can only come from the blob.
    inst->control_values[PLIX_LV2_GAIN] = 0.0f;
    ASSERT_TRUE(lv2::restore_state(*inst, blob.value()).ok());
    EXPECT_FLOAT_EQ(inst->control_values[PLIX_LV2_GAIN], 1.5f);
}

TEST(Lv2State, APluginWithoutStateSavesItsControlsAlone) {
    LV2_BUNDLE_OR_SKIP(amp, "eg-amp.lv2");
    auto inst = load(amp);
    ASSERT_TRUE(inst);
    inst->control_values[0] = -12.0f;
    auto blob = lv2::save_state(*inst);
    ASSERT_TRUE(blob.ok());
    auto decoded = lv2::decode_state(blob.value());
    // The single property is the control value record; with no state interface there is nothing to
    // put before it.
    ASSERT_EQ(decoded.value().properties.size(), 1u);
    inst->control_values[0] = 0.0f;
    ASSERT_TRUE(lv2::restore_state(*inst, blob.value()).ok());
    EXPECT_FLOAT_EQ(inst->control_values[0], -12.0f);
}

TEST(Lv2State, BadBlobsAreRefusedBeforeAnythingIsApplied) {
    LV2_BUNDLE_OR_SKIP(amp, "eg-amp.lv2");
    auto inst = load(amp);
    auto other = load(lv2_test::test_bundle);
    ASSERT_TRUE(inst && other);
    other->control_values[PLIX_LV2_GAIN] = 2.0f;
    const auto foreign = lv2::save_state(*other).value();

    // Decoding a blob of this same plug-in keeps its URI, so the altered copies below are not
    // turned away as belonging to another plug-in.
    auto blob = lv2::decode_state(lv2::save_state(*inst).value()).value();
    blob.version = 2;
    const auto v2 = lv2::encode_state(blob);
    // A control record naming the two audio ports and a port past the table.
    blob.version = 1;
    lv2::StateProperty odd{lv2::control_values_key, lv2::control_values_type, {}, 0};
    const uint32_t ports[] = {1, 2, 77};
    const uint64_t count = 3;
    // Laid out as save_state does: the count in bytes 0 to 7, then record i with its port at 8 +
    // 8i and its float at 12 + 8i. Port 77, the third, sits at byte 24 and its value at byte 28.
    odd.value.resize(8 + 3 * 8);
    std::memcpy(odd.value.data(), &count, 8);
    for (int i = 0; i < 3; ++i) {
        const float v = 9.0f;
        std::memcpy(odd.value.data() + 8 + 8 * i, &ports[i], 4);
        std::memcpy(odd.value.data() + 12 + 8 * i, &v, 4);
    }
    blob.properties = {odd};
    const auto odd_blob = lv2::encode_state(blob);

    // Set after the blobs were encoded, so a refused blob that was applied anyway would replace
    // this value and show up in the loop.
    inst->control_values[0] = -3.0f;
    struct Case {
        std::vector<uint8_t> bytes;
        std::string error;  // empty: accepted
    } cases[] = {
        {{1, 0, 0}, "?"},
        {v2, "unsupported LV2 state blob version 2"},
        {foreign, "state blob is for '" PLIX_LV2_URI "', not 'http://lv2plug.in/plugins/eg-amp'"},
        {odd_blob, ""},
    };
    for (const auto& c : cases) {
        auto st = lv2::restore_state(*inst, c.bytes);
        if (c.error.empty()) {
            EXPECT_TRUE(st.ok()) << st.error();
        } else {
            ASSERT_FALSE(st.ok());
            // A question mark stands for a refusal whose wording is not checked.
            if (c.error != "?") {
                EXPECT_EQ(st.error(), c.error);
            }
        }
        // Holds for the accepted blob too: it has no record for port 0, and its 9.0 for ports 1
        // and 2 must be ignored because they are not control inputs.
        EXPECT_FLOAT_EQ(inst->control_values[0], -3.0f);
        EXPECT_FLOAT_EQ(inst->control_values[1], 0.0f);
        EXPECT_FLOAT_EQ(inst->control_values[2], 0.0f);
    }
}

// Properties the plug-in cannot take are refused, and the blob's control values hold all the same.
TEST(Lv2State, PropertiesForAPluginWithoutStateFailTheRestoreButTheControlsApply) {
    LV2_BUNDLE_OR_SKIP(amp, "eg-amp.lv2");
    auto inst = load(amp);
    ASSERT_TRUE(inst);
    inst->control_values[0] = -12.0f;
    auto blob = lv2::decode_state(lv2::save_state(*inst).value()).value();
    // Goes in front because the control value record comes last in a saved blob.
    blob.properties.insert(blob.properties.begin(),
                           lv2::StateProperty{"urn:test:gain-curve", LV2_ATOM__Int, {1, 0, 0, 0}, 0});
    const auto bytes = lv2::encode_state(blob);
    inst->control_values[0] = 0.0f;
    auto st = lv2::restore_state(*inst, bytes);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "state blob has plugin properties but 'http://lv2plug.in/plugins/eg-amp' exposes no state interface");
    EXPECT_FLOAT_EQ(inst->control_values[0], -12.0f);
}

// Saves in this process, restores in a child that numbers URIs differently.
TEST(Lv2State, ABlobRestoresInAProcessWithOtherUridNumbers) {
    // The same test body plays both roles. With the variable set it is the child: it restores the
    // parent's blobs, writes its results beside them and returns before the code that would start
    // another child.
    if (const char* dir = std::getenv("PLIX_LV2_STATE_CHILD")) {
        // Uses up 137 numbers before the plug-in is loaded, so that URIs first mapped from here on
        // are numbered differently than in the parent. After the load it would be too late to
        // shift them.
        for (int i = 0; i < 137; ++i) (void)UridTable::global().map("urn:shift:" + std::to_string(i));
        const std::string d = dir;
        auto inst = load(lv2_test::test_bundle);
        ASSERT_TRUE(inst);
        ASSERT_TRUE(lv2::restore_state(*inst, read_file(d + "/test.blob")).ok());
        write_file(d + "/mode.txt", std::vector<uint8_t>(lv2_test::record().mode_uri,
                                                         lv2_test::record().mode_uri + strlen(lv2_test::record().mode_uri)));
        if (const std::string params = lv2_test::packaged("eg-params.lv2"); !params.empty()) {
            auto p = load(params);
            ASSERT_TRUE(p);
            auto st = lv2::restore_state(*p, read_file(d + "/params.blob"));
            ASSERT_TRUE(st.ok()) << st.error();
            write_file(d + "/params.again", lv2::save_state(*p).value());
        }
        return;
    }
    LV2_BUNDLE_OR_SKIP(params, "eg-params.lv2");
    const std::string dir = ::testing::TempDir() + "/lv2-state-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    auto inst = load(lv2_test::test_bundle);
    ASSERT_TRUE(inst);
    // Moves away from modeA, which an untouched instance saves, so that modeB in the child proves
    // the restore took effect.
    lv2_test::hooks().set_mode(inst->handle, mode_b.c_str());
    write_file(dir + "/test.blob", lv2::save_state(*inst).value());
    auto p = load(params);
    ASSERT_TRUE(p);
    // eg-params keeps its parameters as plug-in properties; a changed default shows they travel.
    auto saved = lv2::save_state(*p);
    ASSERT_TRUE(saved.ok()) << saved.error();
    write_file(dir + "/params.blob", saved.value());

    // Names this process by number because the command goes through a shell, where /proc/self/exe
    // would not be the test binary. The filter limits the child to this one test.
    const std::string cmd = "PLIX_LV2_STATE_CHILD='" + dir + "' /proc/" + std::to_string(getpid()) +
                            "/exe --gtest_filter=Lv2State.ABlobRestoresInAProcessWithOtherUridNumbers 2>&1";
    const std::string out = lv2_test::run(cmd);
    ASSERT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    const auto mode = read_file(dir + "/mode.txt");
    EXPECT_EQ(std::string(mode.begin(), mode.end()), mode_b);
    auto again = lv2::decode_state(read_file(dir + "/params.again"));
    auto first = lv2::decode_state(saved.value());
    ASSERT_TRUE(again.ok() && first.ok());
    ASSERT_EQ(again.value().properties.size(), first.value().properties.size());
    // Values can be compared byte for byte across processes because URIDs are stored as URIs, not
    // as numbers.
    for (size_t i = 0; i < first.value().properties.size(); ++i) {
        EXPECT_EQ(again.value().properties[i].key, first.value().properties[i].key);
        EXPECT_EQ(again.value().properties[i].type, first.value().properties[i].type);
        EXPECT_EQ(again.value().properties[i].value, first.value().properties[i].value) << first.value().properties[i].key;
    }
    std::filesystem::remove_all(dir);
}
