#pragma once

#include "diagnostics/annotation_entry.h"
#include "diagnostics/lint_info.h"
#include "platform/observer_token.h"
#include "platform/range.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QEvent;
class QMenu;
class QWidget;
class QWindow;

namespace qv {

class LintController;
class LintableDocument;

// What the user does with diagnostics through the Diagnostics menu and the annotations: the menu's
// generated part (one submenu per linter of the active document's language, rebuilt each time the menu
// opens), the commands that switch linters on and off per document, run them, change their update
// mode and clear their results; the ignore lists (one per document, one global) and their editor; and
// moving from diagnostic to diagnostic and applying fixes. Commands apply to the active document: the
// focused editor's, else that of the front window. Main thread only.
class DiagnosticsCommands : public QObject {
    Q_OBJECT
public:
    // Generated items of the Diagnostics menu carry this tag; the fixed ones must not.
    static constexpr int GeneratedItemTag = 1;
    // The selectors of the fixed items and of the generated ones.
    static inline const char* const JumpToNextDiagnostic = "jumpToNextDiagnostic:";
    static inline const char* const JumpToPreviousDiagnostic = "jumpToPreviousDiagnostic:";
    static inline const char* const JumpToNextError = "jumpToNextError:";
    static inline const char* const JumpToPreviousError = "jumpToPreviousError:";
    static inline const char* const ApplyNextFix = "applyNextFix:";
    static inline const char* const ApplyAllFixes = "applyAllFixes:";
    static inline const char* const EditDocumentIgnoredDiagnostics = "editDocumentIgnoredDiagnostics:";
    static inline const char* const EditGlobalIgnoredDiagnostics = "editGlobalIgnoredDiagnostics:";

    explicit DiagnosticsCommands(LintController& controller, QObject* parent = nullptr);
    ~DiagnosticsCommands() override;
    // Notes where a context menu was asked for, so that a right click names its document.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The program's, made on first use for the shared lint controller.
    static DiagnosticsCommands& shared();

    // ---- Where commands apply
    using ActiveDocumentProvider = std::function<LintableDocument*()>;
    void setActiveDocumentProvider(ActiveDocumentProvider provider) { m_activeDocument = std::move(provider); }
    LintableDocument* activeDocument() const;
    // Opens a diagnostic's place in a file that is not open ("quorvel:" links, web pages); links of any
    // other kind are never handed on.
    void setUrlOpener(std::function<void(const QUrl&)> opener) { m_openUrl = std::move(opener); }
    // A lint info's "KeyEquivalent" as a shortcut (none unless set).
    void setKeySequenceMaker(std::function<QKeySequence(const QString&)> maker) { m_keySequence = std::move(maker); }

    // ---- The Diagnostics menu (diagnostics_menu.cpp)
    // Connects the menu's opening to its rebuild and validation.
    void installMenu(QMenu* menu);
    void menuNeedsUpdate(QMenu* menu);
    bool validateMenuItem(QAction* item);
    void enableDiagnosticsForDocumentMenuItemClicked(QObject* sender);
    void runDiagnostics(QObject* sender);
    void runDiagnosticNow(QObject* sender);
    void clearDiagnostics(QObject* sender);
    void updateDiagnosticOnMenuItemClicked(QObject* sender);
    void disableLinterForDocumentMenuItemClicked(QObject* sender);
    void runOutputLinterModeMenuItemClicked(QObject* sender);
    void clearDiagnosticsForDocument(LintableDocument* document);
    // What the switches do for one document: "*" on and off; one linter off, or (while it or "*" is
    // off) every linter on again; a console linter's mode (0 off, 2 messages, 3 highlight only).
    void toggleAllDiagnosticsForDocument(LintableDocument* document);
    void toggleLinterForDocument(LintableDocument* document, const QString& uuid);
    void setOutputLinterMode(LintableDocument* document, const QString& uuid, int tag);
    // Stores a lint info's key in the language (the language controller's unless replaced).
    using DiagnosticKeySetter = std::function<void(
        const QString& key, const QVariant& value, const QString& lintUUID, LintableDocument* document)>;
    void setDiagnosticKeySetter(DiagnosticKeySetter setter) { m_setDiagnosticKey = std::move(setter); }

    // ---- Ignored diagnostics (ignored_diagnostics.cpp)
    void ignoreAnnotation(const EditorAnnotationPtr& annotation, LintableDocument* document, bool dismiss);
    void ignoreAnnotationForDocument(const EditorAnnotationPtr& annotation);
    void ignoreAnnotationGlobally(const EditorAnnotationPtr& annotation);
    void editDocumentIgnoredDiagnostics(QObject* sender);
    void editGlobalIgnoredDiagnostics(QObject* sender);
    // The sheet that edits the document's list (null: the global one) as text.
    void editIgnoredDiagnosticsForDocument(LintableDocument* document);
    void ignoredDiagnosticsChangedForDocument(LintableDocument* document);
    QString globalIgnoredDiagnostics() const;

    // ---- Moving through diagnostics and fixes (diagnostics_moves.cpp)
    void jumpToNextDiagnostic(QObject* sender);
    void jumpToPreviousDiagnostic(QObject* sender);
    void jumpToNextError(QObject* sender);
    void jumpToPreviousError(QObject* sender);
    void applyNextFix(QObject* sender);
    void applyAllFixes(QObject* sender);
    // True when a move was made (or, only checking, would be possible). `types` empty: any type.
    bool cycleThroughAnnotations(LintableDocument* document, bool fixesOnly, bool forward,
        const QList<EditorAnnotationType>& types, bool justCheckIfPossible);
    // The document's entries, then (with `others`) those its lint put into other files, nearest folder
    // first.
    AnnotationEntries annotationsListForDocument(LintableDocument* document, bool others) const;
    void jumpToAnnotation(const AnnotationEntryPtr& entry);
    // Ends the cycle, unless a move itself is selecting text.
    void resetCycling();
    bool isCycling() const { return m_cycle.has_value(); }

private:
    LintController& m_controller;
    ActiveDocumentProvider m_activeDocument;
    std::function<void(const QUrl&)> m_openUrl;
    std::function<QKeySequence(const QString&)> m_keySequence;
    DiagnosticKeySetter m_setDiagnosticKey;
    std::optional<AnnotationEntries> m_cycle;
    qsizetype m_cycleIndex = -1;
    bool m_ignoreResetCycling = false;
    bool m_applyingAllFixes = false;
    std::vector<ObserverToken> m_observers;
    // The widget a context-menu request being handled went to; cleared after the event.
    QPointer<QWidget> m_contextMenuWidget;
    // A window a move is bringing to the front; the cycle goes on in it.
    QPointer<QWindow> m_awaitedWindow;

    LintableDocument* documentUnderRightClick(bool* handled) const;

    LintInfo lintInfoForUUID(LintableDocument* document, const QString& uuid) const;
    void setDisabledList(LintableDocument* document, QStringList list);
    bool isEligible(const AnnotationEntryPtr& entry, LintableDocument* document, bool fixesOnly,
        const QList<EditorAnnotationType>& types) const;
    bool actOnEntry(const AnnotationEntryPtr& entry, LintableDocument* document, bool fixesOnly);
};

} // namespace qv
