/* The project's CLAP test plug-ins, written in plain C from the published binary layout alone
 * (never from the host's declarations), so that the host and these plug-ins are two separate
 * transcriptions that the tests check against each other. One library, several plug-ins chosen
 * by id; each records what the host did to it in plix_test_record(). */
#define _GNU_SOURCE
#include "plix_test_record.h"

#include <X11/Xlib.h>
#include <math.h>
#include <pthread.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* The counters are read by the tests while the host's threads call in, and the parameter values
 * move between process (the audio thread) and the main-thread calls (state, parameter queries):
 * both go through atomics, as a plug-in that shares them between threads must. */
#define COUNT(field) __atomic_add_fetch(&g_record.field, 1, __ATOMIC_ACQ_REL)
/* The double is read in one atomic step, so a reader on another thread sees either the old or the
   new value and never half of each. put_value is the matching writer. */
static double value(const double* at) {
    double v;
    __atomic_load(at, &v, __ATOMIC_ACQUIRE);
    return v;
}
static void put_value(double* at, double v) { __atomic_store(at, &v, __ATOMIC_RELEASE); }

/* ---- the binary interface, transcribed ---- */
typedef struct { uint32_t major, minor, revision; } t_version;
typedef struct {
    t_version clap_version;
    const char *id, *name, *vendor, *url, *manual_url, *support_url, *version, *description;
    const char* const* features;
} t_descriptor;
struct t_process;
/* The table of functions that the host calls. Each takes the plug-in pointer itself, and self()
   follows plugin_data from there to the instance. */
typedef struct t_plugin {
    const t_descriptor* desc;
    void* plugin_data;
    bool (*init)(const struct t_plugin*);
    void (*destroy)(const struct t_plugin*);
    bool (*activate)(const struct t_plugin*, double, uint32_t, uint32_t);
    void (*deactivate)(const struct t_plugin*);
    bool (*start_processing)(const struct t_plugin*);
    void (*stop_processing)(const struct t_plugin*);
    void (*reset)(const struct t_plugin*);
    int32_t (*process)(const struct t_plugin*, const struct t_process*);
    const void* (*get_extension)(const struct t_plugin*, const char*);
    void (*on_main_thread)(const struct t_plugin*);
} t_plugin;
typedef struct t_host {
    t_version clap_version;
    void* host_data;
    const char *name, *vendor, *url, *version;
    const void* (*get_extension)(const struct t_host*, const char*);
    void (*request_restart)(const struct t_host*);
    void (*request_process)(const struct t_host*);
    void (*request_callback)(const struct t_host*);
} t_host;
typedef struct t_factory {
    uint32_t (*get_plugin_count)(const struct t_factory*);
    const t_descriptor* (*get_plugin_descriptor)(const struct t_factory*, uint32_t);
    const t_plugin* (*create_plugin)(const struct t_factory*, const t_host*, const char*);
} t_factory;
typedef struct {
    t_version clap_version;
    bool (*init)(const char*);
    void (*deinit)(void);
    const void* (*get_factory)(const char*);
} t_entry;
/* Every event struct begins with this header, so a header pointer can be cast to the full event
   once type has been checked. Its size field covers the whole event, not just the header. */
typedef struct { uint32_t size, time; uint16_t space_id, type; uint32_t flags; } t_header;
/* The fields end at byte 26 and the double needs alignment, so on a 64-bit build velocity sits at
   32 and the struct takes 40 bytes. Such padding is part of the layout and is reported through
   g_layouts. */
typedef struct { t_header header; int32_t note_id; int16_t port_index, channel, key; double velocity; } t_note;
typedef struct {
    t_header header; int32_t expression_id, note_id; int16_t port_index, channel, key; double value;
} t_expression;
/* On a 64-bit build four bytes of padding follow param_id, which puts cookie at 24 and value at
   48. Changing the order or width of a field here shifts all that follow it. */
typedef struct {
    t_header header; uint32_t param_id; void* cookie; int32_t note_id; int16_t port_index, channel, key;
    double value;
} t_param_value;
/* The fields end at byte 21, and the alignment of the header rounds the size up to 24. */
typedef struct { t_header header; uint16_t port_index; uint8_t data[3]; } t_midi;
typedef struct { t_header header; uint32_t param_id; } t_gesture;
typedef struct {
    t_header header; uint32_t flags; int64_t song_pos_beats, song_pos_seconds; double tempo, tempo_inc;
    int64_t loop_start_beats, loop_end_beats, loop_start_seconds, loop_end_seconds, bar_start;
    int32_t bar_number; uint16_t tsig_num, tsig_denom;
} t_transport;
typedef struct t_in_events {
    void* ctx;
    uint32_t (*size)(const struct t_in_events*);
    const t_header* (*get)(const struct t_in_events*, uint32_t);
} t_in_events;
typedef struct t_out_events {
    void* ctx;
    bool (*try_push)(const struct t_out_events*, const t_header*);
} t_out_events;
typedef struct t_istream { void* ctx; int64_t (*read)(const struct t_istream*, void*, uint64_t); } t_istream;
typedef struct t_ostream { void* ctx; int64_t (*write)(const struct t_ostream*, const void*, uint64_t); } t_ostream;
typedef struct { float** data32; double** data64; uint32_t channel_count, latency; uint64_t constant_mask; } t_audio;
/* The buffers and event lists belong to the host. The transport and both event lists are tested
   for null in p_process before use. */
