/*
 * Turns the console's text into a page in an embedded web view, or runs the scripts found in that
 * text inside another page. A load starts in loadHTMLFromTextView(); when scripts are to be
 * injected it goes through injectionScriptsForHTML() and fetchScripts(), whose callback may come
 * much later, and it ends in finishLoading(). m_loadGeneration ties such a callback to the load
 * that asked for it, so a late answer cannot replace newer content. m_contentLoaded says whether a
 * page is showing, and it controls the saving of the scroll position and of the inspector
 * position. m_urlToDelete names the temporary page file, which the loading, navigation and
 * clean-up code share.
 */
#include "run/web/console_web_output.h"

#include "controls/focus_guard.h"
#include "controls/url_opening.h"
#include "foundation/string_paths.h"
#include "platform/log.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/web/console_web_file.h"
#include "run/web/console_web_view.h"
#include "run/web/html_rewrites.h"
#include "run/web/output_folder_access.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <memory>

namespace qv {

namespace {

// Holds 0, 1 or 2. Position 3, the inspector in its own window, is stored as 0 by
// webInspectorPositionDidChange().
const QString WebInspectorPositionKey = QStringLiteral("WebInspectorPosition");
const QString ResolveRelativeFileURLsKey = QStringLiteral("ResolveRelativeFileURLs");
// The engine's code for a navigation that was cancelled.
constexpr int AbortedErrorCode = -3;
constexpr int ScriptFetchTimeoutMs = 15000;

// The folder comes back without a trailing slash: "/a/b/page.html" gives "/a/b". An empty path
// gives an empty folder, which the callers read as "no folder".
QString folderOf(const QString& path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

bool isRemote(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// The command line of the desktop's default web browser, from its desktop entry; empty when unknown.
QStringList defaultBrowserCommand(const QString& url)
{
    // Asks the desktop for the id of the entry that handles https, finds that entry's file and
    // takes its Exec line apart. The call blocks the calling thread for up to three seconds; a
    // failed start, a timeout or a non-zero exit gives an empty list.
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
        { QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/https") });
    if (!query.waitForFinished(3000) || query.exitCode() != 0)
        return {};
    const QString id = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
    if (id.isEmpty() || entry.isEmpty())
        return {};
    QFile file(entry);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // An entry file can hold further groups, such as extra actions with Exec lines of their
        // own. Tracking the group header makes sure that the main entry's command is the one used.
        if (line.startsWith(u'['))
            inEntry = line == u"[Desktop Entry]";
        else if (inEntry && line.startsWith(QLatin1String("Exec="))) {
            QStringList command;
            bool placed = false;
            // The field codes for a file or URL are replaced by the URL and other two-character %
            // words are dropped. "Exec=browser --new-window %u" thus becomes the three words
            // browser, --new-window and the URL.
            for (const QString& word : QProcess::splitCommand(line.mid(5))) {
                if (word == u"%u" || word == u"%U" || word == u"%f" || word == u"%F") {
                    command << url;
                    placed = true;
                } else if (!(word.size() == 2 && word.startsWith(u'%'))) {
                    command << word;
                }
            }
            // A command without a place for the URL gets it as its last argument.
            if (!placed)
                command << url;
            return command;
        }
    }
    return {};
}

} // namespace

ConsoleWebOutput::ConsoleWebOutput(Console& console)
    : m_console(console)
{
    m_dialogs.setAlertSuppressionDelegate(this);
    m_resolveRelativeURLs = defaults().boolForKey(ResolveRelativeFileURLsKey);
    buildControls();
    setWebResourceInjectionMode(0);
}

// The dialogs are told to forget this object before the view goes, so nothing that happens while
// the view is destroyed calls back into it. The view was given a pointer to m_dialogs, so it has
// to be gone before the members are destroyed. If something else has already deleted the view, the
// QPointer is null and the delete does nothing.
ConsoleWebOutput::~ConsoleWebOutput()
{
    deleteWebViewTempFile();
    m_dialogs.setAlertSuppressionDelegate(nullptr);
    delete m_webView.data();
}

UserDefaults& ConsoleWebOutput::defaults() const
{
    return m_console.defaults();
}

// Builds the view and connects it to this object. The QPointer turns null if the view is destroyed
// from outside, and the next call then makes a new one with all its connections.
ConsoleWebView* ConsoleWebOutput::webView()
{
    if (m_webView)
        return m_webView;
    m_webView = new ConsoleWebView(&m_dialogs, m_console.consoleView());
    ConsoleWebPage* page = m_webView->page();
    page->setNavigationHandler([this](const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) {
        return decideNavigation(url, int(type), isMainFrame);
    });
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        // The scroll position is put back after each successful load, so a rerun of the same
        // output stays where the user was reading. Failed loads count as finished too, including
        // cancelled ones.
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
            restoreWebViewScrollPositions();
            ++m_finishedLoads;
        } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
            // A cancelled navigation keeps the file, because the console may still be using it. A
            // real failure deletes it, and only if the failed address is that very file.
            if (info.errorCode() != AbortedErrorCode && info.url() == QUrl::fromLocalFile(m_urlToDelete))
                deleteWebViewTempFile();
            ++m_finishedLoads;
        }
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        if (!m_webView)
            return;
        // The injected scripts are removed first, or they would run again in the grey page that
        // stands in for the crashed one.
        m_webView->page()->scripts().clear();
        m_webView->page()->setHtml(QStringLiteral("<body style=\"background: gray; margin: 0;\">"));
    });
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        // In mode 1 the field follows the page as the user navigates. Blank pages are ignored so
        // that emptying the view does not wipe the address the user typed.
        if (m_injectionMode == 1 && !url.isEmpty() && url.toString() != u"about:blank")
            m_urlField->setText(url.toString(QUrl::FullyEncoded));
    });
    connect(
        m_webView, &ConsoleWebView::webInspectorPositionDidChange, this, [this] { webInspectorPositionDidChange(); });
    m_webView->setMenuHandler([this](QMenu* menu) { webViewWillOpenMenu(menu); });
    // A page that loads never takes the focus from the text: not the inspector, and not the output of a
    // live console, which reloads as the user types. A click still focuses them.
    new FocusGuard(m_webView, [this](QWidget* previous, QWidget* next) {
        // The guard concerns focus taken from an editor; moves that start in another widget are
        // let through.
        if (!previous->inherits("qv::Editor"))
            return false;
        const QWebEngineView* inspector = m_webView->webInspectorView();
        // The focus may be going to a child widget inside the inspector, so descendants are
        // checked as well as the inspector itself.
        if (inspector && (next == inspector || inspector->isAncestorOf(next)))
            return true;
        const ConsoleRunnerLink* runner = m_console.runner();
        return runner && runner->isLiveConsoleRun();
    });
    connect(m_backButton, &QToolButton::clicked, page, [page] { page->triggerAction(QWebEnginePage::Back); });
    connect(m_forwardButton, &QToolButton::clicked, page, [page] { page->triggerAction(QWebEnginePage::Forward); });
    m_webView->view()->setZoomFactor(m_console.webViewMagnification());
    return m_webView;
}

