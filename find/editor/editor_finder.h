#pragma once

#include "editor/view/editor_neighbours.h"
#include "find/editor/editor_text_finder_client.h"
#include "find/finder/text_finder.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace qv {

class WrapAroundBadge;

// The find engine of one editor: its TextFinder, the client through which the finder reads the editor,
// and the editor's reactions to the finder (the redisplay of its matches, the scroll markers, the beep,
// the wrap-around badge).
class EditorFinder final : public QObject, public EditorTextFinder {
    Q_OBJECT

public:
    explicit EditorFinder(Editor& editor);
    ~EditorFinder() override;

    TextFinder& finder() { return m_finder; }
    EditorTextFinderClient& client() { return m_client; }
    // The badge shown after the last find wrapped around, while it shows.
    QWidget* wrapAroundBadge() const;

    // ---- EditorTextFinder
    void noteClientSelectionDidChange() override;
    void noteClientStringWillChange() override;
    QList<Range> incrementalMatchRanges() const override { return m_finder.incrementalMatchRanges().ranges(); }
    void performAction(int action) override;
    bool validateAction(int action) const override;

    // How long an emptied match list waits before the scroll markers stop being forced visible.
    static constexpr int EmptyMatchesDelay = 100;

private:
    void incrementalRangesChanged();
    void updateMarkers(bool forceVisible);
    void showWrapAroundBadge(bool backwards);
    // Folding changes what the finder may search.
    void followHiddenRanges();

    QPointer<Editor> m_editor;
    TextFinder m_finder;
    EditorTextFinderClient m_client;
    QTimer m_emptyMatchesTimer;
    quint64 m_hiddenRangesGeneration = 0;
    QPointer<WrapAroundBadge> m_badge;
};

} // namespace qv
