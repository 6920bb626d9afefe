/* The project's VST3 test bundle, in plain C from the binary layout alone: each interface is a
 * struct whose only member points to a table of functions taking the interface pointer first.
 * Classes, in factory order:
 *   0 "PlixTest Split Controller"  the edit controller of class 2
 *   1 "PlixTest Synth"             one object: component, processor, controller, connection;
 *                                  a sine at the last note's pitch, an editor view
 *   2 "PlixTest Split Synth"       component and processor; its controller is class 0; the two
 *                                  talk through IConnectionPoint and a host message
 *   3 "PlixTest Gain"              an effect with one parameter (plain 0..2) and a state
 *   4 "PlixTest Multi Out"         a synth with several stereo output buses (3 by default)
 *   5 "PlixTest Idle"              a synth whose process returns at once (for timing the host)
 * Every call that matters is recorded, in order, for the tests. */
#include "plix_test_vst3.h"

#include <X11/Xlib.h>
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The parameter values move between process (the audio thread) and the controller and state
 * calls (the editor thread): both sides go through atomics, as a plug-in that shares them must.
 * The counters that the tests wait for are raised atomically, after what they announce. */
static double value_at(const double* at) {
    /* The built-in's `_n` form takes only integers and pointers, so the double is loaded through a
       local with the generic form. The acquire order pairs with the release in put_value: a reader
       that sees a new value also sees what the writer did before storing it. */
    double v;
    __atomic_load(at, &v, __ATOMIC_ACQUIRE);
    return v;
}
/* Each value is atomic by itself, but a row of them is not. A thread that reads several values
   while another stores several can get a mix of old and new ones. */
static void put_value(double* at, double v) { __atomic_store(at, &v, __ATOMIC_RELEASE); }
/* Yields the count after the addition, which t_on_timer uses to recognise the first tick. Its
   release half publishes the plain writes made to `rec` before it, so fill in the data first and
   count last. */
#define COUNT(field) __atomic_add_fetch(&rec.field, 1, __ATOMIC_ACQ_REL)

/* Keeps a symbol in the library's dynamic table even when the rest is built with hidden
   visibility. The host and the tests look these functions up by name. */
#define EXPORT __attribute__((visibility("default")))

typedef int32_t tresult;
typedef uint8_t TBool;
typedef uint16_t TChar;
/* Success is zero, so results are compared with kResultOk. Taken as a truth value, a result would
   read the wrong way round. */
enum { kResultOk = 0, kResultFalse = 1, kInvalidArgument = 2, kNotImplemented = 3, kNoInterface = -1 };

/* One record serves the whole loaded module, not one instance: every object writes to the same
   fields and obeys the same settings. A test that wants figures for a single instance has to run
   that instance alone. */
static plix_vst3_record rec;
/* Appends a code to the ordered list. Once the list is full further codes are dropped, while the
   separate counters run on. After ModuleExit has been counted, every code except entry and exit
   also raises calls_after_exit, and that lasts until the record is reset, even if ModuleEntry runs
   again. */
static void call(int c) {
    if (rec.module_exit_calls > 0 && c != PV_MODULE_EXIT && c != PV_MODULE_ENTRY) COUNT(calls_after_exit);
    if (rec.call_n < PLIX_VST3_MAX_CALLS) rec.calls[rec.call_n++] = c;
}

/* ---- ids, stored in the Linux order: each 32-bit word most significant byte first ---- */
typedef struct uid { uint8_t b[16]; } uid;
/* Shifting writes the bytes in the same order on any processor. A first word of 0x01234567 is
   shifted by 24, 16, 8 and 0 and gives the bytes 01 23 45 67. Copying the word's memory on a
   little-endian machine would give 67 45 23 01, and no id would match. */
static uid make(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    uid u;
    uint32_t w[4] = {a, b, c, d};
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 4; k++) u.b[4 * i + k] = (uint8_t)(w[i] >> (24 - 8 * k));
    return u;
}
/* A null id matches nothing. Otherwise 16 bytes are read from `id`, which needs no alignment. */
static int is(const void* id, uid u) { return id && memcmp(id, u.b, 16) == 0; }
/* Each use of these macros builds a new temporary, and `.b` points into it. The temporary lives
   until the end of the full expression, long enough for the call it is passed to, but the pointer
   must not be kept afterwards. */
#define IID_FUnknown make(0x00000000, 0x00000000, 0xC0000000, 0x00000046)
#define IID_IPluginFactory make(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F)
#define IID_IComponent make(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802)
#define IID_IAudioProcessor make(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D)
#define IID_IEditController make(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E)
#define IID_IConnectionPoint make(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1)
#define IID_IMessage make(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613)
#define IID_IHostApplication make(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5)
#define IID_IPlugView make(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29)
#define IID_IRunLoop make(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389)
#define IID_IEventHandler make(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983)
#define IID_ITimerHandler make(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9)

/* ---- the host side, as the bundle calls it ---- */
typedef struct unknown { const struct unknown_vtbl* v; } unknown;
/* These three entries open every table below, in this order, so a pointer to any interface can be
   used as an `unknown`. A successful query hands over a reference that the caller has to release. */
struct unknown_vtbl {
    tresult (*query)(void*, const uint8_t*, void**);
    uint32_t (*add_ref)(void*);
    uint32_t (*release)(void*);
};
typedef struct host_app { const struct host_app_vtbl* v; } host_app;
struct host_app_vtbl {
    struct unknown_vtbl u;
    tresult (*get_name)(void*, TChar*);
    tresult (*create_instance)(void*, const uint8_t*, const uint8_t*, void**);
};
typedef struct attr_list { const struct attr_vtbl* v; } attr_list;
struct attr_vtbl {
    struct unknown_vtbl u;
    tresult (*set_int)(void*, const char*, int64_t);
    tresult (*get_int)(void*, const char*, int64_t*);
    /* Stands for the table's remaining entries and gives it its full length. The bundle calls just
       set_int and get_int, so the signatures of these six do not matter here. */
    void* rest[6];
};
typedef struct message { const struct message_vtbl* v; } message;
struct message_vtbl {
    struct unknown_vtbl u;
    const char* (*get_id)(void*);
    void (*set_id)(void*, const char*);
    attr_list* (*attributes)(void*);
};
typedef struct stream { const struct stream_vtbl* v; } stream;
struct stream_vtbl {
    struct unknown_vtbl u;
    /* The last argument of read and write receives the number of bytes moved. The state calls
       below check it as well as the result, since a short transfer may still be answered with
       kResultOk. */
    tresult (*read)(void*, void*, int32_t, int32_t*);
    tresult (*write)(void*, void*, int32_t, int32_t*);
    tresult (*seek)(void*, int64_t, int32_t, int64_t*);
    tresult (*tell)(void*, int64_t*);
};
typedef struct handler { const struct handler_vtbl* v; } handler;
struct handler_vtbl {
    struct unknown_vtbl u;
    tresult (*begin_edit)(void*, uint32_t);
    tresult (*perform_edit)(void*, uint32_t, double);
    tresult (*end_edit)(void*, uint32_t);
    tresult (*restart)(void*, int32_t);
};
typedef struct queue { const struct queue_vtbl* v; } queue;
struct queue_vtbl {
    struct unknown_vtbl u;
    uint32_t (*id)(void*);
    int32_t (*count)(void*);
    tresult (*get_point)(void*, int32_t, int32_t*, double*);
    tresult (*add_point)(void*, int32_t, double, int32_t*);
};
typedef struct changes { const struct changes_vtbl* v; } changes;
struct changes_vtbl {
    struct unknown_vtbl u;
    int32_t (*count)(void*);
    queue* (*data)(void*, int32_t);
    queue* (*add)(void*, const uint32_t*, int32_t*);
};
typedef struct note_on { int16_t channel, pitch; float tuning, velocity; int32_t length, note_id; } note_on;
typedef struct note_off { int16_t channel, pitch; float velocity; int32_t note_id; float tuning; } note_off;
typedef struct event {
    int32_t bus, offset;
    double ppq;
    uint16_t flags, type;
    /* note_on takes 20 bytes; `room` raises the union to 24, and the pointer aligns it to 8 on a
       64-bit build. The members before it end at byte 20, so the union starts at 24 and an event
       takes 48 bytes. The host fills events of this size, so the union must not shrink. */
    union { note_on on; note_off off; uint8_t room[24]; const void* data; } u; /* data: a data event's bytes */
} event;
typedef struct event_list { const struct event_list_vtbl* v; } event_list;
struct event_list_vtbl {
    struct unknown_vtbl u;
    int32_t (*count)(void*);
    tresult (*get)(void*, int32_t, event*);
    tresult (*add)(void*, event*);
};
/* On a 64-bit build four bytes of padding follow `channels`, because `silence` is aligned to 8.
   The compiler's natural alignment is relied on here; packing the struct would move `buffers`. */