void ConsoleWebOutput::setMagnification(double magnification)
{
    // Without a view there is nothing to keep here: webView() asks the console for its
    // magnification when it makes one.
    if (m_webView)
        m_webView->view()->setZoomFactor(magnification);
}

void ConsoleWebOutput::leave()
{
    if (m_webView) {
        m_webView->hide();
        // This has to run while m_contentLoaded is still true, since saving does nothing without
        // content. The flag is therefore cleared further down.
        saveWebViewScrollPositions();
        // Makes script fetches that are still under way stale, so their callback does not fill the
        // page that is being emptied.
        ++m_loadGeneration;
        m_webView->page()->setHtml(QString());
        m_webView->setWebInspectorPosition(0);
    }
    m_contentLoaded = false;
    deleteWebViewTempFile();
}

// ---- Loading

void ConsoleWebOutput::loadHTMLFromTextView()
{
    // The entry point for showing output. It builds the page from the console's current text and
    // leaves the rest to finishLoading(), either directly or from the callback that receives the
    // injected scripts.
    ConsoleWebView* view = webView();
    ConsoleRunnerLink* runner = m_console.runner();
    // A normal run starts with dialogs allowed again. Live runs follow each other as the user
    // types, so they keep the choice made earlier.
    if (!runner || !runner->lastRunWasLiveConsoleRun())
        m_dialogs.resetSuppressDialogs();
    const QString text = m_console.string();
    if (text.isEmpty()) {
        // Empty text empties the page once; further calls find m_contentLoaded false and leave the
        // page alone. The new generation also drops a fetch begun for the earlier text.
        if (m_contentLoaded) {
            ++m_loadGeneration;
            view->page()->setHtml(QString());
            m_contentLoaded = false;
        }
        return;
    }
    // The position is asked for before the old page is replaced. The old injected scripts are
    // cleared next, since the page would otherwise keep them and run them along with the new ones.
    saveWebViewScrollPositions();
    view->profile()->clearHttpCache();
    view->page()->scripts().clear();
    // Remembered now because finishLoading() sets m_contentLoaded to true, and it needs to know
    // whether this is the first content after an empty page.
    const bool hadContent = m_contentLoaded;
    const quint64 generation = ++m_loadGeneration;
    if (m_console.consoleType() == ConsoleTypeWebResource) {
        if (m_injectionMode == 3)
            setWebResourceFileDocumentIdentifier(m_fileDocumentIdentifier);
        if (m_injectionMode != 0) {
            QPointer<ConsoleWebOutput> self(this);
            // The callback runs before this call returns when no script has to come over the
            // network, and otherwise after the last reply.
            injectionScriptsForHTML(text, m_injectionMode,
                [self, generation, hadContent](const QStringList& scripts, const QString& html, bool didResolve) {
                    // If load 4 is still fetching when load 5 starts, its callback finds
                    // generation 4 against 5 and stops. The first two tests cover a console or a
                    // view that was destroyed in the meantime.
                    if (!self || !self->m_webView || generation != self->m_loadGeneration)
                        return;
                    QWebEnginePage* page = self->m_webView->page();
                    for (const QString& source : scripts) {
                        QWebEngineScript script;
                        script.setSourceCode(source);
                        // The scripts run either before the page's own content exists or once its
                        // DOM is ready. The main world lets them see the page's own variables and
                        // functions, and frames inside the page are left out.
                        script.setInjectionPoint(self->m_injectAtStart ? QWebEngineScript::DocumentCreation
                                                                       : QWebEngineScript::DocumentReady);
                        script.setWorldId(QWebEngineScript::MainWorld);
                        script.setRunsOnSubFrames(false);
                        page->scripts().insert(script);
                    }
                    // In modes 1 to 3 the output supplies the scripts, and the page comes from the
                    // URL field, the custom HTML or an open document.
                    QString h = html;
                    switch (self->m_injectionMode) {
                    case 1: {
                        const QUrl url(stringByAddingMissingURLScheme(self->m_urlField->text().trimmed()));
                        if (url.isValid() && (url.isLocalFile() || !url.host().isEmpty())) {
                            // Set before the load starts, so that the folder already applies to
                            // the page's first request.
                            self->m_webView->interceptor()->setAllowedFolder(
                                url.isLocalFile() ? folderOf(url.toLocalFile()) : QString());
                            page->load(url);
                            // The null string tells finishLoading() that a page is already
                            // loading. An empty string that is not null would be loaded as a page.
                            self->finishLoading(QString(), true, hadContent);
                            return;
                        }
                        // After the warning the switch is left with the output's own HTML still in
                        // h, so that is what the view shows.
                        auto* alert = new QMessageBox(QMessageBox::Warning, tr("Invalid URL"),
                            tr("The URL you provided is not valid."), QMessageBox::Ok, self->m_webView->window());
                        alert->setAttribute(Qt::WA_DeleteOnClose);
                        alert->open();
                        break;
                    }
                    case 2:
                        h = self->m_customHTML;
                        break;
                    case 3: {
                        ConsoleDocument* document = self->m_console.document();
                        h = document ? document->textOfOpenDocument(self->m_fileDocumentIdentifier).value_or(QString())
                                     : QString();
                        break;
                    }
                    default:
                        break;
                    }
                    self->finishLoading(h, didResolve, hadContent);
                });
            return;
        }
        if (!m_injectAtStart) {
            // Mode 0 shows the output itself, so no scripts are injected. Deferring its script
            // tags is this mode's counterpart to running injected scripts at document ready.
            finishLoading(addDeferToScriptTagsInHTMLString(text), false, hadContent);
            return;
        }
    }
    finishLoading(text, false, hadContent);
}

