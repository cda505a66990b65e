#include "tests/host/host_shell.hpp"

#include <algorithm>
#include <future>

namespace pexa_host {

HostShell::HostShell() {
  main_ = std::thread([this] {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(tasks_mutex_);
        tasks_changed_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  });
}

HostShell::~HostShell() {
  {
    std::lock_guard lock(tasks_mutex_);
    stopping_ = true;
  }
  tasks_changed_.notify_all();
  main_.join();
}

bool HostShell::run_one_task() {
  std::function<void()> task;
  {
    std::lock_guard lock(tasks_mutex_);
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task();
  return true;
}

bool HostShell::on_main_thread() const { return std::this_thread::get_id() == main_.get_id(); }

void HostShell::post(std::function<void()> task) {
  {
    std::lock_guard lock(tasks_mutex_);
    tasks_.push_back(std::move(task));
  }
  tasks_changed_.notify_one();
}

void HostShell::run_on_main_and_wait(std::function<void()> task) {
  if (on_main_thread()) return task();
  std::promise<void> done;
  auto waited = done.get_future();
  post([&] {
    task();
    done.set_value();
  });
  waited.get();
}

void HostShell::bring_forward(std::string_view) {}

void HostShell::quit(int code) {
  std::lock_guard lock(mutex_);
  quits_.push_back(code);
}

std::vector<int> HostShell::quits() const {
  std::lock_guard lock(mutex_);
  return quits_;
}

void HostShell::push_where(const std::function<bool(const Client&)>& to, const std::string& item) {
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, client] : clients_)
      if (to(client)) client.items.push_back(item);
  }
  changed_.notify_all();
}

void HostShell::emit(std::string_view event, std::string payload_json) {
  std::string item = "{\"kind\":\"event\",\"name\":\"" + std::string(event) + "\",\"payload\":" + payload_json + "}";
  push_where([](const Client&) { return true; }, item);
}

void HostShell::send_channel(std::string_view window, std::uint32_t channel, std::string message_json) {
  // Channel ids are drawn by each page, so a page ignores the messages of another's channel.
  std::string item = "{\"kind\":\"channel\",\"id\":" + std::to_string(channel) + ",\"message\":" + message_json + "}";
  push_where([&](const Client& c) { return c.window == window; }, item);
}

void HostShell::attach(const std::string& client, const std::string& window) {
  std::lock_guard lock(mutex_);
  clients_.try_emplace(client, Client{window, {}});
}

void HostShell::detach(const std::string& client) {
  {
    std::lock_guard lock(mutex_);
    clients_.erase(client);
  }
  changed_.notify_all();
}

std::optional<std::string> HostShell::next(const std::string& client, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  auto ready = [&] {
    auto it = clients_.find(client);
    return it == clients_.end() || !it->second.items.empty();
  };
  if (!changed_.wait_for(lock, limit, ready)) return std::nullopt;
  auto it = clients_.find(client);
  if (it == clients_.end()) return std::nullopt;
  std::string item = std::move(it->second.items.front());
  it->second.items.pop_front();
  return item;
}

std::vector<std::string> HostShell::window_labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [id, client] : clients_)
    if (std::find(out.begin(), out.end(), client.window) == out.end()) out.push_back(client.window);
  return out;
}

bool HostShell::window_active(std::string_view label) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, client] : clients_)
    if (client.window == label) return true;
  return false;
}

namespace {

std::string json_text(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c < 0x20) continue;
    out += static_cast<char>(c);
  }
  return out + "\"";
}

void rows_json(const std::vector<pexa_platform::PopupRow>& rows, std::string& out, bool& first) {
  using Kind = pexa_platform::PopupRow::Kind;
  for (const auto& row : rows) {
    if (row.kind == Kind::Submenu) rows_json(row.rows, out, first);
    if (row.kind != Kind::Item) continue;
    out += first ? "" : ",";
    first = false;
    out += "{\"id\":" + json_text(row.id) + ",\"title\":" + json_text(row.title) +
           ",\"enabled\":" + (row.enabled ? "true" : "false") + "}";
  }
}

std::optional<std::uint32_t> command_of(const std::vector<pexa_platform::PopupRow>& rows, const std::string& id) {
  for (const auto& row : rows) {
    if (row.kind == pexa_platform::PopupRow::Kind::Item && row.enabled && row.id == id) return row.command;
    if (auto inner = command_of(row.rows, id)) return inner;
  }
  return std::nullopt;
}

}  // namespace

pexa_platform::PopupOutcome HostShell::popup(std::string_view window, const std::vector<pexa_platform::PopupRow>& rows,
                                             int x, int y) {
  std::string shown = "{\"window\":" + json_text(window) + ",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                      ",\"rows\":[";
  bool first = true;
  rows_json(rows, shown, first);
  shown += "]}";
  std::optional<std::string> choice;
  {
    std::lock_guard lock(mutex_);
    popups_.push_back(shown);
    if (!choices_.empty()) {
      choice = std::move(choices_.front());
      choices_.pop_front();
    }
  }
  if (!choice) return pexa_platform::PopupDismissed{};
  if (auto command = command_of(rows, *choice)) return pexa_platform::PopupChosen{*command};
  return pexa_platform::PopupDismissed{};
}

void HostShell::choose_next(std::string id) {
  std::lock_guard lock(mutex_);
  choices_.push_back(std::move(id));
}

std::string HostShell::popups_json() const {
  std::lock_guard lock(mutex_);
  std::string out = "[";
  for (std::size_t i = 0; i < popups_.size(); ++i) out += (i ? "," : "") + popups_[i];
  return out + "]";
}

}  // namespace pexa_host
