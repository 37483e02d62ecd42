/*
 * Chooses a grammar for a file from its attributes, path and first lines, lists the grammars a
 * user may pick, and copies grammar files into the user's folder. The lookups by path and by
 * contents both filter the candidates that forEachCandidate supplies, keeping its order, and
 * grammarForFileAtPath takes the first name, turning to the next source while it still has none.
 * The title list is built from the snapshots of loaded and unloaded grammars and kept in
 * m_grammarList, which is read and written here without a lock and so must stay on one thread. An
 * import empties that list before it loads anything.
 */
#include "foundation/onig_regexp.h"
#include "foundation/onig_result.h"
#include "foundation/string_paths.h"
#include "platform/extended_attributes.h"
#include "syntax/grammar/grammar_controller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace qv {

namespace {

const QString kFileTypes = QStringLiteral("fileTypes");
const QString kFirstLineMatch = QStringLiteral("firstLineMatch");
const QString kPlainText = QStringLiteral("text.plain");
// The first lines of a file are all that is examined; a file's head this long holds them in practice.
constexpr qint64 kHeadBytes = 1 << 20;

// A missing attribute and a blank one both come out empty, so callers need one test to go on to
// the next source.
QString attributeText(const QString& name, const QString& path)
{
    const auto value = extendedAttribute(name, path);
    return value ? QString::fromUtf8(value.value()).trimmed() : QString();
}

// Text with a byte order mark is decoded by it; otherwise UTF-8 when the bytes are valid UTF-8, Latin-1
// when not.
std::optional<QString> readFileHead(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(kHeadBytes);
    // An empty file is no failure: it goes on and gives an empty text. nullopt is kept for a file
    // that cannot be opened or read.
    if (bytes.isEmpty() && file.error() != QFileDevice::NoError)
        return std::nullopt;
    // A UTF-8 mark is left to the check below, so that a file with the mark but invalid bytes can
    // still fall back to Latin-1.
    if (const auto bom = QStringConverter::encodingForData(bytes); bom && *bom != QStringConverter::Utf8) {
        QStringDecoder decoder(*bom);
        return QString(decoder(bytes));
    }
    // Stateless makes an incomplete sequence at the end count as an error, where a decoder with
    // state would hold it back for a next call.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(bytes);
    // A multi-byte sequence cut at the end of the head is no reason to give up on UTF-8.
    if (!utf8.hasError())
        return text;
    // Only a head of the full size can have been cut; in a shorter one the bad bytes are the
    // file's own.
    if (bytes.size() == kHeadBytes) {
        QStringDecoder trimmed(QStringConverter::Utf8);
        // A UTF-8 sequence has at most four bytes, so a cut leaves at most three of one. Dropping
        // three may split the character before, but this decoder keeps state and does not report
        // the unfinished tail as an error.
        text = trimmed(bytes.left(bytes.size() - 3));
        if (!trimmed.hasError())
            return text;
    }
    return QString::fromLatin1(bytes);
}

// Compares case-sensitively. The type "CMakeLists.txt" matches "/src/CMakeLists.txt", where a "/"
// stands before it, but not "/src/MyCMakeLists.txt". A type may itself hold a "/" and so name a
// folder too.
bool fileTypesMatch(const QStringList& types, const QString& extension, const QString& fullPath)
{
    if (!extension.isEmpty() && types.contains(extension))
        return true;
    for (const QString& type : types) {
        if (type.isEmpty() || !fullPath.endsWith(type))
            continue;
        // The sizes are compared first: when the type is the whole path, there is no character
        // before it to look at.
        if (fullPath.size() == type.size() || fullPath.at(fullPath.size() - type.size() - 1) == u'/')
            return true;
    }
    return false;
}

// Grammars with an injection selector are left out along with the hidden ones, as are scope names
// outside "source." and "text.".
bool isListable(const QString& scopeName, const QVariantMap& info)
{
    return (scopeName.startsWith(u"source.") || scopeName.startsWith(u"text."))
        && !info.value(QStringLiteral("hideFromUser")).toBool() && !info.contains(QStringLiteral("injectionSelector"));
}

// A map holds one scope name per title, so the first grammar keeps the bare title and a later one
// gets its scope name added, as in "C (source.c.x)". The order of the calls decides which is
// which.
void addTitle(QMap<QString, QString>& list, const QString& title, const QString& scopeName)
{
    list.insert(list.contains(title) ? QStringLiteral("%1 (%2)").arg(title, scopeName) : title, scopeName);
}

// Case-insensitive, runs of digits compared by value ("C9" before "c10").
int naturalCompare(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // Runs of equal value, such as "07" and "7", do not decide; the comparison goes on
            // after both.
            const auto x = a.mid(i, ei - i).toULongLong(), y = b.mid(j, ej - j).toULongLong();
            if (x != y)
                return x < y ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (const int c = QString::compare(a.mid(i, 1), b.mid(j, 1), Qt::CaseInsensitive); c != 0)
            return c;
        ++i;
        ++j;
    }
    // One string is used up: the one with more left sorts later. For "C" and "C++", 0 and 2
    // characters are left, which gives -1.
    return (a.size() - i > b.size() - j) - (a.size() - i < b.size() - j);
}