void ConsoleWebOutput::finishLoading(QString html, bool didResolve, bool hadContent)
{
    ConsoleWebView* view = webView();
    // A null text: the page is already loading (a URL); only the inspector is left to do.
    if (!html.isNull()) {
        // The old file is removed before a new one is made. Doing it later would lose the old path
        // once m_urlToDelete is overwritten, or delete the new file if both had the same path.
        deleteWebViewTempFile();
        ConsoleDocument* document = m_console.document();
        ConsoleRunnerLink* runner = m_console.runner();
        const QString documentPath = document ? document->filePath() : QString();
        ConsoleWebFile::Result file;
        if (document) {
            ConsoleWebFile::Options options;
            options.resolveRelativeURLs = m_resolveRelativeURLs;
            options.stealth = runner && runner->isLiveConsoleRun();
            options.encoding = runner ? runner->encoding() : QStringConverter::Utf8;
            file = ConsoleWebFile::webFileWithString(html, *document, options);
        }
        if (!file.path.isEmpty()) {
            // The document's own file can be the page that is shown. It must not be recorded here,
            // because whatever m_urlToDelete names gets deleted.
            if (!file.isDocumentFile)
                m_urlToDelete = file.path;
            view->interceptor()->setAllowedFolder(folderOf(file.path));
            view->page()->load(QUrl::fromLocalFile(file.path));
        } else {
            // Without a page file the HTML goes straight to the view. Relative addresses are
            // rewritten unless injectionScriptsForHTML() has already done so.
            const QString folder = folderOf(documentPath);
            // The trailing slash matters when URLs are resolved: against "/a/b/" the name "x.png"
            // becomes "/a/b/x.png", but against "/a/b" it becomes "/a/x.png".
            if (m_resolveRelativeURLs && !didResolve && !folder.isEmpty())
                html = stringByResolvingRelativeURLsInString(html, QUrl::fromLocalFile(folder + u'/'));
            view->interceptor()->setAllowedFolder(folder);
            view->page()->setHtml(html, documentPath.isEmpty() ? QUrl() : QUrl::fromLocalFile(documentPath));
        }
    }
    // The saved inspector position is applied when content first appears, not on each reload, so a
    // change the user makes in between stands. The timer lets the current call finish first.
    if (!hadContent) {
        QPointer<ConsoleWebOutput> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_webView)
                self->m_webView->setWebInspectorPosition(int(self->defaults().integerForKey(WebInspectorPositionKey)));
        });
    }
    m_contentLoaded = true;
}

