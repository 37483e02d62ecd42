/*
 * Groups file extensions into rows with check marks and turns those marks into the desktop's
 * default applications. FileTypeAssociations collects rows through addRows(), sorts them, lets the
 * user change the marks and writes the result in apply(). It reaches the desktop only through
 * MimeDefaults; XdgMimeDefaults implements that by querying xdg-mime and editing mimeapps.list. In
 * Panel mode the marks start from the present defaults, so apply() can tell what changed, while in
 * Prompt mode they start as on.
 */
#include "app/file_type_associations.h"

#include "platform/log.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace qv {

namespace {

const QString OtherLabel = QStringLiteral("Other");

// Blocks the caller for up to five seconds, plus one more after a kill. An empty result covers a
// program that can't start, a timeout, a failing exit code and no output, so callers read all of
// them as "no default".
QString runXdgMime(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdg-mime"), arguments);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        qCWarning(QuorvelLog) << "xdg-mime" << arguments << "did not finish";
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

QStringList XdgMimeDefaults::typesForExtension(const QString& extension, bool textOnly) const
{
    const QMimeDatabase database;
    QStringList names;
    // The database matches whole file names, so the extension is put behind a dummy name: "txt" is
    // looked up as "x.txt".
    for (const QMimeType& type : database.mimeTypesForFileName(QStringLiteral("x.") + extension)) {
        // The default type is the catch-all for unrecognized files; claiming it would reach far
        // beyond this extension.
        if (!type.isValid() || type.isDefault())
            continue;
        if (textOnly && !type.inherits(QStringLiteral("text/plain")))
            continue;
        names.append(type.name());
    }
    return names;
}

QString XdgMimeDefaults::defaultApplication(const QString& mimeType) const
{
    return runXdgMime({ QStringLiteral("query"), QStringLiteral("default"), mimeType });
}

namespace {

// Rewrites the ids of a type in the [Default Applications] group of the user's mimeapps.list (made
// when missing), written atomically.
void editDefaults(const QString& mimeType, const std::function<void(QList<QByteArray>& ids)>& edit)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString path = QDir(folder).filePath(QStringLiteral("mimeapps.list"));
    QByteArray content;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        content = file.readAll();
    file.close();
    QList<QByteArray> lines = content.split('\n');
    // A final newline leaves an empty last element, and so does an empty or missing file. Dropping
    // it keeps new lines from landing after a blank one; the newline is put back when writing.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // The "=" belongs to the key, so that text/x-c doesn't match a line for text/x-c++src.
    const QByteArray key = mimeType.toUtf8() + '=';
    qsizetype group = -1;
    qsizetype found = -1;
    // The line count doubles as "the group's end has not been seen". The next header after the
    // group sets the real end, and keys beyond it are ignored, since the same type may also appear
    // in other groups.
    qsizetype groupEnd = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = lines[i].trimmed();
        if (trimmed.startsWith('[')) {
            if (group >= 0 && groupEnd == lines.size())
                groupEnd = i;
            if (trimmed == "[Default Applications]")
                group = i;
        } else if (group >= 0 && groupEnd == lines.size() && trimmed.startsWith(key)) {
            found = i;
        }
    }
    QList<QByteArray> ids;
    if (found >= 0)
        ids = lines[found].trimmed().mid(key.size()).split(';');
    // Entries end in a semicolon, so splitting "a.desktop;b.desktop;" yields an empty third piece,
    // which is removed here.
    ids.removeAll(QByteArray());
    const QList<QByteArray> before = ids;
    edit(ids);
    // Leaves the file untouched when the edit changed nothing, which makes repeated claims and
    // releases harmless.
    if (ids == before)
        return;
    const QByteArray line = key + ids.join(';') + (ids.isEmpty() ? "" : ";");
    if (found >= 0) {
        // A type with no ids left loses its whole line instead of keeping an empty entry.
        if (ids.isEmpty())
            lines.removeAt(found);
        else
            lines[found] = line;
    } else if (!ids.isEmpty()) {
        if (group < 0) {
            lines.append("[Default Applications]");
            groupEnd = lines.size();
        }
        lines.insert(groupEnd, line);
    }
    QDir().mkpath(folder);
    QSaveFile save(path);
    if (save.open(QIODevice::WriteOnly)) {
        save.write(lines.join('\n') + '\n');
        if (!save.commit())
            qCWarning(QuorvelLog) << "Could not write" << path;
    }
}

} // namespace

