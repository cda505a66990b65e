// The window shell with a real WebKit view: only our own pages may call, and a page cannot
// leave our origin or open windows; a thread waiting on the main thread is let go when the loop
// ends. Each case runs in a child copy of this test program on a virtual display of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <unistd.h>

#include "platform/gtk_shell.hpp"
#include "tests/support/display_child.hpp"

namespace pexa_platform {
namespace {

// The page calls once as itself, lets a sandboxed frame of its own (which has no origin) try
// to call, then tries to open a window and to navigate away, and reports what it saw.
constexpr std::string_view kIndex = R"(<!doctype html><title>shell</title><script src="/page.js" defer></script>)";
constexpr std::string_view kPage = R"(
const call = (name, body) =>
  fetch("ipc://localhost/" + name, { method: "POST", body: body ?? "{}" }).then((r) => r.status, () => "failed");
(async () => {
  const ours = await call("ours");
  const framed = await new Promise((resolve) => {
    addEventListener("message", (e) => resolve(String(e.data)), { once: true });
    setTimeout(() => resolve("no word"), 3000);
    const frame = document.createElement("iframe");
    frame.sandbox = "allow-scripts";
    frame.src = "/frame.html";
    document.body.appendChild(frame);
  });
  const opened = window.open("pexa://localhost/index.html");
  location.href = "https://example.invalid/";
  await new Promise((resolve) => setTimeout(resolve, 500));
  await call("done", JSON.stringify({ ours, framed, opened: opened !== null }));
})();
)";
constexpr std::string_view kFrame = R"(<!doctype html><script src="/frame.js"></script>)";
constexpr std::string_view kFrameScript = R"(
fetch("ipc://localhost/framed", { method: "POST", body: "{}" })
  .then((r) => r.status, () => "failed")
  .then((status) => parent.postMessage(String(status), "*"));
)";

std::optional<PageFile> page(std::string_view path) {
  if (path == "/index.html") return PageFile{"text/html; charset=utf-8", kIndex};
  if (path == "/page.js") return PageFile{"text/javascript", kPage};
  if (path == "/frame.html") return PageFile{"text/html; charset=utf-8", kFrame};
  if (path == "/frame.js") return PageFile{"text/javascript", kFrameScript};
  return std::nullopt;
}

// In the test program itself, runs the current case in a child copy on a display of its own and
// answers true; in that child, answers false and the case goes on.
bool ran_in_child() {
  if (pexa_test::in_child()) return false;
  pexa_test::run_in_display(pexa_test::current_test());
  return true;
}

WindowSpec window_of(std::string label, std::string page) {
  WindowSpec shape;
  shape.title = label;
  shape.label = std::move(label);
  shape.page = std::move(page);
  return shape;
}

// Ends the shell's loop with 3 after 20 seconds, for a case whose page never does what it waits for.
void give_up_later(GtkShell& shell) {
  shell.post([&shell] {
    std::thread([&shell] {
      std::this_thread::sleep_for(std::chrono::seconds(20));
      shell.quit(3);
    }).detach();
  });
}

// Runs the shell with its main window on the index, answering each call with `answer`, until the
// page calls "done"; answers the loop's exit code and that call's body.
std::pair<int, std::string> run_page(GtkShell& shell, const std::function<void(Call&)>& answer) {
  std::string report;
  shell.set_call_handler([&](Call& call) {
    answer(call);
    if (call.command == "done") {
      report = call.body;
      shell.quit(0);
    }
    return true;
  });
  give_up_later(shell);
  WindowSpec main = window_of("main", "index.html");
  int code = shell.run([&] { shell.open_window(main); });
  return {code, report};
}

// A shell whose page is the index above with `script` as its page.js, calling only ipc:.
ShellConfig serving(std::string_view script) {
  ShellConfig config;
  config.csp = "default-src pexa:; connect-src ipc:";
  config.pages = [script](std::string_view path) -> std::optional<PageFile> {
    if (path == "/index.html") return PageFile{"text/html; charset=utf-8", kIndex};
    if (path == "/page.js") return PageFile{"text/javascript", script};
    return std::nullopt;
  };
  return config;
}