void ConsoleWebOutput::deleteWebViewTempFile()
{
    // The path stays in m_urlToDelete after the file is gone. decideNavigation() needs it to
    // recognise a reload or a history step that leads to the deleted file, and a second call here
    // simply finds no file.
    if (!m_urlToDelete.isEmpty() && QFileInfo::exists(m_urlToDelete))
        QFile::remove(m_urlToDelete);
}

bool ConsoleWebOutput::decideNavigation(const QUrl& url, int type, bool isMainFrame)
{
    // The console's own loads are "typed"; a link, a reload or history that leads to the temporary file
    // gets a page built from the console's text instead of a stale or deleted file.
    if (type == QWebEnginePage::NavigationTypeTyped || !isMainFrame || m_urlToDelete.isEmpty()
        || url != QUrl::fromLocalFile(m_urlToDelete))
        return true;
    // The navigation is refused first and the new load starts from the event loop, not from inside
    // the engine's navigation callback.
    QPointer<ConsoleWebOutput> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->loadHTMLFromTextView();
    });
    return false;
}

void ConsoleWebOutput::saveWebViewScrollPositions()
{
    // An emptied page would answer 0, 0 and overwrite the position worth keeping.
    if (!m_contentLoaded || !m_webView)
        return;
    QPointer<ConsoleWebOutput> self(this);
    // The answer arrives later, hence the guarded pointer. An answer that is not a pair of numbers
    // leaves the last saved position as it is.
    m_webView->page()->runJavaScript(
        QStringLiteral("[window.scrollX, window.scrollY]"), [self](const QVariant& answer) {
            if (!self)
                return;
            if (answer.typeId() == QMetaType::QVariantList) {
                const QVariantList point = answer.toList();
                bool x = false;
                bool y = false;
                if (point.size() == 2) {
                    const double px = point[0].toDouble(&x);
                    const double py = point[1].toDouble(&y);
                    if (x && y)
                        self->m_scrollPosition = QPointF(px, py);
                }
            } else if (answer.typeId() == QMetaType::QString) {
                // "{x, y}"
                QString text = answer.toString();
                // "{12, 340}" becomes "12, 340", which splits into the numbers 12 and 340.
                text.remove(u'{').remove(u'}');
                const QStringList parts = text.split(u',');
                bool x = false;
                bool y = false;
                if (parts.size() == 2) {
                    const double px = parts[0].trimmed().toDouble(&x);
                    const double py = parts[1].trimmed().toDouble(&y);
                    if (x && y)
                        self->m_scrollPosition = QPointF(px, py);
                }
            }
        });
}

