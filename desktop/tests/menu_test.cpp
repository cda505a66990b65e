// The menu bar, the routing of its presses, the page's offers and the popup menus, over a
// shell without windows that keeps the one menu model and answers popups from a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>

#include "desktop/dispatch.hpp"
#include "desktop/events.hpp"
#include "desktop/folders.hpp"
#include "desktop/menu.hpp"
#include "desktop/popup.hpp"
#include "desktop/tests/fake_shell.hpp"

namespace pexa_desktop {
namespace {

using namespace std::chrono_literals;
using pexa_platform::MenuNode;
using pexa_platform::PopupOutcome;
using pexa_platform::PopupRow;
using testing::Answer;
using testing::TestCall;

class MenuShell : public testing::FakeShell {
 public:
  std::vector<std::string> labels{"main"};
  std::string front = "main";
  std::vector<std::pair<std::string, std::string>> scripts;
  std::vector<std::string> opened;
  std::optional<double> zoom = 1.0;
  int quits = 0;
  struct Shown {
    std::vector<PopupRow> rows;
    int x = 0, y = 0;
  };
  std::vector<Shown> shown;
  std::deque<PopupOutcome> outcomes;

  std::vector<std::string> window_labels() const override { return labels; }
  bool window_active(std::string_view label) const override { return label == front; }
  bool eval_script(std::string_view window, const std::string& script) override {
    scripts.emplace_back(window, script);
    return true;
  }
  void open_window(const pexa_platform::WindowSpec& shape) override {
    opened.push_back(shape.label);
    if (std::find(labels.begin(), labels.end(), shape.label) == labels.end()) labels.push_back(shape.label);
  }
  bool focus_window(std::string_view) override { return true; }
  void quit(int) override { ++quits; }
  std::optional<double> page_zoom(std::string_view) const override { return zoom; }
  PopupOutcome popup(std::string_view, const std::vector<PopupRow>& rows, int x, int y) override {
    shown.push_back({rows, x, y});
    if (outcomes.empty()) return pexa_platform::PopupDismissed{};
    PopupOutcome o = outcomes.front();
    outcomes.pop_front();
    return o;
  }
};

struct MenuTest : ::testing::Test {
  MenuShell shell;
  Runtime runtime{1, 1};
  App app{shell, runtime, std::nullopt};

  void SetUp() override {
    mount_events(app);
    ASSERT_EQ(menu::build_menu_bar(app), std::nullopt);
  }
  void TearDown() override { runtime.stop(); }

