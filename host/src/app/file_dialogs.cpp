// The GTK 3 file chooser, reached through the library loaded at run time: the program builds and
// runs without GTK's headers, and a desktop without GTK only loses the dialogs.

#include "app/file_dialogs.hpp"

#include "base/log.hpp"

#include <dlfcn.h>

#include <chrono>
#include <thread>
#include <utility>

namespace plix::app {

namespace {

// The few entry points used, with GTK's own signatures (pointers to its objects kept opaque).
struct Gtk {
    using Widget = void;
    // All entries are null until ready() has bound them, so none may be called before it returns
    // true.
    int (*init_check)(int*, char***) = nullptr;
    // The variable arguments are pairs of button label and response number, ended by a null
    // pointer.
    Widget* (*chooser_dialog_new)(const char*, void*, int, const char*, ...) = nullptr;
    void (*set_overwrite_confirmation)(void*, int) = nullptr;
    void (*set_current_name)(void*, const char*) = nullptr;
    // The one entry that may stay null after a successful ready(); test it before calling.
    int (*set_current_folder)(void*, const char*) = nullptr;
    void* (*filter_new)() = nullptr;
    void (*filter_set_name)(void*, const char*) = nullptr;
    void (*filter_add_pattern)(void*, const char*) = nullptr;
    void (*add_filter)(void*, void*) = nullptr;
    char* (*get_filename)(void*) = nullptr;
    void (*widget_destroy)(Widget*) = nullptr;
    void (*set_default_response)(void*, int) = nullptr;
    void (*widget_show)(Widget*) = nullptr;
    unsigned long (*signal_connect_data)(void*, const char*, void (*)(), void*, void*, int) = nullptr;
    int (*events_pending)() = nullptr;
    int (*main_iteration)() = nullptr;
    void (*g_free)(void*) = nullptr;
};

// GTK's own enum values, written out because its headers are not included; they have to match the
// library's.
constexpr int action_open = 0;
constexpr int action_save = 1;
constexpr int action_select_folder = 2;
constexpr int response_accept = -3;
constexpr int response_cancel = -6;

template <class F>
bool bind(void* lib, const char* name, F& out) {
    // The cast takes its type from the field in Gtk, so a wrong signature there is not noticed by
    // the compiler. A missing symbol leaves the field null.
    out = reinterpret_cast<F>(dlsym(lib, name));
    return out != nullptr;
}

class GtkFileDialogs final : public FileDialogs {
public:
    ~GtkFileDialogs() override {
        // A chooser left open would keep a pointer to response_ and could write to it after this
        // object is gone.
        if (dialog_) gtk_.widget_destroy(dialog_);
    }

    // The modal form waits on the chooser the frames would poll, without drawing meanwhile.
    std::optional<std::string> save_file(const FileFilter& filter) override {
        return wait({filter, FileAction::Save});
    }
    std::optional<std::string> open_file(const FileFilter& filter) override {
        return wait({filter, FileAction::Open});
    }

    // The chooser is shown and left to the frames: each poll hands GTK its pending events, and the
    // dialog's answer arrives through its response signal.
    bool begin_folder(const FolderRequest& request) override {
        // "_Select" marks S as the keyboard mnemonic, as the underscore does in the other labels.
        void* dialog = open_dialog(request.title, action_select_folder, "_Select", request.start_folder);
        if (!dialog) return false;
        // A path typed into the location field and Return choose that folder.
        gtk_.set_default_response(dialog, response_accept);
        show(dialog, Kind::Folder);
        return true;
    }

    std::optional<FolderAnswer> poll_folder() override {
        // Folder and file questions share one chooser and one response, so a poll of the wrong
        // kind must leave the answer for its own asker.
        if (kind_ != Kind::Folder) return std::nullopt;
        auto chosen = poll();
        if (!chosen) return std::nullopt;
        return FolderAnswer{std::move(*chosen)};
    }

