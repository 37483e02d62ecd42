/*
 * Runs the console pane: a text view with program output and debugger prompts, a stack that swaps
 * that text for a rendered web or PDF view, a toolbar, and a split shared with the debugger's
 * view. Output enters through appendString, which lifts an open prompt and its half-typed command
 * out of the way and puts them back after the new text. Typing enters through
 * consoleEditorShouldChangeText, which edits the command behind the prompt or sends the keys to
 * the program or debugger. Both paths share m_debuggerPromptRange: while valid it marks the open
 * prompt, and the text after it is the command being typed.
 */
#include "run/console.h"

#include "controls/prompt_window.h"
#include "controls/text_fields.h"
#include "editor/view/editor_view_manager.h"
#include "platform/text/scroll_view.h"
#include "platform/text/text_container.h"
#include "platform/user_defaults.h"
#include "run/console_output_filter.h"
#include "run/console_scopes.h"
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStackedLayout>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Scope of a prompt that still waits for a command. promptScopeName appends the debugger's name
// after a dot, and enterDebuggerCommand takes the "active" part out once the command is sent.
const QString PromptActiveScopeName = QStringLiteral("console.prompt.debugger.active");
const QString CommandSentScopeName = QStringLiteral("console.command.typed.sent.debugger");
// The terminal sequences for the up and down arrows. editCommandLine compares typed text with them
// to walk through the command history.
const QString EscapeUp = QString(QChar(0x1B)) + QStringLiteral("[A");
const QString EscapeDown = QString(QChar(0x1B)) + QStringLiteral("[B");
// The most characters a console keeps (a user default; unset means 10,000,000).
const QString ScrollbackLimitKey = QStringLiteral("ConsoleScrollbackLimit");

// The platform's newline characters.
bool isNewline(QChar c)
{
    // The first range covers line feed, vertical tab, form feed and carriage return; the others
    // are next line, line separator and paragraph separator.
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

qsizetype firstNewline(const QString& text)
{
    // Finds the place where a typed or pasted text submits a command. editCommandLine reads -1 as
    // "no newline, so this is only an edit".
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isNewline(text.at(i)))
            return i;
    return -1;
}

// Blanks and tabs, not newlines.
QString trimmedOfBlanks(const QString& text)
{
    // Both loops stop at start == end, so a text of blanks alone gives an empty string. A leading
    // newline also stops the first loop: "\n(dbg)  " becomes "\n(dbg)", which lets a prompt keep
    // its line break.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// The output kinds of the output menu (the custom item has tag 1).
struct OutputKind {
    const char* title;
    const char* selector;
    int tag;
};
// The selector becomes the menu item's data, and picking the item passes it to setScopeFilter. Tag
// 1 must stay out of this table, since outputPopUpButtonClicked takes it as the custom item.
constexpr OutputKind OutputKinds[] = {
    { "Standard Output Only", "console.stdout", 2 },
    { "Standard Error Only", "console.stderr", 4 },
    { "Errors Only", "console.error", 8 },
    { "Debugger Only", "console.debugger", 16 },
};

ConsoleRendererFactory& rendererFactory()
{
    // Built on the first call, so a factory can be set during static initialization in whatever
    // order that runs. Until one is set it is empty, which ensureRenderer tests for.
    static ConsoleRendererFactory factory;
    return factory;
}

} // namespace

// Shared by all consoles. A console that has already asked for its renderer keeps the answer it
// got, so the factory has to be set before the first rendered type is shown.
void Console::setRendererFactory(ConsoleRendererFactory factory)
{
    rendererFactory() = std::move(factory);
}

Console::Console(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_textView = new ConsoleEditor();
    m_textView->setOwner(this);
    // The limit is read here and again in setDefaults and clear; a changed setting reaches an
    // existing console only through those two.
    m_textView->core().setScrollbackLimit(defaults().integerForKey(ScrollbackLimitKey));
    // Read-only until beginRunning makes it editable for the length of a run.
    m_textView->setEditable(false);
    m_textView->setVerticallyResizable(true);
    if (TextContainer* container = m_textView->textContainer())
        container->setWidthTracksTextView(true);
    // The editor's own scroll view, so that its scroll position (which follows the output while it
    // stands at the end) reaches the clip view.
    auto* scrollView = new EditorScrollView(m_textView);
    m_scrollView = scrollView;
    m_scrollView->setDocumentView(m_textView);
    m_textView->setScrollView(scrollView);
    m_textView->configureScrollViewNotifications();
    // Brings the scroll view's resizes to eventFilter, which fits the text view to the viewport.
    m_scrollView->installEventFilter(this);

    m_consoleView = new QWidget();
    m_contentLayout = new QStackedLayout(m_consoleView);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->addWidget(m_scrollView);

    m_debuggerView = new QWidget();
    m_splitView = new ConsoleSplitView(m_debuggerView, m_consoleView);
    m_splitView->setClient(this);

    // Needs the text view to exist, because the output menu's title is worked out from the text
    // view's current filter. It also creates m_toolbarView, which the next line adds to the
    // layout.
    buildToolbar();
    layout->addWidget(m_toolbarView);
    layout->addWidget(m_splitView, 1);
    // An invalid range stands for "no prompt is open" throughout this class.
    m_debuggerPromptRange = Range::invalid();
}

Console::~Console()
{
    // The renderer was made with a reference to this console, so it goes first, while the
    // console's members and child widgets are still there.
    m_renderer.reset();
    // Child widgets are deleted by the base class destructor, after this body has run. Without an
    // owner the text view cannot call back into a console that is already half gone.
    m_textView->setOwner(nullptr);
}