  Answer call(std::string command, std::string body, std::string window = "main") {
    TestCall t = TestCall::make(std::move(command), std::move(body), std::move(window));
    EXPECT_TRUE(fenced(app, t.call));
    auto answer = t.wait();
    EXPECT_TRUE(answer);
    return answer.value_or(Answer{});
  }
  MenuNode node(std::string_view id) { return *shell.menu().node(*shell.menu().find(id)); }
  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard lock(shell.mutex);
    return shell.events;
  }
  void clear() {
    std::lock_guard lock(shell.mutex);
    shell.events.clear();
    shell.forwarded.clear();
  }
  // The Group By check items' checked states, "None" first.
  std::vector<bool> ticks() {
    std::vector<bool> out;
    auto menu = app.state().get<menu::GroupByMenu>();
    for (auto h : menu->items) out.push_back(shell.menu().node(h)->checked);
    return out;
  }
  std::size_t group_items() { return app.state().get<menu::GroupByMenu>()->items.size(); }
  void wait_for_events(std::size_t n) {
    for (int i = 0; i < 500 && events().size() < n; ++i) std::this_thread::sleep_for(10ms);
  }
};

TEST(MenuLabels, TheAccessKeyFormOfEachPlainLabel) {
  const std::pair<std::string, std::string> cases[] = {
      {"Exit", "E&xit"},
      {"Learn", "&Learn"},
      {"Show Inspector", "Show Inspector"},
      {"Download", "Download"},
      {"Open Job...", "Open Job..."},
      {"Open Job…", "&Open Job…"},
      {"Select All", "Select &All"},
  };
  for (const auto& [plain, shown] : cases) EXPECT_EQ(menu::windows_label(plain), shown) << plain;
  // Every "&" is taken out before comparing; "&&" is no escape.
  const std::string_view group[] = {"&A&b", "&Ab"};
  EXPECT_EQ(menu::find_mnemonic_label("Ab", group), std::optional<std::string_view>("&A&b"));
  EXPECT_EQ(menu::find_mnemonic_label("A&b", group), std::nullopt);
}

TEST_F(MenuTest, TheBarStartsWithEveryItemInItsPlaceAndState) {
  EXPECT_EQ(shell.menu().dump(),
            "_File\n"
            "  _Open Job… [CmdOrCtrl+L] (disabled)\n"
            "  ---\n"
            "  _Preview Photo (disabled)\n"
            "  ---\n"
            "  _Settings… [CmdOrCtrl+,]\n"
            "  ---\n"
            "  E_xit\n"
            "_Edit\n"
            "  _Undo\n"
            "  _Redo\n"
            "  ---\n"
            "  Cu_t\n"
            "  _Copy\n"
            "  _Paste\n"
            "  Select _All\n"
            "  ---\n"
            "  S_earch [CmdOrCtrl+F] (disabled)\n"
            "_View\n"
            "  Show Inspector [CmdOrCtrl+I] (disabled)\n"
            "  ---\n"
            "  _Group By (disabled)\n"
            "  ---\n"
            "  Zoom _In [CmdOrCtrl+NumpadAdd] (disabled)\n"
            "  Zoom _Out [CmdOrCtrl+-] (disabled)\n"
            "  ---\n"
            "  Show _Hidden Photos (disabled)\n"
            "_Photos\n"
            "  _Hide [Delete] (disabled)\n"
            "  ---\n"
            "  _Move to… (disabled)\n"
            "  Remove _Name (disabled)\n"
            "_Names\n"
            "  _Flag (disabled)\n"
            "_Job\n"
            "  Download (disabled)\n"
            "  Re-open (disabled)\n"
            "  ---\n"
            "  Discard from this computer (disabled)\n"
            "_Window\n"
            "  _Minimize\n"
            "  ---\n"
            "  _Close\n"
            "_Help\n"
            "  _Learn Pexa\n"
            "    Show _Welcome Again\n"
            "    _Practice Photo Day…\n"
            "    ---\n"
            "    [x] Show _Tips\n"
            "    _Reset Tips\n"
            "  ---\n"
            "  _Diagnostics\n"
            "  ---\n"
            "  Check for _Updates…\n"
            "  _About Pexa\n");
}

TEST_F(MenuTest, GroupByPressesTickTheChoiceAndTellThePage) {
  call("offer_group_by", R"({"choices":["Grade","Teacher"],"chosen":null})");
  EXPECT_EQ(ticks(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(node("group-by:1").text, "Teacher");
  clear();
  shell.menu().press_id("group-by:1");
  EXPECT_EQ(ticks(), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{{"group-by", R"({"field":"Teacher"})"}}));
  for (std::string id : {"group-by:2", "group-by:", "group-by:-1", "group-by:1x", "group-by:99999999999999999999"}) {
    clear();
    menu::menu_pressed(app, id);
    EXPECT_TRUE(events().empty()) << id;
    EXPECT_EQ(ticks(), (std::vector<bool>{false, false, true})) << id;
  }
  menu::menu_pressed(app, "group-by:+0");
  EXPECT_EQ(ticks(), (std::vector<bool>{false, true, false}));
  clear();
  menu::menu_pressed(app, "group-by-none");
  EXPECT_EQ(ticks(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{{"group-by", R"({"field":null})"}}));
}

TEST_F(MenuTest, GroupByOffersRebuildOnlyWhenTheChoicesChange) {
  call("offer_group_by", R"({"choices":["Grade","Teacher"],"chosen":"Teacher"})");
  auto before = app.state().get<menu::GroupByMenu>()->items;
  call("offer_group_by", R"({"choices":["Grade","Teacher"],"chosen":"Grade"})");
  EXPECT_EQ(app.state().get<menu::GroupByMenu>()->items, before);
  EXPECT_EQ(ticks(), (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(shell.menu().node(app.state().get<menu::GroupByMenu>()->submenu)->enabled);
  // The same text twice: the first is ticked, and a press of the second ticks the first.
  call("offer_group_by", R"({"choices":["A","A"],"chosen":"A"})");
  EXPECT_EQ(ticks(), (std::vector<bool>{false, true, false}));
  menu::menu_pressed(app, "group-by:1");
  EXPECT_EQ(ticks(), (std::vector<bool>{false, true, false}));
  call("offer_group_by", R"({"choices":["A","B"],"chosen":"C"})");
  EXPECT_EQ(ticks(), (std::vector<bool>{false, false, false}));
  call("offer_group_by", R"({"choices":[]})");
  EXPECT_EQ(group_items(), 0u);
  EXPECT_FALSE(shell.menu().node(app.state().get<menu::GroupByMenu>()->submenu)->enabled);
  call("offer_group_by", R"({"choices":["Z"],"chosen":null})");
  EXPECT_EQ(node("group-by:0").text, "Z");
  // A roster's own words are drawn as written: an ampersand marks no access key.
  call("offer_group_by", R"({"choices":["Arts & Crafts","Year_1"],"chosen":null})");
  const std::string bar = shell.menu().dump();
  EXPECT_NE(bar.find("    [ ] Arts & Crafts\n"), std::string::npos) << bar;
  EXPECT_NE(bar.find("    [ ] Year__1\n"), std::string::npos) << bar;
  call("offer_flags", R"({"offer":{"job":7,"key":"k","rows":[{"flag":"absent","raised":true,"title":"In & out","enabled":true}]}})");
  EXPECT_NE(shell.menu().dump().find("    In & out\n"), std::string::npos) << shell.menu().dump();
}

TEST_F(MenuTest, ThePracticeWindowInFrontTakesThePagesPressesAndDimsPhotosAndFlags) {
  call("offer_search", R"({"offered":true})");
  call("offer_photos", R"({"offer":{"hide":true,"moveTo":true,"removeName":true,"showHidden":true}})");
  call("offer_flags", R"({"offer":{"job":7,"key":"k","rows":[{"flag":"absent","raised":true,"title":"Absent","enabled":true}]}})");
  EXPECT_TRUE(node("photos-hide").enabled);
  EXPECT_TRUE(node("flag-menu:Absent:1").enabled);
  shell.labels.push_back("practice");
  shell.front = "practice";
  menu::on_focus_changed(app);
  EXPECT_FALSE(node("photos-hide").enabled);
  EXPECT_FALSE(node("show-hidden").enabled);
  EXPECT_FALSE(node("flag-menu:Absent:1").enabled);
  clear();
  menu::menu_pressed(app, "search");
  menu::menu_pressed(app, "photos-hide");
  menu::menu_pressed(app, "flag-menu:Absent:1");
  EXPECT_EQ(shell.scripts,
            (std::vector<std::pair<std::string, std::string>>{{"practice", R"(window.pexaPracticeMenu?.("search");)"}}));
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(shell.forwarded.empty());
  // Another window in front: the items take the kept offers again, and the presses reach the main window.
  shell.front = "main";
  menu::on_focus_changed(app);
  EXPECT_TRUE(node("photos-hide").enabled);
  EXPECT_TRUE(node("flag-menu:Absent:1").enabled);
  menu::menu_pressed(app, "search");
  EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{{"search", "null"}}));
  EXPECT_EQ(shell.forwarded, std::vector<std::string>{"main"});
}

TEST_F(MenuTest, FlagPressesMatchOnlyEnabledRowsOfTheKeptOffer) {
  call("offer_flags", R"({"offer":{"job":7,"key":"k","rows":[
      {"flag":"absent","raised":true,"title":"Absent","enabled":false},
      {"flag":"needs-review","raised":false,"title":"No review needed","enabled":true}]}})");
  clear();
  menu::menu_pressed(app, "flag-menu:Absent:1");
  EXPECT_TRUE(events().empty());
  menu::menu_pressed(app, "flag-menu:NeedsReview:0");
  EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{
                          {"flag-from-menu", R"({"job":7,"key":"k","flag":"needs-review","raised":false})"}}));
  // The direction is spelled 1 or 0 and must be the row's: nothing else names the item.
  clear();
  for (const char* id : {"flag-menu:NeedsReview:false", "flag-menu:NeedsReview:true", "flag-menu:NeedsReview:1",
                         "flag-menu:NeedsReview", "flag-menu:needs-review:0", "flag-menu:NeedsReview:0:"})
    menu::menu_pressed(app, id);
  EXPECT_TRUE(events().empty());
  auto items = app.state().get<menu::FlagMenu>()->items;
  // New titles for the same flags and directions: the same items, retitled.
  call("offer_flags", R"({"offer":{"job":8,"key":"m","rows":[
      {"flag":"absent","raised":true,"title":"Absent!","enabled":true},
      {"flag":"needs-review","raised":false,"title":"Fine","enabled":true}]}})");
  EXPECT_EQ(app.state().get<menu::FlagMenu>()->items, items);
  EXPECT_EQ(node("flag-menu:Absent:1").text, "Absent!");
  // Absent now stands: its row clears, and the items are made again.
  call("offer_flags", R"({"offer":{"job":8,"key":"m","rows":[
      {"flag":"absent","raised":false,"title":"Here","enabled":true},
      {"flag":"needs-review","raised":false,"title":"Fine","enabled":true}]}})");
  EXPECT_NE(app.state().get<menu::FlagMenu>()->items, items);
  EXPECT_FALSE(shell.menu().find("flag-menu:Absent:1"));
  EXPECT_EQ(node("flag-menu:Absent:0").text, "Here");
  // A row may come as its four fields in order.
  call("offer_flags", R"({"offer":{"job":8,"key":"m","rows":[["absent",false,"Here too",true]]}})");
  EXPECT_EQ(node("flag-menu:Absent:0").text, "Here too");
  // A bad offer changes nothing; null withdraws every row and dims the submenu.
  EXPECT_FALSE(call("offer_flags", R"({"offer":{"job":8,"key":"m","rows":[{"flag":"absent","raised":false,"title":"x"}]}})").ok);
  EXPECT_EQ(node("flag-menu:Absent:0").text, "Here too");
  call("offer_flags", R"({"offer":null})");
  EXPECT_TRUE(app.state().get<menu::FlagMenu>()->items.empty());
  EXPECT_FALSE(shell.menu().node(app.state().get<menu::FlagMenu>()->submenu)->enabled);
}

