/* The project's own CLAP test plug-in for Windows, plain C from the binary layout: one plug-in
   with a Win32 editor (a child window in the host's window) and a 10 ms timer.
   Set through environment variables:
     PLIX_TEST_CLAP_SIZE=WxH          get_size's answer (default 640x480; 0x0 answers false)
     PLIX_TEST_CLAP_SHOW_FAILS=N      show answers false N times
     PLIX_TEST_CLAP_HIDE_DELAY_MS=N   hide keeps the GUI thread busy for N ms
   Events go to the exported function "plix_test_trace" of the program, when it has one. */
#include <windows.h>

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Serves one plug-in through the exported clap_entry: its factory hands out heap instances, and
   get_extension returns static tables for the editor and the timer. The editor registers a host
   timer in create, makes its child window in set_parent and undoes both in destroy. Host callbacks
   bump process-wide counters or send trace lines. The exported plix_clap functions read or zero
   those counters, or call back into the host through the instance made last. The structs are the
   binary contract with the host, so field order and types must stay as they are. */
typedef struct { uint32_t major, minor, revision; } clap_version;
typedef struct clap_host clap_host;
typedef struct clap_plugin clap_plugin;
typedef struct {
    clap_version version;
    const char *id, *name, *vendor, *url, *manual_url, *support_url, *ver, *description;
    const char* const* features;
} clap_descriptor;
/* f_create fills this by position, so the order here and there must agree: swapping two slots of
   the same type would still compile and then run the wrong function. */
struct clap_plugin {
    const clap_descriptor* desc;
    void* plugin_data;
    bool (*init)(const clap_plugin*);
    void (*destroy)(const clap_plugin*);
    bool (*activate)(const clap_plugin*, double, uint32_t, uint32_t);
    void (*deactivate)(const clap_plugin*);
    bool (*start_processing)(const clap_plugin*);
    void (*stop_processing)(const clap_plugin*);
    void (*reset)(const clap_plugin*);
    int32_t (*process)(const clap_plugin*, const void*);
    const void* (*get_extension)(const clap_plugin*, const char*);
    void (*on_main_thread)(const clap_plugin*);
};
struct clap_host {
    clap_version version;
    void* host_data;
    const char *name, *vendor, *url, *ver;
    const void* (*get_extension)(const clap_host*, const char*);
    void (*request_restart)(const clap_host*);
    void (*request_process)(const clap_host*);
    void (*request_callback)(const clap_host*);
};
/* win32 and ptr share the same bytes. gui_set_parent reads the handle only after api has compared
   equal to "win32". */
typedef struct {
    const char* api;
    union { void* win32; void* ptr; };
} clap_window;
typedef struct {
    bool (*is_api_supported)(const clap_plugin*, const char*, bool);
    bool (*get_preferred_api)(const clap_plugin*, const char**, bool*);
    bool (*create)(const clap_plugin*, const char*, bool);
    void (*destroy)(const clap_plugin*);
    bool (*set_scale)(const clap_plugin*, double);
    bool (*get_size)(const clap_plugin*, uint32_t*, uint32_t*);
    bool (*can_resize)(const clap_plugin*);
    bool (*get_resize_hints)(const clap_plugin*, void*);
    bool (*adjust_size)(const clap_plugin*, uint32_t*, uint32_t*);
    bool (*set_size)(const clap_plugin*, uint32_t, uint32_t);
    bool (*set_parent)(const clap_plugin*, const clap_window*);
    bool (*set_transient)(const clap_plugin*, const clap_window*);
    void (*suggest_title)(const clap_plugin*, const char*);
    bool (*show)(const clap_plugin*);
    bool (*hide)(const clap_plugin*);
} plugin_gui;
typedef struct {
    void (*resize_hints_changed)(const clap_host*);
    bool (*request_resize)(const clap_host*, uint32_t, uint32_t);
    bool (*request_show)(const clap_host*);
    bool (*request_hide)(const clap_host*);
    void (*closed)(const clap_host*, bool);
} host_gui;
typedef struct { void (*on_timer)(const clap_plugin*, uint32_t); } plugin_timers;
typedef struct {
    bool (*register_timer)(const clap_host*, uint32_t, uint32_t*);
    bool (*unregister_timer)(const clap_host*, uint32_t);
} host_timers;
typedef struct {
    uint32_t (*count)(const void*);
    const clap_descriptor* (*descriptor)(const void*, uint32_t);
    const clap_plugin* (*create)(const void*, const clap_host*, const char*);
} plugin_factory;

static void trace(const char* event) {
    typedef void (*trace_fn)(const char*);
    /* A null module name means the program's exe, not this DLL, so the export is looked up in the
       host process. The lookup runs for each event and nothing is cached. */
    trace_fn f = (trace_fn)(void*)GetProcAddress(GetModuleHandleW(NULL), "plix_test_trace");
    if (f) f(event);
}
/* The fallback applies only when the variable is unset; a value that is not a number gives 0 from
   atoi. */