UserDefaults& Console::defaults() const
{
    // Without defaults of its own the console uses the standard ones, so setDefaults(nullptr)
    // returns to those.
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

ConsoleRenderer* Console::ensureRenderer()
{
    // The factory is asked once per console. The flag is set before the call, so an empty result
    // is not asked for again and a nested call during creation returns null instead of creating a
    // second renderer.
    if (!m_renderer && !m_rendererAsked) {
        m_rendererAsked = true;
        if (rendererFactory())
            m_renderer = rendererFactory()(*this);
    }
    return m_renderer.get();
}

void Console::addToolbarControl(QWidget* control)
{
    if (auto* row = qobject_cast<QHBoxLayout*>(m_toolbarControls->layout()))
        row->addWidget(control);
}

void Console::documentWillClose()
{
    // Uses the member, not ensureRenderer: closing a document must not create a renderer just to
    // tell it so.
    if (m_renderer)
        m_renderer->documentWillClose();
}

void Console::setDefaults(UserDefaults* defaults)
{
    m_defaults = defaults;
    m_textView->core().setScrollbackLimit(this->defaults().integerForKey(ScrollbackLimitKey));
    m_splitView->setDefaults(defaults);
}

void Console::buildToolbar()
{
    m_toolbarView = new QWidget();
    auto* row = new QHBoxLayout(m_toolbarView);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(6);

    m_consoleTypeSwitcher = new QTabBar();
    m_consoleTypeSwitcher->addTab(tr("Text"));
    m_consoleTypeSwitcher->addTab(tr("Output"));
    m_consoleTypeSwitcher->setDrawBase(false);
    m_consoleTypeSwitcher->setExpanding(false);
    // tabBarClicked comes from the mouse only. The setCurrentIndex calls elsewhere in this class
    // therefore do not come back here as if the user had switched the type.
    connect(m_consoleTypeSwitcher, &QTabBar::tabBarClicked, this,
        [this](int index) { consoleTypeSegmentedControlDidClick(index); });
    row->addWidget(m_consoleTypeSwitcher);

    m_toolbarControls = new QWidget();
    auto* controls = new QHBoxLayout(m_toolbarControls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(6);
    row->addWidget(m_toolbarControls);

    m_liveConsoleButton = new QToolButton();
    m_liveConsoleButton->setText(tr("Live"));
    m_liveConsoleButton->setToolTip(tr("Run the document again as it changes"));
    m_liveConsoleButton->setCheckable(true);
    // clicked, unlike toggled, is not emitted by setChecked, so liveConsoleChanged can update the
    // button without writing the value back to the document.
    connect(m_liveConsoleButton, &QToolButton::clicked, this, [this] { liveConsoleButtonClicked(); });
    row->addWidget(m_liveConsoleButton);

    m_clearConsoleButton = new QToolButton();
    m_clearConsoleButton->setText(tr("Clear"));
    m_clearConsoleButton->setToolTip(tr("Clear Console"));
    connect(m_clearConsoleButton, &QToolButton::clicked, this, [this] { clear(); });
    row->addWidget(m_clearConsoleButton);

    buildOutputMenu();
    row->addWidget(m_outputPopUpButton);

    m_filter = new FilterField();
    m_filter->setPlaceholderText(tr("Filter"));
    connect(m_filter, &FilterField::controlTextDidChange, this, [this] { filterChanged(); });
    row->addWidget(m_filter, 1);

    m_debuggerToolbarView = new QWidget();
    auto* debuggerRow = new QHBoxLayout(m_debuggerToolbarView);
    debuggerRow->setContentsMargins(0, 0, 0, 0);
    const std::pair<QString, void (Console::*)()> actions[]
        = { { tr("Continue"), &Console::debuggerRunPause }, { tr("Step Over"), &Console::debuggerStepOver },
              { tr("Step In"), &Console::debuggerStepIn }, { tr("Step Out"), &Console::debuggerStepOut } };
    for (const auto& [title, action] : actions) {
        auto* button = new QToolButton();
        button->setText(title);
        connect(button, &QToolButton::clicked, this, action);
        debuggerRow->addWidget(button);
    }
    // Stays hidden until setDebuggerViewCollapsed finds a runner that is debugging.
    m_debuggerToolbarView->hide();
    row->addWidget(m_debuggerToolbarView);
}

void Console::setDebuggerControls(QWidget* controls)
{
    QLayout* layout = m_debuggerToolbarView->layout();
    // Taking item 0 until none is left empties the layout. Deleting a layout item leaves its
    // widget alive, so old widgets are deleted separately, and later, as one of them may be
    // sending the signal that led here. The new controls are spared in case they were already
    // installed.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget && widget != controls)
            widget->deleteLater();
        delete item;
    }
    layout->addWidget(controls);
}

void Console::buildOutputMenu()
{
    m_outputPopUpButton = new QToolButton();
    m_outputPopUpButton->setPopupMode(QToolButton::InstantPopup);
    m_outputMenu = new QMenu(m_outputPopUpButton);
    m_outputPopUpButton->setMenu(m_outputMenu);
    // The object tells the entries apart: "All Output" carries an invalid variant, which means no
    // filter, while the custom item carries a valid variant with a null string until a selector is
    // entered.
    const auto add = [this](const QString& title, const QVariant& object, int tag) {
        QAction* item = m_outputMenu->addAction(title);
        item->setCheckable(true);
        item->setData(object);
        item->setProperty("tag", tag);
        return item;
    };
    add(tr("All Output"), {}, 0);
    m_outputMenu->addSeparator();
    for (const OutputKind& kind : OutputKinds)
        add(tr(kind.title), QString::fromLatin1(kind.selector), kind.tag);
    m_outputMenu->addSeparator();
    add(tr("Custom…"), QString(), 1);
    connect(m_outputMenu, &QMenu::aboutToShow, this, [this] { outputPopUpButtonWillPopUp(); });
    connect(m_outputMenu, &QMenu::triggered, this, [this](QAction* item) { outputPopUpButtonClicked(item); });
    updateOutputPopUpTitle();
}

// ---- Text ----

QString Console::string() const
{
    return m_textView->text();
}

QString Console::substring(Range range) const
{
    // Clamps both ends to the text, so a range that has gone stale gives less text and not an
    // error. With 10 characters, {8, 5} gives the last 2, and {12, 3} gives an empty string.
    const TextString& text = textStorage()->string();
    const Index start = std::clamp<Index>(range.location, 0, text.length());
    return text.substringWithRange({ start, std::clamp<Index>(range.end(), start, text.length()) - start });
}

ScopedTextStorage* Console::textStorage() const
{
    return m_textView->scopedTextStorage();
}

qsizetype Console::length() const
{
    const ScopedTextStorage* storage = textStorage();
    // A missing storage counts as empty.
    return storage ? storage->length() : 0;
}

void Console::beginEditing()
{
    if (ScopedTextStorage* storage = textStorage())
        storage->beginEditing();
}

void Console::endEditing()
{
    if (ScopedTextStorage* storage = textStorage())
        storage->endEditing();
}

void Console::setProgrammaticTextChange(bool programmatic)
{
    m_textView->setIsProgrammaticTextChange(programmatic);
}

void Console::setHidesTextChanges(bool hides)
{
    m_textView->setHideTextChanges(hides);
}

std::optional<Console::KeptPrompt> Console::keepPrompt()
{
    // Takes a copy of the open prompt, of the command typed after it and of the selection, without
    // changing the text. No value means no prompt was open. The caller then removes the prompt,
    // and restorePrompt puts the copy back.
    if (!m_debuggerPromptRange.isValid())
        return std::nullopt;
    KeptPrompt kept;
    const Index promptEnd = m_debuggerPromptRange.end();
    kept.prompt = substring(m_debuggerPromptRange);
    kept.typed = substring({ promptEnd, Index(length()) - promptEnd });
    // The selection is kept only when something was typed; otherwise it stays invalid, and
    // restorePrompt leaves the cursor where displaying the prompt put it.
    if (!kept.typed.isEmpty()) {
        const Range selection = m_textView->selectedRange();
        // A selection in the command is stored relative to the prompt's end, since output moves
        // the prompt. With the prompt ending at 106 and the cursor at 109, 3 is stored; after 20
        // new characters the prompt ends at 126 and the cursor returns to 129. A selection before
        // the prompt keeps its absolute place.
        kept.selectionAfterPrompt = selection.location >= promptEnd;
        kept.selection
            = kept.selectionAfterPrompt ? Range(selection.location - promptEnd, selection.length) : selection;
    }
    return kept;
}

void Console::restorePrompt(const KeptPrompt& kept)
{
    // Must come first: it sets m_debuggerPromptRange, whose new end is the base for the selection
    // below.
    displayDebuggerPrompt(kept.prompt);
    if (kept.typed.isEmpty())
        return;
    m_textView->appendString(kept.typed, {});
    if (kept.selection.isValid()) {
        const Index base = kept.selectionAfterPrompt ? m_debuggerPromptRange.end() : 0;
        const Index length = Index(this->length());
        // The text may be shorter than when the selection was kept, for instance after clear, so
        // both location and length are cut to what is there.
        const Index location = std::min(base + kept.selection.location, length);
        m_textView->setSelectedRange({ location, std::min(kept.selection.length, length - location) });
    }
}

void Console::appendString(const QString& string, const QStringList& scopeNames, bool breakLine, Range* appendedLines)
{
    // A null string does nothing at all, while an empty one still goes through the whole path.
    if (string.isNull())
        return;
    // The prompt has to stay the last thing in the console. It is taken out with its typed text,
    // the output is appended, and both are put back behind it.
    std::optional<KeptPrompt> kept = keepPrompt();
    if (kept)
        removeDebuggerPrompt();
    QString text = string;
    // The last character is read from the storage: the console's whole text is never copied for it.
    if (breakLine && length() > 0 && !text.isEmpty() && !isNewline(text.at(0))
        && !isNewline(QChar(textStorage()->string().characterAtIndex(length() - 1))))
        text.prepend(u'\n');
    m_textView->appendString(text, scopeNames, appendedLines);
    if (kept)
        restorePrompt(*kept);
}

void Console::deleteCharactersInRange(Range range)
{
    // Keeps the prompt's range right when text before it goes. "before" counts deleted characters
    // ahead of the prompt, "inside" those within it. For a prompt {100, 6}, deleting {0, 50} gives
    // 50 and 0, so {50, 6}; deleting {90, 13} gives 10 and 3, so {90, 3}. A deletion that starts
    // at or behind the prompt's start leaves the range alone.
    if (m_debuggerPromptRange.isValid() && range.location < m_debuggerPromptRange.location) {
        const Index before = std::min(range.end(), m_debuggerPromptRange.location) - range.location;
        const Index inside
            = std::max<Index>(0, std::min(range.end(), m_debuggerPromptRange.end()) - m_debuggerPromptRange.location);
        m_debuggerPromptRange.location -= before;
        m_debuggerPromptRange.length -= inside;
    }
    // The earlier value is put back at the end rather than false, so a call made while selection
    // changes are already being ignored does not switch them on too early.
    const bool ignoring = m_ignoreSelectionChanges;
    m_ignoreSelectionChanges = true;
    m_textView->resetCursorLocation();
    m_textView->insertString(QString(), range, {});
    m_ignoreSelectionChanges = ignoring;
}

void Console::clear()
{
    std::optional<KeptPrompt> kept = keepPrompt();
    if (kept) {
        // The whole text is about to go, so the prompt is only forgotten here, not deleted
        // character by character as removeDebuggerPrompt would do. Its command scope is removed by
        // hand for the same reason.
        m_debuggerPromptRange = Range::invalid();
        noteNeedsDebuggingFilterChanged();
        m_textView->removeDebuggerPromptCommandScope();
        // The prompt's own line break has nothing to break from in an empty console.
        while (!kept->prompt.isEmpty() && isNewline(kept->prompt.front()))
            kept->prompt.remove(0, 1);
    }
    // Read again so that a changed limit applies from the next clear on.
    m_textView->core().setScrollbackLimit(defaults().integerForKey(ScrollbackLimitKey));
    m_textView->clear();
    if (kept)
        restorePrompt(*kept);
}

void Console::setGrammar(const QString& grammarName)
{
    // An empty name means plain text. Each side is set only when its grammar differs, so repeating
    // a call does not set the same grammar again.
    const QString name = grammarName.isEmpty() ? QStringLiteral("text.plain") : grammarName;
    if (m_textView->grammar() != name)
        m_textView->setGrammar(name);
    if (m_document && m_document->grammar() != name)
        m_document->setGrammar(name);
}

void Console::makeTextViewFirstResponder()
{
    // The text view is editable only during a run, so outside one the focus stays where it is.
    if (m_textView->isEditable() && m_textView->window() && m_consoleType == ConsoleTypeText)
        m_textView->setFocus(Qt::OtherFocusReason);
}

QList<QAction*> Console::consoleOptionsMenuItems(QObject* parent)
{
    UserDefaults& defaults = this->defaults();
    // The value is read once, and the action stores its opposite. The items are therefore meant
    // for one showing of a menu and should be built anew for the next.
    const bool hides = defaults.boolForKey(QStringLiteral("HideConsoleAutomatically"));
    auto* hideItem = new QAction(tr("Automatically Hide Console"), parent);
    hideItem->setCheckable(true);
    hideItem->setChecked(hides);
    // The action keeps a bare pointer, so the defaults have to outlive it.
    UserDefaults* target = &defaults;
    connect(hideItem, &QAction::triggered, hideItem,
        [target, hides] { target->setObject(!hides, QStringLiteral("HideConsoleAutomatically")); });

    auto* positionItem = new QAction(tr("Console Position"), parent);
    // An action does not own the menu set on it, and this one has no parent, so its life is tied
    // to the action's by hand.
    auto* submenu = new QMenu();
    connect(positionItem, &QObject::destroyed, submenu, &QObject::deleteLater);
    const int position = m_document ? m_document->consolePosition() : 0;
    const std::pair<QString, int> positions[] = { { tr("Bottom"), 0 }, { tr("Right"), 1 } };
    for (const auto& [title, tag] : positions) {
        QAction* item = submenu->addAction(title);
        item->setCheckable(true);
        item->setChecked(position == tag);
        // The tag is copied by an init capture because a structured binding cannot be captured
        // directly before C++20.
        connect(item, &QAction::triggered, this, [this, tag = tag] {
            if (m_document)
                m_document->setConsolePosition(tag);
        });
    }
    positionItem->setMenu(submenu);
    return { hideItem, positionItem };
}

// ---- Types ----

void Console::setConsoleType(int type)
{
    if (type < ConsoleTypeText || type > ConsoleTypePDF)
        return;
    // Noted before the early return: while the terminal form is forced, the wish is only
    // remembered, and setTerminalForced(false) carries it out.
    m_wantedConsoleType = type;
    if (type == m_consoleType || m_terminalForced)
        return;
    const int old = m_consoleType;
    const bool oldWeb = old == ConsoleTypeHTML || old == ConsoleTypeWebResource;
    const bool newWeb = type == ConsoleTypeHTML || type == ConsoleTypeWebResource;
    // The two web types share one view, so a change between them is not leaving the web form and
    // the renderer is not told to leave it.
    const bool leavesWeb = oldWeb && !newWeb;
    if ((leavesWeb || old == ConsoleTypePDF) && m_renderer)
        m_renderer->leaveType(old, type);
    // These labels exist only when there is no renderer. They are taken out of the stack but kept,
    // and viewForType hands out the same label next time.
    QLabel* placeholder = leavesWeb ? m_webView : old == ConsoleTypePDF ? m_pdfView : nullptr;
    if (placeholder) {
        m_contentLayout->removeWidget(placeholder);
        placeholder->hide();
    }
    // Set after the old type has been left and before the new one is rendered, so that the
    // renderer and the toolbar rules see the new type.
    m_consoleType = type;
    if (type != ConsoleTypeText) {
        QWidget* view = viewForType(type);
        // The renderer may return the same view again, which must not be added to the stack twice.
        if (m_contentLayout->indexOf(view) < 0)
            m_contentLayout->addWidget(view);
        m_contentLayout->setCurrentWidget(view);
        view->show();
        // Tested after viewForType, which may have just created the renderer.
        if (m_renderer)
            m_renderer->render(type);
    } else {
        m_contentLayout->setCurrentWidget(m_scrollView);
    }
    m_scrollView->setVisible(type == ConsoleTypeText);
    if (m_document)
        m_document->updateSplitViewAutosaveName();
    applyToolbarRules();
}

QWidget* Console::viewForType(int type)
{
    if (ConsoleRenderer* renderer = ensureRenderer())
        return renderer->viewForType(type);
    // Without a renderer the rendered forms are placeholders.
    const bool web = type != ConsoleTypePDF;
    // A reference to the member pointer, so that the label created below is stored and used again.
    QLabel*& label = web ? m_webView : m_pdfView;
    if (!label) {
        label = new QLabel(m_consoleView);
        label->setAlignment(Qt::AlignCenter);
    }
    label->setText(web ? tr("Rendered output is not available.") : tr("PDF output is not available."));
    return label;
}

bool Console::isShown() const
{
    // Visible in Qt's sense: false as well when a parent is hidden, even if the console view
    // itself was not. That is why the show and hide events apply the toolbar rules again.
    return m_consoleView->isVisible();
}

void Console::applyToolbarRules()
{
    const bool shown = isShown();
    // The document's current state or its language setting is enough. With either, the live button
    // shows in the text form too; with neither, it shows only for the web types.
    const bool liveSetting = m_document
        && (m_document->liveConsole() || m_document->languageSetting(QStringLiteral("LiveConsole")).toBool());
    const bool web = m_consoleType == ConsoleTypeHTML || m_consoleType == ConsoleTypeWebResource;
    m_liveConsoleButton->setHidden(!shown || !(web || liveSetting));
    const bool text = m_consoleType == ConsoleTypeText;
    m_clearConsoleButton->setHidden(!shown || !text);
    m_filter->setHidden(!shown || !text);
    m_outputPopUpButton->setHidden(!shown || !text);
    consoleTypeSwitchableChanged();
}

void Console::consoleTypeSwitchableChanged()
{
    // A console without a document can be switched.
    const bool switchable = !m_document || m_document->isConsoleTypeSwitchable();
    m_consoleTypeSwitcher->setCurrentIndex(m_consoleType > 0 ? 1 : 0);
    m_consoleTypeSwitcher->setHidden(!switchable || m_terminalForced || m_consoleType == ConsoleTypePDF);
}

void Console::liveConsoleChanged()
{
    m_liveConsoleButton->setChecked(m_document && m_document->liveConsole());
    applyToolbarRules();
}

void Console::consolePositionChanged()
{
    if (m_renderer && m_document)
        m_renderer->consolePositionChanged(m_document->consolePosition());
}

void Console::setTerminalForced(bool forced)
{
    if (forced == m_terminalForced)
        return;
    if (forced) {
        // setConsoleType overwrites the wanted type with text, so the shown type is remembered and
        // written back after it. It must run before the flag is set, since it changes nothing
        // while forced. Example: HTML is shown and the terminal is forced; text appears and HTML
        // stays wanted. If PDF is asked for meanwhile, releasing the terminal shows PDF.
        if (m_consoleType != ConsoleTypeText) {
            const int remembered = m_consoleType;
            setConsoleType(ConsoleTypeText);
            m_wantedConsoleType = remembered;
        }
        m_terminalForced = true;
    } else {
        // Cleared first, or setConsoleType would return without switching.
        m_terminalForced = false;
        setConsoleType(m_wantedConsoleType);
    }
    consoleTypeSwitchableChanged();
}

void Console::consoleTypeSegmentedControlDidClick(int segment)
{
    const int old = m_consoleType;
    int requested = ConsoleTypeText;
    if (segment != 0) {
        // The second segment means whatever rendered type the language names. A missing setting
        // converts to 0, which is the text type, so HTML takes its place.
        requested = m_document ? m_document->languageSetting(QStringLiteral("ConsoleType")).toInt() : 0;
        if (requested == 0)
            requested = ConsoleTypeHTML;
    }
    setConsoleType(requested);
    // A refused switch, such as one made while the terminal is forced, leaves the type as it was;
    // the beep tells the user.
    if (m_consoleType != requested) {
        beep();
    } else if (old != ConsoleTypeText && m_consoleType == ConsoleTypeText) {
        // Going to text by hand stops live running and remembers whether it was on. The branch
        // below restores it on the way back, and only when this one ran before, so a console that
        // began as text does not change the document's setting.
        m_liveConsoleTemp = m_document && m_document->liveConsole();
        m_didSetLiveConsoleTemp = true;
        if (m_document)
            m_document->setLiveConsole(false);
    } else if (m_didSetLiveConsoleTemp && old == ConsoleTypeText && m_consoleType != ConsoleTypeText) {
        if (m_document)
            m_document->setLiveConsole(m_liveConsoleTemp);
        m_didSetLiveConsoleTemp = false;
    }
    m_consoleTypeSwitcher->setCurrentIndex(m_consoleType > 0 ? 1 : 0);
}

void Console::liveConsoleButtonClicked()
{
    if (m_document)
        m_document->setLiveConsole(m_liveConsoleButton->isChecked());
}

bool Console::performKeyEquivalent(const QKeyEvent& event)
{
    // performZoomKey changes only the two members. Comparing them before and after tells which
    // renderer call is needed, and a key that merely beeped causes none.
    const double magnification = m_webMagnification;
    const double scaleFactor = m_pdfScaleFactor;
    const bool handled = performZoomKey(event);
    if (m_renderer && magnification != m_webMagnification)
        m_renderer->setWebMagnification(m_webMagnification);
    if (m_renderer && scaleFactor != m_pdfScaleFactor)
        m_renderer->setPdfScaleFactor(m_pdfScaleFactor);
    return handled;
}

bool Console::performZoomKey(const QKeyEvent& event)
{
    // Shift is left out of the mask because on many keyboards "+" and "_" can only be typed with
    // it.
    const Qt::KeyboardModifiers modifiers
        = event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (modifiers != Qt::ControlModifier || m_consoleType == ConsoleTypeText || m_consoleType < 0)
        return false;
    // Some platforms give no text for a key pressed with Ctrl; the key's own name stands in for
    // it.
    const QString key = event.text().isEmpty() ? QKeySequence(event.key()).toString() : event.text();
    const bool web = m_consoleType == ConsoleTypeHTML || m_consoleType == ConsoleTypeWebResource;
    constexpr double MinimumScale = 0.1;
    constexpr double MaximumScale = 10.0;
    if (key == u"+" || key == u"=") {
        // Web zoom moves in steps of 0.1 with no upper bound here, PDF zoom by a factor of 1.25
        // within 0.1 to 10. From 1.0, ten PDF steps reach about 9.31; the eleventh would give
        // 11.64, so it beeps. The key counts as handled either way.
        if (web)
            m_webMagnification += 0.1;
        else if (m_pdfScaleFactor * 1.25 <= MaximumScale)
            m_pdfScaleFactor *= 1.25;
        else
            beep();
        return true;
    }
    if (key == u"-" || key == u"_") {
        if (web) {
            // 0.2 is the smallest web zoom. The tiny margin absorbs the rounding that repeated
            // steps of 0.1 leave behind, so a value just above 0.2 is not lowered once more.
            if (m_webMagnification <= 0.2 + 1e-9)
                beep();
            else
                m_webMagnification -= 0.1;
        } else if (m_pdfScaleFactor / 1.25 >= MinimumScale) {
            m_pdfScaleFactor /= 1.25;
        } else {
            beep();
        }
        return true;
    }
    if (key == u"0") {
        if (web)
            m_webMagnification = 1.0;
        else
            m_pdfScaleFactor = 1.0;
        return true;
    }
    return false;
}

void Console::keyPressEvent(QKeyEvent* event)
{
    if (performKeyEquivalent(*event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool Console::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scrollView && event->type() == QEvent::Resize) {
        // The text view fills the pane at least, so that a click below the last line still lands in it
        // (and takes the focus), and no taller than its text when that is longer.
        const QSize viewport = m_scrollView->viewport()->size();
        m_textView->setMinSize(QSizeF(0, viewport.height()));
        // In a viewport 400 high, a text view of 250 grows to 400, while one of 900 keeps its
        // height. sizeToFit then brings the height to what the text needs, with the minimum set
        // above as its floor.
        m_textView->setFrameSize(
            QSizeF(viewport.width(), std::max<double>(m_textView->frame().height(), viewport.height())));
        m_textView->sizeToFit();
    }
    return QWidget::eventFilter(watched, event);
}

void Console::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyToolbarRules();
}

void Console::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    applyToolbarRules();
}

