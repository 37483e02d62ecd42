/*
 * Stands in for a real editor so that the history can be tested on a string in memory. A change
 * goes from type() to the history, which asks for permission, has the storage replace the
 * characters and reports back through the host methods. The public fields set the answers the host
 * gives or record what it was told.
 */
#pragma once

#include "editor/history/editor_history.h"

#include <QList>

namespace qv::test {

// An editor over a plain string: its storage asks the history before applying a replacement, as the
// real text storage does.
class FakeEditor : public EditorHistoryHost {
public:
    // The history is declared first and so is constructed before the text and the selection; its
    // constructor must not call back into the host for them.
    explicit FakeEditor(QString text = {})
        : history(*this)
        , m_text(std::move(text))
    {
    }

    EditorHistory history;
    int didChangeTextCount = 0;
    bool refuseChanges = false;

    QString text() const override { return m_text; }
    void replaceCharactersInStorage(Range range, const QString& replacement) override
    {
        // A foreign replacement passes here twice: the first call is answered with false, then the
        // history makes the change itself and comes back with a call that is answered with true.
        if (history.storageShouldReplaceCharacters(range, replacement))
            m_text.replace(range.location, range.length, replacement);
    }
    bool shouldChangeText(Range, const QString&) override { return !refuseChanges; }
    void didChangeText() override { ++didChangeTextCount; }
    QVariantMap historyProperties() const override
    {
        // Snapshots hold the selection alone; moving edges and the primary index are not part of
        // them.
        return { { QStringLiteral("selectedRanges"), QVariant::fromValue(m_selection) } };
    }
    void restoreHistoryProperties(const QVariantMap& properties) override
    {
        // Properties without this key leave the current selection as it is.
        if (properties.contains(QStringLiteral("selectedRanges")))
            m_selection = properties.value(QStringLiteral("selectedRanges")).value<QList<Range>>();
    }
    QList<Range> selectedRanges() const override { return m_selection; }
    void setSelectedRanges(const QList<Range>& ranges) override { m_selection = ranges; }
    QList<int> keyboardSelectionMovingEdges() const override { return movingEdges; }
    void setKeyboardSelectionMovingEdges(const QList<int>& edges) override { movingEdges = edges; }
    Index latestSelection() const override { return latest; }
    void setLatestSelection(Index index) override { latest = index; }
    QList<Range> autoSelectedPlaceholderRanges(Range within) const override
    {
        QList<Range> inside;
        for (Range r : placeholders)
            if (within.contains(r))
                inside.append(r);
        return inside;
    }
    bool treatsIndentationBlanksAsOneUnit() const override { return blanksAsOneUnit; }

    QList<int> movingEdges;
    Index latest = 0;
    // Positions in the current text, which a test must update itself after an edit.
    QList<Range> placeholders;
    bool blanksAsOneUnit = false;

    // A change in an event of its own, leaving a caret behind it, as typing does.
    void type(Index at, const QString& s, Index replacing = 0, const QString& name = QStringLiteral("Typing"))
    {
        history.beginEvent();
        history.setHistoryName(name);
        history.performTextChange({ at, replacing }, s);
        // Set after the change, so a snapshot of the state before the event still has the old
        // selection for undo. Replacing at 3 with two characters puts the caret at 5.
        m_selection = { Range(at + s.size(), 0) };
        history.endEvent();
    }
    // A replacement that a platform mechanism sends straight to the storage.
    void replaceInStorageDirectly(Range range, const QString& s) { replaceCharactersInStorage(range, s); }

private:
    QString m_text;
    QList<Range> m_selection { Range(0, 0) };
};

} // namespace qv::test