typedef struct t_process {
    int64_t steady_time; uint32_t frames_count; const t_transport* transport;
    const t_audio* audio_inputs; t_audio* audio_outputs; uint32_t audio_inputs_count, audio_outputs_count;
    const t_in_events* in_events; const t_out_events* out_events;
} t_process;
typedef struct {
    uint32_t id, flags; void* cookie; char name[256]; char module[1024];
    double min_value, max_value, default_value;
} t_param_info;
typedef struct {
    uint32_t (*count)(const t_plugin*);
    bool (*get_info)(const t_plugin*, uint32_t, t_param_info*);
    bool (*get_value)(const t_plugin*, uint32_t, double*);
    bool (*value_to_text)(const t_plugin*, uint32_t, double, char*, uint32_t);
    bool (*text_to_value)(const t_plugin*, uint32_t, const char*, double*);
    void (*flush)(const t_plugin*, const t_in_events*, const t_out_events*);
} t_params;
typedef struct {
    bool (*save)(const t_plugin*, const t_ostream*);
    bool (*load)(const t_plugin*, const t_istream*);
} t_state;
typedef struct { uint32_t (*get)(const t_plugin*); } t_latency;
typedef struct { char name[256]; int16_t port, key, channel; } t_note_name;
typedef struct {
    uint32_t (*count)(const t_plugin*);
    bool (*get)(const t_plugin*, uint32_t, t_note_name*);
} t_note_names;
typedef struct {
    uint32_t id; char name[256]; uint32_t flags, channel_count; const char* port_type; uint32_t in_place_pair;
} t_port_info;
typedef struct {
    uint32_t (*count)(const t_plugin*, bool);
    bool (*get)(const t_plugin*, uint32_t, bool, t_port_info*);
} t_ports;
/* The api string says which union member holds the window; gui_set_parent reads x11, the only api
   that gui_supported accepts. */
typedef struct { const char* api; union { void* cocoa; unsigned long x11; void* win32; void* ptr; }; } t_window;
typedef struct {
    bool (*is_api_supported)(const t_plugin*, const char*, bool);
    bool (*get_preferred_api)(const t_plugin*, const char**, bool*);
    bool (*create)(const t_plugin*, const char*, bool);
    void (*destroy)(const t_plugin*);
    bool (*set_scale)(const t_plugin*, double);
    bool (*get_size)(const t_plugin*, uint32_t*, uint32_t*);
    bool (*can_resize)(const t_plugin*);
    bool (*get_resize_hints)(const t_plugin*, void*);
    bool (*adjust_size)(const t_plugin*, uint32_t*, uint32_t*);
    bool (*set_size)(const t_plugin*, uint32_t, uint32_t);
    bool (*set_parent)(const t_plugin*, const t_window*);
    bool (*set_transient)(const t_plugin*, const t_window*);
    void (*suggest_title)(const t_plugin*, const char*);
    bool (*show)(const t_plugin*);
    bool (*hide)(const t_plugin*);
} t_gui;
typedef struct { void (*on_timer)(const t_plugin*, uint32_t); } t_timer;
typedef struct {
    bool (*register_timer)(const t_host*, uint32_t, uint32_t*);
    bool (*unregister_timer)(const t_host*, uint32_t);
} t_host_timer;

/* Types without a branch in record_event are still recorded, but only with their type and times;
   the other fields stay zero. */
enum { NOTE_ON = 0, NOTE_OFF = 1, NOTE_EXPRESSION = 4, PARAM_VALUE = 5, MIDI = 10 };
enum { PARAM_GESTURE_BEGIN = 7 };

/* ---- the record ---- */
static plix_test_record g_record;
__attribute__((visibility("default"))) plix_test_record* plix_test_record_get(void) { return &g_record; }

/* Makes a table row from a type: LAYOUT(t_note) gives the name "t_note" and the size 40. */
#define LAYOUT(t) {#t, (uint32_t)sizeof(t)}
/* Makes a row from a field: AT(t_note, key) gives "t_note.key" and 24, which is 16 bytes of
   header, 4 of note_id and 2 each for port_index and channel. */
#define AT(t, f) {#t "." #f, (uint32_t)offsetof(t, f)}
/* The row with a null name ends the table, as no count is handed out with it, so new rows go
   before that one. */
static const plix_test_layout g_layouts[] = {
    LAYOUT(t_version), LAYOUT(t_entry), AT(t_entry, init), AT(t_entry, get_factory), LAYOUT(t_factory),
    LAYOUT(t_descriptor), AT(t_descriptor, id), AT(t_descriptor, features), LAYOUT(t_plugin),
    AT(t_plugin, process), AT(t_plugin, on_main_thread), LAYOUT(t_host), AT(t_host, get_extension),
    AT(t_host, request_callback), LAYOUT(t_process), AT(t_process, transport), AT(t_process, audio_outputs_count),
    AT(t_process, in_events), AT(t_process, out_events), LAYOUT(t_audio), AT(t_audio, channel_count),
    AT(t_audio, constant_mask), LAYOUT(t_header), AT(t_header, type), AT(t_header, flags), LAYOUT(t_note),
    AT(t_note, channel), AT(t_note, key), AT(t_note, velocity), LAYOUT(t_expression),
    AT(t_expression, key), AT(t_expression, value), LAYOUT(t_param_value), AT(t_param_value, cookie),
    AT(t_param_value, key), AT(t_param_value, value), LAYOUT(t_midi), AT(t_midi, data), LAYOUT(t_gesture),
    LAYOUT(t_transport), AT(t_transport, song_pos_beats), AT(t_transport, bar_start),
    AT(t_transport, bar_number), AT(t_transport, tsig_denom), LAYOUT(t_in_events), AT(t_in_events, get),
    LAYOUT(t_out_events), LAYOUT(t_istream), LAYOUT(t_ostream), LAYOUT(t_param_info),
    AT(t_param_info, name), AT(t_param_info, module), AT(t_param_info, min_value),
    AT(t_param_info, default_value), LAYOUT(t_params), AT(t_params, flush), LAYOUT(t_state),
    LAYOUT(t_latency), LAYOUT(t_note_name), AT(t_note_name, key), AT(t_note_name, channel),
    LAYOUT(t_note_names), LAYOUT(t_port_info), AT(t_port_info, channel_count), AT(t_port_info, port_type),
    AT(t_port_info, in_place_pair), LAYOUT(t_ports), LAYOUT(t_window), AT(t_window, x11), LAYOUT(t_gui),
    AT(t_gui, set_parent), AT(t_gui, show), AT(t_gui, hide), LAYOUT(t_timer), LAYOUT(t_host_timer),
    {0, 0}};
