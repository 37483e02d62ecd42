#pragma once

#include <functional>
#include <utility>

namespace qv {

// Keeps a registration (an observer, a callback) alive; destroying or resetting the token removes it.
// Move-only. A default-constructed token holds nothing.
class [[nodiscard]] ObserverToken {
public:
    ObserverToken() = default;
    explicit ObserverToken(std::function<void()> remove) : m_remove(std::move(remove)) {}
    ~ObserverToken() { reset(); }

    ObserverToken(ObserverToken&& other) noexcept : m_remove(std::exchange(other.m_remove, nullptr)) {}
    ObserverToken& operator=(ObserverToken&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_remove = std::exchange(other.m_remove, nullptr);
        }
        return *this;
    }
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    // Removes the registration now; later calls do nothing.
    void reset()
    {
        if (auto remove = std::exchange(m_remove, nullptr))
            remove();
    }

    bool isActive() const { return bool(m_remove); }

private:
    std::function<void()> m_remove;
};

} // namespace qv
