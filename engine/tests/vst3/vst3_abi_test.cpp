// The host's declarations of the VST3 binary interface against the published id table and the
// test bundle's separate C transcription.
#include "plugin_hosting/abi/vst3_core.hpp"
#include "plugin_hosting/vst3_host.hpp"
#include "plugin_hosting/vst3_instance.hpp"
#include "vst3_fixture.hpp"

#include <array>
#include <cstdio>
#include <map>

using namespace plix::vst3;

namespace {

// Two upper-case digits per byte in storage order, so a 16-byte id gives 32 digits. The case
// matters: the result is compared as text with a table written in capitals.
std::string hex(const Uid& u) {
    std::string s;
    // Two digits and the terminating zero that snprintf writes.
    char b[3];
    for (auto x : u.bytes) {
        // The padding keeps a small byte two digits wide: 0x07 becomes "07". Without it every
        // later digit would shift and the comparison would fail.
        std::snprintf(b, sizeof b, "%02X", x);
        s += b;
    }
    return s;
}

}  // namespace

// Walks the host's own id list and looks each name up in a table typed here by hand, so a wrong
// digit on either side shows. An interface added to the host's list needs a row here too.
TEST(Vst3Abi, InterfaceIdsAreTheFourWordsInStorageOrder) {
    // Each id's 32 digits as the published table writes its four words.
    const std::map<std::string, std::string> table = {
        {"FUnknown", "0000000000000000C000000000000046"}, {"IPluginBase", "22888DDB156E45AE8358B34808190625"},
        {"IPluginFactory", "7A4D811C52114A1FAED9D2EE0B43BF9F"}, {"IPluginFactory2", "0007B650F24B4C0BA464EDB9F00B2ABB"},
        {"IPluginFactory3", "4555A2ABC1234E579B12291036878931"}, {"IComponent", "E831FF31F2D54301928EBBEE25697802"},
        {"IAudioProcessor", "42043F99B7DA453CA569E79D9AAEC33D"}, {"IEditController", "DCD7BBE37742448DA874AACC979C759E"},
        {"IConnectionPoint", "70A4156F6E6E4026989148BFAA60D8D1"}, {"IMessage", "936F033BC6C047DBBB0882F813C1E613"},
        {"IAttributeList", "1E5F0AEBCC7F4533A254401138AD5EE4"}, {"IBStream", "C3BF6EA2309947529B6BF9901EE33E9B"},
        {"IHostApplication", "58E595CCDB2D49698B6AAF8C36A664E5"}, {"IComponentHandler", "93A0BEA30BD045DB8E890B0CC1E46AC6"},
        {"IParameterChanges", "A47796630BB64A56B44384A8466FEB9D"}, {"IParamValueQueue", "01263A18ED074F6F98C9D3564686F9BA"},
        {"IEventList", "3A2C4214346349FEB2C4F397B9695A44"}, {"IPlugView", "5BC32507D06049EAA6151B522B755B29"},
        {"IPlugFrame", "367FAF01AFA946938D4DA2A0ED0882A3"}, {"IRunLoop", "18C3536697764F1A9C5B83857A871389"},
        {"IEventHandler", "561E65C913A0496F813A2C35654D7983"}, {"ITimerHandler", "10BDD94F41424774821FAD8FECA72CA9"},
        {"IUnitInfo", "3D4BD6B5913A4FD2A886E768A5EB92C1"}, {"IMidiMapping", "DF0FF9F749B74669B63AB7327ADBF5E5"},
        {"INoteExpressionController", "B7F8F85941234872911695814F3721A3"},
        {"IProcessContextRequirements", "2A654303EF764E3D95B5FE83730EF6D0"},
        {"IEditController2", "7F4EFE59F3204967AC27A3AEAFB63038"}, {"IComponentHandler2", "F040B4B3A36045ECABCDC045B4D5A2CC"},
        {"ISizeableStream", "04F9549EE02F4E6E87E86A8747F4E17F"}, {"IStreamAttributes", "D6CE2FFCEFAF4B8C9E74F1BB12DA44B4"},
        {"IPlugInterfaceSupport", "4FB58B9E9EAA4E0FAB361C1CCCB56FEA"}, {"IUnitHandler", "4B5147F84654486B8DAB30BA163A3C56"},
        {"IComponentHandlerBusActivation", "067D02C15B4E274DA92D90FD6EAF7240"},
        {"IKeyswitchController", "1F2F76D3BFFB4B96B99527A55EBCCEF4"},
        {"IAudioPresentationLatency", "309ECE78EB7D4FAE8B2225D909FD08B6"},
        {"IPlugViewContentScaleSupport", "65ED96908AC445258AADEF7A72EA703F"},
        {"IParameterFinder", "0F618302215D4587A512073C77B9D383"}, {"IPrefetchableSupport", "8AE54FDAE93046B9A28555BCDC98E21E"},
        {"IMidiLearn", "6B2449CC419740B5AB3C79DAC5FE5C86"},
    };
    // The loop below only finds host names that lack a row; the equal sizes cover the other
    // direction, a row whose interface the host does not list.
    EXPECT_EQ(std::size(interface_ids), table.size());
    for (const auto& e : interface_ids) {
        auto it = table.find(e.name);
        // Must end the test on a miss, since the next line reads through the iterator.
        ASSERT_NE(it, table.end()) << e.name;
        EXPECT_EQ(hex(e.uid), it->second) << e.name;
    }
    // The worked example: IComponent's first bytes on this platform.
    const auto c = iid("IComponent").bytes;
    // The table's first word E831FF31 is stored with its highest byte first. Storing that word
    // little-endian would give 31 FF 31 E8 instead and fail here.
    EXPECT_EQ((std::array<uint8_t, 4>{c[0], c[1], c[2], c[3]}), (std::array<uint8_t, 4>{0xE8, 0x31, 0xFF, 0x31}));
}

