#pragma once

#include "platform/observer_token.h"
#include "platform/range.h"
#include "platform/spell_checker.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <memory>

class QAction;

namespace qv {

class Editor;
class ScopeSelectorMonitor;

// Spell checking of an editor's prose: only the text the spelling scope selector takes (text documents
// and the contents of strings, not code, comments, keywords or markup), and there only lines that look
// like prose and words made of letters. The spelling scope monitor re-checks the lines whose scopes
// change; checks wait until the syntax scopes are known, run on the spell checker's worker thread, and
// their results are filtered and marked (a red underline, a temporary attribute) on the GUI thread.
// Keeps the editor's spelling settings in step with its own switches. GUI thread only.
class EditorSpelling : public QObject {
    Q_OBJECT
public:
    // The temporary attribute that marks a misspelled word (value 1).
    static inline const QString SpellingStateAttributeName = QStringLiteral("SpellingState");

    // Without a checker the shared one is taken when first needed (loading a dictionary takes a while, and
    // most editors never check).
    explicit EditorSpelling(Editor& editor, SpellChecker* checker = nullptr);
    ~EditorSpelling() override;

    // The editor's document tag with the spell checker, obtained on first use.
    qint64 spellCheckerDocumentTag();

    // Each switch changes the editor's own setting when it differs ("checkSpellingWhileTyping",
    // "checkGrammarWithSpelling", "correctSpellingAutomatically"). Continuous checking starts or stops the
    // checking of the text.
    bool isContinuousSpellCheckingEnabled() const { return m_continuous; }
    void setContinuousSpellCheckingEnabled(bool enabled);
    void setGrammarCheckingEnabled(bool enabled);
    void setAutomaticSpellingCorrectionEnabled(bool enabled);

    // Whether the first 64 characters of the range read like prose (a letter, a space and a letter, and a
    // positive score).
    static bool shouldUseSpellCheckerResultsInRange(QStringView text, Range range);
    // Whether a result covers whole words of acceptable characters (results other than spelling pass).
    static bool shouldUseSpellCheckerResult(const TextCheckingResult& result, QStringView string);
    // Drops, in place, the results of this editor's tag that do not fall on prose inside the spelling scope.
    // `location` is where the checked string begins in the text, when known and still true; otherwise its
    // first occurrence is used. A string not in the text leaves the results as they are.
    void spellCheckerWillUseResults(qint64 tag, const QString& string, Index location, SpellChecker::Results& results);

    // Clears the marks on the lines of the range and checks them again.
    void invalidateSpellingInRange(Range range);
    // Checks the range now, or once the syntax scopes are complete.
    void considerTextCheckingForRange(Range range);
    // Checks the range: its marks are replaced by the filtered results when they arrive.
    void checkTextInRange(Range range);
    // The misspelled words marked, in text order.
    QList<Range> misspelledRanges() const;
    // No check is waiting or running.
    bool isIdle() const { return m_pendingChecks == 0 && m_waitingRanges.isEmpty(); }

    // The items for a context menu at the index, when the spelling selector matches at `effectiveRange`:
    // guesses for a misspelled word there (each replaces it), "Ignore Spelling", "Learn Spelling", and
    // "Disable Spell Checking In Document" while checking is on. Owned by parent.
    QList<QAction*> contextMenuItems(Index index, Range effectiveRange, QObject* parent);

Q_SIGNALS:
    // Marks were set from the results of a check of the range.
    void rangeChecked(Range range);

private:
    void startMonitoring();
    void stopMonitoring();
    void clearMarks(Range range);
    void mark(const QList<Range>& ranges);
    void installResults(Range range, const QString& string, const SpellChecker::Results& results);
    Range misspelledRangeAt(Index index) const;
    SpellChecker* checker();

    Editor& m_editor;
    QPointer<SpellChecker> m_checker; // the application may take it away first
    bool m_checkerTaken = false;
    qint64 m_tag = 0; // 0: not obtained yet
    bool m_continuous = false;
    ObserverToken m_filter;
    std::shared_ptr<ScopeSelectorMonitor> m_monitor;
    QList<Range> m_waitingRanges;
    int m_pendingChecks = 0;
};

} // namespace qv