// A row given a field twice, an unknown kind, rows that are no list or a short row are refused;
// a kind may come as an object holding its one name, and other keys are passed over.
TEST_F(MenuTest, FlagRowsReadStrictlyAndTakeAKindAsAnObjectToo) {
  EXPECT_FALSE(call("offer_flags", R"({"offer":{"job":8,"key":"m","rows":[{"flag":"absent","flag":"absent","raised":false,"title":"x","enabled":true}]}})").ok);
  EXPECT_FALSE(call("offer_flags", R"({"offer":{"job":8,"key":"m","rows":[{"flag":"sleepy","raised":false,"title":"x","enabled":true}]}})").ok);
  EXPECT_FALSE(call("offer_flags", R"({"offer":{"job":8,"key":"m","rows":{}}})").ok);
  EXPECT_FALSE(call("offer_flags", R"({"offer":{"job":8,"key":"m","rows":[["absent",false,"x"]]}})").ok);
  EXPECT_TRUE(call("offer_flags", R"({"offer":{"job":8,"key":"m","rows":[{"flag":{"eyes-closed":null},"raised":true,"title":"x","enabled":true,"other":1}]}})").ok);
  EXPECT_EQ(node("flag-menu:EyesClosed:1").text, "x");
}

TEST_F(MenuTest, ForwardedChordsPressOnlyTheirEnabledItems) {
  EXPECT_EQ(call("press_menu_item", R"({"id":"settings"})"), (Answer{true, "null"}));
  EXPECT_EQ(shell.opened, std::vector<std::string>{"settings"});
  for (std::string id : {"search", "quit", "show-hidden", "job-download"}) {
    clear();
    EXPECT_EQ(call("press_menu_item", R"({"id":")" + id + R"("})"), (Answer{true, "null"})) << id;
    EXPECT_TRUE(events().empty()) << id;
  }
  EXPECT_EQ(shell.quits, 0);
  EXPECT_FALSE(call("press_menu_item", R"({"id":3})").ok);
  call("offer_search", R"({"offered":true})");
  clear();
  call("press_menu_item", R"({"id":"search"})");
  EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{{"search", "null"}}));
}

