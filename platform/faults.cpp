#include "platform/faults.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace pexa_platform::faults {

namespace {

namespace fs = std::filesystem;

// A file as the layer knows it. The file system gives a freed inode number to a file made later,
// so a file that is gone is kept under a `life` of its own from then on (0 for the file that holds
// the number now).
struct Inode {
  dev_t dev = 0;
  ino_t ino = 0;
  std::uint64_t life = 0;
  auto operator<=>(const Inode&) const = default;
};

struct State {
  Plan plan;
  std::uint64_t calls = 0;
  std::map<Call, std::uint64_t> of_kind;
  bool failing = false;
  std::vector<Recorded> log;
  // Files written since their last flush: the content the disk holds for each.
  std::map<Inode, std::string> durable;
  // Folders whose names changed since their last flush: the names the disk holds for each.
  std::map<fs::path, std::map<std::string, Inode>> folders;
  // Where each file was last seen.
  std::map<Inode, fs::path> seen;
  // Lives given to files that are gone.
  std::uint64_t gone = 0;
  // The power goes in the middle of the rename being made (the plan's card rename).
  bool cut_in_rename = false;
};

// A photo's rename caught half-way on a card: the two names as the cut leaves them.
struct HalfRename {
  fs::path from, to;
  CardRename state = CardRename::None;
};


std::mutex g_lock;
std::atomic<State*> g_state{nullptr};
// A call made inside another's scope on the same thread (a read that opens) is part of that one.
thread_local bool t_inside = false;

fs::path folder_of(const fs::path& path) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ignored;
  fs::path whole = fs::absolute(dir, ignored);
  return (whole.empty() ? dir : whole).lexically_normal();
}

std::optional<Inode> regular_at(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Inode{st.st_dev, st.st_ino};
}

std::optional<std::string> content_at(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::map<std::string, Inode> names_in(const fs::path& dir) {
  std::map<std::string, Inode> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (auto inode = regular_at(dir / name)) out.emplace(name, *inode);
  }
  ::closedir(d);
  return out;
}

void note_folder(State& s, const fs::path& path) {
  const fs::path dir = folder_of(path);
  if (!s.folders.contains(dir)) s.folders.emplace(dir, names_in(dir));
}

void keep_content(State& s, const fs::path& path) {
  const auto inode = regular_at(path);
  if (!inode || s.durable.contains(*inode)) return;
  if (auto bytes = content_at(path)) s.durable.emplace(*inode, std::move(*bytes));
}

// The file whose last name `path` is: removing it, or renaming another file over it, ends the file.
std::optional<Inode> last_name(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return std::nullopt;
  return Inode{st.st_dev, st.st_ino};
}

// The file at `inode` is gone, or a file made now holds its number: what the layer kept of the
// one gone and the names that held it stay that file's, under a life of its own.
void let_go(State& s, const Inode& inode) {
  Inode was = inode;
  was.life = ++s.gone;
  if (auto kept = s.durable.extract(inode)) {
    kept.key() = was;
    s.durable.insert(std::move(kept));
  }
  for (auto& [dir, names] : s.folders)
    for (auto& [name, at] : names)
      if (at == inode) at = was;
  s.seen.erase(inode);
}

constexpr std::size_t kBlock = 4096;

// What the disk holds of a file whose flushed content is `kept` and whose content now is `now`.
std::string after_cut(const std::string& kept, const std::string& now, Tail tail) {
  if (tail == Tail::Drop || now == kept) return kept;
  // Cut back (a length set shorter): the new length reached the disk.
  if (now.size() < kept.size() && kept.compare(0, now.size(), now) == 0) return now;
  std::size_t at;
  if (now.size() > kept.size() && now.compare(0, kept.size(), kept) == 0) {
    // Appended: the new bytes reach the disk up to a boundary in their middle.
    at = (kept.size() + (now.size() - kept.size()) / 2) / kBlock * kBlock;
    if (at <= kept.size()) at = (kept.size() / kBlock + 1) * kBlock;
    if (at >= now.size()) return kept;
  } else {
    // Written afresh: emptied, and the first part of the new bytes reached the disk.
    at = now.size() / 2 / kBlock * kBlock;
  }
  return now.substr(0, at);
}

