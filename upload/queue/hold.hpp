#pragma once
// The shared upload activity: how many uploads hold it, whether the queue worker runs,
// whether an install is marked, and whether the quit question is on screen. Photos are
// uploading while an upload holds it or the worker runs; the keep-awake thread is asked to
// hold the system awake exactly then, unless the stored choice lets it sleep.
#include <cstddef>
#include <mutex>
#include <string_view>

#include "upload/queue/awake.hpp"

namespace pexa_upload::hold {

enum class Begin { Taken, Refused };

class Activity {
 public:
  Activity(awake::Holder holder, bool keep_awake);

  bool uploading() const;

  // One running upload: raises the count for as long as the hold lives.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept : activity_(other.activity_) { other.activity_ = nullptr; }
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { release(); }
    void release();

   private:
    friend class Activity;
    explicit Hold(Activity* activity) : activity_(activity) {}
    Activity* activity_ = nullptr;
  };
  Hold hold_upload();

  // An install and the queue worker exclude each other: each is refused while the other, or
  // another of its own kind, is marked.
  Begin begin_install();
  void end_install();
  Begin begin_worker();
  void end_worker();

  // Takes the flag that one quit question is on screen; false when it was taken already.
  bool take_asking();
  void clear_asking();

  // Whether the system is held awake while photos upload.
  bool keep_awake() const;
  void set_keep_awake(bool keep_awake);

  std::string_view holder_name() const { return holder_.name(); }

 private:
  void tell_locked();

  mutable std::mutex mutex_;
  awake::Holder holder_;
  std::size_t holds_ = 0;
  bool worker_ = false;
  bool install_ = false;
  bool asking_ = false;
  bool keep_awake_;
  bool told_ = false;  // what the holder was last asked
};

}  // namespace pexa_upload::hold
