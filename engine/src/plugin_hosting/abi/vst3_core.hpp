/*
 * Lets the host call plug-in objects, and be called by them, through vtables alone. The module's
 * exported function returns an IPluginFactory, which makes an IComponent; its other interfaces,
 * such as IAudioProcessor, are reached with queryInterface and an id from the table here. The host
 * sets up buses and processing and then passes one ProcessData per block, with parameter changes
 * and events as host-side objects. An IEditController describes the parameters and makes the
 * IPlugView, which reports back through IComponentHandler and IPlugFrame. Lifetimes follow the
 * reference counts of FUnknown.
 */
#pragma once
// Our own declarations of the VST3 binary interface on Linux x86-64 (and on 64-bit Windows), as far
// as the host uses it: abstract classes whose virtual functions sit in the published slot order (no
// data, no virtual destructor, so the vtable is exactly the slot list), the result codes of the
// non-COM build (the COM ones on Windows), the interface ids stored in the Linux byte order (the
// GUID byte order on Windows), the structures, constants and strings. Every size
// and offset is asserted below; the test bundle (plain C, written apart from this file) is checked
// against these declarations at run time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plix::vst3 {

using tresult = int32_t;
using TBool = uint8_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16_t;
using String128 = TChar[128];
using FIDString = const char8*;
using ParamID = uint32_t;
using ParamValue = double;
using TSamples = int64_t;
using TQuarterNotes = double;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using SpeakerArrangement = uint64_t;
using MediaType = int32_t;
using BusDirection = int32_t;
using BusType = int32_t;
using IoMode = int32_t;
using UnitID = int32_t;
using UCoord = int32_t;
using FileDescriptor = int;
using TimerInterval = uint64_t;

// Success is 0, so a tresult must not be tested like a bool: "if (view->canResize())" would hold
// for a refusal. Compare with the names instead.
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
#if defined(_WIN32)
// On Windows the interfaces are COM-compatible: the failures are the system's HRESULT values.
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
// The cast keeps the 32 bits and reads them as signed: 0x80004001 becomes -2147467263, so these
// failures are negative.
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
#else
// Here the failures are small positive numbers and only kNoInterface is negative. A test of the
// sign, as usual for HRESULTs, would miss the others.
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
inline constexpr tresult kNoInterface = -1;
#endif

// A class or interface id as stored: on Linux each of the four words most significant byte first,
// so the 16 bytes printed in hexadecimal are the four words' 32 digits in a row. On Windows the
// bytes are a GUID's: the first word and the two halves of the second least significant byte
// first, the last two words as on Linux.
struct Uid {
    // Zeroed by default, so a fresh Uid has a defined value. Defaulted equality compares the whole
    // array.
    std::array<uint8_t, 16> bytes{};
    // For the char pointer parameters of queryInterface and createInstance. These are 16 raw bytes
    // without a terminator and may contain zeros, so string functions do not work on them.
    const char* data() const { return reinterpret_cast<const char*>(bytes.data()); }
    bool operator==(const Uid&) const = default;
};

// Takes the four words as they are printed in an id and fixes their byte order at compile time, so
// the table below reads the same on both systems. The word 0x22888DDB is stored as 22 88 8D DB by
// the loop.
constexpr Uid make_uid(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) {
    Uid u;
    const uint32_t w[4] = {w1, w2, w3, w4};
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b) u.bytes[static_cast<size_t>(4 * i + b)] = static_cast<uint8_t>(w[i] >> (24 - 8 * b));
#if defined(_WIN32)
    // Replaces the first eight bytes and leaves the last eight from the loop. With w1 = 0x22888DDB
    // and w2 = 0x156E45AE they become DB 8D 88 22, then 6E 15 and AE 45: w2 is swapped within each
    // half, not as a whole.
    const uint8_t g[8] = {static_cast<uint8_t>(w1), static_cast<uint8_t>(w1 >> 8), static_cast<uint8_t>(w1 >> 16),
                          static_cast<uint8_t>(w1 >> 24), static_cast<uint8_t>(w2 >> 16),
                          static_cast<uint8_t>(w2 >> 24), static_cast<uint8_t>(w2), static_cast<uint8_t>(w2 >> 8)};
    for (int i = 0; i < 8; ++i) u.bytes[static_cast<size_t>(i)] = g[i];