bool write_whole(const fs::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return at == bytes.size();
}

// Lays the files out as the power cut leaves them and ends the process.
[[noreturn]] void lay_out_and_end(State& s, const HalfRename* half = nullptr) {
  // Where each file is now, among the folders changed and the files seen.
  std::map<Inode, fs::path> now_at;
  std::map<fs::path, std::map<std::string, Inode>> now_in;
  for (const auto& [dir, names] : s.folders) {
    now_in[dir] = names_in(dir);
    for (const auto& [name, inode] : now_in[dir]) now_at.emplace(inode, dir / name);
  }
  for (const auto& [inode, path] : s.seen) {
    if (regular_at(path) == inode) now_at.emplace(inode, path);
  }
  const auto content = [&](const Inode& inode) -> std::optional<std::string> {
    const auto where = now_at.find(inode);
    std::optional<std::string> now = where == now_at.end() ? std::nullopt : content_at(where->second);
    const auto kept = s.durable.find(inode);
    if (kept == s.durable.end()) return now;
    return now ? after_cut(kept->second, *now, s.plan.tail) : kept->second;
  };

  // Every content worked out before any file is touched.
  std::vector<fs::path> gone;
  std::vector<std::pair<fs::path, std::string>> laid;
  std::optional<std::string> moved;
  if (half)
    if (const auto inode = regular_at(half->from)) moved = content(*inode);
  for (const auto& [dir, names] : s.folders) {
    for (const auto& [name, inode] : now_in[dir]) {
      const auto was = names.find(name);
      if (was == names.end()) gone.push_back(dir / name);
    }
    for (const auto& [name, inode] : names) {
      if (auto bytes = content(inode)) laid.emplace_back(dir / name, std::move(*bytes));
    }
  }
  for (const auto& [inode, bytes] : s.durable) {
    const auto where = now_at.find(inode);
    if (where == now_at.end() || s.folders.contains(folder_of(where->second))) continue;
    if (auto after = content(inode)) laid.emplace_back(where->second, std::move(*after));
  }
  if (half && moved) {
    // The card keeps no journal of its folder: the two names stand as far as its writes got.
    const auto either = [&](const fs::path& p) { return p == half->from || p == half->to; };
    std::erase_if(laid, [&](const auto& l) { return either(l.first); });
    std::erase_if(gone, either);
    gone.push_back(half->from);
    gone.push_back(half->to);
    if (half->state == CardRename::BothNames) laid.emplace_back(half->to, *moved);
    if (half->state == CardRename::BothNames || half->state == CardRename::OnlyTemporary)
      laid.emplace_back(half->from, *moved);
  }
  for (const auto& path : gone) ::unlink(path.c_str());
  for (const auto& [path, bytes] : laid) {
    // A name the folder held whose file is another now (renamed over it) gets its own back.
    const auto inode = regular_at(path);
    const auto dir = s.folders.find(folder_of(path));
    if (inode && dir != s.folders.end()) {
      const auto was = dir->second.find(path.filename().string());
      if (was != dir->second.end() && was->second != *inode) ::unlink(path.c_str());
    }
    (void)write_whole(path, bytes);
  }
  ::_exit(kPowerCutExit);
}

void note_cut_call(const Plan& plan, Call call, const fs::path& path) {
  if (!plan.cut_call || plan.cut_call_size == 0) return;
  const std::string said = std::string(call_name(call)) + (path.empty() ? "" : " " + path.string());
  const std::size_t n = std::min(said.size(), plan.cut_call_size - 1);
  std::memcpy(plan.cut_call, said.data(), n);
  plan.cut_call[n] = '\0';
}

}  // namespace

const char* call_name(Call call) {
  switch (call) {
    case Call::Open: return "open";
    case Call::Write: return "write";
    case Call::Flush: return "flush";
    case Call::Rename: return "rename";
    case Call::Remove: return "remove";
    case Call::Read: return "read";
    case Call::FolderFlush: return "folder flush";
  }
  return "?";
}

void arm(const Plan& plan) {
  std::lock_guard hold(g_lock);
  auto* fresh = new State();
  fresh->plan = plan;
  delete g_state.exchange(fresh);
}