void XdgMimeDefaults::setDefaultApplication(const QString& mimeType, const QString& desktopId)
{
    // Our id goes first; the ones chosen before stay behind it, so that releasing brings them back.
    editDefaults(mimeType, [&](QList<QByteArray>& ids) {
        // Removing before prepending avoids a duplicate: "b;ours;c" becomes "ours;b;c".
        ids.removeAll(desktopId.toUtf8());
        ids.prepend(desktopId.toUtf8());
    });
}

void XdgMimeDefaults::releaseDefault(const QString& mimeType, const QString& desktopId)
{
    editDefaults(mimeType, [&](QList<QByteArray>& ids) { ids.removeAll(desktopId.toUtf8()); });
}

FileTypeAssociations::FileTypeAssociations(Mode mode, MimeDefaults& defaults, QString desktopId)
    : m_mode(mode)
    , m_defaults(defaults)
    , m_desktopId(std::move(desktopId))
{
}

// Tells names that aren't plain extensions, such as "CMakeLists.txt" or "git-rebase", from ones
// like "cpp".
bool FileTypeAssociations::isSpecial(const QString& extension)
{
    return extension.contains(QLatin1Char('-')) || extension.contains(QLatin1Char(' '))
        || extension.contains(QLatin1Char('/')) || extension.contains(QLatin1Char('.'))
        || extension.contains(QLatin1String("COMMIT_EDITMSG"));
}

void FileTypeAssociations::addRows(const QStringList& list, int priority)
{
    // An extension belongs to the first row that took it, so the order of addRows() calls decides
    // who gets one that several lists share.
    auto claimed = [this](const QString& extension) {
        return std::any_of(
            m_rows.begin(), m_rows.end(), [&](const Row& row) { return row.extensions.contains(extension); });
    };
    // The group this list fills: an existing row (by index), or a new one.
    int existing = -1;
    QStringList fresh;
    bool hasGroup = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString& extension = list[i];
        if (extension.isEmpty())
            continue;
        if (isSpecial(extension)) {
            // Special names join the Other row; the list's plain extensions still make their own row.
            if (m_otherRow < 0) {
                // The label sits in the list as its first element, so code that wants only the
                // names must skip it.
                m_rows.append({ { OtherLabel }, 1, 1, 0 });
                m_otherRow = int(m_rows.size() - 1);
            }
            QStringList& other = m_rows[m_otherRow].extensions;
            if (!claimed(extension) && !other.contains(extension))
                other.append(extension);
            continue;
        }
        // Only the very first entry of a list can pick an existing row. With a row "c" present,
        // the list "c", "h" adds "h" to that row; a list starting with a new label makes its own
        // row from whatever is still unclaimed.
        if (!hasGroup && i == 0) {
            hasGroup = true;
            for (qsizetype r = m_rows.size() - 1; r >= 0; --r) {
                if (int(r) != m_otherRow && m_rows[r].extensions.first() == extension) {
                    existing = int(r);
                    break;
                }
            }
            if (existing >= 0)
                continue;
        }
        hasGroup = true;
        if (claimed(extension) || fresh.contains(extension))
            continue;
        if (existing >= 0)
            m_rows[existing].extensions.append(extension);
        else
            fresh.append(extension);
    }
    if (existing < 0 && !fresh.isEmpty()) {
        Row row { fresh, 1, 1, priority };
        if (m_mode == Mode::Panel)
            row.checked = row.computedChecked = systemState(fresh);
        m_rows.append(row);
    }
    if (m_otherRow >= 0 && m_mode == Mode::Panel) {
        Row& other = m_rows[m_otherRow];
        // mid(1) skips the "Other" label, which is not an extension to look up.
        other.checked = other.computedChecked = systemState(other.extensions.mid(1));
    }
}