TEST_F(MenuTest, OffersSetTheirItems) {
  call("show_inspector", R"({"offered":false,"showing":true})");
  EXPECT_EQ(node("inspector").text, "Hide Inspector");
  EXPECT_FALSE(node("inspector").enabled);
  call("offer_tile_zoom", R"({"larger":true,"smaller":false})");
  EXPECT_TRUE(node("zoom-in").enabled);
  EXPECT_FALSE(node("zoom-out").enabled);
  call("offer_open_job", R"({"offered":true})");
  EXPECT_TRUE(node("open-job").enabled);
  call("offer_quick_look", R"({"offered":true})");
  EXPECT_TRUE(node("quick-look").enabled);
  // An offer that lacks a field is refused and leaves the items as they were.
  call("offer_photos", R"({"offer":{"hide":true,"moveTo":false,"removeName":true,"showHidden":true}})");
  Answer refused = call("offer_photos", R"({"offer":{"hide":false,"moveTo":true,"removeName":false}})");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.json.find("showHidden"), std::string::npos) << refused.json;
  EXPECT_TRUE(node("photos-hide").enabled);
  EXPECT_FALSE(node("photos-move").enabled);
  EXPECT_EQ(call("fix_menu_items", "{}"),
            (Answer{true, "{\"movePhoto\":\"Move photo to\u2026\",\"addCode\":\"Add Access Code\u2026\"}"}));
}