// ---- Running ----

void Console::beginRunning()
{
    // Typing is possible only in the text form. Undo history is dropped at both ends of a run, so
    // undo cannot reach back across one.
    if (m_consoleType == ConsoleTypeText || m_consoleType < 0) {
        m_textView->setEditable(true);
        dropUndoActions();
    }
}

void Console::endRunning()
{
    // Output still held back has to be in the text before the run counts as over and a rendered
    // type is drawn again below.
    m_textView->flushHeldOutput();
    m_textView->setEditable(false);
    dropUndoActions();
    if (m_consoleType > ConsoleTypeText && m_renderer)
        m_renderer->render(m_consoleType);
}

void Console::dropUndoActions()
{
    m_textView->history().clearUserHistory();
}

void Console::setDebuggerViewCollapsed(bool collapsed)
{
    // The debugger's buttons follow the debugging state, not the collapsed flag: collapsing the
    // view in a session leaves them visible.
    m_debuggerToolbarView->setVisible(m_runner && m_runner->isDebugging());
    m_splitView->setDebuggerViewCollapsed(collapsed);
}

void Console::unsuppressSplitViews()
{
    m_splitView->setDebuggerViewSuppressed(false);
    m_splitView->setConsoleViewSuppressed(false);
}

void Console::removeDiagnostics()
{
    // Takes the marks off and leaves the text: first the manual scopes under these names, then the
    // links.
    ScopedTextStorage* storage = textStorage();
    if (!storage)
        return;
    for (const char* name : { "console.link.diagnostics", "console.error.diagnostics", "console.warning.diagnostics",
             "console.notice.diagnostics", "console.error.runtime.diagnostics", "console.warning.runtime.diagnostics",
             "console.error.unix-style", "console.warning.unix-style", "console.notice.unix-style" })
        storage->removeManualScopesForKey(ConsoleScopesKey, QString::fromLatin1(name));
    // Links are removed over the whole text, not just where a diagnostic stood. An empty console
    // has no range to clear.
    if (storage->length() > 0)
        storage->removeAttribute(LinkAttributeName, Range(0, storage->length()));
}

