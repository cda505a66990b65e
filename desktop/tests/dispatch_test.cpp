// The road of one call: the practice window's refusal, names no command bears, argument
// reading with its exact refusal texts, replies, channels, and the bridge's own commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/crypto.hpp"
#include "core/result.hpp"
#include "desktop/dispatch.hpp"
#include "desktop/dto.hpp"
#include "desktop/menu.hpp"
#include "desktop/tests/fake_shell.hpp"
#include "platform/file.hpp"

namespace pexa_desktop {
namespace {

using testing::Answer;
using testing::FakeShell;
using testing::TestCall;

// ---- Commands that exist only here, declared the way the table declares its own ----

std::int64_t echo_job(const Invoke&, dto::JobKey job) { return job.id; }
std::uint16_t echo_percent(const Invoke&, std::uint16_t percent) { return percent; }
bool echo_flag(const Invoke&, bool offered) { return offered; }
std::optional<std::string> echo_field(const Invoke&, dto::JobKey, std::optional<std::string> field) { return field; }
std::int64_t echo_at(const Invoke&, dto::Instant at_ms, bool whole_day) { return whole_day ? at_ms.ms : -at_ms.ms; }
std::vector<std::string> echo_groups(const Invoke&, std::vector<dto::GroupDto> within) {
  std::vector<std::string> read;
  for (const auto& g : within) read.push_back(g.field + "=" + g.value);
  return read;
}
dto::CloseControlDto echo_control(const Invoke&, dto::CloseControlDto control) { return control; }

std::atomic<int> ran{0};
std::uint32_t count_up(const Invoke&, dto::JobKey, Channel<std::uint32_t> progress) {
  ++ran;
  for (std::uint32_t i = 0; i < 3; ++i) progress.send(i * 10);
  return 3;
}
std::string bad_text(const Invoke&) { return "\xff\xfe"; }
std::string throws(const Invoke&) { throw std::runtime_error("broken"); }
pexa_core::Result<std::string, std::string> fails(const Invoke&, bool fail) {
  if (fail) return pexa_core::err(std::string("could not"));
  return std::string("done");
}
Task<std::string> awaits(const Invoke& ctx, dto::JobKey job) {
  std::function<std::string()> work = [job] { return std::to_string(job.id * 2); };
  std::string where = co_await ctx.app.runtime().blocking(std::move(work));
  co_return where;
}
std::string runs_on_worker(const Invoke&, dto::JobKey job) { return "worker " + std::to_string(job.id); }

constexpr Command kJob = at_once<&echo_job, "job">("pause_scan", "test");
constexpr Command kPercent = at_once<&echo_percent, "percent">("choose_tile_size", "test");
constexpr Command kFlag = at_once<&echo_flag, "offered">("offer_search", "test");
constexpr Command kField = at_once<&echo_field, "job", "field">("choose_group_by", "test");
constexpr Command kAt = at_once<&echo_at, "at_ms", "whole_day">("calibration_candidates", "test");
constexpr Command kGroups = at_once<&echo_groups, "within">("groups", "test");
constexpr Command kControl = at_once<&echo_control, "control">("finish_job", "test");
constexpr Command kCount = async<&count_up, "job", "progress">("scan", "test");
constexpr Command kBadText = at_once<&bad_text>("bad_text", "test");
constexpr Command kThrows = async<&throws>("throws", "test");
constexpr Command kFails = async<&fails, "fail">("source_folders", "test");
constexpr Command kAwaits = async<&awaits, "job">("awaits", "test");
constexpr Command kWorker = async<&runs_on_worker, "job">("worker", "test");

class Dispatch : public ::testing::Test {
 protected:
  FakeShell shell;
  Runtime runtime{2, 2};
  App app{shell, runtime, std::nullopt};