// "<base>.plist", then "<base> 2.plist", "<base> 3.plist"... : the first that names no file in the folder.
QString freeChildPath(const QString& folder, const QString& base)
{
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? base + QStringLiteral(".plist") : QStringLiteral("%1 %2.plist").arg(base).arg(n);
        const QString path = childPathInFolder(folder, name);
        // An empty path means the base is no plain component, which no number would change.
        if (path.isEmpty())
            return QString();
        // exists() follows links and is false for a dangling one, so links are asked about
        // separately and their names count as taken.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return path;
    }
    return QString();
}

} // namespace

void GrammarController::setLanguageGrammarLookup(LanguageGrammarLookup lookup)
{
    m_languageGrammarLookup = std::move(lookup);
}

GrammarPtr GrammarController::grammarForFileAtPath(const QString& path)
{
    QString scopeName;
    if (m_languageGrammarLookup) {
        // A language for which the lookup gives no name leaves the scope name empty, and the
        // grammar attribute is tried next.
        if (const QString uuid = attributeText(QStringLiteral("Quorvel:Language"), path); !uuid.isEmpty())
            scopeName = m_languageGrammarLookup(uuid);
    }
    if (scopeName.isEmpty())
        scopeName = attributeText(QStringLiteral("Quorvel:Grammar"), path);
    if (scopeName.isEmpty())
        scopeName = grammarNamesForFileExtension(QFileInfo(path).suffix(), path).value(0);
    if (scopeName.isEmpty()) {
        // The contents are read this late so that a file already settled by attribute or name is
        // not opened here for its text.
        const auto text = readFileHead(path);
        if (!text)
            return nullptr;
        scopeName = grammarNamesForFileContents(*text).value(0);
    }
    if (scopeName.isEmpty())
        return nullptr;
    // A name taken from an attribute is final: if no grammar goes by it, the file's name and
    // contents are not tried afterwards.
    return grammarWithName(scopeName, true);
}

QStringList GrammarController::grammarNamesForFileExtension(const QString& extension, const QString& fullPath)
{
    QString ext = extension;
    if (ext.isEmpty()) {
        const QString last = fullPath.mid(fullPath.lastIndexOf(u'/') + 1);
        if (last.startsWith(u'.'))
            ext = last.mid(1);
    }
    QStringList names;
    forEachCandidate([&](const QString& scopeName, const QVariantMap& info) {
        if (fileTypesMatch(info.value(kFileTypes).toStringList(), ext, fullPath))
            names << scopeName;
    });
    return names;
}

QStringList GrammarController::grammarNamesForFileContents(const QString& text)
{
    // The first line, and the second whole when there is one.
    qsizetype end = text.indexOf(u'\n');
    // For "a\nb\nc" the breaks are at 1 and 3, so the head is "a\nb"; with a single break the head
    // is the whole text.
    if (end >= 0) {
        const qsizetype second = text.indexOf(u'\n', end + 1);
        end = second >= 0 ? second : text.size();
    } else {
        end = text.size();
    }
    const QStringView head = QStringView(text).left(end);
    QStringList names;
    forEachCandidate([&](const QString& scopeName, const QVariantMap& info) {
        const QString pattern = info.value(kFirstLineMatch).toString();
        if (pattern.isEmpty())
            return;
        // The ".*" can match nothing, so a pattern that begins with "^" itself still matches at a
        // line's start. A pattern that does not compile is passed over.
        if (const auto regexp = OnigRegexp::compile(QStringLiteral("^.*") + pattern); regexp && regexp->search(head))
            names << scopeName;
    });
    return names;
}

void GrammarController::forEachCandidate(const std::function<void(const QString&, const QVariantMap&)>& visit)
{
    // The user's grammars are read first, so that one of them is a file's grammar from its first opening.
    loadInitialGrammars();
    // Callers take the first name: the user's grammars come first, then the other loaded grammars, then
    // the bundle's index, each by scope name, so that the answer does not depend on hash order.
    const auto loaded = grammars();
    // A loaded grammar without a file path counts among the others.
    QStringList user;
    QStringList other;
    for (auto it = loaded.cbegin(); it != loaded.cend(); ++it)
        (isUserGrammarPath(it.value()->path()) ? user : other) << it.key();
    user.sort();
    other.sort();
    for (const QString& scopeName : std::as_const(user) + other)
        visit(scopeName, loaded.value(scopeName)->info);
    // Index entries go to the visitor as plain maps with the same keys, so no grammar has to be
    // loaded to be considered.
    const auto unloaded = unloadedGrammars();
    QStringList names = unloaded.keys();
    names.sort();
    for (const QString& scopeName : std::as_const(names))
        visit(scopeName, unloaded.value(scopeName));
}