void Console::setLeftViewControlSegmentOn(bool on)
{
    if (m_debugController)
        m_debugController->setLeftViewControlSegmentOn(on);
}

void Console::setRightViewControlSegmentOn(bool on)
{
    if (m_debugController)
        m_debugController->setRightViewControlSegmentOn(on);
}

// ---- Debugger prompt ----

QString Console::promptScopeName() const
{
    // With a debugger named "dbg" this gives "console.prompt.debugger.active.dbg"; without a name
    // the scope has no suffix.
    const QString debugger = m_debugController ? m_debugController->debugger() : QString();
    return debugger.isEmpty() ? PromptActiveScopeName : PromptActiveScopeName + u'.' + debugger;
}

QString Console::debuggerPromptString() const
{
    if (!m_debuggerPromptRange.isValid())
        return {};
    return substring(m_debuggerPromptRange);
}

void Console::displayDebuggerPrompt(const QString& prompt)
{
    // Marks the text change as the prompt's own while it is being inserted.
    m_debuggerPromptTextChange = true;
    const Index start = Index(length());
    QString p = prompt;
    // A prompt starts on its own line. The break becomes part of the prompt string and so of its
    // range, which is why clear has to strip it again.
    if (start > 0 && !isNewline(QChar(textStorage()->string().characterAtIndex(start - 1))) && !p.startsWith(u'\n'))
        p.prepend(u'\n');
    // Blanks around the prompt are replaced by one at the end: "(dbg)   " becomes "(dbg) ", so
    // typing starts one column after it.
    p = p.isEmpty() ? QStringLiteral("> ") : trimmedOfBlanks(p) + u' ';
    // The matching restoreSavedCursorLocation is in removeDebuggerPrompt.
    m_textView->saveCursorLocation();
    m_textView->resetCursorLocation();
    beginEditing();
    m_textView->insertString(p, { start, 0 }, { promptScopeName() });
    const Index end = Index(length());
    // Measured back from the end of the text, so it holds even if the insertion also changed what
    // stands before the prompt.
    m_debuggerPromptRange = { end - p.size(), p.size() };
    m_debuggerPromptTextChange = false;
    // The empty range right behind the prompt is where the typed command will grow.
    m_textView->addDebuggerPromptCommandScope(
        m_debugController ? m_debugController->debugger() : QString(), { m_debuggerPromptRange.end(), 0 });
    // Comes after the range is set, since the part that the filter must not hide begins at the
    // prompt's location.
    noteNeedsDebuggingFilterChanged();
    endEditing();
}

