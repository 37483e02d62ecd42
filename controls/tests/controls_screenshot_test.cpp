#include "controls/border_view.h"
#include "controls/detail/appearance.h"
#include "controls/editor_bar.h"
#include "controls/layout_view.h"
#include "controls/menu_button.h"
#include "controls/search_field.h"
#include "controls/symbol_kind_image.h"
#include "controls/visual_effect_bar.h"
#include "testsupport/screenshot_palette.h"

#include <QLabel>
#include <QPixmap>

#include <gtest/gtest.h>

namespace qv {
namespace {

// A window holding one of each control, in a light or a dark palette; checked by pixel probes.
struct ControlsWindow {
    explicit ControlsWindow(bool dark)
    {
        root.setPalette(screenshotPalette(dark));
        root.setAutoFillBackground(true);
        root.resize(400, 200);

        auto* layout = new LayoutView(&root);
        layout->setGeometry(0, 0, 400, 30);
        layout->setDrawsBorders(true);
        for (int i = 0; i < 2; ++i)
            (new QWidget(layout))->setGeometry(0, 0, 100, 30);
        layout->performLayout();

        auto* bar = new EditorBar(&root);
        bar->setGeometry(0, 30, 400, 22);
        bar->setBackgroundColor(root.palette().color(QPalette::Window));
        auto* label = new EditorBarItem;
        label->setRequiredWidth(120);
        bar->addItem(label);

        badge = new QLabel(&root);
        badge->setGeometry(10, 60, 16, 16);
        badge->setPixmap(QPixmap::fromImage(
            SymbolKindImage::imageForKind(QStringLiteral("class"))->image(1, detail::drawsDark(&root))));

        auto* border = new BorderView(&root);
        border->setGeometry(0, 100, 400, 1);

        auto* effects = new VisualEffectBar(&root);
        effects->setGeometry(0, 110, 400, 30);
        effects->setBottomBorder(true);
        effects->awakeFromNib();

        auto* field = new SearchField(&root);
        field->setGeometry(10, 150, 200, 22);
        field->setPlaceholder(QStringLiteral("Filter"));

        auto* button = new MenuButton(&root);
        button->setText(QStringLiteral("Run"));
        button->setGeometry(250, 150, 80, 24);

        root.show();
        image = root.grab().toImage();
    }
    int grey(int x, int y) const { return image.pixelColor(x, y).red(); }
    QWidget root;
    QLabel* badge = nullptr;
    QImage image;
};

TEST(ControlsScreenshot, LightAndDarkPalettesByPixelProbes)
{
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ControlsWindow window(dark);
        const int background = dark ? 40 : 236;
        ASSERT_EQ(window.grey(390, 90), background);

        // The divider between the layout view's two children: darker on light, lighter on dark.
        if (dark)
            EXPECT_GT(window.grey(100, 15), background);
        else
            EXPECT_LT(window.grey(100, 15), background);
        // Editor bar: a pale gradient on light, the background lifted by the text colour on dark.
        EXPECT_NEAR(window.grey(300, 45), dark ? 53 : 245, 4);
        // The badge's fill follows the appearance.
        const QColor fill = window.image.pixelColor(10 + 3, 60 + 8);
        EXPECT_NEAR(fill.red(), dark ? 77 : 204, 3);
        EXPECT_NEAR(fill.green(), dark ? 19 : 128, 3);
        // The border hairline over the window colour.
        EXPECT_NEAR(window.grey(200, 100), dark ? 76 : 194, 3);
        // The tinted bar.
        EXPECT_NEAR(window.grey(200, 125), dark ? 57 : 245, 3);
        // The search field's own background, at 0.66 in a window that is not the active one.
        EXPECT_NEAR(window.grey(190, 161), dark ? 35 : 224, 3);
    }
}

} // namespace
} // namespace qv
