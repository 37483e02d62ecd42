// Offscreen renders of annotation views, checked by probing pixels: one, two and three annotations,
// collapsed and expanded, light and dark.
#include "editor/annotations/editor_annotation_view.h"
#include "editor/annotations/editor_annotation_view_cells_p.h"
#include "editor/annotations/tests/editor_annotation_view_test_support.h"
#include "foundation/color_extensions.h"
#include "platform/appearance.h"
#include "preferences/color_controller.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace qv {
namespace {

using Type = EditorAnnotationType;

// The largest difference in a single channel, from 0 to 1. Alpha is not compared. A pair that
// differs by 0.02 in red and 0.01 in blue gives 0.02.
double distance(QColor a, QColor b)
{
    a = a.toRgb();
    b = b.toRgb();
    return std::max(
        { std::abs(a.redF() - b.redF()), std::abs(a.greenF() - b.greenF()), std::abs(a.blueF() - b.blueF()) });
}

// The lightest or darkest luminance inside a rectangle of the image.
double extremeLuminance(const QImage& image, QRectF rect, bool lightest)
{
    // Starts at the opposite extreme, so the first pixel replaces it. If the rectangle misses the
    // image, the result is 0 for the lightest and 1 for the darkest.
    double extreme = lightest ? 0 : 1;
    const QRect area = rect.toAlignedRect().intersected(image.rect());
    // QRect's bottom() and right() are the last row and column inside it, hence <=.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const double l = ColorExtensions::luminance(image.pixelColor(x, y));
            extreme = lightest ? std::max(extreme, l) : std::min(extreme, l);
        }
    }
    return extreme;
}

// Makes a theme of the wanted darkness current; false when there is none.
bool chooseTheme(bool dark)
{
    ColorController& colors = ColorController::shared();
    for (const QString& name : colors.themeList()) {
        // Darkness can be asked of the current theme alone, so each theme is made current in turn.
        // When none fits, the last one listed stays current.
        colors.setTheme(name);
        if (colors.isDarkTheme() == dark)
            return true;
    }
    return false;
}

