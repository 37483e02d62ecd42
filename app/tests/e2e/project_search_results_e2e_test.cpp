// The project search results of an open document show its line in the document's syntax colours; a
// closed file's line is plain text, and so is every line when the theme and the sidebar differ in lightness.
#include "app/tests/e2e/e2e_program.h"

#include "editor/view/editor.h"
#include "find/bar/find_bar_field_editor.h"
#include "find/bar/find_bar_view_controller.h"
#include "find/project/pane/search_results_model.h"
#include "find/project/pane/search_view_controller.h"
#include "find/project/project_search.h"
#include "platform/appearance.h"
#include "preferences/color_controller.h"
#include "syntax/scoped_text_storage.h"

#include <QColor>
#include <QFileInfo>
#include <QMainWindow>
#include <QSet>

namespace qv::e2e {
namespace {

class SearchResultsE2E : public E2ETest {
protected:
    SearchViewController* pane() const { return window()->findChild<SearchViewController*>(); }
};

TEST_F(SearchResultsE2E, AnOpenDocumentsMatchesShowItsSyntaxColours)
{
    const QString open = writeFile(QStringLiteral("colours/greet.js"), "function greet(name) { return \"hi \" + name; }\n");
    writeFile(QStringLiteral("colours/notes.txt"), "greet everyone\n");
    // Colours are lent only where the theme and the sidebar are both light or both dark.
    ColorController::shared().setTheme(Appearance::applicationDarkMode() ? QStringLiteral("Quorvel Dark")
                                                                          : QStringLiteral("Quorvel Light"));
    this->open(open);
    ASSERT_TRUE(waitUntil([&] { return editor().scopedTextStorage() && editor().scopedTextStorage()->firstHoleLocation() == NotFound; }));
    press(QStringLiteral("Ctrl+Shift+F"));
    FindBarViewController* bar = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        bar = pane() ? pane()->driver().findBarViewController() : nullptr;
        return bar && bar->findSearchField()->hasFocus();
    }));
    pane()->setSearchURLs({ QUrl::fromLocalFile(QFileInfo(open).absolutePath()) });
    pane()->setSearchMode(1);
    bar->findSearchField()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return bar->findSearchField()->hasFocus(); }));
    processEvents(50);
    type(QStringLiteral("greet"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] {
        return pane()->projectSearch().currentSearch() && !pane()->projectSearch().isSearching();
    }, 20000));
    // The open document's first match in the results shown.
    const auto openDocumentsMatch = [&] {
        SearchResultsModel* results = pane()->model();
        for (int row = 0; row < results->rowCount(); ++row) {
            const QModelIndex header = results->index(row, 0);
            if (results->headerAt(header)->URL.toLocalFile() == open)
                return results->index(0, 0, header);
        }
        return QModelIndex();
    };
    SearchResultsModel* model = pane()->model();
    ASSERT_EQ(model->rowCount(), 2);
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex header = model->index(row, 0);
        const QModelIndex match = model->index(0, 0, header);
        const QVariantList runs = match.data(SearchResultsModel::ColorsRole).toList();
        if (model->headerAt(header)->URL.toLocalFile() != open) {
            EXPECT_TRUE(runs.isEmpty()) << "a closed file is plain text";
            continue;
        }
        QSet<QRgb> colours;
        for (const QVariant& run : runs)
            colours.insert(run.toList().value(2).value<QColor>().rgb());
        EXPECT_GE(colours.size(), 2) << "the keyword, the name and the string differ in colour";
        EXPECT_EQ(match.data().toString().left(8), QStringLiteral("function"));
    }

    // A light theme in a dark sidebar (or the reverse) lends no colours: once the theme changes, the results
    // shown become plain text without a new search.
    const QModelIndex shown = openDocumentsMatch();
    ASSERT_FALSE(shown.data(SearchResultsModel::ColorsRole).toList().isEmpty());
    ColorController::shared().setTheme(Appearance::applicationDarkMode() ? QStringLiteral("Quorvel Light")
                                                                          : QStringLiteral("Quorvel Dark"));
    EXPECT_TRUE(waitUntil([&] { return openDocumentsMatch().data(SearchResultsModel::ColorsRole).toList().isEmpty(); }))
        << "the theme differs from the sidebar";
    EXPECT_EQ(openDocumentsMatch().data().toString().left(8), QStringLiteral("function"));
}

} // namespace
} // namespace qv::e2e
