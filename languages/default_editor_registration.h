#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

// Makes this program the desktop's default editor for file types: a desktop entry in the user's
// applications folder, and "xdg-mime default <entry> <type>" for each text MIME type of an extension.
// Commands are started with an argument list; their results are not checked (the desktop may refuse).
class DefaultEditorRegistration {
public:
    using CommandRunner = std::function<void(const QString& program, const QStringList& arguments)>;

    // `applicationsFolder` receives the desktop entry; `runner` starts commands (detached by default).
    DefaultEditorRegistration(QString applicationsFolder, QString executable, CommandRunner runner = {});

    // $XDG_DATA_HOME/applications and this program.
    static DefaultEditorRegistration& standard();

    static QString desktopEntryName() { return QStringLiteral("quorvel.desktop"); }
    // The MIME types a file name with this extension may have that are text (text/plain or inheriting it).
    static QStringList textMimeTypesForExtension(const QString& extension);

    void registerForExtensions(const QStringList& extensions);
    // Writes the desktop entry when it is missing; false when it cannot be written.
    bool ensureDesktopEntry() const;

private:
    QString m_applicationsFolder;
    QString m_executable;
    CommandRunner m_runner;
};

} // namespace qv