typedef struct bus_buffers { int32_t channels; uint64_t silence; float** buffers; } bus_buffers;
/* The order and width of the members are the contract with the host, which fills this struct. On a
   64-bit build `state` is followed by four bytes of padding, system_time lies at 24 and tempo at
   72. layout_table hands such offsets to the tests. */
typedef struct context {
    uint32_t state;
    double sample_rate;
    int64_t project_time_samples, system_time, continuous_time_samples;
    double project_time_music, bar_position_music, cycle_start, cycle_end, tempo;
    int32_t num, den;
    uint8_t chord[4];
    int32_t smpte;
    uint32_t frame_rate[2];
    int32_t to_next_clock;
} context;
/* Five 32-bit members take 20 bytes and four bytes of padding follow, so on a 64-bit build
   `inputs` lies at 24. in_changes, in_events, out_changes and ctx may be null, and a_process
   checks each of them before use. */
typedef struct process_data {
    int32_t mode, sample_size, samples, num_inputs, num_outputs;
    bus_buffers* inputs;
    bus_buffers* outputs;
    changes* in_changes;
    changes* out_changes;
    event_list* in_events;
    event_list* out_events;
    context* ctx;
} process_data;
typedef struct process_setup { int32_t mode, sample_size, max_samples; double sample_rate; } process_setup;
typedef struct bus_info {
    int32_t media, direction, channels;
    TChar name[128];
    int32_t type;
    uint32_t flags;
} bus_info;
/* The id and three titles of 128 two-byte units end at byte 772, step_count fills the next four,
   and the double lands on 776 without padding. */
typedef struct param_info {
    uint32_t id;
    TChar title[128], short_title[128], units[128];
    int32_t step_count;
    double default_normalized;
    int32_t unit_id, flags;
} param_info;
typedef struct class_info { uint8_t cid[16]; int32_t cardinality; char category[32]; char name[64]; } class_info;
typedef struct factory_info { char vendor[64], url[256], email[128]; int32_t flags; } factory_info;
typedef struct view_rect { int32_t left, top, right, bottom; } view_rect;
typedef struct frame { const struct frame_vtbl* v; } frame;
struct frame_vtbl {
    struct unknown_vtbl u;
    tresult (*resize)(void*, void* view, view_rect*);
};
typedef struct run_loop { const struct run_loop_vtbl* v; } run_loop;
struct run_loop_vtbl {
    struct unknown_vtbl u;
    tresult (*register_handler)(void*, void*, int);
    tresult (*unregister_handler)(void*, void*);
    tresult (*register_timer)(void*, void*, uint64_t);
    tresult (*unregister_timer)(void*, void*);
};

/* ---- the bundle's interfaces ---- */
struct component_vtbl {
    /* An entry's position is what the host calls by, so it must not move. The tables are
       initialised by position too: swapping set_state and get_state here, which have the same
       type, would still compile and would send a load to the save function. */
    struct unknown_vtbl u;
    tresult (*initialize)(void*, unknown*);
    tresult (*terminate)(void*);
    tresult (*controller_class)(void*, uint8_t*);
    tresult (*set_io_mode)(void*, int32_t);
    int32_t (*bus_count)(void*, int32_t, int32_t);
    tresult (*bus_info)(void*, int32_t, int32_t, int32_t, bus_info*);
    tresult (*routing)(void*, void*, void*);
    tresult (*activate_bus)(void*, int32_t, int32_t, int32_t, TBool);
    tresult (*set_active)(void*, TBool);
    tresult (*set_state)(void*, stream*);
    tresult (*get_state)(void*, stream*);
};
struct processor_vtbl {
    struct unknown_vtbl u;
    tresult (*set_arrangements)(void*, uint64_t*, int32_t, uint64_t*, int32_t);
    tresult (*get_arrangement)(void*, int32_t, int32_t, uint64_t*);
    tresult (*can_sample_size)(void*, int32_t);
    uint32_t (*latency)(void*);
    tresult (*setup)(void*, process_setup*);
    tresult (*set_processing)(void*, TBool);
    tresult (*process)(void*, process_data*);
    uint32_t (*tail)(void*);
};
/* The component's state and the controller's own state come through separate entries:
   set_component_state carries what the component wrote, while set_state and get_state concern the
   controller alone. */
struct controller_vtbl {
    struct unknown_vtbl u;
    tresult (*initialize)(void*, unknown*);
    tresult (*terminate)(void*);
    tresult (*set_component_state)(void*, stream*);
    tresult (*set_state)(void*, stream*);
    tresult (*get_state)(void*, stream*);
    int32_t (*param_count)(void*);
    tresult (*param_info)(void*, int32_t, param_info*);
    tresult (*string_by_value)(void*, uint32_t, double, TChar*);
    tresult (*value_by_string)(void*, uint32_t, TChar*, double*);
    double (*to_plain)(void*, uint32_t, double);
    double (*to_normalized)(void*, uint32_t, double);
    double (*get_normalized)(void*, uint32_t);
    tresult (*set_normalized)(void*, uint32_t, double);
    tresult (*set_handler)(void*, handler*);
    void* (*create_view)(void*, const char*);
};
struct connection_vtbl {
    struct unknown_vtbl u;
    tresult (*connect)(void*, void*);
    tresult (*disconnect)(void*, void*);
    tresult (*notify)(void*, message*);
};

/* The values double as indexes into classes[], and f_create passes the matching index on as the
   new object's kind. A new kind therefore needs its row at the same place in classes[], before
   K_COUNT. */
enum kind { K_CONTROLLER = 0, K_SYNTH = 1, K_SPLIT = 2, K_GAIN = 3, K_MULTI = 4, K_IDLE = 5, K_COUNT };
/* Sizes the values of an instance and of the saved state. It has to be at least as long as the
   longest parameter table, or new_plugin would write past the array. Changing it changes the size
   of `saved`, and states written earlier then fail the length check. */
#define PARAMS 4

/* The address of each of the four table pointers is what the host receives as that interface, and
   FROM leads back from it to the object. All interfaces share the one count in `refs`. Every
   object carries all four pointers, but `offers` decides which of them are handed out. */
typedef struct plugin {
    const struct component_vtbl* component; /* the interface pointers, one per interface */
    const struct processor_vtbl* processor;
    const struct controller_vtbl* controller;
    const struct connection_vtbl* connection;
    int kind;
    int refs;
    host_app* host;
    handler* handler;
    /* Held without a reference, so it may be used only between n_connect and n_disconnect. */
    void* peer; /* the other side's connection point */
    double values[PARAMS]; /* normalized */
    double phase;
    int key; /* sounding key, -1 for none */
    /* The velocity of the last note-on. It stays after the note ends, since a_process looks at
       `key` to decide whether anything sounds. */
    float level;
    /* Set by loading a state and written back by saving one. It plays no part in the sound, and a
       new object holds 0. */
    int64_t saved_counter;
} plugin;

/* Borrowed, not counted. `release` clears it when the object goes, so it cannot point to freed
   memory. */
static plugin* last_controller; /* the object whose handler plix_vst3_perform_edit calls */

/* Steps back from the address of a member to the start of the object. On a 64-bit build
   `processor` lies at offset 8, so the processor's functions subtract 8. The member named must be
   the one whose table holds the function; any other gives a wrong object pointer. */
