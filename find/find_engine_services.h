#pragma once

#include "platform/range.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace qv {

class Editor;
class TextFinderSharedSearch;
struct ProjectSearchBatch;

// A filter of the matches of a project search batch (the scope filter). Any thread.
class ProjectSearchMatchFilter {
public:
    virtual ~ProjectSearchMatchFilter() = default;
    virtual bool accepts(Range match) const = 0;
};

// What the find engines ask of the windowed program: the program's installer sets them once, before any
// search. A program without windows leaves them unset and gets the plain behaviour each one names.
struct FindEngineServices {
    // Tells that the finder's pattern does not compile, over the window of `view` (the finder client's
    // content view). Unset: only the finder's label tells.
    std::function<void(QObject* view, const QString& error)> alertInvalidPattern;

    // Told before (true) and after (false) a file is parsed for a scope filter.
    using ParsingHook = std::function<void(const QString& path, bool started)>;
    // The scope filter of a batch for a selector that is not blank. Unset: no file has a grammar, so every
    // contents match is rejected and every name match kept.
    std::function<std::unique_ptr<ProjectSearchMatchFilter>(const QString& selector,
        std::shared_ptr<const ProjectSearchBatch> batch, ParsingHook parsing)>
        makeScopeFilter;

    // The editor's history count now, and `range` carried from history count `from` to `to` through the
    // editor's edits (nullopt when the edits destroyed it). Main thread. Unset: ranges never move.
    std::function<qsizetype(const QPointer<Editor>& editor)> historyIndex;
    std::function<std::optional<Range>(const QPointer<Editor>& editor, Range range, qsizetype from, qsizetype to)>
        mapRange;

    // Connects a shared search's signals of the application and its windows becoming active. Unset:
    // they never fire.
    std::function<void(TextFinderSharedSearch& search)> watchActivation;

    // A message (a pattern's error) with its first character capitalised when it begins an English
    // word. Unset: the message as it is.
    std::function<QString(const QString& message)> capitalizeMessage;

    // Points an open document (a result header's) at the file's new path after a move.
    std::function<void(QObject* document, const QString& path)> moveDocument;

    static FindEngineServices& shared();
    // The scope filter for `selector`, null when it is blank.
    static std::unique_ptr<ProjectSearchMatchFilter> scopeFilter(const QString& selector,
        std::shared_ptr<const ProjectSearchBatch> batch, ParsingHook parsing = {});
};

} // namespace qv
