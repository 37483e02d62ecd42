#include "diagnostics/lint_controller.h"

#include "diagnostics/caret_highlight.h"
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
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (QDir::cleanPath(a) == QDir::cleanPath(b))
        return true;
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

bool isInsideFolder(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString cleanFolder = QDir::cleanPath(folder) + QLatin1Char('/');
    return QDir::cleanPath(path).startsWith(cleanFolder);
}

TextEncoding encodingOfRecord(const QVariantMap& record, LintableDocument* document)
{
    const QString named = record.value(QStringLiteral("encoding")).toString();
    if (!named.isEmpty()) {
        if (const std::optional<TextEncoding> encoding = TextEncoding::named(named))
            return *encoding;
    }
    return document ? document->textEncoding() : TextEncoding::utf8();
}

Range clampedTo(Range range, Index size)
{
    if (range.location < 0 || range.location > size)
        return Range(size, 0);
    return Range(range.location, std::clamp<Index>(range.length, 0, size - range.location));
}

// The range of a location that gives a character offset and nothing that needs the text to read it (byte
// offsets, an end line or column, a caret line to search).
std::optional<Range> characterOffsetRange(const QVariantMap& location, const QVariantMap& record)
{
    if (!location.contains(QStringLiteral("offset")) || location.contains(QStringLiteral("range"))
        || location.value(QStringLiteral("byteOffsets")).toBool() || location.contains(QStringLiteral("endLine"))
        || location.contains(QStringLiteral("endColumn")) || record.contains(QStringLiteral("rangeSearchString")))
        return std::nullopt;
    const qint64 length
        = location.contains(QStringLiteral("length")) ? location.value(QStringLiteral("length")).toLongLong() : 0;
    return Range(std::max<qint64>(location.value(QStringLiteral("offset")).toLongLong(), 0), std::max<qint64>(length, 0));
}

} // namespace

LintableDocument* LintController::documentForFilePath(const QString& filePath, LintableDocument* source,
    const QString& sourceFilePath, QString* pathOfUnopenedDocument, std::optional<QStringList>* copyFolders)
{
    if (pathOfUnopenedDocument)
        pathOfUnopenedDocument->clear();
    if (filePath.isEmpty())
        return source;
    QList<LintableDocument*> candidates;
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
        }
        for (LintableDocument* candidate : std::as_const(candidates)) {
            if (samePath(candidate->savedFilePath(), filePath))
                return candidate;
        }
    } else {
        const QString relative = QDir::cleanPath(filePath);
        for (LintableDocument* candidate : std::as_const(candidates)) {
            const QString saved = QDir::cleanPath(candidate->savedFilePath());
            if (!candidate->savedFilePath().isEmpty() && saved.endsWith(QLatin1Char('/') + relative))
                return candidate;
        }
        for (LintableDocument* candidate : std::as_const(candidates)) {
            if (candidate->savedFilePath().isEmpty() && candidate->fullDisplayName() == filePath)
                return candidate;
        }
    }

    if (pathOfUnopenedDocument) {
        QString absolute = filePath;
        if (!filePath.startsWith(QLatin1Char('/'))) {
            QString base = sourceFilePath;
            if (base.isEmpty() && source)
                base = source->filePath();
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
    const QVariantMap& location, const QVariantList& fixes, const QVariantMap& record)
{
    if (!annotation || !document)
        return;
    // The copy of a large text costs the main thread a moment: a record that gives its range or a character
    // offset, as the built-in linters' records do, places its annotation from the text's length alone.
    std::optional<QString> copy;
    const auto textForLinting = [&]() -> const QString& {
        if (!copy)
            copy = document->stringForLinting();
        return *copy;
    };
    const TextEncoding encoding = encodingOfRecord(record, document);
    Range range;
    std::optional<QList<Range>> exclusions;
    const QVariant given = location.value(QStringLiteral("range"));
    if (given.userType() == qMetaTypeId<Range>() && given.value<Range>().isValid()) {
        range = clampedTo(given.value<Range>(), document->lengthForLinting());
    } else if (const std::optional<Range> offset = characterOffsetRange(location, record)) {
        range = clampedTo(*offset, document->lengthForLinting());
    } else {
        const QString& text = textForLinting();
        range = rangeFromLocation(location, text, encoding);
        const QString searchText = record.value(QStringLiteral("rangeSearchString")).toString();
        if (!searchText.isEmpty()) {
            const qsizetype lineStart = range.location == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), range.location - 1) + 1;
            qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), std::max<Index>(range.end() - 1, range.location));
            if (lineEnd < 0)
                lineEnd = text.size();
            QList<Range> gaps;
            const Range marked = asciiHighlightedRange(text.mid(lineStart, lineEnd - lineStart), searchText, &gaps);
            if (marked.isValid()) {
                range = clampedTo(Range(lineStart + marked.location, marked.length), text.size());
                if (!gaps.isEmpty())
                    exclusions = gaps;
            }
        }
    }

    Editor* editor = document->editor();
    if (editor && !editor->isTornDown())
        range = editor->annotationRangeWithProposedRange(
            range, *annotation, annotation->userInfoValue(EditorAnnotation::CodeKey).toString());
    annotation->setRange(range);

    if (!exclusions && location.value(QStringLiteral("exclusionRanges")).typeId() == QMetaType::QVariantList) {
        QList<Range> given;
        const bool bytes = location.value(QStringLiteral("byteOffsets")).toBool();
        const QString own = range.isValid() ? textForLinting().mid(range.location, range.length) : QString();
        for (const QVariant& value : location.value(QStringLiteral("exclusionRanges")).toList()) {
            if (value.userType() != qMetaTypeId<Range>())
                continue;
            const Range gap = value.value<Range>();
            given.append(bytes && range.length > 0 ? rangeOfByteRange(own, gap, encoding) : gap);
        }
        exclusions = given;
    }
    if (exclusions)
        annotation->setExclusionRanges(exclusions);

    const QString message = annotation->plainString();
    for (const QVariant& value : fixes) {
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap fix = value.toMap();
        if (fix.value(QStringLiteral("location")).typeId() == QMetaType::QVariantMap) {
            const QString& text = textForLinting();
            const Range fixRange = rangeFromLocation(fix.value(QStringLiteral("location")).toMap(), text, encoding);
            if (!fixRange.isValid() || fixRange.end() > text.size())
                continue;
            std::optional<QString> replacement;
            if (fix.contains(QStringLiteral("replacement")))
                replacement = fix.value(QStringLiteral("replacement")).toString();
            QString informative
                = stringByCapitalizingFirstCharacterIfEnglishWord(fix.value(QStringLiteral("description")).toString());
            bool made = false;
            if (informative.isEmpty()) {
                const QString replaced = text.mid(fixRange.location, fixRange.length);
                const QString with = replacement.value_or(QString());
                if (fixRange.length == 0 && !with.isEmpty() && !message.contains(with))
                    informative = QStringLiteral("Insert '%1'").arg(with);
                else if (fixRange.length > 0 && !with.isEmpty() && !message.contains(with))
                    informative = QStringLiteral("Replace '%1' with '%2'").arg(replaced, with);
                else if (fixRange.length > 0 && replacement && with.isEmpty() && !message.contains(replaced))
                    informative = QStringLiteral("Remove '%1'").arg(replaced);
                made = !informative.isEmpty();
            }
            QString title = stringByCapitalizingFirstCharacterIfEnglishWord(fix.value(QStringLiteral("title")).toString());
            if (title.isEmpty())
                title = QStringLiteral("Fix");
            annotation->addAction(EditorAnnotationActionType::Fix, title, informative, QImage(), replacement, fixRange,
                made ? 3 : 0, nullptr);
        } else if (fix.value(QStringLiteral("block")).canConvert<std::function<void()>>()
            && fix.contains(QStringLiteral("title"))) {
            annotation->addAction(EditorAnnotationActionType::Custom, fix.value(QStringLiteral("title")).toString(),
                fix.value(QStringLiteral("description")).toString(), QImage(), std::nullopt, Range(0, 0), 0,
                fix.value(QStringLiteral("block")).value<std::function<void()>>());
        }
    }
}

