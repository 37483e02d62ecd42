#include "editor/editing/editor_indentation_commands.h"
#include "editor/editing/editor_tab_mode.h"
#include "editor/history/editor_selection_fixing.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace qv;

namespace {

// Levels from each "{" to past its "}", as a C grammar's indentation scopes give them.
class BraceScopes : public IndentationScopeProvider {
public:
    std::function<QString()> text;

    QList<IndentationScope> scopes(const QString& key, const QString& name, Range range) const override
    {
        refresh();
        QList<IndentationScope> found;
        if (key != u"indentation")
            return found;
        for (auto it = m_byStart.begin(); it != m_byStart.end() && it->range.location <= range.end(); ++it) {
            const Range r = it->range;
            const bool meets = range.length == 0 ? (r.location <= range.location && range.location < r.end())
                                                 : (r.location < range.end() && range.location < r.end());
            if (meets && scopeNameMatchesPrefix(it->name, name))
                found.append(*it);
        }
        return found;
    }

private:
    void refresh() const
    {
        const QString now = text();
        if (now == m_text)
            return;
        m_text = now;
        m_byStart.clear();
        QList<Index> open;
        for (Index k = 0; k < now.size(); ++k) {
            if (now[k] == u'{') {
                open.append(k);
            } else if (now[k] == u'}' && !open.isEmpty()) {
                const Index o = open.takeLast();
                const int depth = 2 * int(open.size()) + 1;
                m_byStart.append({ { o + 1, k - o }, QStringLiteral("indentation.level.1"), depth });
                m_byStart.append({ { k, 1 }, QStringLiteral("indentation.end"), depth + 1 });
            }
        }
        std::sort(m_byStart.begin(), m_byStart.end(),
            [](const IndentationScope& a, const IndentationScope& b) { return a.range.location < b.range.location; });
    }

    mutable QString m_text;
    mutable QList<IndentationScope> m_byStart;
};

class BenchEditor : public EditorHistoryHost, public EditorEditingHost {
public:
    explicit BenchEditor(QString text)
        : m_text(std::move(text))
    {
        m_scopes.text = [this] { return m_text; };
    }

    EditorHistory m_history { *this };
    EditorIndentation indentation { *this };
    EditorIndentationCommands commands { *this, indentation };

    QString text() const override { return m_text; }
    void replaceCharactersInStorage(Range range, const QString& s) override
    {
        if (m_history.storageShouldReplaceCharacters(range, s))
            m_text.replace(range.location, range.length, s);
    }
    QVariantMap historyProperties() const override { return {}; }
    void restoreHistoryProperties(const QVariantMap&) override { }
    QList<Range> selectedRanges() const override { return m_selection; }
    void setSelectedRanges(const QList<Range>& ranges) override { m_selection = ranges; }
    EditorHistory& history() override { return m_history; }
    void performTextChange(Range range, const QString& replacement) override
    {
        m_history.performTextChange(range, replacement);
    }
    EditorTabMode tabMode() const override { return { true, 4 }; }
    const IndentationScopeProvider& scopes() const override { return m_scopes; }

private:
    QString m_text;
    QList<Range> m_selection { Range(0, 0) };
    BraceScopes m_scopes;
};

// A C file of `lines` lines whose blocks nest up to three deep, indented at random.
QString cFile(int lines)
{
    std::mt19937 random(7);
    QString text;
    int depth = 0;
    for (int n = 0; n < lines; ++n) {
        const QString indent(int(random() % 12), u' ');
        const unsigned pick = random() % 6;
        if (depth < 3 && pick == 0) {
            text += indent + QStringLiteral("if (x > %1) {\n").arg(n);
            ++depth;
        } else if (depth > 0 && pick == 1) {
            text += indent + QStringLiteral("}\n");
            --depth;
        } else {
            text += indent + QStringLiteral("call(%1);\n").arg(n);
        }
    }
    while (depth-- > 0)
        text += QStringLiteral("}\n");
    return text;
}

} // namespace

// Auto-Indent over a whole 10,000-line C file.
static void BM_EditorReindentCFile(benchmark::State& state)
{
    const QString source = cFile(10000);
    for (auto _ : state) {
        BenchEditor editor(source);
        editor.m_history.beginEvent();
        editor.commands.autoIndentRange({ 0, source.size() });
        editor.m_history.endEvent();
        benchmark::DoNotOptimize(editor.text().size());
        state.counters["changedLines"] = double(editor.m_history.historyIndex());
    }
}
BENCHMARK(BM_EditorReindentCFile)->Unit(benchmark::kMillisecond);

// Guessing the tab mode of a 100,000-line file: the scan stops after about 500 indented lines unless the
// whole text is asked for (argument 1).
static void BM_EditorGuessTabMode(benchmark::State& state)
{
    const QString text = cFile(100000);
    const bool entire = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(guessTabMode(text, { 0, text.size() }, { false, 4 }, entire));
}
BENCHMARK(BM_EditorGuessTabMode)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
