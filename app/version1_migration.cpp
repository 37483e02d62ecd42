// Conversion of the first version's data: one property list "Languages.plist" for all languages, with a
// numbered folder per language holding its compile script, which received its inputs as positional
// arguments. Each language becomes a "<Name>.qvLanguage" folder; the old data goes only once its
// replacement is written.

#include "app/migration_controller.h"
#include "app/migration_files.h"
#include "platform/file_operations.h"
#include "platform/log.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

namespace qv {

namespace {

// Has no dot, to compare directly with QFileInfo::suffix(). The two paths below start with a
// slash, to be appended directly to a language folder.
const QString LanguageExtension = QStringLiteral("qvLanguage");
const QString CompileScript = QStringLiteral("/Scripts/compile.sh");
const QString LanguagePlist = QStringLiteral("/Language.plist");

// Maps the old "SyntaxMode" names to grammar names. The lookup is exact, letter case included;
// languagePlist() leaves the template's grammar in place for a mode that is not listed.
const QMap<QString, QString>& grammarForSyntaxMode()
{
    static const QMap<QString, QString> table {
        { QStringLiteral("AppleScript"), QStringLiteral("source.applescript") },
        { QStringLiteral("C"), QStringLiteral("source.c") },
        { QStringLiteral("C++"), QStringLiteral("source.c++") },
        { QStringLiteral("Java"), QStringLiteral("source.java") },
        { QStringLiteral("Objective-C"), QStringLiteral("source.objc") },
        { QStringLiteral("Perl"), QStringLiteral("source.perl") },
        { QStringLiteral("PHP"), QStringLiteral("text.html.php") },
        { QStringLiteral("Python"), QStringLiteral("source.python") },
        { QStringLiteral("Ruby"), QStringLiteral("source.ruby") },
        { QStringLiteral("Shell Script"), QStringLiteral("source.shell") },
        { QStringLiteral("JavaScript"), QStringLiteral("source.js") },
        { QStringLiteral("Generic"), QStringLiteral("text.plain") },
        { QStringLiteral("Lua"), QStringLiteral("source.lua") },
        { QStringLiteral("C#"), QStringLiteral("source.cs") },
        { QStringLiteral("None"), QStringLiteral("text.plain") },
    };
    return table;
}

// A script of nothing but comments, blank lines and encoding marks does nothing of its own.
bool hasCommands(const QString& script)
{
    for (const QString& line : script.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // Trimming also removes the carriage return of a CRLF line. "#!/bin/sh" counts as a
        // comment here, so a script of that line alone has no commands, and neither has an empty
        // text.
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('#')) && !trimmed.startsWith(QLatin1String("enc[")))
            return true;
    }
    return false;
}

// The positional arguments of the old scripts become the environment of the current ones. "$1" is
// rewritten only where no digit follows, so "$10" stays the tenth argument.
QString rewriteArguments(QString script)
{
    // The rules run one after the other over the whole script, which works because no replacement
    // contains a form that a later rule looks for. The braced forms need no look-ahead, since the
    // brace ends the number: "${1}0" becomes "${QV_FILENAME}0", while "$10" is left alone. In bash
    // "${@:1}" stands for all positional arguments from the first on.
    static const std::pair<QRegularExpression, QString> rewrites[] = {
        { QRegularExpression(QStringLiteral("\\$\\{1\\}")), QStringLiteral("${QV_FILENAME}") },
        { QRegularExpression(QStringLiteral("\\$1(?![0-9])")), QStringLiteral("$QV_FILENAME") },
        { QRegularExpression(QStringLiteral("\\$\\{2\\}")), QStringLiteral("${QV_ENCODING}") },
        { QRegularExpression(QStringLiteral("\\$2(?![0-9])")), QStringLiteral("$QV_ENCODING") },
        { QRegularExpression(QStringLiteral("\\$\\{3\\}")), QStringLiteral("${@:1}") },
        { QRegularExpression(QStringLiteral("\\$3(?![0-9])")), QStringLiteral("${@:1}") },
        { QRegularExpression(QStringLiteral("\\$\\{4\\}")), QStringLiteral("${QV_TMPDIR}") },
        { QRegularExpression(QStringLiteral("\\$4(?![0-9])")), QStringLiteral("$QV_TMPDIR") },
    };
    for (const auto& [pattern, replacement] : rewrites)
        script.replace(pattern, replacement);
    script.replace(QStringLiteral("# Arguments:"), QStringLiteral("# Environment:"));
    return script;
}