__attribute__((visibility("default"))) const plix_test_layout* plix_test_layouts(void) { return g_layouts; }

/* ---- the instances ---- */
enum kind { SYNTH, GAIN, SLOW, CRASH, INIT_FAILS, NULL_CREATE, PORTS, EDITOR, PRINTER, IDLE, LATENCY, KIND_COUNT };

/* the latency effect: its output is its input this many frames late, and it says so */
#define LATENCY_FRAMES 32

/* The host holds a pointer to the plugin member, whose plugin_data points back to this struct.
   Once f_create has set gain and cutoff, they are reached only through value and put_value. */
typedef struct instance {
    t_plugin plugin;
    const t_host* host;
    enum kind kind;
    int destroyed;
    double rate;
    /* synth */
    int key; /* -1: silent */
    /* Tuning is in semitones, as it is added to the key before the division by 12. Phase is in
       radians and is carried from one process call to the next, so the sine runs on smoothly
       across blocks. */
    double velocity, tuning, phase;
    double gain; /* parameter 0 */
    double cutoff; /* parameter 1 */
    uint64_t frames_done; /* frames of all process calls so far */
    /* latency */
    float line[2][LATENCY_FRAMES];
    /* The slot that is read and then overwritten next, always below LATENCY_FRAMES. */
    uint32_t line_pos;
    /* editor */
    Display* display;
    /* Lives on the instance's own display connection; zero while there is no window. */
    Window child;
} instance;

static const char* const g_features_synth[] = {"instrument", "synthesizer", 0};
static const char* const g_features_fx[] = {"audio-effect", 0};
#define DESC(id_, name_, feat) \
    {{1, 2, 2}, id_, name_, "Plix tests", "", "", "", "0.1.0", "", feat}
/* Indexed by enum kind, so the rows must stand in the order of the enum: f_create turns the index
   of the matching id straight into the kind. A new kind needs its row at the same position. */
static const t_descriptor g_descriptors[KIND_COUNT] = {
    DESC("plix.test.synth", "Test Synth", g_features_synth),
    DESC("plix.test.gain", "Test Gain", g_features_fx),
    DESC("plix.test.slow", "Test Slow", g_features_synth),
    DESC("plix.test.crash", "Test Crash", g_features_synth),
    DESC("plix.test.init-fails", "Test Init Fails", g_features_synth),
    DESC("plix.test.null", "Test Null", g_features_synth),
    DESC("plix.test.ports", "Test Ports", g_features_synth),
    DESC("plix.test.editor", "Test Editor", g_features_synth),
    DESC("plix.test.printer", "Test Printer", g_features_synth),
    DESC("plix.test.idle", "Test Idle", g_features_synth),
    DESC("plix.test.latency", "Test Latency", g_features_fx),
};

/* The host-facing plug-in functions all pass through here, which is how a call on a destroyed
   instance gets counted, whichever function it was. */
static instance* self(const t_plugin* p) {
    instance* in = (instance*)p->plugin_data;
    if (in->destroyed) COUNT(calls_after_destroy);
    return in;
}

static void record_event(const instance* in, const t_header* h) {
    /* Once the record is full, further events are dropped from it, but callers still apply them. */
    if (g_record.event_n >= PLIX_TEST_MAX_EVENTS) return;
    plix_test_event* e = &g_record.events[g_record.event_n++];
    memset(e, 0, sizeof *e);
    e->type = h->type;
    e->time = h->time;
    /* Gives a position on the instance's own time line: with 256 frames done, an event at time 10
       of the next block gets frame 266. This holds because p_process raises frames_done only after
       its last event. */
    e->frame = in->frames_done + h->time;
    if (h->type == NOTE_ON || h->type == NOTE_OFF) {
        const t_note* n = (const t_note*)h;
        e->key = n->key;
        e->channel = n->channel;
        e->value = n->velocity;
    } else if (h->type == NOTE_EXPRESSION) {
        const t_expression* x = (const t_expression*)h;
        e->key = x->key;
        e->channel = x->channel;
        e->id = (uint32_t)x->expression_id;
        e->value = x->value;
    } else if (h->type == PARAM_VALUE) {
        const t_param_value* v = (const t_param_value*)h;
        e->id = v->param_id;
        e->value = v->value;
        e->key = v->key;
        e->channel = v->channel;
    } else if (h->type == MIDI) {
        const t_midi* m = (const t_midi*)h;
        memcpy(e->midi, m->data, 3);
    }
}

/* Keeps one voice: a new note replaces the sounding one at once. Phase is left alone, so the
   waveform continues from where it was. */
