/*
 * Finds misspelled words in the prose parts of an editor's text and underlines them. Edits and
 * scope changes both lead to invalidateSpellingInRange, which clears the marks of the lines
 * concerned and, while continuous checking is on, has them checked once their syntax scopes are
 * known. The checker answers through a callback; a results filter drops what lies outside prose,
 * and the rest is drawn if the text is still the same. The marks live as temporary attributes in
 * the layout manager, and the context menu reads them back from there. The document tag ties
 * requests, filter and ignored words together.
 */
#include "editor/view/editor_spelling.h"

#include "editor/view/editor.h"
#include "foundation/character_set.h"
#include "foundation/range_array.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_attributes.h"
#include "preferences/editor_preferences.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"

#include <QAction>
#include <QPointer>

namespace qv {

namespace {

const QString SyntaxKey = QStringLiteral("syntax");
// Upper limit of characters scored per piece of a line; a longer piece is judged by its beginning.
constexpr Index ProseSample = 64;

bool isAsciiLower(QChar c)
{
    return c >= u'a' && c <= u'z';
}
bool isAsciiUpper(QChar c)
{
    return c >= u'A' && c <= u'Z';
}
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
// Combining marks count as letters, so an accent stored as a character of its own does not break
// up a word.
bool isPlatformLetter(QChar c)
{
    return c.isLetter() || c.isMark();
}
// An ASCII letter, or a letter at or above U+0080.
bool isProseLetter(QChar c)
{
    return isAsciiLower(c) || isAsciiUpper(c) || (c.unicode() >= 0x80 && isPlatformLetter(c));
}
bool isLowercase(QChar c)
{
    return isAsciiLower(c) || (c.unicode() >= 0x80 && c.isLower());
}

// The characters a spelling result may hold: letters, everything from U+0080 on, apostrophe, hyphen-minus
// and space.
bool isExcludedFromWords(QChar c)
{
    // ASCII digits, underscore and full stop are therefore excluded, and a spelling result
    // covering "utf8" is dropped.
    return !(isPlatformLetter(c) || c.unicode() >= 0x80 || c == u'\'' || c == u'-' || c == u' ');
}

bool isWordCharacter(QChar c)
{
    return CharacterSet::wordCharacterSet().contains(c.unicode());
}

bool differsOtherThanByCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) != 0;
}

// Cuts a region at line ends so that each line is scored by itself. A region from 3 to 13 with a
// line ending at 8 gives the pieces 3 to 8 and 8 to 13.
QList<Range> linePieces(const TextString& text, Range region)
{
    QList<Range> pieces;
    Index at = region.location;
    while (at < region.end()) {
        Index end = 0;
        text.getLineStart(nullptr, &end, nullptr, Range(at, 0));
        // Advances by at least one character, so the loop ends whatever line end is reported, and
        // does not run past the region.
        end = std::min(std::max(end, at + 1), region.end());
        pieces.append(Range(at, end - at));
        at = end;
    }
    return pieces;
}

} // namespace

// The checker may be null; the shared one is then taken on first use, so an editor that never
// checks spelling does not touch it.
EditorSpelling::EditorSpelling(Editor& editor, SpellChecker* checker)
    : m_editor(editor)
    , m_checker(checker)
{
    // The range is the one before the edit and the change is the difference in length: length 5
    // with change 3 gives 8, while a change of -8 gives 0.
    connect(&m_editor, &Editor::scopesInvalidated, this, [this](const QStringList& keys, Range range, Index change) {
        // Typed text keeps its scopes, so the monitor does not see it: its lines are checked here.
        if (m_continuous && keys.contains(SyntaxKey))
            invalidateSpellingInRange(Range(range.location, std::max<Index>(range.length + change, 0)));
    });
    if (EditorPreferences* preferences = m_editor.preferences())
        setContinuousSpellCheckingEnabled(preferences->checkSpellingWhileTyping());
}

EditorSpelling::~EditorSpelling()
{
    // The monitor is taken off the storage before this object goes away.
    stopMonitoring();
    if (m_tag != 0 && m_checker)
        m_checker->closeSpellDocumentWithTag(m_tag);
}

