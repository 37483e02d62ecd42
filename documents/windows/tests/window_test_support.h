/*
 * Gives window tests real documents, windows and a registry, with fakes for the editor, the
 * sidebar panes and quick navigation. WindowTest::SetUp puts the fakes into a WindowServices, lets
 * a subclass change it through configureServices, then builds the registry from it and makes it
 * the one that documents use. A test calls open to bring a document through that registry into a
 * window, and then reads what the fakes recorded. TearDown detaches the registry first, then
 * destroys the documents and only after them the registry.
 */
#pragma once

#include "documents/tests/document_test_support.h"
#include "documents/windows/file_browser_pane.h"
#include "documents/windows/quick_navigation_engine.h"
#include "documents/windows/search_pane.h"
#include "documents/windows/tab_view.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVariant>

#include <memory>
#include <vector>

namespace qv::testing {

// An editor whose recorded changes move ranges the way the real history does: text inserted before or
// at a range's start pushes it on, text replaced before it pulls it back.
class HistoryEditor : public FakeEditor {
public:
    // Replays the changes with indexes from up to, but not including, to on a copy of the ranges.
    // Only locations move; lengths stay as they are. Replacing 3 characters at location 2 with 1
    // gives a delta of -2: a range at 5, where the replaced text ends, moves to 3, while one at 4,
    // inside that text, stays at 4.
    RangeArray mutatedRanges(const RangeArray& ranges, qsizetype from, qsizetype to) const override
    {
        QList<Range> moved = ranges.ranges();
        // The check against history.size() lets to lie past the end of the history.
        for (qsizetype i = from; i < to && i < history.size(); ++i) {
            const HistoryItem& change = history.at(i);
            const Index delta = change.replacement.size() - change.range.length;
            for (Range& range : moved) {
                if (range.location >= change.range.location + change.range.length)
                    range.location += delta;
            }
        }
        return RangeArray(moved);
    }
};

// Has no directory behind it: root and rows hold what was put there, and selecting a path is
// recorded whether or not rows contains it.
class FakeFileBrowser : public FileBrowserPane {
public:
    QString rootPath() const override { return root; }
    QStringList allRowPaths() const override { return rows; }
    void selectItemWithPath(const QString& path) override { selectedPaths.append(path); }
    void setRootPath(const QString& path) override { root = path; }

    QString root;
    QStringList rows;
    QStringList selectedPaths;
};

// Logs the calls as text in one list, so a test can check their order across the setters as well
// as their values. The paths /a and /b give "paths:/a,/b".
class FakeSearchPane : public SearchPane {
public:
    void setSearchPaths(const QStringList& paths) override
    {
        calls.append(QStringLiteral("paths:") + paths.join(u','));
    }
    void setSearchLocation(int tag) override { calls.append(QStringLiteral("location:%1").arg(tag)); }
    void setSearchMode(int tag) override { calls.append(QStringLiteral("mode:%1").arg(tag)); }
    void setSearchString(const std::optional<QString>& string) override
    {
        // A missing string gets a marker of its own, which keeps it apart from an empty one,
        // logged as "string:" with nothing after it.
        calls.append(QStringLiteral("string:") + (string ? *string : QStringLiteral("<none>")));
    }
    void performTextFinderAction(int action) override { calls.append(QStringLiteral("action:%1").arg(action)); }

    QStringList calls;
};

class FakeQuickNavigation : public QuickNavigationEngine {
public:
    struct Provider {
        const void* owner = nullptr;
        QString key;
        int options = 0;
        Validator validator;
        Generator generator;
    };
    void addSearchProvider(
        const void* owner, const QString& key, int options, Validator validator, Generator generator) override
    {
        // Registering the same owner and key again replaces the earlier entry, so there is at most
        // one provider for each pair.
        removeProvider(owner, key);
        providers.push_back({ owner, key, options, std::move(validator), std::move(generator) });
    }
    void invalidateSearchProvider(const void* owner, const QString& key) override
    {
        // Only recorded: the provider stays registered, and neither its validator nor its
        // generator runs.
        invalidated.append({ owner, key });
    }
    void removeSearchProvider(const void* owner) override
    {
        // Drops the owner's providers under whatever key they were added.
        std::erase_if(providers, [owner](const Provider& provider) { return provider.owner == owner; });
    }
    // Returns the owner's first provider, or null if it has none. The pointer leads into the
    // vector, so don't keep it across an add or a remove.
    const Provider* provider(const void* owner) const
    {
        for (const Provider& provider : providers) {
            if (provider.owner == owner)
                return &provider;
        }
        return nullptr;
    }