  // Runs one call through the command the way the dispatcher would.
  Answer call(const Command& c, std::string body, pexa_platform::Call::Payload payload = pexa_platform::Call::Payload::Json) {
    TestCall t = TestCall::make(std::string(c.name), std::move(body), "main", payload);
    if (c.async) runtime.spawn(c.run_async(app, std::move(t.call)));
    else c.run_now(app, t.call);
    auto a = t.wait();
    EXPECT_TRUE(a.has_value()) << c.name << " never answered";
    return a.value_or(Answer{});
  }
};

Answer ok(std::string json) { return {true, std::move(json)}; }
Answer refused(std::string text) { return {false, json::compact(json::Ordered(std::move(text)))}; }

TEST_F(Dispatch, ReadsArgumentsAndRefusesWithExactTexts) {
  struct Case {
    const Command* command;
    std::string body;
    Answer expected;
  };
  const Case cases[] = {
      {&kJob, R"({"job":-5})", ok("-5")},
      {&kJob, R"({"job":9223372036854775807})", ok("9223372036854775807")},
      {&kJob, R"({"job":-9223372036854775808})", ok("-9223372036854775808")},
      {&kJob, R"({"job":1.5})",
       refused("invalid args `job` for command `pause_scan`: invalid type: floating point `1.5`, expected i64")},
      {&kJob, R"({"job":9223372036854775808})",
       refused("invalid args `job` for command `pause_scan`: invalid value: integer `9223372036854775808`, expected i64")},
      {&kJob, R"({"job":"17"})",
       refused("invalid args `job` for command `pause_scan`: invalid type: string \"17\", expected i64")},
      {&kJob, R"({"job":null})", refused("invalid args `job` for command `pause_scan`: invalid type: null, expected i64")},
      {&kJob, R"({})", refused("invalid args `job` for command `pause_scan`: command pause_scan missing required key job")},
      {&kJob, R"([5])", refused("invalid args `job` for command `pause_scan`: command pause_scan missing required key job")},
      {&kJob, "", refused("invalid args `job` for command `pause_scan`: command pause_scan missing required key job")},
      {&kJob, R"({"job":7,"extra":true})", ok("7")},
      {&kPercent, R"({"percent":0})", ok("0")},
      {&kPercent, R"({"percent":65535})", ok("65535")},
      {&kPercent, R"({"percent":65536})",
       refused("invalid args `percent` for command `choose_tile_size`: invalid value: integer `65536`, expected u16")},
      {&kPercent, R"({"percent":-1})",
       refused("invalid args `percent` for command `choose_tile_size`: invalid value: integer `-1`, expected u16")},
      {&kPercent, R"({"percent":2.5})",
       refused("invalid args `percent` for command `choose_tile_size`: invalid type: floating point `2.5`, expected u16")},
      {&kFlag, R"({"offered":true})", ok("true")},
      {&kFlag, R"({"offered":"yes"})",
       refused("invalid args `offered` for command `offer_search`: invalid type: string \"yes\", expected a boolean")},
      {&kField, R"({"job":1})", ok("null")},
      {&kField, R"({"job":1,"field":null})", ok("null")},
      {&kField, R"({"job":1,"field":"Class"})", ok("\"Class\"")},
      {&kField, R"({"job":1,"field":4})",
       refused("invalid args `field` for command `choose_group_by`: invalid type: integer `4`, expected a string")},
      // The first argument that fails ends the call.
      {&kField, R"({"job":"x","field":4})",
       refused("invalid args `job` for command `choose_group_by`: invalid type: string \"x\", expected i64")},
      {&kAt, R"({"atMs":12,"wholeDay":true})", ok("12")},
      {&kAt, R"({"at_ms":12,"wholeDay":true})",
       refused("invalid args `atMs` for command `calibration_candidates`: command calibration_candidates missing "
               "required key atMs")},
      {&kGroups, R"({"within":[{"field":"Class","value":"4b","x":1},["Year","9"]]})",
       ok(R"(["Class=4b","Year=9"])")},
      {&kGroups, R"({"within":[{"field":"Class"}]})",
       refused("invalid args `within` for command `groups`: missing field `value`")},
      {&kGroups, R"({"within":[{"field":"Class","field":"Year","value":"1"}]})",
       refused("invalid args `within` for command `groups`: duplicate field `field`")},
      {&kControl, R"({"control":"remove-from-device"})", ok("\"remove-from-device\"")},
      {&kControl, R"({"control":"Done"})",
       refused("invalid args `control` for command `finish_job`: unknown variant `Done`, expected `remove-from-device` "
               "or `done`")},
      {&kControl, R"({"control":"remove_from_device"})",
       refused("invalid args `control` for command `finish_job`: unknown variant `remove_from_device`, expected "
               "`remove-from-device` or `done`")},
      {&kBadText, "{}", refused("JSON error: a text is not valid UTF-8")},
      {&kFails, R"({"fail":false})", ok("\"done\"")},
      {&kFails, R"({"fail":true})", refused("could not")},
      {&kThrows, "{}", refused("the command failed")},
      {&kAwaits, R"({"job":21})", ok("\"42\"")},
  };
  for (const Case& c : cases) {
    Answer got = call(*c.command, c.body);
    EXPECT_EQ(got, c.expected) << c.command->name << " " << c.body << " answered " << got.json;
  }
}

TEST_F(Dispatch, RawBytesPayloadIsRefusedForTheFirstArgument) {
  EXPECT_EQ(call(kJob, "\x01\x02", pexa_platform::Call::Payload::Bytes),
            refused("invalid args `job` for command `pause_scan`: command pause_scan expected a value for key job but "
                    "the IPC call used a bytes payload"));
}

TEST_F(Dispatch, ChannelArgumentsAreReadAndCarryTheirValuesInOrder) {
  ran = 0;
  EXPECT_EQ(call(kCount, R"({"job":1,"progress":5})"),
            refused("invalid args `progress` for command `scan`: invalid type: integer `5`, expected a string"));
  EXPECT_EQ(call(kCount, R"({"job":1,"progress":"__CHANNEL__:"})"),
            refused("invalid channel value `__CHANNEL__:`, expected a string in the `__CHANNEL__:ID` format"));
  EXPECT_EQ(call(kCount, R"({"job":1,"progress":"__CHANNEL__:12x"})"),
            refused("invalid channel value `__CHANNEL__:12x`, expected a string in the `__CHANNEL__:ID` format"));
  // A job refused first: the channel receives nothing and the body does not run.
  EXPECT_EQ(call(kCount, R"({"job":"1","progress":"__CHANNEL__:7"})"),
            refused("invalid args `job` for command `scan`: invalid type: string \"1\", expected i64"));
  EXPECT_EQ(ran.load(), 0);
  EXPECT_TRUE(shell.sent.empty());

  EXPECT_EQ(call(kCount, R"({"job":1,"progress":"__CHANNEL__:4294967295"})"), ok("3"));
  EXPECT_EQ(ran.load(), 1);
  std::lock_guard lock(shell.mutex);
  ASSERT_EQ(shell.sent.size(), 4u);
  const char* expected[] = {R"({"message":0,"index":0})", R"({"message":10,"index":1})", R"({"message":20,"index":2})",
                            R"({"end":true,"index":3})"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(shell.sent[i].window, "main");
    EXPECT_EQ(shell.sent[i].channel, 4294967295u);
    EXPECT_EQ(shell.sent[i].message, expected[i]);
  }
}

TEST_F(Dispatch, AsyncBodiesRunOnTheRuntimeAndReplyFromThere) {
  EXPECT_EQ(call(kWorker, R"({"job":3})"), ok("\"worker 3\""));
  // Many calls at once all get their own answer.
  std::vector<TestCall> calls;
  for (int i = 0; i < 50; ++i) {
    calls.push_back(TestCall::make("worker", "{\"job\":" + std::to_string(i) + "}"));
    runtime.spawn(kWorker.run_async(app, std::move(calls.back().call)));
  }
  for (int i = 0; i < 50; ++i) EXPECT_EQ(calls[i].wait(), ok("\"worker " + std::to_string(i) + "\""));
}

TEST_F(Dispatch, PracticeWindowReachesNoCommand) {
  for (std::string name : {"jobs", "app_icons", "", "no_such_command"}) {
    TestCall t = TestCall::make(name, "{}", "practice");
    EXPECT_TRUE(fenced(app, t.call)) << name;
    EXPECT_EQ(t.wait(), refused("practice reaches no command")) << name;
  }
}

TEST_F(Dispatch, UnknownNamesAreLeftToTheShell) {
  for (std::string name : {"", "App_icons", "app_icons ", "nope"}) {
    for (std::string window : {"main", "settings"}) {
      TestCall t = TestCall::make(name, "{}", window);
      EXPECT_FALSE(fenced(app, t.call)) << "'" << name << "'";
      EXPECT_FALSE(t.call.reply.answered());
    }
  }
  EXPECT_EQ(pexa_platform::command_not_found(""), "\"Command  not found\"");
  EXPECT_EQ(pexa_platform::command_not_found("app_icons "), "\"Command app_icons  not found\"");
}

TEST_F(Dispatch, AnUnansweredReplyStillAnswers) {
  std::optional<Answer> got;
  {
    TestCall t = TestCall::make("x", "{}");
    auto answer = t.answer;
    t = TestCall{};
    got = answer.wait_for(std::chrono::seconds(1)) == std::future_status::ready ? std::optional(answer.get()) : std::nullopt;
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Answer{false, std::string(pexa_platform::CallReply::unanswered_text)}));
}

// ---- A call's text is not kept: the sign-in's password crosses here ----

std::string typed(const Invoke&, std::string username, pexa_core::crypto::SecretBytes password) {
  return username + ":" + password.bytes();
}
constexpr Command kTypedNow = at_once<&typed, "username", "password">("normalize_login", "test");
constexpr Command kTypedLater = async<&typed, "username", "password">("sign_in", "test");

bool zeroed(const char* p, std::size_t n) { return std::all_of(p, p + n, [](char c) { return c == 0; }); }

// A text that was wiped in place: empty, and zeros over the whole buffer it keeps.
bool wiped(const std::string& s) { return s.empty() && zeroed(s.data(), s.capacity()); }

// Counts the texts of a value (strings, member names, number texts), and those not wiped.
void count_texts(const json::Value& v, std::size_t& texts, std::size_t& kept) {
  for (const std::string* s : {&v.string, &v.raw}) {
    ++texts;
    if (!wiped(*s)) ++kept;
  }
  for (const json::Value& item : v.items) count_texts(item, texts, kept);
  for (const auto& [name, member] : v.members) {
    ++texts;
    if (!wiped(name)) ++kept;
    count_texts(member, texts, kept);
  }
}

// What the probe saw as each call's arguments were let go.
struct Released {
  const char* body;
  bool body_wiped;
  std::size_t texts;
  std::size_t kept;
};
std::mutex released_mutex;
std::vector<Released> released;
const char* watched_body = nullptr;
std::size_t watched_capacity = 0;

void probe(const CallArgs& args) {
  Released r{args.call.body.data(), false, 0, 0};
  // The body's own buffer, still held by the call: zeros where the text was.
  r.body_wiped = args.call.body.empty() && r.body == watched_body && zeroed(r.body, watched_capacity);
  count_texts(args.payload, r.texts, r.kept);
  std::lock_guard lock(released_mutex);
  released.push_back(r);
}

TEST_F(Dispatch, ACallsBodyAndArgumentsAreWipedOnceRead) {
  CallArgs::on_release = &probe;
  struct Restore {
    ~Restore() { CallArgs::on_release = nullptr; }
  } restore;

  const std::string password = "correct horse battery staple";
  for (const std::string& secret : {password, std::string("pw")}) {
    for (const Command* c : {&kTypedNow, &kTypedLater}) {
      released.clear();
      TestCall t = TestCall::make(std::string(c->name), R"({"username":"ada@example.com","password":")" + secret +
                                                            R"(","extra":[1.50,{"k":"v"}]})");
      watched_body = t.call.body.data();
      watched_capacity = t.call.body.capacity();
      if (c->async) runtime.spawn(c->run_async(app, std::move(t.call)));
      else c->run_now(app, t.call);
      EXPECT_EQ(t.wait(), ok("\"ada@example.com:" + secret + "\"")) << c->name;

      std::lock_guard lock(released_mutex);
      ASSERT_EQ(released.size(), 1u) << c->name;
      EXPECT_TRUE(released[0].body_wiped) << c->name << ": the body's buffer still holds text";
      // Every text of the parsed arguments was there to see: two for each of the seven values
      // (the root, three members, the list's two items, the inner member) and the four names.
      EXPECT_EQ(released[0].texts, 18u) << c->name;
      EXPECT_EQ(released[0].kept, 0u) << c->name << ": texts of the arguments were kept";
    }
  }

  // A body that is no JSON, or that a refusal ends early, is wiped all the same.
  for (std::string body : {R"({"username":"ada","password":"secret)", R"({"username":7,"password":"secret"})"}) {
    released.clear();
    TestCall t = TestCall::make("normalize_login", body);
    watched_body = t.call.body.data();
    watched_capacity = t.call.body.capacity();
    kTypedNow.run_now(app, t.call);
    ASSERT_TRUE(t.wait().has_value());
    std::lock_guard lock(released_mutex);
    ASSERT_EQ(released.size(), 1u) << body;
    EXPECT_TRUE(released[0].body_wiped) << body;
    EXPECT_EQ(released[0].kept, 0u) << body;
  }
}