SpellChecker* EditorSpelling::checker()
{
    // Runs once, for a checker passed in as well as for the shared one, so the results filter is
    // added a single time and before the first request.
    if (!m_checkerTaken) {
        m_checkerTaken = true;
        if (!m_checker)
            m_checker = &SpellChecker::shared();
        m_filter = m_checker->addResultsFilter(
            [this](qint64 tag, const QString& string, Index location, SpellChecker::Results& results) {
                spellCheckerWillUseResults(tag, string, location, results);
            });
    }
    return m_checker;
}

qint64 EditorSpelling::spellCheckerDocumentTag()
{
    // A tag of 0 means none has been handed out. The number stays the same afterwards, which lets
    // the filter recognise the results of this document.
    if (m_tag == 0)
        m_tag = SpellChecker::uniqueSpellDocumentTag();
    return m_tag;
}

void EditorSpelling::setContinuousSpellCheckingEnabled(bool enabled)
{
    // The preference is written when it differs, even if the state held here already agrees with
    // the argument.
    if (EditorPreferences* preferences = m_editor.preferences();
        preferences && preferences->checkSpellingWhileTyping() != enabled)
        preferences->setCheckSpellingWhileTyping(enabled);
    if (m_continuous == enabled)
        return;
    // Set before the text is invalidated, because invalidateSpellingInRange asks for a check just
    // when this flag is on.
    m_continuous = enabled;
    if (enabled) {
        startMonitoring();
        // The monitor's first firing can be cancelled by an edit of any key; the text is checked once here.
        if (ScopedTextStorage* storage = m_editor.scopedTextStorage())
            invalidateSpellingInRange(Range(0, storage->length()));
        return;
    }
    stopMonitoring();
    if (m_tag != 0 && m_checker)
        m_checker->closeSpellDocumentWithTag(m_tag);
    // A wait for scopes that is still running then finds an empty list and checks nothing.
    m_waitingRanges.clear();
    if (ScopedTextStorage* storage = m_editor.scopedTextStorage())
        clearMarks(Range(0, storage->length()));
}

void EditorSpelling::setGrammarCheckingEnabled(bool enabled)
{
    if (EditorPreferences* preferences = m_editor.preferences();
        preferences && preferences->checkGrammarWithSpelling() != enabled)
        preferences->setCheckGrammarWithSpelling(enabled);
}

void EditorSpelling::setAutomaticSpellingCorrectionEnabled(bool enabled)
{
    // Nothing is stored here; spellCheckerWillUseResults reads the preference anew for each set of
    // results.
    if (EditorPreferences* preferences = m_editor.preferences();
        preferences && preferences->correctSpellingAutomatically() != enabled)
        preferences->setCorrectSpellingAutomatically(enabled);
}

void EditorSpelling::startMonitoring()
{
    ScopedTextStorage* storage = m_editor.scopedTextStorage();
    // Does nothing without a storage or with a monitor already installed, so repeated calls do not
    // stack monitors.
    if (!storage || m_monitor)
        return;
    const QPointer<EditorSpelling> guard(this);
    m_monitor = storage->installScopeSelectorMonitor(ScopeSelector::spellingScopeSelector(),
        ScopeSelectorMonitor::CompareWithPrevious | 2 | ScopeSelectorMonitor::CompareMatchOnly
            | ScopeSelectorMonitor::ExcludeEditedText,
        [guard](ScopeSelectorMonitor&, const ScopeSelectorResult&, Range, const std::optional<RangeArray>& changed) {
            // The callback may fire after this object is gone, hence the guarded pointer. Without
            // a set of changed ranges there is nothing to check again.
            if (!guard || !changed)
                return;
            for (const Range& range : *changed)
                guard->invalidateSpellingInRange(range);
        });
}

void EditorSpelling::stopMonitoring()
{
    if (!m_monitor)
        return;
    // The handle is dropped even when the storage no longer exists.
    if (ScopedTextStorage* storage = m_editor.scopedTextStorage())
        storage->removeScopeSelectorMonitor(m_monitor);
    m_monitor.reset();
}