static void apply_event(instance* in, const t_header* h) {
    if (h->type == NOTE_ON) {
        const t_note* n = (const t_note*)h;
        in->key = n->key;
        in->velocity = n->velocity;
        /* A new note starts untuned, so a tuning expression has to come after its note-on to have
           an effect. */
        in->tuning = 0.0;
    } else if (h->type == NOTE_OFF) {
        const t_note* n = (const t_note*)h;
        /* Only the sounding key can be released: after on 60, on 64, off 60, key 64 goes on. */
        if (n->key == in->key) in->key = -1;
    } else if (h->type == NOTE_EXPRESSION) {
        const t_expression* x = (const t_expression*)h;
        if (x->expression_id == 2) in->tuning = x->value;
    } else if (h->type == PARAM_VALUE) {
        const t_param_value* v = (const t_param_value*)h;
        /* Parameter ids other than 0 and 1 are ignored here, though record_event has them on
           record. */
        if (v->param_id == 0) put_value(&in->gain, v->value);
        if (v->param_id == 1) put_value(&in->cutoff, v->value);
    }
}

static void sleep_ms(long ms);
static bool p_init(const t_plugin* p) {
    instance* in = self(p);
    /* Stored before the count goes up, so a test that waits for the count can then read the
       thread. */
    __atomic_store_n(&g_record.plugin_init_thread, (unsigned long)pthread_self(), __ATOMIC_RELEASE);
    /* Counted before the wait below, which lets a test see that init has begun while it is still
       held; init goes on when the test clears init_held. */
    COUNT(plugin_init_calls);
    while (__atomic_load_n(&g_record.init_held, __ATOMIC_ACQUIRE)) sleep_ms(5);
    if (in->kind == PRINTER) {
        printf("plix test printer: init\n");
        /* Output to a pipe is buffered, so without the flush the text could arrive much later than
           the call. */
        fflush(stdout);
    }
    /* Failure is reported only after the call has been counted and its thread recorded. */
    return in->kind != INIT_FAILS;
}
static void p_destroy(const t_plugin* p) {
    instance* in = self(p);
    COUNT(destroy_calls);
    /* Set after self() has looked at the flag, so the first destroy does not count as a call after
       destroy, while a second one does. */
    in->destroyed = 1;
}
static bool p_activate(const t_plugin* p, double rate, uint32_t min_frames, uint32_t max_frames) {
    instance* in = self(p);
    (void)min_frames;
    /* The rate is needed for the phase step in p_process and is stored even when the activation is
       then refused. */
    in->rate = rate;
    __atomic_store_n(&g_record.activate_thread, (unsigned long)pthread_self(), __ATOMIC_RELEASE);
    COUNT(activate_calls);
    g_record.activate_max_frames = max_frames;
    return !g_record.activate_fails;
}
static void p_deactivate(const t_plugin* p) { self(p); COUNT(deactivate_calls); }
/* Shares the activate_fails switch with p_activate, so a test that wants only the start to fail
   has to set it between the two calls. */
static bool p_start(const t_plugin* p) { self(p); COUNT(start_calls); return !g_record.activate_fails; }
static void p_stop(const t_plugin* p) { self(p); COUNT(stop_calls); }
/* Drops the sounding note and the delayed audio, but keeps the parameters and frames_done, so
   recorded event frames keep rising across a reset. */
static void p_reset(const t_plugin* p) {
    instance* in = self(p);
    COUNT(reset_calls);
    in->phase = 0.0;
    in->key = -1;
    memset(in->line, 0, sizeof in->line);
    in->line_pos = 0;
}

static void sleep_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    /* When a signal cuts the sleep short, nanosleep writes the time left into t and the loop
       sleeps for that remainder. A wait of 1500 ms starts as 1 s and 500000000 ns. */
    while (nanosleep(&t, &t) != 0) {
    }
}

/* Takes a pending editor change first, then renders frame by frame, applying the events due at
   each frame before its samples are made. Events left over are handled after the last frame. What
   is rendered depends on the kind. */
