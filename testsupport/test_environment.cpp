#include "testsupport/test_environment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace qv::test {

void setEnvironmentDefaults()
{
    const auto setDefault = [](const char* name, const QByteArray& value) {
        if (qEnvironmentVariableIsEmpty(name))
            qputenv(name, value);
    };
    setDefault("QT_QPA_PLATFORM", "offscreen");
    setDefault("QV_RESOURCES_DIR", QV_RESOURCES_BUILD_DIR);
    setDefault("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");

    // A version manager's shims (pyenv's "python3" is a shell script that resolves the version on every
    // start) go behind the system's folders: under a loaded test run each start took seconds, and the
    // tests are about this program, not about which python a developer's shell prefers.
    const QStringList path = qEnvironmentVariable("PATH").split(QLatin1Char(':'));
    QStringList first;
    QStringList shims;
    for (const QString& entry : path)
        (entry.endsWith(QLatin1String("/shims")) ? shims : first).append(entry);
    if (!shims.isEmpty())
        qputenv("PATH", (first + shims).join(QLatin1Char(':')).toLocal8Bit());
}

void useThrowAwayHome(const QString& folder, bool wholeHome)
{
    const auto place = [&folder](const char* name, const QByteArray& variable) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(variable.constData(), path.toLocal8Bit());
    };
    for (const char* name : { "config", "data", "cache", "state" })
        place(name, QByteArray("XDG_") + QByteArray(name).toUpper() + QByteArray("_HOME"));
    if (wholeHome) {
        qputenv("HOME", folder.toLocal8Bit());
        place("runtime", QByteArrayLiteral("XDG_RUNTIME_DIR"));
    }
}

} // namespace qv::test
