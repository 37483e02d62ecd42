/*
 * Creates the quick navigation engine and connects what can be searched to what happens with a
 * choice. Providers come in pairs: a validator says whether there is anything to offer, and a
 * generator emits results until it is told to stop. Windows and key bindings describe their
 * results in types of their own, which are converted here to the engine's type; recent documents
 * are built in that type directly. The panel is made by a factory, which also gives it the openers
 * for files and URLs. The document layer has to exist before the install, and the callbacks refer
 * to the engine, the registry and the document controller without owning them.
 */
#include "app/app_services.h"
#include "app/document_layer.h"
#include "app/main_menu.h"
#include "app/open_in_window.h"
#include "browser/quicknav/quick_nav_window_controller.h"
#include "browser/quicknav/search_manager.h"
#include "controls/symbol_kind_image.h"
#include "controls/url_opening.h"
#include "documents/document.h"
#include "documents/document_controller.h"
#include "documents/windows/quick_navigation_engine.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "keybindings/key_bindings.h"
#include "keybindings/menu_command_search.h"

#include <QAction>
#include <QMutex>
#include <QMutexLocker>

namespace qv {

namespace {

QList<QuickNavSearchResult::Span> spans(const QList<MenuCommandResult::Span>& from)
{
    QList<QuickNavSearchResult::Span> converted;
    for (const MenuCommandResult::Span& span : from)
        converted.append({ span.location, span.length });
    return converted;
}

// The windows' "files" providers, whose owners are window controllers.
class WindowSearchProviders : public QObject, public QuickNavigationEngine {
public:
    // The engine becomes the QObject parent and deletes this object with itself, which is why the
    // install function can create it with a plain new.
    explicit WindowSearchProviders(SearchManager& engine)
        : QObject(&engine)
        , m_engine(&engine)
    {
    }