TEST(GtkShell, OnlyOurOwnPagesCallAndNoneLeavesOurOrigin) {
  if (ran_in_child()) return;

  ShellConfig config;
  // The policy lets the sandboxed frame run its script (for a frame of no origin 'self' names
  // nothing); what is checked here is the shell's own refusals.
  config.csp = "default-src pexa:; connect-src ipc:";
  config.pages = page;
  auto made = GtkShell::create(std::move(config));
  ASSERT_TRUE(made) << made.error();
  GtkShell& shell = **made;

  std::vector<std::string> calls;
  std::string report;
  shell.set_call_handler([&](Call& call) {
    calls.push_back(call.command);
    call.reply.ok("null");
    if (call.command == "done") {
      report = call.body;
      shell.quit(0);
    }
    return true;
  });
  WindowSpec main = window_of("main", "index.html");
  // Ends the loop if the page never reports (it left, or its calls never came).
  give_up_later(shell);
  int code = shell.run([&] { shell.open_window(main); });

  ASSERT_EQ(code, 0) << "the page did not report; calls: " << ::testing::PrintToString(calls);
  EXPECT_EQ(calls, (std::vector<std::string>{"ours", "done"}));
  EXPECT_EQ(report, R"({"ours":200,"framed":"failed","opened":false})");
  EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"main"});
}

// A page that closes itself (as the Settings page does on Escape) closes its own window, through
// the close handler as the close box does, and leaves the other windows open.
TEST(GtkShell, APageClosesItsOwnWindowThroughTheCloseHandler) {
  if (ran_in_child()) return;
  ShellConfig config;
  config.csp = "default-src pexa:; connect-src ipc:";
  config.pages = [](std::string_view path) -> std::optional<PageFile> {
    if (path == "/index.html") return PageFile{"text/html; charset=utf-8", R"(<!doctype html><title>main</title>)"};
    if (path == "/closing.html")
      return PageFile{"text/html; charset=utf-8", R"(<!doctype html><script src="/closing.js"></script>)"};
    if (path == "/closing.js")
      return PageFile{"text/javascript", R"(fetch("ipc://localhost/closing", { method: "POST", body: "{}" }).then(() => window.close());)"};
    return std::nullopt;
  };
  auto made = GtkShell::create(std::move(config));
  ASSERT_TRUE(made) << made.error();
  GtkShell& shell = **made;

  std::vector<std::string> asked;
  shell.set_call_handler([&](Call& call) {
    call.reply.ok("null");
    return true;
  });
  shell.set_close_handler([&](const std::string& label) {
    asked.push_back(label);
    // Once the window has gone, the loop ends.
    shell.post([&shell] { shell.quit(0); });
    return true;
  });
  WindowSpec main = window_of("main", "index.html");
  WindowSpec closing = window_of("settings", "closing.html");
  give_up_later(shell);
  int code = shell.run([&] {
    shell.open_window(main);
    shell.open_window(closing);
  });

  ASSERT_EQ(code, 0) << "the page's window did not close";
  EXPECT_EQ(asked, std::vector<std::string>{"settings"});
  EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"main"});
}

// A long reply to a call that names a number for it comes to the page by script, kept by the
// page's bridge under that number, and the call is answered 204 with no body; where the page keeps
// no such text, or the call names no number, or the reply is short or a failure, it comes as the
// call's body. Either way the page reads the very text the handler answered, multi-byte
// characters and all.
constexpr std::string_view kReplies = R"(
const piece = "a\u00e9\u20ac\ud83d\ude00";
const want = (n) => JSON.stringify(piece.repeat(n));
const read = async ([name, query, bridge, n]) => {
  const held = new Map();
  window.__PEXA_BRIDGE__ =
    bridge === "none" ? undefined : { reply: (k, text) => (bridge === "keeps" ? (held.set(k, text), true) : false) };
  const r = await fetch("ipc://localhost/" + name + query, { method: "POST", body: "{}" });
  const text = r.status === 204 ? held.get(7) : await r.text();
  return [name, query, bridge, r.status, text === want(n)];
};
(async () => {
  const rows = [];
  for (const row of [
    ["long", "?reply=7", "keeps", 40000],
    ["long", "?reply=7", "none", 40000],
    ["long", "?reply=7", "refuses", 40000],
    ["long", "", "keeps", 40000],
    ["short", "?reply=7", "keeps", 10],
    ["failing", "?reply=7", "keeps", 40000],
  ])
    rows.push(await read(row));
  window.__PEXA_BRIDGE__ = undefined;
  await fetch("ipc://localhost/done", { method: "POST", body: JSON.stringify(rows) });
})();
)";

