// The annotation view's menu, clicks and swipes.
#include "editor/annotations/editor_annotation_view.h"
#include "editor/annotations/editor_annotation_view_services.h"
#include "editor/annotations/tests/editor_annotation_view_test_support.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace qv {
namespace {

using Type = EditorAnnotationType;
using Persistence = EditorAnnotationPersistence;

// Offers one fixed item, so a test can tell from its title whether the menu asked for
// documentation items.
class FakeDocumentation : public EditorAnnotationDocumentation {
public:
    QList<QAction*> contextMenuItems(Editor*, QObject* parent) override
    {
        // The action belongs to the parent passed in and is deleted with it.
        auto* item = new QAction(QStringLiteral("Look Up in Documentation"), parent);
        return { item };
    }
};

// Answers the view's questions from fixed data and records what it is asked to ignore. It removes
// nothing itself, so when an annotation ends up marked for removal, that was done elsewhere.
class FakeServices : public EditorAnnotationViewServices {
public:
    std::optional<QString> languageName(const QString& uuid) override
    {
        // One language is known, "L1". Other identifiers get nullopt, as an unknown language
        // would.
        return uuid == QStringLiteral("L1") ? std::optional<QString>(QStringLiteral("Python")) : std::nullopt;
    }
    std::optional<QString> documentDisplayName(const Editor*) override { return document; }
    void ignoreAnnotation(const EditorAnnotationPtr& annotation, Editor*, bool dismiss) override
    {
        ignored.append(annotation);
        // The callers exercised here must pass false, so a true fails the running test even though
        // the call comes from inside the view.
        EXPECT_FALSE(dismiss);
    }
    // Empty until a test sets it, which stands for an editor without a document.
    std::optional<QString> document;
    QList<EditorAnnotationPtr> ignored;
};

// Installs the two fakes as the shared instances around each test. A test reads its results from
// `services` after driving the view.
class EditorAnnotationViewInteraction : public ::testing::Test {
protected:
    void SetUp() override
    {
        EditorAnnotationDocumentation::setShared(&documentation);
        EditorAnnotationViewServices::setShared(&services);
    }
    void TearDown() override
    {
        // The shared pointers refer to members of this object, so they are cleared before it is
        // destroyed.
        EditorAnnotationDocumentation::setShared(nullptr);
        EditorAnnotationViewServices::setShared(nullptr);
    }
    // Flattens a menu to its titles with "-" for a separator. Items with a submenu appear by
    // title, and their contents are not visited.
    static QStringList titles(QMenu* menu)
    {
        QStringList list;
        for (QAction* item : menu->actions())
            list.append(item->isSeparator() ? QStringLiteral("-") : item->text());
        return list;
    }
    QStringList menuTitles(AnnotationViewFixture& fixture)
    {
        // The text must be laid out first, because glyphCentre() needs glyph positions.
        fixture.view->sizeWithMaxWidth(600, true);
        // The menu belongs to the caller, so it is held in a unique_ptr. Index 0 is the icon and 1
        // a space, which makes 2 the first character of the message.
        std::unique_ptr<QMenu> menu(fixture.view->menuForPoint(glyphCentre(*fixture.view, 2)));
        // A view without a menu gives an empty list, so checks that an item is absent hold for it
        // too.
        return menu ? titles(menu.get()) : QStringList();
    }

