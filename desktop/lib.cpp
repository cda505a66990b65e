#include "desktop/lib.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "desktop/app.hpp"
#include "desktop/builder.hpp"
#include "desktop/dispatch.hpp"
#include "desktop/events.hpp"
#include "desktop/instance.hpp"
#include "desktop/menu.hpp"
#include "desktop/upload/watcher.hpp"
#include "desktop/thumbs.hpp"
#include "desktop/runtime.hpp"
#include "desktop/setup.hpp"
#include "desktop/update_install.hpp"
#include "desktop/windows.hpp"
#include "platform/app_data.hpp"
#include "platform/gtk_shell.hpp"
#include "platform/heap.hpp"
#include "platform/loopback.hpp"
#include "platform/os_info.hpp"
#include "platform/program_swap.hpp"
#include "platform/threads.hpp"
#include "platform/uri_opener.hpp"
#include "session/user_agent.hpp"

namespace pexa_desktop {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// What the build of the application needs, made once on its own large-stack thread.
struct Context {
  pexa_platform::ShellConfig shell;
  pexa_platform::WindowSpec main_window;
  std::string version;
};

std::optional<Context> make_context(const pexa_platform::PageLookup& pages) {
  Context c;
  c.version = std::string(kVersion);
  c.shell.csp = std::string(kContentSecurityPolicy);
  c.shell.pages = pages;
  c.shell.version = c.version;
  if (!pages || !pages("/index.html")) return std::nullopt;
  c.main_window.label = std::string(kMainLabel);
  c.main_window.page = std::string(kMainPage);
  c.main_window.title = std::string(kMainTitle);
  c.main_window.width = kMainWidth;
  c.main_window.height = kMainHeight;
  c.main_window.min_width = kMainMinWidth;
  c.main_window.min_height = kMainMinHeight;
  return c;
}

void print_line(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

bool valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if (c == '\t' || (c >= 0x20 && c <= 0x7E) || c >= 0x80) continue;
    return false;
  }
  return true;
}

namespace {
// The running program's shell, never freed: reachable from here so that ending the process is not
// taken for a leak.
pexa_platform::GtkShell* shell_for_life = nullptr;
}  // namespace

pexa_core::Result<int, std::string> run(const pexa_platform::PageLookup& pages, const TestSwitches& switches) {
  // Before the first thread starts.
  pexa_platform::bound_heap_arenas(kHeapArenas);

  // 1. The command-and-event builder.
  Builder builder = dto::builder();

  // 2. The application context, built on a thread of its own with an 8 MiB stack.
  std::optional<Context> context;
  bool built = false;
  auto thread = pexa_platform::start_thread("", kContextStack, [&] {
    context = make_context(pages);
    built = true;
  });
  if (!thread) {
    print_line("unable to create thread with 8MiB stack: " + thread.error());
    std::exit(1);
  }
  thread->join();
  if (!built || !context) {
    print_line("pexa-desktop: the generated context failed during creation");
    std::exit(101);
  }

  // The user agent, and the update plugin's one request header.
  std::string agent = pexa_session::transport::user_agent(context->version, pexa_platform::os_info());
  if (!valid_header_value(agent)) {
    return pexa_core::err(std::string("failed to initialize plugin `updater`: failed to parse header value"));
  }

  // 7.-8. Registrations and the build of the application.
  context->shell.automation = switches.automation;
  auto shell = pexa_platform::GtkShell::create(std::move(context->shell));
  if (!shell) return pexa_core::err(std::move(shell).error());

  // 9.-10. The application-data folder and the single running copy.
  std::optional<std::filesystem::path> folder = pexa_platform::app_data_dir();
  std::optional<instance::InstanceLock> lock;
  bool listen = false;
  if (folder) {
    instance::Acquired acquired = instance::acquire(*folder);
    switch (acquired.kind) {
      case instance::Acquired::Kind::Held:
        lock = std::move(acquired.lock);
        listen = true;
        break;
      case instance::Acquired::Kind::HeldElsewhere:
        print_line("pexa-desktop: another copy holds " + folder->string() +
                   "; asked it to come forward: " + (acquired.asked ? "true" : "false"));
        return 0;
      case instance::Acquired::Kind::CouldNotLock:
        print_line("pexa-desktop: starting without the lock in " + folder->string() + ": " +
                   pexa_platform::io_kind_text(acquired.failure));
        break;
    }
  }

  // From here the shell lives until the process ends: the single-copy listener may reach it at
  // any time. A launch that only asked another copy to come forward has freed it on returning.
  shell_for_life = std::move(shell).value().release();
  pexa_platform::GtkShell& gtk = *shell_for_life;

  Runtime runtime;
  App app(gtk, runtime, folder);
  // The platform's web pages open in the default browser, on the main thread.
  app.state().put(pexa_platform::default_browser());
  gtk.set_close_handler([&app](const std::string& label) { return windows::on_close_requested(app, label); });
  gtk.set_call_handler([&app](pexa_platform::Call& call) { return fenced(app, call); });
  gtk.register_scheme(std::string(pexa_photo::THUMB_SCHEME), [&app](auto request, auto responder) {
    thumbs::thumb_protocol(app, request, std::move(responder));
  });
  if (listen) {
    (void)instance::open_listener([&gtk] { gtk.bring_forward(kMainLabel); }, *folder);
  }

  // 11. The event loop: the main window, then setup.
  pexa_platform::WindowSpec main_window = context->main_window;
  gtk.set_focus_handler([&app] {
    menu::on_focus_changed(app);
    // A dock progress not yet shown is sent again, off the main thread.
    asio::post(app.runtime().blocking_pool(), [&app] { upload::taskbar_progress(app); });
  });
  int code = gtk.run([&] {
    if (auto failure = menu::build_menu_bar(app)) {
      print_line("pexa-desktop: the menu bar could not be built: " + *failure);
      gtk.quit(1);
      return;
    }
    gtk.open_window(main_window);
    SetupSeams seams;
    if (switches.platform) seams.signin_settings = signin_settings_at(*switches.platform);
    if (switches.directory_key)
      seams.directory_settings = [key = *switches.directory_key](const pexa_session::signin::SignInSettings& s) {
        auto settings = pexa_session::directory::directory_settings_of(s.pair_service);
        settings.keys = {key};
        return settings;
      };
    if (auto failure = setup(app, std::move(builder), agent, seams)) {
      print_line("Failed to setup app: error encountered during setup hook: " + *failure);
      gtk.quit(1);
    }
  });
  runtime.stop();
  return code;
}

int main_entry(const pexa_platform::PageLookup& pages) {
  auto outcome = run(pages);
  if (!outcome) {
    std::fprintf(stderr, "pexa-desktop failed to start: %s\n", outcome.error().c_str());
    return 1;
  }
  // An installed update: the new build starts in this process's place, its lock given back.
  if (*outcome == update::kRestartCode) {
    if (auto program = update::restart_program()) pexa_platform::exec_program(*program);
    return 0;
  }
  return *outcome;
}

}  // namespace pexa_desktop
