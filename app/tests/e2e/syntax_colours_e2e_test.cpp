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

// How many pixels of `color` the editor paints where the characters of `range` are drawn.
int paintedPixels(Editor& editor, Range range, const QColor& color)
{
    const QImage image = editor.grab().toImage();
    const QRect word = editor.firstRectForCharacterRange(range, nullptr).toAlignedRect();
    const QRect local(editor.mapFromGlobal(word.topLeft()), word.size());
    int painted = 0;
    for (int x = local.left(); x <= local.right(); ++x)
        for (int y = local.top(); y <= local.bottom(); ++y)
            if (image.valid(x, y) && image.pixelColor(x, y).rgb() == color.rgb())
                ++painted;
    return painted;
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
        = colors.attributesForScopeString(QStringLiteral("source.js entity.name.function.js"), editor.font())
              .foreground;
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
    EXPECT_GT(paintedPixels(editor, { declared, 5 }, function), 0)
        << "no pixel of the function colour where the name is drawn";
}

// A PHP page is markup with code in "<?php ... ?>": its tags take the theme's tag colour as in an HTML file,
// and its code the colours of PHP, also where the code stands in an attribute's value.
TEST_F(SyntaxColours, APhpPagesMarkupIsColouredAsHtmlAndItsCodeAsPhp)
{
    const QString source
        = QStringLiteral("<html>\n<body>\n<?php\n$items = [1, 2];\nforeach ($items as $item) {\n"
                         "    echo $item;\n}\n?>\n<p class=\"<?= $cls ?>\">Done</p>\n</body>\n</html>\n");
    Editor& editor = open(writeFile(QStringLiteral("page.php"), source.toUtf8()));
    ColorController& colors = ColorController::shared();
    const QColor tag
        = colors.attributesForScopeString(QStringLiteral("text.html.basic entity.name.tag.html"), editor.font())
              .foreground;
    const QColor variable
        = colors.attributesForScopeString(QStringLiteral("source.php variable.other.php"), editor.font()).foreground;
    ASSERT_TRUE(tag.isValid() && variable.isValid());
    ASSERT_NE(tag.rgb(), colors.currentForegroundColor().rgb()) << "the theme gives tags no colour of their own";

    const Index body = source.indexOf(QStringLiteral("body"));
    const Index paragraph = source.indexOf(QStringLiteral("<p ")) + 1;
    const Index items = source.indexOf(QStringLiteral("items"));
    const Index inAttribute = source.indexOf(QStringLiteral("cls"));
    EXPECT_TRUE(waitUntil([&] {
        return foregroundAt(editor, body).rgb() == tag.rgb() && foregroundAt(editor, paragraph).rgb() == tag.rgb()
            && foregroundAt(editor, items).rgb() == variable.rgb()
            && foregroundAt(editor, inAttribute).rgb() == variable.rgb();
    })) << foregroundAt(editor, body).name().toStdString()
        << " " << foregroundAt(editor, paragraph).name().toStdString() << " "
        << foregroundAt(editor, items).name().toStdString() << " "
        << foregroundAt(editor, inAttribute).name().toStdString();
    processEvents(50);
    EXPECT_GT(paintedPixels(editor, { body, 4 }, tag), 0) << "no pixel of the tag colour where the tag is drawn";
}

} // namespace
} // namespace qv::e2e