void Console::removeDebuggerPrompt()
{
    const bool was = m_debuggerPromptTextChange;
    m_debuggerPromptTextChange = true;
    if (m_debuggerPromptRange.isValid()) {
        // The range is forgotten before the deletion, so the start is saved here. Everything from
        // there to the end goes, typed text included; appendString calls keepPrompt first for that
        // reason.
        const Index location = m_debuggerPromptRange.location;
        m_debuggerPromptRange = Range::invalid();
        noteNeedsDebuggingFilterChanged();
        deleteCharactersInRange({ location, Index(length()) - location });
        m_textView->removeDebuggerPromptCommandScope();
        m_textView->restoreSavedCursorLocation();
    }
    m_debuggerPromptTextChange = was;
}

void Console::enterDebuggerCommand(const QString& command, const QStringList& scopeNames)
{
    if (!m_debuggerPromptRange.isValid())
        return;
    QString c = command;
    if (!c.endsWith(u'\n'))
        c.append(u'\n');
    m_textView->removeDebuggerPromptCommandScope();
    m_textView->resetCursorLocation();
    const Index promptEnd = m_debuggerPromptRange.end();
    // Replaces all that was typed after the prompt with the final command, its newline included,
    // and gives it the scopes of a sent command.
    m_textView->insertString(c, { promptEnd, Index(length()) - promptEnd }, scopeNames);
    m_textView->setSelectedRange({ Index(length()), 0 });

    ScopedTextStorage* storage = textStorage();
    beginEditing();
    const ScopeSelector::Ptr selector = ScopeSelector::compile(PromptActiveScopeName, ConsoleScopesKey);
    // Looked up before the removal on the next line, which takes the active scope away; its name
    // and range are needed to add the finished form.
    const ScopeDescriptor found = storage->firstScopeInRange(m_debuggerPromptRange, *selector);
    storage->removeManualScopesForKey(ConsoleScopesKey, PromptActiveScopeName);
    if (!found.isNull() && found.name()) {
        QString name = found.name()->text();
        // "console.prompt.debugger.active.dbg" becomes "console.prompt.debugger.dbg". The prompt
        // then no longer matches as active but stays marked as a prompt.
        name.replace(QStringLiteral(".active."), QStringLiteral("."));
        // Without a debugger name the active form has no suffix to keep.
        if (name.endsWith(QStringLiteral(".active")))
            name.chop(7);
        storage->addManualScope(
            Scope::manualScopeWithName(name, found.range(), ConsoleOutputScopePolicy), ConsoleScopesKey);
    }
    endEditing();
    // From here on the prompt is ordinary text. This comes before the command is sent, so that
    // output arriving during the call is appended after it and the old prompt is not lifted and
    // shown again.
    m_debuggerPromptRange = Range::invalid();
    noteNeedsDebuggingFilterChanged();
    if (m_runner)
        m_runner->sendDebuggerCommand(c);
    dropUndoActions();
}