static int32_t p_process(const t_plugin* p, const t_process* proc) {
    instance* in = self(p);
    uint32_t frames = proc->frames_count;
    /* Returns before any counting, event reading or audio, so the output buffers are left as the
       host passed them. */
    if (in->kind == IDLE) return 1; /* the host's own cost, for the benchmarks */
    COUNT(process_calls);
    /* The list stops growing at PLIX_TEST_MAX_CALLS, while max_frames_seen goes on following every
       later call. */
    if (g_record.frame_count_n < PLIX_TEST_MAX_CALLS) g_record.frame_counts[g_record.frame_count_n++] = frames;
    if (frames > g_record.max_frames_seen) g_record.max_frames_seen = frames;
    /* Only the latest transport is kept, and a call without one leaves the earlier values
       standing. */
    if (proc->transport) {
        g_record.transport_flags = proc->transport->flags;
        g_record.transport_tempo = proc->transport->tempo;
        g_record.transport_song_pos_beats = proc->transport->song_pos_beats;
        g_record.transport_tsig_num = proc->transport->tsig_num;
        g_record.transport_tsig_denom = proc->transport->tsig_denom;
    }
    /* The exchange takes the request and clears it in one step, so a single process call reports
       it. A test has to write editor_turn_value before it sets the pending flag, because the value
       is read only after the flag has been seen. */
    if ((in->kind == GAIN || in->kind == SYNTH) && __atomic_exchange_n(&g_record.editor_turn_pending, 0, __ATOMIC_ACQ_REL)) {
        t_param_value turn;
        memset(&turn, 0, sizeof turn);
        turn.header.size = sizeof turn;
        turn.header.type = PARAM_VALUE;
        turn.note_id = -1;
        /* With -1 in all of the note fields, the change is tied to no single note. The zeroed
           header puts it at time 0 of this block. */
        turn.port_index = turn.channel = turn.key = -1;
        turn.value = g_record.editor_turn_value;
        /* Applied before rendering starts, so this block already sounds with the value that is
           reported to the host. */
        put_value(&in->gain, turn.value);
        if (proc->out_events) proc->out_events->try_push(proc->out_events, &turn.header);
    }
    uint32_t n_events = proc->in_events ? proc->in_events->size(proc->in_events) : 0;
    uint32_t next = 0;
    if (in->kind == SLOW) {
        /* Each call of this kind takes at least 150 ms, and then lasts until the test clears
           slow_held. */
        sleep_ms(150);
        while (__atomic_load_n(&g_record.slow_held, __ATOMIC_ACQUIRE)) sleep_ms(5);
    }
    /* f_create sets gain to 1.0, so the first process call of this kind already gets here. The
       volatile pointer keeps the compiler from dropping the store. */
    if (in->kind == CRASH && value(&in->gain) > 0.5) {
        volatile int* nowhere = 0;
        *nowhere = 1;
    }
    if (in->kind == PRINTER) {
        printf("plix test printer: process %u\n", frames);
        fflush(stdout);
    }
    for (uint32_t i = 0; i < frames; ++i) {
        /* Handles all events due by this frame, so an event at time 10 first affects sample 10.
           The loop stops at the first later event and therefore relies on the list being sorted by
           time. */
        while (next < n_events) {
            const t_header* h = proc->in_events->get(proc->in_events, next);
            /* A null entry stops the loop without moving next past it, so that entry and all
               behind it wait for the loop after the last frame. */
            if (!h || h->time > i) break;
            record_event(in, h);
            apply_event(in, h);
            if (h->type == PARAM_VALUE && proc->out_events) {
                /* echo the change back, as a plug-in's own editor would report it */
                t_param_value echo = *(const t_param_value*)h;
                /* The echo is a full copy with the header unchanged, so it goes back with the same
                   time and parameter id as the change it answers. */
                proc->out_events->try_push(proc->out_events, &echo.header);
            }
            ++next;
        }
        /* A ring buffer for each channel: the old sample goes out and the new one takes its slot.
           What is written to slot 0 at frame 0 comes out when the position is back at 0, at frame
           32. */
        if (in->kind == LATENCY) {
            for (uint32_t c = 0; c < 2; ++c) {
                /* Read into x before the output is written, so input and output may share a
                   buffer. Without an input port the effect is fed silence. */
                float x = proc->audio_inputs_count ? proc->audio_inputs[0].data32[c][i] : 0.0f;
                proc->audio_outputs[0].data32[c][i] = in->line[c][in->line_pos];
                in->line[c][in->line_pos] = x;
            }
            /* Moves on once per frame, after both channels have used the same slot. */
            in->line_pos = (in->line_pos + 1) % LATENCY_FRAMES;
        } else if (in->kind == GAIN) {
            for (uint32_t c = 0; c < 2; ++c) {
                float x = proc->audio_inputs_count ? proc->audio_inputs[0].data32[c][i] : 0.0f;
                /* The gain is read anew for each sample, so a parameter event in the middle of a
                   block takes effect at its own frame. */
                proc->audio_outputs[0].data32[c][i] = (float)(x * value(&in->gain));
            }
        } else if (in->kind == PORTS) {
            /* A different constant on each channel shows where it ended up in the host's mix: 0.1
               is the mono port, 0.2 and 0.3 are the left and right of the stereo port. */
            proc->audio_outputs[0].data32[0][i] = 0.1f;
            if (proc->audio_outputs_count > 1) {
                proc->audio_outputs[1].data32[0][i] = 0.2f;
                proc->audio_outputs[1].data32[1][i] = 0.3f;
            }
        } else if (proc->audio_outputs_count > 0) {
            float v = 0.0f;
            if (in->key >= 0) {
                /* Equal temperament around key 69: key 69 gives 440 Hz and key 81 gives 880 Hz. A
                   tuning of 1 on key 69 gives about 466.2 Hz. */
                double hz = 440.0 * pow(2.0, ((double)in->key - 69.0 + in->tuning) / 12.0);
                v = (float)(sin(in->phase) * in->velocity * value(&in->gain));
                /* The phase advances after the sample is taken, so the first sample after a reset
                   is sin(0) = 0. */
                in->phase += 2.0 * M_PI * hz / in->rate;
                /* One subtraction is enough while the frequency stays below the sample rate, as
                   the step is then less than a full turn; untuned key 127 is near 12544 Hz. */
                if (in->phase > 2.0 * M_PI) in->phase -= 2.0 * M_PI;
            }
            for (uint32_t c = 0; c < proc->audio_outputs[0].channel_count; ++c)
                proc->audio_outputs[0].data32[c][i] = v;
        }
    }
    /* Takes the events timed at or past the end of the block and those held back by a null entry.
       They are recorded and applied for the next block, but not echoed. In a call with zero
       frames, all events are handled here. */
    for (; next < n_events; ++next) {
        const t_header* h = proc->in_events->get(proc->in_events, next);
        if (h) {
            record_event(in, h);
            apply_event(in, h);
        }
    }
    /* Has to stay behind both event loops, since record_event adds the event time to this count. */
    in->frames_done += frames;
    return 1;
}

