#pragma once

#include "editor/view/editor.h"
#include "editor/view/editor_layout_manager.h"
#include "editor/view/editor_view_manager.h"
#include "platform/text/text_container.h"

#include <QFont>

#include <memory>

namespace qv {

// The font the layout tests measure with.
inline QFont testEditorFont(double pointSize = 13)
{
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(pointSize);
    return font;
}

// A text finder whose incremental search matches the test sets.
class FakeTextFinder : public EditorTextFinder {
public:
    QList<Range> matches;
    QList<Range> incrementalMatchRanges() const override { return matches; }
};

// An editor set up the way windows hold one: in a container view, with its view manager built and
// the first event group ended.
struct EditorInContainer {
    std::unique_ptr<EditorContainerView> container;
    Editor* editor = nullptr;

    explicit EditorInContainer(
        QSize size, const QString& text = QString(), bool wraps = false, std::function<Editor*(QWidget*)> make = {})
    {
        container = std::make_unique<EditorContainerView>();
        container->resize(size);
        editor = make ? make(container.get()) : new Editor(QRectF(QPointF(), QSizeF(size)), container.get());
        editor->preferences()->setPreference(QStringLiteral("wrapLinesEnabled"), wraps, true);
        editor->setFont(testEditorFont());
        editor->setString(text);
        editor->endEditorEventGrouping();
        manager()->updateViewsNow();
        editor->endEditorEventGrouping();
    }
    EditorViewManager* manager() const { return editor->viewManager(); }
    EditorClipView* clip() const { return manager()->clipView(); }
    EditorLayoutManager* layout() const { return editor->editorLayoutManager(); }
    // Runs the layout pass and the editor's end of event, as the end of an event would.
    void settle() const
    {
        manager()->updateViewsNow();
        editor->endEditorEventGrouping();
        editor->restoreScrollPosition();
    }
};

} // namespace qv