TEST(EditorAnnotationViewRender, BandsIconsAndTextInEveryForm)
{
    // The colour controller is shared, so the theme in use is remembered and set again at the end.
    const QString themeBefore = ColorController::shared().currentTheme().value(QStringLiteral("name")).toString();
    const QList<std::pair<Type, QString>> messages = {
        { Type::Error, QStringLiteral("undefined name 'spam'\ndid you mean 'span'?") },
        { Type::Warning, QStringLiteral("unused variable 'eggs'") },
        { Type::Notice, QStringLiteral("line too long") },
    };
    const QString folder = QStringLiteral(QV_TEST_BINARY_DIR "/annotation_view_renders");
    QDir().mkpath(folder);
    // Three counts, two forms and two appearances make 12 renders.
    for (int count = 1; count <= 3; ++count) {
        for (const bool expanded : { false, true }) {
            for (const bool dark : { false, true }) {
                const std::string name
                    = std::to_string(count) + (expanded ? " expanded" : " collapsed") + (dark ? " dark" : " light");
                // The theme is chosen before the view exists, so the view is built and coloured
                // with it.
                const bool themed = chooseTheme(dark);
                AnnotationViewFixture fixture;
                Appearance::setDarkMode(fixture.view, dark);
                QList<EditorAnnotationPtr> annotations;
                for (int i = 0; i < count; ++i)
                    annotations.append(fixture.add(messages.at(i).first, messages.at(i).second));
                fixture.view->setExpanded(expanded);
                const QSizeF size = fixture.view->sizeWithMaxWidth(520, false);
                // With the frame at the origin, positions in the view are also positions in the
                // image.
                fixture.view->setFrame(QRectF(QPointF(), size));
                const double h = fixture.lineHeight;
                EXPECT_GE(size.height(), fixture.view->numberOfLineFragments() * h) << name;
                // The error message has two lines and the others one each. Three annotations thus
                // need at least 2 + 1 + 1 = 4 line fragments when expanded.
                if (expanded)
                    EXPECT_GE(fixture.view->numberOfLineFragments(), count + 1) << name;

                QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
                // Uses the theme's background when a matching theme was found, and otherwise a
                // plain dark or white one, so the check does not rely on installed themes.
                QColor background = ColorController::shared().currentBackgroundColor();
                if (!themed || !background.isValid())
                    background = dark ? QColor(30, 30, 30) : QColor(Qt::white);
                // render() gets DrawChildren alone and so does not paint the widget's window
                // background. This fill is what lies behind the view.
                image.fill(background);
                fixture.view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
                // The saved images are for looking at. The checks below read the image in memory.
                image.save(QStringLiteral("%1/%2-%3-%4.png")
                               .arg(folder)
                               .arg(count)
                               .arg(expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"),
                                   dark ? QStringLiteral("dark") : QStringLiteral("light")));

                const QList<EditorAnnotationView::Band> bands = fixture.view->backgroundBands();
                QList<Index> icons;
                for (Index k = 0; k < fixture.view->textStorage()->length(); ++k) {
                    const auto attachment = fixture.view->textStorage()
                                                ->attribute(AttachmentAttributeName, k, nullptr)
                                                .value<TextAttachmentPointer>();
                    // Other attachments, such as buttons, have other cell types and must not be
                    // counted as icons.
                    if (attachment && dynamic_cast<AnnotationIconCell*>(attachment->attachmentCell()))
                        icons.append(k);
                }
                // Bands are matched to annotations by index below, so the counts must agree before
                // the loop starts.
                ASSERT_EQ(bands.size(), count) << name;
                for (int i = 0; i < count; ++i) {
                    const QColor expected = fixture.view->backgroundColorForAnnotation(annotations.at(i));
                    // A blank spot of the band: left of the first icon, or in the spacing before an icon.
                    // Expanded, the right end of the band's first line is blank.
                    const QRectF band = bands.at(i).rect;
                    // Half a line height down is the middle of the band's first line. Collapsed,
                    // the bands share a line, so the probe stays within 2 pixels of the band's
                    // left side.
                    const QPointF probe = expanded ? QPointF(band.right() - 3, band.top() + h / 2)
                        : i == 0                   ? QPointF(1, band.top() + h / 2)
                                                   : QPointF(band.left() + 2, band.top() + h / 2);
                    // 0.03 allows a difference of about 7 in a channel of 255, enough for rounding
                    // and blending.
                    EXPECT_LT(distance(image.pixelColor(probe.toPoint()), expected), 0.03)
                        << name << " band " << i << " " << image.pixelColor(probe.toPoint()).name().toStdString() << " "
                        << expected.name().toStdString();
                    // The icon is drawn: some of its pixels differ from the band.
                    ASSERT_GT(icons.size(), i) << name;
                    // Icons were collected in text order, so icon i belongs to band i.
                    const QRectF icon = fixture.view->layoutManager()->boundingRectForGlyphRange(
                        { icons.at(i), 1 }, fixture.view->textContainer());
                    // A flat area has equal extremes. A gap above 0.2 means something lighter or
                    // darker than the band was painted there.
                    EXPECT_GT(std::abs(extremeLuminance(image, icon, true) - extremeLuminance(image, icon, false)), 0.2)
                        << name << " icon";
                }
                // The last band reaches the right edge collapsed and the bottom expanded.
                const QColor last = fixture.view->backgroundColorForAnnotation(annotations.last());
                const QPoint corner = expanded ? QPoint(int(size.width()) - 3, int(size.height()) - 2)
                                               : QPoint(int(size.width()) - 2, int(h / 2));
                EXPECT_LT(distance(image.pixelColor(corner), last), 0.03)
                    << name << " last band " << image.pixelColor(corner).name().toStdString() << " "
                    << last.name().toStdString() << " at " << corner.x() << "," << corner.y() << " in "
                    << bands.last().rect.x() << "," << bands.last().rect.y() << " " << bands.last().rect.width() << "x"
                    << bands.last().rect.height();
                // The message text is black on light, white on dark.
                const QString text = fixture.view->textStorage()->string().toQString();
                // The error is the first message for each count, so this word is present in all
                // renders. The 9 below is its length.
                const Index word = text.indexOf(QStringLiteral("undefined"));
                ASSERT_GE(word, 0) << name;
                const QRectF glyphs = fixture.view->layoutManager()->boundingRectForGlyphRange(
                    { word, 9 }, fixture.view->textContainer());
                // Text covers few pixels and its edges are blended, so the extreme is compared and
                // not an average: the lightest pixel on dark, the darkest on light.
                if (dark)
                    EXPECT_GT(extremeLuminance(image, glyphs, true), 0.85) << name << " text";
                else
                    EXPECT_LT(extremeLuminance(image, glyphs, false), 0.15) << name << " text";
            }
        }
    }
    ColorController::shared().setTheme(themeBefore);
}