/* parameters: 0 "Gain" 0..2 (default 1), 1 "Cutoff" 20..20000 (default 1000) */
static uint32_t params_count(const t_plugin* p) { self(p); return 2; }
/* The thread is noted before the index is checked, so a query out of range leaves its mark too. */
static bool params_info(const t_plugin* p, uint32_t index, t_param_info* info) {
    self(p);
    __atomic_store_n(&g_record.param_info_thread, (unsigned long)pthread_self(), __ATOMIC_RELEASE);
    if (index > 1) return false;
    memset(info, 0, sizeof *info);
    info->id = index;
    info->flags = 0x20;
    /* A distinct non-null cookie for each parameter, 0x100 and 0x101; apply_event goes by param_id
       and does not look at it. */
    info->cookie = (void*)(uintptr_t)(0x100 + index);
    strcpy(info->name, index == 0 ? "Gain" : "Cutoff");
    info->min_value = index == 0 ? 0.0 : 20.0;
    info->max_value = index == 0 ? 2.0 : 20000.0;
    /* These defaults must match the values that f_create puts into a new instance. */
    info->default_value = index == 0 ? 1.0 : 1000.0;
    return true;
}
/* For an unknown id the result is false and *out is left untouched. */
static bool params_value(const t_plugin* p, uint32_t id, double* out) {
    instance* in = self(p);
    if (id == 0) *out = value(&in->gain);
    else if (id == 1) *out = value(&in->cutoff);
    else return false;
    return true;
}
/* Applies changes while no audio is being processed. Unlike p_process it neither records nor
   echoes them, and a null list counts as empty. */
static void params_flush(const t_plugin* p, const t_in_events* ev, const t_out_events* out) {
    instance* in = self(p);
    (void)out;
    uint32_t n = ev ? ev->size(ev) : 0;
    for (uint32_t i = 0; i < n; ++i) apply_event(in, ev->get(ev, i));
}
/* The two null entries are the text conversions, so a host has to format and parse the values
   itself. */
static const t_params g_params = {params_count, params_info, params_value, 0, 0, params_flush};

/* state: gain and cutoff as two doubles; anything else is only recorded */
static bool state_save(const t_plugin* p, const t_ostream* s) {
    instance* in = self(p);
    __atomic_store_n(&g_record.state_save_thread, (unsigned long)pthread_self(), __ATOMIC_RELEASE);
    /* Counted before the failure switch is read, so refused saves show up in the count as well. */
    COUNT(state_save_calls);
    if (__atomic_load_n(&g_record.state_save_fails, __ATOMIC_ACQUIRE)) return false;
    double v[2] = {value(&in->gain), value(&in->cutoff)};
    const char* at = (const char*)v;
    uint64_t left = sizeof v;
    /* The stream may take fewer bytes than offered, for example 10 and then 6 of the 16, so
       writing goes on from where it stopped. A result of zero or less makes the save fail. */
    while (left > 0) {
        int64_t n = s->write(s, at, left);
        if (n <= 0) return false;
        at += n;
        left -= (uint64_t)n;
    }
    return true;
}
static bool state_load(const t_plugin* p, const t_istream* s) {
    instance* in = self(p);
    /* Larger than the 16 bytes of a valid state, so a state that is too long is noticed by its
       length instead of being cut to fit. */
    uint8_t bytes[64];
    int64_t total = 0;
    /* A plug-in that takes its time over a state, as large ones do; set in the environment, so
       that it reaches a plug-in host child too. */
    const char* delay = getenv("PLIX_TEST_STATE_LOAD_DELAY_MS");
    /* Unset or empty means no wait; a value of 250 delays each load by 250 ms. */
    if (delay && *delay) sleep_ms(atol(delay));
    /* The stream may hand out the state in pieces. Reading ends when it returns zero or less, or
       when the buffer is full. */
    for (;;) {
        int64_t n = s->read(s, bytes + total, (uint64_t)(sizeof bytes - (size_t)total));
        if (n <= 0) break;
        total += n;
        if ((size_t)total == sizeof bytes) break;
    }
    memcpy(g_record.loaded_state, bytes, (size_t)total);
    g_record.loaded_state_n = (int)total;
    __atomic_store_n(&g_record.state_load_thread, (unsigned long)pthread_self(), __ATOMIC_RELEASE);
    COUNT(state_load_calls); /* after the record of the bytes, which a test reads once it sees the count */
    /* Any other length is refused with both parameters unchanged, though the bytes have been
       recorded by then. */
    if (total != 16) return false;
    double v[2];
    /* Copying avoids reading doubles through a byte array that may not be aligned for them. The
       order, gain and then cutoff, is the one state_save writes. */
    memcpy(v, bytes, 16);
    put_value(&in->gain, v[0]);
    put_value(&in->cutoff, v[1]);
    return true;
}
static const t_state g_state = {state_save, state_load};

static uint32_t latency_get(const t_plugin* p) { self(p); return 64; }
static const t_latency g_latency = {latency_get};
/* Must be the length of the delay line in p_process, so both use LATENCY_FRAMES. */
static uint32_t effect_latency_get(const t_plugin* p) { self(p); return LATENCY_FRAMES; }
static const t_latency g_effect_latency = {effect_latency_get};