#define FROM(member, self) ((plugin*)((char*)(self)-offsetof(plugin, member)))

/* A split controller has no component or processor, a split synth has no controller, and the other
   kinds offer both. For FUnknown one object answers with the same address whichever interface was
   asked, because hosts compare that pointer to tell objects apart. The reference count is left to
   the caller. */
static int offers(const plugin* p, uid id, void** out) {
    plugin* q = (plugin*)p;
    int comp = p->kind != K_CONTROLLER;
    int ctrl = p->kind != K_SPLIT;
    if (is(id.b, IID_FUnknown)) *out = comp ? (void*)&q->component : (void*)&q->controller;
    else if (comp && is(id.b, IID_IComponent)) *out = &q->component;
    else if (comp && is(id.b, IID_IAudioProcessor)) *out = &q->processor;
    else if (ctrl && is(id.b, IID_IEditController)) *out = &q->controller;
    else if (is(id.b, IID_IConnectionPoint)) *out = &q->connection;
    else return 0;
    return 1;
}
/* The reference added here belongs to whoever asked. It is taken after the id is accepted, so a
   refused query leaves nothing to release. */
static tresult query(plugin* p, const uint8_t* id, void** obj) {
    uid u;
    memcpy(u.b, id, 16);
    if (!obj) return kInvalidArgument;
    if (!offers(p, u, obj)) return kNoInterface;
    p->refs++;
    return kResultOk;
}
static uint32_t add_ref(plugin* p) { return (uint32_t)++p->refs; }
/* The kind is recorded before the memory is freed. The references to the host and the handler are
   given back in `terminate`, not here, so a host has to terminate an initialised object before its
   last release. */
static uint32_t release(plugin* p) {
    int left = --p->refs;
    if (left == 0) {
        call(p->kind == K_CONTROLLER ? PV_FREE_CONTROLLER : PV_FREE_COMPONENT);
        if (last_controller == p) last_controller = NULL;
        free(p);
        rec.live_objects--;
    }
    return (uint32_t)left;
}
/* Each table needs its own three functions, as each must step back from its own member. They all
   lead to the same count: a reference taken through the processor can be given back through the
   component. UNKNOWN(component) defines component_query, component_add_ref and component_release. */
#define UNKNOWN(member)                                                                               \
    static tresult member##_query(void* s, const uint8_t* id, void** o) { return query(FROM(member, s), id, o); } \
    static uint32_t member##_add_ref(void* s) { return add_ref(FROM(member, s)); }                   \
    static uint32_t member##_release(void* s) { return release(FROM(member, s)); }
UNKNOWN(component)
UNKNOWN(processor)
UNKNOWN(controller)
UNKNOWN(connection)

/* ---- parameters ---- */
typedef struct param_def { uint32_t id; const char* title; double plain_max; int32_t flags; double def; } param_def;
/* Here the ids happen to equal the indexes, but the tables below use 5 and 10, so an id has to go
   through param_slot before it indexes `values`. A null title makes e_param_info build one of the
   odd titles. */
static const param_def synth_params[] = {
    {0, "Gain", 1.0, 1, 1.0},
    {1, "Mode", 3.0, 0x8 | 0x2, 0.0}, /* a read-only list */
    {2, NULL, 1.0, 1, 0.5},           /* a title of 128 units without a terminator */
    {3, NULL, 1.0, 1, 0.5},           /* a title with an unpaired surrogate */
};
/* These belong to the split controller. The default of 0.5 is 50 in plain units, 0.5 times 100. */
static const param_def split_params[] = {{5, "Cutoff", 100.0, 1, 0.5}};
/* The default of 0.5 is plain 1.0, so a new gain effect passes its input through at the same
   level. */
static const param_def gain_params[] = {{10, "Gain", 2.0, 1, 0.5}};

/* `*n` is set in every case, so callers can loop over a null table without a check. The split
   synth lands in the default: its parameters are in class 0, and the changes it gets in process
   are recorded but match no slot. */
static const param_def* param_table(int kind, int* n) {
    switch (kind) {
        case K_SYNTH: *n = 4; return synth_params;
        case K_CONTROLLER: *n = 1; return split_params;
        case K_GAIN: *n = 1; return gain_params;
        default: *n = 0; return NULL;
    }
}
/* Turns a parameter id into the index used in `values`: id 10 of the gain effect is slot 0. An
   unknown id gives -1, which callers must check before indexing. */
static int param_slot(const plugin* p, uint32_t id) {
    int n;
    const param_def* t = param_table(p->kind, &n);
    for (int i = 0; i < n; i++)
        if (t[i].id == id) return i;
    return -1;
}
/* An unknown id gets 1.0, so the conversions return its value unchanged and the division in
   e_to_normalized has no zero divisor. */
static double plain_max(const plugin* p, uint32_t id) {
    int n, i = param_slot(p, id);
    const param_def* t = param_table(p->kind, &n);
    return i < 0 ? 1.0 : t[i].plain_max;
}

static plugin* new_plugin(int kind) {
    plugin* p = calloc(1, sizeof *p);
    /* The tables name functions that are defined further down, so they are declared here and
       defined after those functions. That is why their definitions are not static, unlike the
       view's and the factory's tables. */
    extern const struct component_vtbl component_table;
    extern const struct processor_vtbl processor_table;
    extern const struct controller_vtbl controller_table;
    extern const struct connection_vtbl connection_table;
    p->component = &component_table;
    p->processor = &processor_table;
    p->controller = &controller_table;
    p->connection = &connection_table;
    p->kind = kind;
    p->refs = 1;
    /* calloc leaves 0 here, which is a valid pitch: without this line a new synth would count as
       holding a key. */
    p->key = -1;
    int n;
    const param_def* t = param_table(kind, &n);
    for (int i = 0; i < n; i++) p->values[i] = t[i].def;
    COUNT(live_objects);
    return p;
}

/* ---- IComponent ---- */
static tresult initialize(plugin* p, unknown* context) {
    /* The code recorded follows from the object's kind, not from the interface used. A synth
       initialised through its controller interface is still recorded as a component. The call is
       recorded even if the context is then refused as null. */
    call(p->kind == K_CONTROLLER ? PV_INITIALIZE_CONTROLLER : PV_INITIALIZE_COMPONENT);
    if (!context) return kInvalidArgument;
    void* app = NULL;
    /* The query's reference is kept in p->host until `terminate`. A context that lacks this
       interface is accepted all the same; the object then checks no host name and sends no message
       when connected. */
    if (context->v->query(context, IID_IHostApplication.b, &app) == kResultOk && app) {
        p->host = app;
        TChar name[128];
        /* Filled with ones so that a name the host leaves without a terminator fails the check
           below instead of ending on a stray zero. */
        memset(name, 0xFF, sizeof name);
        if (p->host->v->get_name(p->host, name) == kResultOk) {
            const char* want = "Plix DAW";
            int ok = 1;
            /* Runs to 8 inclusive: indexes 0 to 7 are compared with the eight characters, and
               index 8 must be the terminator. A longer name that merely begins the same way fails
               there. */
            for (int i = 0; i <= 8; i++) ok &= name[i] == (TChar)(i < 8 ? want[i] : 0);
            rec.host_name_ok = ok;
        }
    }
    return kResultOk;
}
/* Both pointers are cleared after their release, so a second call, as when one object is
   terminated through its component and its controller interface, releases nothing twice. */
static tresult terminate(plugin* p) {
    call(p->kind == K_CONTROLLER ? PV_TERMINATE_CONTROLLER : PV_TERMINATE_COMPONENT);
    if (p->host) p->host->v->u.release(p->host);
    p->host = NULL;
    if (p->handler) p->handler->v->u.release(p->handler);
    p->handler = NULL;
    return kResultOk;
}
static tresult c_initialize(void* s, unknown* c) { return initialize(FROM(component, s), c); }
static tresult c_terminate(void* s) { return terminate(FROM(component, s)); }
/* Declared early because the table needs it; the body comes after classes[], from which it copies. */
static tresult c_controller_class(void* s, uint8_t* cid);
static tresult c_set_io_mode(void* s, int32_t m) { (void)s, (void)m; return kResultOk; }
/* The setting counts for the multi-output kind alone. Zero or less means the default of 3, so
   clearing the record also brings the default back. */
