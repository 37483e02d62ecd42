/*
 * Connects the editors' shortcut labels to the key bindings. The lookup captures the bindings by
 * reference and asks them at each call, so a changed key shows at the next lookup; a command
 * without a key gives an empty string.
 */
#include "app/editor_key_equivalents.h"

#include "editor/view/editor.h"
#include "keybindings/key_bindings.h"
#include "keybindings/key_display_names.h"

namespace qv {

std::function<QString(const QString& selector, int tag)> editorKeyEquivalentLookup(KeyBindings& bindings)
{
    return [&bindings](const QString& selector, int tag) {
        const QString key = bindings.keyEquivalentStringForSelector(selector, nullptr, tag);
        return key.isEmpty() ? QString() : KeyDisplayNames::shortcutText(key);
    };
}

void installEditorKeyEquivalents(KeyBindings& bindings)
{
    Editor::setKeyEquivalentLookup(editorKeyEquivalentLookup(bindings));
}

} // namespace qv
