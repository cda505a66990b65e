// The command table: one declaration per command, in the order the page's bindings list them.
// A command is declared here once its owner's body exists.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "desktop/directory.hpp"
#include "desktop/folders.hpp"
#include "desktop/dispatch.hpp"
#include "desktop/guide.hpp"
#include "desktop/icon.hpp"
#include "desktop/jobs_commands.hpp"
#include "desktop/rosters.hpp"
#include "desktop/hours.hpp"
#include "desktop/menu.hpp"
#include "desktop/events.hpp"
#include "desktop/popup.hpp"
#include "desktop/practice.hpp"
#include "desktop/nouns.hpp"
#include "desktop/update_install.hpp"
#include "upload/queue/awake.hpp"
#include "desktop/upload/board.hpp"
#include "desktop/upload/engine.hpp"
#include "upload/queue/hold.hpp"
#include "desktop/upload/set_aside.hpp"
#include "desktop/upload/row_commands.hpp"
#include "desktop/upload/survey.hpp"
#include "desktop/windows.hpp"
#include "desktop/standing.hpp"
#include "desktop/appearance.hpp"
#include "desktop/lid.hpp"
#include "desktop/symbol.hpp"
#include "platform/app_data.hpp"
#include "desktop/signin.hpp"
#include "desktop/web.hpp"
#include "desktop/subjects/subjects.hpp"
#include "desktop/subjects/group_by.hpp"
#include "desktop/flags/flags.hpp"
#include "desktop/finish.hpp"
#include "desktop/peer_files.hpp"
#include "desktop/commit/commands.hpp"
#include "desktop/photos/calibration.hpp"
#include "desktop/quick_look.hpp"
#include "desktop/photos/hiding.hpp"
#include "desktop/photos/moves.hpp"
#include "desktop/photos/sheet.hpp"
#include "desktop/scan/commands.hpp"
#include "desktop/diagnostics.hpp"