static int32_t output_buses(const plugin* p) {
    if (p->kind == K_MULTI) return rec.output_buses > 0 ? rec.output_buses : 3;
    return 1;
}
/* Media 0 is audio and 1 is events; direction 0 is input and 1 is output. The gain effect has an
   audio input and no event input, and every other kind has it the other way round. Unknown
   combinations have no buses. */
static int32_t c_bus_count(void* s, int32_t media, int32_t dir) {
    plugin* p = FROM(component, s);
    if (media == 0 && dir == 1) return output_buses(p);
    if (media == 0 && dir == 0) return p->kind == K_GAIN ? 1 : 0;
    if (media == 1 && dir == 0) return p->kind == K_GAIN ? 0 : 1;
    return 0;
}
static tresult c_bus_info(void* s, int32_t media, int32_t dir, int32_t index, bus_info* b) {
    /* The index is checked against c_bus_count, so an unknown media type or direction, with its
       count of 0, is refused for every index. */
    if (index < 0 || index >= c_bus_count(s, media, dir) || !b) return kInvalidArgument;
    b->media = media;
    b->direction = dir;
    /* An audio bus is stereo, which a_process relies on when it uses buffers 0 and 1. For an event
       bus the figure is 16 note channels. */
    b->channels = media == 0 ? 2 : 16;
    const char* name = index == 0 ? "Main" : "Aux";
    for (int i = 0; name[i]; i++) b->name[i] = (TChar)name[i];
    b->type = index == 0 ? 0 : 1;
    b->flags = 1;
    return kResultOk;
}
static tresult c_routing(void* s, void* a, void* b) { (void)s, (void)a, (void)b; return kNotImplemented; }
static tresult c_activate_bus(void* s, int32_t m, int32_t d, int32_t i, TBool on) {
    (void)s, (void)m, (void)d, (void)i, (void)on;
    return kResultOk;
}
static tresult c_set_active(void* s, TBool on) {
    (void)s;
    call(on ? PV_SET_ACTIVE_ON : PV_SET_ACTIVE_OFF);
    return kResultOk;
}
/* The state: "PXT3", the kind, the counter and the parameter values. */
typedef struct saved { char magic[4]; int32_t kind; int64_t counter; double values[PARAMS]; } saved;
static tresult c_get_state(void* s, stream* st) {
    plugin* p = FROM(component, s);
    /* The failure asked for by the test comes before the stream is touched, so nothing is written. */
    if (rec.state_save_fails) return kResultFalse;
    /* The struct goes out as raw bytes in the machine's own byte order: 4 for the mark, 4 for the
       kind, 8 for the counter and 32 for the values, 48 in all with no padding. */
    saved v;
    memset(&v, 0, sizeof v);
    memcpy(v.magic, "PXT3", 4);
    v.kind = p->kind;
    v.counter = p->saved_counter;
    for (int i = 0; i < PARAMS; i++) v.values[i] = value_at(&p->values[i]);
    int32_t written = 0;
    return st->v->write(st, &v, (int32_t)sizeof v, &written) == kResultOk && written == (int32_t)sizeof v ? kResultOk
                                                                                                         : kResultFalse;
}
static tresult c_set_state(void* s, stream* st) {
    /* The state is read whole and checked before anything is applied, so a short read, a wrong
       mark or another kind's state leaves the instance as it was. The length is tested before the
       mark and the kind because `v` is not initialised. Refused states are counted as well. */
    plugin* p = FROM(component, s);
    saved v;
    int32_t got = 0;
    tresult r = kResultFalse;
    if (st->v->read(st, &v, (int32_t)sizeof v, &got) == kResultOk && got == (int32_t)sizeof v &&
        memcmp(v.magic, "PXT3", 4) == 0 && v.kind == p->kind) {
        p->saved_counter = v.counter;
        for (int i = 0; i < PARAMS; i++) put_value(&p->values[i], v.values[i]);
        r = kResultOk;
    }
    COUNT(state_load_calls); /* after the values, which a test hears once it sees the count */
    return r;
}
/* The initialisers have to follow the order of struct component_vtbl, where loading comes before
   saving. */
const struct component_vtbl component_table = {
    {component_query, component_add_ref, component_release}, c_initialize, c_terminate, c_controller_class,
    c_set_io_mode, c_bus_count, c_bus_info, c_routing, c_activate_bus, c_set_active, c_set_state, c_get_state};

/* ---- IAudioProcessor ---- */
static tresult a_set_arrangements(void* s, uint64_t* in, int32_t ins, uint64_t* out, int32_t outs) {
    (void)s, (void)in, (void)ins, (void)out;
    call(PV_SET_BUS_ARRANGEMENTS);
    /* Any arrangement is accepted, but none changes the buses: c_bus_count goes on answering from
       output_buses. Just the number of outputs asked for is kept. */
    rec.arrangement_outputs = outs;
    return kResultOk;
}
static tresult a_get_arrangement(void* s, int32_t d, int32_t i, uint64_t* a) {
    (void)s, (void)d, (void)i;
    /* A speaker set is a bit mask: left is 1 and right is 2, so 3 is stereo, in line with the two
       channels c_bus_info reports for audio. */
    if (a) *a = 3;
    return kResultOk;
}
/* Size 0 is 32-bit float, the only format accepted, as a_process reads and writes its buffers as
   float. */
static tresult a_can_sample_size(void* s, int32_t size) { (void)s; return size == 0 ? kResultOk : kResultFalse; }
static uint32_t a_latency(void* s) {
    COUNT(latency_calls);
    /* Only the gain effect reports a delay: 32 frames plus the test's setting, so an extra of 16
       gives 48. The audio itself is not delayed. The setting is read atomically, so that a test
       can change it while the host runs. */
    if (FROM(processor, s)->kind != K_GAIN) return 0;
    return 32u + (uint32_t)__atomic_load_n(&rec.extra_latency, __ATOMIC_ACQUIRE);
}
static tresult a_setup(void* s, process_setup* setup) {
    (void)s;
    call(PV_SETUP_PROCESSING);
    /* The limit and the rate are kept in the shared record, not in the instance, so the latest
       set-up counts for all of them. Clearing the record afterwards clears both: a_process then
       falls back to 48000 Hz, and any block of one frame or more counts as too long. */
    rec.max_samples_per_block = setup->max_samples;
    rec.sample_rate = setup->sample_rate;
    return kResultOk;
}
static tresult a_set_processing(void* s, TBool on) {
    call(on ? PV_SET_PROCESSING_ON : PV_SET_PROCESSING_OFF);
    /* Counts down, so a setting of 2 refuses the next two calls, whether they start or stop. A
       refused stop returns here and leaves the note and the phase as they are. */
    if (rec.set_processing_fails > 0) {
        rec.set_processing_fails--;
        return kResultFalse;
    }
    /* stopping the processing resets the sound, as the interface lets a plug-in do there: the
     * sounding note is let go and the oscillator goes back to its start */
    if (!on) {
        plugin* p = FROM(processor, s);
        p->key = -1;
        p->phase = 0.0;
    }
    return kResultOk;
}
static void take_changes(plugin* p, changes* in) {
    /* Starts over with each block, so the record holds the queues of the latest one. */
    rec.queue_n = 0;
    if (!in) return;
    int32_t n = in->v->count(in);
    for (int32_t i = 0; i < n; i++) {
        queue* q = in->v->data(in, i);
        if (!q) continue;
        uint32_t id = q->v->id(q);
        int32_t points = q->v->count(q);
        double last = 0.0;
        int32_t offset = 0;
        /* Just the last point of a queue is used, and it applies to the whole block: with 0.2 at
           offset 0 and 0.8 at offset 64, the value is 0.8 from the first sample. An empty queue is
           skipped, as its last index would be -1. */
        if (points > 0) q->v->get_point(q, points - 1, &offset, &last);
        /* The limit holds for the record alone; a queue beyond it is still applied below. The row
           is filled before it is counted. */
        if (rec.queue_n < PLIX_VST3_MAX_QUEUES) {
            rec.queue_ids[rec.queue_n] = id;
            rec.queue_points[rec.queue_n] = points;
            rec.queue_last[rec.queue_n] = last;
            COUNT(queue_n);
        }
        int slot = param_slot(p, id);
        if (slot >= 0 && points > 0) put_value(&p->values[slot], last);
    }
}
/* One voice: a new note replaces the sounding one, and a note-off counts only for the current
   pitch. After on 60, on 64 and off 60, the synth goes on playing 64. Types other than 0 and 1
   change nothing. */
