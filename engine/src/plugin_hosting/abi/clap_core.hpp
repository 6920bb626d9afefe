/*
 * Gives host and plug-in one view of memory: tables of C function pointers that one side fills and
 * the other calls. Control starts at clap_plugin_entry, whose get_factory yields a
 * clap_plugin_factory; the factory lists descriptors and makes a clap_plugin for a given
 * clap_host. Each audio block is then one clap_process handed to process, carrying buffers,
 * transport and two event lists. Apart from the entry's, each function takes its own table as
 * first argument, and the void* member there leads an implementation back to its state. A changed
 * struct must still satisfy the asserts at the end.
 */
#pragma once
// Our own declarations of the CLAP binary interface (version 1.2.x, Linux x86-64): entry, factory,
// descriptor, plug-in, host, process, audio buffers, events, event lists and streams. Names follow
// the published interface so that a reader can match them field by field; every size and offset
// is asserted below, and the test plug-ins (plain C, written apart from this file) are checked
// against these declarations at run time.

#include <cstddef>
#include <cstdint>

namespace plix::clap {

using clap_id = uint32_t;
// All bits set, so that 0 stays usable as an ordinary id.
inline constexpr clap_id invalid_id = 0xFFFFFFFFu;
// Fixed-point scale of the transport's beat positions: 1.5 beats are stored as 3221225472. The
// shift is done on an int64_t because 2^31 does not fit in an int.
inline constexpr int64_t beattime_factor = int64_t{1} << 31;
inline constexpr int64_t sectime_factor = int64_t{1} << 31;
// Capacities of the char arrays inside the structures, terminator included. They are part of the
// binary layout, not a limit that can be tuned.
inline constexpr uint32_t name_size = 256;
inline constexpr uint32_t path_size = 1024;
// Passed to get_factory, whose untyped result is then cast to clap_plugin_factory; the id is the
// only thing that tells which type comes back.
inline constexpr const char* plugin_factory_id = "clap.plugin-factory";

struct clap_version_t {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};

struct clap_plugin_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // An array of strings that ends with a null pointer; there is no separate count.
    const char* const* features;
};

struct clap_host;
// Named here because clap_plugin's process takes a pointer to it, while its definition has to wait
// for the event and buffer types.
struct clap_process;

// One plug-in instance. After creation init comes first, then activate, start_processing, any
// number of process calls, stop_processing, deactivate and at last destroy. An instance whose init
// returned false still has to be destroyed.
struct clap_plugin {
    const clap_plugin_descriptor* desc;
    void* plugin_data;
    bool (*init)(const clap_plugin* plugin);
    void (*destroy)(const clap_plugin* plugin);
    // The frame counts bound the frames_count of the later process calls, so a plug-in can
    // allocate here for the largest block.
    bool (*activate)(const clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);
    void (*deactivate)(const clap_plugin* plugin);
    bool (*start_processing)(const clap_plugin* plugin);
    void (*stop_processing)(const clap_plugin* plugin);
    void (*reset)(const clap_plugin* plugin);
    // Gives back a process_status, not a bool: 0 is the error and the other values are successes.
    int32_t (*process)(const clap_plugin* plugin, const clap_process* process);
    // The result is cast to the table that belongs to the id, or is null when the extension is not
    // offered.
    const void* (*get_extension)(const clap_plugin* plugin, const char* id);
    void (*on_main_thread)(const clap_plugin* plugin);
};

// The host's side of the contract. The plug-in keeps the pointer it got at creation, so this
// structure has to stay in place as long as the instance lives.
struct clap_host {
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension)(const clap_host* host, const char* extension_id);
    // The three requests only ask; the host does the work later. request_callback, for example,
    // leads to a call of on_main_thread.
    void (*request_restart)(const clap_host* host);
    void (*request_process)(const clap_host* host);
    void (*request_callback)(const clap_host* host);
};

