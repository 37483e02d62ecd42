/*
 * Builds the environment for running the program as a child process, with its home, XDG folders
 * and runtime folder below a temporary folder that the caller must keep alive while the program
 * runs.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace qv {

// The program's environment: a throw-away home and runtime folder, offscreen.
inline QProcessEnvironment programEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    // "CONFIG" becomes XDG_CONFIG_HOME with the folder "config" below the home; tests rely on
    // these lower-case names.
    for (const char* folder : { "CONFIG", "DATA", "CACHE", "STATE" })
        environment.insert(QStringLiteral("XDG_%1_HOME").arg(QLatin1String(folder)),
            home.filePath(QString::fromLatin1(folder).toLower()));
    const QString runtime = home.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    // The XDG rules require a runtime folder that only its owner can access.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Removed so that the tester's own desktop session does not influence the program.
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "DE", "BROWSER",
             "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "XDG_SESSION_DESKTOP", "XDG_SESSION_ID" })
        environment.remove(QString::fromLatin1(name));
    return environment;
}

} // namespace qv