static int env_int(const char* name, int fallback) {
    const char* v = getenv(name);
    return v ? atoi(v) : fallback;
}

static const char* const features[] = {"instrument", NULL};
static const clap_descriptor descriptor = {{1, 2, 2}, "org.plix.win-test", "Plix Win Test", "Plix", "", "", "",
                                           "1.0", "", features};

typedef struct {
    /* f_create returns the address of this member and sets its plugin_data to the enclosing
       instance, which is how callbacks find their way back. Freeing the instance therefore frees
       the clap_plugin the host holds. */
    clap_plugin plugin;
    const clap_host* host;
    /* NULL until gui_set_parent makes the window and again after gui_destroy, so an editor that
       never got a parent skips DestroyWindow. */
    HWND child;
    /* Id written by the host's register_timer; it stays 0 from calloc when the host offers no
       timer support. */
    uint32_t timer;
} instance;

/* Shared by all instances and raised with interlocked increments, so calls from different threads
   lose no count. */
static volatile LONG timer_fires, main_thread_calls, show_calls, guis_created;
/* The instance the test controls act on. p_destroy clears it only for that same instance, so
   destroying an older one leaves it set. */
static instance* last;

static LRESULT CALLBACK child_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

static bool gui_is_api_supported(const clap_plugin* p, const char* api, bool floating) {
    (void)p;
    return api && strcmp(api, "win32") == 0 && !floating;
}
static bool gui_create(const clap_plugin* p, const char* api, bool floating) {
    instance* in = p->plugin_data;
    /* Refuses before a timer is registered or a count raised, so a failed create leaves nothing to
       undo. */
    if (!gui_is_api_supported(p, api, floating)) return false;
    /* The timer is optional: without the extension the editor is still created, and on_timer is
       just not called. */
    const host_timers* t = in->host->get_extension(in->host, "clap.timer-support");
    if (t && t->register_timer) t->register_timer(in->host, 10, &in->timer);
    InterlockedIncrement(&guis_created);
    trace("gui created");
    return true;
}
static void gui_destroy(const clap_plugin* p) {
    instance* in = p->plugin_data;
    const host_timers* t = in->host->get_extension(in->host, "clap.timer-support");
    if (t && t->unregister_timer) t->unregister_timer(in->host, in->timer);
    /* Windows lets only the thread that created a window destroy it, so this must run on the
       thread that called gui_set_parent. */
    if (in->child) DestroyWindow(in->child);
    in->child = NULL;
    trace("gui destroyed");
}
static bool gui_get_size(const clap_plugin* p, uint32_t* w, uint32_t* h) {
    (void)p;
    int a = 640, b = 480;
    const char* v = getenv("PLIX_TEST_CLAP_SIZE");
    /* Numbers that sscanf does not reach keep their defaults: "800" gives 800x480. With "0x0" both
       zeros are still written to the caller and the answer is false. */
    if (v) sscanf(v, "%dx%d", &a, &b);
    *w = (uint32_t)a;
    *h = (uint32_t)b;
    return a > 0 && b > 0;
}
static bool gui_can_resize(const clap_plugin* p) { (void)p; return true; }
static bool gui_set_size(const clap_plugin* p, uint32_t w, uint32_t h) {
    (void)p;
    char line[64];
    snprintf(line, sizeof line, "set_size %ux%u", w, h);
    /* The request is only reported, for example as "set_size 800x600"; the child window keeps the
       size it was made with. */
    trace(line);
    return true;
}
static bool gui_set_parent(const clap_plugin* p, const clap_window* w) {
    instance* in = p->plugin_data;
    if (!w || !w->api || strcmp(w->api, "win32") != 0) return false;
    WNDCLASSEXW wc = {0};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = child_proc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"PlixWinTestClapView";
    /* Registering the same name again fails, and the result is ignored because CreateWindowExW
       then finds the class from the first time. */
    RegisterClassExW(&wc);
    uint32_t cw, ch;
    /* When get_size answers false, the window still gets a real area of 800x600. */
    if (!gui_get_size(p, &cw, &ch)) cw = 800, ch = 600;
    /* WS_VISIBLE makes the child visible at once, without waiting for gui_show. */
    in->child = CreateWindowExW(0, L"PlixWinTestClapView", L"", WS_CHILD | WS_VISIBLE, 0, 0, (int)cw, (int)ch,
                                (HWND)w->win32, NULL, GetModuleHandleW(NULL), NULL);
    return in->child != NULL;
}
static bool gui_show(const clap_plugin* p) {
    (void)p;
    /* With PLIX_TEST_CLAP_SHOW_FAILS=2, calls 1 and 2 answer false and call 3 answers true. The
       count spans all instances and starts over after plix_clap_reset_counts. */
    const LONG n = InterlockedIncrement(&show_calls);
    return n > env_int("PLIX_TEST_CLAP_SHOW_FAILS", 0);
}
static bool gui_hide(const clap_plugin* p) {
    (void)p;
    /* The trace follows the delay, so "gui hidden" marks the end of the hide, not its start. */
    Sleep((DWORD)env_int("PLIX_TEST_CLAP_HIDE_DELAY_MS", 0));
    trace("gui hidden");
    return true;
}
/* Filled by position. The NULL slots are get_preferred_api, set_scale, get_resize_hints,
   adjust_size, set_transient and suggest_title, so a host has to test a pointer before calling it. */
