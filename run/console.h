#pragma once

#include "platform/observer_token.h"
#include "run/console_editor.h"
#include "run/console_links.h"
#include "run/console_renderer.h"
#include "run/console_split_view.h"
#include "run/console_state.h"
#include "run/runner_delegate.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QStackedLayout;
class QTabBar;
class QToolButton;

namespace qv {

class FilterField;
class ScrollView;
class UserDefaults;

// What the console pane shows.
enum ConsoleDisplayType {
    ConsoleTypeText = 0, // the text console
    ConsoleTypeHTML = 1, // the output rendered as HTML
    ConsoleTypeWebResource = 2, // a web resource
    ConsoleTypePDF = 3, // a PDF file the output names
};

// The console pane of one document: a toolbar (type switch, live console, clear, output pop-up, filter
// and, while debugging, the debugger's controls) over a split of the debugger pane and the console
// content, which is the text console or one of the rendered forms of the output. It shows what a run
// prints and what the application and the debugger write about it, and routes what the user types to
// the program (or the debugger) instead of inserting it: what the user sees is the terminal's echo.
// While the debugger waits for a command, a prompt stands at the end of the text; output lands before
// it and the command being typed survives. GUI thread only.
class Console : public QWidget, public RunnerConsole, public ConsoleEditorOwner, private ConsoleSplitViewClient {
    Q_OBJECT
public:
    explicit Console(QWidget* parent = nullptr);
    ~Console() override;

    void setRunner(ConsoleRunnerLink* runner) { m_runner = runner; }
    ConsoleRunnerLink* runner() const { return m_runner; }
    ConsoleDocument* document() const { return m_document; }
    UserDefaults& defaults() const;
    // What renders the HTML, web-resource and PDF types; every console made afterwards asks it for its
    // renderer when it first shows one of them (the program sets it; without it placeholders stand).
    static void setRendererFactory(ConsoleRendererFactory factory);
    ConsoleRenderer* renderer() const { return m_renderer.get(); }
    // Adds a control to the toolbar, after the type switch.
    void addToolbarControl(QWidget* control);
    // The document closes: rendered output lets go of its temporary files.
    void documentWillClose();
    void setDebugController(ConsoleDebugController* controller) { m_debugController = controller; }
    ConsoleDebugController* debugController() const { return m_debugController; }
    void setDocument(ConsoleDocument* document) { m_document = document; }
    void setDefaults(UserDefaults* defaults);
    // The system beep (tests count it).
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }
    // Asks for a custom scope selector (nullopt: cancelled); a prompt sheet unless replaced.
    using SelectorPrompt = std::function<void(const QString& defaultText, std::function<void(std::optional<QString>)>)>;
    void setSelectorPrompt(SelectorPrompt prompt) { m_selectorPrompt = std::move(prompt); }

    ConsoleEditor* textView() const { return m_textView; }
    ConsoleSplitView* splitView() const { return m_splitView; }
    QWidget* debuggerView() const { return m_debuggerView; }
    QWidget* consoleView() const { return m_consoleView; }
    QTabBar* consoleTypeSwitcher() const { return m_consoleTypeSwitcher; }
    QToolButton* liveConsoleButton() const { return m_liveConsoleButton; }
    QToolButton* clearConsoleButton() const { return m_clearConsoleButton; }
    QToolButton* outputPopUpButton() const { return m_outputPopUpButton; }
    QMenu* outputMenu() const { return m_outputMenu; }
    FilterField* filter() const { return m_filter; }
    QWidget* debuggerToolbarView() const { return m_debuggerToolbarView; }
    // The debugger's own controls take the place of the plain run and step buttons.
    void setDebuggerControls(QWidget* controls);

    // -- Text --
    QString string() const;
    // A part of the text, read without copying the rest.
    QString substring(Range range) const override;
    ScopedTextStorage* textStorage() const override;
    // Appends at the end of the text, in front of a waiting prompt; with `breakLine` on a new line.
    void appendString(const QString& string, const QStringList& scopeNames, bool breakLine = false,
        Range* appendedLines = nullptr) override;
    // Deletes a range and keeps the prompt's range right.
    void deleteCharactersInRange(Range range);
    // Empties the text; a waiting prompt and the command typed after it survive.
    void clear() override;
    void setGrammar(const QString& grammarName);
    void makeTextViewFirstResponder();
    QList<QAction*> consoleOptionsMenuItems(QObject* parent) override;

    // -- Types --
    int consoleType() const { return m_consoleType; }
    int wantedConsoleType() const { return m_wantedConsoleType; }
    void setConsoleType(int type);
    bool isTerminalForced() const { return m_terminalForced; }
    void setTerminalForced(bool forced) override;
    void consoleTypeSegmentedControlDidClick(int segment);
    void liveConsoleButtonClicked();
    // Ctrl (+ Shift) with "+", "=", "-", "_" or "0" zooms the rendered forms; true when handled.
    bool performKeyEquivalent(const QKeyEvent& event);
    double webViewMagnification() const { return m_webMagnification; }
    void setWebViewMagnification(double magnification)
    {
        m_webMagnification = magnification;
        if (m_renderer)
            m_renderer->setWebMagnification(magnification);
    }
    double pdfScaleFactor() const { return m_pdfScaleFactor; }
    // The document's settings changed.
    void consolePositionChanged();
    void consoleTypeSwitchableChanged();
    void liveConsoleChanged();
    void applyToolbarRules();

