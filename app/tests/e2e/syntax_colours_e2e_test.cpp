#include "app/tests/e2e/e2e_program.h"

#include "documents/document.h"
#include "editor/view/editor.h"
#include "preferences/color_controller.h"
#include "syntax/scoped_text_storage.h"

#include <QColor>
#include <QImage>

namespace qv::e2e {
namespace {

using SyntaxColours = E2ETest;

QColor foregroundAt(Editor& editor, Index index)
{
    return editor.scopedTextStorage()->attribute(ForegroundColorAttributeName, index, nullptr).value<QColor>();
}

// A grammar name that holds several scopes ("meta.definition.function.js entity.name.function.js") is
// coloured by the theme's item for any of them: the name of a declared function takes the function colour.
TEST_F(SyntaxColours, AFunctionsDeclaredNameIsDrawnInTheThemesFunctionColour)
{
    const QString source = QStringLiteral("function greet(name) {\n  return name;\n}\ngreet('x');\n");
    Editor& editor = open(writeFile(QStringLiteral("greet.js"), source.toUtf8()));
    ASSERT_TRUE(waitUntil([&] { return editor.grammar() == QStringLiteral("source.js"); }))
        << editor.grammar().toStdString();

    ColorController& colors = ColorController::shared();
    const QColor plain = colors.currentForegroundColor();
    const QColor function
        = colors.attributesForScopeString(QStringLiteral("source.js entity.name.function.js"), editor.font()).foreground;
    ASSERT_TRUE(function.isValid());
    ASSERT_NE(function.rgb(), plain.rgb()) << "the theme gives functions no colour of their own";

    const Index declared = source.indexOf(QStringLiteral("greet"));
    const Index called = source.lastIndexOf(QStringLiteral("greet"));
    EXPECT_TRUE(waitUntil([&] { return foregroundAt(editor, called).rgb() == function.rgb(); }))
        << foregroundAt(editor, called).name().toStdString();
    for (Index i = declared; i < declared + 5; ++i)
        EXPECT_EQ(foregroundAt(editor, i).name(), function.name()) << i;
    // The parameter keeps another colour.
    EXPECT_NE(foregroundAt(editor, source.indexOf(QStringLiteral("name"))).rgb(), function.rgb());

    // What is drawn: the declared name's glyphs are painted in that colour.
    processEvents(50);
    const QImage image = editor.grab().toImage();
    const QRect word = editor.firstRectForCharacterRange({ declared, 5 }, nullptr).toAlignedRect();
    const QRect local(editor.mapFromGlobal(word.topLeft()), word.size());
    ASSERT_FALSE(local.isEmpty());
    int painted = 0;
    for (int x = local.left(); x <= local.right(); ++x)
        for (int y = local.top(); y <= local.bottom(); ++y)
            if (image.valid(x, y) && image.pixelColor(x, y).rgb() == function.rgb())
                ++painted;
    EXPECT_GT(painted, 0) << "no pixel of the function colour where the name is drawn";
}

} // namespace
} // namespace qv::e2e
