#pragma once

#include "find/project/search_result_items.h"
#include "platform/error.h"
#include "platform/range.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

// Failures of a project-wide replace, kept per match item.
inline const QString ReplaceErrorDomain = QStringLiteral("Quorvel");

enum ReplaceErrorCode {
    ReplaceOverlapError = 4800,
    ReplaceRegexReadError = 4801,
    ReplaceTemplateError = 4802,
    ReplaceRangeCountError = 4803,
    ReplaceExpectedCountError = 4804,
    ReplaceReplacementCountError = 4805,
    ReplaceReadError = 4806,
    ReplaceChangedError = 4807,
    ReplaceWriteError = 4808,
    ReplaceEditorError = 4809,
    ReplaceInvalidPathError = 4810,
    ReplaceEncodingError = 4811,
    ReplaceReadOnlyError = 4812,
};

// The error of `code` with its message; `detail` is the template error (4802), the encoding number
// (4811) or the reason of a failed write (4808).
Error replaceError(int code, const QString& detail = {});

// What a rename that meets an existing item asks the user.
struct OverwriteQuestion {
    QString message;
    QString informativeText;
};

// What the replace of one file needs from the replace it belongs to.
struct FileReplaceContext {
    // True once the replace was stopped; checked between steps. Empty: never.
    std::function<bool()> cancelled;
    // Rename over an existing item without asking; "Apply to All" sets it for the rest of the replace.
    // Renames run on the main thread only, which alone touches it.
    bool allowOverwrite = false;
    // Main thread: true replaces the existing item; `applyToAll` is set when the box was ticked.
    std::function<bool(const OverwriteQuestion& question, bool& applyToAll)> askOverwrite;
    // Main thread: whether a new name holding "/" may create the folders it names. Empty: never.
    std::function<bool(const QString& oldName, const QString& newName)> confirmCreatingFolders;

    bool isCancelled() const { return cancelled && cancelled(); }
};

// Replaces the matches of one file: in its open document as one undoable step, in the file on disk
// written safely in the encoding it was read in, or in the file's name by a rename that never overwrites
// without asking. Every item records its outcome (its replaced string or its error).
//
// The lists have one entry per item, sorted by location; all items are of one file and one kind. Contents
// changes may run on any thread (an open document is changed on the main thread while the caller waits);
// renames run on the main thread.
class FileReplace {
public:
    static void perform(const SearchResultHeaderPtr& header, const QList<SearchResultItemPtr>& items,
        const QList<Range>& ranges, const QStringList& expected, const QStringList& replacements,
        FileReplaceContext& context);

    // The text with the changes made from the last item to the first; an item whose range no longer holds
    // its expected text fails with 4807 and the others are still made.
    static QString applied(const QString& text, const QList<SearchResultItemPtr>& items, const QList<Range>& ranges,
        const QStringList& expected, const QStringList& replacements, const FileReplaceContext& context);

    // The reason a new name cannot be used as a name in the same folder, or empty when it can. A name
    // holding "/" is refused unless `foldersAllowed`.
    static QString invalidNameReason(const QString& name, bool foldersAllowed);

private:
    static bool replaceInOpenDocument(const SearchResultHeaderPtr& header, const QList<SearchResultItemPtr>& items,
        const QList<Range>& ranges, const QStringList& expected, const QStringList& replacements,
        const FileReplaceContext& context);
    static void replaceOnDisk(const SearchResultHeaderPtr& header, const QList<SearchResultItemPtr>& items,
        const QList<Range>& ranges, const QStringList& expected, const QStringList& replacements,
        const FileReplaceContext& context);
    static void rename(const SearchResultHeaderPtr& header, const QList<SearchResultItemPtr>& items,
        const QList<Range>& ranges, const QStringList& expected, const QStringList& replacements,
        FileReplaceContext& context);
};

} // namespace qv
