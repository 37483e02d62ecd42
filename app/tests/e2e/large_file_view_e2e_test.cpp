// The view of a large coloured file holds still: a key typed where the caret is in plain view leaves the
// lines where they were, and a program left alone afterwards does not keep repainting.
#include "app/tests/e2e/e2e_program.h"

#include "editor/view/editor.h"
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scopes.h"
#include "syntax/scopes_info.h"
#include "syntax/scoped_text_storage.h"

#include <QApplication>
#include <QMainWindow>
#include <QPaintEvent>
#include <QRegion>
#include <QSet>

#include <algorithm>
#include <tuple>

namespace qv::e2e {
namespace {

using LargeFileView = E2ETest;

// Counts the paints of each of a window's widgets while it lives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* window)
        : m_window(window)
    {
        qApp->installEventFilter(this);
    }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int of(QWidget* widget) const { return m_paints.value(widget); }
    // Where the widget painted, in its own coordinates.
    QRegion regionOf(QWidget* widget) const { return m_regions.value(widget); }
    // The paints of the widget painted most often, and its class.
    std::pair<int, QString> most() const
    {
        std::pair<int, QString> found { 0, QString() };
        for (auto it = m_paints.cbegin(); it != m_paints.cend(); ++it)
            if (it.value() > found.first)
                found = { it.value(), QString::fromLatin1(it.key()->metaObject()->className()) };
        return found;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window() == m_window) {
            ++m_paints[watched];
            m_regions[watched] += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }

private:
    QWidget* m_window;
    QHash<QObject*, int> m_paints;
    QHash<QObject*, QRegion> m_regions;
};

// The grammar's scopes that meet a range, by name and place, as the colours are made from them.
QList<std::pair<QString, Range>> scopesOf(ScopedTextStorage& storage, Range range)
{
    storage.resolveHolesForKey(QStringLiteral("syntax"), range);
    QList<std::pair<QString, Range>> scopes;
    storage.scopesInfoForKey(QStringLiteral("syntax"))->scopes().enumerateScopes(
        static_cast<const ScopeName*>(nullptr), range,
        [&](const ScopePtr& scope, Index, bool&) { scopes.append({ scope->name()->text(), scope->range() }); });
    std::sort(scopes.begin(), scopes.end(), [](const auto& a, const auto& b) {
        return std::tuple(a.second.location, a.second.length, a.first) < std::tuple(b.second.location, b.second.length, b.first);
    });
    return scopes;
}

// 100,000 lines of small C functions, with one long function across line 50,000: a brace typed at the
// start of one of its lines (before a letter, so not closed at once) pairs with a brace far below the view.
QByteArray largeCFile()
{
    QByteArray source;
    source.reserve(100000 * 24);
    int lines = 0;
    for (int i = 0; lines < 100000; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (lines >= 49800 && lines < 49805) {
            source += "static int long" + n + "(int a)\n{\n";
            for (int k = 0; k < 400; ++k)
                source += "a += " + QByteArray::number(k) + ";\n";
            source += "    return a;\n}\n";
            lines += 404;
            continue;
        }
        source += "static int f" + n + "(int a)\n{\n    int b = a * " + n + ";\n    return b + 1;\n}\n";
        lines += 5;
    }
    return source;
}

TEST_F(LargeFileView, BraceTypedMidFileKeepsTheCaretLineInPlaceAndTheIdleWindowStill)
{
    const QByteArray source = largeCFile();
    ASSERT_GE(source.count('\n'), 100000);
    Editor& editor = open(writeFile(QStringLiteral("large.c"), source));
    ASSERT_TRUE(waitUntil([&] { return editor.grammar() == QStringLiteral("source.c"); }));
    ASSERT_TRUE(waitUntil([&] { return editor.scopedTextStorage()->firstHoleLocation() == NotFound; }, 120000))
        << "the file was never coloured";

    // The start of line 50,000, in the middle of the view.
    Index at = 0;
    for (int line = 1; line < 50000; ++line)
        at = Index(source.indexOf('\n', at)) + 1;
    ASSERT_EQ(source.mid(at, 3), QByteArray("a +"));
    editor.setSelectedRanges({ Range(at, 0) });
    for (int pass = 0; pass < 2; ++pass) {
        editor.scrollRangeToCenterVertically({ at, 0 });
        processEvents(200);
    }
    processEvents(1000);
    const QPoint caretBefore = program().windowPointOfCharacter(at);
    // The editor's widget is the band of the text it shows.
    const QRect shown = editor.visibleRegion().boundingRect();
    const QPoint caretInEditor = editor.mapFrom(window(), caretBefore);
    ASSERT_TRUE(shown.contains(caretInEditor)) << "the caret is not on screen";
    // The lines above the caret's, as the window shows them.
    const QRect above(shown.left(), shown.top(), shown.width(), caretInEditor.y() - shown.top() - 20);
    ASSERT_GT(above.height(), 100);
    const QImage aboveBefore = shownPicture(&editor, above);
    // The scopes, and so the colours, of a stretch right below the view, of the long function's end and of
    // the file's end.
    ScopedTextStorage& storage = *editor.scopedTextStorage();
    const QList<Range> below { { at + 2000, 600 }, { Index(source.indexOf("return a;", at)), 400 },
        { Index(source.size()) - 500, 500 } };
    QList<QList<std::pair<QString, Range>>> scopesBefore;
    for (const Range range : below) {
        scopesBefore.append(scopesOf(storage, range));
        ASSERT_GE(scopesBefore.last().size(), 20) << "no scopes from " << range.location;
    }

    // A caret that does not blink paints only when something changes, which leaves every paint to the work
    // the key started.
    editor.preferences()->setBlinkInsertionPoint(false);
    processEvents(300);

    // Its partner is the long function's closing brace, two hundred lines below the view. The key makes
    // the rest of the file a hole, parsed again piece by piece: the pieces that land below the view do not
    // paint it. The key's own paints, the shown lines coloured again and laid out remain.
    PaintCounter whileParsed(window());
    type(QStringLiteral("{"));
    ASSERT_EQ(text().mid(at, 4), QStringLiteral("{a +"));
    QSet<Index> holeStarts;
    ASSERT_TRUE(waitUntil([&] {
        holeStarts.insert(editor.scopedTextStorage()->firstHoleLocation());
        return editor.scopedTextStorage()->firstHoleLocation() == NotFound;
    }, 120000)) << "the rest of the file was never coloured again";
    EXPECT_GE(holeStarts.size(), 4) << "the rest was not parsed in pieces";
    EXPECT_LE(whileParsed.of(&editor), 8) << "the view painted " << whileParsed.of(&editor) << " times while "
                                          << holeStarts.size() - 1 << " pieces below it landed";
    // Nothing changed above the caret's line (its highlight stays on the same line): none of it but the line
    // next to the edit was drawn.
    const QRect drawn = whileParsed.regionOf(&editor).intersected(above.adjusted(0, 0, 0, -20)).boundingRect();
    EXPECT_TRUE(drawn.isEmpty()) << "the lines above the caret's were drawn again from y " << drawn.top() << " to "
                                 << drawn.bottom();
    // The relayout of the key comes after it.
    processEvents(1000);
    EXPECT_EQ(program().windowPointOfCharacter(at).y(), caretBefore.y()) << "the view moved under the caret";
    EXPECT_TRUE(shownPicture(&editor, above) == aboveBefore) << "the lines above the caret's moved";

    // Left alone, the window settles once the work the key started is done (its lint answered and
    // applied), which a loaded machine takes a while to do: then it does not paint at all, its caret
    // still. A window that never settles fails.
    int paints = 0;
    QString painted;
    for (int window2s = 0; window2s < 30; ++window2s) {
        PaintCounter counter(window());
        processEvents(2000);
        std::tie(paints, painted) = counter.most();
        if (paints <= 1)
            break;
    }
    EXPECT_LE(paints, 1) << painted.toStdString() << " painted " << paints << " times in 2 s, a minute after the key";

    // The brace deleted, the rest of the file parsed again has the colours it had before the key.
    press(QStringLiteral("Backspace"));
    ASSERT_EQ(text().mid(at, 3), QStringLiteral("a +"));
    ASSERT_TRUE(waitUntil([&] { return storage.firstHoleLocation() == NotFound; }, 120000))
        << "the rest of the file was never coloured again";
    for (qsizetype i = 0; i < below.size(); ++i)
        EXPECT_TRUE(scopesOf(storage, below[i]) == scopesBefore[i])
            << "the colours from " << below[i].location << " differ after the brace and its deletion";
}

} // namespace
} // namespace qv::e2e