// Guesses from the characters whether a piece of text reads as prose. Letters and sentence marks
// add points, while symbols typical of code take them away. "The cat sat." scores 6 for the
// capital and 9 for the rest, 15 in all, and passes; "int x = 0;" gets 4 for letters, -8 and -30
// for its symbols, and fails.
bool EditorSpelling::shouldUseSpellCheckerResultsInRange(QStringView text, Range range)
{
    range = intersectionRange(range, Range(0, text.size()));
    const Index n = std::min(range.length, ProseSample);
    if (n <= 0)
        return false;
    const QStringView s = text.mid(range.location, n);
    int score = 0;
    bool letterSpaceLetter = false;
    for (Index i = 0; i < n; ++i) {
        const QChar c = s[i];
        const bool hasPrevious = i > 0;
        const bool hasNext = i + 1 < n;
        const QChar previous = hasPrevious ? s[i - 1] : QChar();
        const QChar next = hasNext ? s[i + 1] : QChar();
        const char16_t u = c.unicode();
        // Tabs, line breaks and digits are neutral.
        if (u == u'\t' || u == u'\n' || u == u'\r' || isAsciiDigit(c))
            continue;
        // Beyond ASCII a letter is worth one point, capital or not, and other characters are
        // neutral.
        if (u >= 0x80) {
            if (isPlatformLetter(c))
                score += 1;
            continue;
        }
        // Capitals are judged by what stands before them. A capital right after a small letter
        // costs 19, so "fooBar" ends at 5 - 19 = -14.
        if (isAsciiUpper(c)) {
            if (!hasPrevious)
                score += hasNext && isLowercase(next) ? 6 : 1;
            else if (previous == u' ')
                score += i >= 2 ? (s[i - 2] == u'.' ? 16 : s[i - 2] == u' ' ? 1 : 6) : 6;
            else if (previous == u'\t')
                score += 6;
            else if (isAsciiLower(previous))
                score -= 19;
            else
                score += 1;
            continue;
        }
        if (isAsciiLower(c) || u == u'.') {
            score += 1;
            continue;
        }
        switch (u) {
        case u' ':
            // Remembers whether two letters with one space between them have been seen. Once true
            // it stays true, and spaces leave the score alone.
            if (!letterSpaceLetter && hasPrevious && hasNext && isProseLetter(previous))
                letterSpaceLetter = isProseLetter(next);
            break;
        case u'!':
        case u'?':
            // Free after a letter or another such mark, so "what?!" costs nothing, while a leading
            // "!" as in "!x" costs 30.
            if (!(hasPrevious && (isProseLetter(previous) || previous == u'!' || previous == u'?')))
                score -= 30;
            break;
        case u'"':
        case u'#':
        case u'\'':
        case u'/':
        case u'@':
            score -= 10;
            break;
        case u'%':
            // Free after a digit, as in "50%".
            if (!(hasPrevious && isAsciiDigit(previous)))
                score -= 30;
            break;
        case u'-':
            // A hyphen costs points when it follows something other than a letter and is itself
            // followed by a non-blank: "well-known" and a dash between spaces are free, the second
            // hyphen of "--x" is not.
            if (hasPrevious && !isProseLetter(previous) && hasNext && next != u'\t' && next != u' ')
                score -= 30;
            break;
        case u':':
            // Free after a letter; the colon in "10:30" costs 30.
            if (!(hasPrevious && isProseLetter(previous)))
                score -= 30;
            break;
        case u'$':
        case u'*':
        case u'+':
        case u';':
        case u'<':
        case u'>':
        case u'[':
        case u'\\':
        case u']':
        case u'_':
        case u'{':
        case u'|':
        case u'}':
            // One of these symbols outweighs thirty small letters.
            score -= 30;
            break;
        // Other ASCII characters, such as comma, parentheses and equals sign, cost a little.
        default:
            score -= 8;
            break;
        }
    }
    // A positive score is not enough: a line with a single word has no letter, space, letter
    // sequence and is rejected.
    return letterSpaceLetter && score > 0;
}

// Judges the word itself, whereas the scoring above judges its surroundings. Results of other
// types pass untested.
bool EditorSpelling::shouldUseSpellCheckerResult(const TextCheckingResult& result, QStringView string)
{
    if (result.type != TextCheckingResult::Type::Spelling)
        return true;
    const Range range = intersectionRange(result.range, Range(0, string.size()));
    // A range that reaches beyond the string is refused rather than shortened.
    if (range != result.range)
        return false;
    const QStringView word = string.mid(range.location, range.length);
    if (std::any_of(word.begin(), word.end(), isExcludedFromWords))
        return false;
    if (word.isEmpty())
        return true;
    // A word character just before or just after the result means that it is a piece of a longer
    // word. The ends of the string count as word boundaries.
    if (isWordCharacter(word.front()) && range.location > 0 && isWordCharacter(string[range.location - 1]))
        return false;
    if (isWordCharacter(word.back()))
        return range.end() >= string.size() || !isWordCharacter(string[range.end()]);
    return true;
}