namespace pexa_desktop {

namespace {

// ---- Words and clocks ----

std::string device_noun(const Invoke&) { return std::string(nouns::kDeviceNoun); }

nouns::PlatformNouns platform_nouns(const Invoke& ctx) {
  return nouns::platform_nouns(ctx.app.app_data(), pexa_platform::home_dir());
}

std::string provider_name(const Invoke&) { return nouns::provider_name(); }

hours::HourCycle hour_cycle(const Invoke&) { return hours::read_hour_cycle(); }

// ---- The calling window ----

bool window_in_front(const Invoke& ctx) { return ctx.app.shell().window_active(ctx.window); }

void drag_window(const Invoke& ctx) { ctx.app.shell().drag_window(ctx.window); }

void zoom_window(const Invoke& ctx) {
  pexa_platform::Shell& shell = ctx.app.shell();
  std::optional<bool> maximized = shell.window_maximized(ctx.window);
  if (maximized) shell.set_window_maximized(ctx.window, !*maximized);
}

void show_account(const Invoke& ctx) {
  App& app = ctx.app;
  app.shell().run_on_main_and_wait([&app] { (void)windows::show_settings(app); });
}

// ---- Keeping awake while photos upload ----

bool keep_awake(const Invoke& ctx) {
  auto activity = ctx.app.state().get<pexa_upload::hold::Activity>();
  return activity && activity->keep_awake();
}

pexa_upload::awake::KeepAwakeChosen choose_keep_awake(const Invoke& ctx, bool keep) {
  using pexa_upload::awake::KeepAwakeChosen;
  auto activity = ctx.app.state().get<pexa_upload::hold::Activity>();
  const auto& folder = ctx.app.app_data();
  if (!activity || !folder || !pexa_upload::awake::write_setting(*folder, keep)) return KeepAwakeChosen::CouldNotKeep;
  activity->set_keep_awake(keep);
  return KeepAwakeChosen::Kept;
}

// ---- The commands the bridge answers itself ----

void offer_quick_look(const Invoke& ctx, bool offered) {
  auto item = ctx.app.state().get<menu::QuickLookItem>();
  if (!item || !item->set_enabled) return;
  // The item changes on the main thread; this command already runs there, so it waits in place.
  ctx.app.shell().run_on_main_and_wait([&] { (void)item->set_enabled(offered); });
}

std::vector<icon::AppIconRow> app_icons(const Invoke&) { return icon::app_icon_rows(); }

guide::Guide guide_state(const Invoke& ctx) { return guide::current(ctx.app); }

void decline_practice(const Invoke& ctx) { guide::mark(ctx.app, guide::Flag::Declined); }

// The window is built on the main thread after this call has answered, never inside it.
void open_practice(const Invoke& ctx) { practice::open(ctx.app); }

// The photo platform web app's own names for the items that put a photo right there.
FixMenuItems fix_menu_items(const Invoke&) { return {"Move photo to\u2026", "Add Access Code\u2026"}; }

constexpr Command kTable[] = {
    at_once<&device_noun>("device_noun",
                          "The word for this hardware that every sentence naming it uses; reads a constant, touches no "
                          "state, cannot fail."),
    at_once<&platform_nouns>("platform_nouns",
                             "The names of the operating system's parts that sentences mention (file browser, taskbar, "
                             "where the key is kept); the icon chooser is offered only where the icon can change."),
    at_once<&provider_name>("provider_name", "The photo platform's display name."),
    async<&appearance::system_colors>("system_colors", "The desktop's accent and selection colours; null under high contrast."),
    at_once<&window_in_front>("window_in_front", "Whether the calling window is the one in front."),
    async<&symbol::system_symbol, "name", "point_size", "weight", "scale">(
        "system_symbol", "A symbol drawn for text of that size on a display of that scale; null where none can be."),
    async<&diagnostics::diagnostics>("diagnostics", "Reports the services this build carries and the state of its secrets."),
    async<&signin::session>("session", "What a sign-in screen should be drawing; reads and changes nothing."),
    async<&signin::restore_session>(
        "restore_session", "Whether this machine is signed in, renewing a session that is due; asked on open and focus."),
    async<&signin::sign_in, "username", "password">(
        "sign_in", "Signs in with the platform login and password typed into the main window's form."),
    async<&signin::renew_if_due>("renew_if_due", "Renews the held session when it is due, and does nothing else."),
    async<&directory::refresh_directory>(
        "refresh_directory",
        "The reading of the member directory this machine holds, asking for a fresher one when it is owed; null when "
        "none is held."),
    async<&signin::sign_out>("sign_out", "Releases the login this machine is using and forgets what was held for it."),
    async<&jobs::jobs, "query", "today">("jobs", "The held job list narrowed by the query; asks nobody anything."),
    async<&jobs::restore_jobs, "query", "today">(
        "restore_jobs", "The held job list, adopting the list this login last pulled when none is held yet."),
    async<&jobs::refresh_jobs, "query", "today">(
        "refresh_jobs", "Pulls the studio's job list from the platform again; a failure shows as the view's refusal."),
    async<&roster::holdings>("holdings", "Where every listed job stands on this machine, and the act its row offers."),
    async<&roster::peer_files>("peer_files",
                               "What this machine has read back from other cameras: counted off the files, and the "
                               "passes since launch."),
    async<&roster::select_job, "job">("select_job", "Tells the Job menu which row is selected, or that none is."),
    async<&popup::popup_job_menu, "job", "x", "y">(
        "popup_job_menu", "Shows the Job menu's acts for a job at a point; a choice reaches the page as the act event."),
    async<&popup::popup_menu, "entries", "x", "y">(
        "popup_menu", "Shows a menu the page describes at a point of the calling window; answers the chosen row's id."),
    async<&quick_look::quick_look, "job", "photos", "at", "how", "asked">(
        "quick_look", "Previews the picked photos of a job, follows a new pick or closes; answers null at once."),
    at_once<&offer_quick_look, "offered">(
        "offer_quick_look", "Says whether a photo is picked on the showing screen, enabling the File menu's preview item."),
    at_once<&menu::offer_search, "offered">("offer_search", "Whether the showing screen offers Edit → Search."),
    async<&menu::press_menu_item, "id">("press_menu_item", "A menu chord the page caught, pressed as the menu bar would."),
    at_once<&menu::offer_open_job, "offered">("offer_open_job",
                                              "Whether the showing screen offers the File menu's Open Job item."),
    at_once<&menu::show_inspector, "offered", "showing">(
        "show_inspector", "Whether the inspector item may be pressed, and whether it reads Hide or Show."),
    at_once<&drag_window>("drag_window", "Moves the window from a press on the page's own title bar."),
    at_once<&zoom_window>("zoom_window", "Maximises the window, or puts it back, from a double press on that bar."),
    async<&roster::download_roster, "job", "progress">(
        "download_roster", "Brings a listed job's people and codes onto this machine, sealed, and reads its mailbox once."),
    async<&roster::finish_job, "job", "control", "warned">(
        "finish_job", "Ends a job on this machine in the act its row was drawing; every refusal is an arm."),
    async<&roster::reopen_job, "job">("reopen_job", "Puts an ended job back on the list as one to shoot again."),
    async<&subjects::subjects, "job", "asked">("subjects", "A job's names for the question, read once per screen and then answered from memory."),
    async<&subjects::reread_subjects, "job", "asked">("reread_subjects", "A job's names read again from disk for the question."),
    async<&subjects::subject_timeline, "job", "subject", "order">(
        "subject_timeline", "One person's log over the held names; empty where the job's names are not held."),
    at_once<&hour_cycle>("hour_cycle", "Which way this machine is set to draw a clock."),
    at_once<&standing::app_icon>("app_icon", "The kept app icon choice, or null where the kept text names none."),
    at_once<&app_icons>("app_icons", "The icons shipped, in the order the settings window offers them."),
    async<&standing::choose_app_icon, "choice">(
        "choose_app_icon", "Keeps the icon choice and draws it on every open window, or neither."),
    at_once<&keep_awake>("keep_awake",
                         "Whether the computer is kept awake while photos upload, as this process holds it (read from "
                         "its file once, at launch)."),
    at_once<&choose_keep_awake, "keep_awake">(
        "choose_keep_awake",
        "Keeps the choice for the next launch and holds it from now on, a running upload included, or neither where "
        "the file could not be written."),
    at_once<&standing::tile_size>("tile_size", "The photo tile size kept for every job, as a percentage (100 to 300)."),
    at_once<&standing::choose_tile_size, "percent">(
        "choose_tile_size", "Keeps the tile size for later launches and answers it held to 100..300, kept or not."),
    at_once<&standing::welcome_owed>("welcome_owed", "Whether the welcome greets this user at this launch."),
    at_once<&standing::welcome_continued>("welcome_continued", "Notes that the welcome was continued; a failure is dropped."),
    at_once<&standing::tips>("tips", "Whether tips are shown and which have retired."),
    at_once<&standing::retire_tip, "tip">("retire_tip", "Retires the tip for good and answers what is kept now."),
    at_once<&guide_state>("guide", "Where this machine stands with practice, for the job list's offer."),
    at_once<&decline_practice>("decline_practice",
                               "Notes that the job list's offer of practice was dismissed without opening it."),
    at_once<&open_practice>("open_practice", "Opens the practice photo day in its own window, or brings it forward."),
    at_once<&menu::offer_tile_zoom, "larger", "smaller">("offer_tile_zoom", "Whether the tiles can grow, and shrink."),
    async<&group_by::group_by, "job">("group_by", "The grouping kept for the job under the signed-in account, or null."),
    async<&group_by::choose_group_by, "job", "field">("choose_group_by", "Keeps the job's grouping, or removes it for null."),
    at_once<&menu::offer_group_by, "choices", "chosen">(
        "offer_group_by", "The names screen's grouping choices for View → Group By, and the one chosen."),
    at_once<&menu::offer_flags, "offer">("offer_flags", "The Flag rows for the selected card, or null to withdraw them."),
    at_once<&menu::offer_photos, "offer">("offer_photos", "What the Photos items may do with the photos picked now."),
    async<&subjects::close_subjects>("close_subjects", "Lets the held names go; the next question reads from disk."),
    at_once<&signin::normalize_login, "raw">("normalize_login", "The login as the sign-in will use it."),
    async<&folders::choose_folder, "job", "warned">(
        "choose_folder", "Shows the system's folder picker and binds what was picked as a drop would."),
    async<&folders::bind_folder, "job", "paths", "warned">(
        "bind_folder", "Binds the dropped folders to the job, in turn; answers the job's scan state or why not."),
    async<&folders::source_folders, "job">("source_folders", "The Photo Folders sheet's reading of the job."),
    async<&folders::remove_source_folder, "job", "path", "shown">(
        "remove_source_folder", "Takes one attached folder out of the job, confirmed from the reading with that print."),
    async<&folders::review_source_photo, "job", "source", "shown">(
        "review_source_photo", "Takes a changed copy off hold, as one more file of its photo or as a new photo."),
    async<&folders::open_source_folder, "job", "path">(
        "open_source_folder", "Opens an attached, reachable folder of the job in the file viewer."),
    async<&folders::unbind_folder, "job", "warned">(
        "unbind_folder", "Lets the job go of its folders and of everything read out of them."),
    async<&scan_cmd::scan, "job", "progress">(
        "scan", "Scans the job's folders under the machine's one slot, sending each step; answers how it ended."),
    at_once<&scan_cmd::pause_scan, "job">("pause_scan", "Asks the job's running scan to stop after the file in hand."),
    async<&scan_cmd::cancel_scan, "job", "warned">(
        "cancel_scan", "Asks the job's running scan to cancel, or ends its paused scan now."),
    async<&photos::photo_sheet, "job", "known", "parts">(
        "photo_sheet", "Where the job's scan stands, every photo with its filing, and the calibration section; "
                       "the sheet, or a part of its photos, left out where it is one of the digests the page holds."),
    async<&commit::commit_plan, "job">(
        "commit_plan", "What a commit of the job would write, take out and hold back, and what a put-back reaches."),
    async<&commit::commit_job, "job", "progress">(
        "commit_job", "Writes the job's access codes into its photos under the machine's one slot, sending each step."),
    async<&commit::restore_job, "job", "progress">(
        "restore_job", "Puts every photo the job's commits wrote back to its header before the first write."),
    async<&photos::calibration_candidates, "job", "body", "device", "at_ms", "whole_day">(
        "calibration_candidates", "The photos a camera body shot near a calibration pass, or on its whole day."),
    async<&photos::try_photo_as_calibration, "job", "photo">(
        "try_photo_as_calibration", "Puts a picked photo through the heavier screen reading and keeps what it read."),
    async<&photos::read_calibration_by_eye, "job", "photo", "device", "hh_mm_ss">(
        "read_calibration_by_eye", "Keeps a time read off a phone's screen by eye and answers the offset it gives."),
    async<&photos::designate_calibration_photo, "job", "photo">(
        "designate_calibration_photo", "Keeps a photo as a photo of the screen that gives no reading."),
    async<&photos::dismiss_screen, "job", "session">(
        "dismiss_screen", "Ends the hold a phone's screen puts on the cameras that photographed it."),
    async<&photos::move_photos, "job", "photos", "to">(
        "move_photos", "Files the photos under a person, a group or nobody, one decision line each."),
    async<&photos::confirm_photo, "job", "photo", "to">(
        "confirm_photo", "Keeps the photo under the person it is drawn under, as a confirmed decision."),
    async<&photos::undo_move, "job", "press">("undo_move", "Takes back one press of a move or a confirmation."),
    async<&photos::hide_photos, "job", "photos">("hide_photos", "Hides photos of the job, one line each."),
    async<&photos::unhide_photos, "job", "photos">("unhide_photos", "Shows hidden photos of the job again."),
    async<&photos::hidden_photos, "job">("hidden_photos", "The photos the job hides, those that read and those that did not."),
    async<&photos::photos_on_provider, "job", "photos">(
        "photos_on_provider", "How many of the photos the platform holds already, from the job's upload ledger."),
    async<&flag::set_flag, "job", "key", "flag", "raised">(
        "set_flag", "Raises or clears a mark on a person of the open names, in this machine's journal of the job."),
    async<&photos::set_calibration_photos, "job", "body", "device", "at_ms", "photos">(
        "set_calibration_photos", "Makes the photos a camera body's screen photos under a pass, reading the new ones."),
    async<&update::install_update>("install_update", "Downloads, verifies and puts in place the build the last check found, then restarts."),
    async<&upload::board::uploads>(
        "uploads",
        "One reading of the uploads: the signed-in login's queue, a row per job, another login's waiting queue, and "
        "this launch's start timing and album rereads."),
    async<&upload::stop_upload, "job", "press">(
        "stop_upload",
        "Stops the job's upload as the screen drew it, press being the press its row named; what was uploaded stays "
        "uploaded."),
    async<&upload::mark_fix_done, "job", "frame", "photo">(
        "mark_fix_done",
        "Records that every fix listed for the photo of frame in the job's upload was done; one-way."),
    async<&upload::mark_fixes_done, "job", "fixes">(
        "mark_fixes_done", "Marks every listed fix done in one write (Mark All as Fixed), asking nothing first."),
    async<&upload::clear_uploads>(
        "clear_uploads",
        "Clears every clearable row off the uploads popover (ended, or stopped by the photographer) and answers how "
        "many went; one in progress is passed over."),
    async<&upload::set_aside_upload_record, "job">(
        "set_aside_upload_record", "Renames a job's unreadable upload record beside itself, so the job is held no more."),
    async<&web::show_job_in_provider, "job">(
        "show_job_in_provider",
        "Opens the job's photos page of the platform's web app in the default browser; takes a job, never an address; "
        "answers whether the system took it."),
    async<&web::show_help_article, "article">(
        "show_help_article",
        "Opens an article of the platform's help in the default browser; takes the article, never an address; answers "
        "whether the system took it."),
    at_once<&upload::manual_upload_tool>("manual_upload_tool",
                                         "The platform's name for its own tool for uploading photos by hand."),
    at_once<&fix_menu_items>("fix_menu_items", "The photo platform web app's names for its two fixing items."),
    async<&upload::survey_upload, "job", "asked", "fresh", "progress">(
        "survey_upload", "Reads what an upload of the job would do under every album scheme, sending its progress."),
    at_once<&upload::stop_upload_survey, "job">(
        "stop_upload_survey", "Stops the survey of the job's upload that the operator asked for; answers at once."),
    async<&upload::upload_job, "job", "fields", "seen">(
        "upload_job", "Confirms what the sheet showed under one album scheme and queues the job's upload."),
    at_once<&upload::retry_uploads>("retry_uploads", "Sets the upload queue going again; answers at once."),
    async<&show_account>("show_account", "Opens the settings window, whose first section is the account."),
    async<&lid::has_lid>("has_lid", "Whether this machine has a lid, asked of the system once per process."),
};

constexpr bool name_less(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The table's positions ordered by name length, then by the name's bytes: made when the
// program is compiled, searched without allocating.
constexpr auto kByName = [] {
  std::array<std::uint16_t, std::size(kTable)> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint16_t>(i);
  std::sort(order.begin(), order.end(), [](std::uint16_t a, std::uint16_t b) { return name_less(kTable[a].name, kTable[b].name); });
  return order;
}();

constexpr bool names_unique() {
  for (std::size_t i = 1; i < kByName.size(); ++i)
    if (kTable[kByName[i - 1]].name == kTable[kByName[i]].name) return false;
  return true;
}
static_assert(names_unique(), "two commands share a name");

}  // namespace

std::span<const Command> command_table() { return kTable; }

const Command* find_command(std::string_view name) {
  auto it = std::lower_bound(kByName.begin(), kByName.end(), name,
                             [](std::uint16_t i, std::string_view n) { return name_less(kTable[i].name, n); });
  if (it == kByName.end() || kTable[*it].name != name) return nullptr;
  return &kTable[*it];
}

}  // namespace pexa_desktop
