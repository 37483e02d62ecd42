/*
 * Steps through the diagnostics and applies fixes, using a list gathered once and kept for the
 * length of a cycle. Each command passes its filters to cycleThroughAnnotations(), which picks an
 * index in m_cycle and hands the entry to actOnEntry() to jump to or fix. The list and its index
 * last until resetCycling(), which edits, selection changes and window switches call. A move
 * causes such events itself, so m_ignoreResetCycling, m_applyingAllFixes and m_awaitedWindow hold
 * the reset back meanwhile.
 */
#include "diagnostics/diagnostics_commands.h"

#include "diagnostics/lint_controller.h"
#include "editor/view/editor.h"

#include <QFileInfo>
#include <QScopedValueRollback>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <tuple>

namespace qv {

namespace {

// Validation of the error items names the same two types; if the lists differed, an enabled item
// could find nothing to jump to.
const QList<EditorAnnotationType> ErrorTypes { EditorAnnotationType::Error, EditorAnnotationType::RuntimeError };

// An entry without an annotation counts as an empty range at 0, so it sorts to the front.
Range rangeOfEntry(const AnnotationEntryPtr& entry)
{
    return entry->annotation ? entry->annotation->range() : Range(0, 0);
}

void sortByPlace(AnnotationEntries& entries)
{
    // Orders by start, then end, then type: 3 to 5 comes before 3 to 9. Being stable, it leaves
    // full ties as they were.
    std::stable_sort(entries.begin(), entries.end(), [](const AnnotationEntryPtr& a, const AnnotationEntryPtr& b) {
        const Range ra = rangeOfEntry(a);
        const Range rb = rangeOfEntry(b);
        const int ta = a->annotation ? int(a->annotation->type()) : 0;
        const int tb = b->annotation ? int(b->annotation->type()) : 0;
        return std::tuple(ra.location, ra.end(), ta) < std::tuple(rb.location, rb.end(), tb);
    });
}

// Both ends count as inside, so a caret at 7 touches an issue from 3 to 7, and one at 8 does not.
// The tests go both ways because either range may enclose the other.
bool touches(Range range, Range selection)
{
    const auto within = [](Index point, Range r) { return point >= r.location && point <= r.end(); };
    return within(range.location, selection) || within(range.end(), selection) || within(selection.location, range)
        || within(selection.end(), range);
}

// Counts characters, not folders: "/a/src" and "/a/sub" share four.
qsizetype commonPrefixLength(const QString& a, const QString& b)
{
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a.at(i) == b.at(i))
        ++i;
    return i;
}

} // namespace

void DiagnosticsCommands::jumpToNextDiagnostic(QObject*)
{
    cycleThroughAnnotations(activeDocument(), false, true, {}, false);
}

void DiagnosticsCommands::jumpToPreviousDiagnostic(QObject*)
{
    cycleThroughAnnotations(activeDocument(), false, false, {}, false);
}

void DiagnosticsCommands::jumpToNextError(QObject*)
{
    cycleThroughAnnotations(activeDocument(), false, true, ErrorTypes, false);
}

void DiagnosticsCommands::jumpToPreviousError(QObject*)
{
    cycleThroughAnnotations(activeDocument(), false, false, ErrorTypes, false);
}

void DiagnosticsCommands::applyNextFix(QObject*)
{
    cycleThroughAnnotations(activeDocument(), true, true, {}, false);
}

void DiagnosticsCommands::applyAllFixes(QObject*)
{
    // Looked up once, so that a change of focus during the run does not send later fixes to
    // another document.
    LintableDocument* document = activeDocument();
    // A fix may ask whether to apply it automatically from now on, which runs the event loop: the edits
    // and selection changes reported meanwhile are the command's own and keep the cycle.
    const QScopedValueRollback applying(m_applyingAllFixes, true);
    // Each entry is tried once: a fix that cannot be applied keeps its annotation's fixes, and the
    // entry would otherwise be chosen again and again.
    QSet<const AnnotationEntry*> tried;
    while (cycleThroughAnnotations(document, true, true, {}, false)) {
        // The fix has run editor code in between, so the cycle and its index are checked before
        // the entry is read.
        if (!m_cycle || m_cycleIndex < 0 || m_cycleIndex >= m_cycle->size())
            break;
        const AnnotationEntryPtr& chosen = m_cycle->at(m_cycleIndex);
        // Meeting an entry again means that the cycle has come round.
        if (tried.contains(chosen.get()))
            break;
        tried.insert(chosen.get());
        if (chosen->annotation && !chosen->annotation->fixes().isEmpty())
            break; // not applied
    }
}