// Two independent descriptions of the same structures are joined by name: the host's numbers come
// from sizeof and offsetof here, the bundle's from its exported list. A field added on one side
// only, or moved by different padding, makes the two disagree.
TEST(Vst3Abi, EverySizeAndOffsetMatchesTheBundlesOwnTranscription) {
// The first argument becomes the key's text, so S(ViewRect, ViewRect) gives {"ViewRect",
// sizeof(ViewRect)}.
#define S(n, t) {#n, sizeof(t)}
// Joins both names with a dot: O(PFactoryInfo, PFactoryInfo, flags) has the key
// "PFactoryInfo.flags". Where the bundle's key differs from the member's name, as step_count does
// from stepCount, the pair is written out instead.
#define O(n, t, f) {#n "." #f, offsetof(t, f)}
    const std::map<std::string, size_t> host = {
        S(ViewRect, ViewRect), S(PFactoryInfo, PFactoryInfo), O(PFactoryInfo, PFactoryInfo, flags),
        S(PClassInfo, PClassInfo), O(PClassInfo, PClassInfo, category), O(PClassInfo, PClassInfo, name),
        S(BusInfo, BusInfo), {"BusInfo.name", offsetof(BusInfo, name)}, O(BusInfo, BusInfo, flags),
        S(ParameterInfo, ParameterInfo), {"ParameterInfo.step_count", offsetof(ParameterInfo, stepCount)},
        {"ParameterInfo.default_normalized", offsetof(ParameterInfo, defaultNormalizedValue)},
        O(ParameterInfo, ParameterInfo, flags), S(ProcessSetup, ProcessSetup),
        {"ProcessSetup.sample_rate", offsetof(ProcessSetup, sampleRate)}, S(AudioBusBuffers, AudioBusBuffers),
        {"AudioBusBuffers.buffers", offsetof(AudioBusBuffers, channelBuffers32)}, S(ProcessData, ProcessData),
        O(ProcessData, ProcessData, inputs), {"ProcessData.in_changes", offsetof(ProcessData, inputParameterChanges)},
        {"ProcessData.in_events", offsetof(ProcessData, inputEvents)},
        {"ProcessData.ctx", offsetof(ProcessData, processContext)}, S(ProcessContext, ProcessContext),
        {"ProcessContext.system_time", offsetof(ProcessContext, systemTime)}, O(ProcessContext, ProcessContext, tempo),
        {"ProcessContext.num", offsetof(ProcessContext, timeSigNumerator)},
        {"ProcessContext.to_next_clock", offsetof(ProcessContext, samplesToNextClock)}, S(Event, Event),
        O(Event, Event, type), {"Event.u", offsetof(Event, noteOn)}, S(NoteOnEvent, NoteOnEvent),
        {"NoteOnEvent.note_id", offsetof(NoteOnEvent, noteId)}, S(NoteOffEvent, NoteOffEvent),
        O(NoteOffEvent, NoteOffEvent, tuning),
    };
#undef S
#undef O
    // Counts the bundle's entries as they are matched. The loop alone would not notice a host
    // entry that the bundle never lists; the count compared with the map's size does.
    size_t compared = 0;
    // The bundle's list carries no length: an entry with a null name ends it and is not counted.
    for (const plix_vst3_layout* l = vst3_test::layouts(); l->name; ++l, ++compared) {
        auto it = host.find(l->name);
        ASSERT_NE(it, host.end()) << l->name << " has no counterpart on the host side";
        EXPECT_EQ(it->second, l->value) << l->name;
    }
    EXPECT_EQ(compared, host.size()) << "both sides list the same facts";
}