// Gives 1 when this program is the default for all types found, 0 for none and -1 for some: two
// matches out of three types give -1. Extensions without any known type add nothing, so a list of
// only those gives 0.
int FileTypeAssociations::systemState(const QStringList& list) const
{
    int types = 0;
    int matches = 0;
    for (const QString& extension : list) {
        for (const QString& type : m_defaults.typesForExtension(extension, false)) {
            ++types;
            if (m_defaults.defaultApplication(type) == m_desktopId)
                ++matches;
        }
    }
    if (matches == 0)
        return 0;
    return matches == types ? 1 : -1;
}

void FileTypeAssociations::sort()
{
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const Row& a, const Row& b) {
        if (a.priority != b.priority)
            return a.priority > b.priority;
        return a.extensions.first().compare(b.extensions.first(), Qt::CaseInsensitive) < 0;
    });
    // Sorting moves the rows, so the remembered index is searched for again. Priority 0 together
    // with the label identifies the row, because a real extension could also be called "Other".
    m_otherRow = -1;
    for (qsizetype r = 0; r < m_rows.size(); ++r) {
        if (m_rows[r].priority == 0 && m_rows[r].extensions.first() == OtherLabel)
            m_otherRow = int(r);
    }
}

int FileTypeAssociations::rowAt(int tableRow, int column) const
{
    // Cells fill row by row. With five rows, cell (2, 0) is index 4, while (2, 1) would be 5 and
    // gives -1.
    const int index = tableRow * 2 + column;
    return tableRow >= 0 && column >= 0 && column < 2 && index < m_rows.size() ? index : -1;
}

void FileTypeAssociations::setChecked(int tableRow, int column, int state)
{
    const int index = rowAt(tableRow, column);
    // A mixed state can't be chosen by hand, so a negative value counts as switching the row on.
    if (index >= 0)
        m_rows[index].checked = state < 0 ? 1 : state;
}

QString FileTypeAssociations::toggleTitle() const
{
    const bool any = std::any_of(m_rows.begin(), m_rows.end(), [](const Row& row) { return row.checked != 0; });
    return any ? QStringLiteral("Deselect All") : QStringLiteral("Select All");
}

void FileTypeAssociations::toggleSelectAll()
{
    // Decides by the title, so the action always does what the button says; mixed rows count as on
    // and are cleared first.
    const int state = toggleTitle() == QLatin1String("Deselect All") ? 0 : 1;
    for (Row& row : m_rows)
        row.checked = state;
}

void FileTypeAssociations::apply()
{
    for (const Row& row : m_rows) {
        // The prompt takes only rows that are on, so it never releases anything. The panel skips
        // rows whose mark equals the computed one, which leaves an untouched mixed row as it is.
        const bool taken = m_mode == Mode::Prompt ? row.checked == 1 : row.checked != row.computedChecked;
        if (!taken)
            continue;
        for (const QString& extension : row.extensions) {
            if (extension == OtherLabel && row.priority == 0)
                continue;
            // Both are no-ops where nothing changes, so the desktop is not asked first.
            if (row.checked == 1) {
                for (const QString& type : m_defaults.typesForExtension(extension, true))
                    m_defaults.setDefaultApplication(type, m_desktopId);
            } else {
                // Releases all types and not just the text ones that a claim takes, so that no
                // type of the extension keeps this program as a choice.
                for (const QString& type : m_defaults.typesForExtension(extension, false))
                    m_defaults.releaseDefault(type, m_desktopId);
            }
        }
    }
}

} // namespace qv
