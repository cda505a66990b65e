#include "desktop/quick_look.hpp"

#include <string>

#include "desktop/folders.hpp"
#include "desktop/photos/reach.hpp"
#include "desktop/thumbs.hpp"
#include "scan/preview.hpp"

namespace pexa_desktop::quick_look {

void look(Request request) { (void)request; }

Task<void> quick_look(const Invoke& ctx, dto::JobKey job, std::vector<std::string> photos, std::optional<std::string> at,
                      Look how, LookAsk asked) {
  App& app = ctx.app;
  Request request{ctx.window, {}, 0, how, asked};
  const auto account = how == Look::Close ? std::nullopt : photos::account_of(app);
  // A bind, a let-go, a cancelled scan or another change of the job's folders: they may be moving.
  if (account && !thumbs::ScansSlot(folders::scans_state(app)).folder_change_holds(job.id)) {
    std::function<pexa_scan::Preview()> work = [dir = photos::scan_dir_of(app, *account, job.id), photos, at] {
      return pexa_scan::preview_of(dir, photos, at);
    };
    if (auto preview = co_await app.runtime().attempt(std::move(work))) {
      request.files = std::move(preview->files);
      request.position = preview->position;
    }
  }
  auto watched = app.state().get<LookStep>();
  std::function<void(Request)> step = watched && watched->step ? watched->step : std::function<void(Request)>(look);
  app.shell().post([step = std::move(step), request = std::move(request)]() mutable { step(std::move(request)); });
  co_return;
}

json::Read<LookAsk> read_asked(const json::Value& v) {
  LookAsk ask;
  if (auto e = json::read_record(v, "struct LookAsk", {json::req_u32("page", ask.page), json::req_u32("seq", ask.seq)}))
    return pexa_core::err(std::move(*e));
  return ask;
}

}  // namespace pexa_desktop::quick_look

namespace pexa_core::wire {

namespace quick_look = ::pexa_desktop::quick_look;

TypeRef Wire<quick_look::LookAsk>::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::quick_look", "LookAsk",
                        "Where a quick-look ask stands in the asking page's order.", [&](NamedType& t) {
                          t.fields.push_back(field<std::uint32_t>(types, "page", "Drawn once per load of the page."));
                          t.fields.push_back(field<std::uint32_t>(types, "seq", "Counted up from 1 per ask of that load."));
                        });
}

json::Ordered Wire<quick_look::LookAsk>::write(const quick_look::LookAsk& a) {
  json::Ordered j = json::Ordered::object();
  j["page"] = a.page;
  j["seq"] = a.seq;
  return j;
}

}  // namespace pexa_core::wire