struct clap_plugin_factory {
    uint32_t (*get_plugin_count)(const clap_plugin_factory* factory);
    const clap_plugin_descriptor* (*get_plugin_descriptor)(const clap_plugin_factory* factory, uint32_t index);
    // The returned instance is not initialised yet: its init must succeed before it can be used.
    const clap_plugin* (*create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                        const char* plugin_id);
};

// The module exports this structure itself, as data, not a function that returns it. init comes
// before get_factory, and deinit after the last use of the module.
struct clap_plugin_entry {
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory)(const char* factory_id);
};

// Events.
inline constexpr uint16_t core_event_space_id = 0;
inline constexpr uint32_t event_is_live = 0x1;
inline constexpr uint32_t event_dont_record = 0x2;

// Sixteen bits wide to match the type field of the header. The numbers have this meaning only when
// space_id is core_event_space_id; another space may use the same numbers for its own events, so
// the space is checked first.
enum event_type : uint16_t {
    EVENT_NOTE_ON = 0,
    EVENT_NOTE_OFF = 1,
    EVENT_NOTE_CHOKE = 2,
    // Travels from plug-in to host, to say that a voice has finished sounding, which may be long
    // after its note-off.
    EVENT_NOTE_END = 3,
    EVENT_NOTE_EXPRESSION = 4,
    EVENT_PARAM_VALUE = 5,
    EVENT_PARAM_MOD = 6,
    EVENT_PARAM_GESTURE_BEGIN = 7,
    EVENT_PARAM_GESTURE_END = 8,
    EVENT_TRANSPORT = 9,
    EVENT_MIDI = 10,
    EVENT_MIDI_SYSEX = 11,
    EVENT_MIDI2 = 12,
};

enum note_expression : int32_t {
    NOTE_EXPRESSION_VOLUME = 0,
    NOTE_EXPRESSION_PAN = 1,
    NOTE_EXPRESSION_TUNING = 2,
    NOTE_EXPRESSION_VIBRATO = 3,
    NOTE_EXPRESSION_EXPRESSION = 4,
    NOTE_EXPRESSION_BRIGHTNESS = 5,
    NOTE_EXPRESSION_PRESSURE = 6,
};

// The HAS bits say which fields of clap_event_transport hold a value; without TRANSPORT_HAS_TEMPO,
// for example, tempo is not to be read.
enum transport_flags : uint32_t {
    TRANSPORT_HAS_TEMPO = 0x1,
    TRANSPORT_HAS_BEATS_TIMELINE = 0x2,
    TRANSPORT_HAS_SECONDS_TIMELINE = 0x4,
    TRANSPORT_HAS_TIME_SIGNATURE = 0x8,
    TRANSPORT_IS_PLAYING = 0x10,
    TRANSPORT_IS_RECORDING = 0x20,
    TRANSPORT_IS_LOOP_ACTIVE = 0x40,
    TRANSPORT_IS_WITHIN_PRE_ROLL = 0x80,
};

enum process_status : int32_t {
    PROCESS_ERROR = 0,
    PROCESS_CONTINUE = 1,
    PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    PROCESS_TAIL = 3,
    PROCESS_SLEEP = 4,
};

// The first member of each event structure, so a pointer to it can be cast to the full event once
// space_id and type are known. size counts the whole event with this header, 40 bytes for a note;
// time is the frame offset within the block.
struct clap_event_header {
    uint32_t size;
    uint32_t time;
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
};

struct clap_event_note {
    clap_event_header header;
    // In note_id, port_index, channel and key, -1 is the wildcard that matches any value, which is
    // why they are signed.
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double velocity;
};

