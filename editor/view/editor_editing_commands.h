#pragma once

#include "editor/view/editor_text_operations.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

class ActionRegistry;
class Editor;

// The editor's commands on indentation, whole lines, comments and surrounding pairs, registered under
// their selectors so that keys, menus and scripts reach them, and validated so that a menu item is
// enabled only when its command would change something. GUI thread only.
class EditorEditingCommands {
public:
    // The selectors of the commands, as registered.
    static const QStringList& selectors();
    // Registers the commands: the whole-editor ones with the registry, the per-selection ones (Shift-Tab)
    // among the text operations' own behaviours.
    static void registerCommands(QHash<QString, EditorTextOperations::Command>& own, ActionRegistry& registry);
    // Whether the command would do something in the editor now; nullopt for a selector not of these.
    static std::optional<bool> validate(Editor& editor, const QString& selector);
};

} // namespace qv
