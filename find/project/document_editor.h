#pragma once

#include "documents/document.h"
#include "documents/document_editor_interface.h"
#include "editor/view/editor.h"

#include <QWidget>

namespace qv {

// The editor showing an open document (a Document), or null when it has none. Main thread only.
inline Editor* editorOfDocument(QObject* object)
{
    auto* document = qobject_cast<Document*>(object);
    DocumentEditorInterface* editor = document ? document->editor() : nullptr;
    QWidget* widget = editor ? editor->widget() : nullptr;
    if (!widget)
        return nullptr;
    if (auto* direct = qobject_cast<Editor*>(widget))
        return direct;
    return qobject_cast<Editor*>(widget->focusProxy());
}

} // namespace qv
