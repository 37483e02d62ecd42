#pragma once

#include <concepts>
#include <memory>
#include <type_traits>

namespace qv::detail {

template <class T>
struct IsSmartPointer : std::false_type {};
template <class T>
struct IsSmartPointer<std::shared_ptr<T>> : std::true_type {};
template <class T, class D>
struct IsSmartPointer<std::unique_ptr<T, D>> : std::true_type {};

// Whether two elements are "the same object". For pointers that is the address; for values, which
// have no identity of their own, equality stands in, so that an operation handed back an equal value
// treats it as unchanged.
template <class T>
bool identical(const T& a, const T& b)
{
    if constexpr (std::is_pointer_v<T>)
        return a == b;
    else if constexpr (IsSmartPointer<T>::value)
        return a.get() == b.get();
    else
        return a == b;
}

// Whether two elements are equal: objects held by pointer compare by their contents where they can
// be compared, by address otherwise.
template <class T>
bool equalElements(const T& a, const T& b)
{
    if constexpr (IsSmartPointer<T>::value) {
        if constexpr (std::equality_comparable<typename T::element_type>)
            return a && b ? *a == *b : a == b;
        else
            return a == b;
    } else {
        return a == b;
    }
}

} // namespace qv::detail
