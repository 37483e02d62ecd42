#pragma once

#include "platform/range.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QAction;
class QObject;

namespace qv {

class ScopesProtocol;

// The documentation panel of a document as its editor uses it. The documentation browser implements it.
// The term and the context are the document's own text: the receiver treats them as data (percent-encoded
// in URLs, JSON-encoded for page scripts), never as script or markup. Main thread.
class DocumentationLookup {
public:
    virtual ~DocumentationLookup() = default;
    // The current language has documentation sources to search.
    virtual bool canLookUp() const = 0;
    // Looks the term up; `completion` is the completion's public dictionary or empty, `context` holds
    // "line", "location" and optionally "scope".
    virtual void lookup(const QString& term, const QVariantMap& completion, const QVariantMap& context,
        bool autoSelectSource, bool isAutolookup)
        = 0;
    // The panel shows its loading state until a look-up or stopFakeLoading().
    virtual void startFakeLoading() { }
    virtual void stopFakeLoading() { }
    // Ready-made "Search With" items, one per global source looked up by query; each looks its data (a
    // string the caller sets) up. New items parented to `parent`.
    virtual QList<QAction*> globalDocsContexMenuItems(QObject* parent)
    {
        Q_UNUSED(parent);
        return {};
    }
};

// One result a document editor hands to quick navigation.
struct DocumentEditorSearchResult {
    QString identifier; // results with one identifier are merged
    QString title;
    QString subtitle;
    QIcon image;
    qint64 priority = 0;
    std::function<void()> block; // run on the main thread when chosen
};

// The document that a DocumentEditor shows, as the editor sees it: the program's document class answers
// through an adapter, tests through a fake. Main thread, unless said otherwise.
class DocumentEditorHost {
public:
    // The document's change kinds (the editor turns its history into these).
    enum class ChangeKind { Done, Undone, Cleared, Redone, Discardable };
    // Quick-navigation option bits.
    enum SearchOption : int { QueryDependent = 1, RegenerateAfterCancel = 2, DropResultsBetweenSearches = 8 };
    using Emit = std::function<bool(DocumentEditorSearchResult)>;
    // Runs on a background thread; the query is empty unless the provider depends on it.
    using Generator = std::function<void(const QString& query, const Emit& emit)>;

    virtual ~DocumentEditorHost() = default;

    // The document as an object (what Editor::document() answers).
    virtual QObject* documentObject() const = 0;
    virtual QString fullDisplayName() const = 0;
    virtual QIcon icon() const = 0;
    // The file; empty for a document never saved.
    virtual QString filePath() const = 0;
    // The extra compile flags as one command-line text; empty while flags that came with the file are
    // not yet confirmed by the user.
    virtual QString additionalCompileFlags() const { return {}; }
    // The lint identifier; empty for none.
    virtual QString identifier() const { return {}; }
    // The document is shown in a window.
    virtual bool hasWindow() const = 0;
    // The document is the frontmost of the program's documents.
    virtual bool isFrontDocument() const = 0;
    // A run is going on, and whether it is a debug run.
    virtual bool isProcessing() const = 0;
    virtual bool isDebugging() const = 0;

    virtual QString currentLanguageUUID() const = 0;
    virtual void setCurrentLanguageUUID(const QString& uuid) = 0;
    virtual QString ignoredDiagnostics() const = 0;
    virtual void setIgnoredDiagnostics(const QString& ignored) = 0;
    virtual QStringList disabledDiagnosticsUUIDs() const = 0;
    virtual void setDisabledDiagnosticsUUIDs(const QStringList& uuids) = 0;

    virtual void updateChangeCount(ChangeKind kind) = 0;
    // Replaces the whole text with the clipboard's as an undoable change, choosing the language from it.
    virtual void readContentsFromClipboardAsPaste() = 0;
    virtual void updateLanguageExtendedAttributes() = 0;
    virtual void updateBreakpointExtendedAttributes() = 0;
    // The grammar of the console of the document's runner.
    virtual void setConsoleGrammar(const QString& scopeName) = 0;
    // Null when the document has no documentation panel.
    virtual DocumentationLookup* documentation() const { return nullptr; }
    // Whether documentation() can look a term up at the caret of the text (null for none). A host may
    // answer from the document's sources without making the panel, which loads the documentation browser.
    virtual bool canLookUpDocumentation(const ScopesProtocol* /*storage*/, Index /*caret*/) const
    {
        const DocumentationLookup* lookup = documentation();
        return lookup && lookup->canLookUp();
    }

    // Quick navigation: a provider per owner and key replaces an earlier one; the validator runs on the
    // main thread before each generation.
    virtual void addSearchProvider(
        QObject* owner, const QString& key, int options, std::function<bool()> validator, Generator generator)
    {
    }
    virtual void removeSearchProviders(QObject* owner) { }
};

} // namespace qv