#endif
    return u;
}

// Ids are compared as unsigned bytes, all sixteen of them.
inline bool same_uid(const void* a, const Uid& b) { return a && std::memcmp(a, b.bytes.data(), 16) == 0; }

// Pairs a name with its id. The name is a pointer to a literal and needs no cleanup.
struct InterfaceId {
    const char* name;
    Uid uid;
};

// Every interface id the host knows by name, in one table.
inline constexpr InterfaceId interface_ids[] = {
    {"FUnknown", make_uid(0x00000000, 0x00000000, 0xC0000000, 0x00000046)},
    {"IPluginBase", make_uid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625)},
    {"IPluginFactory", make_uid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F)},
    {"IPluginFactory2", make_uid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB)},
    {"IPluginFactory3", make_uid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931)},
    {"IComponent", make_uid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802)},
    {"IAudioProcessor", make_uid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D)},
    {"IEditController", make_uid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E)},
    {"IConnectionPoint", make_uid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1)},
    {"IMessage", make_uid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613)},
    {"IAttributeList", make_uid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4)},
    {"IBStream", make_uid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B)},
    {"IHostApplication", make_uid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5)},
    {"IComponentHandler", make_uid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6)},
    {"IParameterChanges", make_uid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D)},
    {"IParamValueQueue", make_uid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA)},
    {"IEventList", make_uid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44)},
    {"IPlugView", make_uid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29)},
    {"IPlugFrame", make_uid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3)},
    {"IRunLoop", make_uid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389)},
    {"IEventHandler", make_uid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983)},
    {"ITimerHandler", make_uid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9)},
    {"IUnitInfo", make_uid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1)},
    {"IMidiMapping", make_uid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5)},
    {"INoteExpressionController", make_uid(0xB7F8F859, 0x41234872, 0x91169581, 0x4F3721A3)},
    {"IProcessContextRequirements", make_uid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0)},
    {"IEditController2", make_uid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038)},
    {"IComponentHandler2", make_uid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC)},
    {"ISizeableStream", make_uid(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F)},
    {"IStreamAttributes", make_uid(0xD6CE2FFC, 0xEFAF4B8C, 0x9E74F1BB, 0x12DA44B4)},
    {"IPlugInterfaceSupport", make_uid(0x4FB58B9E, 0x9EAA4E0F, 0xAB361C1C, 0xCCB56FEA)},
    {"IUnitHandler", make_uid(0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56)},
    {"IComponentHandlerBusActivation", make_uid(0x067D02C1, 0x5B4E274D, 0xA92D90FD, 0x6EAF7240)},
    {"IKeyswitchController", make_uid(0x1F2F76D3, 0xBFFB4B96, 0xB99527A5, 0x5EBCCEF4)},
    {"IAudioPresentationLatency", make_uid(0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6)},
    {"IPlugViewContentScaleSupport", make_uid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F)},
    {"IParameterFinder", make_uid(0x0F618302, 0x215D4587, 0xA512073C, 0x77B9D383)},
    {"IPrefetchableSupport", make_uid(0x8AE54FDA, 0xE93046B9, 0xA28555BC, 0xDC98E21E)},
    {"IMidiLearn", make_uid(0x6B2449CC, 0x419740B5, 0xAB3C79DA, 0xC5FE5C86)},
};

// Finds an id by its interface name, scanning the table from the start. When the result
// initialises a constexpr variable the search costs nothing at run time; in an ordinary call it is
// repeated each time.
constexpr Uid iid(const char* name) {
    for (const auto& e : interface_ids) {
        const char* a = e.name;
        const char* b = name;
        while (*a && *a == *b) ++a, ++b;
        // The loop stops at the first difference or at the end of the entry's name, so equal
        // characters here mean that both strings have ended. "IPluginFactory" against
        // "IPluginFactory2" stops with a zero byte and '2' and does not match.
        if (*a == *b) return e.uid;
    }
    // In a call made at run time this throws a const char*, which a handler for std::exception
    // does not catch.
    throw "unknown interface";  // a compile-time error in constant evaluation
}