    FakeDocumentation documentation;
    FakeServices services;
};

TEST_F(EditorAnnotationViewInteraction, IgnoreItemsShowTwentyFourCharactersAndAnEllipsis)
{
    const QString message = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123"); // 30 characters
    // 30 characters become a to x and an ellipsis, 25 in all.
    const QString shortened = message.left(24) + QChar(0x2026);
    for (const bool escaped : { false, true }) {
        AnnotationViewFixture fixture;
        const EditorAnnotationPtr annotation = fixture.add(Type::Warning, message);
        if (escaped)
            annotation->setUserInfo(QVariantMap { { QStringLiteral("messagePatternIsEscapedOriginalMessage"), true } });
        const QStringList list = menuTitles(fixture);
        // A message flagged as an escaped original is named directly: the item reads Ignore "abc…"
        // In Document, without the words "Messages Like".
        const QString prefix = escaped ? QString() : QStringLiteral("Messages Like ");
        EXPECT_TRUE(list.contains(QStringLiteral("Ignore %1\"%2\" In Document").arg(prefix, shortened))) << escaped;
        EXPECT_TRUE(list.contains(QStringLiteral("Ignore %1\"%2\" Globally").arg(prefix, shortened))) << escaped;
    }
    // 25 characters stay whole.
    AnnotationViewFixture fixture;
    // Cutting 25 characters to 24 and an ellipsis would save nothing, so a to y appears in full.
    // 25 is the longest message shown whole, and the 30 characters above are past that limit.
    fixture.add(Type::Warning, message.left(25));
    EXPECT_TRUE(
        menuTitles(fixture).contains(QStringLiteral("Ignore Messages Like \"%1\" In Document").arg(message.left(25))));
}

TEST_F(EditorAnnotationViewInteraction, WhichAnnotationsOfferLookUpCopyIgnoreAndDismiss)
{
    // Type and persistence decide together: a configuration message can be dismissed but not
    // looked up, and a warning that is never removed offers neither.
    const struct {
        const char* name;
        Type type;
        Persistence persistence;
        bool lookUp; // documentation items, Copy and Ignore
        bool dismiss;
    } rows[] = {
        { "warning", Type::Warning, Persistence::RemovedWhenTouched, true, true },
        { "configuration", Type::Configuration, Persistence::RemovedWhenTouched, false, true },
        { "persistent warning", Type::Warning, Persistence::NeverRemoved, false, false },
    };
    for (const auto& row : rows) {
        AnnotationViewFixture fixture;
        fixture.add(row.type, QStringLiteral("a message"))->setPersistence(row.persistence);
        const QStringList list = menuTitles(fixture);
        EXPECT_EQ(list.contains(QStringLiteral("Look Up in Documentation")), row.lookUp) << row.name;
        EXPECT_EQ(list.contains(QStringLiteral("Copy")), row.lookUp) << row.name;
        // No document name is set in this test, so the ignore item does not depend on having one.
        EXPECT_EQ(list.contains(QStringLiteral("Ignore Messages Like \"a message\" In Document")), row.lookUp)
            << row.name;
        EXPECT_EQ(list.contains(QStringLiteral("Dismiss Message")), row.dismiss) << row.name;
    }
}

// Different sections of the menu drop out in each row, which is where a separator could be left
// with nothing after it.
TEST_F(EditorAnnotationViewInteraction, TheMenuNeverEndsWithASeparator)
{
    const struct {
        const char* name;
        std::optional<QString> document;
        QVariantMap userInfo;
        Persistence persistence;
        // Of these rows, just the one with a document, a language and linter information has the
        // preferences item.
        bool preferences;
    } rows[] = {
        { "no document, no language", std::nullopt, {}, Persistence::RemovedWhenTouched, false },
        { "document only", QStringLiteral("main.py"), {}, Persistence::RemovedWhenTouched, false },
        { "document and language", QStringLiteral("main.py"),
            { { QStringLiteral("language"), QStringLiteral("L1") },
                { EditorAnnotation::LintInfoKey,
                    QVariantMap { { QStringLiteral("uuid"), QStringLiteral("P1") },
                        { QStringLiteral("Name"), QStringLiteral("pylint") }, { QStringLiteral("Type"), 2 } } } },
            Persistence::RemovedWhenTouched, true },
        { "persistent", QStringLiteral("main.py"), {}, Persistence::NeverRemoved, false },
    };
    for (const auto& row : rows) {
        // The fake must know the document before menuForPoint() builds the menu from it.
        services.document = row.document;
        AnnotationViewFixture fixture;
        // Two lines: the view can expand, so even a persistent annotation has a menu.
        const EditorAnnotationPtr annotation = fixture.add(Type::Error, QStringLiteral("message\nmore"));
        annotation->setPersistence(row.persistence);
        if (!row.userInfo.isEmpty())
            annotation->setUserInfo(row.userInfo);
        fixture.view->sizeWithMaxWidth(600, true);
        std::unique_ptr<QMenu> menu(fixture.view->menuForPoint(glyphCentre(*fixture.view, 2)));
        // The list is read from its end below, so a missing menu has to stop the test here.
        ASSERT_TRUE(menu) << row.name;
        const QStringList list = titles(menu.get());
        EXPECT_NE(list.last(), QStringLiteral("-")) << row.name << ": " << list.join(u'|').toStdString();
        const qsizetype preferences = list.indexOf(QStringLiteral("Diagnostics Preferences..."));
        EXPECT_EQ(preferences >= 0, row.preferences) << row.name;
        if (preferences >= 0) {
            // The preferences item opens its own section, so the entry before it is a separator.
            EXPECT_EQ(list.at(preferences - 1), QStringLiteral("-")) << row.name;
            // mid(0, preferences) holds the entries before the preferences item. When its
            // separators are as many as those of the whole list, none follows the item.
            EXPECT_EQ(list.count(QStringLiteral("-")), list.mid(0, preferences).count(QStringLiteral("-"))) << row.name;
            // The submenu: both sections, the console-highlight item for an output linter.
            QMenu* submenu = nullptr;
            // Keeps the last submenu found, and stays null if no item has one.
            for (QAction* item : menu->actions())
                submenu = item->menu() ? item->menu() : submenu;
            ASSERT_NE(submenu, nullptr);
            // The language section says "Python" because the fake turns "L1" into that name. The
            // linter's name comes from the "Name" entry of the annotation's information.
            EXPECT_EQ(titles(submenu),
                (QStringList { QStringLiteral("Document \"main.py\""), QStringLiteral("    From \"pylint\""),
                    QStringLiteral("    All Diagnostics"), QStringLiteral("-"), QStringLiteral("Language \"Python\""),
                    QStringLiteral("    From \"pylint\" (Keep Console Highlight)"),
                    QStringLiteral("    From \"pylint\""), QStringLiteral("    All Diagnostics") }));
        }
        if (!row.document && row.persistence != Persistence::NeverRemoved)
            EXPECT_TRUE(list.contains(QStringLiteral("Disable Diagnostics Here"))) << row.name;
    }
}

// An editor that counts the wheel events that reach it.
class WheelCountingEditor : public Editor {
public:
    using Editor::Editor;
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        // Counts first and then lets the base class handle the event, so the editor still scrolls
        // as usual.
        ++wheels;
        Editor::wheelEvent(event);
    }
};

