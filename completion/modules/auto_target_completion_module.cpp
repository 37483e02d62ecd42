/*
 * Completes command-like text by word position. On loading, items of several words are split into
 * groups whose target is the run of words before each word; during completion the text left of the
 * location is looked up as such a target. Both halves have to agree on the form of a target:
 * loading joins words with one blank, while look-up takes the line's text as it stands, trimmed at
 * its ends. Loading leaves its result in the entry's dictionary, so it has to run before the entry
 * is read into groups.
 */
#include "completion/modules/auto_target_completion_module.h"

#include "completion/controller/completion_lookup.h"
#include "syntax/scopes_protocol.h"

#include <QHash>

#include <algorithm>

namespace qv {

namespace {

const QString ArrayKey = QStringLiteral("array");
const QString ItemsKey = QStringLiteral("items");
const QString TargetKey = QStringLiteral("target");
const QString StringKey = QStringLiteral("string");
const QString InsertionKey = QStringLiteral("insertion");
const QString DescriptionKey = QStringLiteral("description");
const QString DisplayKey = QStringLiteral("display");
const QString PrecedingRegexKey = QStringLiteral("precedingRegex");

} // namespace

bool AutoTargetCompletionModule::processCompletionsAfterLoad(QVariantMap& entry)
{
    QVariantList groups = entry.value(ArrayKey).toList();
    QHash<QString, QVariantList> targeted;
    QStringList order; // first use, so that the groups come out the same on every load
    for (QVariant& groupValue : groups) {
        QVariantMap group = groupValue.toMap();
        // Groups that name a target are already placed and are not split.
        if (group.contains(TargetKey))
            continue;
        const QVariantList items = group.value(ItemsKey).toList();
        QVariantList kept;
        bool removedAny = false;
        for (const QVariant& itemValue : items) {
            const QVariantMap item = itemValue.toMap();
            const QStringList words = item.value(StringKey).toString().split(u' ');
            bool remove = false;
            // Starts at the second word, so an item of one word adds no group and stays where it
            // is.
            for (qsizetype k = 1; k < words.size(); ++k) {
                const QString target = words.mid(0, k).join(u' ');
                const QString& word = words.at(k);
                const bool last = k == words.size() - 1;
                QVariantMap copy = item;
                QString display = word;
                // Insertion and description belong to the whole phrase, so only the last word
                // keeps them. The word "add" with the insertion " <name>" is displayed as "add
                // <name>".
                if (last) {
                    const QString insertion = copy.value(InsertionKey).toString();
                    if (!insertion.trimmed().isEmpty())
                        display += insertion;
                } else {
                    copy.remove(InsertionKey);
                    copy.remove(DescriptionKey);
                }
                copy.remove(PrecedingRegexKey);
                copy.insert(DisplayKey, display);
                copy.insert(StringKey, word);
                if (!targeted.contains(target))
                    order.append(target);
                QVariantList& list = targeted[target];
                // The first copy wins: "git remote add" and "git remote remove" both yield
                // "remote" under "git", which is listed once.
                const bool duplicate = std::any_of(list.begin(), list.end(),
                    [&](const QVariant& other) { return other.toMap().value(StringKey).toString() == word; });
                if (duplicate)
                    continue;
                list.append(copy);
                // "ls -l" moves under "ls" and leaves its old group, while "git remote" stays
                // there and is also offered after "git".
                if (last && word.startsWith(u'-'))
                    remove = true;
            }
            if (remove)
                removedAny = true;
            else
                kept.append(itemValue);
        }
        if (removedAny) {
            group.insert(ItemsKey, kept);
            groupValue = group;
        }
    }
    // Appended only after the loop, since growing the list inside it would invalidate the
    // references being iterated.
    for (const QString& target : std::as_const(order))
        groups.append(QVariantMap { { TargetKey, target }, { ItemsKey, targeted.value(target) } });
    entry.insert(ArrayKey, groups);
    return true;
}

std::optional<QString> AutoTargetCompletionModule::completionTarget(Index location, const ScopesProtocol& scopes,
    CompletionController& controller, CompletionTargetState& state, CompletionContext& context)
{
    const TextString& string = scopes.string();
    if (location == NotFound || location > string.length())
        return std::nullopt;
    Index lineStart = 0;
    string.getLineStart(&lineStart, nullptr, nullptr, Range(location, 0));
    const QString line = string.substringWithRange(Range(lineStart, location - lineStart));
    std::optional<QString> result;
    // Components from the last to the first: a longer run further left replaces a shorter one.
    qsizetype end = line.size();
    while (end >= 0) {
        // With "git remote " before the location, end goes 11, 10, 3 and start 11, 4, 0, so
        // "remote" and then "git remote" are tried. The test for 0 matters because lastIndexOf
        // takes -1 as the last character.
        const qsizetype start = end == 0 ? 0 : line.lastIndexOf(u' ', end - 1) + 1;
        // The component [start, end) ends at the caret: the word being typed.
        if (end < line.size()) {
            const QString candidate = line.mid(start).trimmed();
            if (!candidate.isEmpty() && !candidate.contains(u'\n')) {
                CompletionLookup lookup;
                lookup.target = candidate;
                // Only the existence of a candidate counts here, so one is enough.
                lookup.limit = 1;
                if (!completionsWithTarget(lookup, scopes, context).isEmpty())
                    result = candidate;
            }
        }
        if (start == 0)
            break;
        end = start - 1;
    }
    // Left alone when no run matched, so that untargeted items can still be offered.
    if (result)
        state.requiresTarget = true;
    return result;
}

} // namespace qv
