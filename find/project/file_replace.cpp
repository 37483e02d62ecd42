/*
 * Carries out the replacements in one file and records outcomes on its items. After checking that
 * the lists match in length, perform sends name matches to rename; content matches go to the open
 * document's editor and reach the disk code only when no editor is found. The disk path and the
 * rename both build their new text with applied, which marks items as replaced before anything is
 * stored, so a later failure has to take those marks back. The expected strings guard against text
 * that has changed since the search.
 */
#include "find/project/file_replace.h"

#include "documents/document.h"
#include "documents/document_editor_interface.h"
#include "documents/text_file_reader.h"
#include "editor/view/editor.h"
#include "find/project/document_editor.h"
#include "find/project/main_thread.h"
#include "find/project/project_file_reader.h"
#include "find/project/project_search.h"
#include "platform/document/safe_write.h"
#include "platform/extended_attributes.h"
#include "platform/file_operations.h"
#include "platform/file_name_encoding.h"
#include "platform/trash.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qv {

namespace {

// Shared by the three list-length codes and by codes that replaceError does not know.
const QString InternalErrorMessage = QStringLiteral("An internal error occurred during the replace operation.");
const QString ReadErrorMessage = QStringLiteral("File could not be read for replace operation.");

// Clearing the replaced string matters because applied may already have set it; otherwise an item
// could carry both a replacement and an error after a failed write or rename.
void failAll(const QList<SearchResultItemPtr>& items, const Error& error)
{
    for (const SearchResultItemPtr& item : items) {
        item->setReplacedString(QString());
        item->setReplaceError(error);
    }
}

// Uses lstat, so a symbolic link is compared as itself and not as its target. If either path
// cannot be looked up, the answer is false.
bool isSameFile(const QString& a, const QString& b)
{
    struct stat first;
    struct stat second;
    return ::lstat(encodeFileName(a).constData(), &first) == 0
        && ::lstat(encodeFileName(b).constData(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

// A file its owner may not write (no write permission at all, or none for this user) is left as it is,
// even where the system would let the program replace it.
bool isReadOnly(const QString& path)
{
    const QByteArray name = encodeFileName(path);
    struct stat info;
    // A file that cannot be looked up is not called read-only; the read that follows in
    // replaceOnDisk then reports the failure.
    if (::stat(name.constData(), &info) != 0)
        return false;
    // Mode 0444 is refused by the first test even for root, for whom access would succeed. Mode
    // 0644 on another user's file passes the first test and is refused by access for an ordinary
    // user.
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(name.constData(), W_OK) != 0;
}

// A purely textual test on cleaned paths. The added slash keeps "/a/bc" from counting as inside
// "/a/b", a folder is not inside itself, and the root "/" does not become "//".
bool isInside(const QString& path, const QString& folder)
{
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix);
}

// The canonical form of a path that may not exist yet: its deepest existing ancestor made canonical,
// the rest appended.
QString canonicalDestination(const QString& path)
{
    QString existing = path;
    QString rest;
    // With only "/a/b" existing, "/a/b/new/x.txt" takes two turns: rest becomes "x.txt", then
    // "new/x.txt", and existing ends as "/a/b".
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        rest = rest.isEmpty() ? info.fileName() : info.fileName() + QLatin1Char('/') + rest;
        const QString parent = info.path();
        // A path that is its own parent cannot be shortened further, so the loop must stop here or
        // it would never end.
        if (parent == existing)
            break;
        existing = parent;
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    // canonicalFilePath is empty when nothing exists at the path. The empty result then fails the
    // isInside test in rename.
    if (canonical.isEmpty())
        return {};
    return rest.isEmpty() ? canonical : QDir::cleanPath(canonical + QLatin1Char('/') + rest);
}

} // namespace

// Only the template, write and encoding messages use the detail; the other codes ignore it. The
// switch is over a plain int, so a new code without a case here gets the internal error message.
Error replaceError(int code, const QString& detail)
{
    QString message;
    switch (code) {
    case ReplaceOverlapError:
        message = QStringLiteral(
            "Characters being replaced overlap with another search result that is also being replaced.");
        break;
    case ReplaceRegexReadError:
    case ReplaceReadError:
        message = ReadErrorMessage;
        break;
    case ReplaceTemplateError:
        message = QStringLiteral("Regex replace error: ") + detail;
        break;
    case ReplaceRangeCountError:
    case ReplaceExpectedCountError:
    case ReplaceReplacementCountError:
        message = InternalErrorMessage;
        break;
    case ReplaceChangedError:
        message = QStringLiteral("Characters to be replaced have changed since the search was performed. Please "
                                 "restart the search.");
        break;
    case ReplaceWriteError:
        message = QStringLiteral("File could not be written for replace operation.");
        // The write message stands alone when no reason was given, rather than ending in empty
        // parentheses.
        if (!detail.isEmpty())
            message += QStringLiteral(" (") + detail + QLatin1Char(')');
        break;
    case ReplaceEditorError:
        message = QStringLiteral("The attempt to replace characters in an open document failed. Try closing the "
                                 "document and try again.");
        break;
    case ReplaceInvalidPathError:
        message = QStringLiteral("Unable to move the item during replace operation because the new path is not valid.");
        break;
    case ReplaceReadOnlyError:
        message = QStringLiteral("The file is read-only: it was not changed.");
        break;
    case ReplaceEncodingError:
        message = QStringLiteral("File could not be read for replace operation using the same encoding (%1) as when "
                                 "the search was performed. Please restart the search.")
                      .arg(detail);
        break;
    default:
        message = InternalErrorMessage;
        break;
    }
    return Error { ReplaceErrorDomain, code, message };
}

// Needs ranges sorted by location and measured in the original text. Besides returning the new
// text, it sets each visited item's replaced string or error.
QString FileReplace::applied(const QString& text, const QList<SearchResultItemPtr>& items, const QList<Range>& ranges,
    const QStringList& expected, const QStringList& replacements, const FileReplaceContext& context)
{
    QString copy = text;
    // Working from the end keeps the earlier ranges valid: with matches at 2 and 10, a longer
    // replacement at 10 does not move the one at 2, so no offset has to be carried.
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        const SearchResultItemPtr& item = items[i];
        const Range range = ranges[i];
        // The bounds are tested before the comparison, so a range beyond a shortened text counts
        // as changed. This check also comes before the look at an existing error, which a changed
        // text therefore overrides.
        if (range.location < 0 || range.location + range.length > copy.size()
            || QStringView(copy).mid(range.location, range.length) != expected[i]) {
            item->setReplacedString(QString());
            item->setReplaceError(replaceError(ReplaceChangedError));
        } else if (!item->replaceError()) {
            // Reached only by items without an earlier error; one that has an error keeps it and
            // leaves its characters as they were.
            copy.replace(range.location, range.length, replacements[i]);
            item->setReplacedString(replacements[i]);
        }
        // Tested after each item, so a stop keeps the changes already made near the end of the
        // text, and the items before them get no outcome here.
        if (context.isCancelled())
            break;
    }
    return copy;
}

// An empty result means the name can be used. The checks run from general to specific, and the
// slash rules apply only to names that hold a slash.
QString FileReplace::invalidNameReason(const QString& name, bool foldersAllowed)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("empty or a folder reference");
    if (name.contains(QChar(0)))
        return QStringLiteral("holds a NUL character");
    if (!name.contains(QLatin1Char('/')))
        return {};
    if (!foldersAllowed)
        return QStringLiteral("holds a slash");
    if (name.startsWith(QLatin1Char('/')))
        return QStringLiteral("begins with a slash");
    // Splitting keeps empty parts, so "a//b" and "a/" are both refused, as is "a/../b", while
    // "a/b" passes.
    for (const QString& component : name.split(QLatin1Char('/'))) {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            return QStringLiteral("holds an empty or folder-reference component");
    }
    return {};
}