static uint32_t names_count(const t_plugin* p) { self(p); return g_record.odd_note_names ? 4 : 2; }
static bool names_get(const t_plugin* p, uint32_t index, t_note_name* out) {
    self(p);
    __atomic_store_n(&g_record.note_name_thread, (unsigned long)pthread_self(), __ATOMIC_RELEASE);
    /* The limit follows names_count: indices 0 and 1 normally, 0 to 3 with odd_note_names set. */
    if (index > (g_record.odd_note_names ? 3u : 1u)) return false;
    memset(out, 0, sizeof *out);
    static const char* const names[] = {"Kick", "Snare", "Any", "Hat\xC3("};
    static const int16_t keys[] = {36, 38, -1, 42}; /* -1: the name of every key */
    /* The fourth name is not valid UTF-8, since the byte C3 must be followed by a continuation
       byte and "(" is not one. It shows what the host does with such text. */
    strcpy(out->name, names[index]);
    out->port = -1;
    out->key = keys[index];
    out->channel = -1;
    return true;
}
static const t_note_names g_note_names = {names_count, names_get};

/* gain and latency: one stereo in, one stereo out; ports: no input, a mono output then a stereo
 * output */
static uint32_t ports_count(const t_plugin* p, bool is_input) {
    instance* in = self(p);
    /* Only the two effects have an input; their port count is 1 in both directions. */
    if (in->kind == GAIN || in->kind == LATENCY) return 1;
    return is_input ? 0 : 2;
}
static bool ports_get(const t_plugin* p, uint32_t index, bool is_input, t_port_info* info) {
    instance* in = self(p);
    memset(info, 0, sizeof *info);
    info->in_place_pair = 0xFFFFFFFFu;
    if (in->kind == GAIN || in->kind == LATENCY) {
        if (index != 0) return false;
        info->channel_count = 2;
        return true;
    }
    if (is_input || index > 1) return false;
    info->id = index;
    /* Port 0 is mono and port 1 stereo, which is what the PORTS branch of p_process writes to. */
    info->channel_count = index == 0 ? 1 : 2;
    return true;
}
static const t_ports g_ports = {ports_count, ports_get};

/* editor: an X11 child window of the host's window, a timer and a main-thread callback */
static bool gui_supported(const t_plugin* p, const char* api, bool floating) {
    self(p);
    /* Only embedding in an X11 window is offered; a floating window is refused. */
    return strcmp(api, "x11") == 0 && !floating;
}
static bool gui_create(const t_plugin* p, const char* api, bool floating) {
    instance* in = self(p);
    (void)api;
    (void)floating;
    /* No window is made yet, because the parent is known only when gui_set_parent is called. */
    COUNT(gui_create_calls);
    /* Timer support is optional for a host, so both the extension and its function are tested
       before use. */
    const t_host_timer* timers = (const t_host_timer*)in->host->get_extension(in->host, "clap.timer-support");
    if (timers && timers->register_timer) timers->register_timer(in->host, 10, &g_record.timer_id);
    /* Asks the host to call p_on_main_thread later, where the thread of that call is recorded. */
    in->host->request_callback(in->host);
    return true;
}
static void gui_destroy(const t_plugin* p) {
    instance* in = self(p);
    COUNT(gui_destroy_calls);
    if (in->display) {
        /* The child has to be destroyed while its connection is still open. Clearing both fields
           afterwards makes a later hide or destroy skip the X calls. */
        if (in->child) XDestroyWindow(in->display, in->child);
        XCloseDisplay(in->display);
    }
    in->display = 0;
    in->child = 0;
    g_record.gui_child = 0;
    const t_host_timer* timers = (const t_host_timer*)in->host->get_extension(in->host, "clap.timer-support");
    /* Uses the id that the host wrote into the record during gui_create. */
    if (timers && timers->unregister_timer) timers->unregister_timer(in->host, g_record.timer_id);
}
/* no preferred size unless a test gives one: the host's window keeps its own */
static bool gui_get_size(const t_plugin* p, uint32_t* w, uint32_t* h) {
    self(p);
    *w = g_record.gui_size_width;
    *h = g_record.gui_size_height;
    /* The size is written in either case; false tells the host to disregard it when both numbers
       are zero. */
    return *w != 0 || *h != 0;
}
static bool gui_can_resize(const t_plugin* p) { self(p); return false; }
static bool gui_set_size(const t_plugin* p, uint32_t w, uint32_t h) {
    self(p);
    (void)w;
    (void)h;
    COUNT(gui_set_size_calls);
    return true;
}
static bool gui_set_parent(const t_plugin* p, const t_window* window) {
    instance* in = self(p);
    COUNT(gui_set_parent_calls);
    /* Recorded before the display is opened, so a test can see the parent even where no connection
       can be made. */
    g_record.gui_parent = window->x11;
    in->display = XOpenDisplay(0);
    if (!in->display) return false;
    in->child = XCreateSimpleWindow(in->display, (Window)window->x11, 0, 0, 640, 480, 0, 0, 0x336699);
    XStoreName(in->display, in->child, "plix test editor");
    g_record.gui_child = in->child;
    /* Xlib queues requests on the client side, and nothing else here would send them soon. The
       flush makes the server create the child without waiting for an answer. */
    XFlush(in->display);
    return true;
}
static bool gui_show(const t_plugin* p) {
    instance* in = self(p);
    COUNT(gui_show_calls);
    /* Counts down one failure per call: with 2 set, the first two shows fail and the third maps
       the window. */
    if (g_record.show_failures > 0) {
        g_record.show_failures--;
        return false;
    }
    if (in->display && in->child) {
        XMapWindow(in->display, in->child);
        /* Waits for the server, so the map request has been handled by the time the host is told
           that the show succeeded. */
        XSync(in->display, False);
    }
    return true;
}
static bool gui_hide(const t_plugin* p) {
    instance* in = self(p);
    COUNT(gui_hide_calls);
    if (in->display && in->child) {
        XUnmapWindow(in->display, in->child);
        XFlush(in->display);
    }
    return true;
}
/* The entries follow the order of t_gui, and a zero marks a function that this editor does not
   offer, so a host must test for null before calling. */