// ---- enumerations and constants ----
inline constexpr MediaType kAudio = 0, kEvent = 1;
inline constexpr BusDirection kInput = 0, kOutput = 1;
inline constexpr BusType kMain = 0, kAux = 1;
// A bit in BusInfo::flags: the bus is meant to be in use from the start, though the host still has
// to call activateBus.
inline constexpr uint32_t kDefaultActive = 1;
inline constexpr int32_t kRealtime = 0, kPrefetch = 1, kOffline = 2;
// Chooses the union member of AudioBusBuffers: channelBuffers32 for 0, channelBuffers64 for 1.
inline constexpr int32_t kSample32 = 0, kSample64 = 1;
// One bit per speaker, so the number of set bits is the number of channels: kStereo is 1 | 2 = 3.
// kMono has a bit of its own and is not the same as the left speaker alone.
inline constexpr SpeakerArrangement kSpeakerL = 1, kSpeakerR = 2, kStereo = 3, kMono = 0x80000;
// Bits of ParameterInfo::flags; kCanAutomate | kIsList, for example, is 0x9.
inline constexpr int32_t kCanAutomate = 0x1, kIsReadOnly = 0x2, kIsWrapAround = 0x4, kIsList = 0x8, kIsHidden = 0x10,
                         kIsProgramChange = 0x8000, kIsBypass = 0x10000;
inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;
// Bits of ProcessContext::state. The first three describe the transport; those ending in Valid say
// which fields the host has filled, so one must be set together with its field.
inline constexpr uint32_t kPlaying = 0x2, kCycleActive = 0x4, kRecording = 0x8, kSystemTimeValid = 0x100,
                          kProjectTimeMusicValid = 0x200, kTempoValid = 0x400, kBarPositionValid = 0x800,
                          kCycleValid = 0x1000, kTimeSigValid = 0x2000, kSmpteValid = 0x4000, kClockValid = 0x8000,
                          kContTimeValid = 0x20000, kChordValid = 0x40000;
// Values of Event::type, each with its own union member, noteOn for 0 up to polyPressure for 3.
inline constexpr uint16_t kNoteOnEvent = 0, kNoteOffEvent = 1, kDataEvent = 2, kPolyPressureEvent = 3;
inline constexpr int32_t kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2;
// The largest int32_t, for PClassInfo::cardinality: no limit on the number of instances.
inline constexpr int32_t kManyInstances = 0x7FFFFFFF;

// Compared by content, since the plug-in holds its own copy of the text.
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
inline constexpr const char* kPlatformTypeHWND = "HWND";
inline constexpr const char* kEditorViewType = "editor";
// Matched against the category of a class. A factory lists processors and controllers side by
// side, and only classes of this category are effects or instruments to offer.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";

// The module's exports.
inline constexpr const char* get_plugin_factory_symbol = "GetPluginFactory";
// On Linux the entry function gets the handle of the loaded library and must succeed before the
// factory is asked for; the exit function comes after the last object is released.
inline constexpr const char* module_entry_symbol = "ModuleEntry";
inline constexpr const char* module_exit_symbol = "ModuleExit";
// The Windows pair takes no argument, and a module may leave both out.
inline constexpr const char* windows_init_symbol = "InitDll";
inline constexpr const char* windows_exit_symbol = "ExitDll";

// ---- structures ----
struct ViewRect {
    int32_t left, top, right, bottom;
};
struct PFactoryInfo {
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32_t flags;
};
struct PClassInfo {
    // Raw id bytes, to be passed on unchanged to createInstance; not a printable string.
    char cid[16];
    int32_t cardinality;
    char8 category[32];
    char8 name[64];
};
struct PClassInfo2 {
    char cid[16];
    int32_t cardinality;
    char8 category[32];
    char8 name[64];
    uint32_t classFlags;
    char8 subCategories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdkVersion[64];
};
// Only name, vendor, version and sdkVersion are UTF-16 here; category and subCategories stay
// 8-bit, so the structure is not simply PClassInfo2 with wider text.
struct PClassInfoW {
    char cid[16];
    int32_t cardinality;
    char8 category[32];
    char16 name[64];
    uint32_t classFlags;
    char8 subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};
struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32_t channelCount;
    // An array inside the structure: 128 UTF-16 units or 256 bytes, terminator included.
    String128 name;
    BusType busType;
    uint32_t flags;
};
struct RoutingInfo {
    MediaType mediaType;
    int32_t busIndex;
    int32_t channel;
};
struct ParameterInfo {
    // The id goes into edits and queues, while getParameterInfo takes an index; ids may have gaps
    // and come in any order.
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // The number of steps, not of states: 0 is continuous, 1 a switch, and 4 gives five states.
    int32_t stepCount;
    // Normalized values run from 0 to 1 whatever the unit; normalizedParamToPlain turns them into
    // the plain range.
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32_t flags;
};
struct ProcessSetup {
    int32_t processMode;
    int32_t symbolicSampleSize;
    // The upper bound for ProcessData::numSamples until the next setup, for which the component
    // must be inactive.
    int32_t maxSamplesPerBlock;
    SampleRate sampleRate;
};
struct AudioBusBuffers {
    int32_t numChannels;
    // One bit per channel, lowest bit first: 0x3 marks both channels of a stereo bus as silent.
    // The sender still has to write the zeros into the samples.
    uint64_t silenceFlags;
    // The union carries no tag; ProcessData::symbolicSampleSize says which pointer is valid.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};
struct Chord {
    uint8_t keyNote;
    uint8_t rootNote;
    int16_t chordMask;
};
struct FrameRate {
    uint32_t framesPerSecond;
    uint32_t flags;
};
struct ProcessContext {
    // Must be set anew for each block, because a leftover Valid bit would vouch for an old value.
    uint32_t state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64_t systemTime;
    TSamples continousTimeSamples;
    // Counted in quarter notes whatever the time signature: in 6/8 one bar is 3.0.
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    Chord chord;
    int32_t smpteOffsetSubframes;
    FrameRate frameRate;
    int32_t samplesToNextClock;
};
struct NoteOnEvent {
    int16_t channel;
    int16_t pitch;
    float tuning;
    float velocity;
    int32_t length;
    // Ties later events to this note; -1 when the sender gives no id, and then channel and pitch
    // have to identify it.
    int32_t noteId;
};
// The fields are not in the order of NoteOnEvent: noteId lies at 8 here and at 16 there, so one
// cannot be read as the other.
struct NoteOffEvent {
    int16_t channel;
    int16_t pitch;
    float velocity;
    int32_t noteId;
    float tuning;
};
struct DataEvent {
    uint32_t size;
    uint32_t type;
    // The event only points at the bytes. They must stay in place for as long as the receiver of
    // the event reads them, and a copied Event shares them.
    const uint8_t* bytes;
};
struct PolyPressureEvent {
    int16_t channel;
    int16_t pitch;
    float pressure;
    int32_t noteId;
};
struct NoteExpressionValueEvent {
    uint32_t typeId;
    int32_t noteId;
    double value;
};
struct NoteExpressionTextEvent {
    uint32_t typeId;
    int32_t noteId;
    uint32_t textLen;
    const TChar* text;
};
struct Event {
    int32_t busIndex;
    // Counted in samples from the start of the block, so it lies below numSamples.
    int32_t sampleOffset;
    TQuarterNotes ppqPosition;
    uint16_t flags;
    uint16_t type;
    // type has to be read before a member is chosen. The pointers and doubles inside force
    // alignment 8, which puts the union at 24.
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
    };
};

class IParameterChanges;
class IEventList;
// All that one process call needs. The buffers, lists and context are borrowed for the call. A
// block with numSamples 0 is allowed and serves to pass on parameter changes without audio.
struct ProcessData {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t numSamples;
    int32_t numInputs;
    int32_t numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    // Null when the host has no timing to offer.
    ProcessContext* processContext;
};