void FileReplace::perform(const SearchResultHeaderPtr& header, const QList<SearchResultItemPtr>& items,
    const QList<Range>& ranges, const QStringList& expected, const QStringList& replacements,
    FileReplaceContext& context)
{
    if (items.isEmpty() || context.isCancelled())
        return;
    const qsizetype count = items.size();
    // The first list of the wrong length decides the code. This check must come before the work
    // below, which indexes all three lists by item position.
    const int mismatch = ranges.size() != count ? ReplaceRangeCountError
        : expected.size() != count              ? ReplaceExpectedCountError
        : replacements.size() != count          ? ReplaceReplacementCountError
                                                : 0;
    if (mismatch) {
        failAll(items, replaceError(mismatch));
        return;
    }
    // The first item's mode decides for all of them, which relies on the items being of one kind.
    if (items.first()->searchMode == ProjectSearchModeNames) {
        rename(header, items, ranges, expected, replacements, context);
        return;
    }
    // The editor comes first because it may hold unsaved text. A true result means the document
    // was dealt with, even if items failed or the replace was stopped, and the disk must then be
    // left alone.
    if (replaceInOpenDocument(header, items, ranges, expected, replacements, context))
        return;
    replaceOnDisk(header, items, ranges, expected, replacements, context);
}

bool FileReplace::replaceInOpenDocument(const SearchResultHeaderPtr& header, const QList<SearchResultItemPtr>& items,
    const QList<Range>& ranges, const QStringList& expected, const QStringList& replacements,
    const FileReplaceContext& context)
{
    bool handled = false;
    // The caller waits for the lambda, which is why it can capture the arguments and handled by
    // reference.
    runOnMainThreadAndWait([&] {
        auto* document = qobject_cast<Document*>(header->document.data());
        Editor* editor = editorOfDocument(header->document.data());
        if (!editor)
            return;
        // Set before the cancellation test, so that a stopped replace does not fall through to
        // writing the file beneath its open editor.
        handled = true;
        if (context.isCancelled())
            return;
        // Read before the edits below, which would otherwise count as the user's own unsaved
        // changes. An untitled or already edited document gets true.
        const bool autosaveOnly = document->filePath().isEmpty() || document->isDocumentEdited();
        EditorHistory& history = editor->history();
        // The history's current name is kept and put back after the loop, so the name set for this
        // replace does not stick to later edits.
        const QString historyName = history.historyName();
        editor->beginEditorEventGrouping();
        history.setHistoryName(QStringLiteral("Replace All in Project"));
        QString text = editor->text();
        Index shift = 0;
        // Goes forwards, unlike applied, so later ranges need the shift. Replacing 3 characters at
        // 4 with 5 makes shift 2, and a match found at 20 is then looked for at 22.
        for (qsizetype i = 0; i < items.size(); ++i) {
            const SearchResultItemPtr& item = items[i];
            const Range at(ranges[i].location + shift, ranges[i].length);
            if (at.location < 0 || at.location + at.length > text.size()
                || QStringView(text).mid(at.location, at.length) != expected[i]) {
                item->setReplacedString(QString());
                item->setReplaceError(replaceError(ReplaceChangedError));
                // Nothing was edited, so neither the text nor the shift changes and the following
                // items still line up.
                continue;
            }
            if (item->replaceError())
                continue;
            const Index before = history.historyIndex();
            editor->performTextChangeInRange(at, replacements[i]);
            // The history index is the sign that the editor accepted the change. If it has not
            // moved, the local copy and the shift must stay as they are too.
            if (history.historyIndex() == before) {
                item->setReplaceError(replaceError(ReplaceEditorError));
                continue;
            }
            // Keeps the local copy in step with the editor, since the next range is checked
            // against this copy.
            text.replace(at.location, at.length, replacements[i]);
            shift += replacements[i].size() - at.length;
            item->setReplacedString(replacements[i]);
        }
        history.setHistoryName(historyName);
        editor->endEditorEventGrouping();
        // The change is an edit of the document, saved by the user; only a user who lets documents
        // autosave in place has it written at once.
        if (document->autosavesInPlace())
            document->savedURLStealth(autosaveOnly, true, [](const Result<QString>&) {});
    });
    return handled;
}