Result<void> writeScript(const QString& text, const QString& path)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place only in commit(), so a failure on
    // the way leaves no half-written script at the path. The folder must exist already.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        return Error { FileOperationsErrorDomain, FileOperationFailed,
            QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()) };
    // A newly saved file is not executable. This gives mode 0755, and it has to follow commit(),
    // since only then is the new file at the path.
    QFile::setPermissions(path,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::ExeOther);
    return {};
}

// "<name>.qvLanguage", or with " 2", " 3"... when the name is taken.
QString freeLanguageFolder(const QString& folder, const QString& component)
{
    QString path = folder + QLatin1Char('/') + component + QLatin1Char('.') + LanguageExtension;
    // Numbering starts at 2: with "Lua.qvLanguage" taken the next try is "Lua 2.qvLanguage". This
    // only finds a name; the caller creates the folder, so that a second old language of the same
    // name finds the first one's folder and moves on.
    for (int number = 2; MigrationFiles::exists(path); ++number)
        path = folder + QStringLiteral("/%1 %2.").arg(component).arg(number) + LanguageExtension;
    return path;
}

// The number of an old language; the older text form of property lists writes it as a string.
std::optional<qint64> languageID(const QVariant& value)
{
    bool ok = false;
    const qint64 id = value.toLongLong(&ok);
    // A boolean would convert to 0 or 1 and pass for a number, so it is ruled out by type. The
    // string "12" gives 12; "abc" or a missing value gives nothing.
    if (!ok || value.typeId() == QMetaType::Bool
        || (!PropertyList::isNumber(value) && value.typeId() != QMetaType::QString))
        return std::nullopt;
    return id;
}

// The starting point for converted languages: the property list supplies the keys that an old
// entry does not set, the script stands in where the old one has no commands.
struct Template {
    QVariantMap plist;
    QString script;
};

// Converts the entries of "Languages.plist" one by one. The constructor loads what all conversions
// share, the template and the shipped names; run() then calls convert() for each entry and removes
// the list only if every call succeeded. convert() writes the new folder completely before it
// removes the old numbered one, and cleans up through abandon() when a write fails.
class Version1Conversion {
public:
    Version1Conversion(const MigrationController::Locations& locations)
        : m_folder(locations.folders.languageDirectory())
    {
        const QString templateFolder = locations.templateLanguageDirectory();
        // A template that cannot be read becomes an empty dictionary, and its script an empty
        // text; the conversion goes on with these.
        m_template.plist = MigrationFiles::readDictionary(templateFolder + LanguagePlist).value_or(QVariantMap());
        m_template.script
            = QString::fromUtf8(MigrationFiles::contents(templateFolder + CompileScript).value_or(QByteArray()));
        for (const QString& name : MigrationFiles::entries(locations.folders.bundledLanguageDirectory()))
            m_shippedNames.insert(QFileInfo(name).completeBaseName());
    }

