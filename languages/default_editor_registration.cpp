/*
 * Makes the program the default editor for text types by way of a desktop entry and the xdg-mime
 * command. Registration turns extensions into MIME types, tries to have the desktop entry in
 * place, and then runs one command per type, since each command refers to that entry by its file
 * name. Commands pass through a replaceable runner, so the steps can be run without starting
 * processes.
 */
#include "languages/default_editor_registration.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace qv {

namespace {

// One argument of a desktop entry's Exec line.
QString quotedExecArgument(const QString& argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // A lone percent sign starts a field code in an Exec line, so "50%" has to be written as
    // "50%%".
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

DefaultEditorRegistration::DefaultEditorRegistration(
    QString applicationsFolder, QString executable, CommandRunner runner)
    : m_applicationsFolder(std::move(applicationsFolder))
    , m_executable(std::move(executable))
    , m_runner(std::move(runner))
{
    if (!m_runner) {
        m_runner
            = [](const QString& program, const QStringList& arguments) { QProcess::startDetached(program, arguments); };
    }
}

DefaultEditorRegistration& DefaultEditorRegistration::standard()
{
    // Built on the first call, which must come after the application object exists, because the
    // executable's path is read from it.
    static DefaultEditorRegistration registration(
        QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation),
        QCoreApplication::applicationFilePath());
    return registration;
}

QStringList DefaultEditorRegistration::textMimeTypesForExtension(const QString& extension)
{
    QStringList types;
    if (extension.isEmpty())
        return types;
    const QMimeDatabase database;
    // The lookup goes by name, so no such file need exist. "cpp" gives a type that inherits
    // text/plain and is kept; "png" gives image/png, which is dropped.
    for (const QMimeType& type : database.mimeTypesForFileName(QStringLiteral("file.") + extension)) {
        if (type.name() == QStringLiteral("text/plain") || type.inherits(QStringLiteral("text/plain")))
            types << type.name();
    }
    return types;
}

bool DefaultEditorRegistration::ensureDesktopEntry() const
{
    const QString path = m_applicationsFolder + QLatin1Char('/') + desktopEntryName();
    if (QFileInfo::exists(path))
        return true;
    QDir().mkpath(m_applicationsFolder);
    // The data goes to a temporary file that replaces the target on commit, so a failed write
    // leaves no half-written entry for the check above to accept later.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // %F stays in the text, for the desktop to replace with the files to open; only %1 is filled
    // in here.
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Quorvel\nComment=Write and run code\n"
                                         "Exec=%1 %F\nTerminal=false\nMimeType=text/plain;\n"
                                         "Categories=Development;TextEditor;\n")
                              .arg(quotedExecArgument(m_executable));
    file.write(entry.toUtf8());
    return file.commit();
}

void DefaultEditorRegistration::registerForExtensions(const QStringList& extensions)
{
    QStringList types;
    for (const QString& extension : extensions) {
        for (const QString& type : textMimeTypesForExtension(extension)) {
            if (!types.contains(type))
                types << type;
        }
    }
    if (types.isEmpty())
        return;
    if (!ensureDesktopEntry())
        qCWarning(QuorvelLog) << "Could not write the desktop entry in" << m_applicationsFolder;
    for (const QString& type : types)
        m_runner(QStringLiteral("xdg-mime"), { QStringLiteral("default"), desktopEntryName(), type });
}

} // namespace qv