void Console::editCommandLine(Range range, const QString& replacement)
{
    // Called only while a prompt is open. Everything from promptEnd to the end of the text is the
    // command line, and nothing before it may be edited.
    const Index promptEnd = m_debuggerPromptRange.end();
    const Index end = Index(length());
    const QString typed = substring({ promptEnd, end - promptEnd });
    if (replacement == EscapeUp || replacement == EscapeDown) {
        const QString command = m_runner ? m_runner->historicalDebuggerCommand(replacement == EscapeUp) : QString();
        // An empty history entry still clears a typed line; the beep is for when there is neither
        // a line nor an entry.
        if (typed.isEmpty() && command.isEmpty()) {
            beep();
            return;
        }
        m_textView->insertStringUndoable(command, { promptEnd, end - promptEnd }, {});
        m_textView->setSelectedRange({ Index(length()), 0 });
        return;
    }
    const qsizetype newline = firstNewline(replacement);
    Range g = range;
    // An edit that begins before the command line is cut to the part inside it. With the line from
    // 106 to 110, {100, 8} becomes {106, 2}; {50, 10} lies wholly outside and becomes {110, 0}, so
    // text typed while looking at old output lands at the end.
    if (g.location < promptEnd) {
        const Index cutEnd = std::max(g.end(), promptEnd);
        g = cutEnd > promptEnd ? Range(promptEnd, cutEnd - promptEnd) : Range(end, 0);
        m_textView->setSelectedRange(g);
        if (newline < 0) {
            if (g.length > 0 || !replacement.isEmpty()) {
                m_textView->insertStringUndoable(replacement, g, {});
                // Typing goes on after what was typed, not before it.
                m_textView->setSelectedRange({ g.location + Index(replacement.size()), 0 });
            } else
                beep();
            return;
        }
    }
    if (newline < 0) {
        if (replacement == u"\t") {
            if (!m_debugController)
                return;
            // The completion may arrive after the console is gone or the prompt was answered, so
            // both are checked when it does.
            QPointer<Console> self(this);
            m_debugController->getTabCompletionForCommand(typed, [self](const QString& completed) {
                if (!self || completed.isEmpty() || !self->m_debuggerPromptRange.isValid())
                    return;
                const Index at = self->m_debuggerPromptRange.end();
                // The completed text is the whole command line, not an addition, so it replaces
                // everything typed. The prompt's end is read anew because output may have moved
                // it.
                self->m_textView->insertString(completed, { at, Index(self->length()) - at }, {});
                self->m_textView->resetCursorLocation();
            });
            return;
        }
        m_textView->insertStringUndoable(replacement, g, {});
        m_textView->setSelectedRange({ g.location + Index(replacement.size()), 0 });
        return;
    }
    QString command = typed;
    // The text before the newline is put in at the edit's place within the command. With the line
    // starting at 106 and "bt" typed, Return at 108 inserts nothing at offset 2 and sends "bt".
    command.insert(std::clamp<qsizetype>(g.location - promptEnd, 0, typed.size()), replacement.left(newline));
    if (command.isEmpty()) {
        // Return on an empty line runs the command that the up arrow would bring, and beeps if
        // there is none.
        command = m_runner ? m_runner->historicalDebuggerCommand(true) : QString();
        if (command.isEmpty()) {
            beep();
            return;
        }
    }
    const QString debugger = m_debugController ? m_debugController->debugger() : QString();
    enterDebuggerCommand(
        command + u'\n', { debugger.isEmpty() ? CommandSentScopeName : CommandSentScopeName + u'.' + debugger });
}