void ConsoleWebOutput::restoreWebViewScrollPositions()
{
    // Fractions are rounded by the format, so a saved 340.6 scrolls to 341. Before anything was
    // saved the position is 0, 0, the top of the page.
    if (m_webView)
        m_webView->page()->runJavaScript(
            QString::asprintf("window.scroll(%0.0f, %0.0f)", m_scrollPosition.x(), m_scrollPosition.y()));
}

// ---- Injection scripts

void ConsoleWebOutput::injectionScriptsForHTML(const QString& html, int mode,
    std::function<void(const QStringList& scripts, const QString& html, bool didResolve)> done)
{
    // Rewrites the output for its target page, works out which scripts it contains and hands them
    // to fetchScripts(), which calls `done` when their texts are ready.
    QString h = html;
    bool didResolve = false;
    ConsoleDocument* document = m_console.document();
    const auto webFileFolder = [&] {
        if (!document)
            return QString();
        ConsoleWebFile::Options options;
        // Only the folder of the page file is wanted here, so the file is asked for with writing
        // and comparing turned off.
        options.write = false;
        options.compare = false;
        return folderOf(ConsoleWebFile::webFileWithString(h, *document, options).path);
    };
    const QString folder = webFileFolder();
    const QUrl pageURL(stringByAddingMissingURLScheme(m_urlField->text().trimmed()));
    // In mode 1 an address that is not a local file counts as remote, even an empty or malformed
    // one. Modes 2 and 3 show local content and are never remote.
    const bool pageIsRemote = mode == 1 && !pageURL.isLocalFile();
    if (mode == 1) {
        // Resolving comes first: it turns relative sources into file URLs, which the base64 step
        // below can then embed.
        if (!folder.isEmpty())
            h = stringByResolvingRelativeURLsInString(h, QUrl::fromLocalFile(folder + u'/'));
        // Stops finishLoading() from rewriting the same HTML a second time.
        didResolve = true;
        // Local files never go into a remote page.
        if (!pageIsRemote)
            h = stringByConvertingSrcFileURLsToBase64(h, folder);
    }
    // The plan is made from the rewritten HTML, so the script sources it lists are already
    // resolved.
    const InjectionPlan plan = injectionPlanForHTML(h, folder);
    QList<QPair<QString, QUrl>> scripts;
    for (const InjectionPlan::Script& script : plan.scripts)
        scripts.append({ script.text, script.source });
    fetchScripts(scripts, plan.headInjection, h, pageIsRemote, folder, std::move(done), didResolve);
}

