#pragma once
// Walk-up bindings: once the photo platform has created a subject for a walk-up, this device's
// journal records it as a `subject_bound` event (the walk-up's provisional reference, the new
// subject id), so that the job's merged log ties the walk-up's taps to that subject.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/event.hpp"
#include "store/journal/journal_writer.hpp"
#include "store/caches/sealed.hpp"

namespace pexa_store {

using pexa_core::event::ProvisionalRef;

// The journal a binding is appended to, as `open_journal` takes it.
struct BindingContext {
  std::filesystem::path dir;
  std::string device_id;
  std::string actor_id;
  std::int64_t job_id = 0;
  std::int64_t studio_id = 0;
};

// What a binding pass came to.
struct BindingPass {
  // Bindings appended (held at 4294967295).
  std::uint32_t bound = 0;
  // An append failed and the pass stopped there.
  bool failed = false;
  friend bool operator==(const BindingPass&, const BindingPass&) = default;
};

// Appends one `subject_bound` event. A journal that would need a resume answers DamagedForBinding
// and is neither opened nor written.
JournalResult<EventId> append_walk_up_binding(const BindingContext& context, bool skip_flush,
                                              const ProvisionalRef& provisional, std::int64_t subject_id,
                                              const ClockReading& clock);

// Binds, in annex order, every walk-up the annex beside `roster_path` holds as created (with a
// provisional reference) that the own journal had not bound when the pass began: two created rows
// for one walk-up give two bindings, so that two different subjects show as a contested binding
// in the merged log. An annex that cannot be read, a journal that was never written to or needs a
// resume: nothing is done. The first failed append stops the pass.
BindingPass bind_created_walk_ups(const std::filesystem::path& roster_path, const RosterKey& key,
                                  std::string_view account, std::int64_t job, const BindingContext& context,
                                  bool skip_flush, const ClockReading& clock);

// Who this machine writes a new journal of a job as: the person signed in and the job's studio.
struct JournalAuthor {
  std::string actor_id;
  std::int64_t studio_id = 0;
};

// The binding pass as the readers of a job's placement run it before they read the job's journals:
// into this machine's journal of the job in `dir`, written as the device, actor and studio its
// header names. A journal without a header of this job and `device_id` binds nothing. Where this
// machine has no journal of the job yet, `author` (asked only when a created walk-up is to be
// bound) names who the journal is begun as; without an answer nothing is bound. One pass at a time
// in this process, so that two readers at once do not both append the same binding.
BindingPass bind_into_own_journal(const std::filesystem::path& roster_path, const RosterKey& key,
                                  std::string_view account, std::int64_t job, const std::filesystem::path& dir,
                                  std::string_view device_id, const ClockReading& clock,
                                  const std::function<std::optional<JournalAuthor>()>& author = {});

}  // namespace pexa_store