TEST_F(MenuTest, TheJobItemsFollowTheRowOffer) {
  using Offer = pexa_jobs::roster::RowOffer;
  menu::apply_job_offer(app, Offer{Offer::Act::Finish, dto::CloseControlDto::Done});
  EXPECT_FALSE(node("job-download").enabled);
  EXPECT_FALSE(node("job-reopen").enabled);
  EXPECT_EQ(node("job-finish").text, "Done with this job");
  EXPECT_TRUE(node("job-finish").enabled);
  menu::apply_job_offer(app, Offer{Offer::Act::Download});
  EXPECT_TRUE(node("job-download").enabled);
  EXPECT_EQ(node("job-finish").text, "Discard from this computer");
  EXPECT_FALSE(node("job-finish").enabled);
  menu::apply_job_offer(app, std::nullopt);
  EXPECT_FALSE(node("job-download").enabled);
}

// ---- Popups ----

TEST(MenuEntries, ReadingRefusesWhatThePageNeverSends) {
  auto read = [](std::string text) { return Wire<std::vector<popup::MenuEntry>>::read(*json::parse(text)); };
  auto kind = read(R"([{"kind":"Item","id":"0","title":"A","enabled":true}])");
  ASSERT_FALSE(kind);
  for (std::string name : {"item", "separator", "header", "submenu"})
    EXPECT_NE(kind.error().message.find(name), std::string::npos) << kind.error().message;
  auto enabled = read(R"([{"kind":"item","id":"0","title":"A"}])");
  ASSERT_FALSE(enabled);
  EXPECT_NE(enabled.error().message.find("enabled"), std::string::npos);
  EXPECT_FALSE(read(R"([["item","0","A",true,null,null,null]])"));
  for (std::string bad : {R"([{"kind":"item","id":"a","title":3,"enabled":true}])",
                          R"([{"kind":"item","id":"a","title":"A","enabled":null}])",
                          R"([{"kind":"item","id":"a","title":"A","enabled":true,"checked":"yes"}])",
                          R"([{"kind":"header"}])", R"([{"kind":"submenu","title":"S","entries":{}}])", R"([3])",
                          R"([{"title":"x"}])", R"([{"kind":"submenu","title":"S","entries":[{"kind":"bad"}]}])"})
    EXPECT_FALSE(read(bad)) << bad;
  // A member given twice counts once, with its last value, at any depth.
  auto twice = read(R"([{"id":"a","title":"A","enabled":true,"kind":"item","id":"b"},
                        {"kind":"submenu","title":"S","entries":[{"kind":"item","id":"c","title":"C","enabled":true,"id":"d"}]}])");
  ASSERT_TRUE(twice) << twice.error().message;
  std::vector<std::string> ids;
  popup::native_rows(*twice, ids);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "d"}));
  auto fine = read(R"([{"kind":"separator","title":3},{"kind":"item","id":"0","title":"A","enabled":true,"checked":null}])");
  ASSERT_TRUE(fine) << fine.error().message;
  EXPECT_EQ(fine->at(0).kind, popup::MenuEntry::Kind::Separator);
  EXPECT_FALSE(fine->at(1).checked);
}

