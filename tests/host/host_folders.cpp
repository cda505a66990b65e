#include "tests/host/host_folders.hpp"

#include <httplib.h>

#include "core/json.hpp"
#include "tests/host/host_shell.hpp"

namespace pexa_host {

namespace json = pexa_core::json;

pexa_platform::FolderPick HostFolders::pick(const std::function<bool()>& other_work) {
  std::unique_lock lock(mutex_);
  ++shown_;
  open_ = true;
  while (!answer_) {
    lock.unlock();
    const bool ran = other_work();
    lock.lock();
    if (!ran) answered_.wait_for(lock, std::chrono::milliseconds(5), [&] { return answer_.has_value(); });
  }
  pexa_platform::FolderPick out = std::move(*answer_);
  answer_.reset();
  open_ = false;
  return out;
}

bool HostFolders::open(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  opened_.push_back(folder.native());
  return true;
}

void HostFolders::add_routes(httplib::Server& server, HostShell& shell) {
  server.Post("/_test/picker", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = json::parse(req.body);
    if (!body || !body->is_object()) return void(res.status = 400);
    pexa_platform::FolderPick pick;
    const json::Value* answer = body->find("answer");
    pick.kind = answer && answer->string == "picked"      ? pexa_platform::FolderPick::Kind::Picked
                : answer && answer->string == "dismissed" ? pexa_platform::FolderPick::Kind::Dismissed
                                                          : pexa_platform::FolderPick::Kind::Failed;
    if (const json::Value* paths = body->find("paths"))
      for (const auto& p : paths->items) pick.paths.push_back(p.string);
    {
      std::lock_guard lock(mutex_);
      answer_ = std::move(pick);
    }
    answered_.notify_all();
    res.status = 204;
  });
  server.Get("/_test/picker", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    json::Ordered j = {{"shown", shown_}, {"open", open_}};
    res.set_content(json::compact(j), "application/json");
  });
  server.Post("/_test/drag", [&shell](const httplib::Request& req, httplib::Response& res) {
    auto body = json::parse(req.body);
    if (!body || !body->is_object()) return void(res.status = 400);
    shell.emit("pexa-drag", json::compact(json::to_ordered(*body)));
    res.status = 204;
  });
  server.Get("/_test/opened", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    json::Ordered j = json::Ordered::array();
    for (const auto& p : opened_) j.push_back(p);
    res.set_content(json::compact(j), "application/json");
  });
}

}  // namespace pexa_host
