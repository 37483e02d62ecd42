// Per-editor settings, the font and tab mode, whole-text replacement, and the window and focus hooks.
#include "editor/editing/editor_tab_mode.h"
#include "editor/view/editor.h"
#include "editor/view/editor_layout_manager.h"
#include "editor/view/editor_spelling.h"
#include "editor/view/editor_view_manager.h"
#include "foundation/string_lines.h"
#include "platform/notification_center.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"
#include "platform/user_defaults.h"
#include "syntax/scoped_text_storage.h"

#include <QFocusEvent>
#include <QTimer>

#include <cmath>

namespace qv {

// Takes one changed setting by name, stores what the editor keeps of it, and refreshes only what
// depends on it. Names without a branch here still reach applyLayoutPreference.
void Editor::preferenceChanged(const QString& name, const QVariant& value)
{
    if (!m_textStorage)
        return;
    const Range whole { 0, m_textStorage->length() };
    applyLayoutPreference(name, value);
    // Matches any name containing "tokenizer" in any case, and returns because none of the
    // branches below applies to it.
    if (name.contains(QLatin1String("tokenizer"), Qt::CaseInsensitive)) {
        resetTokenizers();
        return;
    }
    if (name == QLatin1String("lineHeight")) {
        // The old height has to go before the layout and the estimates are refreshed, or they
        // would be worked out from it; applyFont does the same.
        m_effectiveLineHeight = 0;
        if (LayoutManager* lm = layoutManager())
            lm->invalidateLayoutForCharacterRange(whole, nullptr);
        update();
        updateNonContiguousEstimates();
    } else if (name == QLatin1String("font")) {
        // The setting already holds this font by now, so setFont takes its direct path to
        // applyFont and does not write the setting again.
        setFont(value.value<QFont>());
        updateNonContiguousEstimates();
    } else if (name == QLatin1String("checkSpellingWhileTyping")) {
        if (m_spelling)
            m_spelling->setContinuousSpellCheckingEnabled(value.toBool());
    } else if (name == QLatin1String("fontAntialiasing")) {
        m_antialiasesFonts = value.toBool();
    } else if (name == QLatin1String("fontSmoothing")) {
        m_smoothsFonts = value.toBool();
    } else if (name == QLatin1String("fontLigatures")) {
        // Ligatures are turned off by an attribute of 0 that persists on the text, and turned on
        // by removing that attribute.
        if (value.toBool())
            m_textStorage->setPersistentAttributes(std::nullopt);
        else
            m_textStorage->setPersistentAttributes(Attributes { { LigatureAttributeName, 0 } });
    } else if (name == QLatin1String("showInvisibles")) {
        m_showsInvisibles = value.toBool();
        update();
    } else if (name == QLatin1String("wrapLinesEnabled")) {
        // Stored before the views are updated, since usageSize reads it to choose the width.
        m_wrapsLines = value.toBool();
        if (m_viewManager)
            m_viewManager->updateViews();
    } else if (name == QLatin1String("indentWrappedLines") || name == QLatin1String("indentWrappedLinesLevel")) {
        // The head indent of every paragraph is computed from these settings, so the whole text is
        // invalidated.
        m_textStorage->invalidateParagraphStyleAttributeInRange(whole);
    } else if (name == QLatin1String("allowScrollPastEnd")) {
        if (m_viewManager)
            m_viewManager->updateViews();
    } else if (name == QLatin1String("lineNumbersEnabled")) {
        if (m_viewManager)
            m_viewManager->setShowsLineNumbers(value.toBool());
    } else if (name == QLatin1String("relativeLineNumbers") || name == QLatin1String("drawLineNumberSeparator")) {
        if (m_viewManager)
            m_viewManager->gutterSetNeedsDisplay();
    } else if (name == QLatin1String("syntaxHighlightingEnabled")) {
        // Set first, so that the colour refresh sees the new state.
        m_syntaxHighlighting = value.toBool();
        colorThemeChanged();
    } else if (name == QLatin1String("pageGuide") || name == QLatin1String("showPageGuide")) {
        if (m_viewManager)
            m_viewManager->documentViewSetNeedsDisplay();
    } else if (name == QLatin1String("scrollMarkersEnabled")) {
        if (m_viewManager)
            m_viewManager->updateScrollMarkers();
    } else if (name == QLatin1String("diagnosticsHighlightLine") || name == QLatin1String("diagnosticsUnderline")
        || name == QLatin1String("diagnosticsIconOnly")) {
        update();
    }
}

QFont Editor::font() const
{
    // Without a text storage, the widget's own font answers.
    return m_textStorage ? m_textStorage->font() : QWidget::font();
}

// The editor's font and its "font" setting stay in step: a font set directly becomes this editor's own
// setting, whose change report applies it.
void Editor::setFont(const QFont& font)
{
    if (!m_textStorage || !m_preferences)
        return;
    // This ends the round trip: a new font is written to the setting, the change report calls back
    // here, and the now equal font is applied. Without the comparison the two would call each
    // other again and again.
    if (font == m_preferences->font()) {
        applyFont(font);
        return;
    }
    m_preferences->setPreference(QStringLiteral("font"), QVariant::fromValue(font), true);
}

void Editor::applyFont(const QFont& font)
{
    if (!m_textStorage)
        return;
    m_effectiveLineHeight = 0;
    if (TextContainer* container = textContainer())
        container->setLineFragmentPadding(std::round(font.pointSizeF() * 0.4));
    m_textStorage->setFont(font);
    // Lines not laid out yet are estimated at the new line height: the scroll bars are right at once.
    updateNonContiguousEstimates();
    // Told last, when the storage already has the new font.
    if (m_viewManager)
        m_viewManager->editorFontChanged();
}

void Editor::setTabMode(TabMode mode)
{
    if (mode == m_tabMode)
        return;
    // A width of 0 means that none was given, so the user's default is used. A default that is
    // absent reads as 0 and is raised to 1, which keeps the tab width positive.
    if (mode.width == 0) {
        const qint64 width = UserDefaults::standard().integerForKey(QStringLiteral("DefaultTabModeWidth"));
        mode.width = quint64(std::max<qint64>(1, width));
    }
    m_tabMode = mode;
    if (EditorLayoutManager* lm = editorLayoutManager())
        lm->setUsesSpacesIndentation(mode.usesSpaces);
    // Tab stops and wrapped-line indents are multiples of the tab width, so all paragraph styles
    // are out of date.
    if (m_textStorage)
        m_textStorage->invalidateParagraphStyleAttributeInRange({ 0, m_textStorage->length() });
}

TabMode Editor::guessTabModeInRange(Range range, bool examineEntireRange) const
{
    // The current mode is passed as the fallback, so text that decides nothing keeps it.
    const EditorTabMode guess = guessTabModeOfText(range, examineEntireRange, { m_tabMode.usesSpaces, m_tabMode.width });
    return { guess.usesSpaces, guess.width };
}

std::optional<TabMode> Editor::indentationTabMode() const
{
    // No decided guess answers blanks of width 0: that default marks a text that says nothing.
    const EditorTabMode guess = guessTabModeOfText({ 0, textLength() }, false, { true, 0 });
    if (guess.usesSpaces && guess.width == 0)
        return std::nullopt;
    // Text indented with tabs does not tell how wide a tab is, so the current width is used; with
    // blanks the guessed width counts.
    return TabMode { guess.usesSpaces, guess.usesSpaces ? guess.width : m_tabMode.width };
}

EditorTabMode Editor::guessTabModeOfText(Range range, bool examineEntireRange, EditorTabMode current) const
{
    const Index length = textLength();
    // Limits the range to the text: in 100 characters, {90, 50} is read from 90 to 100.
    const Index start = std::clamp<Index>(range.location, 0, length);
    const Index end = start + std::clamp<Index>(range.length, 0, length - start);
    // The text is read a window of whole lines at a time, never copied whole: a sampling guess stops after a
    // few hundred indented lines, but a text that indents nothing is read to its end.
    constexpr Index Window = 64 * 1024;
    TabModeSampler sampler(examineEntireRange);
    for (Index from = start, window = Window; from < end && !sampler.isDone();) {
        const Index windowEnd = std::min(end, from + window);
        const QString piece = textInRange({ from, windowEnd - from });
        Index pieceEnd = piece.size();
        if (windowEnd < end) {
            // Only whole lines: the last one may go on past the window.
            while (pieceEnd > 0 && !isLineTerminator(piece[pieceEnd - 1].unicode()))
                --pieceEnd;
            // No line ends within this window, so it is read again from the same place at twice
            // the size. A line of 200K characters takes windows of 64K, 128K and 256K. Scanning
            // nothing and going on would never advance.
            if (pieceEnd == 0) {
                window *= 2;
                continue;
            }
        }
        sampler.scan(piece, { 0, pieceEnd });
        from += pieceEnd;
        // Back to the normal size, so one long line does not make all later reads large.
        window = Window;
    }
    return sampler.guess(current);
}

void Editor::setString(const QString& string, bool clearUndo)
{
    if (!m_textStorage)
        return;
    setIsProgrammaticTextChange(true);
    // The size before the change marks where the new history items begin; only those are flagged
    // as user changes below.
    const std::size_t before = m_history.history().size();
    performTextChangeInRange({ 0, m_textStorage->length() }, string);
    if (!clearUndo) {
        const auto& items = m_history.history();
        for (std::size_t i = before; i < items.size(); ++i)
            items[i]->flags |= UserChange;
    }
    setSelectedRange({ 0, 0 });
    scrollToBeginningOfDocument(nullptr);
    // The guess has to follow the replacement, as it reads the new text.
    setTabMode(guessTabModeInRange({ 0, m_textStorage->length() }, false));
    // Clearing comes last, so that steps recorded by the replacement itself go too.
    if (clearUndo)
        m_history.clearUserHistory();
}

void Editor::loadPreset(const QString& preset)
{
    // A preset replaces the text and clears the history, which must not happen while that history
    // is being replayed.
    if (!m_textStorage || m_history.isRestoringHistory())
        return;
    setSelectedRange({ 0, 0 });
    setIsProgrammaticTextChange(true);
    if (m_textStorage->length() > 0)
        performTextChangeInRange({ 0, m_textStorage->length() }, QString());
    // The text is empty here, so position 0 is the only place to insert.
    insertSnippet(preset, { 0, 0 });
    const QList<Range> selection = selectedRanges();
    // A lone caret left at the very end goes back to the start, to show the preset from its top.
    // Any other selection made by the snippet stays, as does the caret after a preset that ends in
    // "#>" or "|>".
    if (selection.size() == 1 && selection.first() == Range(m_textStorage->length(), 0)
        && !preset.endsWith(QLatin1String("#>")) && !preset.endsWith(QLatin1String("|>"))) {
        setSelectedRange({ 0, 0 });
        scrollToBeginningOfDocument(nullptr);
    }
    m_history.clearUserHistory();
}

void Editor::setEditable(bool editable)
{
    // An unchanged value returns early, which avoids a needless repaint and restart of the
    // insertion point timer.
    if (editable == isEditable())
        return;
    TextView::setEditable(editable);
    update();
    updateInsertionPointStateAndRestartTimer(true);
}

// ---- Window, visibility and focus ----

void Editor::showEvent(QShowEvent* event)
{
    TextView::showEvent(event);
    // The flag lets only real changes through, so repeated show events do not add the observers
    // twice. It is set before the call because viewDidMoveToWindow reads it to choose between
    // adding and removing.
    if (!m_wasVisible && isVisible()) {
        m_wasVisible = true;
        viewDidMoveToWindow();
    }
}

void Editor::hideEvent(QHideEvent* event)
{
    TextView::hideEvent(event);
    if (m_wasVisible && !isVisible()) {
        m_wasVisible = false;
        viewDidMoveToWindow();
    }
}

void Editor::viewDidMoveToWindow()
{
    m_lastVisibilityChangeDate = QDateTime::currentDateTime();
    // Hiding only removes the observers; the insertion point is refreshed on showing alone.
    if (!m_wasVisible) {
        removeEventGroupingObservers();
        return;
    }
    addEventGroupingObservers();
    // Runs once control is back in the event loop. The editor may be hidden again by then, hence
    // the second check, and the timer is dropped if the editor is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (m_wasVisible)
            updateInsertionPointStateAndRestartTimer(true);
    });
}