// ---- interfaces, slots in the published order ----
class FUnknown {
public:
    // Slot 0. On success *obj has already been given a reference, which the caller must release;
    // on failure there is nothing to release. An object can answer with a different address, so a
    // plain cast between interfaces is no substitute.
    virtual tresult queryInterface(const char* iid, void** obj) = 0;
    virtual uint32_t addRef() = 0;
    // Gives the remaining count, and 0 means that the object is gone. After giving up its own
    // reference a caller must not use the pointer again.
    virtual uint32_t release() = 0;

protected:
    // Protected, so that "delete" on an interface pointer does not compile: an object is freed by
    // its own module through release. Virtual, it would add entries to the vtable and shift each
    // slot behind it.
    ~FUnknown() = default;
};

class IPluginBase : public FUnknown {
public:
    // Slot 3, right after the three of FUnknown. It comes before other use of the object, and
    // terminate is its counterpart before the last release.
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;

protected:
    ~IPluginBase() = default;
};

class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32_t countClasses() = 0;
    virtual tresult getClassInfo(int32_t index, PClassInfo* info) = 0;
    // cid and iid are 16 raw id bytes, despite the string type. The reference in *obj belongs to
    // the caller.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;

protected:
    ~IPluginFactory() = default;
};

class IPluginFactory2 : public IPluginFactory {
public:
    // Slot 7. The vtable of a factory that only knows IPluginFactory ends at slot 6, so this may
    // be called only on a pointer that queryInterface gave for this very interface.
    virtual tresult getClassInfo2(int32_t index, PClassInfo2* info) = 0;

protected:
    ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult getClassInfoUnicode(int32_t index, PClassInfoW* info) = 0;
    // Slot 9, after the Unicode call at 8; lets the plug-in see the host before an instance is
    // made.
    virtual tresult setHostContext(FUnknown* context) = 0;

protected:
    ~IPluginFactory3() = default;
};

class IBStream : public FUnknown {
public:
    // numBytesRead may be null. A short count marks the end of the data, so a reader that needs
    // the length has to ask for it.
    virtual tresult read(void* buffer, int32_t numBytes, int32_t* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) = 0;
    // mode is one of the kIBSeek values and says what pos counts from; result receives the new
    // position and may be null.
    virtual tresult seek(int64_t pos, int32_t mode, int64_t* result) = 0;
    virtual tresult tell(int64_t* pos) = 0;

protected:
    ~IBStream() = default;
};

class IComponent : public IPluginBase {
public:
    // Writes 16 bytes into classId, with no terminator. The id then goes to the factory's
    // createInstance to make the separate controller.
    virtual tresult getControllerClassId(char* classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    // Audio and event buses are counted apart, and so are inputs and outputs; an index from one of
    // the four lists means nothing in another.
    virtual int32_t getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32_t index, BusInfo* bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo* inInfo, RoutingInfo* outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32_t index, TBool state) = 0;
    // Goes around the processing: on after setupProcessing and bus activation, off before either
    // is changed.
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;

protected:
    ~IComponent() = default;
};

// Derives from FUnknown and not from IComponent, so its slots start again at 3 and the pointer has
// to come from queryInterface.
class IAudioProcessor : public FUnknown {
public:
    // The arrays hold numIns and numOuts entries, one arrangement per bus. A plug-in may refuse
    // and choose another layout, which getBusArrangement then shows.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32_t numIns, SpeakerArrangement* outputs,
                                       int32_t numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32_t index, SpeakerArrangement* arr) = 0;
    virtual tresult canProcessSampleSize(int32_t symbolicSampleSize) = 0;
    virtual uint32_t getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup* setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    // Called on the audio thread, between setProcessing(1) and setProcessing(0); it must not
    // block.
    virtual tresult process(ProcessData* data) = 0;
    virtual uint32_t getTailSamples() = 0;

protected:
    ~IAudioProcessor() = default;
};

