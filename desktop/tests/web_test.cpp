// The platform's web pages through the dispatcher: the page names a job or an article and the
// address opened is made here, on the main thread, by the opener the application state holds (a
// recording one: no browser is started).
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/dispatch.hpp"
#include "desktop/tests/fake_shell.hpp"
#include "platform/uri_opener.hpp"
#include "session/pages.hpp"

namespace pexa_desktop {
namespace {

using testing::Answer;
using testing::FakeShell;
using testing::TestCall;

class RecordingOpener : public pexa_platform::UriOpener {
 public:
  bool open(std::string_view uri) override {
    std::lock_guard lock(mutex);
    opened.emplace_back(uri);
    threads.push_back(std::this_thread::get_id());
    return answer;
  }

  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return opened;
  }
  void clear() {
    std::lock_guard lock(mutex);
    opened.clear();
  }

  std::mutex mutex;
  std::vector<std::string> opened;
  std::vector<std::thread::id> threads;
  bool answer = true;
};

// A shell whose main thread is the test's own: posted work waits until the test runs or drops it.
class QueuedShell : public FakeShell {
 public:
  bool on_main_thread() const override { return std::this_thread::get_id() == main; }
  void post(std::function<void()> task) override {
    std::lock_guard lock(queue_mutex);
    queue.push_back(std::move(task));
  }
  std::size_t waiting() {
    std::lock_guard lock(queue_mutex);
    return queue.size();
  }
  // Runs what was posted, in order.
  void pump() {
    std::deque<std::function<void()>> ready;
    {
      std::lock_guard lock(queue_mutex);
      ready.swap(queue);
    }
    for (auto& task : ready) task();
  }
  // Lets go of what was posted without running it, as an event loop that has ended does.
  void drop() {
    std::deque<std::function<void()>> gone;
    std::lock_guard lock(queue_mutex);
    gone.swap(queue);
  }

  std::thread::id main = std::this_thread::get_id();
  std::mutex queue_mutex;
  std::deque<std::function<void()>> queue;
};

Answer ok(std::string json) { return {true, std::move(json)}; }
Answer refused(std::string text) { return {false, json::compact(json::Ordered(std::move(text)))}; }

const std::string kJobPage = std::string(pexa_session::pages::kWebApp) + "/config_jobs_photos/index/";
const std::string kArticle =
    std::string(pexa_session::pages::kHelpCentre) + "/en/support/solutions/articles/103000291512";

class PlatformPages : public ::testing::Test {
 protected:
  PlatformPages() { app.state().put<pexa_platform::UriOpener>(opener); }

  TestCall start(std::string command, std::string body,
                 pexa_platform::Call::Payload payload = pexa_platform::Call::Payload::Json) {
    TestCall t = TestCall::make(std::move(command), std::move(body), "main", payload);
    EXPECT_TRUE(fenced(app, t.call));
    return t;
  }
  Answer dispatch(std::string command, std::string body,
                  pexa_platform::Call::Payload payload = pexa_platform::Call::Payload::Json) {
    return start(std::move(command), std::move(body), payload).wait().value_or(Answer{});
  }