bool LintController::annotationIsDuplicateOfAnnotation(const EditorAnnotation& a, const EditorAnnotation& b)
{
    if (&a == &b)
        return true;
    const auto atLeastOne = [](Range r) { return Range(r.location, std::max<Index>(r.length, 1)); };
    return a.range().isValid() && b.range().isValid() && atLeastOne(a.range()).intersects(atLeastOne(b.range()))
        && (a.string() == b.string() || messageForComparison(a.plainString()) == messageForComparison(b.plainString()));
}

QUrl LintController::buildURLForFile(
    const QString& filePath, const QVariantMap& location, LintableDocument* resultDocument, Range annotationRange)
{
    QString path;
    QString position;
    bool bytes = location.value(QStringLiteral("byteOffsets")).toBool();
    if (resultDocument) {
        const QString saved = resultDocument->savedFilePath();
        if (!saved.isEmpty()) {
            const QString url = QUrl::fromLocalFile(saved).toString(QUrl::FullyEncoded);
            path = url.mid(url.indexOf(QLatin1String("://")) + 3);
        } else {
            path = QString::fromLatin1(QUrl::toPercentEncoding(resultDocument->fullDisplayName(), "/"));
        }
        // The annotation's range counts characters, whatever the location counted.
        bytes = false;
        position = QStringLiteral("(%1,%2)").arg(annotationRange.location).arg(annotationRange.length);
    } else {
        path = QString::fromLatin1(QUrl::toPercentEncoding(filePath, "/"));
        const QVariant given = location.value(QStringLiteral("range"));
        if (given.userType() == qMetaTypeId<Range>()) {
            const Range range = given.value<Range>();
            bytes = false;
            position = QStringLiteral("(%1,%2)").arg(range.location).arg(range.length);
        } else if (location.contains(QStringLiteral("offset"))) {
            position = QStringLiteral("(%1,%2)")
                           .arg(location.value(QStringLiteral("offset")).toLongLong())
                           .arg(location.value(QStringLiteral("length")).toLongLong());
        } else {
            position = QStringLiteral("%1:%2")
                           .arg(location.value(QStringLiteral("line")).toLongLong())
                           .arg(location.value(QStringLiteral("column")).toLongLong());
        }
    }
    const QUrl url(QStringLiteral("quorvel://%1#%2%3!").arg(path, bytes ? QStringLiteral("@") : QString(), position),
        QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

} // namespace qv
