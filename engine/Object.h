#pragma once
// Base of scene objects and components, and Ref<T>, the handle through which code keeps them.
//
// The scene owns every object and component. Code never keeps a raw pointer: it keeps a
// Ref<T>, which answers "destroyed" (false, IsDestroyed) once the thing is destroyed, and throws
// MissingReferenceError when used after that. Destroy() takes effect at the end of the frame.
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace engine {

// A main-thread-only call was made on another thread.
class MainThreadError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A destroyed object or component was used through a Ref.
class MissingReferenceError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // True once the destruction has taken effect (end of frame); safe from any thread.
    bool IsDestroyed() const noexcept { return destroyed_.load(std::memory_order_acquire); }
    // True from the Destroy() call on.
    bool IsDestroyRequested() const noexcept { return destroyRequested_.load(std::memory_order_acquire); }

protected:
    Object() = default;

private:
    friend class Scene;
    std::atomic<bool> destroyed_{false};
    std::atomic<bool> destroyRequested_{false};
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    explicit Ref(const std::shared_ptr<T>& target) : target_(target) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& other) : target_(other.Weak()) {}

    // The target while it lives, else nullptr.
    T* Get() const noexcept {
        auto strong = target_.lock();
        return strong && !strong->IsDestroyed() ? strong.get() : nullptr;
    }
    bool IsDestroyed() const noexcept { return Get() == nullptr; }
    explicit operator bool() const noexcept { return Get() != nullptr; }

    T* operator->() const { return &**this; }
    T& operator*() const {
        T* target = Get();
        if (!target) throw MissingReferenceError("the object has been destroyed or was never set");
        return *target;
    }

    // The same target seen as another type, or an empty Ref when it is not one.
    template <class U>
    Ref<U> As() const {
        return Ref<U>(std::dynamic_pointer_cast<U>(target_.lock()));
    }

    const std::weak_ptr<T>& Weak() const noexcept { return target_; }

    // Two references are equal when they name the same living target; all destroyed or empty
    // references are equal to each other and to nullptr.
    template <class U>
    bool operator==(const Ref<U>& other) const noexcept {
        return Identity(Get()) == Identity(other.Get());
    }
    bool operator==(std::nullptr_t) const noexcept { return Get() == nullptr; }

private:
    template <class U>
    static const void* Identity(const U* p) noexcept {
        return p ? dynamic_cast<const void*>(p) : nullptr;
    }
    std::weak_ptr<T> target_;
};

}  // namespace engine