    bool begin_file(const FileRequest& request) override {
        const FileFilter& filter = request.filter;
        const bool save = request.action == FileAction::Save;
        // A filter without a title falls back by action: "Save Project" for a save, "Open Project"
        // otherwise.
        const std::string title = !filter.title.empty() ? filter.title : save ? "Save Project" : "Open Project";
        void* dialog = open_dialog(title, save ? action_save : action_open, save ? "_Save" : "_Open", filter.start_folder);
        if (!dialog) return false;
        // GTK then asks before an existing file is chosen for a save, and the response arrives
        // only after the user agrees.
        if (save) gtk_.set_overwrite_confirmation(dialog, 1);
        if (save && !filter.suggested_name.empty()) gtk_.set_current_name(dialog, filter.suggested_name.c_str());
        void* f = gtk_.filter_new();
        gtk_.filter_set_name(f, filter.name.c_str());
        // Extensions come without a dot: "clap" becomes "*.clap". The extra ones join the same
        // filter, so one entry shows them all.
        gtk_.filter_add_pattern(f, ("*." + filter.extension).c_str());
        for (const auto& e : filter.more_extensions) gtk_.filter_add_pattern(f, ("*." + e).c_str());
        // The chooser takes over the new filter's floating reference, so nothing is released here.
        // The first filter added is also the one active at the start.
        gtk_.add_filter(dialog, f);
        for (const auto& more : filter.more_filters) {
            void* g = gtk_.filter_new();
            gtk_.filter_set_name(g, more.name.c_str());
            for (const auto& e : more.extensions) gtk_.filter_add_pattern(g, ("*." + e).c_str());
            gtk_.add_filter(dialog, g);
        }
        show(dialog, Kind::File);
        return true;
    }

    std::optional<FileAnswer> poll_file() override {
        if (kind_ != Kind::File) return std::nullopt;
        auto chosen = poll();
        if (!chosen) return std::nullopt;
        return FileAnswer{std::move(*chosen)};
    }

private:
    enum class Kind { None, Folder, File };

    // A new chooser, not shown yet; none while one is open or GTK cannot be had.
    void* open_dialog(const std::string& title, int action, const char* accept_label, const std::string& start_folder) {
        // One chooser at a time: a second request is refused, not queued. The test on dialog_
        // comes first, so GTK is loaded only when a dialog is really wanted.
        if (dialog_ || !ready()) return nullptr;
        // The null at the end closes the list of buttons; without it GTK would read past the
        // arguments.
        void* dialog = gtk_.chooser_dialog_new(title.c_str(), nullptr, action, "_Cancel", response_cancel, accept_label,
                                               response_accept, static_cast<const char*>(nullptr));
        if (dialog && !start_folder.empty() && gtk_.set_current_folder)
            gtk_.set_current_folder(dialog, start_folder.c_str());
        return dialog;
    }

    void show(void* dialog, Kind kind) {
        // Cleared before the dialog can answer: a leftover -3 from the last one would make the
        // first poll close this one as accepted.
        response_ = 0;
        // GTK keeps the address of response_, so this object must stay where it is while the
        // chooser is open.
        gtk_.signal_connect_data(dialog, "response", reinterpret_cast<void (*)()>(&on_response), &response_, nullptr, 0);
        gtk_.widget_show(dialog);
        dialog_ = dialog;
        kind_ = kind;
    }

    // None while the chooser is open; once it has closed, the path chosen (none: cancelled).
    std::optional<std::optional<std::string>> poll() {
        while (gtk_.events_pending()) gtk_.main_iteration();
        // The outer empty value means still open; a cancelled dialog returns a filled outer
        // optional holding an empty one.
        if (response_ == 0) return std::nullopt;
        std::optional<std::string> chosen;
        // The path has to be read before the dialog is destroyed. Any other response, or an
        // accepted choice without a local file name, leaves `chosen` empty and counts as
        // cancelled.
        if (response_ == response_accept)
            if (char* name = gtk_.get_filename(dialog_)) {
                // GTK hands over an allocated string, so it is copied and then released with
                // GLib's own g_free.
                chosen = std::string(name);
                gtk_.g_free(name);
            }
        gtk_.widget_destroy(dialog_);
        dialog_ = nullptr;
        kind_ = Kind::None;
        // The dialog's window goes only once GTK has handled its own events.
        while (gtk_.events_pending()) gtk_.main_iteration();
        return chosen;
    }