// Builds a trackpad-like event with the same pixel and angle delta. toPoint() rounds to whole
// pixels, so deltas should be whole numbers.
QWheelEvent swipeEvent(Qt::ScrollPhase phase, QPointF delta)
{
    return QWheelEvent(
        QPointF(5, 5), QPointF(5, 5), delta.toPoint(), delta.toPoint(), Qt::NoButton, Qt::NoModifier, phase, false);
}

TEST_F(EditorAnnotationViewInteraction, APersistentAnnotationPassesScrollsToTheEditor)
{
    WheelCountingEditor* counting = nullptr;
    // The factory lets the container be built around a counting editor, and the pointer is kept in
    // order to read its counter.
    EditorInContainer fixture(QSize(600, 300), QStringLiteral("text\n"), false, [&](QWidget* parent) {
        counting = new WheelCountingEditor(QRectF(0, 0, 600, 300), parent);
        return counting;
    });
    // This view is made directly, not by the editor's layout, so the test supplies the editor,
    // font size and line height before it adds the annotation.
    auto* view = new EditorAnnotationView(counting);
    view->setEditor(counting);
    view->setFontSize(11);
    view->setLineHeight(16);
    const EditorAnnotationPtr annotation = EditorAnnotation::annotationWithString(QStringLiteral("m"), Type::Error);
    annotation->setPersistence(Persistence::NeverRemoved);
    view->addAnnotation(annotation);
    QWheelEvent begin = swipeEvent(Qt::ScrollBegin, { 20, 0 });
    view->scrollWheel(begin);
    QWheelEvent step = swipeEvent(Qt::ScrollUpdate, { 20, 0 });
    view->scrollWheel(step);
    EXPECT_FALSE(view->isSwiping());
    EXPECT_EQ(view->deltaX(), 0);
    // Both events arrive, the one that begins the gesture included.
    EXPECT_EQ(counting->wheels, 2);
}

TEST_F(EditorAnnotationViewInteraction, ARightwardSwipeDismissesAndIgnoresACollapsedView)
{
    EditorInContainer fixture(QSize(600, 300), QStringLiteral("some text\nmore\n"));
    Editor& editor = *fixture.editor;
    const EditorAnnotationPtr annotation = EditorAnnotation::annotationWithString(QStringLiteral("m"), Type::Warning);
    editor.addAnnotation(annotation, { 0, 4 });
    editor.grab();
    EditorAnnotationView* view = editor.annotationViews().value(0);
    ASSERT_NE(view, nullptr);
    // Settles the view at its final frame, so a slide still running from its appearance cannot mix
    // with the swipe.
    view->abortAnimation();
    // The gesture begins without movement and then goes 6 + 8 + 3 = 17 to the right, the sum that
    // deltaX() must report.
    for (const auto& [phase, dx] : { std::pair { Qt::ScrollBegin, 0.0 }, std::pair { Qt::ScrollUpdate, 6.0 },
             std::pair { Qt::ScrollUpdate, 8.0 }, std::pair { Qt::ScrollUpdate, 3.0 } }) {
        QWheelEvent event = swipeEvent(phase, { dx, 0 });
        view->scrollWheel(event);
    }
    EXPECT_TRUE(view->isSwiping());
    EXPECT_EQ(view->deltaX(), 17);
    QWheelEvent end = swipeEvent(Qt::ScrollEnd, { 0, 0 });
    // Nothing is decided while the gesture lasts. Its end dismisses the annotation, because the
    // last movement was to the right.
    view->scrollWheel(end);
    EXPECT_TRUE(annotation->isMarkedForRemoval());
    // Comparing whole lists also shows that the annotation was reported exactly once.
    EXPECT_EQ(services.ignored, QList<EditorAnnotationPtr> { annotation });
}

