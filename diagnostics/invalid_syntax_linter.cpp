/*
 * Turns the scopes a grammar marked as illegal into diagnostic records. lintDocument hands lint to
 * a scopes job unless the editor's preferences turn the check off. lint selects the matching
 * scopes in a snapshot and words each through messageForInvalidScope; recordsForScopes then sorts
 * and merges them. These three are static and work only on their arguments.
 */
#include "diagnostics/invalid_syntax_linter.h"

#include "diagnostics/scopes_job_linting.h"
#include "editor/view/editor.h"
#include "platform/background_thread.h"
#include "preferences/editor_preferences.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"

#include <QRegularExpression>

#include <algorithm>

namespace qv {

void InvalidSyntaxLinter::lintDocument(LintableDocument& document, CompletionHandler completion)
{
    Editor* editor = document.editor();
    // The completion is called on this path too, with no records. A document without an editor or
    // without preferences is still linted.
    if (editor && editor->preferences() && !editor->preferences()->diagnosticsInvalidSyntax()) {
        completion(QVariantList());
        return;
    }
    lintInScopesJob(document, &InvalidSyntaxLinter::lint, std::move(completion));
}

QString InvalidSyntaxLinter::messageForInvalidScope(const QString& name, const QStringList& ancestorNames)
{
    static const QRegularExpression kind(QStringLiteral("^invalid\\.illegal\\.([^.]+)(?:\\.[^.]+|$)"));
    QString message;
    const QRegularExpressionMatch match = kind.match(name);
    if (match.hasMatch()) {
        const QString group = match.captured(1);
        message = group;
        message.replace(QLatin1Char('-'), QLatin1Char(' '));
        // Only a name that ends with its third component can be dropped as a repeat:
        // "invalid.illegal.ruby.x" gives "Invalid Syntax: ruby" even inside "source.ruby".
        if (match.capturedEnd(1) == name.size()) {
            for (const QString& ancestor : ancestorNames) {
                if (ancestor.section(QLatin1Char('.'), -1) == group) {
                    message.clear();
                    break;
                }
            }
        }
    }
    if (message.isEmpty())
        return QStringLiteral("Invalid Syntax");
    if (!message.contains(QLatin1Char(' ')))
        return QStringLiteral("Invalid Syntax: ") + message;
    return message;
}

QVariantList InvalidSyntaxLinter::recordsForScopes(QList<Found> found)
{
    // The merge below compares only neighbours, so it depends on this order.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.range.location != b.range.location)
            return a.range.location < b.range.location;
        return a.range.length > b.range.length;
    });
    QVariantList records;
    for (qsizetype i = 0; i < found.size(); ++i) {
        Range merged = found[i].range;
        qsizetype next = i + 1;
        for (; next < found.size(); ++next) {
            const Range other = found[next].range;
            // The union is longer than both lengths together only when a gap lies between them.
            // Location 4, length 2 and location 6, length 3 join to length 5 and merge; with the
            // second at 7 the union is 6, more than 5, and the run ends.
            const Range joined = unionRange(merged, other);
            if (joined.length > merged.length + other.length || found[next].message != found[i].message)
                break;
            merged = joined;
        }
        records.append(QVariantMap { { QStringLiteral("location"),
                                         QVariantMap { { QStringLiteral("range"), QVariant::fromValue(merged) } } },
            { QStringLiteral("message"), found[i].message }, { QStringLiteral("type"), 5 } });
        // The loop's own increment then lands on next, the first scope not merged.
        i = next - 1;
    }
    return records;
}

QVariantList InvalidSyntaxLinter::lint(const ImmutableScopedTextStorage& snapshot)
{
    const Index length = snapshot.string().length();
    const ScopeSelector::Ptr selector = ScopeSelector::compile(QStringLiteral("invalid.illegal"), QString());
    const std::optional<ScopeSelectorResult> result = snapshot.applyScopeSelector(*selector, Range(0, length), length);
    QList<Found> found;
    if (result) {
        bool stopped = false;
        result->enumerateMatches(Range(0, length), [&](Range, const ScopeSelectorResult::Entries& entries) {
            // The callback returns nothing that could end the enumeration, so after a cancel the
            // remaining matches are passed over here.
            if (stopped)
                return;
            for (const ScopeSelectorResult::Entry& entry : entries) {
                const ScopeName* name = entry.descriptor.name();
                if (!name)
                    continue;
                QStringList ancestors;
                for (const ScopeName* ancestor : entry.descriptor.ancestors()) {
                    if (ancestor)
                        ancestors.append(ancestor->text());
                }
                found.append({ entry.descriptor.range(), messageForInvalidScope(name->text(), ancestors) });
            }
            stopped = isCurrentThreadCancelled();
        });
    }
    // A scan cut short gives no records rather than some of them.
    if (isCurrentThreadCancelled())
        return {};
    return recordsForScopes(std::move(found));
}

} // namespace qv