  FakeShell shell;
  Runtime runtime{2, 2};
  App app{shell, runtime, std::nullopt};
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
};

TEST_F(PlatformPages, OpensTheAddressMadeFromTheJobOrTheArticle) {
  struct Case {
    std::string command;
    std::string body;
    std::string opened;
  };
  const Case cases[] = {
      {"show_job_in_provider", R"({"job":4711})", kJobPage + "4711"},
      {"show_job_in_provider", R"({"job":0,"article":"album-photo-limit"})", kJobPage + "0"},
      {"show_job_in_provider", R"({"job":9223372036854775807})", kJobPage + "9223372036854775807"},
      {"show_help_article", R"({"article":"album-photo-limit"})", kArticle},
      {"show_help_article", R"({"article":"album-photo-limit","job":4711})", kArticle},
  };
  for (const Case& c : cases) {
    opener->clear();
    EXPECT_EQ(dispatch(c.command, c.body), ok("true")) << c.command << " " << c.body;
    EXPECT_EQ(opener->taken(), std::vector<std::string>{c.opened}) << c.command << " " << c.body;
  }
  // What the system answered is the reply.
  opener->answer = false;
  EXPECT_EQ(dispatch("show_help_article", R"({"article":"album-photo-limit"})"), ok("false"));
  EXPECT_EQ(dispatch("show_job_in_provider", R"({"job":4711})"), ok("false"));
}

TEST_F(PlatformPages, RefusesAnythingButAJobOrAnArticleAndOpensNothing) {
  struct Case {
    std::string command;
    std::string body;
    std::string refusal;
  };
  const std::string job = "invalid args `job` for command `show_job_in_provider`: ";
  const std::string article = "invalid args `article` for command `show_help_article`: ";
  const Case cases[] = {
      {"show_job_in_provider", "{}", job + "command show_job_in_provider missing required key job"},
      {"show_job_in_provider", R"({"job":-1})", job + "invalid value: integer `-1`, expected a non-negative i64"},
      {"show_job_in_provider", R"({"job":1.5})", job + "invalid type: floating point `1.5`, expected i64"},
      {"show_job_in_provider", R"({"job":"4711"})", job + "invalid type: string \"4711\", expected i64"},
      {"show_job_in_provider", R"({"job":null})", job + "invalid type: null, expected i64"},
      {"show_job_in_provider", R"({"job":9223372036854775808})",
       job + "invalid value: integer `9223372036854775808`, expected i64"},
      {"show_job_in_provider", R"({"job":"https://example.test/"})",
       job + "invalid type: string \"https://example.test/\", expected i64"},
      {"show_help_article", "{}", article + "command show_help_article missing required key article"},
      {"show_help_article", R"({"article":"album-photo-limits"})",
       article + "unknown variant `album-photo-limits`, expected `album-photo-limit`"},
      {"show_help_article", R"({"article":"Album-Photo-Limit"})",
       article + "unknown variant `Album-Photo-Limit`, expected `album-photo-limit`"},
      {"show_help_article", R"({"article":""})", article + "unknown variant ``, expected `album-photo-limit`"},
      {"show_help_article", R"({"article":"https://example.test/"})",
       article + "unknown variant `https://example.test/`, expected `album-photo-limit`"},
      {"show_help_article", R"({"article":103000291512})",
       article + "invalid type: integer `103000291512`, expected enum Article"},
      {"show_help_article", R"({"article":null})", article + "invalid type: null, expected enum Article"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dispatch(c.command, c.body), refused(c.refusal)) << c.command << " " << c.body;
  EXPECT_EQ(dispatch("show_help_article", "\x01", pexa_platform::Call::Payload::Bytes),
            refused(article + "command show_help_article expected a value for key article but the IPC call used a "
                              "bytes payload"));
  EXPECT_TRUE(opener->taken().empty());
}

TEST(PlatformPagesWithoutOpener, AnswerFalse) {
  FakeShell shell;
  Runtime runtime{1, 1};
  App app{shell, runtime, std::nullopt};
  TestCall t = TestCall::make("show_job_in_provider", R"({"job":4711})");
  ASSERT_TRUE(fenced(app, t.call));
  EXPECT_EQ(t.wait(), ok("false"));
}

TEST(PlatformPagesOnTheMainThread, OpenThereWithoutHoldingAWorkerAndAnswerFalseWhenTheLoopDropsTheWork) {
  QueuedShell shell;
  Runtime runtime{1, 1};
  App app{shell, runtime, std::nullopt};
  auto opener = std::make_shared<RecordingOpener>();
  app.state().put<pexa_platform::UriOpener>(opener);

  TestCall article = TestCall::make("show_help_article", R"({"article":"album-photo-limit"})");
  ASSERT_TRUE(fenced(app, article.call));
  // The work reaches the main thread's queue, and the only worker is free meanwhile: a call
  // that needs no main thread is answered while the first one waits.
  for (int i = 0; i < 500 && shell.waiting() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(shell.waiting(), 1u);
  TestCall job = TestCall::make("show_job_in_provider", R"({"job":-7})");
  ASSERT_TRUE(fenced(app, job.call));
  EXPECT_TRUE(job.wait().has_value());
  EXPECT_FALSE(article.wait(std::chrono::milliseconds(50)).has_value());
  EXPECT_TRUE(opener->taken().empty());

  shell.pump();
  EXPECT_EQ(article.wait(), ok("true"));
  EXPECT_EQ(opener->taken(), std::vector<std::string>{kArticle});
  EXPECT_EQ(opener->threads, std::vector<std::thread::id>{shell.main});

  // An event loop that lets go of the work without running it: the answer is false.
  TestCall dropped = TestCall::make("show_job_in_provider", R"({"job":4711})");
  ASSERT_TRUE(fenced(app, dropped.call));
  for (int i = 0; i < 500 && shell.waiting() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(shell.waiting(), 1u);
  shell.drop();
  EXPECT_EQ(dropped.wait(), ok("false"));
  EXPECT_EQ(opener->taken().size(), 1u);
  runtime.stop();
}

}  // namespace
}  // namespace pexa_desktop
