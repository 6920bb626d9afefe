/* The project's LV2 test plug-in and its X11 UI: an amplifier that records the events it
 * receives, echoes worker payloads of any size back as responses, reports a latency, logs a
 * message of every type on request, stores a URID-typed property in its state, and a UI that
 * writes a control and asks for a resize. Written against the LV2 headers alone. */
#include "plix_test_lv2.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <X11/Xlib.h>

#include <stdlib.h>
#include <string.h>

/* Marks the symbols that must stay visible when the library is built with hidden visibility; the
   other functions here are static and reached through the descriptors and the hooks. */
#define EXPORT __attribute__((visibility("default")))

/* One record serves the whole library: the counts of several instances add up here, and the UI
   writes to the same one. */
static plix_lv2_record g_record;

typedef struct {
    /* The pointers belong to the host and start as NULL from calloc. The element type is float for
       convenience: the entry at PLIX_LV2_EVENTS is an atom sequence, and run casts it back. */
    float* ports[PLIX_LV2_PORTS];
    LV2_URID_Map* map;
    LV2_URID_Unmap* unmap;
    LV2_Log_Log* log;
    LV2_Worker_Schedule* schedule;
    LV2_URID urid_type, mode_key, mode, log_types[4];
} Plugin;

/* Walks the NULL-terminated feature array and keeps what it knows. Map and schedule are required,
   since run-time code uses them unchecked; unmap and log may be missing and are tested where they
   are used. */
static LV2_Handle instantiate(const LV2_Descriptor* d, double rate, const char* bundle,
                              const LV2_Feature* const* features) {
    (void)d, (void)rate, (void)bundle;
    Plugin* p = calloc(1, sizeof(Plugin));
    for (int i = 0; features && features[i]; ++i) {
        const char* uri = features[i]->URI;
        if (!strcmp(uri, LV2_URID__map)) p->map = features[i]->data;
        else if (!strcmp(uri, LV2_URID__unmap)) p->unmap = features[i]->data;
        else if (!strcmp(uri, LV2_LOG__log)) p->log = features[i]->data;
        else if (!strcmp(uri, LV2_WORKER__schedule)) p->schedule = features[i]->data;
    }
    if (!p->map || !p->schedule) {
        free(p);
        return NULL;
    }
    /* Mapping happens once here, so later code compares and stores plain integers. */
    p->urid_type = p->map->map(p->map->handle, LV2_ATOM__URID);
    p->mode_key = p->map->map(p->map->handle, PLIX_LV2_URI "#mode");
    p->mode = p->map->map(p->map->handle, PLIX_LV2_URI "#modeA");
    /* The order of these four entries is the order in which hook_log_all indexes them. */
    p->log_types[0] = p->map->map(p->map->handle, LV2_LOG__Error);
    p->log_types[1] = p->map->map(p->map->handle, LV2_LOG__Warning);
    p->log_types[2] = p->map->map(p->map->handle, LV2_LOG__Note);
    p->log_types[3] = p->map->map(p->map->handle, LV2_LOG__Trace);
    return p;
}

/* Stores only the pointer, so run must read the port table again on each call; a port number
   outside the table is ignored. */
static void connect_port(LV2_Handle h, uint32_t port, void* data) {
    if (port < PLIX_LV2_PORTS) ((Plugin*)h)->ports[port] = data;
}

