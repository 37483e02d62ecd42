/*
 * Times an undo history on its own, with a bare string as the text, and measures the heap it
 * holds. The host owns both the string and the history: the string changes in one place only,
 * where the history is consulted first, so typing, undo and redo must all come through that
 * callback. Both benchmarks fill the history with the same typing loop; the first then walks it
 * back and forth, the second only queries it.
 */
#include "bench/heap_usage.h"
#include "editor/history/editor_history.h"

#include <benchmark/benchmark.h>

#include <cstdint>

using namespace qv;

namespace {

class PlainEditor : public EditorHistoryHost {
public:
    // Constructed before m_text and m_selection and destroyed after them, so its constructor and
    // destructor must not read the host's text or selection.
    EditorHistory history { *this };
    QString text() const override { return m_text; }
    void replaceCharactersInStorage(Range range, const QString& s) override
    {
        // Asked while m_text still holds the old characters; on false the text stays as it is.
        if (history.storageShouldReplaceCharacters(range, s))
            m_text.replace(range.location, range.length, s);
    }
    QVariantMap historyProperties() const override
    {
        return { { QStringLiteral("selectedRanges"), QVariant::fromValue(m_selection) } };
    }
    void restoreHistoryProperties(const QVariantMap& p) override
    {
        m_selection = p.value(QStringLiteral("selectedRanges")).value<QList<Range>>();
    }
    QList<Range> selectedRanges() const override { return m_selection; }
    void setSelectedRanges(const QList<Range>& ranges) override { m_selection = ranges; }

    void typeAll(int count)
    {
        for (int n = 0; n < count; ++n) {
            history.beginEvent();
            history.setHistoryName(QStringLiteral("Typing"));
            // A space every 8 characters starts a new undo group, as typed words do.
            history.performTextChange({ m_text.size(), 0 }, n % 8 == 7 ? QStringLiteral(" ") : QStringLiteral("a"));
            m_selection = { Range(m_text.size(), 0) };
            history.endEvent();
        }
    }

private:
    QString m_text;
    QList<Range> m_selection { Range(0, 0) };
};

} // namespace

// 100,000 typed characters with history on, then undo all and redo all, group by group.
static void BM_EditorHistoryTypeUndoRedo(benchmark::State& state)
{
    double historyMegabytes = 0;
    for (auto _ : state) {
        // Read before the editor exists and again before the undo loop, so the difference leaves
        // out what undoing and redoing allocate.
        const std::int64_t before = qv::bench::heapBytesInUse();
        PlainEditor editor;
        editor.typeAll(100000);
        historyMegabytes = double(qv::bench::heapBytesInUse() - before) / 1e6;
        while (editor.history.canUndo())
            editor.history.undo();
        while (editor.history.canRedo())
            editor.history.redo();
        benchmark::DoNotOptimize(editor.text().size());
        state.counters["historyItems"] = double(editor.history.historyIndex());
    }
    // What the text and its history hold once typed (this benchmark's own memory, not the process's).
    state.counters["typed_MB"] = historyMegabytes;
}
BENCHMARK(BM_EditorHistoryTypeUndoRedo)->Unit(benchmark::kMillisecond)->Iterations(1);

// One range carried across 10,000 history items.
static void BM_EditorHistoryMapRange(benchmark::State& state)
{
    // Filled outside the loop, so only the mapping is timed.
    PlainEditor editor;
    editor.typeAll(10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(editor.history.mutatedRanges({ Range(0, 5) }, RangeMutation::GrowAtEnd, 0, 10000));
}
BENCHMARK(BM_EditorHistoryMapRange)->Unit(benchmark::kMicrosecond);