// Applied anew at each move, because the list is kept while annotations in it may since have been
// marked for removal or lost their fixes.
bool DiagnosticsCommands::isEligible(const AnnotationEntryPtr& entry, LintableDocument* document, bool fixesOnly,
    const QList<EditorAnnotationType>& types) const
{
    if (entry->annotation && entry->annotation->isMarkedForRemoval())
        return false;
    // Fixes are limited to the document the command was given, although the list also holds
    // entries shown in other files.
    if (fixesOnly
        && (entry->document.value_or(QString()) != document->lintIdentifier() || !entry->annotation
            || entry->annotation->fixes().isEmpty()))
        return false;
    if (!types.isEmpty() && (!entry->annotation || !types.contains(entry->annotation->type())))
        return false;
    return true;
}

AnnotationEntries DiagnosticsCommands::annotationsListForDocument(LintableDocument* document, bool others) const
{
    if (!document)
        return {};
    const QString identifier = document->lintIdentifier();
    AnnotationEntries list = m_controller.addedAnnotations(identifier);
    // Without the others the entries come back in the controller's order, not sorted by place.
    if (!others)
        return list;
    sortByPlace(list);
    struct Group {
        QString path;
        AnnotationEntries entries;
    };
    QList<Group> groups;
    // Takes from another file only the entries that this document's lint produced; issues found by
    // that file's own lint stay out of the cycle.
    const auto collect = [&](const QString& key, const AnnotationEntries& entries, bool known) {
        if (key == identifier)
            return;
        AnnotationEntries produced;
        for (const AnnotationEntryPtr& entry : entries) {
            if (entry->owningDocument == identifier)
                produced.append(entry);
        }
        if (produced.isEmpty())
            return;
        sortByPlace(produced);
        QString path = key;
        // A known document's key is an identifier, so its path has to be looked up; any other key
        // is used as the path itself. A known document without a path shares no prefix with the
        // folder and so sorts last.
        if (known) {
            LintableDocument* shower = m_controller.knownDocument(key);
            path = shower ? shower->filePath() : QString();
        }
        groups.append({ path, produced });
    };
    for (const QString& key : m_controller.annotatedDocumentIdentifiers())
        collect(key, m_controller.addedAnnotations(key), m_controller.knownDocument(key) != nullptr);
    const auto unopened = m_controller.unopenedDocumentAnnotations();
    for (auto it = unopened.cbegin(); it != unopened.cend(); ++it)
        collect(it.key(), it.value(), false);
    const QString folder = QFileInfo(document->filePath()).absolutePath();
    // The longer the shared prefix, the earlier the file: for the folder "/p/src", "/p/src/a.h"
    // scores 6 and "/p/lib/b.h" scores 3. On a tie the order of collecting stands, annotated
    // documents before unopened files.
    std::stable_sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
        return commonPrefixLength(a.path, folder) > commonPrefixLength(b.path, folder);
    });
    for (const Group& group : groups)
        list.append(group.entries);
    return list;
}

