// The GTK 3 file chooser, reached through the library loaded at run time: the program builds and
// runs without GTK's headers, and a desktop without GTK only loses the dialogs.

#include "app/file_dialogs.hpp"

#include "base/log.hpp"

#include <dlfcn.h>

namespace plix::app {

namespace {

// The few entry points used, with GTK's own signatures (pointers to its objects kept opaque).
struct Gtk {
    using Widget = void;
    int (*init_check)(int*, char***) = nullptr;
    Widget* (*chooser_dialog_new)(const char*, void*, int, const char*, ...) = nullptr;
    void (*set_overwrite_confirmation)(void*, int) = nullptr;
    void (*set_current_name)(void*, const char*) = nullptr;
    int (*set_current_folder)(void*, const char*) = nullptr;
    void* (*filter_new)() = nullptr;
    void (*filter_set_name)(void*, const char*) = nullptr;
    void (*filter_add_pattern)(void*, const char*) = nullptr;
    void (*add_filter)(void*, void*) = nullptr;
    int (*dialog_run)(void*) = nullptr;
    char* (*get_filename)(void*) = nullptr;
    void (*widget_destroy)(Widget*) = nullptr;
    void (*set_default_response)(void*, int) = nullptr;
    void (*widget_show)(Widget*) = nullptr;
    unsigned long (*signal_connect_data)(void*, const char*, void (*)(), void*, void*, int) = nullptr;
    int (*events_pending)() = nullptr;
    int (*main_iteration)() = nullptr;
    void (*g_free)(void*) = nullptr;
};

constexpr int action_open = 0;
constexpr int action_save = 1;
constexpr int action_select_folder = 2;
constexpr int response_accept = -3;
constexpr int response_cancel = -6;

template <class F>
bool bind(void* lib, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(lib, name));
    return out != nullptr;
}

class GtkFileDialogs final : public FileDialogs {
public:
    ~GtkFileDialogs() override {
        if (folder_dialog_) gtk_.widget_destroy(folder_dialog_);
    }

    std::optional<std::string> save_file(const FileFilter& filter) override { return run(action_save, filter); }
    std::optional<std::string> open_file(const FileFilter& filter) override { return run(action_open, filter); }

    // The chooser is shown and left to the frames: each poll hands GTK its pending events, and the
    // dialog's answer arrives through its response signal.
    bool begin_folder(const FolderRequest& request) override {
        if (folder_dialog_ || !ready()) return false;
        void* dialog = gtk_.chooser_dialog_new(request.title.c_str(), nullptr, action_select_folder, "_Cancel",
                                               response_cancel, "_Select", response_accept,
                                               static_cast<const char*>(nullptr));
        if (!dialog) return false;
        if (!request.start_folder.empty() && gtk_.set_current_folder)
            gtk_.set_current_folder(dialog, request.start_folder.c_str());
        // A path typed into the location field and Return choose that folder.
        gtk_.set_default_response(dialog, response_accept);
        folder_response_ = 0;
        gtk_.signal_connect_data(dialog, "response", reinterpret_cast<void (*)()>(&on_response), &folder_response_,
                                 nullptr, 0);
        gtk_.widget_show(dialog);
        folder_dialog_ = dialog;
        return true;
    }