TEST_F(Dispatch, TheShellsCopyOfABodyIsWipedWhateverBecameOfTheCall) {
  const std::string body = R"({"username":"ada@example.com","password":"correct horse battery staple"})";
  struct Case {
    std::string window;
    std::string command;
  };
  // The practice window's refusal, a name no command bears, an at-once and an async command.
  for (const Case& c : {Case{"practice", "sign_in"}, Case{"main", "no_such_command"}, Case{"main", "normalize_login"},
                        Case{"main", "sign_in"}}) {
    TestCall t = TestCall::make(c.command, body, c.window);
    const char* buffer = t.call.body.data();
    const std::size_t capacity = t.call.body.capacity();
    (void)fenced(app, t.call);
    EXPECT_TRUE(t.call.body.empty()) << c.window << " " << c.command;
    // An async call took the buffer with it; otherwise the call still holds it, wiped.
    if (t.call.body.data() == buffer) EXPECT_TRUE(zeroed(buffer, capacity)) << c.window << " " << c.command;
    else EXPECT_EQ(c.command, "sign_in");
    if (c.command != "no_such_command") {
      EXPECT_TRUE(t.wait().has_value());
    }
  }

  // A call wipes its body when it goes, and a call moved from at once.
  pexa_platform::Call from;
  from.body = body;
  pexa_platform::Call to = std::move(from);
  EXPECT_TRUE(wiped(from.body));
  pexa_platform::Call short_from;
  short_from.body = "{\"p\":\"pw\"}";
  pexa_platform::Call short_to = std::move(short_from);
  EXPECT_TRUE(wiped(short_from.body));
  EXPECT_EQ(short_to.body, "{\"p\":\"pw\"}");
}

