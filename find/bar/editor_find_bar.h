#pragma once

#include "editor/view/editor_neighbours.h"
#include "find/bar/find_bar_container.h"
#include "find/bar/find_bar_driver.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace qv {

class EditorFinder;
class TextFinder;

// An editor's finder with its find bar: the editor's own finder (EditorFinder) does the finding, the
// bar shows in the editor's view manager above the text, and the bar's actions (show and hide the bar
// and its replace row) are answered here. This is what the program gives every editor.
//
// The finder's info label (match count, pattern errors) and its progress belong in the bar: pass them to
// driver().setLabel() and driver().showProgress(), which do nothing until the bar was first shown.
class EditorFindBar final : public QObject, public EditorTextFinder, private FindBarContainer {
    Q_OBJECT
public:
    explicit EditorFindBar(Editor& editor);
    ~EditorFindBar() override;

    EditorFinder& editorFinder() { return *m_editorFinder; }
    TextFinder& finder();
    FindBarDriver& driver() { return m_driver; }

    // ---- EditorTextFinder
    void setFindBarBackgroundColor(const QColor& color) override;
    void noteClientSelectionDidChange() override;
    void noteClientStringWillChange() override;
    QList<Range> incrementalMatchRanges() const override;
    void performAction(int action) override;
    bool validateAction(int action) const override;
    void performFindOptionAction(const QString& selector, QObject* sender) override;
    std::optional<bool> validateFindOptionItem(QAction* item) const override;

private:
    // ---- FindBarContainer, on the editor's view manager
    QWidget* findBarView() const override;
    void setFindBarView(QWidget* view) override;
    bool isFindBarVisible() const override;
    void setFindBarVisible(bool visible) override;
    void findBarViewDidChangeHeight() override;
    QWidget* contentView() const override;

    QPointer<Editor> m_editor;
    std::unique_ptr<EditorFinder> m_editorFinder;
    FindBarDriver m_driver;
};

} // namespace qv
