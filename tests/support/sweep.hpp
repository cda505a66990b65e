#pragma once
// Sweeping an operation's file calls with the fault layer: the operation is run once to count its
// calls, then once for each call k with that call failed (no space, an I/O error or permission
// denied in turn, once or from then on), and once in a forked copy whose power is cut just before
// call k (the unflushed tail dropped whole or cut at a 4 KiB boundary in turn). After each run the
// operation's own check looks at what the disk holds and adds what it finds to the figures. Where
// an operation makes more calls than `most`, that many points evenly spread are swept.
//
// The figures of a sweep are kept as one row in "$PEXA_BUILD_DIR/road/sweeps/<name>.row", which
// scripts/test gathers into a table.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/faults.hpp"
#include "tests/support/forked.hpp"

namespace pexa_test::sweep {

namespace faults = pexa_platform::faults;

struct Figures {
  std::string operation;
  std::uint64_t calls = 0;  // made by one whole run
  std::uint64_t swept = 0;  // points swept
  std::uint64_t faults = 0;
  std::uint64_t power_cuts = 0;
  // Power cuts in the middle of a photo's rename, as a card's file system is left by one.
  std::uint64_t card_cuts = 0;
  std::uint64_t photos_damaged = 0;
  std::uint64_t records_lost = 0;
  std::uint64_t temporaries_left = 0;
  // Runs whose failure the operator was not told in the operation's own words (a refusal without
  // them, or a failure answered as done).
  std::uint64_t untold = 0;
  // The runs after which something was found, as "fault at 12 (rename .../a.jpg)" or
  // "power cut at 12 (...)": a fault's call named as the counting run made it, a power cut's as
  // the cut run met it.
  std::vector<std::string> found;
  std::uint64_t harm() const { return photos_damaged + records_lost + temporaries_left + untold; }
  std::string found_text(std::size_t most = 12) const {
    std::string out;
    for (std::size_t i = 0; i < found.size() && i < most; ++i) out += found[i] + "\n";
    return out;
  }
};

inline const char* card_rename_name(faults::CardRename state) {
  switch (state) {
    case faults::CardRename::None: return "";
    case faults::CardRename::BothNames: return "(both names left)";
    case faults::CardRename::OnlyTemporary: return "(only the temporary's name left)";
    case faults::CardRename::Neither: return "(neither name left)";
  }
  return "";
}

// What struck the run being checked.
struct Struck {
  bool power_cut = false;
  std::uint64_t at = 0;  // the call
  faults::Plan plan;
  faults::Recorded call{};  // the call at `at`, as the counting run made it
  // A power cut's call as the cut run met it ("rename /a/b.jpg"): the threads of a run may make
  // their calls in another order than the counting run did.
  std::string met;
};

// Memory a run in a forked copy writes and its parent reads once the copy has ended.
class Shared {
 public:
  explicit Shared(std::size_t size) : size_(size) {
    at_ = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (at_ == MAP_FAILED) throw std::system_error(errno, std::system_category());
  }
  ~Shared() { ::munmap(at_, size_); }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  void* at() const { return at_; }

 private:
  std::size_t size_;
  void* at_ = nullptr;
};

// Marks made by a run in a forked copy that its parent reads once the copy has ended: which of
// an operation's items (appends, say) the program had reported done before the power went.
class Reported {
 public:
  static constexpr std::size_t kItems = 4096;
  void clear() { std::fill(marks_, marks_ + kItems, 0); }
  void mark(std::size_t item) {
    if (item < kItems) marks_[item] = 1;
  }
  bool marked(std::size_t item) const { return item < kItems && marks_[item] != 0; }

 private:
  Shared shared_{kItems};
  unsigned char* marks_ = static_cast<unsigned char*>(shared_.at());
};

// The call a forked run's power was cut at, as that run met it: a run whose threads share calls
// as they meet may make them in another order than the run that counted them.
class CutCall {
 public:
  static constexpr std::size_t kSize = 1024;
  // Arms `plan` to write the call here, cleared first.
  void take(faults::Plan& plan) {
    text_[0] = '\0';
    plan.cut_call = text_;
    plan.cut_call_size = kSize;
  }
  std::string text() const { return std::string(text_, ::strnlen(text_, kSize)); }

