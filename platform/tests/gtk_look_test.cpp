// The GTK side of the desktop's looks under a virtual display: the default theme's selection
// colour, and an icon list given to every window. The case runs in a child copy of this test
// program on a virtual display of its own.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/desktop_facts.hpp"
#include "platform/gtk_shell.hpp"
#include "tests/support/display_child.hpp"

namespace pexa_platform {
namespace {

std::string png(int side) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side);
  gdk_pixbuf_fill(pixbuf, 0x3a1f3dff);
  gchar* bytes = nullptr;
  gsize length = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &bytes, &length, "png", nullptr, nullptr);
  std::string out(bytes, length);
  g_free(bytes);
  g_object_unref(pixbuf);
  return out;
}

TEST(GtkLook, TheDefaultThemeAndWindowIcons) {
  if (!pexa_test::in_child()) return pexa_test::run_in_display(pexa_test::current_test());
  // The default theme, whatever the machine's settings say.
  ASSERT_EQ(::setenv("GTK_THEME", "Adwaita", 1), 0);
  ShellConfig config;
  config.csp = "default-src pexa:";
  config.pages = [](std::string_view) { return std::optional<PageFile>(PageFile{"text/html", "<!doctype html>"}); };
  auto made = GtkShell::create(std::move(config));
  ASSERT_TRUE(made) << made.error();
  GtkShell& shell = **made;
  std::optional<Rgb> selection;
  bool high = true;
  std::vector<int> main_icons, settings_icons;
  bool refused = true;
  int code = shell.run([&] {
    selection = gtk_selection_colour();
    high = gtk_high_contrast_theme();
    shell.open_window({"main", "index.html", "main"});
    shell.open_window({"settings", "index.html", "settings"});
    refused = shell.set_window_icons({"main", "settings"}, {"not a png"});
    shell.set_window_icons({"main", "settings"}, {png(16), png(32), png(256)});
    main_icons = shell.window_icon_widths("main");
    settings_icons = shell.window_icon_widths("settings");
    shell.quit(0);
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(selection, (Rgb{0x35, 0x84, 0xe4}));
  EXPECT_FALSE(high);
  EXPECT_FALSE(refused);
  EXPECT_EQ(main_icons, (std::vector<int>{16, 32, 256}));
  EXPECT_EQ(settings_icons, (std::vector<int>{16, 32, 256}));
}

}  // namespace
}  // namespace pexa_platform
