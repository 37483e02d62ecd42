#pragma once

#include <QString>

#include <iosfwd>
#include <optional>
#include <utility>
#include <variant>

namespace qv {

// A failure that data or the system caused: a malformed file, a failed write, a pattern that does not
// compile. The domain is named after the class that reports it.
struct Error {
    QString domain;
    int code = 0;
    QString message;

    QString toString() const
    {
        return domain + QStringLiteral(" (") + QString::number(code) + QStringLiteral("): ") + message;
    }
    friend bool operator==(const Error&, const Error&) = default;
};

std::ostream& operator<<(std::ostream& os, const Error& e);

// A value or an Error, shaped like std::expected so that moving to it later is mechanical.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value)
        : m_data(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : m_data(std::in_place_index<1>, std::move(error))
    {
    }

    bool hasValue() const { return m_data.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() & { return std::get<0>(m_data); }
    const T& value() const& { return std::get<0>(m_data); }
    T&& value() && { return std::get<0>(std::move(m_data)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    template <typename U> T valueOr(U&& fallback) const& { return hasValue() ? value() : T(std::forward<U>(fallback)); }

    const Error& error() const { return std::get<1>(m_data); }

private:
    std::variant<T, Error> m_data;
};

// Success without a value.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error)
        : m_error(std::move(error))
    {
    }

    bool hasValue() const { return !m_error; }
    explicit operator bool() const { return hasValue(); }
    const Error& error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

} // namespace qv