 private:
  Shared shared_{kSize};
  char* text_ = static_cast<char*>(shared_.at());
};

struct Operation {
  std::string name;
  // Lays the fixture out afresh.
  std::function<void()> reset;
  // The operation, as the program makes it.
  std::function<void()> run;
  // Looks at what the run left (after `reset` and `run`), runs the operation again and whatever
  // else finishes the day, and adds what it finds to the figures.
  std::function<void(const Struck&, Figures&)> check;
  // Whether the figures go into the table (a sweep of a deliberately broken order does not).
  bool kept = true;
};

// The points swept among `calls`: every one, or `most` evenly spread (the first and last among them).
inline std::vector<std::uint64_t> points(std::uint64_t calls, std::uint64_t most) {
  std::vector<std::uint64_t> out;
  if (calls <= most || most < 2) {
    for (std::uint64_t k = 1; k <= calls; ++k) out.push_back(k);
    return out;
  }
  for (std::uint64_t i = 0; i < most; ++i) out.push_back(1 + i * (calls - 1) / (most - 1));
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// How many points a sweep takes: "PEXA_SWEEP_MOST" when set (a larger sweep), else `most`.
inline std::uint64_t most_points(std::uint64_t most) {
  if (const char* v = std::getenv("PEXA_SWEEP_MOST")) {
    const auto n = std::strtoull(v, nullptr, 10);
    if (n > 0) return n;
  }
  return most;
}

inline void keep_row(const Figures& f) {
  const char* build = std::getenv("PEXA_BUILD_DIR");
  if (!build) return;
  const std::filesystem::path dir = std::filesystem::path(build) / "road" / "sweeps";
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  std::ofstream out(dir / (f.operation + ".row"), std::ios::trunc);
  out << f.operation << '\t' << f.swept << " of " << f.calls << '\t' << f.faults << '\t' << f.power_cuts << '\t'
      << f.card_cuts << '\t' << f.photos_damaged << '\t' << f.records_lost << '\t' << f.temporaries_left << '\t' << f.untold << '\n';
}

// Runs the sweep and answers its figures. `base` is the plan each run's own is made from (the
// broken write order, say).
inline Figures run(const Operation& op, std::uint64_t most = 2000, const faults::Plan& base = {}) {
  Figures f;
  f.operation = op.name;
  op.reset();
  faults::arm(base);
  op.run();
  const auto counted = faults::disarm();
  f.calls = counted.size();
  const auto what = [&](const char* kind, std::uint64_t k) {
    std::string out = std::string(kind) + " at " + std::to_string(k);
    if (k >= 1 && k <= counted.size())
      out += std::string(" (") + faults::call_name(counted[k - 1].call) + " " + counted[k - 1].path.string() + ")";
    return out;
  };
  CutCall cut_call;
  static constexpr std::errc kErrors[] = {std::errc::no_space_on_device, std::errc::io_error,
                                          std::errc::permission_denied};
  for (const std::uint64_t k : points(f.calls, most_points(most))) {
    ++f.swept;
    faults::Plan fail = base;
    fail.fail_at = k;
    fail.error = kErrors[k % 3];
    fail.from_then_on = (k / 3) % 2 == 1;
    op.reset();
    faults::arm(fail);
    op.run();
    const auto log = faults::disarm();
    if (std::any_of(log.begin(), log.end(), [](const faults::Recorded& r) { return r.failed; })) ++f.faults;
    std::uint64_t before = f.harm();
    const faults::Recorded call = k >= 1 && k <= counted.size() ? counted[k - 1] : faults::Recorded{};
    op.check(Struck{false, k, fail, call, {}}, f);
    if (f.harm() != before) f.found.push_back(what("fault", k));

    // A power cut just before call k, then (where k is a photo's rename over its original) in
    // the middle of it, as a card's file system is left by one.
    faults::Plan cut = base;
    cut.power_cut_at = k;
    cut.tail = k % 2 == 0 ? faults::Tail::Drop : faults::Tail::Cut;
    std::vector<faults::CardRename> states{faults::CardRename::None};
    if (call.photo_rename)
      states.insert(states.end(), {faults::CardRename::BothNames, faults::CardRename::OnlyTemporary, faults::CardRename::Neither});
    for (const auto state : states) {
      cut.card_rename = state;
      cut_call.take(cut);
      op.reset();
      const int status = run_in_child([&] {
        faults::arm(cut);
        op.run();
        faults::disarm();
        return 0;
      });
      if (status == faults::kPowerCutExit) ++(state == faults::CardRename::None ? f.power_cuts : f.card_cuts);
      before = f.harm();
      const std::string met = cut_call.text();
      op.check(Struck{true, k, cut, call, met}, f);
      if (f.harm() != before) {
        std::string at = met.empty() ? what("power cut", k) : "power cut at " + std::to_string(k) + " (" + met + ")";
        if (state != faults::CardRename::None) at += std::string(" in the card's rename ") + card_rename_name(state);
        f.found.push_back(std::move(at));
      }
    }
  }
  if (op.kept) keep_row(f);
  return f;
}

// A sweep of `count` appends to one journal or ledger, made one after another: `append(i)`
// appends item i and answers whether the program reported it done; `read()` reads the file as the
// program does after a restart and answers the items it holds in file order, or none when it does
// not read. After each run: the file reads, every item reported done is there, none is there
// twice, and appending the missing ones again gives every item once; `folder` is looked at for
// temporaries (names with ".tmp", ".writing" or ".pexa-writing" in them) once that is done.
struct Appends {
  std::string name;
  std::size_t count = 8;
  std::function<void()> reset;
  std::function<bool(std::size_t)> append;
  std::function<std::optional<std::vector<std::size_t>>()> read;
  std::filesystem::path folder;
};

inline std::uint64_t temporaries_in(const std::filesystem::path& folder) {
  std::uint64_t n = 0;
  std::error_code e;
  for (const auto& entry : std::filesystem::directory_iterator(folder, e)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp") != std::string::npos || name.find(".writing") != std::string::npos ||
        name.find(".pexa-writing") != std::string::npos)
      ++n;
  }
  return n;
}

inline Operation appends(const Appends& a) {
  auto reported = std::make_shared<Reported>();
  Operation op;
  op.name = a.name;
  op.reset = [a, reported] {
    reported->clear();
    a.reset();
  };
  op.run = [a, reported] {
    for (std::size_t i = 0; i < a.count; ++i) {
      if (a.append(i)) reported->mark(i);
    }
  };
  op.check = [a, reported](const Struck&, Figures& f) {
    auto held = a.read();
    if (!held) {
      f.records_lost += a.count;
      return;
    }
    std::set<std::size_t> seen;
    for (const std::size_t i : *held) {
      if (!seen.insert(i).second) ++f.records_lost;  // twice: the count is off
    }
    for (std::size_t i = 0; i < a.count; ++i) {
      if (reported->marked(i) && !seen.contains(i)) ++f.records_lost;
    }
    for (std::size_t i = 0; i < a.count; ++i) {
      if (!seen.contains(i) && !a.append(i)) ++f.records_lost;
    }
    auto after = a.read();
    if (!after || std::set<std::size_t>(after->begin(), after->end()).size() != a.count || after->size() != a.count)
      ++f.records_lost;
    f.temporaries_left += temporaries_in(a.folder);
  };
  return op;
}

// What every sweep asks of its figures: every call swept and struck by faults, a power cut at
// every call (or, with `cuts_may_miss`, at nine in ten: an operation whose threads share calls as
// they meet may make a few fewer than the run that counted them, and a cut set past its end
// strikes nothing), and no harm of any kind.
inline void expect_whole(const Figures& f, bool cuts_may_miss = false) {
  EXPECT_GT(f.calls, 0u);
  EXPECT_EQ(f.swept, f.calls);
  EXPECT_GT(f.faults, 0u);
  if (cuts_may_miss) EXPECT_GE(f.power_cuts * 10, f.swept * 9);
  else EXPECT_EQ(f.power_cuts, f.swept);
  EXPECT_EQ(f.photos_damaged, 0u) << f.found_text();
  EXPECT_EQ(f.records_lost, 0u) << f.found_text();
  EXPECT_EQ(f.temporaries_left, 0u) << f.found_text();
  EXPECT_EQ(f.untold, 0u) << f.found_text();
}

}  // namespace pexa_test::sweep
