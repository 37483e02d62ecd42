/*
 * Checks that webEngineUnavailableReason() gives a reason only to root, and only while the
 * environment does not opt out of the sandbox. A scoped object puts each table row into the
 * process environment and undoes it before the next row.
 */
#include "platform/web_engine_sandbox.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <unistd.h>

namespace qv {
namespace {

// Sets the two variables for one scope and puts the test environment's values back after it.
class SandboxEnvironment {
public:
    SandboxEnvironment(const QByteArray& flags, const QByteArray& disable)
        : m_flags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"))
        , m_disable(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"))
    {
        set("QTWEBENGINE_CHROMIUM_FLAGS", flags);
        set("QTWEBENGINE_DISABLE_SANDBOX", disable);
    }
    ~SandboxEnvironment()
    {
        set("QTWEBENGINE_CHROMIUM_FLAGS", m_flags);
        set("QTWEBENGINE_DISABLE_SANDBOX", m_disable);
    }

private:
    static void set(const char* name, const QByteArray& value)
    {
        // qgetenv() gives an empty array for an unset variable, so empty stands for unset here.
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QByteArray m_flags;
    QByteArray m_disable;
};

TEST(WebEngineSandbox, RootNeedsTheUsersOptOutOtherUsersNeverDo)
{
    // For an ordinary user no row expects a reason; refusedForRoot counts only under root.
    const bool root = ::geteuid() == 0;
    struct Case {
        QByteArray flags;
        QByteArray disable;
        bool refusedForRoot;
    };
    // --no-sandboxing merely begins like the opt-out and must not count as it.
    const Case cases[] = {
        { {}, {}, true },
        { "--disable-gpu", {}, true },
        { "--no-sandboxing", {}, true },
        { "--disable-gpu --no-sandbox", {}, false },
        { {}, "1", false },
    };
    for (const Case& c : cases) {
        SandboxEnvironment environment(c.flags, c.disable);
        EXPECT_EQ(webEngineUnavailableReason().has_value(), root && c.refusedForRoot)
            << c.flags.constData() << " / " << c.disable.constData();
    }
}

} // namespace
} // namespace qv
