#pragma once

#include "app/app_delegate.h"
#include "app/migration_controller.h"

#include <QString>

#include <functional>
#include <memory>

namespace qv {

class Application;
class Linter;
class CrashLogCollector;
class DocsModule;
class DocumentLayer;
class MessageService;
class ProjectSearch;
class SearchManager;
class ServerMessages;

// The program's shared controllers. The program and the end-to-end tests build one, then hand it to
// each subsystem's installer in launch order (launchProgram); it lives until the application quits.
struct AppServices {
    explicit AppServices(Application& application);
    ~AppServices();

    Application& application;
    AppDelegate delegate;
    // Data of older builds is brought up to date by whichever comes first: the launch or the language store.
    MigrationController migration;
    std::unique_ptr<DocumentLayer> documents;
    std::unique_ptr<MessageService> messageService;
    std::unique_ptr<CrashLogCollector> crashLogs;
    std::unique_ptr<ServerMessages> serverMessages;
    // The project search engine, searching with the open documents' unsaved text.
    std::unique_ptr<ProjectSearch> projectSearch;
    // The quick-navigation engine and its panel.
    std::unique_ptr<SearchManager> quickNav;
    // The documentation module (web views), loaded on first use.
    std::unique_ptr<DocsModule> docs;
};

// Every subsystem's installer, in launch order; the application finishes launching in between. Opens no
// document: openAtLaunch does.
void launchProgram(AppServices& services);

// What a start opens, in this order: the last session's windows, then the files and links of the command
// line (a file the session brought back is shown in its restored window, not opened again), then, when
// no window is open, the welcome document at the very first start or else an untitled document.
void openAtLaunch(AppServices& services, const QStringList& arguments, const QString& workingDirectory);

// The installers (app/install_<subsystem>.cpp). Each connects its subsystem only: commands, menu items,
// services in place of stand-ins, preference panes and what runs at launch.
// Runs: the login shell's PATH is asked for at launch.
void installRun(AppServices& services);
void installLanguages(AppServices& services);
void installKeyBindings(AppServices& services);
void installPreferences(AppServices& services);
void installDocuments(AppServices& services);
// Editors search themselves with the find engine.
void installFind(AppServices& services);
// Editors complete with their own completion controller and the built-in modules.
void installCompletion(AppServices& services);
// The lint controller: typing, tab switches and runs lint documents; results become annotations.
void installDiagnostics(AppServices& services);
// Tests: a linter of their own under a type number, run where a language's diagnostics list that type.
void registerLinterForTesting(int type, const QString& name, std::function<std::shared_ptr<Linter>()> make);
// Debug runs drive their debugger through a debug controller.
void installDebugger(AppServices& services);
// Each window's sidebar shows the file browser.
void installBrowser(AppServices& services);
// File > Open Quickly… searches what the application, windows, editors and key bindings offer.
void installQuickNav(AppServices& services);
// The documentation module, loaded when a web view is first needed.
void installDocs(AppServices& services);
// Each window's sidebar holds the project search pane; the Find menu's project search commands reach it.
void installProjectSearch(AppServices& services);
// After the launch: the Themes pane shows the colour controller's themes.
void installThemes(AppServices& services);
void installMessages(AppServices& services);
void installUrlOpening(AppServices& services);

} // namespace qv
