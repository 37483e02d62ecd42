#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

// Every test program runs inside an application object, so that code which needs an event loop,
// fonts or widgets behaves as it does in the program. Settings and data go to a throw-away home.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir home;
    if (home.isValid() && qEnvironmentVariableIsEmpty("QV_TEST_KEEP_HOME")) {
        for (const char* folder : { "config", "data", "cache", "state" }) {
            const QString path = home.path() + QLatin1Char('/') + QLatin1String(folder);
            QDir().mkpath(path);
            qputenv(QByteArray("XDG_") + QByteArray(folder).toUpper() + "_HOME", path.toLocal8Bit());
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