// Compares the file's own folder, so a file in a subfolder of the user's folder does not count.
bool GrammarController::isUserGrammarPath(const QString& path) const
{
    return !path.isEmpty() && !m_folders.userGrammarPath.isEmpty()
        && isEqualToPath(QFileInfo(path).absolutePath(), QFileInfo(m_folders.userGrammarPath).absoluteFilePath());
}

QString GrammarController::fileExtensionForGrammarName(const QString& scopeName)
{
    // Asked without force load, since the index entry of a bundle grammar can answer for its file
    // types.
    const auto grammar = grammarWithName(scopeName, false);
    return grammar ? grammar->value(kFileTypes).toStringList().value(0) : QString();
}

QMap<QString, QString> GrammarController::grammarList()
{
    if (m_grammarList)
        return *m_grammarList;
    loadInitialGrammars();
    QMap<QString, QString> list;
    // Loaded grammars are added before the index entries, so on a shared title they keep the bare
    // one.
    for (const auto& grammar : grammars()) {
        const QString scopeName = grammar->scopeName();
        if (isListable(scopeName, grammar->info))
            addTitle(list, grammar->name(), scopeName);
    }
    for (const auto& [scopeName, entry] : unloadedGrammars().asKeyValueRange()) {
        if (!isListable(scopeName, entry))
            continue;
        QString title = entry.value(QStringLiteral("name")).toString();
        if (title.isEmpty())
            title = QFileInfo(entry.value(QStringLiteral("filename")).toString()).completeBaseName();
        addTitle(list, title, scopeName);
    }
    m_grammarList = list;
    return list;
}

QStringList GrammarController::sortedGrammarTitles()
{
    const auto list = grammarList();
    QStringList titles = list.keys();
    // Titles that compare as equal, such as "A07" and "A7", keep the map's key order, so the menu
    // order is stable.
    std::stable_sort(titles.begin(), titles.end(), [&](const QString& a, const QString& b) {
        const bool aPlain = list.value(a) == kPlainText;
        const bool bPlain = list.value(b) == kPlainText;
        if (aPlain != bPlain)
            return aPlain;
        return naturalCompare(a, b) < 0;
    });
    return titles;
}

GrammarPtr GrammarController::importGrammarFileAtPath(const QString& path, QString* error)
{
    const auto fail = [&](const QString& reason) -> GrammarPtr {
        if (error)
            *error = reason;
        return nullptr;
    };
    // Emptied before the load rather than on success: a later step may fail after the grammar is
    // loaded, and the next list must be built afresh then too.
    m_grammarList.reset();
    const GrammarPtr loaded = loadGrammarWithPath(path);
    if (!loaded || loaded->scopeName().isEmpty())
        return fail(QStringLiteral("“%1” is not a syntax file.").arg(QFileInfo(path).fileName()));
    const QString scopeName = loaded->scopeName();
    const QString folder = m_folders.userGrammarPath;
    if (folder.isEmpty())
        return fail(QStringLiteral("There is no folder for user syntax files."));
    // Already one of the user's files: nothing to copy.
    if (QFileInfo(path).absoluteDir() == QDir(folder))
        return loaded;

    // The grammar's name is the file name only when it is one plain path component.
    QString base = loaded->name();
    // A grammar named "A/B" imported from "ab.plist" gets the base "ab".
    if (base.isEmpty() || childPathInFolder(folder, base + QStringLiteral(".plist")).isEmpty())
        base = QFileInfo(path).completeBaseName();
    const QString destination = freeChildPath(folder, base);
    if (destination.isEmpty())
        return fail(QStringLiteral("No free file name for “%1” in the syntax folder.").arg(base));
    // A folder that cannot be made shows up as a failed copy just below.
    QDir().mkpath(folder);
    // QFile::copy does not overwrite, so a name taken since the check above ends in this error and
    // the other file is kept.
    if (!QFile::copy(path, destination))
        return fail(QStringLiteral("“%1” could not be copied to “%2”.").arg(path, destination));
    // From here on the grammar's path lies in the user's folder, which puts it among the user's
    // grammars in forEachCandidate.
    setPathOfGrammarWithName(scopeName, destination);
    // Looked up again because the path was set on a published copy; `loaded` still carries the
    // path of the source file.
    return grammarWithName(scopeName, false);
}

} // namespace qv