void FileReplace::replaceOnDisk(const SearchResultHeaderPtr& header, const QList<SearchResultItemPtr>& items,
    const QList<Range>& ranges, const QStringList& expected, const QStringList& replacements,
    const FileReplaceContext& context)
{
    const QString path = header->URL.toLocalFile();
    // Tested before reading, so a read-only file is reported as such and its items are never
    // marked as replaced.
    if (isReadOnly(path)) {
        failAll(items, replaceError(ReplaceReadOnlyError));
        return;
    }
    // The bytes are read once: the text and whether it began with a byte-order mark come from them.
    const std::optional<QByteArray> bytes = ProjectFileReader::readRegularFile(path, ProjectSearch::FileSizeLimit);
    std::optional<DecodedText> decoded;
    if (bytes) {
        if (const std::optional<TextEncoding> preferred = TextEncoding::numberedEncoding(items.first()->encoding))
            decoded = decodeWithEncoding(*bytes, *preferred);
        // The encoding recorded by the search is tried first, because the ranges were counted in
        // text decoded with it. Only when it is missing or does not fit are the file's charset
        // attribute and the default encoding used.
        if (!decoded) {
            std::optional<QByteArray> charset;
            if (Result<QByteArray> value = extendedAttribute(CharsetAttribute, path))
                charset = value->trimmed();
            decoded = decodeFileBytes(*bytes, charset, defaultFileEncoding());
        }
    }
    // Covers both a file that could not be read and bytes that could not be decoded.
    if (!decoded) {
        failAll(items, replaceError(ReplaceReadError));
        return;
    }
    if (context.isCancelled())
        return;
    const QString text = applied(decoded->text, items, ranges, expected, replacements, context);
    // Encoding can fail when a replacement holds a character the file's encoding lacks. That
    // becomes a write error before the file is touched.
    std::optional<QByteArray> encoded = decoded->encoding.encode(text);
    Result<void> written = encoded ? Result<void>()
                                   : Result<void>(Error { ReplaceErrorDomain, ReplaceWriteError,
                                       QStringLiteral("The text cannot be written in %1").arg(decoded->encoding.name()) });
    if (written) {
        if (decoded->byteOrderMark)
            encoded->prepend(decoded->encoding.byteOrderMark());
        // Mode, "user." attributes (the encoding among them) and links are kept by the safe write.
        written = SafeWrite::writeFile(path, *encoded);
    }
    // By now applied has marked items as replaced, so a failed write must turn all of them into
    // errors.
    if (!written)
        failAll(items, replaceError(ReplaceWriteError, written.error().message));
}