TEST(MenuEntries, ItemsAreNumberedDepthFirstAndSubtitlesGetARowOfTheirOwn) {
  auto entries = Wire<std::vector<popup::MenuEntry>>::read(*json::parse(R"([
      {"kind":"item","id":"a","title":"A & B","enabled":true,"subtitle":"why"},
      {"kind":"submenu","title":"S","checked":true,"entries":[
        {"kind":"item","id":"b","title":"B","enabled":false,"checked":true},
        {"kind":"header","title":"H"},
        {"kind":"item","id":"c","title":"C","enabled":true,"subtitle":""}]},
      {"kind":"item","id":"d","title":"D","enabled":true}])"));
  ASSERT_TRUE(entries);
  std::vector<std::string> ids;
  auto rows = popup::native_rows(*entries, ids);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d"}));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].title, "A & B");
  EXPECT_EQ(rows[0].command, 1u);
  EXPECT_EQ(rows[1].kind, PopupRow::Kind::Subtitle);
  EXPECT_EQ(rows[1].title, "why");
  EXPECT_TRUE(rows[2].checked);
  ASSERT_EQ(rows[2].rows.size(), 3u);
  EXPECT_EQ(rows[2].rows[0].command, 2u);
  EXPECT_TRUE(rows[2].rows[0].checked);
  EXPECT_FALSE(rows[2].rows[0].enabled);
  EXPECT_EQ(rows[2].rows[1].kind, PopupRow::Kind::Header);
  EXPECT_EQ(rows[2].rows[2].command, 3u);
  EXPECT_EQ(rows[3].command, 4u);
}

TEST(MenuEntries, ThePointIsScaledByThePagesZoom) {
  EXPECT_EQ(popup::view_point(100, 40, 1.5), (std::pair<int, int>{150, 60}));
  EXPECT_EQ(popup::view_point(100.5, 0, 1.0), (std::pair<int, int>{101, 0}));
  EXPECT_EQ(popup::view_point(-2.5, 7, 0.0), (std::pair<int, int>{-3, 7}));
  EXPECT_EQ(popup::view_point(std::nan(""), 1e12, std::nullopt), (std::pair<int, int>{0, 2147483647}));
}

constexpr const char* kTwoRows =
    R"({"entries":[{"kind":"item","id":"0","title":"A","enabled":true},
                   {"kind":"submenu","title":"S","entries":[{"kind":"item","id":"1.0","title":"B","enabled":true}]}],
        "x":100,"y":40})";

TEST_F(MenuTest, APopupAnswersTheChosenIdOrNothing) {
  shell.zoom = 1.5;
  shell.outcomes.push_back(pexa_platform::PopupChosen{2});
  EXPECT_EQ(call("popup_menu", kTwoRows), (Answer{true, "\"1.0\""}));
  ASSERT_EQ(shell.shown.size(), 1u);
  EXPECT_EQ(shell.shown[0].x, 150);
  EXPECT_EQ(shell.shown[0].y, 60);
  // Dismissed: nothing, and no fault.
  EXPECT_EQ(call("popup_menu", kTwoRows), (Answer{true, "null"}));
  EXPECT_EQ(popup::last_fault(app), std::nullopt);
  // A window not in front: nothing at once, nothing shown.
  shell.front = "settings";
  EXPECT_EQ(call("popup_menu", kTwoRows), (Answer{true, "null"}));
  EXPECT_EQ(shell.shown.size(), 2u);
  shell.front = "main";
  // A second popup while one is up: nothing, and its failure kept.
  shell.outcomes.push_back(pexa_platform::PopupFailed{"another popup menu is already up"});
  EXPECT_EQ(call("popup_menu", kTwoRows), (Answer{true, "null"}));
  EXPECT_EQ(popup::last_fault(app), "a popup menu: another popup menu is already up");
  // It is the scans' last fault, which Diagnostics shows.
  EXPECT_EQ(folders::scans_state(app)->fault(), "a popup menu: another popup menu is already up");
  EXPECT_FALSE(call("popup_menu", R"({"entries":[{"kind":"Item"}],"x":1,"y":2})").ok);
}

