/*
 * Opens a file through the document layer and checks that the window's document works with a
 * DocumentEditor: its bar items, its line search and its effect on the edited state. A recording
 * engine stands in for quick navigation, keeping the providers that editors register and running
 * them on request. The edited state depends on event groups, so the test opens and closes these by
 * hand around each edit, as the event loop would otherwise do.
 */
#include "app/document_layer.h"
#include "browser/quicknav/quick_nav_engine.h"
#include "app/tests/document_layer_fixture.h"
#include "documents/document.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "editor/document/document_editor.h"
#include "editor/document/label_editor_bar_item.h"
#include "editor/document/pop_up_button_editor_bar_item.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Records the providers and runs them as the quick-navigation panel does.
class RecordingQuickNav : public QuickNavEngine {
public:
    // The arguments of one registration, kept so that titles() can call them later.
    struct Provider {
        QObject* owner;
        QString key;
        int options;
        Validator validator;
        Generator generator;
    };
    QList<Provider> providers;
    void addSearchProvider(
        QObject* owner, const QString& key, int options, Validator validator, Generator generator) override
    {
        providers.append({ owner, key, options, std::move(validator), std::move(generator) });
    }
    void removeSearchProviders(QObject* owner) override
    {
        // Drops every provider of the owner, which the last check of the test relies on.
        providers.removeIf([owner](const Provider& p) { return p.owner == owner; });
    }
    QStringList titles(const QString& key, const QString& query) const
    {
        QStringList titles;
        for (const Provider& provider : providers) {
            // The validator is asked first; a provider that declines is not run.
            if (provider.key != key || !provider.validator())
                continue;
            provider.generator(query, [&](QuickNavSearchResult result) {
                titles.append(result.title);
                // Returning true lets further results come.
                return true;
            });
        }
        return titles;
    }
};

struct DocumentEditorJoinFixture : DocumentLayerFixture {
    RecordingQuickNav quickNav;
    DocumentEditorJoinFixture() { delegate.setQuickNavEngine(&quickNav); }
    // The delegate belongs to the base class and outlives quickNav, so it has to let go of the
    // engine before that member is destroyed.
    ~DocumentEditorJoinFixture() override { delegate.setQuickNavEngine(nullptr); }
};

TEST_F(DocumentEditorJoinFixture, DocumentWindowsUseTheDocumentEditorWithItsBarAndLines)
{
    const QString path = writeFile(QStringLiteral("lines.txt"), "one\ntwo\n");
    layer.openPaths({ path });
    ASSERT_EQ(layer.registry().windowControllers().size(), 1);
    Document* document = layer.registry().windowControllers().first()->document();
    // The document's widget is a container; its focus proxy is the editor itself.
    auto* editor = qobject_cast<DocumentEditor*>(document->editor()->widget()->focusProxy());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->document(), document);

    // The document's items stand around the editor's: status items, then the editor's, then the console.
    const QList<EditorBarItem*> items = document->editorBar()->items();
    ASSERT_EQ(items.size(), 9);
    EXPECT_EQ(items[0], document->runStatusItem());
    EXPECT_TRUE(items[4]->isFlexible());
    EXPECT_EQ(items[5], editor->symbolPopUpItem());
    EXPECT_EQ(items[6], editor->tabPopUpItem());
    EXPECT_EQ(items[7], editor->selectionItem());
    EXPECT_EQ(items[8], document->showConsoleItem());

    EXPECT_EQ(quickNav.titles(QStringLiteral("line"), QStringLiteral("ln")),
        (QStringList { QStringLiteral("Line 1"), QStringLiteral("Line 2"), QStringLiteral("Line 3") }));
    EXPECT_TRUE(quickNav.titles(QStringLiteral("line"), QStringLiteral("label")).isEmpty());

    // Typing marks the document edited, undoing it leaves it as saved.
    editor->endEditorEventGrouping(); // the event that read the file
    EXPECT_FALSE(document->isDocumentEdited());
    editor->ensureEditorEventGrouping();
    editor->insertText(QStringLiteral("x"), Range(NotFound, 0));
    editor->endEditorEventGrouping();
    EXPECT_TRUE(document->isDocumentEdited());
    // The undo gets a group of its own, so it takes back the typing group closed above.
    editor->ensureEditorEventGrouping();
    editor->undo(nullptr);
    editor->endEditorEventGrouping();
    EXPECT_FALSE(document->isDocumentEdited());

    // Typing and saving within one event (keys handled before the event loop turns): the save counts
    // the typing first, so the document is left saved.
    editor->ensureEditorEventGrouping();
    editor->insertText(QStringLiteral("y"), Range(NotFound, 0));
    ASSERT_TRUE(document->save());
    // Closing the group must not count the typing a second time, now that the save has.
    editor->endEditorEventGrouping();
    EXPECT_FALSE(document->isDocumentEdited());

    document->close();
    // The provider may go only after close() has returned.
    EXPECT_TRUE(waitUntil([&] { return quickNav.providers.isEmpty(); }));
}

} // namespace
} // namespace qv
