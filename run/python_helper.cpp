/*
 * Resolves the python a run command starts with into an absolute path. Control runs from command
 * text to a word and its range, from there to a python name, and from the name to a search of the
 * PATH folders. The text scanning works on its arguments alone, while search results go into a
 * cache keyed by name and guarded by one mutex. An entry carries its own time limit, which grows
 * once a path from it has been handed out.
 */
#include "run/python_helper.h"

#include "foundation/string_words.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <unistd.h>

namespace qv {

namespace {

// How long a lookup stays valid: short while nothing usable was found, longer once a path was used.
constexpr double FreshLimitSeconds = 3.0;
constexpr double UsedLimitSeconds = 30.0;

// A negative lookedUpMs marks an entry that was never filled. The cache creates such entries on
// first access, so the mark is what triggers their first search.
struct LookupEntry {
    QStringList binaries;
    qint64 lookedUpMs = -1;
    double limitSeconds = FreshLimitSeconds;
};

QMutex s_lock;
QHash<QString, LookupEntry> s_cache;

// ASCII only. Characters left out here, such as quotes, "$", "~", "*" and accented letters, count
// towards a word only when a backslash precedes them.
bool isWordUnit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '+' || u == ','
        || u == '-' || u == '.' || u == '/' || u == '=' || u == '_';
}

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    // The isFile test is needed because folders usually carry the execute bit too and would pass
    // access() alone.
    return info.isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

// Every executable of that name along the PATH, in PATH order.
QStringList lookUp(const QString& name, const PythonHelper::Environment& environment, bool firstOnly)
{
    // A PATH present in the environment wins even when it is empty. The search then finds nothing
    // rather than turning to this process's own PATH.
    const QString pathVariable = environment.contains(QStringLiteral("PATH"))
        ? environment.value(QStringLiteral("PATH"))
        : qEnvironmentVariable("PATH");
    QStringList found;
    for (const QString& dir : pathVariable.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Relative entries are skipped, so a result is an absolute path and does not depend on the
        // current folder.
        if (!dir.startsWith(QLatin1Char('/')))
            continue;
        // Cleaning makes "/usr/bin" and "/usr/bin/" yield the same candidate, which lets the
        // contains() test drop repeated folders.
        const QString candidate = QDir::cleanPath(dir + QLatin1Char('/') + name);
        if (!found.contains(candidate) && isExecutableFile(candidate)) {
            found.append(candidate);
            if (firstOnly)
                break;
        }
    }
    return found;
}

} // namespace

QString PythonHelper::firstExecutableInShellCommand(const QString& command, Range* rangeToReplace)
{
    QString word;
    Index start = 0;
    bool escaped = false;
    qsizetype i = 0;
    for (; i < command.size(); ++i) {
        const QChar c = command.at(i);
        if (escaped) {
            word.append(c);
            escaped = false;
            continue;
        }
        const char16_t u = c.unicode();
        if (u == '\t' || u == '\n' || u == '\r' || u == ' ') {
            if (!word.isEmpty())
                break;
            continue;
        }
        if (u == '#' || u == '&' || u == ';' || u == '<' || u == '>' || u == '|')
            break;
        if (isWordUnit(c)) {
            if (word.isEmpty())
                start = i;
            word.append(c);
            continue;
        }
        if (u == '\\') {
            // The word starts at the backslash, so a replacement removes the backslash along with
            // the character it escapes.
            if (word.isEmpty())
                start = i;
            escaped = true;
            continue;
        }
        // What was collected so far is only part of the real word, so it is dropped: py"thon3"
        // yields nothing rather than "py".
        word.clear();
        break;
    }
    if (word.isEmpty())
        start = 0;
    if (rangeToReplace)
        *rangeToReplace = Range(start, word.isEmpty() ? 0 : i - start);
    return word;
}