    std::vector<Provider> providers;
    QList<QPair<const void*, QString>> invalidated;

private:
    void removeProvider(const void* owner, const QString& key)
    {
        std::erase_if(providers, [&](const Provider& p) { return p.owner == owner && p.key == key; });
    }
};

// Documents placed in windows of a registry of their own, with fake sidebar panes and quick navigation.
// The settings the windows read are reset around each test.
class WindowTest : public DocumentTest {
protected:
    inline static const QStringList Settings { QStringLiteral("PreferTabs"), QStringLiteral("TabBarHidden"),
        QStringLiteral("InsertNewTabs"), QStringLiteral("SidebarVisible"), QStringLiteral("ReplaceUntitledDocument"),
        QStringLiteral("ShowHiddenFiles") };

    void SetUp() override
    {
        DocumentTest::SetUp();
        // Set after the base SetUp so that this factory is the one in force; editorOf depends on
        // it.
        Document::setEditorFactory([](Document&) { return std::make_unique<HistoryEditor>(); });
        for (const QString& key : Settings)
            UserDefaults::standard().removeObjectForKey(key);
        // Has to follow the loop, which removes this key along with the others.
        UserDefaults::standard().setBool(false, QStringLiteral("ReplaceUntitledDocument"));
        WindowServices services;
        services.makeFileBrowser = [this](WindowController&) {
            auto pane = std::make_unique<FakeFileBrowser>();
            // The caller owns the pane. The list keeps a bare pointer, in order of creation, that
            // may be used only while the pane lives.
            fileBrowsers.append(pane.get());
            return pane;
        };
        services.makeSearchPane = [this](WindowController&) {
            auto pane = std::make_unique<FakeSearchPane>();
            searchPanes.append(pane.get());
            return pane;
        };
        services.quickNavigation = &quickNavigation;
        services.beep = [this] { ++beeps; };
        // The flag is read at each call, so a test can set it after SetUp. The return type is
        // written out because the two returns, an Error and a Document*, differ in type.
        services.openUntitledDocument = [this]() -> Result<Document*> {
            if (untitledFails)
                return Error { QStringLiteral("Test"), 1, QStringLiteral("no untitled document") };
            return newDocument(QStringLiteral("Untitled"));
        };
        // The last point at which a subclass can change the services, as the next line moves them
        // into the registry.
        configureServices(services);
        registry = std::make_unique<WindowRegistry>(std::move(services));
        Document::setWindowRegistry(registry.get());
    }
    void TearDown() override
    {
        WindowController::setFirstResponderProvider({});
        Document::setWindowRegistry(nullptr);
        documents.clear();
        // Runs the deletions requested with deleteLater now, while the registry still exists,
        // instead of leaving them to a later event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        registry.reset();
        fileBrowsers.clear();
        searchPanes.clear();
        beeps = 0;
        for (const QString& key : Settings)
            UserDefaults::standard().removeObjectForKey(key);
        DocumentTest::TearDown();
    }
    virtual void configureServices(WindowServices& services) { (void)services; }

    // A document named name (with a file when path is given), not yet in a window.
    Document* newDocument(const QString& name, const QString& path = QString())
    {
        // The name is used only when there is no path.
        auto document = std::make_unique<Document>();
        if (!path.isEmpty())
            document->setFilePath(path);
        else
            document->setDisplayName(name);
        // The fixture owns the document until TearDown. The vector holds pointers, so the returned
        // address stays valid when the vector grows.
        documents.push_back(std::move(document));
        return documents.back().get();
    }
    // A document the program opens: placed by the registry and shown.
    Document* open(const QString& name, const QString& path = QString())
    {
        Document* document = newDocument(name, path);
        document->makeWindowControllers();
        document->showWindows();
        return document;
    }
    WindowController* windowOf(Document* document) const
    {
        return registry->windowControllerForDocument(document, false);
    }
    static HistoryEditor& editorOf(const Document* document)
    {
        // The cast holds only for editors made by the factory from SetUp, and the document must
        // already have its editor.
        return static_cast<HistoryEditor&>(*document->editor());
    }
    static QStringList names(const QList<Document*>& list)
    {
        QStringList result;
        for (const Document* document : list)
            result.append(document->displayName());
        return result;
    }

    FakeQuickNavigation quickNavigation;
    QList<FakeFileBrowser*> fileBrowsers;
    QList<FakeSearchPane*> searchPanes;
    int beeps = 0;
    bool untitledFails = false;
    // Declared after quickNavigation, which its services point to, and before documents, so that
    // destruction runs from the documents to the registry to quickNavigation.
    std::unique_ptr<WindowRegistry> registry;
    std::vector<std::unique_ptr<Document>> documents;
};

} // namespace qv::testing