static const t_gui g_gui = {gui_supported, 0, gui_create, gui_destroy, 0, gui_get_size, gui_can_resize, 0, 0,
                            gui_set_size, gui_set_parent, 0, 0, gui_show, gui_hide};

static void on_timer(const t_plugin* p, uint32_t id) {
    self(p);
    (void)id;
    /* Stored ahead of the count, so a test that sees the count rise reads the thread of a call
       that has happened. */
    __atomic_store_n(&g_record.timer_thread, (unsigned long)pthread_self(), __ATOMIC_RELEASE);
    COUNT(timer_calls);
}
static const t_timer g_timer = {on_timer};

/* What a plug-in offers depends on its kind; kinds under default have no extensions at all. GAIN,
   PORTS and LATENCY share g_ports, whose functions look at the kind again. */
static const void* p_get_extension(const t_plugin* p, const char* id) {
    instance* in = self(p);
    switch (in->kind) {
        case SYNTH:
            if (!strcmp(id, "clap.params")) return &g_params;
            if (!strcmp(id, "clap.state")) return &g_state;
            if (!strcmp(id, "clap.latency")) return &g_latency;
            if (!strcmp(id, "clap.note-name")) return &g_note_names;
            return 0;
        case GAIN:
            if (!strcmp(id, "clap.params")) return &g_params;
            if (!strcmp(id, "clap.state")) return &g_state;
            if (!strcmp(id, "clap.audio-ports")) return &g_ports;
            return 0;
        case PORTS:
            if (!strcmp(id, "clap.audio-ports")) return &g_ports;
            return 0;
        case LATENCY:
            if (!strcmp(id, "clap.audio-ports")) return &g_ports;
            if (!strcmp(id, "clap.latency")) return &g_effect_latency;
            return 0;
        case EDITOR:
            if (!strcmp(id, "clap.gui")) return &g_gui;
            if (!strcmp(id, "clap.timer-support")) return &g_timer;
            return 0;
        default:
            return 0;
    }
}
static void p_on_main_thread(const t_plugin* p) {
    self(p);
    __atomic_store_n(&g_record.main_thread_call_thread, (unsigned long)pthread_self(), __ATOMIC_RELEASE);
    COUNT(on_main_thread_calls);
}

/* ---- factory and entry ---- */
static uint32_t f_count(const t_factory* f) { (void)f; return KIND_COUNT; }
/* Instances come from a fixed pool and are never freed, so that a call after destroy is counted
 * rather than crashing, and nothing leaks. */
#define PLIX_TEST_MAX_INSTANCES 256
static instance g_instances[PLIX_TEST_MAX_INSTANCES];
/* Counts the instances ever made, not those alive: destroying one gives no slot back, so after 256
   creations f_create returns null. */
static int g_instance_n;

static const t_descriptor* f_descriptor(const t_factory* f, uint32_t index) {
    (void)f;
    /* Lists every kind, including those whose creation or init is meant to fail. */
    return index < KIND_COUNT ? &g_descriptors[index] : 0;
}
static const t_plugin* f_create(const t_factory* f, const t_host* host, const char* id) {
    (void)f;
    for (int k = 0; k < KIND_COUNT; ++k) {
        if (strcmp(id, g_descriptors[k].id) != 0) continue;
        /* Returns before a pool slot is taken, so failed creations of this kind cost nothing. */
        if (k == NULL_CREATE) return 0;
        if (g_instance_n >= PLIX_TEST_MAX_INSTANCES) return 0;
        instance* in = &g_instances[g_instance_n++];
        memset(in, 0, sizeof *in);
        in->kind = (enum kind)k;
        in->host = host;
        /* Needed after the memset, because 0 is a valid key and the new instance would otherwise
           sound at once. */
        in->key = -1;
        in->gain = 1.0;
        in->cutoff = 1000.0;
        /* Gives the phase step a non-zero divisor until p_activate supplies the real rate. */
        in->rate = 48000.0;
        in->plugin.desc = &g_descriptors[k];
        in->plugin.plugin_data = in;
        in->plugin.init = p_init;
        in->plugin.destroy = p_destroy;
        in->plugin.activate = p_activate;
        in->plugin.deactivate = p_deactivate;
        in->plugin.start_processing = p_start;
        in->plugin.stop_processing = p_stop;
        in->plugin.reset = p_reset;
        in->plugin.process = p_process;
        in->plugin.get_extension = p_get_extension;
        in->plugin.on_main_thread = p_on_main_thread;
        /* Points into the pool, so the address stays valid for as long as the library is loaded. */
        return &in->plugin;
    }
    return 0;
}
static const t_factory g_factory = {f_count, f_descriptor, f_create};

static bool e_init(const char* path) {
    (void)path;
    __atomic_store_n(&g_record.entry_init_thread, (unsigned long)pthread_self(), __ATOMIC_RELEASE);
    COUNT(entry_init_calls);
    /* A test makes the whole library refuse to start with this switch; the call is still counted. */
    return !g_record.entry_init_fails;
}
static void e_deinit(void) { COUNT(entry_deinit_calls); }
/* The factory id is compared by content, and any other id gets null. */
static const void* e_get_factory(const char* id) { return strcmp(id, "clap.plugin-factory") == 0 ? &g_factory : 0; }

/* Hosts look this symbol up by its exact name, so it must stay exported and keep the name. The
   version matches the one in the plug-in descriptors. */
__attribute__((visibility("default"))) const t_entry clap_entry = {{1, 2, 2}, e_init, e_deinit, e_get_factory};
