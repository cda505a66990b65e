#pragma once
// The application's shared state: one object per concern, looked up by its type.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace pexa_desktop {

class StateStore {
 public:
  StateStore() = default;
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;
  // The objects go one at a time, each outside the lock: one may stop a thread that still looks
  // others up on its way out, and finds those not gone yet (one it registers meanwhile goes too).
  ~StateStore() {
    while (true) {
      std::shared_ptr<void> going;
      {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return;
        going = std::move(items_.begin()->second);
        items_.erase(items_.begin());
      }
    }
  }

  // Registers the object; a second registration of the same type is ignored and answers false.
  template <class T>
  bool put(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    return items_.emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(object))).second;
  }

  // The registered object, or null. The store's lock is held only for the lookup.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(std::type_index(typeid(T)));
    if (it == items_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // The registered object, registering the one `make` gives when there is none.
  template <class T, class Make>
  std::shared_ptr<T> get_or_put(Make&& make) {
    std::lock_guard lock(mutex_);
    auto [it, fresh] = items_.try_emplace(std::type_index(typeid(T)));
    if (fresh) it->second = std::static_pointer_cast<void>(std::shared_ptr<T>(make()));
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

}  // namespace pexa_desktop