void Console::consoleEditorDidChangeSelection()
{
    // The setSelectedRange below reports a selection change too; the flag keeps that from coming
    // back in here.
    if (m_ignoreSelectionChanges)
        return;
    m_ignoreSelectionChanges = true;
    const Range selection = m_textView->selectedRange();
    // Keeps the bare cursor out of the prompt: for a prompt {100, 6}, a click at 103 goes to 106.
    // A selection with a length is left alone, so the prompt can still be selected for copying.
    if (selection.length == 0 && m_textView->isEditable() && m_debuggerPromptRange.isValid()
        && selection.location >= m_debuggerPromptRange.location && selection.location < m_debuggerPromptRange.end())
        m_textView->setSelectedRange({ m_debuggerPromptRange.end(), 0 });
    m_ignoreSelectionChanges = false;
}

void Console::debuggerRunPause()
{
    if (m_debugController)
        m_debugController->debuggerRunPause();
}

void Console::debuggerStepOver()
{
    if (m_debugController)
        m_debugController->debuggerStepOver();
}

void Console::debuggerStepIn()
{
    if (m_debugController)
        m_debugController->debuggerStepIn();
}

void Console::debuggerStepOut()
{
    if (m_debugController)
        m_debugController->debuggerStepOut();
}

void Console::getCurrentTerminalWidth(int* width, int* height) const
{
    // Columns are counted by the width of "x", which suits a fixed-width font. Either pointer may
    // be null, and the number of rows is a constant, whatever the view's height.
    const double xAdvancement = QFontMetricsF(m_textView->font()).horizontalAdvance(u'x');
    if (width)
        *width = ConsoleSplitRules::terminalColumns(
            m_textView->bounds().width(), m_textView->textContainerInset().width(), xAdvancement);
    if (height)
        *height = ConsoleSplitRules::TerminalRows;
}

// ---- Typed input ----

bool Console::consoleEditorShouldChangeText(Range range, const QString& replacement)
{
    // Each path returns false, so the text view does not apply the typing itself. With an open
    // prompt the command line is edited here; otherwise the text is sent off, and what then
    // appears is up to the receiver.
    if (range.location == NotFound)
        return false;
    const bool repl = m_debugController && m_debugController->replMode();
    // An open prompt takes the typing unless the controller is in its REPL mode or wants the text
    // to go to the program.
    if (m_debuggerPromptRange.isValid() && !repl && !(m_debugController && m_debugController->takesTypedTextForProgram())) {
        editCommandLine(range, replacement);
        return false;
    }
    // The REPL gets its input through the controller, the program through the runner. With
    // neither, the text is dropped.
    const auto send = [&](const QString& text) {
        if (repl)
            m_debugController->sendInput(text);
        else if (m_runner)
            m_runner->sendInput(text);
    };
    const Index cursor = m_textView->cursorLocation();
    m_textView->setSelectedRange({ std::min(cursor, Index(length())), 0 });
    bool removesComposedText = false;
    // Replacing a range with at most one character counts as a deletion and sends a single DEL,
    // whatever the range's length. Text still being composed by an input method was never sent, so
    // nothing is sent for it; it is removed from the view below.
    if (range.length > 0 && replacement.size() <= 1) {
        if (m_textView->markedRange() == range)
            removesComposedText = true;
        else
            send(QString(QChar(0x7F)));
    }
    if (!replacement.isEmpty())
        send(replacement);
    m_textView->scrollRangeToVisible({ std::min(cursor, Index(length())), 0 });
    m_textView->unmarkText();
    if (removesComposedText) {
        m_textView->performConsoleTextChange(range, QString());
        if (range.length > 0 && m_textView->cursorLocation() == range.end())
            m_textView->setCursorLocation(m_textView->cursorLocation() - 1);
    }
    return false;
}

void Console::dispatchRunOutput(Range range, Index changeInLength)
{
    if (m_runner)
        m_runner->dispatchRunOutput(range, changeInLength);
}

void Console::stopRun()
{
    if (m_runner)
        m_runner->stop();
}

bool Console::canShowDebuggerLog() const
{
    return m_runner && m_debugController && m_runner->isDebugging() && !m_runner->isRunning();
}

void Console::showDebuggerLog()
{
    if (m_debugController)
        m_debugController->showDebuggerLog();
}

void Console::toggleConsole()
{
    if (m_document)
        m_document->toggleConsole();
}

void Console::beep()
{
    // A handler set on the console replaces the system beep.
    if (m_beep)
        m_beep();
    else
        QApplication::beep();
}

