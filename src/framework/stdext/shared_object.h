#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace stdext {

// Base of every reference-counted object: an intrusive atomic count, starting at 0.
class shared_object
{
public:
    shared_object() = default;
    shared_object(const shared_object&) : m_refs(0) {}
    shared_object& operator=(const shared_object&) { return *this; }
    virtual ~shared_object() = default;

    void add_ref() noexcept { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the thread that drops the last one destroys the object.
    void dec_ref() noexcept
    {
        // The last owner needs no read-modify-write: no one else can take a
        // reference any more (there are no weak references).
        if(m_refs.load(std::memory_order_acquire) == 1 || m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t ref_count() const noexcept { return m_refs.load(std::memory_order_relaxed); }

    // Marks the adoption of an object just made whose constructor took no
    // reference to itself: its first reference is then a plain store.
    struct adopt_new_t {};

private:
    template<class T> friend class shared_object_ptr;
    // The first reference of an object no other thread can see yet.
    void add_first_ref() noexcept { m_refs.store(1, std::memory_order_relaxed); }

    std::atomic<int32_t> m_refs{0};
};

// The owner type of shared objects: one raw pointer, possibly null.
template<class T>
class shared_object_ptr
{
public:
    using element_type = T;

    shared_object_ptr() noexcept = default;
    shared_object_ptr(std::nullptr_t) noexcept {}
    shared_object_ptr(T* p) noexcept : m_px(p) { if(m_px) retain(); }
    // Owns an object just made (see shared_object::adopt_new_t).
    shared_object_ptr(shared_object::adopt_new_t, T* p) noexcept : m_px(p) { static_cast<shared_object*>(m_px)->add_first_ref(); }
    shared_object_ptr(const shared_object_ptr& o) noexcept : m_px(o.m_px) { if(m_px) retain(); }
    shared_object_ptr(shared_object_ptr&& o) noexcept : m_px(std::exchange(o.m_px, nullptr)) {}
    template<class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    shared_object_ptr(const shared_object_ptr<U>& o) noexcept : m_px(o.get()) { if(m_px) retain(); }
    template<class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    shared_object_ptr(shared_object_ptr<U>&& o) noexcept : m_px(o.release()) {}
    ~shared_object_ptr() { if(m_px) release_object(); }

    shared_object_ptr& operator=(const shared_object_ptr& o) noexcept { shared_object_ptr(o).swap(*this); return *this; }
    shared_object_ptr& operator=(shared_object_ptr&& o) noexcept { shared_object_ptr(std::move(o)).swap(*this); return *this; }
    shared_object_ptr& operator=(T* p) noexcept { shared_object_ptr(p).swap(*this); return *this; }

    void reset() noexcept { shared_object_ptr().swap(*this); }
    void reset(T* p) noexcept { shared_object_ptr(p).swap(*this); }
    void swap(shared_object_ptr& o) noexcept { std::swap(m_px, o.m_px); }

    // Gives up ownership without dropping the reference.
    T* release() noexcept { return std::exchange(m_px, nullptr); }

    T* get() const noexcept { return m_px; }
    T& operator*() const noexcept { return *m_px; }
    T* operator->() const noexcept { return m_px; }
    explicit operator bool() const noexcept { return m_px != nullptr; }
    bool operator!() const noexcept { return m_px == nullptr; }
    int32_t use_count() const noexcept { return m_px ? static_cast<const shared_object*>(m_px)->ref_count() : 0; }

private:
    void retain() noexcept { static_cast<shared_object*>(m_px)->add_ref(); }
    void release_object() noexcept { static_cast<shared_object*>(m_px)->dec_ref(); }

    T* m_px = nullptr;
};

template<class T, class U> bool operator==(const shared_object_ptr<T>& a, const shared_object_ptr<U>& b) noexcept { return a.get() == b.get(); }
template<class T> bool operator==(const shared_object_ptr<T>& a, std::nullptr_t) noexcept { return a.get() == nullptr; }
template<class T, class U> auto operator<=>(const shared_object_ptr<T>& a, const shared_object_ptr<U>& b) noexcept { return std::compare_three_way()(a.get(), b.get()); }

template<class T, class... Args>
shared_object_ptr<T> make_shared_object(Args&&... args) { return shared_object_ptr<T>(new T(std::forward<Args>(args)...)); }

template<class T, class U>
shared_object_ptr<T> static_pointer_cast(const shared_object_ptr<U>& p) noexcept { return shared_object_ptr<T>(static_cast<T*>(p.get())); }
template<class T, class U>
shared_object_ptr<T> dynamic_pointer_cast(const shared_object_ptr<U>& p) noexcept { return shared_object_ptr<T>(dynamic_cast<T*>(p.get())); }

} // namespace stdext

namespace std {
template<class T>
struct hash<stdext::shared_object_ptr<T>>
{
    size_t operator()(const stdext::shared_object_ptr<T>& p) const noexcept { return std::hash<T*>()(p.get()); }
};
} // namespace std