static void take_event(plugin* p, const event* e) {
    if (e->type == 0) {
        p->key = e->u.on.pitch;
        p->level = e->u.on.velocity;
    } else if (e->type == 1 && e->u.off.pitch == p->key) {
        p->key = -1;
    }
}
static tresult a_process(void* s, process_data* d) {
    plugin* p = FROM(processor, s);
    /* Returns before anything is counted or written, so a timing shows the host's own work. This
       kind therefore leaves no trace in process_calls or block_sizes. */
    if (p->kind == K_IDLE) return kResultOk;
    COUNT(process_calls);
    /* The list keeps the first PLIX_VST3_MAX_BLOCKS sizes and then stops, while process_calls goes
       on counting. */
    if (rec.block_n < PLIX_VST3_MAX_BLOCKS) rec.block_sizes[rec.block_n++] = d->samples;
    if (d->samples > rec.max_samples_per_block) COUNT(too_long_blocks);
    rec.num_inputs = d->num_inputs;
    rec.num_outputs = d->num_outputs;
    /* The context is optional. Without one the fields keep what the last block that had one left
       in them. */
    if (d->ctx) {
        rec.context_state = d->ctx->state;
        rec.project_time_samples = d->ctx->project_time_samples;
        rec.system_time = d->ctx->system_time;
        rec.tempo = d->ctx->tempo;
        rec.project_time_music = d->ctx->project_time_music;
        rec.bar_position_music = d->ctx->bar_position_music;
        rec.time_sig_numerator = d->ctx->num;
        rec.time_sig_denominator = d->ctx->den;
    }
    /* Parameter changes come before the rendering loop, so they hold from the first sample,
       whereas notes start at their own offsets. */
    take_changes(p, d->in_changes);
    int32_t n_events = d->in_events ? d->in_events->v->count(d->in_events) : 0;
    rec.event_n = 0;
    static event events[PLIX_VST3_MAX_EVENTS]; /* the audio thread allocates nothing */
    /* Limits the count to the length of the array before anything is stored. Events beyond it are
       neither recorded nor played. */
    if (n_events > PLIX_VST3_MAX_EVENTS) n_events = PLIX_VST3_MAX_EVENTS;
    for (int32_t i = 0; i < n_events; i++) {
        d->in_events->v->get(d->in_events, i, &events[i]);
        if (rec.event_n < PLIX_VST3_MAX_EVENTS) {
            plix_vst3_event* r = &rec.events[rec.event_n++];
            r->type = events[i].type;
            r->offset = events[i].offset;
            if (events[i].type == 0) {
                r->channel = events[i].u.on.channel, r->pitch = events[i].u.on.pitch;
                r->velocity = events[i].u.on.velocity, r->tuning = events[i].u.on.tuning;
                r->note_id = events[i].u.on.note_id;
            } else {
                r->channel = events[i].u.off.channel, r->pitch = events[i].u.off.pitch;
                r->velocity = events[i].u.off.velocity, r->tuning = events[i].u.off.tuning;
                r->note_id = events[i].u.off.note_id;
            }
        }
    }
    /* Comes after the recording and before any output: a failing block still shows its events and
       changes to the test, and its buffers stay as the host passed them. */
    if (rec.process_fails) return kResultFalse;
    const double rate = rec.sample_rate > 0 ? rec.sample_rate : 48000.0;
    /* Walks through the events beside the samples: one with offset 10 takes effect before sample
       10 is computed. This expects the list in ascending order of offset; an early event behind a
       later one waits for it. An offset at or past the block's end is not reached. */
    int32_t next = 0;
    for (int32_t i = 0; i < d->samples; i++) {
        while (next < n_events && events[next].offset <= i) take_event(p, &events[next++]);
        float l = 0.0f, r = 0.0f;
        if (p->kind == K_GAIN) {
            /* Normalized 0.5 becomes a factor of 1.0. The value is read for each sample, so a
               change made by the editor thread can be heard within a block. */
            float g = (float)(value_at(&p->values[0]) * 2.0);
            l = d->num_inputs > 0 ? d->inputs[0].buffers[0][i] * g : 0.0f;
            r = d->num_inputs > 0 ? d->inputs[0].buffers[1][i] * g : 0.0f;
        } else if (p->key >= 0) {
            /* Equal temperament around key 69 at 440 Hz: key 81 is twelve steps up and gives 880
               Hz, key 57 gives 220 Hz. */
            double f = 440.0 * pow(2.0, (p->key - 69) / 12.0);
            /* The factor 0.5 keeps the peak at half of full scale for a velocity of 1. The phase
               advances after the sample is taken, so after a reset the sine starts at exactly 0. */
            float v = (float)(0.5 * p->level * sin(p->phase));
            if (p->kind == K_SYNTH) v *= (float)value_at(&p->values[0]);
            /* One sample's share of a turn: 440 Hz at 48000 Hz adds about 0.0576 radians. */
            p->phase += 2.0 * M_PI * f / rate;
            /* Taking off a whole turn keeps the wave continuous and the phase small enough to stay
               precise. One subtraction is enough as long as the pitch lies below the sample rate. */
            if (p->phase > 2.0 * M_PI) p->phase -= 2.0 * M_PI;
            l = r = v;
        }
        if (d->num_outputs > 0) {
            d->outputs[0].buffers[0][i] = l;
            d->outputs[0].buffers[1][i] = r;
        }
        /* every further bus k carries the constant 0.1 k */
        for (int32_t b = 1; p->kind == K_MULTI && b < d->num_outputs; b++) {
            /* Bus 2, for instance, carries 0.2 on the left and -0.2 on the right, so a mixed-up
               bus or swapped side shows in the samples. */
            d->outputs[b].buffers[0][i] = 0.1f * (float)b;
            d->outputs[b].buffers[1][i] = -0.1f * (float)b;
        }
    }
    /* the gain effect reports its value back as an output change */
    if (p->kind == K_GAIN && d->out_changes) {
        /* The id of the sole entry in gain_params. The host may answer `add` with null, and then
           nothing is reported. The point goes to offset 0. */
        uint32_t id = 10;
        int32_t index = 0;
        queue* q = d->out_changes->v->add(d->out_changes, &id, &index);
        if (q) q->v->add_point(q, 0, value_at(&p->values[0]), &index);
    }
    return kResultOk;
}
static uint32_t a_tail(void* s) { (void)s; return 0; }
const struct processor_vtbl processor_table = {
    {processor_query, processor_add_ref, processor_release}, a_set_arrangements, a_get_arrangement, a_can_sample_size,
    a_latency, a_setup, a_set_processing, a_process, a_tail};

/* ---- IEditController ---- */
static tresult e_initialize(void* s, unknown* c) { return initialize(FROM(controller, s), c); }
static tresult e_terminate(void* s) { return terminate(FROM(controller, s)); }
static tresult e_set_component_state(void* s, stream* st) {
    (void)s;
    call(PV_SET_COMPONENT_STATE);
    int32_t got = 0;
    /* The count drops to 0 before the buffer is overwritten and gets its new value after the bytes
       are in place. A test that waits for a count above 0 thus finds the bytes there, and a failed
       read leaves 0. The bytes are kept for the test; the parameters do not change. */
    __atomic_store_n(&rec.component_state_n, 0, __ATOMIC_RELEASE);
    if (st->v->read(st, rec.component_state_seen, (int32_t)sizeof rec.component_state_seen, &got) == kResultOk)
        __atomic_store_n(&rec.component_state_n, got, __ATOMIC_RELEASE);
    return kResultOk;
}
/* The controller has no state of its own: both calls succeed without touching the stream, so a
   save yields no bytes. */
