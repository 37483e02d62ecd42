#include "editor/symbols/symbol_levels.h"

#include <algorithm>
#include <optional>

namespace qv {

namespace {

bool encloses(Range outer, Range inner)
{
    return outer.location <= inner.location && inner.end() <= outer.end();
}

// The end of a greedy symbol at `index`: where the next symbol that ends it begins.
Index greedyEnd(const QList<SymbolRecord>& symbols, qsizetype index, quint64 greedy, Index textLength)
{
    const SymbolRecord& record = symbols[index];
    if (index == symbols.size() - 1)
        return textLength;
    const bool byKind = greedy == 2 && record.hasKind();
    if (greedy != 1 && !byKind && record.hasKind())
        return textLength;
    const QString kind = byKind ? record.kind() : QString();
    for (qsizetype next = index + 1; next < symbols.size(); ++next) {
        const SymbolRecord& candidate = symbols[next];
        if (byKind ? !(candidate.hasKind() && candidate.kind() == kind) : candidate.isAnnotation)
            continue;
        if (!candidate.scopeRange.isValid())
            return textLength;
        return std::max(record.scopeRange.end(), candidate.scopeRange.location);
    }
    return textLength;
}

} // namespace

void computeLevelsForSymbols(QList<SymbolRecord>& symbols, Index textLength)
{
    QList<Range> stack;
    std::optional<Range> previous;
    for (qsizetype i = 0; i < symbols.size(); ++i) {
        SymbolRecord& record = symbols[i];
        const Range matched = record.scopeRange;
        if (previous && encloses(*previous, matched)) {
            if (!stack.contains(*previous))
                stack.append(*previous);
        } else {
            while (!stack.isEmpty() && !encloses(stack.last(), matched))
                stack.removeLast();
        }
        const quint64 greedy = record.settings.value(QStringLiteral("greedy")).toULongLong();
        Index end = matched.end();
        if (greedy != 0) {
            end = greedyEnd(symbols, i, greedy, textLength);
            if (!stack.isEmpty())
                end = std::min(end, stack.last().end());
        }
        Index length = std::max<Index>(end - matched.location, 0);
        if (matched.location + length == textLength)
            ++length;
        record.range = Range(matched.location, length);
        const QVariant fixedLevel = record.settings.value(QStringLiteral("level"));
        record.level = fixedLevel.isValid() ? fixedLevel.toLongLong() : stack.size();
        if (record.noNested)
            previous.reset();
        else
            previous = record.range;
    }
}

} // namespace qv
