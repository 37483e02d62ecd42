#include "app/after_first_paint.h"
#include "app/app_delegate.h"
#include "app/application.h"
#include "app/crash_log_collector.h"
#include "app/document_layer.h"
#include "app/editor_key_equivalents.h"
#include "app/keyboard_preferences.h"
#include "app/main_menu.h"
#include "app/message_service.h"
#include "app/migration_controller.h"
#include "app/preferences_panes.h"
#include "app/server_messages.h"
#include "app/single_instance.h"
#include "app/termination.h"
#include "controls/url_opening.h"
#include "keybindings/command_registry.h"
#include "keybindings/editor_commands.h"
#include "keybindings/key_bindings.h"
#include "keybindings/scripting/editor_scripting.h"
#include "languages/language_controller.h"
#include "languages/template_controller.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"
#include "syntax/grammar/grammar_controller.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

void installKeyBindings(qv::MainMenu& menu)
{
    qv::KeyBindings& bindings = qv::KeyBindings::shared();
    bindings.menuPaths().setMainMenu(menu.rootMenu());
    for (int tab = 1; tab <= 10; ++tab)
        bindings.registry().registerSelector(QStringLiteral("selectTab%1:").arg(tab), qv::CommandOption::Bindable);
    qv::EditorCommands::registerWith(bindings);
    // The editors' scripting vocabulary for compound commands.
    qv::EditorScripting::install(bindings);
    // The keys the editors name in their labels.
    qv::installEditorKeyEquivalents(bindings);
    bindings.installInApplication();
    // Once the first window has painted: command names in compound-command code are marked.
    qv::runAfterFirstPaint([] { qv::installCompoundCommandGrammarInjection(); });
}

QList<QVariantMap> languageEntries()
{
    QList<QVariantMap> entries;
    for (const qv::LanguageRef& language : qv::LanguageController::shared().languages()) {
        if (!language)
            continue;
        entries.append({ { QStringLiteral("Name"), language->name() }, { QStringLiteral("uuid"), language->uuid() },
            { QStringLiteral("FileExtensions"), language->fileExtensions() },
            { QStringLiteral("Enabled"), language->isEnabled() } });
    }
    return entries;
}

void fillTemplateMenu(QMenu* menu)
{
    menu->clear();
    qv::TemplateController& templates = qv::TemplateController::shared();
    std::unique_ptr<QMenu> fresh = templates.templateMenu(
        [&templates](const QVariant& reference) { templates.templateMenuItemClicked(reference); });
    for (QAction* item : fresh->actions()) {
        fresh->removeAction(item);
        item->setParent(menu);
        menu->addAction(item);
    }
}