void ConsoleWebOutput::fetchScripts(const QList<QPair<QString, QUrl>>& scripts, bool headInjection, const QString& html,
    bool pageIsRemote, const QString& folder,
    std::function<void(const QStringList& scripts, const QString& html, bool didResolve)> done, bool didResolve)
{
    // The state shared by the loop below and the network replies. Each reply's handler holds a
    // reference, so it lives until the last one has finished.
    struct Fetch {
        // One slot for each script, in page order. Replies may arrive in any order, but each fills
        // its own slot, so the scripts still run in the order of the HTML.
        QStringList texts;
        // The starting 1 stands for the loop itself, so a fast reply cannot finish the job while
        // scripts are still being added. With two remote scripts the count rises to 3, the loop's
        // end makes it 2, and the replies bring it to 0.
        int pending = 1;
        bool headInjection = false;
        QString html;
        bool didResolve = false;
        std::function<void(const QStringList&, const QString&, bool)> done;
        void finishOne()
        {
            if (--pending > 0)
                return;
            QStringList result;
            // A script that failed left its slot empty and is skipped; the others are still
            // injected.
            for (const QString& text : texts)
                if (!text.isEmpty())
                    result.append(text);
            // The head injection goes last, after the output's own scripts.
            if (headInjection)
                result.append(headInjectionScript(html));
            done(result, html, didResolve);
        }
    };
    auto fetch = std::make_shared<Fetch>();
    fetch->headInjection = headInjection;
    fetch->html = html;
    fetch->didResolve = didResolve;
    fetch->done = std::move(done);
    fetch->texts.resize(scripts.size());
    const auto failed = [](const QUrl& url, const QString& error) {
        qCWarning(QuorvelLog).noquote() << QStringLiteral(
            "Console Error: Failed to load script src with URL %1. Error: %2")
                                               .arg(url.toString(), error);
    };
    for (qsizetype i = 0; i < scripts.size(); ++i) {
        const auto& [text, source] = scripts[i];
        // A script without a usable source address is an inline one, and its text is taken as it
        // is.
        if (!source.isValid() || source.isEmpty()) {
            fetch->texts[i] = text;
            continue;
        }
        if (source.isLocalFile()) {
            const QString path = source.toLocalFile();
            // A page from the network must not receive the contents of local files, and a local
            // page receives them only from the output's folder. A refused file is logged and the
            // loop goes on to the next script.
            if (pageIsRemote || !isInsideOutputFolder(path, folder)) {
                failed(source, QStringLiteral("the file lies outside the output's folder"));
                continue;
            }
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                failed(source, file.errorString());
                continue;
            }
            fetch->texts[i] = QString::fromUtf8(file.readAll());
            continue;
        }
        if (!isRemote(source)) {
            failed(source, QStringLiteral("only http and https addresses are fetched"));
            continue;
        }
        // Made for the first remote script and reused afterwards. A transfer that stalls for 15000
        // ms, or 15 seconds, is ended, so a silent server cannot hold up the page for good.
        // Redirects from https down to http are not followed.
        if (!m_network) {
            m_network = new QNetworkAccessManager(this);
            m_network->setTransferTimeout(ScriptFetchTimeoutMs);
            m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        }
        // Counted before the request is made, so that finishOne() cannot reach zero while this
        // reply is outstanding.
        ++fetch->pending;
        QNetworkReply* reply = m_network->get(QNetworkRequest(source));
        connect(reply, &QNetworkReply::finished, this, [reply, fetch, i, failed] {
            reply->deleteLater();
            const QUrl finalURL = reply->url();
            // The address is checked again because redirects may have changed it since the
            // request.
            if (reply->error() != QNetworkReply::NoError || !isRemote(finalURL))
                failed(reply->request().url(), reply->errorString());
            else
                fetch->texts[i] = QString::fromUtf8(reply->readAll());
            fetch->finishOne();
        });
    }
    // Gives back the loop's own count. If nothing was requested from the network, `done` is called
    // right here.
    fetch->finishOne();
}

