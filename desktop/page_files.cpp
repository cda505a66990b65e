#include "desktop/page_files.hpp"

namespace pexa_desktop {

namespace {

// A plain page that stands until the page's own build is embedded: it shows the product's
// name and asks the native side for the app icons' names, showing them when they arrive.
constexpr std::string_view kIndex = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Pexa</title>
<link rel="stylesheet" href="/assets/index.css">
</head>
<body>
<main id="root"><h1>Pexa</h1><p id="status">Starting</p></main>
<script type="module" src="/assets/index.js"></script>
</body>
</html>
)";

constexpr std::string_view kScript = R"(const native = location.protocol === "pexa:";
async function call(command, args) {
  const url = native ? "ipc://localhost/" + encodeURIComponent(command) : "/ipc/" + encodeURIComponent(command);
  const response = await fetch(url, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(args ?? {}),
  });
  const value = await response.json();
  if (!response.ok) throw value;
  return value;
}
const status = document.getElementById("status");
call("app_icons", {}).then(
  (rows) => {
    status.textContent = rows.map((row) => row.name).join(" \u00b7 ");
    document.body.classList.add("ready");
  },
  (failure) => {
    status.textContent = String(failure);
    document.body.classList.add("failed");
  },
);
)";

constexpr std::string_view kStyle = R"(html, body { margin: 0; height: 100%; }
body { font: 16px system-ui, sans-serif; background: #f4efe8; color: #2b2320; display: grid; place-items: center; }
h1 { font-size: 64px; margin: 0 0 16px; color: #7a2e4a; }
body.ready main { border-top: 12px solid #2f7d4f; padding-top: 24px; }
body.failed main { border-top: 12px solid #b3261e; padding-top: 24px; }
)";

}  // namespace

std::optional<pexa_platform::PageFile> page_file(std::string_view path) {
  if (path == "/" || path == "/index.html") return pexa_platform::PageFile{"text/html; charset=utf-8", kIndex};
  if (path == "/assets/index.js") return pexa_platform::PageFile{"text/javascript; charset=utf-8", kScript};
  if (path == "/assets/index.css") return pexa_platform::PageFile{"text/css; charset=utf-8", kStyle};
  return std::nullopt;
}

}  // namespace pexa_desktop
