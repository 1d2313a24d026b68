#pragma once
// State that the worker thread changes and tests read: every access goes
// through one lock.
#include <mutex>

namespace vxsim::detail {

template <class State>
class Locked {
 public:
  // Runs f on the state under the lock and returns what f returns.
  template <class F>
  auto access(F&& f) {
    std::lock_guard lock(mutex_);
    return f(state_);
  }
  template <class F>
  auto access(F&& f) const {
    std::lock_guard lock(mutex_);
    return f(static_cast<const State&>(state_));
  }

 private:
  mutable std::mutex mutex_;
  State state_;
};

}  // namespace vxsim::detail