// Edits the results in place before they are delivered, in two passes: first by type, then by
// whether they lie in prose. Results with another tag are left as they are.
void EditorSpelling::spellCheckerWillUseResults(
    qint64 tag, const QString& string, Index location, SpellChecker::Results& results)
{
    ScopedTextStorage* storage = m_editor.scopedTextStorage();
    if (tag != m_tag || m_tag == 0 || results.isEmpty() || !storage)
        return;
    const TextString& text = storage->string();
    const Index length = text.length();
    // The text may have changed since the request, so the location is trusted if the same string
    // still stands there. Otherwise the first occurrence is used, and with no occurrence the
    // results stay untouched.
    const bool located = location != NotFound && location >= 0 && location + string.size() <= length
        && text.substringWithRange(Range(location, string.size())) == string;
    if (!located) {
        location = text.toQString().indexOf(string);
        if (location < 0)
            return;
    }
    const EditorPreferences* preferences = m_editor.preferences();
    const bool autoCorrect = preferences && preferences->correctSpellingAutomatically();
    using Type = TextCheckingResult::Type;
    results.removeIf([&](const TextCheckingResult& r) {
        switch (r.type) {
        case Type::Orthography:
        case Type::Spelling:
        case Type::Grammar:
        case Type::Date:
        case Type::Address:
        case Type::Link:
        case Type::RegularExpression:
        case Type::PhoneNumber:
        case Type::TransitInformation:
            return false;
        case Type::Correction:
            // A correction needs the preference and a replacement that differs in more than case:
            // "teh" to "the" stays, "english" to "English" goes.
            return !(
                autoCorrect && differsOtherThanByCase(r.replacement, string.mid(r.range.location, r.range.length)));
        default:
            return true;
        }
    });

    // Widened to whole lines, so that a piece is scored with its full line and not just with the
    // part that was checked.
    const Range lines = text.lineRangeForRange(Range(location, string.size()));
    const std::optional<ScopeSelectorResult> matched
        = storage->applyScopeSelector(*ScopeSelector::spellingScopeSelector(), lines);
    // Stays empty if the selector gives no result, and then all spelling, grammar and correction
    // results are dropped below.
    QList<Range> regions;
    if (matched) {
        const QString whole = text.toQString();
        for (const Range& region : matched->ranges()) {
            for (const Range& piece : linePieces(text, region)) {
                if (shouldUseSpellCheckerResultsInRange(whole, piece))
                    regions.append(piece);
            }
        }
    }
    const RangeArray prose(regions);
    results.removeIf([&](const TextCheckingResult& r) {
        if (r.type != Type::Spelling && r.type != Type::Grammar && r.type != Type::Correction)
            return false;
        // Results count from the start of the checked string: with location 100, a result at 4
        // lies at 104 in the text. It must fit entirely inside one prose region.
        const Range inText(r.range.location + location, r.range.length);
        const bool inside
            = std::any_of(prose.begin(), prose.end(), [&](const Range& region) { return region.contains(inText); });
        return !inside || !shouldUseSpellCheckerResult(r, string);
    });
}

// The common entry for edits, scope changes and menu commands. The range may be out of date, so it
// is clamped first, then widened to whole lines. Old marks go at once, even when checking is off.
void EditorSpelling::invalidateSpellingInRange(Range range)
{
    ScopedTextStorage* storage = m_editor.scopedTextStorage();
    if (!storage)
        return;
    const Index length = storage->length();
    const Index start = std::clamp<Index>(range.location, 0, length);
    const Range lines
        = storage->string().lineRangeForRange(Range(start, std::clamp<Index>(range.length, 0, length - start)));
    clearMarks(lines);
    if (m_continuous)
        considerTextCheckingForRange(lines);
}