// ---- The web inspector

void ConsoleWebOutput::webInspectorSegmentedControlDidClick(int segment)
{
    // The buttons are cleared and then set again by webInspectorPositionDidChange(), so they show
    // where the inspector really is and not what was clicked. Clicking the segment of the current
    // docked position closes the inspector: at position 2, segment 2 leads to 0.
    for (QToolButton* button : m_inspectorSegments)
        button->setChecked(false);
    ConsoleWebView* view = webView();
    const int position = view->webInspectorPosition();
    switch (segment) {
    case 1:
        view->setWebInspectorPosition(position == 1 ? 0 : 1);
        break;
    case 2:
        view->setWebInspectorPosition(position == 2 ? 0 : 2);
        break;
    case 0:
        // Segment 0 stands for the separate window, position 3. A click closes that window if it
        // is active; if it is merely open behind others, the click brings it forward instead.
        if (position == 3) {
            QWidget* window = view->webInspectorWindow();
            if (window && window->isActiveWindow()) {
                view->setWebInspectorPosition(0);
            } else if (window) {
                window->raise();
                window->activateWindow();
                m_inspectorSegments[0]->setChecked(true);
            }
        } else {
            view->setWebInspectorPosition(3);
        }
        break;
    default:
        break;
    }
    webInspectorPositionDidChange();
}

void ConsoleWebOutput::webInspectorPositionDidChange()
{
    if (!m_webView)
        return;
    const bool open = m_webView->webInspectorView();
    const int position = m_webView->webInspectorPosition();
    // Segment 0 belongs to position 3, while segments 1 and 2 share their numbers with the
    // positions.
    m_inspectorSegments[0]->setChecked(open && position == 3);
    m_inspectorSegments[1]->setChecked(open && position == 1);
    m_inspectorSegments[2]->setChecked(open && position == 2);
    // Changes made while no content is loaded are not saved. A separate window is saved as 0, so
    // it does not open by itself with the next output.
    if (m_contentLoaded)
        defaults().setObject(position == 3 ? 0 : position, WebInspectorPositionKey);
}

void ConsoleWebOutput::consolePositionChanged(int position)
{
    if (!m_webView)
        return;
    // Swaps the docked inspector between positions 1 and 2 when the console's position calls for
    // it: 2 becomes 1 for console position 1, and 1 becomes 2 for console position 0. A closed
    // inspector or one in its own window is left alone.
    const int inspector = m_webView->webInspectorPosition();
    if (inspector == 2 && position == 1)
        m_webView->setWebInspectorPosition(1);
    else if (inspector == 1 && position == 0)
        m_webView->setWebInspectorPosition(2);
}

// ---- Context menu

void ConsoleWebOutput::webViewWillOpenMenu(QMenu* menu)
{
    // Takes the engine's items out, drops the unwanted ones, adds the console's own and puts the
    // result back. Removing an action from a menu does not delete it, so the same actions can be
    // added again.
    QList<QAction*> items = menu->actions();
    for (QAction* item : items)
        menu->removeAction(item);
    items.removeIf([](QAction* item) {
        // The mnemonic marker is stripped first, as it could stand anywhere in the title and break
        // the comparison.
        const QString title = item->text().remove(u'&');
        return title.endsWith(QLatin1String("New Window"), Qt::CaseInsensitive)
            || title.startsWith(QLatin1String("Download"), Qt::CaseInsensitive);
    });
    QWebEnginePage* page = m_webView->page();
    const QUrl url = page->url();
    const QString scheme = url.scheme().toLower();
    // A link under the pointer has its own items.
    const bool onLink = items.contains(page->action(QWebEnginePage::CopyLinkToClipboard));
    if (!onLink && (scheme == u"http" || scheme == u"https" || scheme == u"file")) {
        auto* open = new QAction(tr("Open in Browser"), menu);
        connect(open, &QAction::triggered, this, [this] { openWebViewURLInBrowser(); });
        items.prepend(open);
    }
    // The console's items go right after the first separator, or at the top if there is none. With
    // a separator at index 2 they start at index 3, and `at` moves on with each insertion to keep
    // their order.
    qsizetype at = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i]->isSeparator()) {
            at = i + 1;
            break;
        }
    }
    if (url.isLocalFile()) {
        auto* resolve = new QAction(tr("Resolve Relative URLs"), menu);
        resolve->setCheckable(true);
        resolve->setChecked(m_resolveRelativeURLs);
        connect(resolve, &QAction::triggered, this, [this] { resolveRelativeURLsMenuItemClicked(); });
        items.insert(at++, resolve);
    }
    const auto separator = [menu] {
        auto* item = new QAction(menu);
        item->setSeparator(true);
        return item;
    };
    items.insert(at++, separator());
    for (QAction* option : m_console.consoleOptionsMenuItems(menu))
        items.insert(at++, option);
    items.insert(at, separator());
    QList<QAction*> kept;
    for (QAction* item : items) {
        // The groups put together above can leave a separator at the top or two in a row. Such a
        // separator is dropped here.
        if (item->isSeparator() && (kept.isEmpty() || kept.back()->isSeparator()))
            continue;
        kept.append(item);
    }
    menu->addActions(kept);
}

