#pragma once

#include "browser/quicknav/quick_nav_ranking.h"
#include "browser/quicknav/search_manager.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QStackedWidget;
class QThreadPool;

namespace qv {

class QuickNavResultsModel;
class QuickNavTableView;

// The quick-navigation panel: a floating window with a search field and the results below it. Each
// change of the text runs a generation of the engine; its updates are ranked and listed, at most four
// rows tall. Return or Tab opens the selected result, Escape closes the panel, Up and Down move the
// selection from the field. Leaving the panel hides it without ending the search, so coming back
// shows the same results; dismissing it ends the search cycle.
class QuickNavWindowController : public QWidget, public SearchManagerUIController {
    Q_OBJECT
public:
    // A file or folder chosen: the program opens it (a file as a shown document, a folder in the
    // browser).
    using FileOpener = std::function<void(const QString& path)>;
    // A link chosen (http, https or the program's own scheme).
    using UrlOpener = std::function<void(const QUrl& url)>;

    static constexpr int KeepTextSeconds = 300;
    static constexpr int MaxVisibleRows = 4;

    explicit QuickNavWindowController(SearchManager& engine, QWidget* parent = nullptr);
    ~QuickNavWindowController() override;

    void setFileOpener(FileOpener opener) { m_fileOpener = std::move(opener); }
    void setUrlOpener(UrlOpener opener) { m_urlOpener = std::move(opener); }

    void toggle() override;
    void present();
    void dismiss();
    // Runs a generation when the text differs from the last one searched.
    void search();
    // Opens the selected result, waiting up to half a second for a first one while generating.
    void selectResult();
    void openSearchResult(const QuickNavSearchResult& result);
    bool isPendingSearch() const;
    QList<QuickNavResultPtr> filteredItems(const QList<QuickNavResultPtr>& results, const QString& query) const;

    QLineEdit* searchField() const { return m_searchField; }
    QuickNavTableView* tableView() const { return m_tableView; }
    QLabel* noResultsLabel() const { return m_noResultsLabel; }
    QProgressBar* loader() const { return m_loader; }
    const QList<QuickNavResultPtr>& items() const;
    // The height of the results area (0 with nothing to show).
    int resultsHeight() const;
    int selectedRow() const;
    // Whether the last update was the final one of its generation.
    bool hasFinishedUpdate() const { return m_finishedUpdate; }

    // Tests: the clock of the 300-second rule.
    static void setClockForTesting(std::function<QDateTime()> clock);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void update(const QList<QuickNavResultPtr>& results, bool finished, const QString& text);
    void showRanked(
        quint64 job, const QList<QuickNavResultPtr>& ranked, qsizetype resultCount, bool finished, const QString& text);
    void layoutResults(bool showLoader);
    void selectRow(int row);
    void showContextMenu(const QPoint& at);
    void openChosen(const QuickNavSearchResult& result);
    QRect referenceFrame() const;

    SearchManager& m_engine;
    QLineEdit* m_searchField = nullptr;
    QStackedWidget* m_resultsArea = nullptr;
    QuickNavTableView* m_tableView = nullptr;
    QuickNavResultsModel* m_model = nullptr;
    QLabel* m_noResultsLabel = nullptr;
    QProgressBar* m_loader = nullptr;
    std::unique_ptr<QThreadPool> m_scoringPool;
    // One thread ranking the updates, and the number of the latest update given to it.
    std::unique_ptr<QThreadPool> m_rankingPool;
    std::shared_ptr<std::atomic<quint64>> m_latestRanking;
    quint64 m_shownRanking = 0;

    FileOpener m_fileOpener;
    UrlOpener m_urlOpener;
    std::optional<QDateTime> m_lastPresentDate;
    std::optional<QString> m_lastSearch;
    QDateTime m_lastSearchStartDate;
    QuickNavSelectionHistory m_history;
    QPointer<QWidget> m_previousWindow;
    bool m_resigningKey = false;
    bool m_finishedUpdate = false;
    QPoint m_dragOffset;
};

} // namespace qv
