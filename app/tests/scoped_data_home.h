#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {

// Points the data home at a throw-away folder while it lives. Tests that remove or trash the support
// folder use one, so the test program's shared stores keep the folders they were created over.
class ScopedDataHome {
public:
    ScopedDataHome()
        : m_saved(qgetenv("XDG_DATA_HOME"))
    {
        EXPECT_TRUE(m_home.isValid());
        qputenv("XDG_DATA_HOME", m_home.path().toLocal8Bit());
    }
    ~ScopedDataHome() { qputenv("XDG_DATA_HOME", m_saved); }
    ScopedDataHome(const ScopedDataHome&) = delete;
    ScopedDataHome& operator=(const ScopedDataHome&) = delete;

    QString path() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
    QByteArray m_saved;
};

} // namespace qv