void Editor::focusInEvent(QFocusEvent* event)
{
    TextView::focusInEvent(event);
    // The click that focuses an editor keeps its several (or long) selections: the press is ignored.
    if (event->reason() == Qt::MouseFocusReason && m_textStorage) {
        const QList<Range> ranges = selectedRanges();
        // A single selection counts as long from 256 characters: 255 are not protected from the
        // click, 256 are.
        m_ignoreFocusingMouseDown = ranges.size() >= 2 || (ranges.size() == 1 && ranges.first().length >= 256);
    }
    NotificationCenter::defaultCenter().post(
        EditorFirstResponderDidChangeNotification, this, { { QStringLiteral("firstResponder"), true } });
}

void Editor::focusOutEvent(QFocusEvent* event)
{
    TextView::focusOutEvent(event);
    // Completions belong to the focused editor, so generating them stops and the mode is reset at
    // once.
    if (m_completionController) {
        m_completionController->stopGeneratingCompletions();
        m_completionController->setMode(0);
    }
    if (m_textFinder)
        m_textFinder->noteClientSelectionDidChange();
    // The loss is reported late and only if it lasts: when focus has come back by then, no false
    // report follows the true one already posted by focusInEvent.
    QTimer::singleShot(0, this, [this] {
        updateInsertionPointStateAndRestartTimer(true);
        if (!hasFocus())
            NotificationCenter::defaultCenter().post(
                EditorFirstResponderDidChangeNotification, this, { { QStringLiteral("firstResponder"), false } });
    });
}

} // namespace qv