Range PythonHelper::pythonOverrideRangeInRunCommand(const QString& command, QString* binaryName)
{
    if (binaryName)
        binaryName->clear();
    Range range;
    const QString word = firstExecutableInShellCommand(command, &range);
    if (word.isEmpty())
        return Range::invalid();
    // The rest of the command is examined by recursion, and the ranges are joined so that env
    // itself gets replaced as well. In "/usr/bin/env python3 x.py" the outer range is (0, 12) and
    // the inner one (1, 7), which gives (0, 20). An option or assignment after env, as in "env A=1
    // python3", is taken as the next word and ends the search.
    if (QFileInfo(word).fileName() == QLatin1String("env")) {
        const Range inner = pythonOverrideRangeInRunCommand(command.mid(range.end()), binaryName);
        if (!inner.isValid() || inner.isEmpty())
            return Range::invalid();
        return Range(range.location, range.length + inner.location + inner.length);
    }
    static const QString python = QStringLiteral("python");
    if (!word.startsWith(python))
        return Range::invalid();
    const bool boundary = isWordBoundaryAtIndex(word, python.size());
    // isDigit() also accepts digits of other scripts, hence the added ASCII limit.
    const bool digit
        = word.size() > python.size() && word.at(python.size()).isDigit() && word.at(python.size()).unicode() < 128;
    if (!boundary && !digit)
        return Range::invalid();
    if (binaryName)
        *binaryName = word;
    return range;
}

bool PythonHelper::isLookupName(const QString& name)
{
    // The \z matters: "$" would also match before a trailing newline. Since no "/" can pass, a
    // lookup stays directly inside the PATH folders.
    static const QRegularExpression pattern(QStringLiteral("\\Apython[0-9.]*\\z"));
    return pattern.match(name).hasMatch();
}

void PythonHelper::clearCache()
{
    QMutexLocker lock(&s_lock);
    s_cache.clear();
}

QString PythonHelper::pythonPathForBinaryName(
    const QString& name, const Environment& environment, bool canRequestInstall, bool fallback)
{
    // Anything else (an escaped ";" or "|", a quote) never reaches a lookup.
    if (!isLookupName(name))
        return {};
    // Held to the end of the function, disk access included, because entry refers into the cache
    // and a concurrent insert or clearCache() could invalidate it.
    QMutexLocker lock(&s_lock);
    LookupEntry& entry = s_cache[name];
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (entry.lookedUpMs < 0 || now - entry.lookedUpMs > qint64(entry.limitSeconds * 1000)) {
        entry.lookedUpMs = now;
        // Each new search starts again with the short limit. The age counts from the search, not
        // from the last use, so even a constantly used entry is searched again after 30 seconds.
        entry.limitSeconds = FreshLimitSeconds;
        entry.binaries = lookUp(name, environment, canRequestInstall);
    }
    const QString fallbackPath = fallback && isExecutableFile(SystemPython) ? SystemPython : QString();
    if (entry.binaries.isEmpty())
        return fallbackPath;
    if (canRequestInstall) {
        entry.limitSeconds = UsedLimitSeconds;
        return entry.binaries.first();
    }
    // A cached file may have vanished or lost its execute bit since the search, so each is tested
    // again and later matches can step in.
    for (const QString& path : std::as_const(entry.binaries)) {
        if (isExecutableFile(path)) {
            entry.limitSeconds = UsedLimitSeconds;
            return path;
        }
    }
    return fallbackPath;
}

// A python word is looked up by its name, and a command that does not begin with an absolute path
// gets a lookup of "python3". An absolute path is returned, cleaned, only if it exists and its
// last part reads as python. For an existing "/bin/ls" the lookup of "ls" is refused by
// isLookupName(), so the result is empty even with fallback set.
QString PythonHelper::pythonPathForRunCommand(
    const QString& command, const Environment& environment, bool canRequestInstall, bool fallback)
{
    QString name;
    if (pythonOverrideRangeInRunCommand(command, &name).isValid())
        return pythonPathForBinaryName(name, environment, canRequestInstall, fallback);
    Range range;
    const QString word = firstExecutableInShellCommand(command, &range);
    if (!word.startsWith(QLatin1Char('/')))
        return pythonPathForBinaryName(QStringLiteral("python3"), environment, canRequestInstall, fallback);
    const QString path = QDir::cleanPath(word);
    const QString last = QFileInfo(path).fileName();
    if (!QFileInfo::exists(path))
        return pythonPathForBinaryName(last, environment, canRequestInstall, fallback);
    QString renamed = command;
    // With the folder stripped, the same python test can be applied: "/opt/py/python3 a.py" is
    // checked as "python3 a.py".
    renamed.replace(range.location, range.length, last);
    if (!pythonOverrideRangeInRunCommand(renamed).isValid())
        return pythonPathForBinaryName(last, environment, canRequestInstall, fallback);
    return path;
}

} // namespace qv