TEST(GtkShell, ALongReplyComesByScriptWhereThePageKeepsItAndAsItsBodyElsewhere) {
  if (ran_in_child()) return;
  auto made = GtkShell::create(serving(kReplies));
  ASSERT_TRUE(made) << made.error();
  GtkShell& shell = **made;

  const auto text = [](int n) {
    std::string out = "\"";
    for (int i = 0; i < n; ++i) out += "a\u00e9\u20ac\U0001F600";
    return out + "\"";
  };
  std::vector<std::string> calls;
  // The long replies are answered from a thread of their own, as the program's commands answer.
  std::vector<std::jthread> answering;
  const auto [code, report] = run_page(shell, [&](Call& call) {
    calls.push_back(call.command);
    if (call.command == "long") answering.emplace_back([reply = call.reply, long_text = text(40000)] { reply.ok(long_text); });
    else if (call.command == "short") call.reply.ok(text(10));
    else if (call.command == "failing") call.reply.fail(text(40000));
    else call.reply.ok("null");
  });

  ASSERT_EQ(code, 0) << "the page did not report; calls: " << ::testing::PrintToString(calls);
  EXPECT_EQ(calls, (std::vector<std::string>{"long", "long", "long", "long", "short", "failing", "done"}));
  EXPECT_EQ(report,
            R"([["long","?reply=7","keeps",204,true],)"
            R"(["long","?reply=7","none",200,true],)"
            R"(["long","?reply=7","refuses",200,true],)"
            R"(["long","","keeps",200,true],)"
            R"(["short","?reply=7","keeps",200,true],)"
            R"(["failing","?reply=7","keeps",400,true]])");
}

// Events and channel messages sent from a thread in a burst while the window's thread is busy
// reach the page in the order sent,
// each parsed on its own (one the page's bridge throws on leaves the rest to go on), all of them
// before the reply to the call they were sent under, and in a few script calls rather than one
// each: the page counts the tasks its bridge was called in.
constexpr std::string_view kMessages = R"(
const seen = [];
let tasks = 0;
let inTask = false;
const heard = (what) => {
  if (!inTask) {
    tasks++;
    inTask = true;
    queueMicrotask(() => (inTask = false));
  }
  seen.push(what);
  if (what === "c7:3") throw new Error("the page's own fault");
};
window.__PEXA_BRIDGE__ = {
  event: (name, payload) => heard(name + ":" + payload.n),
  channel: (id, message) => heard("c" + id + ":" + message.n),
};
(async () => {
  await fetch("ipc://localhost/send", { method: "POST", body: "{}" });
  const before = seen.length;
  await fetch("ipc://localhost/done", { method: "POST", body: JSON.stringify({ before, seen, tasks }) });
})();
)";

constexpr int kSent = 600;

