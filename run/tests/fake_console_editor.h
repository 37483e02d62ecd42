/*
 * Runs a ConsoleEditorCore on a real ScopedTextStorage without an editor widget. A replacement
 * asked of the storage is refused by the delegate hook and sent through the core, whose callback
 * then makes it on the storage and records it. The remaining host calls read or set public fields,
 * which a test fills beforehand or checks afterwards.
 */
#pragma once

#include "run/console_editor_core.h"
#include "run/console_editor_host.h"
#include "run/console_scopes.h"
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/tests/scoped_text_storage_test_support.h"

#include <QStringList>

#include <vector>

namespace qv::test {

// Stands in for the console editor: every replacement of the storage becomes the editor's own change
// (through the core, as the editor's performTextChange will route it) and a history item.
class FakeConsoleEditor : public RecordingDelegate, public ConsoleEditorHost {
public:
    FakeConsoleEditor()
        : core(storage, *this)
    {
        storage.setDelegate(this);
        core.addConsoleScopesKey();
    }
    // The storage is a member and is destroyed after this body has run, so it must drop its
    // pointer to this delegate first.
    ~FakeConsoleEditor() override { storage.setDelegate(nullptr); }

    bool scopedTextStorageShouldReplaceCharactersInRange(
        ScopedTextStorage&, Range range, const QString& string) override
    {
        // The callback's own replacement comes back here. Without the flag it would be refused
        // again and the change would never end.
        if (m_performing)
            return true;
        performEditorTextChange(range, string);
        return false;
    }

    void performEditorTextChange(Range range, const QString& replacement) override
    {
        core.performTextChange(range, replacement, [&] {
            m_performing = true;
            storage.replaceCharactersInRange(range, replacement);
            m_performing = false;
            // Records the place after the change: the new text's length, so a deletion gives
            // length 0.
            history.push_back({ range.location, replacement.size() });
        });
    }
    bool isProgrammaticTextChange() const override { return programmatic; }
    void setIsProgrammaticTextChange(bool on) override { programmatic = on; }
    Index historyCount() const override { return Index(history.size()); }
    Range changedRangeSinceHistoryIndex(Index index) const override
    {
        // Gives only the latest change, not the union of all since index.
        return index < Index(history.size()) ? history.back() : Range::invalid();
    }
    Range selectedRange() const override { return selection; }
    void setSelectedRange(Range range) override { selection = range; }
    ConsoleScrollGeometry scrollGeometry() const override { return geometry; }
    void scrollToEndOfDocument() override { ++scrolledToEnd; }
    void hiddenRangesInvalidateRange(Range range, Index) override { invalidatedHiddenRanges.push_back(range); }
    Range debuggerPromptRange() const override { return promptRange; }
    void beep() override { ++beeps; }

    // The names of the console scopes covering a position, sorted, as one string.
    QString scopesAt(Index index) const
    {
        QStringList names;
        storage.enumerateScopesForKey(ConsoleScopesKey, Range(index, 1), [&](const ScopePtr& scope, Index, bool&) {
            if (scope->range().contains(index))
                names.append(scope->name()->text());
        });
        names.sort();
        return names.join(u' ');
    }

    // Must stay before core, which is constructed with it.
    ScopedTextStorage storage;
    ConsoleEditorCore core;
    std::vector<Range> history;
    bool programmatic = false;
    Range selection;
    ConsoleScrollGeometry geometry;
    int scrolledToEnd = 0;
    std::vector<Range> invalidatedHiddenRanges;
    Range promptRange = Range::invalid();
    int beeps = 0;

private:
    bool m_performing = false;
};

} // namespace qv::test