// Implemented by the host and called from the plug-in's editor.
class IComponentHandler : public FUnknown {
public:
    virtual tresult beginEdit(ParamID id) = 0;
    // Comes between beginEdit and endEdit for the same id, so that the host can record one drag as
    // one gesture. The value is normalized.
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32_t flags) = 0;

protected:
    ~IComponentHandler() = default;
};

class IPlugFrame;
class IPlugView : public FUnknown {
public:
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    // parent is the native window in the form that type names: an HWND for "HWND", an X11 window
    // id cast to a pointer for "X11EmbedWindowID". removed has to follow before that window is
    // destroyed.
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, int16_t keyCode, int16_t modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16_t keyCode, int16_t modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    // The view keeps the frame for its resize requests, so a host passes null before the frame
    // goes away.
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    // Corrects the rectangle in place to a size the view can take.
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;

protected:
    ~IPlugView() = default;
};

class IPlugFrame : public FUnknown {
public:
    // The view asks for a new size here; the host resizes its window and then calls the view's
    // onSize with the result.
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;

protected:
    ~IPlugFrame() = default;
};

class IEditController : public IPluginBase {
public:
    // Takes the state of the component, so that the controller's values match it. setState and
    // getState below deal with the controller's own data, such as editor settings, and the two
    // must not be mixed up.
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32_t getParameterCount() = 0;
    virtual tresult getParameterInfo(int32_t paramIndex, ParameterInfo* info) = 0;
    // string must have room for 128 UTF-16 units, since no length is passed.
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, TChar* string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue* valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    // Updates the controller and its display only; the processor gets the value through
    // inputParameterChanges.
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    // Slot 17. The new view comes with a reference that the caller must release; null when there
    // is no editor of that name.
    virtual IPlugView* createView(FIDString name) = 0;

protected:
    ~IEditController() = default;
};

class IAttributeList : public FUnknown {
public:
    using AttrID = const char*;
    virtual tresult setInt(AttrID id, int64_t value) = 0;
    virtual tresult getInt(AttrID id, int64_t* value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double* value) = 0;
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // The size is in bytes, not characters: 256 for a String128.
    virtual tresult getString(AttrID id, TChar* string, uint32_t sizeInBytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, uint32_t sizeInBytes) = 0;
    // Gives a pointer into the list's own memory, valid only while the list keeps that value; the
    // caller must not free it.
    virtual tresult getBinary(AttrID id, const void** data, uint32_t* sizeInBytes) = 0;

protected:
    ~IAttributeList() = default;
};

class IMessage : public FUnknown {
public:
    virtual FIDString getMessageID() = 0;
    virtual void setMessageID(FIDString id) = 0;
    // Adds no reference: the list belongs to the message and is not released by the caller.
    virtual IAttributeList* getAttributes() = 0;

protected:
    ~IMessage() = default;
};

class IConnectionPoint : public FUnknown {
public:
    // Links one direction only, so a host connects component and controller to each other with two
    // calls, and undoes both before terminate.
    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;

protected:
    ~IConnectionPoint() = default;
};

class IHostApplication : public FUnknown {
public:
    // Fills a String128 supplied by the caller; the signature does not show the size.
    virtual tresult getName(TChar* name) = 0;
    // cid and iid are raw id bytes again. Plug-ins use this to get an IMessage or an
    // IAttributeList from the host.
    virtual tresult createInstance(char* cid, char* iid, void** obj) = 0;

protected:
    ~IHostApplication() = default;
};

