/*
 * Adds the optional function tables that host and plug-in look up by name. Either side passes one
 * of the ext_ strings to the other's get_extension and casts the result to the matching structure:
 * the clap_plugin_ tables are filled by the plug-in, the clap_host_ tables by the host. They often
 * work in pairs, as with a timer that the plug-in registers through the host's table and that
 * fires through its own. The layout macros come from the core header.
 */
#pragma once
// Our own declarations of the CLAP extension tables that the host calls or offers: parameters,
// state, latency, note names, audio ports, editor, timers. Sizes and offsets asserted below.

#include "plugin_hosting/abi/clap_core.hpp"

namespace plix::clap {

inline constexpr const char* ext_params = "clap.params";
inline constexpr const char* ext_state = "clap.state";
inline constexpr const char* ext_latency = "clap.latency";
inline constexpr const char* ext_note_name = "clap.note-name";
inline constexpr const char* ext_audio_ports = "clap.audio-ports";
inline constexpr const char* ext_gui = "clap.gui";
inline constexpr const char* ext_timer_support = "clap.timer-support";
// Window systems are named by strings and compared by content, since host and plug-in each hold
// their own copy of the literal.
inline constexpr const char* window_api_x11 = "x11";
inline constexpr const char* window_api_win32 = "win32";

// Bits that combine in clap_param_info::flags: a stepped, automatable parameter has 0x1 | 0x20 =
// 0x21. The values are not consecutive, so new ones must not be numbered by counting on.
enum param_info_flags : uint32_t {
    PARAM_IS_STEPPED = 0x1,
    PARAM_IS_PERIODIC = 0x2,
    PARAM_IS_HIDDEN = 0x4,
    PARAM_IS_READONLY = 0x8,
    PARAM_IS_BYPASS = 0x10,
    PARAM_IS_AUTOMATABLE = 0x20,
    PARAM_IS_MODULATABLE = 0x400,
    PARAM_REQUIRES_PROCESS = 0x8000,
    PARAM_IS_ENUM = 0x10000,
};

struct clap_param_info {
    // Events and value calls name a parameter by this id, whereas get_info takes an index from 0
    // to count - 1; the two need not agree.
    clap_id id;
    uint32_t flags;
    void* cookie;
    char name[name_size];
    char module[path_size];
    // Values are in the parameter's own range between minimum and maximum, not scaled to 0..1 as
    // in VST3.
    double min_value;
    double max_value;
    double default_value;
};

struct clap_plugin_params {
    uint32_t (*count)(const clap_plugin* plugin);
    bool (*get_info)(const clap_plugin* plugin, uint32_t param_index, clap_param_info* param_info);
    bool (*get_value)(const clap_plugin* plugin, clap_id param_id, double* out_value);
    // The capacity is in bytes and includes the terminator.
    bool (*value_to_text)(const clap_plugin* plugin, clap_id param_id, double value, char* out_buffer,
                          uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    // Carries parameter events both ways when no process call does so; it must not run at the same
    // time as process.
    void (*flush)(const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out);
};

struct clap_host_params {
    void (*rescan)(const clap_host* host, uint32_t flags);
    void (*clear)(const clap_host* host, clap_id param_id, uint32_t flags);
    // Asks for a later flush or process call, so that changes made in the editor reach the host
    // even while no audio runs.
    void (*request_flush)(const clap_host* host);
};

struct clap_plugin_state {
    // Writes through the stream's callback, so the host learns the state's length only from the
    // bytes that arrive. False means that the state is not to be used.
    bool (*save)(const clap_plugin* plugin, const clap_ostream* stream);
    bool (*load)(const clap_plugin* plugin, const clap_istream* stream);
};

struct clap_plugin_latency {
    uint32_t (*get)(const clap_plugin* plugin);
};

struct clap_note_name {
    char name[name_size];
    // A -1 in port, key or channel makes the name hold for all of them.
    int16_t port;
    int16_t key;
    int16_t channel;
};

struct clap_plugin_note_name {
    uint32_t (*count)(const clap_plugin* plugin);
    bool (*get)(const clap_plugin* plugin, uint32_t index, clap_note_name* note_name);
};

struct clap_audio_port_info {
    clap_id id;
    char name[name_size];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    // The id of the port on the other side that may share its buffers with this one, or invalid_id
    // when there is none.
    clap_id in_place_pair;
};

struct clap_plugin_audio_ports {
    uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    bool (*get)(const clap_plugin* plugin, uint32_t index, bool is_input, clap_audio_port_info* info);
};

// The api string tells which union member is valid; a reader checks it first. The members overlap
// at offset 8, so a window handle read through the wrong name would go unnoticed.
struct clap_window {
    const char* api;
    union {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
};

// An editor's calls begin with create, go on with size and parent, and reach show after that;
// destroy ends them and allows a new create.
struct clap_plugin_gui {
    bool (*is_api_supported)(const clap_plugin* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin* plugin);
    bool (*set_scale)(const clap_plugin* plugin, double scale);
    bool (*get_size)(const clap_plugin* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const clap_plugin* plugin);
    bool (*get_resize_hints)(const clap_plugin* plugin, clap_gui_resize_hints* hints);
    // Changes the proposed size in place to one the plug-in can take; set_size then applies it.
    bool (*adjust_size)(const clap_plugin* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const clap_plugin* plugin, uint32_t width, uint32_t height);
    bool (*set_parent)(const clap_plugin* plugin, const clap_window* window);
    bool (*set_transient)(const clap_plugin* plugin, const clap_window* window);
    void (*suggest_title)(const clap_plugin* plugin, const char* title);
    bool (*show)(const clap_plugin* plugin);
    bool (*hide)(const clap_plugin* plugin);
};

struct clap_host_gui {
    void (*resize_hints_changed)(const clap_host* host);
    bool (*request_resize)(const clap_host* host, uint32_t width, uint32_t height);
    bool (*request_show)(const clap_host* host);
    bool (*request_hide)(const clap_host* host);
    // When was_destroyed is true, the host answers with the plug-in's destroy to acknowledge it.
    void (*closed)(const clap_host* host, bool was_destroyed);
};

struct clap_plugin_timer_support {
    void (*on_timer)(const clap_plugin* plugin, clap_id timer_id);
};

struct clap_host_timer_support {
    // Writes the new timer's id through timer_id; on_timer gets the same id, so one callback can
    // serve several timers.
    bool (*register_timer)(const clap_host* host, uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer)(const clap_host* host, clap_id timer_id);
};

// The two arrays take up most of it: 16 + 256 puts module at 272, and 272 + 1024 puts min_value at
// 1296.
PLIX_CLAP_LAYOUT(clap_param_info, 1320, 8);
PLIX_CLAP_AT(clap_param_info, flags, 4);
PLIX_CLAP_AT(clap_param_info, cookie, 8);
PLIX_CLAP_AT(clap_param_info, name, 16);
PLIX_CLAP_AT(clap_param_info, module, 272);
PLIX_CLAP_AT(clap_param_info, min_value, 1296);
PLIX_CLAP_AT(clap_param_info, max_value, 1304);
PLIX_CLAP_AT(clap_param_info, default_value, 1312);

PLIX_CLAP_LAYOUT(clap_plugin_params, 48, 8);
PLIX_CLAP_AT(clap_plugin_params, get_info, 8);
PLIX_CLAP_AT(clap_plugin_params, get_value, 16);
PLIX_CLAP_AT(clap_plugin_params, value_to_text, 24);
PLIX_CLAP_AT(clap_plugin_params, text_to_value, 32);
PLIX_CLAP_AT(clap_plugin_params, flush, 40);
PLIX_CLAP_LAYOUT(clap_host_params, 24, 8);
PLIX_CLAP_AT(clap_host_params, clear, 8);
PLIX_CLAP_AT(clap_host_params, request_flush, 16);

PLIX_CLAP_LAYOUT(clap_plugin_state, 16, 8);
PLIX_CLAP_AT(clap_plugin_state, load, 8);
PLIX_CLAP_LAYOUT(clap_plugin_latency, 8, 8);

// Only chars and 2-byte integers, hence alignment 2 and no padding: 256 + 3 * 2 = 262.
PLIX_CLAP_LAYOUT(clap_note_name, 262, 2);
PLIX_CLAP_AT(clap_note_name, port, 256);
PLIX_CLAP_AT(clap_note_name, key, 258);
PLIX_CLAP_AT(clap_note_name, channel, 260);
PLIX_CLAP_LAYOUT(clap_plugin_note_name, 16, 8);
PLIX_CLAP_AT(clap_plugin_note_name, get, 8);

// channel_count ends at 268, so 4 bytes of padding precede the pointer at 272; 4 more after
// in_place_pair round 284 up to 288.
PLIX_CLAP_LAYOUT(clap_audio_port_info, 288, 8);
PLIX_CLAP_AT(clap_audio_port_info, name, 4);
PLIX_CLAP_AT(clap_audio_port_info, flags, 260);
PLIX_CLAP_AT(clap_audio_port_info, channel_count, 264);
PLIX_CLAP_AT(clap_audio_port_info, port_type, 272);
PLIX_CLAP_AT(clap_audio_port_info, in_place_pair, 280);
PLIX_CLAP_LAYOUT(clap_plugin_audio_ports, 16, 8);
PLIX_CLAP_AT(clap_plugin_audio_ports, get, 8);

PLIX_CLAP_LAYOUT(clap_window, 16, 8);
PLIX_CLAP_AT(clap_window, x11, 8);
// The three bools take 3 bytes and one of padding brings the first number to 4.
PLIX_CLAP_LAYOUT(clap_gui_resize_hints, 12, 4);
PLIX_CLAP_AT(clap_gui_resize_hints, aspect_ratio_width, 4);
PLIX_CLAP_AT(clap_gui_resize_hints, aspect_ratio_height, 8);
// Fifteen pointers of 8 bytes. A function put in the middle would move those behind it, and calls
// would land in the wrong one.
PLIX_CLAP_LAYOUT(clap_plugin_gui, 120, 8);
PLIX_CLAP_AT(clap_plugin_gui, get_preferred_api, 8);
PLIX_CLAP_AT(clap_plugin_gui, create, 16);
PLIX_CLAP_AT(clap_plugin_gui, destroy, 24);
PLIX_CLAP_AT(clap_plugin_gui, set_scale, 32);
PLIX_CLAP_AT(clap_plugin_gui, get_size, 40);
PLIX_CLAP_AT(clap_plugin_gui, can_resize, 48);
PLIX_CLAP_AT(clap_plugin_gui, get_resize_hints, 56);
PLIX_CLAP_AT(clap_plugin_gui, adjust_size, 64);
PLIX_CLAP_AT(clap_plugin_gui, set_size, 72);
PLIX_CLAP_AT(clap_plugin_gui, set_parent, 80);
PLIX_CLAP_AT(clap_plugin_gui, set_transient, 88);
PLIX_CLAP_AT(clap_plugin_gui, suggest_title, 96);
PLIX_CLAP_AT(clap_plugin_gui, show, 104);
PLIX_CLAP_AT(clap_plugin_gui, hide, 112);
PLIX_CLAP_LAYOUT(clap_host_gui, 40, 8);
PLIX_CLAP_AT(clap_host_gui, request_resize, 8);
PLIX_CLAP_AT(clap_host_gui, request_show, 16);
PLIX_CLAP_AT(clap_host_gui, request_hide, 24);
PLIX_CLAP_AT(clap_host_gui, closed, 32);

PLIX_CLAP_LAYOUT(clap_plugin_timer_support, 8, 8);
PLIX_CLAP_LAYOUT(clap_host_timer_support, 16, 8);
PLIX_CLAP_AT(clap_host_timer_support, unregister_timer, 8);

}  // namespace plix::clap