void FileReplace::rename(const SearchResultHeaderPtr& header, const QList<SearchResultItemPtr>& items,
    const QList<Range>& ranges, const QStringList& expected, const QStringList& replacements,
    FileReplaceContext& context)
{
    const QString oldPath = QDir::cleanPath(header->URL.toLocalFile());
    const QFileInfo oldInfo(oldPath);
    const QString folder = oldInfo.path();
    const QString oldName = oldInfo.fileName();
    // The ranges of name matches count from the start of the file name, not of the path.
    const QString newName = applied(oldName, items, ranges, expected, replacements, context);
    if (newName == oldName)
        return;
    // Folders are made for a name holding "/" only when the name is otherwise sound and the user agreed.
    const bool foldersAllowed = newName.contains(QLatin1Char('/')) && invalidNameReason(newName, true).isEmpty()
        && context.confirmCreatingFolders && context.confirmCreatingFolders(oldName, newName);
    // Cleaning resolves ".." in the text, so folder "/p/src" with the name "../x" gives "/p/x",
    // which the isInside test below refuses.
    const QString newPath = QDir::cleanPath(folder + QLatin1Char('/') + newName);
    // A name that leaves the folder, through ".." or a linked folder, is no rename.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    // Worked out before any folder is created, so a linked folder that leads elsewhere is noticed
    // while nothing has changed on disk.
    const QString canonicalNew = canonicalDestination(newPath);
    // A name with a slash also ends here when the user declined the new folders, because
    // foldersAllowed is then false.
    if (!invalidNameReason(newName, foldersAllowed).isEmpty() || !newPath.startsWith(QLatin1Char('/'))
        || !isInside(newPath, folder) || canonicalFolder.isEmpty() || !isInside(canonicalNew, canonicalFolder)) {
        failAll(items, replaceError(ReplaceInvalidPathError));
        return;
    }
    // The name has not changed on disk, so the replaced strings set by applied are taken back
    // without recording an error.
    if (context.isCancelled()) {
        for (const SearchResultItemPtr& item : items)
            item->setReplacedString(QString());
        return;
    }
    // These two tell three endings apart: an error, a stop before the move with neither set, and a
    // completed move.
    std::optional<Error> error;
    bool didMove = false;
    const QString newFolder = QFileInfo(newPath).path();
    if (!QFileInfo(newFolder).isDir() && !QDir().mkpath(newFolder))
        error = Error { FileOperationsErrorDomain, FileOperationFailed,
            QStringLiteral("Cannot create the folder %1").arg(newFolder) };
    if (!error && !context.isCancelled()) {
        Result<void> moved;
        // A name that differs only in case on a file system that ignores case names the same file.
        if (QFileInfo::exists(newPath) && isSameFile(oldPath, newPath)
            && oldName.compare(QFileInfo(newPath).fileName(), Qt::CaseInsensitive) == 0) {
            if (std::rename(encodeFileName(oldPath).constData(), encodeFileName(newPath).constData()) != 0)
                moved = Error { FileOperationsErrorDomain, FileOperationFailed,
                    QStringLiteral("Cannot rename %1: %2").arg(oldPath, QString::fromLocal8Bit(strerror(errno))) };
        } else {
            moved = moveItem(oldPath, newPath);
        }
        // Only an existing target leads to the question; other failures keep their error and are
        // reported below.
        if (!moved && moved.error().domain == FileOperationsErrorDomain && moved.error().code == TargetExists) {
            bool overwrite = context.allowOverwrite;
            // Without a callback to ask, overwrite stays false and the items fail with the
            // target-exists error.
            if (!overwrite && context.askOverwrite) {
                const bool existingIsFolder = QFileInfo(newPath).isDir();
                const QFileInfo destination(newPath);
                OverwriteQuestion question;
                question.message
                    = QStringLiteral("A %1 with the name \"%2\" already exists in the folder \"%3\", do you want to replace it?")
                          .arg(existingIsFolder ? QStringLiteral("folder") : QStringLiteral("file"), destination.fileName(),
                              QFileInfo(destination.path()).fileName());
                question.informativeText = QStringLiteral("You are attempting to rename the %1 \"%2\" to \"%3\".")
                                               .arg(oldInfo.isDir() ? QStringLiteral("folder") : QStringLiteral("file"),
                                                   oldName, QFileInfo(newPath).fileName());
                bool applyToAll = false;
                overwrite = context.askOverwrite(question, applyToAll);
                if (applyToAll)
                    context.allowOverwrite = true;
            }
            // What is replaced goes to the trash, never removed, and a destination holding the item being
            // renamed is never touched.
            if (overwrite && !isInside(oldPath, newPath) && !isSameFile(oldPath, newPath)) {
                const Result<QString> trashed = moveToTrash(newPath);
                if (!trashed) {
                    moved = trashed.error();
                } else {
                    // The second attempt, now that the target's name is free. If it fails too, the
                    // trashed item is moved back, and moved still holds the error of this attempt.
                    moved = moveItem(oldPath, newPath);
                    if (!moved)
                        (void)moveItem(*trashed, newPath);
                }
            }
        }
        if (!moved)
            error = moved.error();
        didMove = moved.hasValue();
    }
    if (error) {
        failAll(items, *error);
        return;
    }
    // Reached when the replace was stopped after the folder step: there is no error to show, but
    // the replaced strings must not remain.
    if (!didMove) {
        for (const SearchResultItemPtr& item : items)
            item->setReplacedString(QString());
        return;
    }
    // Changed only after a successful move, so the header keeps pointing at the file under the
    // name it really has.
    header->URL = QUrl::fromLocalFile(newPath);
}

} // namespace qv