// Works in stages: gather the list if no cycle is running, choose from the caret while the index
// is -1, otherwise step on from the last index. A check returns as soon as one eligible entry is
// known.
bool DiagnosticsCommands::cycleThroughAnnotations(LintableDocument* document, bool fixesOnly, bool forward,
    const QList<EditorAnnotationType>& types, bool justCheckIfPossible)
{
    if (!document)
        return false;
    Editor* editor = document->editor();
    const Range selection = editor ? editor->latestSelectedRange() : Range(0, 0);
    const QString identifier = document->lintIdentifier();
    const auto eligibleIndexes = [&](const AnnotationEntries& list) {
        QList<qsizetype> indexes;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (isEligible(list[i], document, fixesOnly, types))
                indexes.append(i);
        }
        return indexes;
    };

    qsizetype chosen = -1;
    if (!m_cycle) {
        m_cycle = annotationsListForDocument(document, true);
        m_cycleIndex = -1;
        const QList<qsizetype> eligible = eligibleIndexes(*m_cycle);
        // An empty result is not kept as a cycle, so the next call gathers afresh and can see new
        // results.
        if (eligible.isEmpty()) {
            m_cycle.reset();
            return false;
        }
        // The list stays in m_cycle with index -1, so a move that follows uses it and starts from
        // the caret.
        if (justCheckIfPossible)
            return true;
        if (eligible.size() == 1 && !fixesOnly) {
            const AnnotationEntryPtr only = m_cycle->at(eligible.first());
            if (touches(rangeOfEntry(only), selection)) {
                // The caret is on the only issue; one that another file's lint made continues there.
                LintableDocument* owner = only->owningDocument == identifier
                    ? nullptr
                    : m_controller.knownDocument(only->owningDocument);
                // Null when this document's own lint made the entry, and also when its owner is
                // not known. Either way there is nowhere to go on to.
                if (!owner) {
                    m_cycle.reset();
                    return false;
                }
                // The cycle changes over to the owner's list with the index on the same entry, so
                // the step below leads to a neighbour of it. If the entry is not in that list,
                // indexOf() gives -1 and the index becomes 0.
                m_cycle = annotationsListForDocument(owner, true);
                m_cycleIndex = std::max<qsizetype>(m_cycle->indexOf(only), 0);
            } else {
                // An index of 0 leads to the stepping branch, which goes round the list until it
                // meets the only eligible entry, even if that is entry 0 itself.
                m_cycleIndex = 0;
            }
        }
    }
    if (m_cycleIndex < 0) {
        // The first move: from the caret.
        const AnnotationEntries& list = *m_cycle;
        qsizetype first = -1;
        qsizetype last = -1;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list[i]->document.value_or(QString()) == identifier) {
                if (first < 0)
                    first = i;
                last = i;
            }
        }
        const QList<qsizetype> eligible = eligibleIndexes(list);
        if (eligible.isEmpty())
            return false;
        if (justCheckIfPossible)
            return true;
        // This document has no entries of its own, so there is no place to measure the caret
        // against.
        if (first < 0) {
            chosen = eligible.first();
        } else {
            // Measuring from the far end of the selection keeps a selected issue from being chosen
            // again: with 10 to 14 selected, an issue from 10 to 14 is passed over in both
            // directions.
            Index anchor = forward ? selection.end() : selection.location;
            if (fixesOnly && editor) {
                const QString text = document->stringForLinting();
                // At 0 the search would start from -1, which lastIndexOf() takes as the last
                // character, hence the separate case. With no line break before the caret the
                // result is -1 + 1, the start of the text.
                const qsizetype lineStart = anchor == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), anchor - 1) + 1;
                // Fixes are also looked for a little before the caret: in a line that starts at
                // 1000 the anchor becomes 600, in one that starts at 120 it becomes 0.
                anchor = std::max<Index>(lineStart - 400, 0);
            }
            const auto elsewhere = [&](const AnnotationEntryPtr& entry) {
                return entry->document.value_or(QString()) != identifier;
            };
            if (forward) {
                // Entries in other files count as lying after the caret. With the caret at 20 and
                // issues at 5 to 8, 18 to 25 and 40 to 44, the second is chosen, since its end is
                // past the caret.
                for (qsizetype i = first; i < list.size() && chosen < 0; ++i) {
                    if (isEligible(list[i], document, fixesOnly, types)
                        && (elsewhere(list[i]) || rangeOfEntry(list[i]).end() > anchor))
                        chosen = i;
                }
                // Nothing lies ahead, so the move wraps round to the first eligible entry.
                if (chosen < 0)
                    chosen = eligible.first();
            } else {
                // Remembers the last eligible entry up to the end of this document's own, as the
                // place to wrap to. With the caret at 3 and issues at 5 and 40, neither starts
                // before it, so the one at 40 is chosen.
                qsizetype met = -1;
                for (qsizetype i = last; i >= 0 && chosen < 0; --i) {
                    if (!isEligible(list[i], document, fixesOnly, types))
                        continue;
                    if (met < 0)
                        met = i;
                    if (elsewhere(list[i]) || rangeOfEntry(list[i]).location < anchor)
                        chosen = i;
                }
                if (chosen < 0)
                    chosen = met >= 0 ? met : eligible.last();
            }
        }
    } else {
        const AnnotationEntries& list = *m_cycle;
        const QList<qsizetype> eligible = eligibleIndexes(list);
        if (eligible.isEmpty())
            return false;
        if (justCheckIfPossible)
            return true;
        const qsizetype count = list.size();
        // The list has at least one entry here, since an eligible one was found, so the clamp and
        // the remainders below are well defined.
        qsizetype at = std::clamp<qsizetype>(m_cycleIndex, 0, count - 1);
        const qsizetype start = at;
        do {
            // Adding count keeps the remainder from going negative: back from 0 in a list of 5 is
            // (0 - 1 + 5) % 5 = 4. Returning to the start means that no other entry is eligible.
            at = forward ? (at + 1) % count : (at - 1 + count) % count;
        } while (at != start && !isEligible(list[at], document, fixesOnly, types));
        chosen = at;
    }
    if (justCheckIfPossible)
        return true;
    // Stored before acting, because applyAllFixes() reads from it which entry was tried and the
    // next move steps on from it.
    m_cycleIndex = chosen;
    return actOnEntry(m_cycle->at(chosen), document, fixesOnly);
}

