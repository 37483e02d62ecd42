/*
 * Matches reported paths to open documents, places annotations in the text and writes links to
 * those places. documentForFilePath goes from the strongest evidence to the weakest and, when no
 * open document fits, can hand back the path of an existing file instead. setRangeForAnnotation
 * works out a range, lets the editor adjust it, then fits exclusions and fixes to the annotation.
 * The link builders write a known document's place in characters, and otherwise keep the units the
 * linter reported. They share a cache of encoded paths that the caller owns.
 */
#include "diagnostics/lint_controller.h"

#include "diagnostics/annotation_place.h"
#include "diagnostics/location_range.h"
#include "diagnostics/message_cleaning.h"
#include "documents/document.h"
#include "editor/view/editor.h"
#include "foundation/string_encoded_positions.h"
#include "foundation/string_transforms.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace qv {

namespace {

// Equal as paths: the same after cleaning, or the same existing file.
bool samePath(const QString& a, const QString& b)
{
    // An unsaved document has an empty path, which must match nothing, not even another empty
    // path.
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (QDir::cleanPath(a) == QDir::cleanPath(b))
        return true;
    // The canonical path resolves symbolic links and is empty for a missing file. Without the
    // emptiness test, two different missing files would compare as equal.
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

// Compares text after cleaning and does not resolve symbolic links. The folder itself does not
// count as inside.
bool isInsideFolder(const QString& path, const QString& folder)
{
    // An empty folder would become "/" below and so contain every absolute path.
    if (folder.isEmpty())
        return false;
    // The added slash keeps the match on whole components: "/tmp/ab/x" is not inside "/tmp/a".
    const QString cleanFolder = QDir::cleanPath(folder) + QLatin1Char('/');
    return QDir::cleanPath(path).startsWith(cleanFolder);
}

} // namespace

// An empty path means the source document itself. Absolute paths are tried as temporary copies
// first, then as saved files; relative paths are tried as the end of a saved path, then as the
// name of an unsaved document. A null result means no open document fits, and
// pathOfUnopenedDocument then holds the file's path if one exists on disk.
LintableDocument* LintController::documentForFilePath(const QString& filePath, LintableDocument* source,
    const QString& sourceFilePath, QString* pathOfUnopenedDocument, std::optional<QStringList>* copyFolders)
{
    // Cleared before the early returns, so a path left from an earlier call is not taken for this
    // one's result.
    if (pathOfUnopenedDocument)
        pathOfUnopenedDocument->clear();
    if (filePath.isEmpty())
        return source;
    QList<LintableDocument*> candidates;
    // The source goes first, so it wins where several open documents fit equally well.
    if (source)
        candidates.append(source);
    for (LintableDocument* open : openDocuments()) {
        if (open && !candidates.contains(open))
            candidates.append(open);
    }

    const QString lastComponent = QFileInfo(filePath).fileName();
    if (filePath.startsWith(QLatin1Char('/'))) {
        // A copy made to lint or run an unsaved document names the document by its file name.
        std::optional<QStringList> own;
        // Bound to the caller's list if there is one, so that the folders are gathered once and
        // reused for further records. The list is not refreshed afterwards: a caller must drop it
        // when the open documents or their autosave folders change.
        std::optional<QStringList>& folders = copyFolders ? *copyFolders : own;
        if (!folders) {
            folders = QStringList { Paths::privateTemporaryFolderPath() };
            for (LintableDocument* candidate : std::as_const(candidates)) {
                const QString folder = candidate->autosaveFolder();
                if (!folder.isEmpty() && !folders->contains(folder))
                    folders->append(folder);
            }
        }
        const bool isCopy = std::any_of(folders->cbegin(), folders->cend(),
            [&filePath](const QString& folder) { return isInsideFolder(filePath, folder); });
        if (isCopy) {
            for (LintableDocument* candidate : std::as_const(candidates)) {
                if (candidate->savedFilePath().isEmpty() && candidate->fullDisplayName() == lastComponent)
                    return candidate;
            }
            // The unsaved text of a file is run from a copy of the file's name.
            if (source && !source->savedFilePath().isEmpty()
                && QFileInfo(source->savedFilePath()).fileName() == lastComponent)
                return source;
        }
        // A path in a copy folder that matched no name above still gets here and is compared like
        // any other.
        for (LintableDocument* candidate : std::as_const(candidates)) {
            if (samePath(candidate->savedFilePath(), filePath))
                return candidate;
        }
    } else {
        // Matched as the end of a saved path on a component boundary: "./src/a.cpp" is cleaned to
        // "src/a.cpp" and fits "/p/src/a.cpp", but not "/p/mysrc/a.cpp".
        const QString relative = QDir::cleanPath(filePath);
        for (LintableDocument* candidate : std::as_const(candidates)) {
            const QString saved = QDir::cleanPath(candidate->savedFilePath());
            if (!candidate->savedFilePath().isEmpty() && saved.endsWith(QLatin1Char('/') + relative))
                return candidate;
        }
        // Unsaved documents come after the saved ones, and their names are compared with the path
        // as given, not cleaned.
        for (LintableDocument* candidate : std::as_const(candidates)) {
            if (candidate->savedFilePath().isEmpty() && candidate->fullDisplayName() == filePath)
                return candidate;
        }
    }

    if (pathOfUnopenedDocument) {
        QString absolute = filePath;
        // A relative path is resolved against the folder of the linted file, or of the source
        // document if no such file was given: "inc/a.h" reported for "/p/main.c" becomes
        // "/p/inc/a.h".
        if (!filePath.startsWith(QLatin1Char('/'))) {
            QString base = sourceFilePath;
            if (base.isEmpty() && source)
                base = source->filePath();
            // Without a base the path stays empty and fails the leading slash test below, rather
            // than being looked up in the process's working directory.
            absolute = base.isEmpty() ? QString() : QFileInfo(base).absolutePath() + QLatin1Char('/') + filePath;
        }
        absolute = QDir::cleanPath(absolute);
        const QFileInfo file(absolute);
        if (absolute.startsWith(QLatin1Char('/')) && file.exists() && !file.isDir())
            *pathOfUnopenedDocument = absolute;
    }
    return nullptr;
}

void LintController::setRangeForAnnotation(const EditorAnnotationPtr& annotation, LintableDocument* document,
    const QVariantMap& location, const QVariantList& fixes, const QVariantMap& record, const AnnotationPlace* prepared)
{
    if (!annotation || !document)
        return;
    // The copy of a large text costs the main thread a moment: a record that gives its range or a character
    // offset, as the built-in linters' records do, places its annotation from the text's length alone, and
    // one that counts bytes of UTF-8, as libclang's do, reads them where the storage keeps the text.
    std::optional<QString> copy;
    // The copy is held outside the lambda, so however often the text is asked for, it is copied at
    // most once per annotation.
    const PlaceText text = [&]() -> LocationText& {
        if (!copy)
            copy = document->stringForLinting();
        return keptLocationText(*copy);
    };
    const TextEncoding encoding = encodingOfRecord(record, document->textEncoding());
    // A place prepared beforehand is taken as it is, which skips the calculation.
    const AnnotationPlace place = prepared
        ? *prepared
        : annotationPlace(location, fixes, record, annotation->plainString(), encoding, document->lengthForLinting(), text,
            document->utf8TextForLinting());

    Range range = place.range;
    // The editor may answer with another range than the proposed one; place.range keeps the
    // proposal for the comparison below.
    Editor* editor = document->editor();
    if (editor && !editor->isTornDown())
        range = editor->annotationRangeWithProposedRange(
            range, *annotation, annotation->userInfoValue(EditorAnnotation::CodeKey).toString());
    annotation->setRange(range);

    // Exclusions counted in bytes from the start of the range no longer fit once the editor has
    // changed it, so they are worked out again from the text the new range covers.
    if (place.exclusionsCountBytesOfRange && range != place.range) {
        const QString own = range.isValid() ? text().text().mid(range.location, range.length) : QString();
        annotation->setExclusionRanges(exclusionsOfLocation(location, range, own, encoding));
    } else if (place.exclusions) {
        annotation->setExclusionRanges(place.exclusions);
    }
    for (const AnnotationFix& fix : place.fixes)
        annotation->addAction(
            fix.type, fix.title, fix.informative, QImage(), fix.replacement, fix.range, fix.visibility, fix.block);
}

// Two annotations are duplicates when their ranges touch the same text and their messages agree,
// either exactly or after messageForComparison. An invalid range makes them distinct, unless both
// are the same object.
bool LintController::annotationIsDuplicateOfAnnotation(const EditorAnnotation& a, const EditorAnnotation& b)
{
    if (&a == &b)
        return true;
    // An empty range covers nothing and could not intersect. Widened to one character, (5,0)
    // becomes (5,1) and meets (3,4), which covers 3 to 6.
    const auto atLeastOne = [](Range r) { return Range(r.location, std::max<Index>(r.length, 1)); };
    return a.range().isValid() && b.range().isValid() && atLeastOne(a.range()).intersects(atLeastOne(b.range()))
        && (a.string() == b.string() || messageForComparison(a.plainString()) == messageForComparison(b.plainString()));
}

namespace {

// The encoded path of a document is the same for all of an answer's records in it.
QString encodedPath(QHash<QString, QString>* encodedPaths, const QString& key, const std::function<QString()>& encode)
{
    // Without a cache the path is encoded on each call; with one, encode runs only for a key not
    // yet seen.
    if (!encodedPaths)
        return encode();
    auto found = encodedPaths->constFind(key);
    if (found == encodedPaths->cend())
        found = encodedPaths->insert(key, encode());
    return *found;
}

QString rangePosition(qint64 location, qint64 length)
{
    return QLatin1Char('(') + QString::number(location) + QLatin1Char(',') + QString::number(length) + QLatin1Char(')');
}

// The fragment is an optional "@" for byte counts, then the position, then "!", as in "#@(12,5)!".
// Strict parsing turns a malformed path into an empty URL instead of a repaired one.
QUrl link(const QString& path, bool bytes, const QString& position)
{
    const QUrl url(QLatin1String("quorvel://") + path + QLatin1Char('#') + (bytes ? QStringLiteral("@") : QString()) + position
            + QLatin1Char('!'),
        QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

} // namespace

// The most exact position wins: the document's annotation range, then a range in the location,
// then an offset, then line and column.
QUrl LintController::buildURLForFile(const QString& filePath, const QVariantMap& location,
    LintableDocument* resultDocument, Range annotationRange, QHash<QString, QString>* encodedPaths)
{
    if (resultDocument)
        return linkToDocumentPlace(resultDocument->savedFilePath(), resultDocument->fullDisplayName(), annotationRange, encodedPaths);
    // The first character of the key tells reported paths (F), saved paths (/) and display names
    // (N) apart, as they share one cache but are not encoded alike.
    const QString path = encodedPath(encodedPaths, QLatin1Char('F') + filePath,
        [&filePath] { return QString::fromLatin1(QUrl::toPercentEncoding(filePath, "/")); });
    const QVariant given = location.value(QStringLiteral("range"));
    if (given.userType() == qMetaTypeId<Range>()) {
        const Range range = given.value<Range>();
        return link(path, false, rangePosition(range.location, range.length));
    }
    const bool bytes = location.value(QStringLiteral("byteOffsets")).toBool();
    // A missing length reads as 0, so offset 12 alone gives "(12,0)".
    if (location.contains(QStringLiteral("offset")))
        return link(path, bytes,
            rangePosition(location.value(QStringLiteral("offset")).toLongLong(), location.value(QStringLiteral("length")).toLongLong()));
    return link(path, bytes,
        QString::number(location.value(QStringLiteral("line")).toLongLong()) + QLatin1Char(':')
            + QString::number(location.value(QStringLiteral("column")).toLongLong()));
}

QUrl LintController::linkToDocumentPlace(
    const QString& savedFilePath, const QString& displayName, Range range, QHash<QString, QString>* encodedPaths)
{
    const QString path = !savedFilePath.isEmpty()
        ? encodedPath(encodedPaths, QLatin1Char('/') + savedFilePath,
              [&savedFilePath] {
                  // Full encoding also escapes "#" in a file name, which would otherwise start the
                  // fragment. Cutting after the scheme's separator leaves the absolute path: "/p/a
                  // b.c" becomes "/p/a%20b.c".
                  const QString url = QUrl::fromLocalFile(savedFilePath).toString(QUrl::FullyEncoded);
                  return url.mid(url.indexOf(QLatin1String("://")) + 3);
              })
        : encodedPath(encodedPaths, QLatin1Char('N') + displayName,
              [&displayName] { return QString::fromLatin1(QUrl::toPercentEncoding(displayName, "/")); });
    // The annotation's range counts characters, whatever the location counted.
    return link(path, false, rangePosition(range.location, range.length));
}

} // namespace qv