// For the start-up benchmarks: ends the program after the first paint of any widget, and tells on its
// standard error when it painted and when it began to quit (monotonic nanoseconds).
class QuitAfterFirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            std::fprintf(stderr, "qv-first-paint %lld\n", QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs());
            QTimer::singleShot(0, QCoreApplication::instance(), [] {
                std::fprintf(stderr, "qv-quit %lld\n", QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs());
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

// For the second-start benchmark: after each handed-over command line was handled, the next paint
// (of the window showing the file) writes "shown" on the standard output.
class ReportPaintAfterHandover : public QObject {
public:
    void arm() { m_armed = true; }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_armed) {
            m_armed = false;
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_armed = false;
};

} // namespace

int main(int argc, char** argv)
{
    qv::Termination::installSignalHandlers();
    qv::Application app(argc, argv);

    // One program per user: a later start hands its command line to the running one and ends.
    const qv::SingleInstance::Request request { app.arguments().mid(1), QDir::currentPath() };
    qv::SingleInstance instance(qv::SingleInstance::defaultServerPath());
    if (qv::SingleInstance::handOver(instance.serverPath(), request))
        return 0;
    if (!instance.listen() && qv::SingleInstance::handOver(instance.serverPath(), request))
        return 0;

    qv::Termination::connectSignalsToApplication();

    qv::AppDelegate delegate(qv::UserDefaults::standard());
    app.setDelegate(&delegate);
    // Data of older builds is brought up to date by whichever comes first: the launch or the language store.
    qv::MigrationController migration(qv::UserDefaults::standard(), qv::MigrationController::standardLocations(),
        qv::MigrationController::bundleBuild());
    delegate.setMigration(&migration);
    qv::LanguageController::setBeforeSharedCreation([&migration] { migration.migrate(); });
    delegate.setKeyBindingsInstaller([&delegate] { installKeyBindings(delegate.mainMenu()); });
    delegate.setLanguagesSource(languageEntries);
    delegate.setPreferencesWindowFactory([&delegate](const QList<qv::PreferencesWindow::Pane>& panes) {
        return std::make_unique<qv::ProgramPreferencesWindow>(panes, qv::PreferencePaneSources::forProgram(delegate));
    });
    delegate.setWelcomeDocumentOpener([](const QVariantMap& reference) {
        qv::TemplateController::shared().newUntitledDocumentWithTemplateContainingUUID(reference);
    });
    QObject::connect(&delegate, &qv::AppDelegate::templateMenuNeedsUpdate, &delegate, fillTemplateMenu);
    QObject::connect(
        &app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });
    delegate.setGrammarFileTypesSource([] {
        qv::GrammarController& grammars = qv::GrammarController::sharedInstance();
        QList<QStringList> lists;
        const QString key = QStringLiteral("fileTypes");
        for (const qv::GrammarPtr& grammar : grammars.grammars())
            if (grammar)
                lists.append(grammar->value(key).toStringList());
        for (const QVariantMap& info : grammars.unloadedGrammars())
            lists.append(info.value(key).toStringList());
        return lists;
    });
    delegate.setExtensionClaim([](const QString& extension, const QString& path) {
        return !qv::GrammarController::sharedInstance().grammarNamesForFileExtension(extension, path).isEmpty()
            || !qv::LanguageController::shared().languageUUIDForFileExtension(extension).isEmpty();
    });
    auto documents = std::make_unique<qv::DocumentLayer>(delegate);
    app.setTerminationReview(
        [&documents](std::function<void(bool)> reply) { documents->reviewForQuit(std::move(reply)); });
    app.finishLaunching();
    qv::installThemesPaneProvider(delegate, qv::ColorController::shared());

    // The message service is off until a service is set: then crash reports are offered for upload,
    // messages are asked for (not at the first start) and the beta check primes its cache.
    qv::UserDefaults& defaults = qv::UserDefaults::standard();
    qv::MessageService messageService(defaults);
    qv::CrashLogCollector crashLogs(defaults, messageService, qv::CrashLogCollector::runningBundle());
    crashLogs.findAndReportCrashLogs();
    qv::ServerMessages serverMessages(defaults, messageService, QCoreApplication::applicationVersion());
    serverMessages.checkIfIsBetaRelease(10000, [](int) {});
    if (const qint64 launches = defaults.integerForKey(QStringLiteral("launches")); launches > 1)
        serverMessages.requestMessage(launches);

    // Links and files opened from inside, from the desktop and from later starts.
    qv::UrlOpening::setLocalOpener([&delegate](const QUrl& url) {
        if (url.scheme() == qv::ApplicationUrlScheme)
            delegate.handleUrl(url, qv::UrlHandler::Source::Inside);
        else if (url.isLocalFile())
            delegate.openArguments({ url.toString(QUrl::FullyEncoded) }, QDir::currentPath());
        else
            return false;
        return true;
    });
    qv::UrlOpening::installSchemeHandler();
    ReportPaintAfterHandover reportPaintAfterHandover;
    const bool reportPaints = qEnvironmentVariableIsSet("QV_REPORT_PAINT_AFTER_HANDOVER");
    if (reportPaints)
        app.installEventFilter(&reportPaintAfterHandover);
    QObject::connect(&instance, &qv::SingleInstance::requestReceived, &delegate,
        [&delegate, &reportPaintAfterHandover, reportPaints](const qv::SingleInstance::Request& handed) {
            delegate.openArguments(handed.arguments, handed.workingDirectory);
            if (reportPaints)
                reportPaintAfterHandover.arm();
        });

    QuitAfterFirstPaint quitAfterFirstPaint;
    if (qEnvironmentVariableIsSet("QV_QUIT_AFTER_FIRST_PAINT"))
        app.installEventFilter(&quitAfterFirstPaint);
    // Files and links of the command line first; then the last session comes back, and an untitled
    // document is made when no window is open.
    if (!request.arguments.isEmpty())
        delegate.openArguments(request.arguments, request.workingDirectory);
    documents->openPaths({});
    const int result = app.exec();
    documents.reset();
    app.setDelegate(nullptr);
    return result;
}