bool DiagnosticsCommands::actOnEntry(const AnnotationEntryPtr& entry, LintableDocument* document, bool fixesOnly)
{
    // Raised before any jump or edit, as the notifications these send would otherwise end the
    // cycle.
    m_ignoreResetCycling = true;
    if (fixesOnly) {
        if (!entry->document || !m_controller.knownDocument(*entry->document) || !entry->annotation) {
            // This path does not reach the timer below, so the flag is lowered by hand.
            m_ignoreResetCycling = false;
            return false;
        }
        // The effective automatic fix comes first, then the first one listed. With neither, or
        // without an editor, the command only jumps to the place.
        EditorAnnotationActionPtr fix = entry->annotation->autoFixSelection().effective;
        const QList<EditorAnnotationActionPtr> fixes = entry->annotation->fixes();
        if (!fix && !fixes.isEmpty())
            fix = fixes.first();
        if (fix && document->editor())
            document->editor()->performAnnotationFix(fix, entry->annotation, true);
        else
            jumpToAnnotation(entry);
    } else {
        jumpToAnnotation(entry);
    }
    QPointer<DiagnosticsCommands> self(this);
    // Lowered on the next turn of the event loop, so that changes reported late still count as the
    // move's. While a window is awaited, the focus handler or the one-second timer does it
    // instead.
    QTimer::singleShot(0, this, [self] {
        if (self && !self->m_awaitedWindow)
            self->m_ignoreResetCycling = false;
    });
    // True says that the entry was dealt with, not that a fix was applied; applyAllFixes() checks
    // the remaining fixes for that.
    return true;
}

void DiagnosticsCommands::jumpToAnnotation(const AnnotationEntryPtr& entry)
{
    if (!entry)
        return;
    LintableDocument* shower = entry->document ? m_controller.knownDocument(*entry->document) : nullptr;
    if (shower && shower->editor() && entry->annotation) {
        Editor* editor = shower->editor();
        if (QWidget* window = editor->window(); window && !window->isActiveWindow()) {
            // The window system activates it later; until then (a second at most) the cycle is kept.
            m_awaitedWindow = window->windowHandle();
            const QPointer<QWindow> awaited = m_awaitedWindow;
            QTimer::singleShot(1000, this, [this, awaited] {
                // By now the window may have arrived, or a newer move may await another one; in
                // both cases this timer must leave the flag alone.
                if (awaited && m_awaitedWindow == awaited) {
                    m_awaitedWindow.clear();
                    m_ignoreResetCycling = false;
                }
            });
            window->raise();
            window->activateWindow();
        }
        // Does not wait for the window to become active; the selection change it causes is covered
        // by the flag.
        editor->jumpToAnnotation(entry->annotation);
        return;
    }
    // A file that is not open: its "quorvel:" place, or a web page. Other links are not followed.
    const QString scheme = entry->url.scheme();
    if (m_openUrl
        && (scheme == QLatin1String("quorvel") || scheme == QLatin1String("http") || scheme == QLatin1String("https")
            || entry->url.isLocalFile()))
        m_openUrl(entry->url);
}

void DiagnosticsCommands::resetCycling()
{
    if (m_ignoreResetCycling || m_applyingAllFixes)
        return;
    // Dropping the list makes the next move gather a new one, and the index of -1 makes it start
    // from the caret again.
    m_cycle.reset();
    m_cycleIndex = -1;
}

} // namespace qv