// The changes of one parameter within one block, in order of sample offset.
class IParamValueQueue : public FUnknown {
public:
    virtual ParamID getParameterId() = 0;
    virtual int32_t getPointCount() = 0;
    virtual tresult getPoint(int32_t index, int32_t* sampleOffset, ParamValue* value) = 0;
    // index receives the position of the new point in the queue.
    virtual tresult addPoint(int32_t sampleOffset, ParamValue value, int32_t* index) = 0;

protected:
    ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown {
public:
    virtual int32_t getParameterCount() = 0;
    // index runs over the parameters that changed in this block and is not a ParamID. The queue
    // still belongs to the list, so the caller does not release it.
    virtual IParamValueQueue* getParameterData(int32_t index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID* id, int32_t* index) = 0;

protected:
    ~IParameterChanges() = default;
};

class IEventList : public FUnknown {
public:
    virtual int32_t getEventCount() = 0;
    // Copies the event into *e, but data and text that it points to are not copied along.
    virtual tresult getEvent(int32_t index, Event* e) = 0;
    virtual tresult addEvent(Event* e) = 0;

protected:
    ~IEventList() = default;
};

class IEventHandler : public FUnknown {
public:
    // Called by the host's loop when fd is ready, so one handler can serve several descriptors.
    virtual void onFDIsSet(FileDescriptor fd) = 0;

protected:
    ~IEventHandler() = default;
};

class ITimerHandler : public FUnknown {
public:
    virtual void onTimer() = 0;

protected:
    ~ITimerHandler() = default;
};

// On Linux there is no common message loop, so the host lends its own. A view finds this interface
// with queryInterface on its frame.
class IRunLoop : public FUnknown {
public:
    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    // Takes the handler alone, without the descriptor it was registered for.
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;

protected:
    ~IRunLoop() = default;
};

// The module's exported functions.
using GetPluginFactoryProc = IPluginFactory* (*)();
using ModuleEntryProc = bool (*)(void*);
using ModuleExitProc = bool (*)();
using InitDllProc = bool (*)();
using ExitDllProc = void (*)();

// ---- sizes and offsets ----
static_assert(sizeof(TBool) == 1 && sizeof(TChar) == 2 && sizeof(String128) == 256);
static_assert(sizeof(ViewRect) == 16 && alignof(ViewRect) == 4);
static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, flags) == 448);
// 16 + 4 + 32 puts name at 52, and 64 chars more give 116.
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, subCategories) == 120 &&
              offsetof(PClassInfo2, sdkVersion) == 376);
// The first 52 bytes match PClassInfo; the wide name takes 128 bytes instead of 64, so classFlags
// sits at 180 rather than at 116.
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, sdkVersion) == 568);
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 &&
              offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);
// id and three String128 end at 4 + 3 * 256 = 772; stepCount fills the gap up to 776, so the
// double needs no padding.
static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8 && offsetof(ParameterInfo, title) == 4 &&
              offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 && offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);
// Five 4-byte numbers end at 20 and the first pointer needs 24; seven pointers from there give 80.
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, inputParameterChanges) == 40 && offsetof(ProcessData, inputEvents) == 56 &&
              offsetof(ProcessData, processContext) == 72);
static_assert(sizeof(Chord) == 4 && sizeof(FrameRate) == 8);
// state is followed by 4 bytes of padding, and samplesToNextClock, which ends at 108, by 4 more up
// to 112.
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, sampleRate) == 8 &&
              offsetof(ProcessContext, systemTime) == 24 && offsetof(ProcessContext, projectTimeMusic) == 40 &&
              offsetof(ProcessContext, barPositionMusic) == 48 && offsetof(ProcessContext, tempo) == 72 &&
              offsetof(ProcessContext, timeSigNumerator) == 80 && offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, frameRate) == 96 && offsetof(ProcessContext, samplesToNextClock) == 104);
static_assert(sizeof(NoteOnEvent) == 20 && offsetof(NoteOnEvent, noteId) == 16);
static_assert(sizeof(NoteOffEvent) == 16 && offsetof(NoteOffEvent, tuning) == 12);
static_assert(sizeof(DataEvent) == 16 && sizeof(PolyPressureEvent) == 12);
// textLen ends at 12 and 4 bytes of padding bring the text pointer to 16. These 24 bytes are the
// largest union member.
static_assert(sizeof(NoteExpressionValueEvent) == 16 && sizeof(NoteExpressionTextEvent) == 24);
// type ends at 20, the union starts at 24 and takes 24 bytes, which makes 48.
static_assert(sizeof(Event) == 48 && offsetof(Event, flags) == 16 && offsetof(Event, type) == 18 &&
              offsetof(Event, noteOn) == 24);

}  // namespace plix::vst3