static tresult e_set_state(void* s, stream* st) { (void)s, (void)st; return kResultOk; }
static tresult e_get_state(void* s, stream* st) { (void)s, (void)st; return kResultOk; }
static int32_t e_param_count(void* s) {
    int n;
    param_table(FROM(controller, s)->kind, &n);
    return n;
}
static tresult e_param_info(void* s, int32_t index, param_info* info) {
    plugin* p = FROM(controller, s);
    int n;
    const param_def* t = param_table(p->kind, &n);
    if (index < 0 || index >= n || !info) return kInvalidArgument;
    info->id = t[index].id;
    /* With this setting the fourth parameter claims id 0, which the first already has, to show how
       the host deals with a clash. */
    if (rec.duplicate_param_ids && p->kind == K_SYNTH && index == 3) info->id = 0;
    if (t[index].title) {
        for (int i = 0; t[index].title[i]; i++) info->title[i] = (TChar)t[index].title[i];
    } else if (t[index].id == 2) {
        /* Fills all 128 units with the alphabet over and over; the last, index 127, is 'x', since
           127 % 26 is 23. With no terminator in the array, a reader must stop at its length. */
        for (int i = 0; i < 128; i++) info->title[i] = (TChar)('a' + i % 26);
    } else {
        info->title[0] = 'x';
        info->title[1] = 0xD800; /* a high surrogate with no low one after it */
        info->title[2] = 'y';
    }
    info->flags = t[index].flags;
    info->default_normalized = t[index].def;
    /* A step count is one less than the number of positions: 3 gives the list the plain values 0,
       1, 2 and 3, matching its maximum of 3.0. Zero means continuous. */
    info->step_count = t[index].flags & 0x8 ? 3 : 0;
    return kResultOk;
}
static tresult e_string_by_value(void* s, uint32_t id, double v, TChar* out) {
    (void)s, (void)id, (void)v, (void)out;
    return kNotImplemented;
}
static tresult e_value_by_string(void* s, uint32_t id, TChar* in, double* v) {
    (void)s, (void)id, (void)in, (void)v;
    return kNotImplemented;
}
/* Both conversions are linear from zero: a cutoff of 0.25 is plain 25, and plain 50 goes back to
   0.5. */
static double e_to_plain(void* s, uint32_t id, double v) { return v * plain_max(FROM(controller, s), id); }
static double e_to_normalized(void* s, uint32_t id, double v) { return v / plain_max(FROM(controller, s), id); }
static double e_get_normalized(void* s, uint32_t id) {
    plugin* p = FROM(controller, s);
    int i = param_slot(p, id);
    return i < 0 ? 0.0 : value_at(&p->values[i]);
}
/* In the kinds that are one object these are the very values a_process reads, so the change is
   heard at once. A split controller changes its own copy alone, and nothing here passes it on to
   the component. The value is stored as given, without a range check. */
static tresult e_set_normalized(void* s, uint32_t id, double v) {
    plugin* p = FROM(controller, s);
    int i = param_slot(p, id);
    if (i < 0) return kInvalidArgument;
    put_value(&p->values[i], v);
    return kResultOk;
}
static tresult e_set_handler(void* s, handler* h) {
    /* The object holds a reference on its handler until another takes its place or `terminate`
       runs. Null is allowed and just removes the old one. Either way this object becomes the one
       that plix_vst3_perform_edit uses. */
    plugin* p = FROM(controller, s);
    if (p->handler) p->handler->v->u.release(p->handler);
    p->handler = h;
    if (h) h->v->u.add_ref(h);
    last_controller = p;
    return kResultOk;
}
static void* e_create_view(void* s, const char* name);
const struct controller_vtbl controller_table = {
    {controller_query, controller_add_ref, controller_release}, e_initialize, e_terminate, e_set_component_state,
    e_set_state, e_get_state, e_param_count, e_param_info, e_string_by_value, e_value_by_string, e_to_plain,
    e_to_normalized, e_get_normalized, e_set_normalized, e_set_handler, e_create_view};

/* ---- IConnectionPoint ---- */
static tresult n_connect(void* s, void* other) {
    plugin* p = FROM(connection, s);
    call(PV_CONNECT);
    COUNT(connect_calls);
    p->peer = other;
    /* the component greets its controller with a host message */
    if (p->kind == K_SPLIT && p->host && other) {
        /* Reached only by a split synth that was initialised with a host application, so a host
           has to initialise before it connects or no greeting is sent. */
        void* m = NULL;
        uint8_t cid[16] = {0};
        if (p->host->v->create_instance(p->host, cid, IID_IMessage.b, &m) == kResultOk && m) {
            message* msg = m;
            msg->v->set_id(msg, "plix.hello");
            attr_list* a = msg->v->attributes(msg);
            if (a) a->v->set_int(a, "instance", 7);
            /* A connection point is a pointer to a table pointer, so the peer can be called
               knowing nothing else about its object. The call is direct: n_notify runs on this
               thread, before connect returns. */
            struct connection_vtbl* const* peer = other;
            (*peer)->notify(other, msg);
            /* Gives back the reference from create_instance. The receiver has to copy what it
               needs during notify, as n_notify does with the id. */
            msg->v->u.release(msg);
        }
    }
    return kResultOk;
}
static tresult n_disconnect(void* s, void* other) {
    (void)other;
    FROM(connection, s)->peer = NULL;
    return kResultOk;
}
static tresult n_notify(void* s, message* m) {
    (void)s;
    call(PV_NOTIFY);
    if (!m) return kInvalidArgument;
    /* The id belongs to the message, which may be gone after this call, so it is copied and cut to
       fit the record. */
    snprintf(rec.notified_id, sizeof rec.notified_id, "%s", m->v->get_id(m));
    attr_list* a = m->v->attributes(m);
    if (a) a->v->get_int(a, "instance", &rec.notified_value);
    return kResultOk;
}
const struct connection_vtbl connection_table = {
    {connection_query, connection_add_ref, connection_release}, n_connect, n_disconnect, n_notify};

/* ---- the editor view: an X11 child window, a run-loop timer and a descriptor ---- */
struct view_vtbl {
    struct unknown_vtbl u;
    tresult (*platform_supported)(void*, const char*);
    tresult (*attached)(void*, void*, const char*);
    tresult (*removed)(void*);
    tresult (*wheel)(void*, float);
    tresult (*key_down)(void*, uint16_t, int16_t, int16_t);
    tresult (*key_up)(void*, uint16_t, int16_t, int16_t);
    tresult (*get_size)(void*, view_rect*);
    tresult (*on_size)(void*, view_rect*);
    tresult (*focus)(void*, TBool);
    tresult (*set_frame)(void*, frame*);
    tresult (*can_resize)(void*);
    tresult (*check_size)(void*, view_rect*);
};
struct timer_vtbl {
    struct unknown_vtbl u;
    void (*on_timer)(void*);
};
struct fd_vtbl {
    struct unknown_vtbl u;
    void (*on_fd)(void*, int);
};
/* Three interfaces in one object, built like `plugin`: the view, a timer handler and a descriptor
   handler share one count, so a run loop that holds just the timer keeps the whole view alive.
   `frame` is borrowed, while `loop` holds a reference from v_attached to v_removed. */
typedef struct view {
    const struct view_vtbl* v;
    const struct timer_vtbl* timer;
    const struct fd_vtbl* fd;
    int refs;
    frame* frame;
    run_loop* loop;
    Display* display;
    Window child;
    int pipe[2];
} view;
#define VIEW(member, s) ((view*)((char*)(s)-offsetof(view, member)))
static tresult view_query(view* w, const uint8_t* id, void** o) {
    if (is(id, IID_FUnknown) || is(id, IID_IPlugView)) *o = &w->v;
    else if (is(id, IID_ITimerHandler)) *o = &w->timer;
    else if (is(id, IID_IEventHandler)) *o = &w->fd;
    else return kNoInterface;
    w->refs++;
    return kResultOk;
}
/* Frees the memory only. The window, the timer and the pipe are given back in v_removed, which has
   to run before the last release of an attached view. */