    void run()
    {
        const QString store = m_folder + QStringLiteral("/Languages.plist");
        const Result<QVariant> read = PropertyList::readFile(store);
        if (!read) {
            // A missing list just means that there is nothing to convert and is not logged; one
            // that exists but cannot be read is.
            if (MigrationFiles::exists(store))
                qCWarning(QuorvelLog).noquote() << "Could not read the old languages:" << read.error().message;
            return;
        }
        if (read->typeId() != QMetaType::QVariantList) {
            qCWarning(QuorvelLog).noquote() << "The old languages file holds no list:" << store;
            return;
        }
        bool allConverted = true;
        // A failed entry does not stop the others. An entry that is no dictionary turns into an
        // empty map and fails in convert() for want of a name. An empty list counts as converted,
        // and its file is removed.
        for (const QVariant& entry : read->toList()) {
            if (!convert(entry.toMap()))
                allConverted = false;
        }
        if (allConverted)
            (void)removeItem(store);
    }

private:
    bool convert(const QVariantMap& entry)
    {
        const QVariant nameValue = entry.value(QStringLiteral("Name"));
        if (nameValue.typeId() != QMetaType::QString) {
            qCWarning(QuorvelLog).noquote() << "Skipping an old language without a name.";
            return false;
        }
        const QString name = nameValue.toString();
        const std::optional<qint64> id = languageID(entry.value(QStringLiteral("ID")));
        // The ID 7 leads to the folder "7" beside the list. Without a usable ID the path stays
        // empty: there is then no old script to read and no folder to remove.
        const QString oldFolder = id ? m_folder + QLatin1Char('/') + QString::number(*id) : QString();
        const auto removeOldFolder = [&] {
            // The check keeps the removal to direct children of the language folder, whatever the
            // path was built from.
            if (!oldFolder.isEmpty() && MigrationFiles::isDirectlyInside(oldFolder, m_folder))
                (void)removeItem(oldFolder);
        };
        // An old language with the name of a shipped one is not converted: its folder goes, and
        // migrateFromQuorvel1() copies the shipped language in afterwards. It returns true, as
        // nothing remains to be done for the entry.
        if (m_shippedNames.contains(name)) {
            removeOldFolder();
            return true;
        }

        const std::optional<QString> component = MigrationFiles::componentForName(name);
        const QString folder = component ? freeLanguageFolder(m_folder, *component) : QString();
        // The order matters: the path must be known to lie directly in the language folder before
        // mkpath() creates anything. mkpath() makes the language folder and its "Scripts" folder
        // in one call.
        if (folder.isEmpty() || !MigrationFiles::isDirectlyInside(folder, m_folder)
            || !QDir().mkpath(folder + QStringLiteral("/Scripts"))) {
            qCWarning(QuorvelLog).noquote()
                << QStringLiteral("Could not migrate old language to qvLanguage, failed to create folder. Error: %1")
                       .arg(folder.isEmpty() ? QStringLiteral("the name \"%1\" cannot name a folder").arg(name)
                                             : folder);
            return false;
        }

        const std::optional<QByteArray> oldScript
            = oldFolder.isEmpty() ? std::nullopt : MigrationFiles::contents(oldFolder + QStringLiteral("/compile.sh"));
        const QString oldText = oldScript ? QString::fromUtf8(*oldScript) : QString();
        // A missing old script reads as empty text and so has no commands, which selects the
        // template's script just as a script of comments does. The template's script is used as it
        // is, without rewriting arguments.
        const QString script = hasCommands(oldText) ? rewriteArguments(oldText) : m_template.script;

        if (auto written = writeScript(script, folder + CompileScript); !written) {
            return abandon(folder, written.error());
        }
        if (auto written = PropertyList::writeFile(languagePlist(entry, name), folder + LanguagePlist); !written)
            return abandon(folder, written.error());
        // Only now are both the script and the property list written; removing the old folder
        // earlier could lose the user's script if a write failed.
        removeOldFolder();
        return true;
    }

    QVariantMap languagePlist(const QVariantMap& entry, const QString& name) const
    {
        // Works on a copy of the template's dictionary: the inserts below replace single keys, and
        // keys not named here keep the template's values.
        QVariantMap plist = m_template.plist;
        const QString extension = entry.value(QStringLiteral("FileExtension")).toString();
        plist.insert(QStringLiteral("Name"), name);
        plist.insert(QStringLiteral("CompilerScript"), entry.value(QStringLiteral("CompilerScript"), false));
        plist.insert(
            QStringLiteral("CompilerFlags"), entry.value(QStringLiteral("CompilerFlags"), QString()).toString());
        // Tests for the key, not for its text: an entry without it gets an empty list, one with an
        // empty extension a list holding one empty string.
        plist.insert(QStringLiteral("FileExtensions"),
            entry.contains(QStringLiteral("FileExtension")) ? QStringList { extension } : QStringList());
        plist.insert(QStringLiteral("OutputEncoding"), entry.value(QStringLiteral("OutputEncoding"), qint64(4)));
        plist.insert(QStringLiteral("RunCommand"), entry.value(QStringLiteral("RunCommand"), QString()).toString());
        QString code = entry.value(QStringLiteral("CodeTemplate")).toString();
        if (!code.isEmpty()) {
            code.replace(QStringLiteral("%@"), QStringLiteral("<##>"));
            const QVariantMap templateEntry { { QStringLiteral("Name"), QString(name + QStringLiteral(" File")) },
                { QStringLiteral("Template"), code }, { QStringLiteral("Default"), true },
                { QStringLiteral("NameOnCreation"), false }, { QStringLiteral("Extension"), extension },
                { QStringLiteral("TemplateModified"), true } };
            // Replaces the template's whole "Templates" list with this single entry; a language
            // named "Perl" gets "Perl File". Without old code the template's own list stays.
            plist.insert(QStringLiteral("Templates"), QVariantList { templateEntry });
        }
        const QString mode = entry.value(QStringLiteral("SyntaxMode")).toString();
        if (grammarForSyntaxMode().contains(mode))
            plist.insert(QStringLiteral("Grammar"), grammarForSyntaxMode().value(mode));
        return plist;
    }

