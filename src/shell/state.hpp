// Managed state: one shared object per type, registered once, reached by type.
#pragma once
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "shell/fatal.hpp"

namespace shell {
// Gives the readable type name used in the fatal messages below.
std::string type_name(const std::type_info& type);

// Each object is kept under its own type's type_index as a shared_ptr<void>, and lookups cast it
// back to that type.
class StateRegistry {
 public:
  template <typename T>
  void manage(std::shared_ptr<T> value) {
    // Managing a type again replaces the earlier object; holders of a pointer from shared() keep
    // the old one alive.
    objects_[std::type_index(typeid(T))] = std::move(value);
  }

  template <typename T>
  T& state() const {
    auto it = objects_.find(std::type_index(typeid(T)));
    // A lookup for an unmanaged type ends the process; it never yields null.
    if (it == objects_.end()) fatal("state() called before manage() for " + type_name(typeid(T)));
    return *static_cast<T*>(it->second.get());
  }

  template <typename T>
  std::shared_ptr<T> shared() const {
    auto it = objects_.find(std::type_index(typeid(T)));
    if (it == objects_.end()) fatal("state() called before manage() for " + type_name(typeid(T)));
    // Shares ownership with the registry, so the object outlives a later replacement.
    return std::static_pointer_cast<T>(it->second);
  }

  template <typename T>
  bool has() const {
    return objects_.contains(std::type_index(typeid(T)));
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};
}  // namespace shell