static uint32_t view_release(view* w) {
    int left = --w->refs;
    if (left == 0) {
        COUNT(view_freed);
        free(w);
    }
    return (uint32_t)left;
}
static tresult v_query(void* s, const uint8_t* id, void** o) { return view_query(VIEW(v, s), id, o); }
static uint32_t v_add_ref(void* s) { return (uint32_t)++VIEW(v, s)->refs; }
static uint32_t v_release(void* s) { return view_release(VIEW(v, s)); }
static tresult t_query(void* s, const uint8_t* id, void** o) { return view_query(VIEW(timer, s), id, o); }
static uint32_t t_add_ref(void* s) { return (uint32_t)++VIEW(timer, s)->refs; }
static uint32_t t_release(void* s) { return view_release(VIEW(timer, s)); }
static tresult f_query(void* s, const uint8_t* id, void** o) { return view_query(VIEW(fd, s), id, o); }
static uint32_t f_add_ref(void* s) { return (uint32_t)++VIEW(fd, s)->refs; }
static uint32_t f_release(void* s) { return view_release(VIEW(fd, s)); }
static void t_on_timer(void* s) {
    view* w = VIEW(timer, s);
    /* The count belongs to the record, not the view: one byte is written at the first tick since
       the last reset, whichever view gets it. That makes the descriptor readable once. */
    const int fired = COUNT(timer_calls);
    /* make the descriptor readable; the host should call onFDIsSet on a later turn */
    if (fired == 1 && w->pipe[1] >= 0) (void)!write(w->pipe[1], "x", 1);
}
static void f_on_fd(void* s, int fd) {
    (void)s;
    char c;
    /* Reading the byte makes the descriptor unreadable again; if it were left in the pipe, the
       host's loop would keep calling. The negation before the cast to void keeps the compiler from
       warning about the unused result. */
    COUNT(fd_calls);
    (void)!read(fd, &c, 1);
}
static const struct timer_vtbl timer_table = {{t_query, t_add_ref, t_release}, t_on_timer};
static const struct fd_vtbl fd_table = {{f_query, f_add_ref, f_release}, f_on_fd};

static tresult v_platform(void* s, const char* type) {
    (void)s;
    return type && strcmp(type, "X11EmbedWindowID") == 0 ? kResultOk : kResultFalse;
}
static tresult v_attached(void* s, void* parent, const char* type) {
    view* w = VIEW(v, s);
    if (!type || strcmp(type, "X11EmbedWindowID") != 0) return kResultFalse;
    /* The X11 window id travels in the pointer argument itself; there is nothing to dereference. */
    rec.view_parent = (unsigned long)parent;
    __atomic_add_fetch(&rec.view_attached, 1, __ATOMIC_ACQ_REL);
    /* The view opens its own connection to the X server. If that fails it goes on without a window
       and still answers with success, and view_child keeps its old value. */
    w->display = XOpenDisplay(NULL);
    if (w->display) {
        w->child = XCreateSimpleWindow(w->display, (Window)parent, 0, 0, 320, 200, 0, 0, 0);
        XMapWindow(w->display, w->child);
        XSync(w->display, False); /* the host looks for this window as soon as attached returns */
        rec.view_child = w->child;
    }
    if (w->frame) {
        void* loop = NULL;
        /* The run loop is reached through the frame, so set_frame has to come before attached;
           without a frame there are no ticks and no descriptor calls. The query's reference is
           kept for v_removed. */
        if (w->frame->v->u.query(w->frame, IID_IRunLoop.b, &loop) == kResultOk && loop) {
            w->loop = loop;
            /* The interval is in milliseconds. Each handler is registered by the address of its
               own table pointer, and the same address must be used to unregister it. */
            w->loop->v->register_timer(w->loop, &w->timer, 10);
            if (pipe(w->pipe) == 0) w->loop->v->register_handler(w->loop, &w->fd, w->pipe[0]);
        }
        if (rec.view_resize_w > 0) {
            view_rect r = {0, 0, rec.view_resize_w, rec.view_resize_h};
            const int ok = w->frame->v->resize(w->frame, &w->v, &r) == kResultOk;
            /* The window can show the new size before the call has returned here: the answer is
             * published by the count that follows it, which a test waits for. */
            __atomic_store_n(&rec.frame_resize_ok, ok, __ATOMIC_RELAXED);
            COUNT(frame_resizes);
        }
    }
    return kResultOk;
}
static tresult v_removed(void* s) {
    view* w = VIEW(v, s);
    COUNT(view_removed);
    if (w->loop) {
        /* Both handlers are taken out of the loop before the pipe is closed, or the loop could go
           on watching a closed descriptor, or its number after the system has given it to
           something else. */
        w->loop->v->unregister_timer(w->loop, &w->timer);
        w->loop->v->unregister_handler(w->loop, &w->fd);
        w->loop->v->u.release(w->loop);
        w->loop = NULL;
    }
    /* Back to -1 so that a second removal closes nothing and t_on_timer has no end to write to. */
    if (w->pipe[0] >= 0) close(w->pipe[0]), close(w->pipe[1]), w->pipe[0] = w->pipe[1] = -1;
    if (w->display) {
        if (w->child) XDestroyWindow(w->display, w->child);
        XCloseDisplay(w->display);
        w->display = NULL;
    }
    return kResultOk;
}
static tresult v_wheel(void* s, float d) { (void)s, (void)d; return kResultFalse; }
static tresult v_key(void* s, uint16_t k, int16_t c, int16_t m) { (void)s, (void)k, (void)c, (void)m; return kResultFalse; }
static tresult v_get_size(void* s, view_rect* r) {
    (void)s;
    if (!r) return kInvalidArgument;
    r->left = r->top = 0;
    /* With the test's setting the view reports an empty size instead of 640 by 480. */
    r->right = rec.view_size_zero ? 0 : 640;
    r->bottom = rec.view_size_zero ? 0 : 480;
    return kResultOk;
}
static tresult v_on_size(void* s, view_rect* r) { (void)s, (void)r; return kResultOk; }
static tresult v_focus(void* s, TBool f) { (void)s, (void)f; return kResultOk; }
static tresult v_set_frame(void* s, frame* f) {
    VIEW(v, s)->frame = f;
    return kResultOk;
}
static tresult v_can_resize(void* s) { (void)s; return kResultOk; }
static tresult v_check_size(void* s, view_rect* r) { (void)s, (void)r; return kResultOk; }
static const struct view_vtbl view_table = {{v_query, v_add_ref, v_release}, v_platform, v_attached, v_removed,
                                            v_wheel, v_key, v_key, v_get_size, v_on_size, v_focus, v_set_frame,
                                            v_can_resize, v_check_size};

/* Only the synth has an editor, and only under the name "editor"; anything else gets null. The
   view starts with one reference, which is the caller's, and keeps no link to the plug-in object. */
static void* e_create_view(void* s, const char* name) {
    plugin* p = FROM(controller, s);
    if (p->kind != K_SYNTH || !name || strcmp(name, "editor") != 0) return NULL;
    view* w = calloc(1, sizeof *w);
    w->v = &view_table;
    w->timer = &timer_table;
    w->fd = &fd_table;
    w->refs = 1;
    /* calloc leaves 0, which is a valid descriptor. Without this line, removing a view that never
       opened its pipe would close the process's standard input. */
    w->pipe[0] = w->pipe[1] = -1;
    return &w->v;
}

/* ---- the factory ---- */
typedef struct class_def { const char* name; const char* category; uint8_t cid[16]; } class_def;
/* Rows follow the order of enum kind. f_create takes the first row whose id matches, so each id
   must be unique. */