void EditorSpelling::considerTextCheckingForRange(Range range)
{
    ScopedTextStorage* storage = m_editor.scopedTextStorage();
    if (!storage)
        return;
    // An empty range needs no scopes, and checkTextInRange makes no request for it.
    if (range.length == 0) {
        checkTextInRange(range);
        return;
    }
    // A list that is not empty means that a wait is already under way, and its callback will take
    // this range along.
    if (!m_waitingRanges.isEmpty()) {
        m_waitingRanges.append(range);
        return;
    }
    // No scopes are lacking before the first hole, so a range that ends at or before it can be
    // checked right away.
    if (storage->firstHoleLocationForKey(SyntaxKey) >= range.end()) {
        checkTextInRange(range);
        return;
    }
    // Added before the wait starts, because the filled list is what tells later calls to join it.
    m_waitingRanges.append(range);
    const QPointer<EditorSpelling> guard(this);
    storage->performThreadedScopesBlock([](const ImmutableScopedTextStorage& snapshot) { snapshot.blockUntilValid(); },
        [guard](bool cancelled) {
            if (!guard)
                return;
            // The list is emptied before the loop, so that after a cancelled wait the first range
            // can start a new one and the others join it.
            const QList<Range> waiting = std::exchange(guard->m_waitingRanges, {});
            // Nothing else asks again for the ranges of a cancelled wait: they wait for the next one.
            for (const Range& range : waiting) {
                if (!cancelled)
                    guard->checkTextInRange(range);
                else if (guard->m_continuous)
                    guard->invalidateSpellingInRange(range);
            }
        });
}

void EditorSpelling::checkTextInRange(Range range)
{
    ScopedTextStorage* storage = m_editor.scopedTextStorage();
    SpellChecker* checker = this->checker();
    if (!storage || range.length == 0 || !checker || !checker->isAvailable())
        return;
    // The text may have become shorter while the range was waiting.
    range = intersectionRange(range, Range(0, storage->length()));
    const QString string = storage->string().substringWithRange(range);
    // Counts requests under way; the callback lowers it for cancelled ones too.
    ++m_pendingChecks;
    const QPointer<EditorSpelling> guard(this);
    // The range and the string travel with the request so that the answer can be compared with the
    // text of that moment. The location goes along for the filter, which can then place the string
    // without searching.
    checker->requestCheckingOfString(
        string, Range(0, string.size()), spellCheckerDocumentTag(),
        [guard, range, string](quint64, const SpellChecker::Results& results, bool cancelled) {
            if (!guard)
                return;
            --guard->m_pendingChecks;
            if (!cancelled)
                guard->installResults(range, string, results);
        },
        range.location);
}

void EditorSpelling::installResults(Range range, const QString& string, const SpellChecker::Results& results)
{
    ScopedTextStorage* storage = m_editor.scopedTextStorage();
    // A changed text is checked again by the change itself.
    if (!storage || range.end() > storage->length() || storage->string().substringWithRange(range) != string)
        return;
    // Old marks go first, so a word that is now correct loses its underline.
    clearMarks(range);
    QList<Range> words;
    for (const TextCheckingResult& result : results) {
        // Other types of result are not drawn. With a range at 40, a result at 3 is marked at 43.
        if (result.type == TextCheckingResult::Type::Spelling)
            words.append(Range(range.location + result.range.location, result.range.length));
    }
    mark(words);
    Q_EMIT rangeChecked(range);
}

// Removes marks just where they overlap the range: for a word from 10 to 16 and a range from 12 to
// 22, the part from 12 to 16 is cleared.
void EditorSpelling::clearMarks(Range range)
{
    LayoutManager* layoutManager = m_editor.layoutManager();
    if (!layoutManager || range.length == 0)
        return;
    // Only marked words lose their underline.
    for (const Range& word : misspelledRanges()) {
        const Range piece = intersectionRange(word, range);
        if (piece.length == 0)
            continue;
        layoutManager->removeTemporaryAttribute(SpellingStateAttributeName, piece);
        layoutManager->removeTemporaryAttribute(UnderlineStyleAttributeName, piece);
        layoutManager->removeTemporaryAttribute(UnderlineColorAttributeName, piece);
    }
}

