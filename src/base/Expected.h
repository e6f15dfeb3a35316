/*
 * Carries either a result or an error as an ordinary return value. A function returns its value
 * directly, or wraps an error with unexpected(), and both convert to Expected; the caller tests
 * has_value() before reading one side or the other.
 */
#pragma once

#include <optional>
#include <utility>
#include <variant>

namespace tirn {

// A value or the error that prevented it. Failures are values in this code base:
// nothing throws across a coroutine boundary.
template <typename E>
struct Unexpected {
    E error;
};

// The decay makes the wrapper own its error even when it is given an lvalue or a const reference.
template <typename E>
Unexpected<std::decay_t<E>> unexpected(E&& e)
{
    return {std::forward<E>(e)};
}

template <typename T, typename E>
class Expected {
public:
    // Choosing the alternative by index keeps the two sides apart even when T and E are the same
    // type.
    Expected(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
    template <typename G>
    Expected(Unexpected<G> u) : m_v(std::in_place_index<1>, E(std::move(u.error)))
    {
    }

    bool has_value() const { return m_v.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& value() & { return std::get<0>(m_v); }
    const T& value() const& { return std::get<0>(m_v); }
    T&& value() && { return std::get<0>(std::move(m_v)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const E& error() const { return std::get<1>(m_v); }
    E& error() { return std::get<1>(m_v); }
    T value_or(T fallback) const { return has_value() ? value() : std::move(fallback); }

private:
    std::variant<T, E> m_v;
};

// With no value to hold, success is simply the absence of an error, so a default-constructed one
// is a success. Read error() only after has_value() is false.
template <typename E>
class Expected<void, E> {
public:
    Expected() = default;
    template <typename G>
    Expected(Unexpected<G> u) : m_error(E(std::move(u.error)))
    {
    }

    bool has_value() const { return !m_error.has_value(); }
    explicit operator bool() const { return has_value(); }
    const E& error() const { return *m_error; }

private:
    std::optional<E> m_error; // error types need not be default-constructible
};

} // namespace tirn