static const class_def classes[K_COUNT] = {
    {"PlixTest Split Controller", "Component Controller Class", {'P', 'l', 'x', 'T', 'C', 't', 'r', 'l', 0, 0, 0, 0, 0, 0, 0, 0}},
    {"PlixTest Synth", "Audio Module Class", {'P', 'l', 'x', 'T', 'S', 'y', 'n', 't', 'h', 0, 0, 0, 0, 0, 0, 1}},
    {"PlixTest Split Synth", "Audio Module Class",
     {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
    {"PlixTest Gain", "Audio Module Class", {'P', 'l', 'x', 'T', 'G', 'a', 'i', 'n', 0, 0, 0, 0, 0, 0, 0, 3}},
    {"PlixTest Multi Out", "Audio Module Class", {'P', 'l', 'x', 'T', 'M', 'u', 'l', 't', 'i', 0, 0, 0, 0, 0, 0, 4}},
    {"PlixTest Idle", "Audio Module Class", {'P', 'l', 'x', 'T', 'I', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 5}},
};
/* Only the split synth names a separate class. The false answer tells a host that the controller
   is the same object, to be had by a query on the component. */
static tresult c_controller_class(void* s, uint8_t* cid) {
    plugin* p = FROM(component, s);
    if (p->kind != K_SPLIT) return kResultFalse;
    memcpy(cid, classes[K_CONTROLLER].cid, 16);
    return kResultOk;
}

struct factory_vtbl {
    struct unknown_vtbl u;
    tresult (*info)(void*, factory_info*);
    int32_t (*count)(void*);
    tresult (*class_info)(void*, int32_t, class_info*);
    tresult (*create)(void*, const uint8_t*, const uint8_t*, void**);
};
/* There is one static factory that is never freed, whatever its count. The count is kept so that
   tests can see whether the host gives back each reference. */
typedef struct factory { const struct factory_vtbl* v; int refs; } factory;
static factory the_factory;
static tresult f_query_factory(void* s, const uint8_t* id, void** o) {
    if (!is(id, IID_FUnknown) && !is(id, IID_IPluginFactory)) return kNoInterface;
    ((factory*)s)->refs++;
    *o = s;
    return kResultOk;
}
static uint32_t f_add_ref_factory(void* s) { return (uint32_t)++((factory*)s)->refs; }
static uint32_t f_release_factory(void* s) { return (uint32_t)--((factory*)s)->refs; }
static tresult f_info(void* s, factory_info* i) {
    (void)s;
    memset(i, 0, sizeof *i);
    strcpy(i->vendor, "Plix Tests");
    strcpy(i->url, "https://example.invalid/plix");
    return kResultOk;
}
static int32_t f_count(void* s) { (void)s; return K_COUNT; }
static tresult f_class_info(void* s, int32_t index, class_info* info) {
    (void)s;
    if (index < 0 || index >= K_COUNT || !info) return kInvalidArgument;
    /* The setting is the index plus one, so that 0, the cleared state, means no failure: 3 refuses
       the class at index 2. */
    if (rec.class_info_fails_at == index + 1) return kResultFalse;
    memcpy(info->cid, classes[index].cid, 16);
    info->cardinality = 0x7FFFFFFF;
    snprintf(info->category, sizeof info->category, "%s", classes[index].category);
    snprintf(info->name, sizeof info->name, "%s", classes[index].name);
    return kResultOk;
}
static tresult f_create(void* s, const uint8_t* cid, const uint8_t* iid, void** obj) {
    (void)s;
    if (!cid || !iid || !obj) return kInvalidArgument;
    for (int k = 0; k < K_COUNT; k++) {
        if (memcmp(cid, classes[k].cid, 16) != 0) continue;
        if (k == K_CONTROLLER && rec.controller_create_fails) return kResultFalse;
        /* The object starts with one reference. A successful query makes it two and the release
           brings it back to one, the caller's. If the interface is refused the release reaches
           zero, so the object is freed at once and that is recorded. */
        plugin* p = new_plugin(k);
        tresult r = query(p, iid, obj);
        release(p); /* the query's reference is the caller's */
        return r == kResultOk ? kResultOk : kNoInterface;
    }
    return kInvalidArgument;
}
static const struct factory_vtbl factory_table = {
    {f_query_factory, f_add_ref_factory, f_release_factory}, f_info, f_count, f_class_info, f_create};

/* ---- exports ---- */
EXPORT void* GetPluginFactory(void) {
    /* The table is defined after the functions that use the_factory, so the pointer is filled in
       on first use. Each call adds a reference for the caller to release. */
    if (!the_factory.v) the_factory.v = &factory_table;
    the_factory.refs++;
    return &the_factory;
}
EXPORT _Bool ModuleEntry(void* handle) {
    (void)handle;
    call(PV_MODULE_ENTRY);
    COUNT(module_entry_calls);
    /* The entry is recorded and counted even when it is told to fail, so a test can see that the
       host tried. */
    return rec.module_entry_fails ? 0 : 1;
}
EXPORT _Bool ModuleExit(void) {
    call(PV_MODULE_EXIT);
    COUNT(module_exit_calls);
    return 1;
}
/* Points into the module's own data, so it is valid only while the library stays loaded. */
EXPORT plix_vst3_record* plix_vst3_record_get(void) { return &rec; }
/* Clears the record and the exit count, keeping the settings out of the way. */
EXPORT void plix_vst3_record_reset(void) { memset(&rec, 0, sizeof rec); }
/* The count lies outside the record, so a reset does not change it. */
EXPORT int plix_vst3_factory_refs(void) { return the_factory.refs; }
/* The editor's gesture: the last controller given a handler reports an edit. */
EXPORT int plix_vst3_perform_edit(uint32_t id, double value) {
    /* Gives -1 when there is nobody to report to, otherwise the host's answer to the middle call.
       The edit is framed by begin and end, as the interface demands of a gesture. The plug-in's
       own value is not changed here. */
    if (!last_controller || !last_controller->handler) return -1;
    handler* h = last_controller->handler;
    h->v->begin_edit(h, id);
    tresult r = h->v->perform_edit(h, id, value);
    h->v->end_edit(h, id);
    return r;
}

/* The first argument is the interface's name and becomes text; the second is this file's struct
   for it. O adds the member under its local name, so an entry reads "BusInfo.flags". */
#define S(n, t) {#n, sizeof(t)}
#define O(n, t, f) {#n "." #f, offsetof(t, f)}
/* Offsets are listed beside the sizes because a misplaced member can leave the total size the
   same. The entry with a null name ends the list, so new ones go before it. */
static const plix_vst3_layout layout_table[] = {
    S(ViewRect, view_rect), S(PFactoryInfo, factory_info), O(PFactoryInfo, factory_info, flags),
    S(PClassInfo, class_info), O(PClassInfo, class_info, category), O(PClassInfo, class_info, name),
    S(BusInfo, bus_info), O(BusInfo, bus_info, name), O(BusInfo, bus_info, flags), S(ParameterInfo, param_info),
    O(ParameterInfo, param_info, step_count), O(ParameterInfo, param_info, default_normalized),
    O(ParameterInfo, param_info, flags), S(ProcessSetup, process_setup), O(ProcessSetup, process_setup, sample_rate),
    S(AudioBusBuffers, bus_buffers), O(AudioBusBuffers, bus_buffers, buffers), S(ProcessData, process_data),
    O(ProcessData, process_data, inputs), O(ProcessData, process_data, in_changes),
    O(ProcessData, process_data, in_events), O(ProcessData, process_data, ctx), S(ProcessContext, context),
    O(ProcessContext, context, system_time), O(ProcessContext, context, tempo), O(ProcessContext, context, num),
    O(ProcessContext, context, to_next_clock), S(Event, event), O(Event, event, type), O(Event, event, u),
    S(NoteOnEvent, note_on), O(NoteOnEvent, note_on, note_id), S(NoteOffEvent, note_off),
    O(NoteOffEvent, note_off, tuning), {NULL, 0}};
EXPORT const plix_vst3_layout* plix_vst3_layouts(void) { return layout_table; }