// Looks at the module twice: first at its dynamic symbol table from outside, then by calling the
// factory through the host's interface declarations. The calls only land on the right functions if
// both sides agree on the order of the virtual methods.
TEST(Vst3Abi, TheBundleExportsItsEntryPointsAndItsFactoryReadsThroughTheHostDeclarations) {
    // Restricted to dynamic symbols that the module itself defines; a name it merely imports would
    // not count as exported.
    const std::string cmd = "nm -D --defined-only " + vst3_test::module;
    FILE* p = popen(cmd.c_str(), "r");
    // A pipe that opens only shows that the shell started. If nm is missing, the output stays
    // empty and the symbol checks below fail.
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    // The space before and the line end after make each match a whole name: " ModuleExit\n" does
    // not match a longer symbol that merely contains it.
    for (const char* sym : {" GetPluginFactory\n", " ModuleEntry\n", " ModuleExit\n"})
        EXPECT_NE(out.find(sym), std::string::npos) << sym;

    auto get = reinterpret_cast<GetPluginFactoryProc>(dlsym(vst3_test::library(), get_plugin_factory_symbol));
    ASSERT_NE(get, nullptr);
    Ref<IPluginFactory> factory(get());
    ASSERT_TRUE(factory);
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Plix Tests");
    // Fatal on a mismatch, because the loop below uses the same fixed count to index its table of
    // expected classes. The order is checked as well as the names.
    ASSERT_EQ(factory->countClasses(), 6);
    const std::pair<const char*, const char*> classes[] = {
        {"PlixTest Split Controller", kVstComponentControllerClass}, {"PlixTest Synth", kVstAudioEffectClass},
        {"PlixTest Split Synth", kVstAudioEffectClass},       {"PlixTest Gain", kVstAudioEffectClass},
        {"PlixTest Multi Out", kVstAudioEffectClass}, {"PlixTest Idle", kVstAudioEffectClass}};
    for (int32_t i = 0; i < 6; ++i) {
        PClassInfo c{};
        ASSERT_EQ(factory->getClassInfo(i, &c), kResultOk);
        EXPECT_STREQ(c.name, classes[i].first);
        EXPECT_STREQ(c.category, classes[i].second);
        EXPECT_EQ(c.cardinality, kManyInstances);
    }
    PClassInfo c{};
    // Index 2 is "PlixTest Split Synth". Its id must read as the same 32 digits that split() in
    // the fixture puts after "::", or the tests that load that class by its location would not
    // find it.
    EXPECT_EQ(factory->getClassInfo(2, &c), kResultOk);
    EXPECT_EQ(uid_hex(c.cid), "0123456789abcdef0123456789abcdef");
}