// The spelling state of 1 is what misspelledRanges looks for; the two underline attributes are for
// display. All three must be removed together in clearMarks.
void EditorSpelling::mark(const QList<Range>& ranges)
{
    LayoutManager* layoutManager = m_editor.layoutManager();
    if (!layoutManager)
        return;
    for (const Range& range : ranges) {
        layoutManager->addTemporaryAttributes(
            { { SpellingStateAttributeName, 1 }, { UnderlineStyleAttributeName, int(UnderlineStyleThick) },
                { UnderlineColorAttributeName, QColor(Qt::red) } },
            range);
    }
}

// There is no separate list of misspelled words: the marks are collected from the layout manager,
// run by run.
QList<Range> EditorSpelling::misspelledRanges() const
{
    QList<Range> ranges;
    const LayoutManager* layoutManager = m_editor.layoutManager();
    const ScopedTextStorage* storage = m_editor.scopedTextStorage();
    if (!layoutManager || !storage)
        return ranges;
    const Index length = storage->length();
    Index at = 0;
    while (at < length) {
        Range effective;
        const QVariant state = layoutManager->temporaryAttribute(SpellingStateAttributeName, at, &effective);
        // A run that would not move forward is replaced by one character, so the loop is sure to
        // end.
        if (effective.length <= 0 || effective.end() <= at)
            effective = Range(at, 1);
        // A run may begin before the current position, so it is cut to start there.
        if (state.toInt() == 1)
            ranges.append(intersectionRange(effective, Range(at, length - at)));
        at = effective.end();
    }
    return ranges;
}

Range EditorSpelling::misspelledRangeAt(Index index) const
{
    for (const Range& range : misspelledRanges()) {
        if (range.touches(index))
            return range;
    }
    return Range::invalid();
}

// The whole effective range has to match the spelling selector; otherwise the list stays empty,
// without even the item for turning checking off.
QList<QAction*> EditorSpelling::contextMenuItems(Index index, Range effectiveRange, QObject* parent)
{
    QList<QAction*> items;
    ScopedTextStorage* storage = m_editor.scopedTextStorage();
    if (!storage || !effectiveRange.isValid()
        || !storage->matchesScopeSelector(*ScopeSelector::spellingScopeSelector(), effectiveRange))
        return items;
    const Range word = misspelledRangeAt(index);
    // The checker is fetched only for a marked word, so opening the menu elsewhere does not set
    // one up.
    SpellChecker* checker = word.isValid() ? this->checker() : nullptr;
    if (checker) {
        const QString text = storage->string().substringWithRange(word);
        // At most eight guesses are offered.
        for (const QString& guess : checker->guessesForWord(text).mid(0, 8)) {
            auto* item = new QAction(guess, parent);
            connect(item, &QAction::triggered, this, [this, word, text, guess] {
                ScopedTextStorage* storage = m_editor.scopedTextStorage();
                // The text can change between building the menu and choosing an item, so the guess
                // replaces the word only if the same text still stands there.
                if (storage && word.end() <= storage->length() && storage->string().substringWithRange(word) == text)
                    m_editor.performTextChangeInRange(word, guess);
            });
            items.append(item);
        }
        auto* ignore = new QAction(QStringLiteral("Ignore Spelling"), parent);
        // Ignoring is bound to the document tag, while learning below passes no tag. Both then
        // invalidate the lines of the word, which clears its mark and has them checked again if
        // continuous checking is on.
        connect(ignore, &QAction::triggered, this, [this, text, word] {
            if (m_checker)
                m_checker->ignoreWord(text, spellCheckerDocumentTag());
            invalidateSpellingInRange(word);
        });
        auto* learn = new QAction(QStringLiteral("Learn Spelling"), parent);
        connect(learn, &QAction::triggered, this, [this, text, word] {
            if (m_checker)
                m_checker->learnWord(text);
            invalidateSpellingInRange(word);
        });
        items << ignore << learn;
    }
    // Offered with or without a marked word, as long as the preference is on.
    if (const EditorPreferences* preferences = m_editor.preferences();
        preferences && preferences->checkSpellingWhileTyping()) {
        auto* disable = new QAction(QStringLiteral("Disable Spell Checking In Document"), parent);
        connect(disable, &QAction::triggered, this, [this] {
            if (EditorPreferences* preferences = m_editor.preferences())
                preferences->setCheckSpellingWhileTyping(false);
        });
        items.append(disable);
    }
    return items;
}

} // namespace qv