    // -- Running (RunnerConsole) --
    QString text() const override { return string(); }
    qsizetype length() const override;
    void deleteCharacters(Range range) override { deleteCharactersInRange(range); }
    void beginEditing() override;
    void endEditing() override;
    void setProgrammaticTextChange(bool programmatic) override;
    void setHidesTextChanges(bool hides) override;
    void beginRunning() override;
    void endRunning() override;
    void forceTerminalMode() override { setTerminalForced(true); }
    void focusTextView() override { makeTextViewFirstResponder(); }
    void setDebuggerViewCollapsed(bool collapsed) override;
    void unsuppressSplitViews() override;
    void removeDiagnostics() override;

    // -- Debugger prompt --
    Range debuggerPromptRange() const override { return m_debuggerPromptRange; }
    bool debuggerPromptTextChange() const override { return m_debuggerPromptTextChange; }
    QString debuggerPromptString() const;
    void displayDebuggerPrompt(const QString& prompt);
    void removeDebuggerPrompt();
    void enterDebuggerCommand(const QString& command, const QStringList& scopeNames);
    void debuggerRunPause();
    void debuggerStepOver();
    void debuggerStepIn();
    void debuggerStepOut();
    // The terminal size for a run that does not debug, from the text view's own width.
    void getCurrentTerminalWidth(int* width, int* height) const;

    // -- Output filter --
    bool needsDebuggingFilter() const { return m_debuggerPromptRange.isValid(); }
    void noteNeedsDebuggingFilterChanged();
    void filterChanged();
    void outputPopUpButtonClicked(QAction* item);
    void outputPopUpButtonWillPopUp();
    void updateOutputMenu();
    void updateOutputPopUpTitle();
    void updateOutputPopUpSelection() { updateOutputPopUpTitle(); }
    QString currentFilterSelectorText() const;

    // -- Console state --
    // The filters, split states, wanted type, live-console switch and web-resource set-up, for the window
    // restoration.
    ConsoleState consoleState() const;
    // Applies a stored state; what it lacks stays. The HTML document of web-resource mode 3 is chosen
    // only once the restored windows have all reopened, since it may open after this one.
    void restoreConsoleState(const ConsoleState& state);

    // -- ConsoleEditorOwner --
    bool consoleEditorShouldChangeText(Range range, const QString& replacement) override;
    void consoleEditorDidChangeSelection() override;
    void consoleEditorGrammarChanged(const QString& grammarName) override { setGrammar(grammarName); }
    void dispatchRunOutput(Range range, Index changeInLength) override;
    void stopRun() override;
    bool canShowDebuggerLog() const override;
    void showDebuggerLog() override;
    void clearConsole() override { clear(); }
    void toggleConsole() override;
    ConsolePausedDocument* pausedDocument() const override
    {
        return m_debugController ? m_debugController->currentStackFrameDocument() : nullptr;
    }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // ConsoleSplitViewClient
    void setLeftViewControlSegmentOn(bool on) override;
    void setRightViewControlSegmentOn(bool on) override;
    void consoleTextPaneShown() override { makeTextViewFirstResponder(); }

    void buildToolbar();
    bool performZoomKey(const QKeyEvent& event);
    ConsoleRenderer* ensureRenderer();
    QWidget* viewForType(int type);
    void buildOutputMenu();
    void editCommandLine(Range range, const QString& replacement);
    void setScopeFilter(const std::optional<QString>& selector);
    void beep();
    QString promptScopeName() const;
    void dropUndoActions();
    bool isShown() const;

    // What a prompt keeps while the text under it changes.
    struct KeptPrompt {
        QString prompt;
        QString typed;
        Range selection = Range::invalid(); // relative to the prompt's end when at or after it
        bool selectionAfterPrompt = false;
    };
    std::optional<KeptPrompt> keepPrompt();
    void restorePrompt(const KeptPrompt& kept);

    ConsoleRunnerLink* m_runner = nullptr;
    ConsoleDebugController* m_debugController = nullptr;
    ConsoleDocument* m_document = nullptr;
    UserDefaults* m_defaults = nullptr;
    std::function<void()> m_beep;
    SelectorPrompt m_selectorPrompt;

    QWidget* m_toolbarView = nullptr;
    QTabBar* m_consoleTypeSwitcher = nullptr;
    QToolButton* m_liveConsoleButton = nullptr;
    QToolButton* m_clearConsoleButton = nullptr;
    QToolButton* m_outputPopUpButton = nullptr;
    QMenu* m_outputMenu = nullptr;
    FilterField* m_filter = nullptr;
    QWidget* m_debuggerToolbarView = nullptr;
    ConsoleSplitView* m_splitView = nullptr;
    QWidget* m_debuggerView = nullptr;
    QWidget* m_consoleView = nullptr;
    QStackedLayout* m_contentLayout = nullptr;
    ScrollView* m_scrollView = nullptr;
    ConsoleEditor* m_textView = nullptr;
    QLabel* m_webView = nullptr; // placeholder without a renderer, made on the first switch to a web type
    QLabel* m_pdfView = nullptr; // placeholder without a renderer, made on the first switch to the PDF type
    std::unique_ptr<ConsoleRenderer> m_renderer;
    bool m_rendererAsked = false;
    QWidget* m_toolbarControls = nullptr;

    int m_consoleType = -1;
    int m_wantedConsoleType = 0;
    bool m_terminalForced = false;
    double m_webMagnification = 1.0;
    double m_pdfScaleFactor = 1.0;
    bool m_liveConsoleTemp = false;
    bool m_didSetLiveConsoleTemp = false;
    Range m_debuggerPromptRange = Range::invalid();
    bool m_debuggerPromptTextChange = false;
    bool m_ignoreSelectionChanges = false;
    ObserverToken m_reopeningObserver;
};

} // namespace qv