TEST_F(MenuTest, TheJobPopupShowsTheJobItemsAndSendsTheChoiceAsTheAct) {
  EXPECT_EQ(call("popup_job_menu", R"({"job":5,"x":10,"y":20})"), (Answer{true, "null"}));
  ASSERT_EQ(shell.shown.size(), 1u);
  const auto& rows = shell.shown[0].rows;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, "job-download");
  EXPECT_EQ(rows[2].title, "Discard from this computer");
  for (const auto& r : rows) EXPECT_FALSE(r.enabled);
  shell.labels = {"settings"};
  EXPECT_EQ(call("popup_job_menu", R"({"job":5,"x":10,"y":20})"), (Answer{true, "null"}));
  EXPECT_EQ(shell.shown.size(), 1u);
  EXPECT_FALSE(call("popup_job_menu", R"({"job":"5","x":10,"y":20})").ok);
}

}  // namespace
}  // namespace pexa_desktop

namespace pexa_desktop {
namespace {
using Ev = std::vector<std::pair<std::string, std::string>>;

TEST_F(MenuTest, PressesBringTheMainWindowForwardBeforeTheirEvent) {
  const std::pair<std::string, Ev> cases[] = {
      {"diagnostics", {{"open-diagnostics", "null"}}},
      {"show-welcome", {{"show-welcome", "null"}}},
      {"quick-look", {{"quick-look", "null"}}},
      {"zoom-out", {{"tile-zoom", R"({"larger":false})"}}},
      {"inspector", {{"toggle-inspector", "null"}}},
      {"show-hidden", {{"photos-menu-pressed", R"({"act":"showHidden"})"}}},
      {"photos-move", {{"photos-menu-pressed", R"({"act":"moveTo"})"}}},
  };
  for (const auto& [id, sent] : cases) {
    clear();
    menu::menu_pressed(app, id);
    EXPECT_EQ(events(), sent) << id;
    EXPECT_EQ(shell.forwarded, std::vector<std::string>{"main"}) << id;
  }
  // A Job item with no job selected: the main window comes forward and nothing is said.
  clear();
  menu::menu_pressed(app, "job-download");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(shell.forwarded, std::vector<std::string>{"main"});
  // No item of that name: nothing at all.
  clear();
  for (std::string id : {"nothing-at-all", "flag-menu:", "group-by"}) menu::menu_pressed(app, id);
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(shell.forwarded.empty());
}

TEST_F(MenuTest, ThePracticeWindowInFrontIsHandedTheItemsItAnswers) {
  call("offer_group_by", R"({"choices":["Grade","Teacher"],"chosen":null})");
  shell.labels.push_back("practice");
  shell.front = "practice";
  menu::on_focus_changed(app);
  clear();
  const std::vector<std::string> handed = {"zoom-in",      "zoom-out",   "open-job",   "inspector",
                                           "quick-look",   "job-download", "job-reopen", "job-finish",
                                           "group-by-none", "group-by:",  "group-by:7", "group-by:x"};
  std::vector<std::pair<std::string, std::string>> scripts;
  for (const std::string& id : handed) {
    menu::menu_pressed(app, id);
    scripts.emplace_back("practice", "window.pexaPracticeMenu?.(\"" + id + "\");");
  }
  EXPECT_EQ(shell.scripts, scripts);
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(shell.forwarded.empty());
  EXPECT_EQ(ticks(), (std::vector<bool>{true, false, false}));
  // The rest act as usual, the main window coming forward over the practice window.
  shell.scripts.clear();
  menu::menu_pressed(app, "diagnostics");
  menu::menu_pressed(app, "show-welcome");
  EXPECT_EQ(events(), (Ev{{"open-diagnostics", "null"}, {"show-welcome", "null"}}));
  EXPECT_EQ(shell.forwarded, (std::vector<std::string>{"main", "main"}));
  EXPECT_TRUE(shell.scripts.empty());
}

}  // namespace
}  // namespace pexa_desktop
