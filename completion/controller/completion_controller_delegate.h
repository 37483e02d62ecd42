#pragma once

#include "completion/items/completion.h"
#include "foundation/character_set.h"
#include "platform/range.h"

#include <QFont>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class QWidget;

namespace qv {

class ScopesProtocol;

// The text view a completion controller serves (an editor, the document editor, the console editor).
// Main thread; the controller holds it weakly (the view clears itself before it goes).
class CompletionControllerDelegate {
public:
    virtual ~CompletionControllerDelegate() = default;

    // -- Required --

    // The live scopes of the view's text, for the main thread; null when the view has none.
    virtual const ScopesProtocol* liveScopesForCompletion() = 0;
    // A read-only snapshot safe to read on another thread; null when the range lies beyond the text.
    // `scopesOffset` receives how far the snapshot's text is shifted from the view's (0 for an editor).
    virtual std::shared_ptr<const ScopesProtocol> scopesSnapshotForCompletion(Range completionRange, Index* scopesOffset)
        = 0;
    // The word-and-variable characters at the location, with the first-only characters attached.
    virtual CharacterSet completionCharset(Index location) = 0;
    // The merged grammar-support dictionary at the location.
    virtual QVariantMap grammarSupportForCompletion(Index location) = 0;
    // True while key events are waiting: the controller stops showing the current list and the view
    // schedules a new attempt.
    virtual bool shouldCancelAndDeferCurrentCompletions() = 0;

    // -- Optional --

    // Veto of a completion range; nullopt: not answered.
    virtual std::optional<bool> shouldCompleteWithCompletionRange(Range range) { return std::nullopt; }
    // The candidates gathered for a documentation look-up, or nullopt when that mode ends without them.
    virtual void didGenerateRequestedResults(const std::optional<CompletionList>& results) { }
    // The document's path; nullopt or empty for none.
    virtual std::optional<QString> filePathForCompletion() { return std::nullopt; }
    // The document handed to the modules' contexts; nullopt: not answered.
    virtual std::optional<QObject*> documentForCompletion() { return std::nullopt; }
    // Documentation look-up of a candidate over a range; views without documentation answer false from
    // supportsDocumentationLookup().
    virtual bool supportsDocumentationLookup() const { return false; }
    virtual void performDocumentationLookup(const CompletionPtr& completion, Range range, bool isAutolookup) { }
    // Whether documentation can be looked up now (the panel's docs buttons).
    virtual bool canLookUpDocumentation() { return supportsDocumentationLookup(); }
    // Where the panel goes: the global rectangle of the range's text (an empty range: the caret's place;
    // an invalid range: the end of the display selection), the list font and the window the panel
    // belongs to.
    virtual QRectF completionGlyphRect(Range range) { return {}; }
    virtual QFont completionFont(Range range) { return {}; }
    virtual QWidget* parentWindowForCompletion() { return nullptr; }
    // Replaces the range (relative to the completion selection) by the string followed by the insertion
    // template; `usedExtraChars` characters before the completion range are part of the range.
    virtual void insertCompletionString(
        const QString& string, const std::optional<QString>& insertion, Range replacementRange, Index usedExtraChars)
    {
    }
    // Inserts a module's import statement at the range as an undo step of its own; views without import
    // statements answer false from supportsImportStatements().
    virtual bool supportsImportStatements() const { return false; }
    virtual void insertImportStatement(const QString& statement, Range range) { }
    // A beep for a request that cannot be served.
    virtual void beep() { }
    virtual void startCompletionAnimation() { }
    virtual void stopCompletionAnimation() { }
};

} // namespace qv