void ConsoleWebOutput::resolveRelativeURLsMenuItemClicked()
{
    m_resolveRelativeURLs = !m_resolveRelativeURLs;
    defaults().setObject(m_resolveRelativeURLs, ResolveRelativeFileURLsKey);
    // Reloading the temporary page is caught by decideNavigation(), which builds the page again
    // from the console's text, and that is where the new setting takes effect.
    if (m_webView)
        m_webView->page()->triggerAction(QWebEnginePage::Reload);
}

void ConsoleWebOutput::openWebViewURLInBrowser()
{
    const QUrl url = m_webView ? m_webView->url() : QUrl();
    if (url.isEmpty()) {
        QApplication::beep();
        return;
    }
    if (isRemote(url)) {
        openUrl(url);
        return;
    }
    // A page file goes to the browser the desktop uses for web addresses, never to a file's opener.
    QStringList command = defaultBrowserCommand(url.toString(QUrl::FullyEncoded));
    // An empty command is caught before takeFirst(), which needs at least one element. takeFirst()
    // removes the program from the list, and what remains are its arguments.
    if (command.isEmpty() || !QProcess::startDetached(command.takeFirst(), command))
        QApplication::beep();
}

// ---- Alerts of live-console runs

bool ConsoleWebOutput::dialogWebUIDelegateShouldSuppressAlerts(DialogWebUIDelegate*)
{
    // Alerts are suppressed for live runs alone; after a normal run the saved choice is ignored
    // but not forgotten.
    ConsoleRunnerLink* runner = m_console.runner();
    return runner && runner->lastRunWasLiveConsoleRun() && m_suppressLiveRunAlerts;
}

void ConsoleWebOutput::dialogWebUIDelegateWillDisplayAlertSuppressionCheckbox(DialogWebUIDelegate*, QCheckBox* box)
{
    ConsoleRunnerLink* runner = m_console.runner();
    if (!runner || !runner->lastRunWasLiveConsoleRun() || !box)
        return;
    // The first time the box is shown for a live run it starts out ticked. After that it shows the
    // user's last answer, which the method below records when the alert closes.
    if (!m_didSetSuppressLiveRunAlerts) {
        m_suppressLiveRunAlerts = true;
        m_didSetSuppressLiveRunAlerts = true;
    }
    box->setChecked(m_suppressLiveRunAlerts);
    box->setText(tr("Prevent further dialogs during live updates"));
}

void ConsoleWebOutput::dialogWebUIDelegateAlertDidEndWithSuppressionCheckbox(DialogWebUIDelegate*, QCheckBox* box)
{
    ConsoleRunnerLink* runner = m_console.runner();
    if (runner && runner->lastRunWasLiveConsoleRun() && box)
        m_suppressLiveRunAlerts = box->isChecked();
}

} // namespace qv