TEST(GtkShell, ABurstOfMessagesReachesThePageInOrderAheadOfItsReplyInFewScriptCalls) {
  if (ran_in_child()) return;
  auto made = GtkShell::create(serving(kMessages));
  ASSERT_TRUE(made) << made.error();
  GtkShell& shell = **made;

  std::vector<std::string> sent;
  const auto [code, report] = run_page(shell, [&](Call& call) {
    if (call.command != "send") {
      call.reply.ok("null");
      return;
    }
    // As a command's progress goes: from a thread, two channels and the events between them.
    for (int n = 0; n < kSent; ++n) {
      if (n % 3 == 2) sent.push_back("tick:" + std::to_string(n / 3));
      else sent.push_back("c" + std::to_string(n % 3 == 0 ? 7 : 9) + ":" + std::to_string(n / 3));
    }
    // The window's thread is busy (here, in this handler) while the burst and the reply come,
    // so all of them wait in its queue together.
    std::thread([&shell, reply = call.reply] {
      for (int n = 0; n < kSent; ++n) {
        const std::string text = "{\"n\":" + std::to_string(n / 3) + "}";
        if (n % 3 == 2) shell.emit("tick", text);
        else shell.send_channel("main", n % 3 == 0 ? 7 : 9, text);
      }
      reply.ok("null");
    }).join();
  });

  ASSERT_EQ(code, 0) << "the page did not report";
  std::string seen = "[";
  for (const std::string& s : sent) seen += (seen.size() > 1 ? ",\"" : "\"") + s + "\"";
  seen += "]";
  const std::string head = "{\"before\":" + std::to_string(kSent) + ",\"seen\":" + seen + ",\"tasks\":";
  ASSERT_EQ(report.substr(0, head.size()), head);
  const int tasks = std::stoi(report.substr(head.size()));
  EXPECT_GE(tasks, 1);
  EXPECT_LE(tasks, kSent / 20) << "the page's bridge was called in " << tasks << " tasks for " << kSent << " messages";
}

// A script run in the page after a message was sent runs after the page has heard the message.
constexpr std::string_view kHeardBeforeScript = R"(
window.__seen = [];
window.__PEXA_BRIDGE__ = {
  event: (name) => window.__seen.push(name),
  channel: (id) => window.__seen.push("c" + id),
};
fetch("ipc://localhost/send", { method: "POST", body: "{}" });
)";

TEST(GtkShell, AScriptRunAfterAMessageRunsAfterThePageHeardIt) {
  if (ran_in_child()) return;
  auto made = GtkShell::create(serving(kHeardBeforeScript));
  ASSERT_TRUE(made) << made.error();
  GtkShell& shell = **made;

  const auto [code, report] = run_page(shell, [&](Call& call) {
    if (call.command == "send") {
      shell.send_channel("main", 7, "{}");
      shell.emit("tick", "{}");
      // Queued behind the tasks that keep the two messages, as a menu's script comes.
      shell.post([&shell] {
        (void)shell.eval_script("main", R"(window.__seen.push("script");
          setTimeout(() => fetch("ipc://localhost/done", { method: "POST", body: JSON.stringify(window.__seen) }), 300);)");
      });
    }
    call.reply.ok("null");
  });

  ASSERT_EQ(code, 0) << "the page did not report";
  EXPECT_EQ(report, R"(["c7","tick","script"])");
}

// A thread waiting for a task on the main thread when the loop ends is let go, and one that asks
// once the loop has ended is not held: a program closing down joins such threads.
TEST(GtkShell, WaitsOnTheMainThreadEndWithTheLoop) {
  if (ran_in_child()) return;
  auto made = GtkShell::create(ShellConfig{});
  ASSERT_TRUE(made) << made.error();
  GtkShell& shell = **made;

  std::atomic<bool> ending{false};
  std::atomic<bool> asking{false};
  std::atomic<int> ran{0};
  std::future<void> waiting;
  int code = shell.run([&] {
    // The loop ends inside this task. The thread asks only once the task runs, so its own task is
    // posted while this one is being dispatched and never runs (a source added then waits for the
    // next pass of the loop, which never comes).
    shell.post([&] {
      ending = true;
      while (!asking.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      gtk_main_quit();
    });
    waiting = std::async(std::launch::async, [&] {
      while (!ending.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      asking = true;
      shell.run_on_main_and_wait([&] { ++ran; });
    });
  });
  EXPECT_EQ(code, 0);
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto late = std::async(std::launch::async, [&] { shell.run_on_main_and_wait([&] { ++ran; }); });
  ASSERT_EQ(late.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(ran.load(), 0);
}

}  // namespace
}  // namespace pexa_platform