    void addSearchProvider(
        const void* owner, const QString& key, int options, Validator validator, Generator generator) override
    {
        if (!m_engine)
            return;
        // The owner arrives as a bare address, so its end cannot be noticed from here. An owner
        // has to call removeSearchProvider before it goes, or its callbacks stay registered.
        m_engine->addUnguardedSearchProvider(owner, key, options, std::move(validator),
            [generator = std::move(generator)](const QString& query, const QuickNavEngine::Emit& emit) {
                // The inner callback refers to the engine's emit function, so the generator must
                // finish emitting before it returns and must not keep the callback.
                generator(query, [&emit](const SearchResult& result) {
                    QuickNavSearchResult converted;
                    converted.identifier = result.identifier;
                    converted.title = result.title;
                    converted.subtitle = result.subtitle;
                    converted.url = QUrl(result.url);
                    converted.priority = result.priority;
                    converted.fuzzySearchRank = result.fuzzySearchRank;
                    // The engine's answer is passed back to the window's generator, which can then
                    // stop early.
                    return emit(std::move(converted));
                });
            });
    }
    void invalidateSearchProvider(const void* owner, const QString& key) override
    {
        if (m_engine)
            m_engine->invalidateSearchProvider(owner, key);
    }
    void removeSearchProvider(const void* owner) override
    {
        if (m_engine)
            m_engine->removeSearchProvidersOfOwner(owner);
    }

private:
    QPointer<SearchManager> m_engine;
};

// The main menu's commands, offered by the key-binding manager.
void registerMenuCommands(SearchManager& engine, QObject* owner, const QString& key, int options,
    MenuCommandSearch& search)
{
    // An unknown kind gives an empty icon. The icon is fetched once, at registration, and copied
    // into the generator. The command search is held by reference and must outlive the provider.
    const auto kind = SymbolKindImage::imageForKind(QStringLiteral("menuitem"));
    const QIcon icon = kind ? kind->icon() : QIcon();
    engine.addSearchProvider(owner, key, options, [&search] { return search.validate(); },
        [&search, icon](const QString&, const QuickNavEngine::Emit& emit) {
            search.generate([&](const MenuCommandResult& command) {
                QuickNavSearchResult result;
                result.title = command.title;
                result.titleSearchRanges = spans(command.titleSearchRanges);
                result.titleInfoRanges = spans(command.titleInfoRanges);
                result.subtitle = command.subtitle;
                result.image = icon;
                // The block runs when the user chooses, after the generator's command has gone, so
                // it keeps a copy of the command.
                result.block = [&search, command] { search.choose(command); };
                return emit(std::move(result));
            });
        });
}

// Recently opened files that still exist, nearer the current document's folder first.
void registerRecentDocuments(SearchManager& engine, DocumentController& documents, WindowRegistry& registry)
{
    // Carries the results from the validator to the generator. Both callbacks share ownership of
    // it, and the mutex lets them run on different threads.
    struct Shared {
        QMutex mutex;
        QList<DocumentController::RecentResult> results;
    };
    auto shared = std::make_shared<Shared>();
    engine.addSearchProvider(&documents, QStringLiteral("recentDocuments"),
        QuickNavEngine::QueryDependent | QuickNavEngine::RegenerateAfterCancel,
        [&documents, &registry, shared] {
            // The window and document controllers are consulted here and not in the generator,
            // which works from the stored results alone. With no current document the path is
            // empty.
            WindowController* window = registry.currentWindowController(false);
            const Document* current = window ? window->document() : nullptr;
            QList<DocumentController::RecentResult> results
                = documents.recentResults(current ? current->filePath() : QString());
            // Taken before the move below, after which the local list no longer tells whether
            // there were results.
            const bool any = !results.isEmpty();
            QMutexLocker lock(&shared->mutex);
            shared->results = std::move(results);
            return any;
        },
        [shared](const QString&, const QuickNavEngine::Emit& emit) {
            QList<DocumentController::RecentResult> results;
            {
                // The lock covers just the copy. Emitting while holding it would make a validator
                // wait until the whole list had been delivered.
                QMutexLocker lock(&shared->mutex);
                results = shared->results;
            }
            for (const DocumentController::RecentResult& recent : std::as_const(results)) {
                QuickNavSearchResult result;
                result.identifier = recent.path;
                result.title = recent.title;
                result.subtitle = recent.path;
                result.url = QUrl::fromLocalFile(recent.path);
                result.priority = recent.priority;
                // A false answer means no more results are wanted, so the rest of the list is
                // dropped.
                if (!emit(std::move(result)))
                    return;
            }
        });
}

} // namespace

// One quick-navigation engine with its panel for the program, in place of the delegate's do-nothing
// one: File > Open Quickly… shows the panel, which searches what the application, the windows, the
// editors, the recent documents and the key bindings offer. A chosen file opens as a document, a
// folder in the browser.
void installQuickNav(AppServices& services)
{
    services.quickNav = std::make_unique<SearchManager>();
    SearchManager& engine = *services.quickNav;
    DocumentController& documents = services.documents->documentController();
    WindowRegistry& registry = services.documents->registry();

    AppDelegate& delegate = services.delegate;
    engine.setControllerFactory([&documents, &delegate, &registry](SearchManager& engine) {
        auto panel = std::make_unique<QuickNavWindowController>(engine);
        // The menu item's key works in the panel too, and hides it.
        if (QAction* item = MainMenu::itemWithAction(delegate.mainMenu().fileMenu(), QStringLiteral("openQuickly:")))
            panel->addAction(item);
        // A file chosen opens as a click in the browser opens it: a tab of the window the panel was over.
        panel->setFileOpener([&documents, &registry](const QString& path) {
            // The window is looked up when the file is chosen, not when the panel is made, because
            // the panel can be used over different windows.
            openDocumentInWindow(documents, registry, registry.currentWindowController(false), path);
        });
        panel->setUrlOpener([](const QUrl& url) { openUrl(url); });
        return panel;
    });

    services.delegate.setQuickNavEngine(&engine);
    registry.services().quickNavigation = new WindowSearchProviders(engine);
    // This stores the registrar and adds no provider yet; the menu commands join the engine when
    // the key bindings call it.
    KeyBindings::setQuickNavRegistrar(
        [&engine](QObject* owner, const QString& key, int options, MenuCommandSearch& search) {
            registerMenuCommands(engine, owner, key, options, search);
        });
    registerRecentDocuments(engine, documents, registry);
}

} // namespace qv