TEST_F(EditorAnnotationViewInteraction, ASwipeThatEndsMovingLeftSnapsBack)
{
    EditorInContainer fixture(QSize(600, 300), QStringLiteral("some text\nmore\n"));
    Editor& editor = *fixture.editor;
    editor.addAnnotation(EditorAnnotation::annotationWithString(QStringLiteral("m"), Type::Warning), { 0, 4 });
    editor.grab();
    EditorAnnotationView* view = editor.annotationViews().value(0);
    ASSERT_NE(view, nullptr);
    view->abortAnimation();
    // The sum is 20 - 2 = 18, further right than the 17 that dismisses in the test above. The last
    // step goes left, and that direction decides.
    for (const auto& [phase, dx] : { std::pair { Qt::ScrollBegin, 0.0 }, std::pair { Qt::ScrollUpdate, 20.0 },
             std::pair { Qt::ScrollUpdate, -2.0 }, std::pair { Qt::ScrollEnd, 0.0 } }) {
        QWheelEvent event = swipeEvent(phase, { dx, 0 });
        view->scrollWheel(event);
    }
    // The annotation is still in the editor, and the services were not asked to ignore it.
    EXPECT_EQ(editor.annotations().size(), 1);
    EXPECT_FALSE(view->isSwiping());
    EXPECT_TRUE(view->isAnimating()); // sliding back from where the swipe left it
    EXPECT_TRUE(services.ignored.isEmpty());
}

TEST_F(EditorAnnotationViewInteraction, ButtonsRunTheirBlockAndApplyTheirFix)
{
    EditorInContainer fixture(QSize(700, 300), QStringLiteral("value = 1\n"));
    Editor& editor = *fixture.editor;
    const EditorAnnotationPtr annotation = EditorAnnotation::annotationWithString(QStringLiteral("bad"), Type::Error);
    int runs = 0;
    int questions = 0;
    // Counts the questions and declines each one. The single replacement is applied regardless of
    // this answer.
    EditorAnnotation::setQuestionHandler([&](const EditorAnnotation::Question&) {
        ++questions;
        return false;
    });
    // The action replaces range { 8, 1 }, the "1" in "value = 1", with "2" and also carries a
    // block to run.
    annotation->addAction(EditorAnnotationActionType::Fix, QStringLiteral("Fix"), QString(), QImage(),
        QStringLiteral("2"), { 8, 1 }, 0, [&] { ++runs; });
    editor.addAnnotation(annotation, { 8, 1 });
    editor.grab();
    EditorAnnotationView* view = editor.annotationViews().value(0);
    ASSERT_NE(view, nullptr);
    // Pins down the character positions used below. Each bracketed attachment is one character:
    // the icon 0, a space 1, "bad" 2 to 4, a space 5 and the button 6.
    ASSERT_EQ(describe(*view), QStringLiteral("[error] bad [button Fix]   "));
    const EditorAnnotationView::Hit hit = view->hitTest(glyphCentre(*view, 6));
    ASSERT_NE(hit.actionCell, nullptr);
    EXPECT_EQ(hit.action, annotation->actions().first());
    // Over a button the cursor stays an arrow, unlike over expandable text or a link.
    EXPECT_EQ(view->cursorForPoint(glyphCentre(*view, 6)), Qt::ArrowCursor);
    view->buttonAttachmentCellClicked(hit.actionCell);
    // The handler holds a reference to the local counter, so it is removed before that counter
    // goes out of scope.
    EditorAnnotation::setQuestionHandler({});
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(questions, 1); // whether to apply such fixes automatically from now on
    EXPECT_EQ(editor.string().toQString(), QStringLiteral("value = 2\n"));
}