    // The half-made new folder goes; the old one stays for a later attempt.
    bool abandon(const QString& folder, const Error& error)
    {
        MigrationFiles::logFailure(QStringLiteral("Could not migrate the old language to %1.").arg(folder), error);
        (void)removeItem(folder);
        // False lets convert() return this directly, and run() then keeps "Languages.plist".
        return false;
    }

    // Holds the old list, the numbered folders and the new language folders side by side.
    QString m_folder;
    Template m_template;
    QSet<QString> m_shippedNames;
};

void convertLegacyThemes(const MigrationController::Locations& locations, UserDefaults& defaults)
{
    const QString themeKey = QStringLiteral("ColorTheme");
    if (defaults.stringForKey(themeKey) == QLatin1String("Classic"))
        defaults.setObject(QStringLiteral("Mac Classic"), themeKey);
    const QString folder = locations.themeDirectory;
    const QStringList items = MigrationFiles::entries(folder);
    const auto hasSuffix
        = [](const QString& name, const char* suffix) { return QFileInfo(name).suffix() == QLatin1String(suffix); };
    // One "tmTheme" file is enough to skip the copying below for the whole folder. The renaming of
    // the chosen theme above has happened by then.
    if (!MigrationFiles::isFolder(folder)
        || std::any_of(items.cbegin(), items.cend(), [&](const QString& name) { return hasSuffix(name, "tmTheme"); }))
        return;
    // Themes with a shipped name are left out, and "Classic" too, whether or not the bundled
    // folder holds a theme of that name.
    QSet<QString> shipped { QStringLiteral("Classic") };
    for (const QString& name : MigrationFiles::entries(locations.bundledThemeDirectory))
        shipped.insert(QFileInfo(name).completeBaseName());
    for (const QString& name : items) {
        const QString base = QFileInfo(name).completeBaseName();
        // "Night.qvtheme" is copied to "Night._qvtheme" and itself stays. The names were listed
        // before the loop, so the copies are not visited.
        if (hasSuffix(name, "qvtheme") && !shipped.contains(base))
            (void)copyItem(
                folder + QLatin1Char('/') + name, folder + QLatin1Char('/') + base + QStringLiteral("._qvtheme"));
    }
}

} // namespace

void MigrationController::migrateFromQuorvel1()
{
    for (const char* key : { "CurrentLanguageTag", "inputString", "argumentsString" })
        m_defaults.removeObjectForKey(QString::fromLatin1(key));

    const LanguageFolders& folders = m_locations.folders;
    const QString languages = folders.languageDirectory();
    if (MigrationFiles::isFolder(languages)) {
        const QStringList items = MigrationFiles::entries(languages);
        const bool converted = std::any_of(items.cbegin(), items.cend(),
            [](const QString& name) { return QFileInfo(name).suffix() == LanguageExtension; });
        // A single folder with the new extension marks the languages as converted, so a later run
        // leaves them alone. The copies made below set that mark too.
        if (!converted) {
            // Comes before the copying, so that converted languages choose their folder names
            // while no shipped folder is there yet.
            Version1Conversion(m_locations).run();
            for (const QString& name : MigrationFiles::entries(folders.bundledLanguageDirectory())) {
                if (QFileInfo(name).suffix() == LanguageExtension)
                    (void)copyItem(folders.bundledLanguageDirectory() + QLatin1Char('/') + name,
                        languages + QLatin1Char('/') + name);
            }
        }
    }

    convertLegacyThemes(m_locations, m_defaults);

    // Does not depend on the conversion above: the copy is made even when there is no language
    // folder to convert. An existing default folder is kept as it is.
    if (!MigrationFiles::exists(folders.defaultLanguageDirectory())
        && MigrationFiles::exists(folders.bundledLanguageDirectory())) {
        if (auto copied = copyItem(folders.bundledLanguageDirectory(), folders.defaultLanguageDirectory()); !copied)
            MigrationFiles::logFailure(QStringLiteral("Could not copy the pristine languages."), copied.error());
    }
}

} // namespace qv