// ---- Output filter ----

QString Console::currentFilterSelectorText() const
{
    const ScopeSelector::Ptr selector = m_textView->filterScopeSelector();
    return selector ? selector->selector() : QString();
}

void Console::noteNeedsDebuggingFilterChanged()
{
    const QString current = currentFilterSelectorText();
    const QString line = m_filter->text();
    std::optional<QString> selector;
    RangeArray unfilterable;
    if (needsDebuggingFilter()) {
        // With no scope filter set, debugger text is not hidden, so there is nothing to add the
        // debugging selector to and the selector stays unset.
        if (!current.isEmpty())
            selector = filterScopeSelectorAddingSelector(current, DebuggingFilterSelector);
        // The length is chosen so that the range ends at NotFound: it covers the prompt and
        // whatever is typed after it, however long that gets.
        unfilterable = RangeArray({ Range(m_debuggerPromptRange.location, NotFound - m_debuggerPromptRange.location) });
    } else {
        // Takes out only the debugging part and leaves the filter the user chose. If nothing
        // remains, a null selector is set, which means no scope filter.
        selector = filterScopeSelectorRemovingSelector(
            current.isEmpty() ? std::nullopt : std::optional<QString>(current), DebuggingFilterSelector);
    }
    const ScopeSelector::Ptr compiled
        = selector && !selector->isEmpty() ? ScopeSelector::compile(*selector, ConsoleScopesKey) : nullptr;
    m_textView->setLineFilter(line, compiled, unfilterable);
}

void Console::filterChanged()
{
    RangeArray unfilterable;
    // Only the filter line changes here; the scope selector is passed on as it is. The open prompt
    // stays exempt, or typing in the field could hide the line the user is to answer.
    if (needsDebuggingFilter())
        unfilterable = RangeArray({ Range(m_debuggerPromptRange.location, NotFound - m_debuggerPromptRange.location) });
    m_textView->setLineFilter(m_filter->text(), m_textView->filterScopeSelector(), unfilterable);
}

void Console::setScopeFilter(const std::optional<QString>& selector)
{
    if (!selector || selector->isEmpty()) {
        m_textView->setFilterScopeSelector(nullptr);
        return;
    }
    // A comma in a scope selector means "or", so debugger text shows beside the chosen kind. The
    // parentheses keep a selector that has commas of its own together.
    const QString text
        = needsDebuggingFilter() ? QStringLiteral("(%1),(%2)").arg(DebuggingFilterSelector, *selector) : *selector;
    m_textView->setFilterScopeSelector(ScopeSelector::compile(text, ConsoleScopesKey));
}

void Console::outputPopUpButtonClicked(QAction* item)
{
    if (!item)
        return;
    const QVariant object = item->data();
    if (item->property("tag").toInt() == 1) {
        const QString current = currentFilterSelectorText();
        // The debugging part was added by the console, so the user is shown only the selector
        // chosen earlier.
        const QString defaultText = filterScopeSelectorRemovingSelector(
            current.isEmpty() ? std::nullopt : std::optional<QString>(current), DebuggingFilterSelector)
                                        .value_or(QString());
        // The answer may come long after this returns, when the console or the menu item may be
        // gone.
        QPointer<Console> self(this);
        QPointer<QAction> custom(item);
        auto finish = [self, custom](std::optional<QString> text) {
            if (!self)
                return;
            // No value means the prompt was cancelled. The click had already toggled the item's
            // check mark, so the marks are set again from the filter in force. An empty text, by
            // contrast, removes the filter.
            if (!text) {
                self->updateOutputPopUpSelection();
                return;
            }
            const QString trimmed = text->trimmed();
            if (trimmed.isEmpty()) {
                self->setScopeFilter(std::nullopt);
            } else {
                if (custom)
                    custom->setData(trimmed);
                self->setScopeFilter(trimmed);
            }
            self->updateOutputPopUpSelection();
        };
        if (m_selectorPrompt) {
            m_selectorPrompt(defaultText, std::move(finish));
        } else {
            PromptOptions options;
            options.title = tr("Enter a scope selector to filter the console text.");
            options.subtitle = tr("Use Meta+Ctrl+P in the console to show active scopes.");
            options.defaultText = defaultText;
            options.placeholder = tr("Scope Selector");
            options.goButtonText = tr("OK");
            options.completionHandler = [finish](const std::optional<QString>& text) { finish(text); };
            PromptWindow::present(window(), std::move(options));
        }
        return;
    }
    // "All Output" is the item with invalid data, and it clears the filter.
    if (object.isValid())
        setScopeFilter(object.toString());
    else
        setScopeFilter(std::nullopt);
    updateOutputPopUpTitle();
}

void Console::outputPopUpButtonWillPopUp()
{
    updateOutputMenu();
}

void Console::updateOutputMenu()
{
    // The actions are copied into plain items, updateOutputMenuItems decides what is checked and
    // what stays, and the result is carried back to the actions.
    QList<OutputMenuItem> items;
    const QList<QAction*> actions = m_outputMenu->actions();
    for (QAction* action : actions) {
        OutputMenuItem item;
        item.title = action->text();
        item.representedObject = action->data();
        item.tag = action->property("tag").toInt();
        item.enabled = action->isEnabled();
        item.separator = action->isSeparator();
        items.append(item);
    }
    QList<OutputMenuItem> updated = items;
    updateOutputMenuItems(updated, currentFilterSelectorText());
    // Items after a marker are gone from the updated list: match the rest in order.
    qsizetype next = 0;
    for (QAction* action : actions) {
        if (next < updated.size() && updated[next].title == action->text()
            && updated[next].separator == action->isSeparator()) {
            action->setChecked(updated[next].checked);
            ++next;
        } else {
            m_outputMenu->removeAction(action);
            // Deleted later because this can run from the menu's own signal, with the action still
            // in use. The loop goes over a copy of the list, so removing from the menu does not
            // disturb it.
            action->deleteLater();
        }
    }
}

void Console::updateOutputPopUpTitle()
{
    // The check marks must be current first, since the title is worked out from the items as they
    // are then.
    updateOutputMenu();
    QList<OutputMenuItem> items;
    for (QAction* action : m_outputMenu->actions()) {
        OutputMenuItem item;
        item.title = action->text();
        item.representedObject = action->data();
        item.tag = action->property("tag").toInt();
        item.enabled = action->isEnabled();
        item.separator = action->isSeparator();
        item.checked = action->isChecked();
        items.append(item);
    }
    m_outputPopUpButton->setText(outputPopUpTitle(items));
}

} // namespace qv