// Sends a press and a release at one point, so no drag can come of it. sendEvent() delivers
// directly, and the effects are visible when this returns.
void click(EditorAnnotationView& view, QPointF point)
{
    const QPointF global = view.mapToGlobal(point);
    QMouseEvent press(QEvent::MouseButtonPress, point, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    // By the time of the release no button is held any more, so the button state is NoButton.
    QMouseEvent release(QEvent::MouseButtonRelease, point, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &release);
}

TEST_F(EditorAnnotationViewInteraction, ClicksExpandAnExpandableViewAndJumpFromTheIconOtherwise)
{
    EditorInContainer fixture(QSize(700, 300), QStringLiteral("alpha beta\ngamma\n"));
    Editor& editor = *fixture.editor;
    const EditorAnnotationPtr twoLines
        = EditorAnnotation::annotationWithString(QStringLiteral("first\nsecond"), Type::Error);
    const EditorAnnotationPtr oneLine = EditorAnnotation::annotationWithString(QStringLiteral("only"), Type::Warning);
    editor.addAnnotation(twoLines, { 0, 5 });
    editor.addAnnotation(oneLine, { 13, 2 });
    editor.grab();
    EditorAnnotationView* expandable = editor.annotationViews().value(0);
    EditorAnnotationView* fixed = editor.annotationViews().value(1);
    ASSERT_TRUE(expandable && fixed);
    expandable->abortAnimation();
    fixed->abortAnimation();
    ASSERT_TRUE(expandable->canExpand());
    EXPECT_EQ(expandable->cursorForPoint(glyphCentre(*expandable, 3)), Qt::PointingHandCursor);
    // Index 3 lies in the message text, so expanding does not need a click on the icon.
    click(*expandable, glyphCentre(*expandable, 3));
    EXPECT_TRUE(expandable->isExpanded());

    ASSERT_FALSE(fixed->canExpand());
    // Puts the selection elsewhere first, so that the range found afterwards must come from the
    // click.
    editor.setSelectedRange({ 0, 0 });
    // Index 0 is the icon. In a view that cannot expand, clicking it selects the annotated range.
    click(*fixed, glyphCentre(*fixed, 0));
    EXPECT_EQ(editor.selectedRange(), (Range { 13, 2 }));
}

TEST_F(EditorAnnotationViewInteraction, AnExplanationWithARangeIsALinkThatJumps)
{
    EditorInContainer fixture(QSize(700, 300), QStringLiteral("alpha beta\ngamma delta\n"));
    Editor& editor = *fixture.editor;
    const EditorAnnotationPtr annotation = EditorAnnotation::annotationWithString(QStringLiteral("see"), Type::Error);
    // No title and no image: in the expanded view its explanation is a link to the range.
    annotation->addAction(EditorAnnotationActionType::Custom, QString(), QStringLiteral("declared here"), QImage(),
        std::nullopt, { 17, 5 }, 0, nullptr);
    const EditorAnnotationActionPtr link = annotation->actions().first();
    // addAction() was given an empty title. Resetting it leaves no title at all, which is what
    // turns the explanation into a link.
    link->title.reset();
    editor.addAnnotation(annotation, { 0, 5 });
    editor.grab();
    EditorAnnotationView* view = editor.annotationViews().value(0);
    ASSERT_NE(view, nullptr);
    view->abortAnimation();
    ASSERT_TRUE(view->canExpand()); // a hidden explanation
    // Expanding goes through the editor, as the explanation is laid out in the expanded form and
    // hidden in the collapsed one.
    editor.toggleAnnotationViewExpanded(view);
    ASSERT_TRUE(view->isExpanded());
    // The position is searched for, because the icon and the message come before the explanation
    // in the view's text.
    const Index at = view->textStorage()->string().toQString().indexOf(QStringLiteral("declared"));
    ASSERT_GE(at, 0) << describe(*view).toStdString();
    // Two characters on is the "c" of "declared", well inside the link and away from its edges.
    const QPointF point = glyphCentre(*view, at + 2);
    EXPECT_EQ(view->hitTest(point).action, link);
    EXPECT_EQ(view->cursorForPoint(point), Qt::PointingHandCursor);
    click(*view, point);
    // { 17, 5 } is "delta" on the second line.
    EXPECT_EQ(editor.selectedRange(), (Range { 17, 5 }));
    // Following the link must not also count as a click that collapses the view.
    EXPECT_TRUE(view->isExpanded());
}

} // namespace
} // namespace qv
