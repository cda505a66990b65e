// The command table: what is declared matches the protocol's full list of commands (names,
// order, at once or async), names are found exactly, and every declaration describes itself.
#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "desktop/builder.hpp"
#include "desktop/dispatch.hpp"

namespace pexa_desktop {
namespace {

struct Known {
  std::string_view name;
  bool async;
};

// Every command of the protocol, in the order the page's bindings list them. A command is
// declared once its owner's body exists, so the table holds a part of this list, in order.
constexpr Known kProtocol[] = {
    {"device_noun", false},
    {"platform_nouns", false},
    {"provider_name", false},
    {"system_colors", true},
    {"window_in_front", false},
    {"system_symbol", true},
    {"diagnostics", true},
    {"session", true},
    {"restore_session", true},
    {"sign_in", true},
    {"renew_if_due", true},
    {"refresh_directory", true},
    {"sign_out", true},
    {"jobs", true},
    {"restore_jobs", true},
    {"refresh_jobs", true},
    {"holdings", true},
    {"peer_files", true},
    {"select_job", true},
    {"popup_job_menu", true},
    {"popup_menu", true},
    {"quick_look", true},
    {"offer_quick_look", false},
    {"offer_search", false},
    {"press_menu_item", true},
    {"offer_open_job", false},
    {"show_inspector", false},
    {"drag_window", false},
    {"zoom_window", false},
    {"download_roster", true},
    {"finish_job", true},
    {"reopen_job", true},
    {"subjects", true},
    {"reread_subjects", true},
    {"subject_timeline", true},
    {"hour_cycle", false},
    {"app_icon", false},
    {"app_icons", false},
    {"choose_app_icon", true},
    {"keep_awake", false},
    {"choose_keep_awake", false},
    {"tile_size", false},
    {"choose_tile_size", false},
    {"welcome_owed", false},
    {"welcome_continued", false},
    {"tips", false},
    {"retire_tip", false},
    {"guide", false},
    {"decline_practice", false},
    {"open_practice", false},
    {"offer_tile_zoom", false},
    {"group_by", true},
    {"choose_group_by", true},
    {"offer_group_by", false},
    {"offer_flags", false},
    {"offer_photos", false},
    {"close_subjects", true},
    {"normalize_login", false},
    {"choose_folder", true},
    {"bind_folder", true},
    {"source_folders", true},
    {"remove_source_folder", true},
    {"review_source_photo", true},
    {"open_source_folder", true},
    {"unbind_folder", true},
    {"scan", true},
    {"pause_scan", false},
    {"cancel_scan", true},
    {"photo_sheet", true},
    {"commit_plan", true},
    {"commit_job", true},
    {"restore_job", true},
    {"calibration_candidates", true},
    {"try_photo_as_calibration", true},
    {"read_calibration_by_eye", true},
    {"designate_calibration_photo", true},
    {"dismiss_screen", true},
    {"move_photos", true},
    {"confirm_photo", true},
    {"undo_move", true},
    {"hide_photos", true},
    {"unhide_photos", true},
    {"hidden_photos", true},
    {"photos_on_provider", true},
    {"set_flag", true},
    {"set_calibration_photos", true},
    {"install_update", true},
    {"uploads", true},
    {"stop_upload", true},
    {"mark_fix_done", true},
    {"mark_fixes_done", true},
    {"clear_uploads", true},
    {"set_aside_upload_record", true},
    {"show_job_in_provider", true},
    {"show_help_article", true},
    {"manual_upload_tool", false},
    {"fix_menu_items", false},
    {"survey_upload", true},
    {"stop_upload_survey", false},
    {"upload_job", true},
    {"retry_uploads", false},
    {"show_account", true},
    {"has_lid", true},
};

TEST(CommandTable, HoldsAnOrderedPartOfTheProtocolWithItsRunModes) {
  ASSERT_EQ(std::size(kProtocol), 103u);
  std::size_t at = 0;
  for (const Command& c : command_table()) {
    while (at < std::size(kProtocol) && kProtocol[at].name != c.name) ++at;
    ASSERT_LT(at, std::size(kProtocol)) << c.name << " is not a command of the protocol, or is out of order";
    EXPECT_EQ(c.async, kProtocol[at].async) << c.name;
    EXPECT_FALSE(c.doc.empty()) << c.name;
    EXPECT_EQ(c.async, c.run_async != nullptr) << c.name;
    EXPECT_EQ(!c.async, c.run_now != nullptr) << c.name;
  }
  // The bridge's own commands are always there.
  for (std::string_view name : {"offer_quick_look", "app_icons", "guide"}) EXPECT_NE(find_command(name), nullptr) << name;
}

TEST(CommandTable, FindsNamesWholeAndCaseSensitively) {
  for (const Command& c : command_table()) EXPECT_EQ(find_command(c.name), &c);
  for (std::string_view miss : {"", "App_icons", "app_icons ", " guide", "guid", "guides", "designate_calibration_photo_x"})
    EXPECT_EQ(find_command(miss), nullptr) << "'" << miss << "'";
}

TEST(CommandTable, RegistryFollowsTheTableAndNamesArgumentsInCamelCase) {
  TypeCollection types;
  auto records = command_registry(types);
  ASSERT_EQ(records.size(), command_table().size());
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].name, command_table()[i].name);
  std::set<std::string> names;
  for (const auto& t : types.types()) EXPECT_TRUE(names.insert(t.name).second) << t.name << " described twice";

  EXPECT_EQ(camel_case("at_ms"), "atMs");
  EXPECT_EQ(camel_case("whole_day"), "wholeDay");
  EXPECT_EQ(camel_case("hh_mm_ss"), "hhMmSs");
  EXPECT_EQ(camel_case("point_size"), "pointSize");
  EXPECT_EQ(camel_case("keep_awake"), "keepAwake");
  EXPECT_EQ(camel_case("job"), "job");
}

TEST(CommandTable, BuilderDeclaresTheTwentyEventsTheConstantsAndFrameStatus) {
  Builder b = dto::builder();
  ASSERT_EQ(b.events.size(), 20u);
  EXPECT_EQ(b.events.front().name, "open-diagnostics");
  EXPECT_EQ(b.events.back().name, "guide-changed");
  std::set<std::string> events;
  for (const auto& e : b.events) {
    EXPECT_TRUE(events.insert(e.name).second) << e.name;
    EXPECT_EQ(e.payload.kind, TypeRef::Kind::Named) << e.name;
  }
  ASSERT_EQ(b.constants.size(), 8u);
  EXPECT_EQ(b.constants[0].first, "PRACTICE_EXIT");
  EXPECT_EQ(b.constants[7], (std::pair<std::string, std::string>{"QUICK_LOOK_ITEM", "quick-look"}));
  bool frame_status = false;
  for (const auto& t : b.types.types()) frame_status |= t.name == "FrameStatusDto";
  EXPECT_TRUE(frame_status);
}

}  // namespace
}  // namespace pexa_desktop
