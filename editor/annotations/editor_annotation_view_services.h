#pragma once

#include "editor/annotations/editor_annotation.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAction;
class QObject;

namespace qv {

class Editor;

// What an annotation view asks of the program around the editor: the lint controller (ignoring,
// dismissing and disabling diagnostics), the language definitions, the editor's document, the
// preferences window and the user's confirmation. Every default does nothing (and answers as an editor
// alone would), so a view works without them; the program installs its own. GUI thread only.
class EditorAnnotationViewServices {
public:
    virtual ~EditorAnnotationViewServices() = default;

    // -- The lint controller --
    // Whether the editor is the document the lint controller has in front (the menu appears only then).
    virtual bool isActiveDocument(const Editor*) { return true; }
    // Puts the annotation's message on the document's ignore list (and dismisses it when asked).
    virtual void ignoreAnnotation(const EditorAnnotationPtr&, Editor*, bool /*dismiss*/) { }
    virtual void ignoreAnnotationForDocument(const EditorAnnotationPtr&, Editor*) { }
    virtual void ignoreAnnotationGlobally(const EditorAnnotationPtr&, Editor*) { }
    // Removes every diagnostic of the editor.
    virtual void clearDiagnostics(Editor*) { }
    // Stops one linter ("*": all of them) for the document, and starts all again.
    virtual void disableLinterForDocument(Editor*, const QString& /*lintUuid*/) { }
    virtual void enableDiagnosticsForDocument(Editor*, const QString& /*all*/) { }
    // Stops a linter for the language: keeping the console's highlight (tag 3) or wholly (tag 4).
    virtual void disableLinterForLanguage(Editor*, const QString& /*lintUuid*/, int /*tag*/) { }
    virtual void clearDiagnosticsForDocument(Editor*) { }

    // -- Languages and documents --
    // The "Name" of the language with the uuid; nothing when there is no such language.
    virtual std::optional<QString> languageName(const QString& /*uuid*/) { return std::nullopt; }
    virtual void disableAllDiagnosticsForLanguage(const QString& /*uuid*/) { }
    // The full display name of the editor's document; nothing when the editor has no document.
    virtual std::optional<QString> documentDisplayName(const Editor*) { return std::nullopt; }
    // Opens the diagnostics preferences at [language uuid, lint uuid] (empty: the pane as it is).
    virtual void showDiagnosticsPreferences(const QStringList&) { }

    // Asks the user to confirm (OK and Cancel, no window); the standard alert unless replaced.
    virtual void confirm(const QString& message, std::function<void()> confirmed);

    // The services in use (not owned); a do-nothing set until the program installs its own.
    static EditorAnnotationViewServices& shared();
    static void setShared(EditorAnnotationViewServices* services);
};

// The documentation browser's ready-made look-up items: each looks up its action's data (a string) in
// the documentation. The view fills in the data and adds them to its menu.
class EditorAnnotationDocumentation {
public:
    virtual ~EditorAnnotationDocumentation() = default;
    // New items, parented to `parent`; none by default.
    virtual QList<QAction*> contextMenuItems(Editor*, QObject* /*parent*/) { return {}; }

    static EditorAnnotationDocumentation& shared();
    static void setShared(EditorAnnotationDocumentation* documentation);
};

} // namespace qv
