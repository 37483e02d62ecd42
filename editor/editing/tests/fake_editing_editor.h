/*
 * Provides an editor over a plain string for the editing tests, with scopes that a test adds by
 * hand or has read from the braces in the text. A test calls run(), which sets the selection and
 * opens an event; the command then edits through performTextChange(), which passes the change to
 * the history and brings scopes and selection up to date. The indentation objects ask the same
 * editor for text, mode and scopes, so they see each change at once. A version number ties the
 * cached brace scopes to the text.
 */
#pragma once

#include "editor/editing/editor_editing_host.h"
#include "editor/editing/editor_indentation.h"
#include "editor/editing/editor_indentation_commands.h"
#include "editor/history/editor_selection_fixing.h"
#include "editor/history/tests/fake_editor.h"

namespace qv::test {

// Scopes given by hand, standing in for the storage's "indentation" and "syntax" scopes.
class FakeScopes : public IndentationScopeProvider {
public:
    struct Entry {
        QString key;
        IndentationScope scope;
    };
    QList<Entry> entries;
    // When set, levels of delta 1 run from each "{" to past its "}", which ends them, as a C grammar's do.
    // They are found again when `version` changes.
    std::function<QString()> bracesIn;
    // Must go up with each change of the text, or scopes() goes on returning the braces of the old
    // text.
    Index version = 0;

    void add(const QString& key, const QString& name, Range range, int depth = 1)
    {
        entries.append({ key, { range, name, depth } });
    }
    // Returns copies in the order of the entries, those added by hand first and then the braces.
    // They are not sorted by position or depth.
    QList<IndentationScope> scopes(const QString& key, const QString& name, Range range) const override
    {
        QList<IndentationScope> found;
        QList<Entry> all = entries;
        if (bracesIn)
            all.append(braceEntries());
        for (const Entry& e : all) {
            const Range r = e.scope.range;
            // An empty range asks which scopes hold that position; the end is exclusive, so { 3, 1
            // } holds 3 but not 4. The overlap test alone would miss a scope that starts at the
            // position asked, since 3 < 3 is false.
            const bool meets = range.length == 0 ? (r.location <= range.location && range.location < r.end())
                                                 : (r.location < range.end() && range.location < r.end());
            if (e.key == key && scopeNameMatchesPrefix(e.scope.name, name) && meets)
                found.append(e.scope);
        }
        return found;
    }

private:
    QList<Entry> braceEntries() const
    {
        // The cached version starts at -1 and `version` at 0, so the first call always reads the
        // text.
        if (m_braceVersion == version)
            return m_braces;
        m_braceVersion = version;
        m_braces.clear();
        const QString text = bracesIn();
        QList<Index> open;
        for (Index k = 0; k < text.size(); ++k) {
            if (text[k] == u'{') {
                // Open braces wait on a stack, so a closing one is paired with the nearest before
                // it. A closing brace without a partner is skipped, and an opening one without a
                // partner gives no level.
                open.append(k);
            } else if (text[k] == u'}' && !open.isEmpty()) {
                const Index o = open.takeLast();
                // The pair's own brace is already off the stack, so the size counts the braces
                // around it. An outer pair gets depth 1 and its end marker 2, a pair inside it 3
                // and 4; each marker thus lies deeper than the level it ends.
                const int depth = 2 * int(open.size()) + 1;
                // With braces at 2 and 4 the level is { 3, 2 }: it includes the closing brace,
                // where the end marker lies.
                m_braces.append({ QStringLiteral("indentation"),
                    { { o + 1, k - o }, QStringLiteral("indentation.level.1"), depth } });
                m_braces.append(
                    { QStringLiteral("indentation"), { { k, 1 }, QStringLiteral("indentation.end"), depth + 1 } });
            }
        }
        return m_braces;
    }

    // Both are mutable because the cache is filled from scopes(), which is const.
    mutable Index m_braceVersion = -1;
    mutable QList<Entry> m_braces;
};

// An editor over a plain string whose changes go through its history and whose selection follows them.
class FakeEditingEditor : public FakeEditor, public EditorEditingHost {
public:
    explicit FakeEditingEditor(QString text = {}, EditorTabMode mode = { true, 4 })
        : FakeEditor(std::move(text))
        , mode(mode)
    {
    }

    EditorTabMode mode;
    FakeScopes fakeScopes;
    bool deterministic = false;
    int beeps = 0;
    EditorIndentation indentation { *this };
    // Members are built in the order they are declared, so `indentation` has to stand before this
    // one, which takes it.
    EditorIndentationCommands commands { *this, indentation };

    void useBracesOfTheText()
    {
        // Calls text() at each lookup instead of keeping a copy. Entries added by hand stay in use
        // beside the braces.
        fakeScopes.bracesIn = [this] { return text(); };
    }

    QString text() const override { return FakeEditor::text(); }
    const TextString& string() const override
    {
        // Each call overwrites the one member, so a reference from an earlier call shows the new
        // text too.
        m_string = QStringTextString(text());
        return m_string;
    }
    EditorHistory& history() override { return FakeEditor::history; }
    void performTextChange(Range range, const QString& replacement) override
    {
        // Read before the change, for two uses below: to see whether an item was added, and to
        // tell the selection fixing where the new items begin.
        const Index before = FakeEditor::history.historyIndex();
        FakeEditor::history.performTextChange(range, replacement);
        // With no new item there is nothing for scopes or selection to follow.
        if (FakeEditor::history.historyIndex() == before)
            return;
        ++fakeScopes.version;
        // The scopes follow the text as the storage's would; a level grows over text typed at its start.
        for (FakeScopes::Entry& e : fakeScopes.entries) {
            const bool level = scopeNameMatchesPrefix(e.scope.name, u"indentation.level");
            // Four blanks put in at the start of a level { 3, 2 } make it { 3, 6 }. Without the
            // growth the new indentation would lie in front of the level and not in it.
            e.scope.range = rangeAfterEdit(e.scope.range, range, replacement.size(),
                level ? RangeMutation::Trim | RangeMutation::GrowAtStart : RangeMutationPolicy(RangeMutation::Trim));
        }
        setSelectedRanges(EditorSelectionFixing(FakeEditor::history).fixedLiveSelection(selectedRanges(), before));
    }
    QList<Range> selectedRanges() const override { return FakeEditor::selectedRanges(); }
    void setSelectedRanges(const QList<Range>& ranges) override { FakeEditor::setSelectedRanges(ranges); }
    EditorHistoryHost& selectionHost() override { return *this; }
    EditorTabMode tabMode() const override { return mode; }
    const IndentationScopeProvider& scopes() const override { return fakeScopes; }
    bool deterministicIndentationAtIndex(Index) const override { return deterministic; }
    void beep() override { ++beeps; }

    // Runs a command as one event with the caret or selections given.
    template <typename F> void run(const QList<Range>& selection, F&& command)
    {
        // Set before the event begins, so that the carets given are the ones an undo brings back.
        setSelectedRanges(selection);
        FakeEditor::history.beginEvent();
        command();
        FakeEditor::history.endEvent();
    }

private:
    // Kept as a member because string() returns a reference, which a local object would not
    // outlive.
    mutable QStringTextString m_string;
};

} // namespace qv::test
