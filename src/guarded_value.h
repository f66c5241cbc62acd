// A value that several threads read and write, each access under the value's own lock.
// Reads hand out copies, so no reference outlives the lock.
#pragma once

#include <mutex>
#include <utility>

template <typename T>
class GuardedValue {
 public:
  GuardedValue() = default;
  explicit GuardedValue(T value) : value_(std::move(value)) {}
  GuardedValue(const GuardedValue&) = delete;
  GuardedValue& operator=(const GuardedValue&) = delete;

  GuardedValue& operator=(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
    return *this;
  }
  T Get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  operator T() const { return Get(); }
  // Runs f on the value under the lock and returns what f returns.
  template <typename F>
  auto With(F&& f) {
    std::lock_guard lock(mutex_);
    return f(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};
