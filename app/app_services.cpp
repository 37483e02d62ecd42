/*
 * Builds the shared controllers, runs the installers and opens the first windows. Control goes
 * from the constructor to launchProgram and then to openAtLaunch, which relies on what the
 * installers placed in the services.
 */
#include "app/app_services.h"

#include "app/application.h"
#include "app/crash_log_collector.h"
#include "app/docs_module.h"
#include "app/document_layer.h"
#include "app/message_service.h"
#include "app/server_messages.h"
#include "browser/quicknav/search_manager.h"
#include "find/project/project_search.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>

namespace qv {

AppServices::AppServices(Application& application)
    : application(application)
    , delegate(UserDefaults::standard())
    , migration(UserDefaults::standard(), MigrationController::standardLocations(), MigrationController::bundleBuild())
{
    application.setDelegate(&delegate);
    delegate.setMigration(&migration);
    // With the delegate as context object, the connection ends when the delegate is destroyed.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
        [this] { delegate.applicationWillTerminate(); });
}

AppServices::~AppServices()
{
    // Goes before the documents, because it searches their unsaved text.
    projectSearch.reset();
    // The documents close before the delegate they report to.
    documents.reset();
    // The delegate is a member and dies right after this body, while the application lives on and
    // would keep a dangling pointer.
    application.setDelegate(nullptr);
}

void launchProgram(AppServices& services)
{
    installRun(services);
    installLanguages(services);
    installKeyBindings(services);
    installPreferences(services);
    installDocuments(services);
    installFind(services);
    installCompletion(services);
    installDiagnostics(services);
    installDebugger(services);
    installBrowser(services);
    installQuickNav(services);
    installDocs(services);
    installProjectSearch(services);
    services.application.finishLaunching();
    installThemes(services);
    installMessages(services);
    installUrlOpening(services);
}

void openAtLaunch(AppServices& services, const QStringList& arguments, const QString& workingDirectory)
{
    services.documents->restoreWindows();
    if (!arguments.isEmpty())
        services.delegate.openArguments(arguments, workingDirectory);
    // Both calls act just when no window is open, so the welcome document gets its chance before
    // an untitled one.
    services.delegate.openWelcomeDocumentWhenNoWindow();
    services.documents->openUntitledDocumentWhenNoWindow();
}

} // namespace qv