static void run(LV2_Handle h, uint32_t frames) {
    Plugin* p = h;
    const int run_index = g_record.runs++;
    /* The first run after a clear has index 0. Runs past PLIX_LV2_MAX_RUNS still raise the count,
       but their frame counts are not kept. */
    if (run_index < PLIX_LV2_MAX_RUNS) g_record.run_frames[run_index] = frames;
    const LV2_Atom_Sequence* seq = (const LV2_Atom_Sequence*)p->ports[PLIX_LV2_EVENTS];
    if (seq) {
        LV2_ATOM_SEQUENCE_FOREACH(seq, ev) {
            /* A full record ends the event loop only; the audio below is still rendered. */
            if (g_record.events_n >= PLIX_LV2_MAX_EVENTS) break;
            plix_lv2_event* e = &g_record.events[g_record.events_n++];
            e->run = run_index;
            e->frames = ev->time.frames;
            e->type = ev->body.type;
            e->size = ev->body.size;
            /* Copies at most three bytes, while e->size keeps the full length. A two-byte body
               fills bytes[0] and bytes[1] and leaves bytes[2] as it was. */
            memcpy(e->bytes, LV2_ATOM_BODY_CONST(&ev->body), ev->body.size < 3 ? ev->body.size : 3);
        }
    }
    const float gain = p->ports[PLIX_LV2_GAIN] ? *p->ports[PLIX_LV2_GAIN] : 1.0f;
    float peak = 0.0f;
    for (uint32_t i = 0; i < frames; ++i) {
        /* Each input sample is read before the output at the same index is written, so both ports
           may share one buffer. */
        const float v = p->ports[PLIX_LV2_IN][i] * gain;
        p->ports[PLIX_LV2_OUT][i] = v;
        /* The two tests together track the absolute peak: with peak at 0.5, a sample of -0.8 fails
           the first and raises it to 0.8 in the second. */
        if (v > peak) peak = v;
        if (-v > peak) peak = -v;
    }
    if (p->ports[PLIX_LV2_LATENCY]) *p->ports[PLIX_LV2_LATENCY] = 64.0f;
    if (p->ports[PLIX_LV2_LEVEL]) *p->ports[PLIX_LV2_LEVEL] = peak;
}

/* Shared by all three descriptors, which works because each kind of instance is a single calloc
   block. */
static void cleanup(LV2_Handle h) { free(h); }

static void activate(LV2_Handle h) {
    (void)h;
    g_record.activate_calls++;
    /* Keeps the run count at this moment: an activation after three runs stores 3, so a test can
       place it between two runs. */
    g_record.runs_at_activate = g_record.runs;
}
static void deactivate(LV2_Handle h) {
    (void)h;
    g_record.deactivate_calls++;
}

static LV2_Worker_Status work(LV2_Handle h, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle rh,
                              uint32_t size, const void* data) {
    (void)h;
    /* The worker thread writes, the tests read: the count publishes the size. */
    g_record.last_work_size = size;
    /* The payload goes back unchanged, and the host's verdict on it becomes the result of the job. */
    const LV2_Worker_Status st = respond(rh, size, data);
    __atomic_add_fetch(&g_record.work_calls, 1, __ATOMIC_RELEASE);
    return st;
}

static LV2_Worker_Status work_response(LV2_Handle h, uint32_t size, const void* body) {
    (void)h;
    uint32_t sum = 0;
    const uint8_t* b = body;
    /* Weighting by position makes the sum depend on order as well as content: bytes 1, 2, 3 give 1
       + 4 + 9 = 14, while 3, 2, 1 give 3 + 4 + 3 = 10. The sum wraps modulo 2^32 for large
       payloads. */
    for (uint32_t i = 0; i < size; ++i) sum += (uint32_t)b[i] * (i + 1);
    g_record.last_response_size = size;
    g_record.last_response_sum = sum;
    g_record.responses++;
    return LV2_WORKER_SUCCESS;
}

static LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle sh, uint32_t flags,
                             const LV2_Feature* const* features) {
    (void)flags, (void)features;
    Plugin* p = h;
    if (__atomic_load_n(&g_record.state_save_fails, __ATOMIC_ACQUIRE)) return LV2_STATE_ERR_UNKNOWN;
    /* The stored value is the URID number itself, which has meaning only under the map that issued
       it; the flags claim plain data and not portability. */
    return store(sh, p->mode_key, &p->mode, sizeof p->mode, p->urid_type, LV2_STATE_IS_POD);
}

static LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle sh,
                                uint32_t flags, const LV2_Feature* const* features) {
    (void)flags, (void)features;
    Plugin* p = h;
    size_t size = 0;
    uint32_t type = 0, vflags = 0;
    const void* v = retrieve(sh, p->mode_key, &size, &type, &vflags);
    /* A missing property, a wrong size or a wrong type is refused before anything is copied, so
       the instance keeps its current mode. */
    if (!v || size != sizeof(LV2_URID) || type != p->urid_type) return LV2_STATE_ERR_BAD_TYPE;
    memcpy(&p->mode, v, sizeof p->mode);
    /* Turning the number back into its URI lets a test compare text instead of host-dependent
       integers. Without the unmap feature the text is empty. */
    const char* uri = p->unmap ? p->unmap->unmap(p->unmap->handle, p->mode) : NULL;
    strncpy(g_record.mode_uri, uri ? uri : "", sizeof g_record.mode_uri - 1);
    return LV2_STATE_SUCCESS;
}

/* The interfaces are static because the host keeps using the returned pointers after this call. */
static const void* extension_data(const char* uri) {
    static const LV2_Worker_Interface worker = {work, work_response, NULL};
    static const LV2_State_Interface state = {save, restore};
    if (!strcmp(uri, LV2_WORKER__interface)) return &worker;
    if (!strcmp(uri, LV2_STATE__interface)) return &state;
    return NULL;
}

static const LV2_Descriptor descriptor = {PLIX_LV2_URI, instantiate, connect_port, activate, run, deactivate, cleanup,
                                          extension_data};

/* The two plug-ins with a port of no known class: they only record what they are connected to. */
static void* g_odd_connection = (void*)1;
/* The whole instance is one pointer slot, which holds the output buffer. */
static LV2_Handle plain_instantiate(const LV2_Descriptor* d, double rate, const char* bundle,
                                    const LV2_Feature* const* features) {
    (void)d, (void)rate, (void)bundle, (void)features;
    return calloc(1, sizeof(float*));
}
/* Port 0 is the odd one, and its pointer goes to the global. That global starts as a non-null
   marker, so a connection to NULL can be told from no connection at all. */
static void plain_connect(LV2_Handle h, uint32_t port, void* data) {
    if (port == 0) g_odd_connection = data;
    else *(float**)h = data;
}
static void plain_run(LV2_Handle h, uint32_t frames) {
    float* out = *(float**)h;
    for (uint32_t i = 0; i < frames; ++i) out[i] = 0.5f;
}
static const void* no_extension_data(const char* uri) {
    (void)uri;
    return NULL;
}
static const LV2_Descriptor optional_descriptor = {"urn:plix:test:lv2:optional", plain_instantiate, plain_connect,
                                                   NULL, plain_run, NULL, cleanup, no_extension_data};
static const LV2_Descriptor strange_descriptor = {"urn:plix:test:lv2:strange", plain_instantiate, plain_connect,
                                                  NULL, plain_run, NULL, cleanup, no_extension_data};

EXPORT void* plix_test_lv2_odd_connection(void) { return g_odd_connection; }

/* Hosts count up from 0 until they get NULL, so the indices must stay without gaps. */
EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    switch (index) {
        case 0: return &descriptor;
        case 1: return &optional_descriptor;
        case 2: return &strange_descriptor;
        default: return NULL;
    }
}

/* Hooks for the tests. */
static plix_lv2_record* hook_record(void) { return &g_record; }
/* Also wipes the settings that tests place in the record, such as state_save_fails and the widget
   size, so these have to be set after a clear. */
static void hook_clear(void) { memset(&g_record, 0, sizeof g_record); }
static int hook_schedule(void* instance, uint32_t size, const void* data) {
    Plugin* p = instance;
    return (int)p->schedule->schedule_work(p->schedule->handle, size, data);
}
/* Each message uses a different conversion and only the first ends in a newline, which exercises
   the host's handling of variable arguments and line ends. */
static void hook_log_all(void* instance) {
    Plugin* p = instance;
    if (!p->log) return;
    p->log->printf(p->log->handle, p->log_types[0], "error %d\n", 1);
    p->log->printf(p->log->handle, p->log_types[1], "warning %s", "two");
    p->log->printf(p->log->handle, p->log_types[2], "note %c", '3');
    p->log->printf(p->log->handle, p->log_types[3], "trace %d", 4);
}
static void hook_set_mode(void* instance, const char* uri) {
    Plugin* p = instance;
    p->mode = p->map->map(p->map->handle, uri);
}

