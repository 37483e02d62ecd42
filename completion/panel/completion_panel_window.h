#pragma once

#include "completion/controller/completion_panel.h"
#include "completion/items/completion_error.h"
#include "platform/event_funnel.h"
#include "platform/observer_token.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QTextFormat>
#include <QWidget>

#include <optional>

class QPropertyAnimation;
class QTextBrowser;

namespace qv {

class CompletionCellView;
class CompletionListModel;
class CompletionTableView;
class CompletionSpinner;

// The completion panel of the process: a frameless window that never takes the focus, attached to the
// completing editor's window, listing the controller's candidates under (or above) the text being
// completed, with a description pane for "No Completions", descriptions and completion errors, and a
// spinner row while candidates are still coming. While shown it reads the keyboard and the mouse first
// (a prioritised monitor of the event funnel): it moves the selection, inserts, dismisses and opens the
// docs itself and passes every other event on to the editor. Main thread.
class CompletionPanelWindow : public QWidget, public CompletionPanel {
    Q_OBJECT
public:
    explicit CompletionPanelWindow(QWidget* parent = nullptr);
    ~CompletionPanelWindow() override;

    // -- CompletionPanel --
    void completeWithArray(const CompletionList& completions, const QRectF& glyphRect, const QFont& font, Range range,
        CompletionController& controller, QWidget* parentWindow, bool forResizing, bool loading) override;
    void hideCompletionPanel(CompletionController& sender) override;
    bool isVisible() const override { return m_isCompletionPanelVisible; }
    int selectedCompletionRow() const override;
    CompletionPtr selectedCompletion() const override;
    bool selectNextCompletion() override;
    bool selectPreviousCompletion() override;
    bool selectVisibleCompletion(const Completion& completion) override;
    std::uint64_t lastEventCausingDismissedPanel() const override { return m_lastEventCausingDismissedPanel; }
    void prepareToShow(const QFont& font) override;

    // The accept action (Return, Tab, a double click) and the docs actions.
    void insertCompletion();
    void openCompletionInDocs(const CompletionPtr& completion);
    void openSelectedCompletionInDocs();

    // The description pane's text: the small HTML subset (or any HTML, through the full import), or
    // none to close the pane; the errors of an empty list come with buttons. Sizes and places the pane
    // and the panel, widening the panel or moving it above the text for a long description, and
    // highlights the selected candidate's "descriptionRange". The same description again only moves
    // the highlight.
    void setDescription(const QVariant& description);
    // Texts longer than this are not measured: they take all the room the pane may have.
    static constexpr int LongDescriptionLength = 10'000;
    // The most characters the highlight covers.
    static constexpr int HighlightLimit = 150;
    // Marks the highlight's format in the pane's extra selections.
    static constexpr int HighlightedRangeProperty = QTextFormat::UserProperty + 20;
    QVariant currentDescription() const { return m_currentDescription; }
    QString descriptionText() const;
    QFont descriptionFont() const;
    static QString noCompletionsString() { return QStringLiteral("No Completions"); }

    // Controllers whose panel starts at least 350 wide.
    QSet<const CompletionController*>& useWidePanelWithTheseControllers() { return m_useWide; }

    // -- For tests and the benchmark --
    CompletionTableView* tableView() const { return m_table; }
    QTextBrowser* descriptionView() const { return m_textView; }
    bool isLoading() const;
    bool isAboveText() const { return m_aboveText; }
    bool panelIsAtMaximumWidth() const { return m_panelIsAtMaximumWidth; }
    double typeWidth() const { return m_typeWidth; }
    int rowHeight() const { return m_rowHeight; }
    int rowCount() const { return m_count; }
    int visibleRows() const;
    // The candidate of a row as the rows draw it (with the panel's row keys).
    CompletionPtr rowValue(int row) const;
    // Runs an error action's block, or beeps when it has none.
    void runErrorAction(int error, int action);
    // How often the panel has beeped.
    int beepCount() const { return m_beeps; }
    // The screen areas placement works in; replaceable in tests.
    void setScreenAreasForTesting(std::optional<QRect> full, std::optional<QRect> visible);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<Event> handleEvent(const Event& event);
    void closeFor(const Event& event);
    void dropMonitor();
    void installMonitor();
    void hidePanel();
    void hideFromPanel();
    void hideNoResultsCompletionPanel();
    void selectionDidChange();
    void scrollViewDidScroll();
    void updateColors();
    // Draws the prepared row `row` of prepareToShow in a later pass of the loop, then the next.
    void prepareRow(const QFont& font, int row);
    void applyFrame(const QRect& frame);
    void layoutContents();
    void setFrameOrPending(const QRect& frame);
    void fillDescription(const QString& text, const QList<CompletionError>& errors);
    void highlightDescriptionRange();
    QRect currentFrame() const;
    void beep();
    QRect screenFrame() const;
    QRect visibleScreenFrame() const;

    QPointer<CompletionController> m_controller;
    QPointer<QWidget> m_parentWindow;
    CompletionTableView* m_table = nullptr;
    CompletionCellView* m_cells = nullptr;
    CompletionListModel* m_model = nullptr;
    QTextBrowser* m_textView = nullptr;
    CompletionSpinner* m_loader = nullptr;
    QPropertyAnimation* m_fade = nullptr;
    int m_count = 0;
    QFont m_font;
    double m_typeWidth = 0;
    int m_rowHeight = 20;
    int m_listHeight = 0;
    QRectF m_glyphRect;
    bool m_aboveText = false;
    Range m_completionRange = Range::invalid();
    bool m_docsLookupsEnabled = false; // the parent window is active: rows may offer their docs
    // Whether the document can look anything up, asked only once a row could show a docs button: the
    // answer may have to load the documentation browser, which a list of the document's words never needs.
    mutable std::optional<bool> m_documentCanLookUp;
    bool m_framePending = false;
    QRect m_pendingFrame;
    bool m_isCompletionPanelVisible = false;
    bool m_hasSelectedCompletionOtherThanFirst = false;
    std::optional<EventFunnel::MonitorToken> m_eventMonitor;
    QVariant m_currentDescription;
    QList<CompletionError> m_shownErrors;
    std::uint64_t m_lastEventCausingDismissedPanel = 0;
    QSet<int> m_rowsCheckedForTruncation;
    bool m_panelIsAtMaximumWidth = false;
    bool m_animate = false;
    bool m_canFade = false;
    QSet<const CompletionController*> m_useWide;
    // The fonts rows were drawn in ahead of the first list (prepareToShow).
    QList<QFont> m_preparedFonts;
    QTimer m_noResultsTimer;
    mutable QHash<int, CompletionPtr> m_rowValues;
    ObserverToken m_animateObserver;
    ObserverToken m_colorsObserver;
    ObserverToken m_actionObserver;
    std::optional<QRect> m_testScreen;
    std::optional<QRect> m_testVisibleScreen;
    quint64 m_descriptionRequest = 0;
    int m_paneHeight = 0;
    int m_beeps = 0;
};

} // namespace qv
