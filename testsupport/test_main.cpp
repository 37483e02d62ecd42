#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

// Every test program runs inside an application object, so that code which needs an event loop,
// fonts or widgets behaves as it does in the program. Settings and data go to a throw-away home; the
// shipped resources are the build's copy, and web views run without the sandbox a root user lacks.
int main(int argc, char** argv)
{
    const auto setDefault = [](const char* name, const QByteArray& value) {
        if (qEnvironmentVariableIsEmpty(name))
            qputenv(name, value);
    };
    setDefault("QT_QPA_PLATFORM", "offscreen");
    setDefault("QV_RESOURCES_DIR", QV_RESOURCES_BUILD_DIR);
    setDefault("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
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