static const plugin_gui gui = {gui_is_api_supported, NULL, gui_create, gui_destroy, NULL, gui_get_size,
                               gui_can_resize, NULL, NULL, gui_set_size, gui_set_parent, NULL, NULL,
                               gui_show, gui_hide};

static void on_timer(const clap_plugin* p, uint32_t id) {
    (void)p;
    (void)id;
    InterlockedIncrement(&timer_fires);
}
static const plugin_timers timers = {on_timer};

static bool p_init(const clap_plugin* p) {
    instance* in = p->plugin_data;
    /* Asked for during init, so that the "main_thread" count shows whether the host answers with
       on_main_thread. */
    in->host->request_callback(in->host);
    return true;
}
static void p_destroy(const clap_plugin* p) {
    instance* in = p->plugin_data;
    if (last == in) last = NULL;
    free(in);
    trace("plugin destroyed");
}
static bool p_activate(const clap_plugin* p, double r, uint32_t a, uint32_t b) { (void)p; (void)r; (void)a; (void)b; return true; }
static void p_void(const clap_plugin* p) { (void)p; }
static bool p_bool(const clap_plugin* p) { (void)p; return true; }
static int32_t p_process(const clap_plugin* p, const void* pr) { (void)p; (void)pr; return 1; }
/* The tables are static, so the returned pointers do not depend on the life of the instance. */
static const void* p_extension(const clap_plugin* p, const char* id) {
    (void)p;
    if (strcmp(id, "clap.gui") == 0) return &gui;
    if (strcmp(id, "clap.timer-support") == 0) return &timers;
    return NULL;
}
static void p_on_main_thread(const clap_plugin* p) { (void)p; InterlockedIncrement(&main_thread_calls); }

static uint32_t f_count(const void* f) { (void)f; return 1; }
static const clap_descriptor* f_descriptor(const void* f, uint32_t i) { (void)f; return i == 0 ? &descriptor : NULL; }
static const clap_plugin* f_create(const void* f, const clap_host* host, const char* id) {
    (void)f;
    if (!host || !id || strcmp(id, descriptor.id) != 0) return NULL;
    instance* in = calloc(1, sizeof *in);
    in->host = host;
    /* By position, p_void stands in for deactivate, stop_processing and reset, and p_bool for
       start_processing. */
    in->plugin = (clap_plugin){&descriptor, in, p_init, p_destroy, p_activate, p_void, p_bool, p_void, p_void,
                               p_process, p_extension, p_on_main_thread};
    last = in;
    return &in->plugin;
}
static const plugin_factory factory = {f_count, f_descriptor, f_create};

static bool e_init(const char* path) { (void)path; return true; }
static void e_deinit(void) {}
static const void* e_factory(const char* id) { return strcmp(id, "clap.plugin-factory") == 0 ? &factory : NULL; }

/* The export is a data object, not a function: the host reads the version and the three pointers
   straight from the symbol. */
__declspec(dllexport) const struct {
    clap_version version;
    bool (*init)(const char*);
    void (*deinit)(void);
    const void* (*get_factory)(const char*);
} clap_entry = {{1, 2, 2}, e_init, e_deinit, e_factory};

/* Test controls. */
__declspec(dllexport) long plix_clap_count(const char* what) {
    if (strcmp(what, "timer") == 0) return timer_fires;
    if (strcmp(what, "main_thread") == 0) return main_thread_calls;
    if (strcmp(what, "show") == 0) return show_calls;
    if (strcmp(what, "created") == 0) return guis_created;
    /* An unknown name gives -1, which cannot be mistaken for a count of zero. */
    return -1;
}
__declspec(dllexport) void plix_clap_reset_counts(void) { timer_fires = main_thread_calls = show_calls = guis_created = 0; }
/* Tells the host that the editor is gone, while the child window and the timer stay until
   gui_destroy. False means that there is no instance or no host "clap.gui" table. */
__declspec(dllexport) bool plix_clap_report_destroyed(void) {
    if (!last) return false;
    const host_gui* g = last->host->get_extension(last->host, "clap.gui");
    if (!g) return false;
    g->closed(last->host, true);
    return true;
}
__declspec(dllexport) bool plix_clap_request_resize(uint32_t w, uint32_t h) {
    if (!last) return false;
    const host_gui* g = last->host->get_extension(last->host, "clap.gui");
    /* False covers a missing host table as well as a refusal by the host. */
    return g && g->request_resize(last->host, w, h);
}
