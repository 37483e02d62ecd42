#include "editor/symbols/symbol_levels.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace qv {

namespace {

bool encloses(Range outer, Range inner)
{
    return outer.location <= inner.location && inner.end() <= outer.end();
}

// What the extents read of each record's settings, looked up once.
struct Traits {
    quint64 greedy = 0;
    bool hasKind = false;
    QString kind;
    std::optional<Index> level;
};

std::vector<Traits> traitsOf(const QList<SymbolRecord>& symbols)
{
    const QString greedyKey = QStringLiteral("greedy");
    const QString kindKey = QStringLiteral("kind");
    const QString levelKey = QStringLiteral("level");
    std::vector<Traits> traits(symbols.size());
    for (qsizetype i = 0; i < symbols.size(); ++i) {
        const QVariantMap& settings = symbols[i].settings;
        Traits& t = traits[i];
        t.greedy = settings.value(greedyKey).toULongLong();
        const auto kind = settings.constFind(kindKey);
        t.hasKind = kind != settings.constEnd();
        if (t.hasKind)
            t.kind = kind->toString();
        const auto level = settings.constFind(levelKey);
        if (level != settings.constEnd())
            t.level = level->toLongLong();
    }
    return traits;
}

// The end of a greedy symbol at `index`: where the next symbol that ends it begins.
Index greedyEnd(
    const QList<SymbolRecord>& symbols, const std::vector<Traits>& traits, qsizetype index, Index textLength)
{
    const SymbolRecord& record = symbols[index];
    const Traits& own = traits[index];
    if (index == symbols.size() - 1)
        return textLength;
    const bool byKind = own.greedy == 2 && own.hasKind;
    if (own.greedy != 1 && !byKind && own.hasKind)
        return textLength;
    for (qsizetype next = index + 1; next < symbols.size(); ++next) {
        const SymbolRecord& candidate = symbols[next];
        if (byKind ? !(traits[next].hasKind && traits[next].kind == own.kind) : candidate.isAnnotation)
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
    const std::vector<Traits> traits = traitsOf(symbols);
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
        Index end = matched.end();
        if (traits[i].greedy != 0) {
            end = greedyEnd(symbols, traits, i, textLength);
            if (!stack.isEmpty())
                end = std::min(end, stack.last().end());
        }
        Index length = std::max<Index>(end - matched.location, 0);
        if (matched.location + length == textLength)
            ++length;
        record.range = Range(matched.location, length);
        record.level = traits[i].level ? *traits[i].level : stack.size();
        if (record.noNested)
            previous.reset();
        else
            previous = record.range;
    }
}

} // namespace qv
