// Managed state: records registered once at start-up and reached by their type from every command
// and hook. Registration order is fixed by start-up; a record is registered at most once.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace lumivox::desktop {

class ManagedState {
public:
    // Registers `value` under its type. A second registration of a type is refused (false).
    template <typename T>
    bool put(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = items_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value)));
        if (inserted) order_.push_back(typeid(T).name());
        return inserted;
    }

    // The registered record of type T, or nullptr.
    template <typename T>
    std::shared_ptr<T> find() const {
        std::lock_guard lock(mutex_);
        auto it = items_.find(std::type_index(typeid(T)));
        return it == items_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    // Type names in registration order (for start-up checks).
    std::vector<std::string> registration_order() const {
        std::lock_guard lock(mutex_);
        return order_;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
    std::vector<std::string> order_;
};

// Project-file paths waiting for the user interface, in arrival order.
struct OpenedFiles {
    std::mutex mutex;
    std::vector<std::string> paths;
    bool poisoned = false;  // a holder failed while holding the lock
};

}  // namespace lumivox::desktop
