#pragma once
// The "Export to WAV" window's choices and running job, and the live bounce of a clip.

#include "app/live_bounce_state.hpp"
#include "export_jobs/export_jobs.hpp"

namespace plix::app {

struct Exporting {
    // The window's choices for the run and its running job.
    export_jobs::ExportJobs export_jobs;
    export_jobs::ExportSettings export_settings;
    // The running live bounce of an arrangement clip (`pending_live_bounce`) or a session clip
    // (`pending_clip_bounce`), carried by the per-frame track requests.
    LiveBounceState live_bounce;
};

}  // namespace plix::app