EXPORT const plix_lv2_hooks* plix_test_lv2_hooks(void) {
    static const plix_lv2_hooks hooks = {hook_record, hook_clear, hook_schedule, hook_log_all, hook_set_mode};
    return &hooks;
}

/* The UI: a child window of the host's window, 320 x 240. */
typedef struct {
    Display* display;
    Window window;
    LV2UI_Resize* resize;
} Ui;

static LV2UI_Handle ui_instantiate(const LV2UI_Descriptor* d, const char* plugin_uri, const char* bundle,
                                   LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                                   const LV2_Feature* const* features) {
    (void)d, (void)plugin_uri;
    Window parent = 0;
    Ui* ui = calloc(1, sizeof(Ui));
    for (int i = 0; features && features[i]; ++i) {
        /* The feature's data pointer carries the window id itself, not an address to read from. */
        if (!strcmp(features[i]->URI, LV2_UI__parent)) parent = (Window)(uintptr_t)features[i]->data;
        if (!strcmp(features[i]->URI, LV2_UI__resize)) ui->resize = features[i]->data;
    }
    strncpy(g_record.ui_bundle_path, bundle, sizeof g_record.ui_bundle_path - 1);
    ui->display = XOpenDisplay(NULL);
    /* No window exists yet on this path, so closing the connection and freeing the struct undoes
       everything; ui_instances is not raised. */
    if (!ui->display || !parent) {
        if (ui->display) XCloseDisplay(ui->display);
        free(ui);
        return NULL;
    }
    /* Zero in the record means the default size. */
    const unsigned w = g_record.ui_widget_width ? g_record.ui_widget_width : 320;
    const unsigned h = g_record.ui_widget_height ? g_record.ui_widget_height : 240;
    ui->window = XCreateSimpleWindow(ui->display, parent, 0, 0, w, h, 0, 0, 0x404040);
    XMapWindow(ui->display, ui->window);
    /* Waits until the server has handled the requests, so the window exists before its id reaches
       the host, which may use another connection. */
    XSync(ui->display, False);
    *widget = (LV2UI_Widget)(uintptr_t)ui->window;
    const float gain = 0.25f;
    write(controller, PLIX_LV2_GAIN, sizeof gain, 0, &gain);
    __atomic_add_fetch(&g_record.ui_instances, 1, __ATOMIC_RELEASE); /* publishes the bundle path */
    return ui;
}

static void ui_cleanup(LV2UI_Handle h) {
    Ui* ui = h;
    __atomic_add_fetch(&g_record.ui_cleanups, 1, __ATOMIC_RELEASE);
    /* The window has to go before the connection that it was created on is closed. */
    XDestroyWindow(ui->display, ui->window);
    XCloseDisplay(ui->display);
    free(ui);
}

static void ui_port_event(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    (void)h, (void)port, (void)size, (void)format, (void)buffer;
    __atomic_add_fetch(&g_record.ui_port_events, 1, __ATOMIC_RELEASE);
}

static int ui_idle(LV2UI_Handle h) {
    Ui* ui = h;
    const int height = __atomic_load_n(&g_record.ui_resize_height, __ATOMIC_ACQUIRE);
    /* Taking the width and zeroing it in one step makes each request cause at most one ui_resize
       call; later idles see 0 and do nothing. */
    const int width = __atomic_exchange_n(&g_record.ui_resize_width, 0, __ATOMIC_ACQUIRE);
    if (width && ui->resize) ui->resize->ui_resize(ui->resize->handle, width, height);
    return 0;
}

static const void* ui_extension_data(const char* uri) {
    static const LV2UI_Idle_Interface idle = {ui_idle};
    return strcmp(uri, LV2_UI__idleInterface) ? NULL : &idle;
}

static const LV2UI_Descriptor ui_descriptor = {PLIX_LV2_UI_URI, ui_instantiate, ui_cleanup, ui_port_event,
                                               ui_extension_data};

EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) { return index == 0 ? &ui_descriptor : NULL; }