TEST(EditorAnnotationViewRender, ViewsSitAtTheRightEndOfTheirLinesInTheEditor)
{
    EditorInContainer fixture(QSize(640, 200), QStringLiteral("first line\nsecond line\nthird line\n"));
    Editor& editor = *fixture.editor;
    const EditorAnnotationPtr error = EditorAnnotation::annotationWithString(QStringLiteral("broken"), Type::Error);
    const EditorAnnotationPtr warning = EditorAnnotation::annotationWithString(QStringLiteral("odd"), Type::Warning);
    editor.addAnnotation(error, { 0, 5 });
    editor.addAnnotation(warning, { 23, 5 });
    // Turns on the line highlight that the end of this test looks for.
    editor.preferences()->setPreference(QStringLiteral("diagnosticsHighlightLine"), true, true);
    fixture.container->show();
    editor.grab();
    QImage shot = fixture.container->grab().toImage();
    shot.save(QStringLiteral(QV_TEST_BINARY_DIR "/annotation_view_renders/in-editor.png"));
    for (const auto& [line, annotation] : { std::pair { 0, error }, std::pair { 2, warning } }) {
        EditorAnnotationView* view = editor.annotationViews().value(line);
        ASSERT_NE(view, nullptr) << line;
        // Ends any slide still running, so that the frame is where the view is shown.
        view->abortAnimation();
        // Its right edge is the visible right edge of the text, its top the line's top.
        const QRectF frame = view->frame();
        EXPECT_NEAR(frame.right(), editor.visibleRect().right(), 1.0) << line;
        // The frame is in the editor's text coordinates and the geometry in widget coordinates.
        // bandOrigin() is the offset between them.
        EXPECT_EQ(view->geometry().topLeft(), frame.topLeft().toPoint() - editor.bandOrigin()) << line;
        // Taken again, because aborting the animation may have moved the view since the first
        // picture.
        shot = fixture.container->grab().toImage();
        // Three pixels from the right edge at half height, converted to the container's
        // coordinates because the picture is of the container.
        const QPoint probe
            = view->mapTo(fixture.container.get(), QPoint(int(frame.width()) - 3, int(frame.height() / 2)));
        EXPECT_LT(distance(shot.pixelColor(probe), view->backgroundColorForAnnotation(annotation)), 0.03) << line;
    }
    EXPECT_EQ(editor.annotationViews().value(1), nullptr);
    // The annotated lines are highlighted across the editor, the others are not.
    const EditorAnnotationView* first = editor.annotationViews().value(0);
    ASSERT_TRUE(first->lineHighlightColor().isValid());
    const QRectF highlight = first->drawnLineRect();
    ASSERT_FALSE(highlight.isNull());
    // Takes a height in text coordinates and reads the pixel at x = 300. `shot` is captured by
    // reference, so this reads the last picture taken in the loop.
    const auto pixelAt = [&](double y) {
        return shot.pixelColor(editor.mapTo(fixture.container.get(), QPointF(300, y).toPoint() - editor.bandOrigin()));
    };
    EXPECT_NE(pixelAt(highlight.center().y()), pixelAt(highlight.center().y() + highlight.height()));
}

// The icon keeps the pixels of its badge from one paint to the next: wherever it lands within a pixel, and
// in either appearance, they are the badge as drawn there directly.
TEST(EditorAnnotationViewRender, AnIconsKeptPixelsAreItsBadgeDrawnInPlace)
{
    // A fractional size, so the badge's edges fall between pixels even at a whole-number position.
    const double size = 14.4;
    const QColor band(120, 40, 40);
    const auto blank = [&] {
        QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(band);
        return image;
    };
    for (const Type type : { Type::Error, Type::Warning }) {
        // One cell serves both appearances and all positions, so pixels kept for one case would
        // show up as a difference in another.
        AnnotationIconCell cell(EditorAnnotation::annotationWithString(QStringLiteral("m"), type), size);
        ASSERT_TRUE(cell.image());
        for (const bool dark : { false, true }) {
            QWidget view;
            Appearance::setDarkMode(&view, dark);
            // The second position returns at the end, after another one has been painted in
            // between, so going back to an earlier offset is covered as well.
            for (const QPointF at : { QPointF(4, 4), QPointF(10.3, 7.7), QPointF(20.5, 3.25), QPointF(10.3, 7.7) }) {
                const QRectF frame(at, QSizeF(size, size));
                QImage direct = blank();
                {
                    // The painter lives in its own block, so painting has ended before the image
                    // is read.
                    QPainter painter(&direct);
                    // The cell draws its badge 0.05 of its size to the right, 0.72 pixels here, so
                    // the direct drawing is shifted by the same amount.
                    cell.image()->draw(painter, frame.translated(0.05 * size, 0), Appearance::darkMode(&view));
                }
                // The first paint makes the pixels, the second copies them.
                for (int paint = 0; paint < 2; ++paint) {
                    QImage kept = blank();
                    {
                        QPainter painter(&kept);
                        cell.drawWithFrame(painter, frame, &view, 0, nullptr);
                    }
                    // The largest difference in red, green or blue over the whole image. Pixels
                    // outside the badge are included, so stray painting is found too.
                    int worst = 0;
                    for (int y = 0; y < direct.height(); ++y) {
                        for (int x = 0; x < direct.width(); ++x) {
                            const QRgb a = direct.pixel(x, y);
                            const QRgb b = kept.pixel(x, y);
                            worst = std::max({ worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b)) });
                        }
                    }
                    // A difference of 2 out of 255 is left for rounding when the kept pixels are
                    // blended onto the band.
                    EXPECT_LE(worst, 2) << int(type) << " dark " << dark << " at " << at.x() << "," << at.y()
                                        << " paint " << paint;
                }
                // Without this, two untouched images would agree and the comparison above would
                // pass with no badge drawn.
                EXPECT_NE(direct, blank()) << "the badge draws nothing";
            }
        }
    }
}

} // namespace
} // namespace qv