struct clap_event_note_expression {
    clap_event_header header;
    int32_t expression_id;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

struct clap_event_param_value {
    clap_event_header header;
    clap_id param_id;
    // The pointer that clap_param_info gave for this parameter, handed back so that the plug-in
    // can skip a lookup; null is allowed.
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

struct clap_event_param_mod {
    clap_event_header header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    // An offset on top of the parameter's value, which itself stays unchanged. Apart from this
    // last field the structure matches clap_event_param_value.
    double amount;
};

struct clap_event_param_gesture {
    clap_event_header header;
    clap_id param_id;
};

struct clap_event_transport {
    clap_event_header header;
    uint32_t flags;
    // Positions are fixed-point integers: at a steady 120 beats per minute, two seconds into the
    // song is 4 beats, so this holds 4 * 2^31 = 8589934592 and song_pos_seconds holds 4294967296.
    int64_t song_pos_beats;
    int64_t song_pos_seconds;
    double tempo;
    double tempo_inc;
    int64_t loop_start_beats;
    int64_t loop_end_beats;
    int64_t loop_start_seconds;
    int64_t loop_end_seconds;
    int64_t bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
};

struct clap_event_midi {
    clap_event_header header;
    uint16_t port_index;
    uint8_t data[3];
};

struct clap_event_midi_sysex {
    clap_event_header header;
    uint16_t port_index;
    // The bytes lie outside the event: copying header.size bytes copies this pointer, not the
    // message. The size below counts the message, the one in the header the event.
    const uint8_t* buffer;
    uint32_t size;
};

struct clap_event_midi2 {
    clap_event_header header;
    uint16_t port_index;
    uint32_t data[4];
};

struct clap_input_events {
    void* ctx;
    uint32_t (*size)(const clap_input_events* list);
    const clap_event_header* (*get)(const clap_input_events* list, uint32_t index);
};

struct clap_output_events {
    void* ctx;
    // False means that the event was not taken, so a sender cannot count on its arrival.
    bool (*try_push)(const clap_output_events* list, const clap_event_header* event);
};

struct clap_istream {
    void* ctx;
    // Gives the number of bytes read, 0 at the end and -1 on an error. Fewer bytes than asked for
    // is no error, so callers loop until they have enough.
    int64_t (*read)(const clap_istream* stream, void* buffer, uint64_t size);
};

struct clap_ostream {
    void* ctx;
    // May also take only part of the data; the caller goes on with the rest.
    int64_t (*write)(const clap_ostream* stream, const void* buffer, uint64_t size);
};

struct clap_audio_buffer {
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // One bit per channel, lowest bit first, set when the channel holds a single value through the
    // block. With 0x2 the second channel is constant; its samples must be filled in all the same.
    uint64_t constant_mask;
};

struct clap_process {
    int64_t steady_time;
    uint32_t frames_count;
    // Null when the host has no transport to report.
    const clap_event_transport* transport;
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};

// Expands to two asserts, the second without its semicolon, which the use supplies.
#define PLIX_CLAP_LAYOUT(type, size_, align_) \
    static_assert(sizeof(type) == (size_)); \
    static_assert(alignof(type) == (align_))
#define PLIX_CLAP_AT(type, field, offset) static_assert(offsetof(type, field) == (offset))

PLIX_CLAP_LAYOUT(clap_version_t, 12, 4);
PLIX_CLAP_AT(clap_version_t, minor, 4);
PLIX_CLAP_AT(clap_version_t, revision, 8);

// Three 4-byte numbers end at 12, and the pointer after them needs a multiple of 8, so init sits
// at 16.
PLIX_CLAP_LAYOUT(clap_plugin_entry, 40, 8);
PLIX_CLAP_AT(clap_plugin_entry, init, 16);
PLIX_CLAP_AT(clap_plugin_entry, deinit, 24);
PLIX_CLAP_AT(clap_plugin_entry, get_factory, 32);

PLIX_CLAP_LAYOUT(clap_plugin_factory, 24, 8);
PLIX_CLAP_AT(clap_plugin_factory, get_plugin_descriptor, 8);
PLIX_CLAP_AT(clap_plugin_factory, create_plugin, 16);

PLIX_CLAP_LAYOUT(clap_plugin_descriptor, 88, 8);
PLIX_CLAP_AT(clap_plugin_descriptor, id, 16);
PLIX_CLAP_AT(clap_plugin_descriptor, name, 24);
PLIX_CLAP_AT(clap_plugin_descriptor, vendor, 32);
PLIX_CLAP_AT(clap_plugin_descriptor, url, 40);
PLIX_CLAP_AT(clap_plugin_descriptor, manual_url, 48);
PLIX_CLAP_AT(clap_plugin_descriptor, support_url, 56);
PLIX_CLAP_AT(clap_plugin_descriptor, version, 64);
PLIX_CLAP_AT(clap_plugin_descriptor, description, 72);
PLIX_CLAP_AT(clap_plugin_descriptor, features, 80);

PLIX_CLAP_LAYOUT(clap_plugin, 96, 8);
PLIX_CLAP_AT(clap_plugin, plugin_data, 8);
PLIX_CLAP_AT(clap_plugin, init, 16);
PLIX_CLAP_AT(clap_plugin, destroy, 24);
PLIX_CLAP_AT(clap_plugin, activate, 32);
PLIX_CLAP_AT(clap_plugin, deactivate, 40);
PLIX_CLAP_AT(clap_plugin, start_processing, 48);
PLIX_CLAP_AT(clap_plugin, stop_processing, 56);
PLIX_CLAP_AT(clap_plugin, reset, 64);
PLIX_CLAP_AT(clap_plugin, process, 72);
PLIX_CLAP_AT(clap_plugin, get_extension, 80);
PLIX_CLAP_AT(clap_plugin, on_main_thread, 88);

PLIX_CLAP_LAYOUT(clap_host, 88, 8);
PLIX_CLAP_AT(clap_host, host_data, 16);
PLIX_CLAP_AT(clap_host, name, 24);
PLIX_CLAP_AT(clap_host, vendor, 32);
PLIX_CLAP_AT(clap_host, url, 40);
PLIX_CLAP_AT(clap_host, version, 48);
PLIX_CLAP_AT(clap_host, get_extension, 56);
PLIX_CLAP_AT(clap_host, request_restart, 64);
PLIX_CLAP_AT(clap_host, request_process, 72);
PLIX_CLAP_AT(clap_host, request_callback, 80);

PLIX_CLAP_LAYOUT(clap_process, 64, 8);
PLIX_CLAP_AT(clap_process, frames_count, 8);
PLIX_CLAP_AT(clap_process, transport, 16);
PLIX_CLAP_AT(clap_process, audio_inputs, 24);
PLIX_CLAP_AT(clap_process, audio_outputs, 32);
PLIX_CLAP_AT(clap_process, audio_inputs_count, 40);
PLIX_CLAP_AT(clap_process, audio_outputs_count, 44);
PLIX_CLAP_AT(clap_process, in_events, 48);
PLIX_CLAP_AT(clap_process, out_events, 56);

PLIX_CLAP_LAYOUT(clap_audio_buffer, 32, 8);
PLIX_CLAP_AT(clap_audio_buffer, data64, 8);
PLIX_CLAP_AT(clap_audio_buffer, channel_count, 16);
PLIX_CLAP_AT(clap_audio_buffer, latency, 20);
PLIX_CLAP_AT(clap_audio_buffer, constant_mask, 24);

PLIX_CLAP_LAYOUT(clap_event_header, 16, 4);
PLIX_CLAP_AT(clap_event_header, time, 4);
PLIX_CLAP_AT(clap_event_header, space_id, 8);
PLIX_CLAP_AT(clap_event_header, type, 10);
PLIX_CLAP_AT(clap_event_header, flags, 12);

// key ends at 26 and velocity needs a multiple of 8, which leaves 6 bytes of padding before 32.
PLIX_CLAP_LAYOUT(clap_event_note, 40, 8);
PLIX_CLAP_AT(clap_event_note, note_id, 16);
PLIX_CLAP_AT(clap_event_note, port_index, 20);
PLIX_CLAP_AT(clap_event_note, channel, 22);
PLIX_CLAP_AT(clap_event_note, key, 24);
PLIX_CLAP_AT(clap_event_note, velocity, 32);

PLIX_CLAP_LAYOUT(clap_event_note_expression, 40, 8);
PLIX_CLAP_AT(clap_event_note_expression, expression_id, 16);
PLIX_CLAP_AT(clap_event_note_expression, note_id, 20);
PLIX_CLAP_AT(clap_event_note_expression, port_index, 24);
PLIX_CLAP_AT(clap_event_note_expression, channel, 26);
PLIX_CLAP_AT(clap_event_note_expression, key, 28);
PLIX_CLAP_AT(clap_event_note_expression, value, 32);

// There are two gaps: 4 bytes between param_id and cookie, and 6 between key, which ends at 42,
// and value at 48.
PLIX_CLAP_LAYOUT(clap_event_param_value, 56, 8);
PLIX_CLAP_AT(clap_event_param_value, param_id, 16);
PLIX_CLAP_AT(clap_event_param_value, cookie, 24);
PLIX_CLAP_AT(clap_event_param_value, note_id, 32);
PLIX_CLAP_AT(clap_event_param_value, port_index, 36);
PLIX_CLAP_AT(clap_event_param_value, channel, 38);
PLIX_CLAP_AT(clap_event_param_value, key, 40);
PLIX_CLAP_AT(clap_event_param_value, value, 48);

PLIX_CLAP_LAYOUT(clap_event_param_mod, 56, 8);
PLIX_CLAP_AT(clap_event_param_mod, cookie, 24);
PLIX_CLAP_AT(clap_event_param_mod, amount, 48);

PLIX_CLAP_LAYOUT(clap_event_param_gesture, 20, 4);
PLIX_CLAP_AT(clap_event_param_gesture, param_id, 16);

PLIX_CLAP_LAYOUT(clap_event_transport, 104, 8);
PLIX_CLAP_AT(clap_event_transport, flags, 16);
PLIX_CLAP_AT(clap_event_transport, song_pos_beats, 24);
PLIX_CLAP_AT(clap_event_transport, song_pos_seconds, 32);
PLIX_CLAP_AT(clap_event_transport, tempo, 40);
PLIX_CLAP_AT(clap_event_transport, tempo_inc, 48);
PLIX_CLAP_AT(clap_event_transport, loop_start_beats, 56);
PLIX_CLAP_AT(clap_event_transport, loop_end_beats, 64);
PLIX_CLAP_AT(clap_event_transport, loop_start_seconds, 72);
PLIX_CLAP_AT(clap_event_transport, loop_end_seconds, 80);
PLIX_CLAP_AT(clap_event_transport, bar_start, 88);
PLIX_CLAP_AT(clap_event_transport, bar_number, 96);
PLIX_CLAP_AT(clap_event_transport, tsig_num, 100);
PLIX_CLAP_AT(clap_event_transport, tsig_denom, 102);

// With nothing wider than 4 bytes inside, the alignment is 4: data ends at 21 and the size is
// rounded up to 24.
PLIX_CLAP_LAYOUT(clap_event_midi, 24, 4);
PLIX_CLAP_AT(clap_event_midi, port_index, 16);
PLIX_CLAP_AT(clap_event_midi, data, 18);

PLIX_CLAP_LAYOUT(clap_event_midi_sysex, 40, 8);
PLIX_CLAP_AT(clap_event_midi_sysex, buffer, 24);
PLIX_CLAP_AT(clap_event_midi_sysex, size, 32);

// Two bytes of padding follow port_index, so that the four words start at 20.
PLIX_CLAP_LAYOUT(clap_event_midi2, 36, 4);
PLIX_CLAP_AT(clap_event_midi2, data, 20);

PLIX_CLAP_LAYOUT(clap_input_events, 24, 8);
PLIX_CLAP_AT(clap_input_events, size, 8);
PLIX_CLAP_AT(clap_input_events, get, 16);
PLIX_CLAP_LAYOUT(clap_output_events, 16, 8);
PLIX_CLAP_AT(clap_output_events, try_push, 8);
PLIX_CLAP_LAYOUT(clap_istream, 16, 8);
PLIX_CLAP_AT(clap_istream, read, 8);
PLIX_CLAP_LAYOUT(clap_ostream, 16, 8);
PLIX_CLAP_AT(clap_ostream, write, 8);

}  // namespace plix::clap
