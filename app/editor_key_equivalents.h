#pragma once

#include <QString>

#include <functional>

namespace qv {

class KeyBindings;

// The keys the editors name in their labels (the edit-every-occurrence command's tool tip and context
// item): the key that performs a command now in the key bindings, in the desktop's form ("Ctrl+E").
std::function<QString(const QString& selector, int tag)> editorKeyEquivalentLookup(KeyBindings& bindings);
// Makes every editor ask the key bindings; they must live as long as any editor.
void installEditorKeyEquivalents(KeyBindings& bindings);

} // namespace qv
