/*
 * Turns the text of a go-to prompt into an existing path, or into a longer text for the prompt.
 * Resolving tries an absolute path, then an exact path below the root, then the best fuzzy match
 * among the root's direct entries. Completing expands the text to a full path, extends its last
 * component from the folder's names and converts the result back to the form that was typed. Both
 * read the disk on each call and keep no state.
 */
#include "browser/go_to_path.h"

#include "foundation/fuzzy_matcher.h"
#include "foundation/string_paths.h"

#include <QDir>
#include <QFileInfo>

namespace qv {

namespace {

bool startsWithTilde(const QString& text)
{
    return text.startsWith(QLatin1Char('~'));
}

// Drops the first character unchecked, so callers must have seen the "~" already.
QString withHomeFolder(const QString& text)
{
    return QDir::homePath() + text.mid(1);
}

// What the file system offers after the path's last "/": the longest name prefix shared by the entries that
// begin with what was typed there, and a "/" after a single folder. Dot names only when a dot was typed.
std::optional<QString> completeFileSystemPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    const QString folder = path.left(slash + 1);
    const QString typed = path.mid(slash + 1);
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    QString common;
    int matches = 0;
    for (const QString& name : names) {
        if (!name.startsWith(typed) || (name.startsWith(QLatin1Char('.')) && !typed.startsWith(QLatin1Char('.'))))
            continue;
        if (matches++ == 0) {
            common = name;
            continue;
        }
        // Cuts the common part down to what this name shares with it: "main.cpp" followed by
        // "main.h" leaves "main.". It never gets shorter than the typed part, with which every
        // match begins.
        qsizetype shared = 0;
        while (shared < common.size() && shared < name.size() && common.at(shared) == name.at(shared))
            ++shared;
        common.truncate(shared);
    }
    if (matches == 0)
        return std::nullopt;
    QString completed = folder + common;
    if (matches == 1 && QFileInfo(completed).isDir())
        completed += QLatin1Char('/');
    return completed;
}

} // namespace

std::optional<QString> resolveGoToPath(const QString& text, const QString& rootFolder)
{
    // Only "~" alone or before a "/" stands for the home folder. Other texts that start with "~"
    // stay as they are and are turned down below.
    const QString expanded = text == QLatin1String("~") || text.startsWith(QLatin1String("~/")) ? withHomeFolder(text) : text;
    const QString standardised = expanded.isEmpty() ? QString() : QDir::cleanPath(expanded);
    if (QDir::isAbsolutePath(standardised)) {
        // An absolute path that does not exist ends the search here, without a fuzzy match.
        const QString resolved = stringByReallyResolvingSymlinksInPath(standardised);
        if (QFileInfo::exists(resolved))
            return resolved;
        return std::nullopt;
    }
    // A relative text is read against the root only, never against the program's working folder.
    if (standardised.isEmpty() || startsWithTilde(standardised) || !QFileInfo(rootFolder).isDir())
        return std::nullopt;
    // Unlike in the absolute case, symbolic links in this path stay unresolved.
    const QString inside = QDir::cleanPath(rootFolder + QLatin1Char('/') + standardised);
    if (QFileInfo::exists(inside))
        return inside;
    QString best;
    FuzzyRank bestRank = 0;
    const QStringList names = QDir(rootFolder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : names) {
        const FuzzyRank rank = fuzzySearch(name, standardised, nullptr, nullptr, FuzzySearchOption::EnforceCharacterOrder);
        // The strict comparison keeps the first of equally ranked names and never accepts a rank
        // of 0.
        if (rank > bestRank) {
            bestRank = rank;
            best = name;
        }
    }
    if (bestRank == 0)
        return std::nullopt;
    return QDir::cleanPath(rootFolder + QLatin1Char('/') + best);
}

std::optional<QString> completeGoToPath(const QString& text, const QString& rootFolder)
{
    const bool tilde = startsWithTilde(text);
    const QString worked = tilde ? withHomeFolder(text) : text;
    QString base;
    if (!QDir::isAbsolutePath(worked)) {
        if (worked.isEmpty() || !QFileInfo(rootFolder).isDir())
            return std::nullopt;
        base = rootFolder.endsWith(QLatin1Char('/')) ? rootFolder : rootFolder + QLatin1Char('/');
    }
    const std::optional<QString> completed = completeFileSystemPath(base + worked);
    if (!completed)
        return std::nullopt;
    // Removes the root that was put in front for the lookup. With the root "/src", "ma" is looked
    // up as "/src/ma", completed to "/src/main/" and returned as "main/". For an absolute text the
    // base is empty and nothing is cut.
    QString answer = completed->mid(base.size());
    const QString home = QDir::homePath();
    if (tilde && answer.startsWith(home))
        answer = QLatin1Char('~') + answer.mid(home.size());
    // The prompt's text may only grow, so an answer that does not continue it exactly is refused.
    if (answer.size() <= text.size() || !answer.startsWith(text))
        return std::nullopt;
    return answer;
}

} // namespace qv
