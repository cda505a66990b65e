#pragma once
// The application's upload queues (upload/queue/worker.hpp): its one worker, made over the
// application's workers, blocking pool, upload activity, engine and press state, and the kicks
// that run the signed-in login's queue: a press or the operator's try-again (`kick_uploads`), a
// sign-in (`kick_after_sign_in`), the job list read (`kick_after_job_list`) and the resume watch,
// which looks every 30 s and asks the API base for any HTTP answer on the blocking pool.
//
// Threading: any thread.
#include <memory>

#include "desktop/app.hpp"
#include "upload/queue/worker.hpp"

namespace pexa_desktop::upload {

using pexa_upload::board::ClockLook;
using pexa_upload::board::JobRunner;
using pexa_upload::board::kResumeEvery;
using pexa_upload::board::look_at_clocks;
using pexa_upload::board::QueueEntry;
using pexa_upload::board::resume_look;
using pexa_upload::board::RunEnd;
using pexa_upload::board::sleep_for;
using pexa_upload::board::UploadQueue;
using pexa_upload::board::UploadWorker;

// The application's worker, made on first use (nothing before the setup put the activity).
std::shared_ptr<UploadWorker> upload_worker(const App& app);
// The signed-in login's queue, or nothing when nobody is signed in or no runner is there.
std::shared_ptr<UploadQueue> signed_in_queue(const App& app);

// A press or the operator's try-again: the back-off ends and the signed-in login's queue runs.
void kick_uploads(const App& app);
// A sign-in: a refused login's hold ends and its queue runs.
void kick_after_sign_in(const App& app);
// The job list was read or pulled: the signed-in login's queue may run, and the uploads board
// reads again when the list now names a job its last reading named by its id.
void kick_after_job_list(const App& app);
// The resume watch: every 30 s, the signed-in login's queue looks whether the clocks jumped or
// the API base answers again.
Task<void> resume_watch(const App& app);

}  // namespace pexa_desktop::upload