// ---- The bridge's own commands, through the real dispatcher ----

class BridgeCommands : public ::testing::Test {
 protected:
  void SetUp() override { folder = pexa_platform::create_temp_directory("pexa-bridge-").value(); }
  void TearDown() override { std::filesystem::remove_all(folder); }

  Answer dispatch(App& app, std::string name, std::string body) {
    TestCall t = TestCall::make(std::move(name), std::move(body));
    EXPECT_TRUE(fenced(app, t.call));
    // At-once commands have answered before the dispatcher returns.
    EXPECT_TRUE(t.call.reply.answered());
    return t.wait().value_or(Answer{});
  }

  std::filesystem::path folder;
  FakeShell shell;
  Runtime runtime{1, 1};
};

TEST_F(BridgeCommands, AppIconsAnswersTheThreeRowsInOrder) {
  App app(shell, runtime, std::nullopt);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(dispatch(app, "app_icons", "{}"),
              ok(R"([{"choice":"warm-reveal","name":"Warm Reveal"},{"choice":"inside-out","name":"Inside Out"},)"
                 R"({"choice":"plum-anchor","name":"Plum Anchor"}])"));
  }
}

TEST_F(BridgeCommands, GuideReadsItsFileAndFallsBackToAllFalse) {
  const Answer none = ok(R"({"opened":false,"finished":false,"declined":false})");
  App without(shell, runtime, std::nullopt);
  EXPECT_EQ(dispatch(without, "guide", "{}"), none);

  App app(shell, runtime, folder);
  EXPECT_EQ(dispatch(app, "guide", "{}"), none);
  struct Case {
    std::string file;
    Answer expected;
  };
  const Case cases[] = {
      {R"({"version":1,"opened":true,"finished":false,"declined":true})",
       ok(R"({"opened":true,"finished":false,"declined":true})")},
      {R"({"finished":true})", ok(R"({"opened":false,"finished":true,"declined":false})")},
      {R"({"opened":true)", none},
      {R"({"opened":"yes"})", none},
      {"", none},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(pexa_platform::replace_file(folder / "Guide", c.file));
    EXPECT_EQ(dispatch(app, "guide", "{}"), c.expected) << c.file;
  }
}

TEST_F(BridgeCommands, OfferQuickLookSetsThePreviewItemWhenTheMenuHasOne) {
  App app(shell, runtime, std::nullopt);
  EXPECT_EQ(dispatch(app, "offer_quick_look", R"({"offered":true})"), ok("null"));
  EXPECT_EQ(dispatch(app, "offer_quick_look", R"({"offered":"true"})"),
            refused("invalid args `offered` for command `offer_quick_look`: invalid type: string \"true\", expected a "
                    "boolean"));

  std::vector<bool> set;
  auto item = std::make_shared<menu::QuickLookItem>();
  item->set_enabled = [&](bool enabled) {
    set.push_back(enabled);
    return false;  // a failure to set it is dropped
  };
  app.state().put(item);
  EXPECT_EQ(dispatch(app, "offer_quick_look", R"({"offered":true})"), ok("null"));
  EXPECT_EQ(dispatch(app, "offer_quick_look", R"({"offered":false})"), ok("null"));
  EXPECT_EQ(set, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace pexa_desktop