    std::optional<FolderAnswer> poll_folder() override {
        if (!folder_dialog_) return std::nullopt;
        while (gtk_.events_pending()) gtk_.main_iteration();
        if (folder_response_ == 0) return std::nullopt;
        FolderAnswer answer;
        if (folder_response_ == response_accept)
            if (char* name = gtk_.get_filename(folder_dialog_)) {
                answer.folder = std::string(name);
                gtk_.g_free(name);
            }
        gtk_.widget_destroy(folder_dialog_);
        folder_dialog_ = nullptr;
        while (gtk_.events_pending()) gtk_.main_iteration();
        return answer;
    }

private:
    bool ready() {
        if (tried_) return ok_;
        tried_ = true;
        void* lib = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            log::warn("[UI] No file dialog: cannot load GTK 3 ({})", dlerror());
            return false;
        }
        const bool bound = bind(lib, "gtk_init_check", gtk_.init_check) &&
                           bind(lib, "gtk_file_chooser_dialog_new", gtk_.chooser_dialog_new) &&
                           bind(lib, "gtk_file_chooser_set_do_overwrite_confirmation", gtk_.set_overwrite_confirmation) &&
                           bind(lib, "gtk_file_chooser_set_current_name", gtk_.set_current_name) &&
                           bind(lib, "gtk_file_filter_new", gtk_.filter_new) &&
                           bind(lib, "gtk_file_filter_set_name", gtk_.filter_set_name) &&
                           bind(lib, "gtk_file_filter_add_pattern", gtk_.filter_add_pattern) &&
                           bind(lib, "gtk_file_chooser_add_filter", gtk_.add_filter) &&
                           bind(lib, "gtk_dialog_run", gtk_.dialog_run) &&
                           bind(lib, "gtk_file_chooser_get_filename", gtk_.get_filename) &&
                           bind(lib, "gtk_widget_destroy", gtk_.widget_destroy) &&
                           bind(lib, "gtk_dialog_set_default_response", gtk_.set_default_response) &&
                           bind(lib, "gtk_widget_show", gtk_.widget_show) &&
                           bind(lib, "g_signal_connect_data", gtk_.signal_connect_data) &&
                           bind(lib, "gtk_events_pending", gtk_.events_pending) &&
                           bind(lib, "gtk_main_iteration", gtk_.main_iteration) && bind(lib, "g_free", gtk_.g_free);
        if (!bound) {
            log::warn("[UI] No file dialog: GTK 3 lacks an entry point ({})", dlerror());
            return false;
        }
        // Without it a dialog opens where GTK chooses, which is no reason to go without one.
        bind(lib, "gtk_file_chooser_set_current_folder", gtk_.set_current_folder);
        if (!gtk_.init_check(nullptr, nullptr)) {
            log::warn("[UI] No file dialog: GTK 3 cannot open the display");
            return false;
        }
        ok_ = true;
        return true;
    }

    std::optional<std::string> run(int action, const FileFilter& filter) {
        if (!ready()) return std::nullopt;
        const bool save = action == action_save;
        const std::string title = !filter.title.empty() ? filter.title : save ? "Save Project" : "Open Project";
        void* dialog = gtk_.chooser_dialog_new(title.c_str(), nullptr, action, "_Cancel",
                                               response_cancel, save ? "_Save" : "_Open", response_accept,
                                               static_cast<const char*>(nullptr));
        if (!dialog) return std::nullopt;
        if (save) gtk_.set_overwrite_confirmation(dialog, 1);
        if (!filter.start_folder.empty() && gtk_.set_current_folder)
            gtk_.set_current_folder(dialog, filter.start_folder.c_str());
        if (save && !filter.suggested_name.empty()) gtk_.set_current_name(dialog, filter.suggested_name.c_str());
        void* f = gtk_.filter_new();
        gtk_.filter_set_name(f, filter.name.c_str());
        gtk_.filter_add_pattern(f, ("*." + filter.extension).c_str());
        for (const auto& e : filter.more_extensions) gtk_.filter_add_pattern(f, ("*." + e).c_str());
        gtk_.add_filter(dialog, f);
        std::optional<std::string> chosen;
        if (gtk_.dialog_run(dialog) == response_accept) {
            if (char* name = gtk_.get_filename(dialog)) {
                chosen = std::string(name);
                gtk_.g_free(name);
            }
        }
        gtk_.widget_destroy(dialog);
        // The dialog's window goes only once GTK has handled its own events.
        while (gtk_.events_pending()) gtk_.main_iteration();
        return chosen;
    }

    static void on_response(void*, int response, void* out) { *static_cast<int*>(out) = response; }

    Gtk gtk_;
    void* folder_dialog_ = nullptr;
    int folder_response_ = 0;  // GTK's responses are all below zero: none yet
    bool tried_ = false;
    bool ok_ = false;
};

}  // namespace

std::unique_ptr<FileDialogs> make_native_file_dialogs() { return std::make_unique<GtkFileDialogs>(); }

}  // namespace plix::app
