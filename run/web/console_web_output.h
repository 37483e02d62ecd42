#pragma once

#include "controls/javascript_dialogs.h"
#include "run/console_state.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QAction;
class QLineEdit;
class QMenu;
class QNetworkAccessManager;
class QToolButton;
class QWidget;

namespace qv {

class Console;
class ConsoleWebView;
class UserDefaults;

// The web forms of the console: the run's HTML output shown as a page (console type 1), or injected
// into another page, a URL, custom HTML or an open HTML document (type 2, the web resource). Owns the
// web view, the web-resource controls and the web inspector control of the console's toolbar.
//
// Output pages are kept to their own folder: a page loaded from a file reads files only inside that
// folder, local pages reach no remote URL by script, local script files are embedded only from inside
// the folder and never into a remote page, and scripts named by address are fetched asynchronously, over
// http(s) or from inside the folder only. Main thread.
class ConsoleWebOutput : public QObject, public DialogWebUIDelegateAlertSuppressionDelegate {
    Q_OBJECT
public:
    explicit ConsoleWebOutput(Console& console);
    ~ConsoleWebOutput() override;

    // Made on first use, kept for the console's life.
    ConsoleWebView* webView();
    bool hasWebView() const { return m_webView; }
    QWidget* webResourceView() const { return m_webResourceView; }
    QWidget* webInspectorControl() const { return m_inspectorControl; }
    QToolButton* webInspectorSegment(int segment) const { return m_inspectorSegments[segment]; }
    QToolButton* webResourcePopUpButton() const { return m_popUpButton; }
    QMenu* webResourceMenu() const { return m_popUpMenu; }
    QMenu* htmlDocumentsMenu() const { return m_documentsMenu; }
    QLineEdit* webResourceURLTextField() const { return m_urlField; }
    QToolButton* webResourceCustomHTMLEditButton() const { return m_customHTMLButton; }

    // Shows the controls of a console type (hidden for the types that are not web types).
    void applyToolbarRules(int type);
    // The console leaves the web types: the page is emptied and its temporary file deleted.
    void leave();

    // -- Loading --
    void loadHTMLFromTextView();
    bool webViewContentLoaded() const { return m_contentLoaded; }
    QString webViewURLToDelete() const { return m_urlToDelete; }
    void deleteWebViewTempFile();
    QPointF mainFrameScrollPosition() const { return m_scrollPosition; }
    void saveWebViewScrollPositions();
    void restoreWebViewScrollPositions();
    bool resolveRelativeURLs() const { return m_resolveRelativeURLs; }
    void setMagnification(double magnification);
    // Counts finished page loads (tests wait on it).
    int finishedLoads() const { return m_finishedLoads; }

    // -- The web resource --
    int webResourceInjectionMode() const { return m_injectionMode; }
    void setWebResourceInjectionMode(int mode);
    bool webResourceInjectScriptsAtStart() const { return m_injectAtStart; }
    QString webResourceCustomHTMLString() const { return m_customHTML; }
    void setWebResourceCustomHTMLString(const QString& html) { m_customHTML = html; }
    QString webResourceFileDocumentIdentifier() const { return m_fileDocumentIdentifier; }
    void setWebResourceFileDocumentIdentifier(const QString& identifier);
    // The set-up as the console state stores it, and applied from it (but for the HTML document, which
    // setWebResourceFileDocumentIdentifier() chooses).
    ConsoleState::WebResource webResourceState() const;
    void restoreWebResourceState(const ConsoleState::WebResource& state);
    void webResourcePopUpButtonClicked(int tag);
    void webResourcePopUpButtonWillPopUp();
    // Fills the menu of the open HTML documents.
    void updateHTMLDocumentsMenu();
    void webResourceFileMenuItemClicked(const QString& identifier);
    void webResourceMenuDidClose();
    void editWebResourceCustomHTML();
    // The editor of the custom HTML, a prompt sheet unless replaced (tests answer it).
    using CustomHTMLEditor = std::function<void(const QString& html, std::function<void(const QString&)> done)>;
    void setCustomHTMLEditor(CustomHTMLEditor editor) { m_customHTMLEditor = std::move(editor); }
    // The scripts injected for output `html` in `mode` (1 to 3), fetched; `html` may be rewritten.
    void injectionScriptsForHTML(const QString& html, int mode,
        std::function<void(const QStringList& scripts, const QString& html, bool didResolve)> done);

    // -- The web inspector --
    void webInspectorSegmentedControlDidClick(int segment);
    void webInspectorPositionDidChange();
    void consolePositionChanged(int position);

    // -- Context menu --
    void webViewWillOpenMenu(QMenu* menu);
    void resolveRelativeURLsMenuItemClicked();
    void openWebViewURLInBrowser();

    // -- Alerts of live-console runs --
    bool suppressLiveRunAlerts() const { return m_suppressLiveRunAlerts; }
    bool dialogWebUIDelegateShouldSuppressAlerts(DialogWebUIDelegate*) override;
    void dialogWebUIDelegateWillDisplayAlertSuppressionCheckbox(DialogWebUIDelegate*, QCheckBox* box) override;
    void dialogWebUIDelegateAlertDidEndWithSuppressionCheckbox(DialogWebUIDelegate*, QCheckBox* box) override;
    DialogWebUIDelegate* dialogWebUIDelegate() { return &m_dialogs; }

private:
    void buildControls();
    void buildPopUp();
    UserDefaults& defaults() const;
    void runDocument();
    QAction* popUpItem(int tag) const;
    void selectPopUpItem(int tag);
    void finishLoading(QString html, bool didResolve, bool hadContent);
    void loadFinished(bool ok);
    bool decideNavigation(const QUrl& url, int type, bool isMainFrame);
    void fetchScripts(const QList<QPair<QString, QUrl>>& scripts, bool headInjection, const QString& html,
        bool pageIsRemote, const QString& folder,
        std::function<void(const QStringList& scripts, const QString& html, bool didResolve)> done, bool didResolve);

    Console& m_console;
    DialogWebUIDelegate m_dialogs;
    QPointer<ConsoleWebView> m_webView;
    QNetworkAccessManager* m_network = nullptr;

    QWidget* m_webResourceView = nullptr;
    QToolButton* m_popUpButton = nullptr;
    QMenu* m_popUpMenu = nullptr;
    QMenu* m_documentsMenu = nullptr;
    QLineEdit* m_urlField = nullptr;
    QToolButton* m_backButton = nullptr;
    QToolButton* m_forwardButton = nullptr;
    QToolButton* m_customHTMLButton = nullptr;
    QWidget* m_inspectorControl = nullptr;
    QToolButton* m_inspectorSegments[3] = {};
    CustomHTMLEditor m_customHTMLEditor;

    int m_injectionMode = 0;
    bool m_injectAtStart = false;
    QString m_customHTML;
    QString m_fileDocumentIdentifier;
    bool m_liveConsoleTemp = false;
    bool m_didSetLiveConsoleTemp = false;
    bool m_resolveRelativeURLs = false;
    QString m_urlToDelete;
    bool m_contentLoaded = false;
    QPointF m_scrollPosition;
    bool m_suppressLiveRunAlerts = false;
    bool m_didSetSuppressLiveRunAlerts = false;
    quint64 m_loadGeneration = 0;
    int m_finishedLoads = 0;
};

} // namespace qv