std::vector<Recorded> disarm() {
  std::lock_guard hold(g_lock);
  State* s = g_state.exchange(nullptr);
  if (!s) return {};
  auto log = std::move(s->log);
  delete s;
  return log;
}

bool armed() { return g_state.load() != nullptr; }

void cut_power() {
  g_lock.lock();
  State* s = g_state.load();
  if (!s) ::_exit(kPowerCutExit);
  lay_out_and_end(*s);
}

Scope::Scope(Call call, const fs::path& path) {
  if (t_inside || !g_state.load(std::memory_order_acquire)) return;
  g_lock.lock();
  State* s = g_state.load();
  if (!s) {
    g_lock.unlock();
    return;
  }
  on_ = true;
  t_inside = true;
  const std::uint64_t n = ++s->calls;
  const std::uint64_t of_kind = ++s->of_kind[call];
  if (n == s->plan.power_cut_at) {
    note_cut_call(s->plan, call, path);
    // A rename caught half-way is laid out once its two names are known.
    if (call == Call::Rename && s->plan.card_rename != CardRename::None) s->cut_in_rename = true;
    else lay_out_and_end(*s);
  }
  const bool counts = !s->plan.kind || *s->plan.kind == call;
  if (counts && (s->failing || (s->plan.fail_at != 0 && (s->plan.kind ? of_kind : n) == s->plan.fail_at))) {
    refused_ = static_cast<int>(s->plan.error);
    if (s->plan.from_then_on) s->failing = true;
  }
  s->log.push_back(Recorded{call, path, refused_ != 0});
}

Scope::~Scope() {
  if (!on_) return;
  t_inside = false;
  g_lock.unlock();
}

void Scope::will_write(const fs::path& path, bool creating) {
  if (!on_ || refused_) return;
  State& s = *g_state.load();
  if (regular_at(path)) {
    keep_content(s, path);
  } else if (creating) {
    note_folder(s, path);
    creates_ = true;
  }
}

void Scope::opened(int fd, const fs::path& path) {
  if (!on_ || refused_) return;
  State& s = *g_state.load();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const Inode inode{st.st_dev, st.st_ino};
  if (creates_) let_go(s, inode);
  s.durable.emplace(inode, std::string());  // made by this open: nothing of it on the disk yet
  s.seen[inode] = path;
}

void Scope::will_rename(const fs::path& from, const fs::path& to, bool photo) {
  if (!on_ || refused_) return;
  State& s = *g_state.load();
  note_folder(s, from);
  note_folder(s, to);
  if (photo && !s.log.empty()) s.log.back().photo_rename = true;
  if (s.cut_in_rename) {
    if (!photo) lay_out_and_end(s);
    const HalfRename half{folder_of(from) / from.filename(), folder_of(to) / to.filename(), s.plan.card_rename};
    lay_out_and_end(s, &half);
  }
  keep_content(s, to);
  const auto moved = regular_at(from);
  if (const auto ended = last_name(to); ended && ended != moved) let_go(s, *ended);
  if (moved) s.seen[*moved] = to;
}

void Scope::will_remove(const fs::path& path) {
  if (!on_ || refused_) return;
  State& s = *g_state.load();
  note_folder(s, path);
  keep_content(s, path);
  if (const auto ended = last_name(path)) let_go(s, *ended);
}

void Scope::flushed(int fd) {
  if (!on_ || refused_) return;
  State& s = *g_state.load();
  struct stat st {};
  // A file no name leads to keeps what was kept of it: the disk holds it only through a folder
  // that still names it.
  if (::fstat(fd, &st) != 0 || st.st_nlink == 0) return;
  s.durable.erase(Inode{st.st_dev, st.st_ino});
}

void Scope::folder_flushed(const fs::path& dir) {
  if (!on_ || refused_) return;
  State& s = *g_state.load();
  std::error_code ignored;
  fs::path whole = fs::absolute(dir.empty() ? fs::path(".") : dir, ignored);
  s.folders.erase((whole.empty() ? dir : whole).lexically_normal());
}

bool Scope::photo_rename_unflushed() const { return on_ && g_state.load()->plan.photo_rename_unflushed; }

}  // namespace pexa_platform::faults