    std::optional<std::string> wait(const FileRequest& request) {
        // A chooser that cannot open looks the same to the caller as a cancelled one.
        if (!begin_file(request)) return std::nullopt;
        for (;;) {
            if (auto answer = poll_file()) return std::move(answer->path);
            // The pause keeps the loop from using a whole core while GTK still gets its events
            // about a hundred times a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    bool ready() {
        // The outcome of the first attempt is final: after a failure ok_ stays false, and later
        // calls return at once without loading or warning again.
        if (tried_) return ok_;
        tried_ = true;
        // Lookups through this handle also search the libraries GTK depends on, which is how the
        // GLib names starting with "g_" are found.
        void* lib = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            log::warn("[UI] No file dialog: cannot load GTK 3 ({})", dlerror());
            return false;
        }
        // The chain stops at the first missing name, so the dlerror text logged below belongs to
        // that one.
        const bool bound = bind(lib, "gtk_init_check", gtk_.init_check) &&
                           bind(lib, "gtk_file_chooser_dialog_new", gtk_.chooser_dialog_new) &&
                           bind(lib, "gtk_file_chooser_set_do_overwrite_confirmation", gtk_.set_overwrite_confirmation) &&
                           bind(lib, "gtk_file_chooser_set_current_name", gtk_.set_current_name) &&
                           bind(lib, "gtk_file_filter_new", gtk_.filter_new) &&
                           bind(lib, "gtk_file_filter_set_name", gtk_.filter_set_name) &&
                           bind(lib, "gtk_file_filter_add_pattern", gtk_.filter_add_pattern) &&
                           bind(lib, "gtk_file_chooser_add_filter", gtk_.add_filter) &&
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
        // Unlike gtk_init, this form returns false when there is no display instead of ending the
        // program.
        if (!gtk_.init_check(nullptr, nullptr)) {
            log::warn("[UI] No file dialog: GTK 3 cannot open the display");
            return false;
        }
        ok_ = true;
        return true;
    }

    // Runs inside main_iteration, called from poll(). It only notes the number; the dialog is read
    // and destroyed afterwards, outside the signal.
    static void on_response(void*, int response, void* out) { *static_cast<int*>(out) = response; }

    Gtk gtk_;
    void* dialog_ = nullptr;  // the open chooser, one at a time
    Kind kind_ = Kind::None;
    int response_ = 0;  // GTK's responses are all below zero: none yet
    bool tried_ = false;
    bool ok_ = false;
};

}  // namespace

// The fallback for dialogs that only have the blocking forms: the call waits for the user, and the
// answer is kept for the next poll_file.
bool FileDialogs::begin_file(const FileRequest& request) {
    // An answer not yet collected blocks a new question, so it cannot be overwritten.
    if (modal_answer_) return false;
    // A cancelled dialog is stored too, as an answer without a path, so the asker learns that the
    // question is over.
    modal_answer_ = FileAnswer{request.action == FileAction::Save ? save_file(request.filter) : open_file(request.filter)};
    return true;
}

// The exchange empties the slot, so an answer is delivered once and begin_file accepts questions
// again.
std::optional<FileAnswer> FileDialogs::poll_file() { return std::exchange(modal_answer_, std::nullopt); }

// Making the object does not touch GTK; the library is loaded at the first dialog. Without GTK the
// pointer is still valid and the begin calls return false.
std::unique_ptr<FileDialogs> make_native_file_dialogs() { return std::make_unique<GtkFileDialogs>(); }

FileFilter plugin_file_filter() {
    // The first entry matches "*.clap", "*.vst3" and "*.so" together; the three filters after it
    // narrow the list to one kind each.
    FileFilter f{"Audio Plugins", "clap", {"vst3", "so"}, "Open Plug-in", {}};
    f.more_filters = {{"CLAP", {"clap"}}, {"VST3", {"vst3"}}, {"Shared Library", {"so"}}};
    return f;
}

}  // namespace plix::app
