/*
 * Drives a text view the way a user or the platform would, with keys, mouse, input-method, drag
 * and clipboard events, and compares the resulting text and selection. Most tests get a view from
 * makeView, which records selectors and insertions before passing them on to the real
 * implementation. Events are delivered synchronously, so results can be checked right after
 * sending; only the fade of the find indicator and the exposure of a window are waited for. Some
 * tests also paint into an image and look at pixels. The clipboard is shared by the whole process,
 * so its test sets the contents it reads.
 */
#include "platform/event.h"
#include "platform/pasteboard.h"
#include "platform/text/layout_manager.h"
#include "platform/text/scroll_view.h"
#include "platform/text/tests/text_fixture.h"
#include "platform/text/text_attachment.h"
#include "platform/text/text_storage.h"
#include "platform/text/text_string.h"
#include "platform/text/text_view.h"
#include "platform/text/text_view_delegate.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <QTextCharFormat>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Records the selectors and insertions that reach it; moveLeft: is overridden and records only.
class RecordingTextView : public TextView {
public:
    using TextView::TextView;
    // Filled before the base class acts, so it also holds selectors that the view then refuses or
    // does not know.
    QStringList commands;
    QList<std::pair<QString, Range>> insertions;
    int ownMoveLeftCalls = 0;

    void doCommandBySelector(const QString& selector) override
    {
        commands.append(selector);
        TextView::doCommandBySelector(selector);
    }
    void insertText(const QString& text, Range replacementRange) override
    {
        insertions.append({ text, replacementRange });
        TextView::insertText(text, replacementRange);
    }
    // Does not call the base class, so a caret that stays put shows that the override ran in place
    // of the built-in move.
    void moveLeft(QObject*) override { ++ownMoveLeftCalls; }
};

// Both the stored text and the typing attributes get the fixture font, so existing and typed
// characters are measured alike. The text goes straight into the storage instead of through
// insertText, and the caret is set to 0 last, so that each test starts from a known selection
// whatever the storage edits did to it.
std::unique_ptr<RecordingTextView> makeView(const QString& text, QSizeF size = QSizeF(400, 300))
{
    auto view = std::make_unique<RecordingTextView>(QRectF(QPointF(), size));
    view->setFont(test::fixtureFont());
    view->setTypingAttributes({ { FontAttributeName, test::fixtureFont() } });
    view->textStorage()->replaceCharactersInRange({ 0, 0 }, text);
    view->textStorage()->setAttributes({ { FontAttributeName, test::fixtureFont() } }, { 0, Index(text.size()) });
    view->setSelectedRange({ 0, 0 });
    return view;
}

QString textOf(const TextView& view)
{
    return view.string().substringWithRange({ 0, view.string().length() });
}

QString textOf(const AttributedString& text)
{
    return text.string().substringWithRange({ 0, text.length() });
}

TEST(TextViewKeys, KeyPressesReachTheirSelectors)
{
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* selector;
    } cases[] = {
        { Qt::Key_Right, Qt::NoModifier, "moveRight:" },
        { Qt::Key_Right, Qt::ShiftModifier, "moveRightAndModifySelection:" },
        { Qt::Key_Left, Qt::ControlModifier, "moveWordLeft:" },
        { Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, "moveWordRightAndModifySelection:" },
        { Qt::Key_Up, Qt::NoModifier, "moveUp:" },
        { Qt::Key_Down, Qt::ShiftModifier, "moveDownAndModifySelection:" },
        { Qt::Key_Home, Qt::NoModifier, "moveToBeginningOfLine:" },
        { Qt::Key_End, Qt::ShiftModifier, "moveToEndOfLineAndModifySelection:" },
        { Qt::Key_Home, Qt::ControlModifier, "moveToBeginningOfDocument:" },
        { Qt::Key_End, Qt::ControlModifier, "moveToEndOfDocument:" },
        { Qt::Key_PageUp, Qt::NoModifier, "pageUp:" },
        { Qt::Key_PageDown, Qt::NoModifier, "pageDown:" },
        { Qt::Key_Backspace, Qt::NoModifier, "deleteBackward:" },
        { Qt::Key_Delete, Qt::NoModifier, "deleteForward:" },
        { Qt::Key_Backspace, Qt::ControlModifier, "deleteWordBackward:" },
        { Qt::Key_Delete, Qt::ControlModifier, "deleteWordForward:" },
        { Qt::Key_Return, Qt::NoModifier, "insertNewline:" },
        { Qt::Key_Enter, Qt::KeypadModifier, "insertNewline:" },
        { Qt::Key_Tab, Qt::NoModifier, "insertTab:" },
        { Qt::Key_Backtab, Qt::ShiftModifier, "insertBacktab:" },
        { Qt::Key_Escape, Qt::NoModifier, "cancelOperation:" },
        { Qt::Key_A, Qt::ControlModifier, "selectAll:" },
    };
    // One view serves the whole table, so text and selection carry over from case to case. That is
    // fine here because only the selectors are compared.
    auto view = makeView(QStringLiteral("one two\nthree four\nfive"));
    for (const auto& c : cases) {
        // The comparison below expects exactly one selector, so those of the previous key have to
        // go first.
        view->commands.clear();
        QTest::keyClick(view.get(), Qt::Key(c.key), c.modifiers);
        EXPECT_EQ(view->commands, QStringList(QString::fromLatin1(c.selector))) << c.selector;
    }
    // Meta (Control) with a letter is no text and no binding: it is left to others.
    view->commands.clear();
    // Earlier keys such as Return and Tab can have inserted text, which must not count against
    // this key.
    view->insertions.clear();
    QTest::keyClick(view.get(), Qt::Key_Q, Qt::MetaModifier);
    EXPECT_TRUE(view->commands.isEmpty());
    EXPECT_TRUE(view->insertions.isEmpty());
}

TEST(TextViewKeys, TypedLetterIsInsertedWithoutReplacementRange)
{
    auto view = makeView(QStringLiteral("ab"));
    view->setSelectedRange({ 1, 0 });
    QTest::keyClick(view.get(), Qt::Key_X, Qt::NoModifier);
    QTest::keyClick(view.get(), Qt::Key_Y, Qt::AltModifier); // Option still types
    // An assertion rather than an expectation, since the next lines index into the list.
    ASSERT_EQ(view->insertions.size(), 2);
    EXPECT_EQ(view->insertions[0].first, QStringLiteral("x"));
    // A location of NotFound means that no range is given and the text goes to the selection. With
    // the caret at 1, "ab" becomes "axb" and then "axyb", leaving the caret at 3.
    EXPECT_EQ(view->insertions[0].second.location, NotFound);
    EXPECT_EQ(textOf(*view), QStringLiteral("axyb"));
    EXPECT_EQ(view->selectedRange(), (Range { 3, 0 }));
}

TEST(TextViewKeys, OverrideIsReachedByTheKeyAndPerformTextViewCommandReachesTheOwn)
{
    auto view = makeView(QStringLiteral("abc"));
    view->setSelectedRange({ 2, 0 });
    // The key arrives at the virtual moveLeft, so the override counts it and the caret stays at 2.
    QTest::keyClick(view.get(), Qt::Key_Left);
    EXPECT_EQ(view->ownMoveLeftCalls, 1);
    EXPECT_EQ(view->selectedRange(), (Range { 2, 0 }));
    // This runs the text view's own command past the override: the count stays 1 and the caret
    // moves from 2 to 1.
    view->performTextViewCommand(QStringLiteral("moveLeft:"), nullptr);
    EXPECT_EQ(view->ownMoveLeftCalls, 1);
    EXPECT_EQ(view->selectedRange(), (Range { 1, 0 }));
}

// Each command from a starting selection gives the expected text and selection.
TEST(TextViewCommands, CommandsMoveSelectAndEdit)
{
    const struct {
        // Decoded as UTF-8, while ranges count UTF-16 units: the two bytes "\xcc\x81" are one
        // combining accent, so "a", accent and "b" have length 3. Deleting backward twice from 3
        // removes "b" and then the letter with its accent; the decomposing variant removes just
        // the accent. The literal is split before "b" because b would otherwise be read as another
        // hex digit of the escape.
        const char* text;
        Range start;
        // Run in order on the same view, so each command starts from the selection the previous
        // one left.
        const char* selectors; // space-separated
        const char* expectedText;
        // Extending keeps the anchor: from 3, left twice and right once moves the free end 3, 2,
        // 1, 2, which gives { 2, 1 }. Word moves to the right stop at the end of a word and those
        // to the left at its start, so "hello world" gives 5 from 0 and 6 from 11. Vertical moves
        // keep the column: 1, 4, 7 in "ab\ncd\nef".
        Range expected;
    } cases[] = {
        { "hello world", { 0, 0 }, "moveWordRight:", "hello world", { 5, 0 } },
        { "hello world", { 0, 0 }, "moveWordRight: moveWordRight:", "hello world", { 11, 0 } },
        { "hello world", { 11, 0 }, "moveWordLeft:", "hello world", { 6, 0 } },
        { "one\ntwo", { 3, 0 }, "moveWordRight:", "one\ntwo", { 7, 0 } },
        { "one\ntwo", { 4, 0 }, "moveWordLeft:", "one\ntwo", { 0, 0 } },
        { "hello world", { 2, 3 }, "moveRight:", "hello world", { 5, 0 } },
        { "hello world", { 2, 3 }, "moveBackward:", "hello world", { 2, 0 } },
        { "hello", { 1, 0 }, "moveRightAndModifySelection: moveRightAndModifySelection:", "hello", { 1, 2 } },
        { "hello", { 3, 0 },
            "moveLeftAndModifySelection: moveLeftAndModifySelection: moveRightAndModifySelection:", "hello", { 2, 1 } },
        { "ab\ncd\nef", { 1, 0 }, "moveToEndOfLine:", "ab\ncd\nef", { 2, 0 } },
        { "ab\ncd\nef", { 4, 0 }, "moveToBeginningOfLine:", "ab\ncd\nef", { 3, 0 } },
        { "ab\ncd\nef", { 1, 0 }, "moveDown: moveDown:", "ab\ncd\nef", { 7, 0 } },
        { "ab\ncd\nef", { 7, 0 }, "moveUp:", "ab\ncd\nef", { 4, 0 } },
        { "ab\ncd\nef", { 4, 0 }, "moveToEndOfDocumentAndModifySelection:", "ab\ncd\nef", { 4, 4 } },
        { "ab\ncd\nef", { 4, 0 }, "selectParagraph:", "ab\ncd\nef", { 3, 3 } },
        { "ab\ncd\nef", { 4, 0 }, "selectLine:", "ab\ncd\nef", { 3, 3 } },
        { "say hello there", { 6, 0 }, "selectWord:", "say hello there", { 4, 5 } },
        { "a\xcc\x81"
          "b",
            { 3, 0 }, "deleteBackward: deleteBackward:", "", { 0, 0 } },
        { "e\xcc\x81", { 2, 0 }, "deleteBackwardByDecomposingPreviousCharacter:", "e", { 1, 0 } },
        { "one two three", { 13, 0 }, "deleteWordBackward:", "one two ", { 8, 0 } },
        { "one two", { 4, 0 }, "deleteToEndOfLine:", "one ", { 4, 0 } },
        { "one two", { 4, 0 }, "deleteToBeginningOfLine:", "two", { 0, 0 } },
        { "abc", { 2, 0 }, "transpose:", "acb", { 3, 0 } },
        { "one two", { 0, 0 }, "capitalizeWord:", "One two", { 3, 0 } },
        { "one two", { 4, 3 }, "uppercaseWord:", "one TWO", { 7, 0 } },
        { "ab", { 2, 0 }, "insertNewline: insertTab:", "ab\n\t", { 4, 0 } },
        { "ab", { 0, 2 }, "delete:", "", { 0, 0 } },
    };
    for (const auto& c : cases) {
        // A new view for each case, because many of the commands change the text.
        auto view = makeView(QString::fromUtf8(c.text));
        view->setSelectedRange(c.start);
        for (const QString& selector : QString::fromLatin1(c.selectors).split(QLatin1Char(' ')))
            view->doCommandBySelector(selector);
        EXPECT_EQ(textOf(*view), QString::fromUtf8(c.expectedText)) << c.selectors << " on " << c.text;
        EXPECT_EQ(view->selectedRange(), c.expected) << c.selectors << " on " << c.text;
    }
}

TEST(TextViewCommands, NotEditableRefusesChangesAndUnknownCommandsLeaveTheText)
{
    auto view = makeView(QStringLiteral("keep"));
    view->setEditable(false);
    // With the caret at the end there is a character before it, so deleteBackward: would have
    // something to remove if the view were editable.
    view->setSelectedRange({ 4, 0 });
    view->doCommandBySelector(QStringLiteral("deleteBackward:"));
    // Called directly and not by a key, so the refusal has to come from the insertion itself.
    view->insertText(QStringLiteral("x"), { NotFound, 0 });
    view->doCommandBySelector(QStringLiteral("noSuchCommand:"));
    EXPECT_EQ(textOf(*view), QStringLiteral("keep"));
}

TEST(TextViewCommands, FindIndicatorHighlightsTheRangeInYellowBehindDarkGlyphs)
{
    auto view = makeView(QStringLiteral("find the needle here"));
    view->showFindIndicatorForRange({ 9, 6 });
    EXPECT_EQ(view->findIndicatorRange(), (Range { 9, 6 }));
    QImage image(view->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Drawing straight into the image needs no shown window. The white fill beforehand means that
    // yellow can come from this drawing alone.
    view->drawRect(painter, view->bounds());
    painter.end();
    // The layout manager answers in container coordinates; adding the container origin gives view
    // coordinates, which match the image's pixels. Character positions are passed as glyph
    // positions, which relies on the two matching in this plain text.
    const QRectF box = view->layoutManager()
                           ->boundingRectForGlyphRange({ 9, 6 }, view->textContainer())
                           .translated(view->textContainerOrigin());
    // White has a blue value of 255, so the limit of 80 keeps the background out of the yellow
    // count. Dark pixels inside the same box show that the glyphs are drawn over the highlight and
    // not hidden by it.
    int yellow = 0, dark = 0;
    // Starts one pixel inside the box, so that blended edge pixels matter less.
    for (int x = int(box.left()) + 1; x < int(box.right()); ++x) {
        for (int y = int(box.top()) + 1; y < int(box.bottom()); ++y) {
            const QColor c = image.pixelColor(x, y);
            yellow += c.red() > 200 && c.green() > 180 && c.blue() < 80;
            dark += c.lightness() < 60;
        }
    }
    // The limits are low on purpose: exact counts depend on how the font is rasterised.
    EXPECT_GT(yellow, 20);
    EXPECT_GT(dark, 5);
    // The text has 20 characters, so 50 lies past its end. The call also ends the indicator shown
    // at { 9, 6 }.
    view->showFindIndicatorForRange({ 50, 2 }); // out of the text: no indicator
    EXPECT_EQ(view->findIndicatorRange().location, NotFound);
}

// Records where it is asked to draw again.
class MarkingTextView : public TextView {
public:
    using TextView::TextView;
    QList<QRectF> marked;
    void setNeedsDisplayInRect(QRectF rect, bool avoidAdditionalLayout) override
    {
        // Keeps each requested rectangle as it was passed in, before the base class can clip or
        // merge it.
        marked.append(rect);
        TextView::setNeedsDisplayInRect(rect, avoidAdditionalLayout);
    }
};

TEST(TextViewCommands, TheFindIndicatorsFadeDrawsOnlyWhereItIsAndErasesItself)
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("line %1 with a needle\n").arg(i);
    MarkingTextView view(QRectF(0, 0, 400, 300));
    view.setFont(test::fixtureFont());
    view.textStorage()->replaceCharactersInRange({ 0, 0 }, text);
    view.textStorage()->setAttributes({ { FontAttributeName, test::fixtureFont() } }, { 0, Index(text.size()) });
    const Index needle = Index(text.indexOf(QStringLiteral("needle"), text.indexOf(QStringLiteral("line 5 "))));
    // Measured before the recorded rectangles are cleared, since asking for the box can lay out
    // text and so cause marks that have nothing to do with the indicator.
    const QRectF box = view.layoutManager()
                           ->boundingRectForGlyphRange({ needle, 6 }, view.textContainer())
                           .translated(view.textContainerOrigin());
    // The indicator may reach a little past the glyphs: 4 units to each side and 3 above and below
    // are allowed.
    const QRectF around = box.adjusted(-4, -3, 4, 3);
    // Drops the marks made while the view was filled, which are not bound to the needle's
    // surroundings.
    view.marked.clear();
    view.showFindIndicatorForRange({ needle, 6 });
    // Runs the event loop for at most 5 seconds, so that the fade can advance. A range of NotFound
    // tells that it has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.findIndicatorRange().location == NotFound; }, 5000));
    // Also makes sure that the list is not empty before its last element is read below.
    ASSERT_GE(view.marked.size(), 3) << "the fade did not draw its steps";
    for (const QRectF& rect : std::as_const(view.marked))
        EXPECT_TRUE(around.contains(rect)) << "drawn again: " << rect.y() << " height " << rect.height();
    // The last step erases the indicator where it stood.
    EXPECT_TRUE(view.marked.last().contains(box));
}

TEST(TextViewInputMethod, PreeditIsMarkedAndUnderlinedThenCommittedOrRemoved)
{
    auto view = makeView(QStringLiteral("ab"));
    view->setSelectedRange({ 1, 0 });
    // Sends one input-method event, with the preedit caret after the last character. The
    // attribute's length of 1 keeps that caret visible; 0 would hide it. A commit string is set
    // only if there is one, so two empty strings make the event that cancels a composition.
    auto sendPreedit = [&](const QString& preedit, const QString& commit = {}) {
        QList<QInputMethodEvent::Attribute> attributes { { QInputMethodEvent::Cursor, int(preedit.size()), 1 } };
        QInputMethodEvent event(preedit, attributes);
        if (!commit.isEmpty())
            event.setCommitString(commit);
        QCoreApplication::sendEvent(view.get(), &event);
    };
    sendPreedit(QStringLiteral("ni"));
    EXPECT_EQ(textOf(*view), QStringLiteral("anib"));
    // The preedit is part of the text: "ni" goes in at 1, is marked as { 1, 2 } and leaves the
    // caret behind it at 3.
    EXPECT_EQ(view->markedRange(), (Range { 1, 2 }));
    EXPECT_EQ(view->selectedRange(), (Range { 3, 0 }));
    // The underline is a temporary attribute of the layout manager, read here at index 1, the
    // first marked character.
    EXPECT_EQ(view->layoutManager()->temporaryAttribute(UnderlineStyleAttributeName, 1, nullptr).toInt(),
        int(UnderlineStyleSingle));

    // The input-method caret rectangle is the selection's first rect in widget coordinates.
    const QRectF caret = view->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    const QRectF first = view->firstRectForCharacterRange(view->selectedRange(), nullptr);
    // The first rectangle is in screen coordinates, so the widget's global origin is subtracted
    // before comparing.
    EXPECT_EQ(caret, first.translated(-view->mapToGlobal(QPointF(0, 0))));
    // The surrounding text includes the preedit, and the cursor position of 3 below counts from
    // the start of that same string.
    EXPECT_EQ(view->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("anib"));
    EXPECT_EQ(view->inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);

    // A new preedit replaces the marked text instead of adding to it, so the result is "anihb" and
    // not "aninihb".
    sendPreedit(QStringLiteral("nih"));
    EXPECT_EQ(textOf(*view), QStringLiteral("anihb"));
    EXPECT_EQ(view->markedRange(), (Range { 1, 3 }));
    EXPECT_EQ(textOf(view->attributedSubstringForMarkedRange()), QStringLiteral("nih"));

    sendPreedit(QString(), QStringLiteral("\u4F60")); // commit replaces the composition
    EXPECT_EQ(textOf(*view), QStringLiteral("a\u4F60b"));
    EXPECT_FALSE(view->hasMarkedText());
    // The committed character is a single UTF-16 unit at index 1, so the caret ends at 2.
    EXPECT_EQ(view->selectedRange(), (Range { 2, 0 }));
    // Index 1 now holds committed text. An invalid value means that the underline went away
    // together with the marking.
    EXPECT_FALSE(view->layoutManager()->temporaryAttribute(UnderlineStyleAttributeName, 1, nullptr).isValid());

    sendPreedit(QStringLiteral("x"));
    EXPECT_EQ(textOf(*view), QStringLiteral("a\u4F60xb"));
    sendPreedit(QString()); // an empty event removes it
    EXPECT_EQ(textOf(*view), QStringLiteral("a\u4F60b"));
    EXPECT_FALSE(view->hasMarkedText());
    EXPECT_EQ(view->selectedRange(), (Range { 2, 0 }));
}

TEST(TextViewInputMethod, CommitWithReplacementRangeAroundTheCaret)
{
    auto view = makeView(QStringLiteral("teh "));
    view->setSelectedRange({ 3, 0 });
    QInputMethodEvent event;
    // The start is relative to the caret: from 3, an offset of -3 and a length of 3 cover 0 to 3,
    // "teh". The space after it stays, and the caret ends behind the new word.
    event.setCommitString(QStringLiteral("the"), -3, 3);
    QCoreApplication::sendEvent(view.get(), &event);
    EXPECT_EQ(textOf(*view), QStringLiteral("the "));
    EXPECT_EQ(view->selectedRange(), (Range { 3, 0 }));
}

TEST(TextViewPasteboard, PlainTextAndAPrivateTypeRoundTripThroughTheClipboard)
{
    auto source = makeView(QStringLiteral("copy me please"));
    source->setSelectedRange({ 5, 2 });
    source->doCommandBySelector(QStringLiteral("copy:"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("me"));

    // A second view, so the text can reach it only through the clipboard.
    auto target = makeView(QStringLiteral("[]"));
    target->setSelectedRange({ 1, 0 });
    target->doCommandBySelector(QStringLiteral("paste:"));
    EXPECT_EQ(textOf(*target), QStringLiteral("[me]"));

    // Copying left the selection at { 5, 2 }, so the cut takes the same "me". The spaces on both
    // sides of it remain.
    source->doCommandBySelector(QStringLiteral("cut:"));
    EXPECT_EQ(textOf(*source), QStringLiteral("copy  please"));

    Pasteboard& pasteboard = Pasteboard::generalPasteboard();
    // Removes the "me" left by the cut, so that the checks below see just what is set next.
    pasteboard.clearContents();
    pasteboard.setString(QStringLiteral("plain"));
    // Adding data under another type must keep the string set before it. The leading control bytes
    // show that the data comes back byte for byte and is not treated as text.
    pasteboard.setData(QByteArrayLiteral("\x01\x02private"), QStringLiteral("org.quorvel.clip-context"));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // Qt stores clipboard data by MIME type, so a private type name appears there with the prefix
    // "application/x-".
    EXPECT_TRUE(data->hasFormat(QStringLiteral("application/x-org.quorvel.clip-context")));
    EXPECT_EQ(pasteboard.stringForType(PasteboardTypeString), QStringLiteral("plain"));
    EXPECT_EQ(pasteboard.dataForType(QStringLiteral("org.quorvel.clip-context")), QByteArrayLiteral("\x01\x02private"));
    EXPECT_TRUE(pasteboard.types().contains(QStringLiteral("org.quorvel.clip-context")));
    // Types are tried in the order given; the first is not on the pasteboard, so the second is
    // returned.
    EXPECT_EQ(
        pasteboard.availableTypeFromArray({ QStringLiteral("nope"), PasteboardTypeString }), PasteboardTypeString);
}

// Clicks at the centre of a character, with click counts from their timing.
struct Clicker {
    // Not owned; the view has to outlive the clicker.
    TextView* view;
    quint64 time = 10'000'000; // far from the clicks of other tests
    // Gives a point in view coordinates, by adding the container origin to the centre of the
    // character's box.
    QPointF pointOf(Index index) const
    {
        const QRectF box = view->layoutManager()->boundingRectForGlyphRange({ index, 1 }, view->textContainer());
        return box.center() + view->textContainerOrigin();
    }
    // The buttons argument is the state after the event, so a release passes NoButton while a
    // press or a drag passes the left button. The timestamp is the clicker's own time, which makes
    // click counts independent of how fast the test runs.
    void send(QEvent::Type type, QPointF point, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {})
    {
        QMouseEvent event(type, point, view->mapToGlobal(point), Qt::LeftButton, buttons, modifiers);
        event.setTimestamp(time);
        QCoreApplication::sendEvent(view, &event);
    }
    void click(Index index, int count, Qt::KeyboardModifiers modifiers = {})
    {
        // A gap of 5 seconds starts a new series, so clicks of an earlier call are not counted
        // with these.
        time += 5000;
        for (int i = 0; i < count; ++i) {
            // As in Qt, the second press comes as a double-click event and the third as a plain
            // press again. The view can tell a triple click only from the timing: the presses come
            // at 0, 100 and 200 ms.
            send(i == 1 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, pointOf(index), Qt::LeftButton,
                modifiers);
            time += 50;
            send(QEvent::MouseButtonRelease, pointOf(index), Qt::NoButton, modifiers);
            time += 50;
        }
    }
};

TEST(TextViewPasteboard, DroppedTextIsInsertedAtTheDropPointAndADelegateMayRefuseChanges)
{
    auto view = makeView(QStringLiteral("abcd"));
    Clicker clicker { view.get() };
    QMimeData data;
    data.setText(QStringLiteral("XY"));
    // Moves from the centre of "c" to half a unit right of its left edge, so that the nearest
    // insertion point is clearly 2 and "XY" lands between "b" and "c".
    const QPointF at = clicker.pointOf(2)
        - QPointF(
            view->layoutManager()->boundingRectForGlyphRange({ 2, 1 }, view->textContainer()).width() / 2 - 0.5, 0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(textOf(*view), QStringLiteral("abXYcd"));

    struct Refusing : TextViewDelegate {
        std::optional<bool> textViewShouldChangeTextInRange(TextView*, Range, const QString* text) override
        {
            // False refuses the change and true allows it, so "no" is dropped and "ok" goes in.
            return *text != QLatin1String("no");
        }
        bool textViewDoCommandBySelector(TextView*, const QString& selector) override
        {
            // True says that the delegate has dealt with the command, so the view does not delete
            // anything itself.
            return selector == QLatin1String("deleteBackward:");
        }
    } delegate;
    view->setDelegate(&delegate);
    view->insertText(QStringLiteral("no"), { NotFound, 0 });
    view->doCommandBySelector(QStringLiteral("deleteBackward:"));
    EXPECT_EQ(textOf(*view), QStringLiteral("abXYcd"));
    view->insertText(QStringLiteral("ok"), { 0, 0 });
    EXPECT_EQ(textOf(*view), QStringLiteral("okabXYcd"));
    // The delegate is declared after the view and destroyed before it, so the view must not keep
    // pointing to it.
    view->setDelegate(nullptr);
}

TEST(TextViewMouse, ClicksSelectByCharacterWordAndParagraphAndDragsExtend)
{
    auto view = makeView(QStringLiteral("alpha beta gamma\nsecond line here\nthird"));
    Clicker clicker { view.get() };
    clicker.click(8, 1);
    EXPECT_EQ(view->selectedRange().length, 0);
    // A click at the centre of a character may round to either side of it.
    EXPECT_TRUE(view->selectedRange().location == 8 || view->selectedRange().location == 9);
    clicker.click(8, 2);
    EXPECT_EQ(view->selectedRange(), (Range { 6, 4 })); // "beta"
    EXPECT_EQ(view->selectionGranularity(), SelectionGranularity::Word);
    // Index 20 is inside "second". The paragraph starts at 17 and has 16 characters plus its line
    // break, so the length is 17.
    clicker.click(20, 3);
    EXPECT_EQ(view->selectedRange(), (Range { 17, 17 })); // "second line here\n"

    // A word-granular drag from "alpha" into "gamma" takes both whole words.
    clicker.time += 5000;
    clicker.click(1, 1);
    // Comes 100 ms after the press of the click above, so the two form one double click and the
    // drag that follows works in whole words.
    clicker.send(QEvent::MouseButtonDblClick, clicker.pointOf(1), Qt::LeftButton);
    clicker.send(QEvent::MouseMove, clicker.pointOf(12), Qt::LeftButton);
    // From the start of "alpha" at 0 to the end of "gamma" at 16. The line break at 16 is left
    // out.
    EXPECT_EQ(view->selectedRange(), (Range { 0, 16 }));
    clicker.send(QEvent::MouseButtonRelease, clicker.pointOf(12), Qt::NoButton);
    EXPECT_EQ(view->selectedRange(), (Range { 0, 16 }));

    // Shift-click extends from the anchor.
    clicker.click(2, 1);
    clicker.click(8, 1, Qt::ShiftModifier);
    EXPECT_EQ(view->selectedRange().location, 2);
    // The end is 8 or 9, depending on the side of the character to which the click rounds.
    EXPECT_GE(view->selectedRange().end(), 8);
}

TEST(TextViewMouse, ACellThatTracksTheMouseTakesThePress)
{
    struct TrackingCell : ImageTextAttachmentCell {
        using ImageTextAttachmentCell::ImageTextAttachmentCell;
        // Makes the view offer the press to the cell before using it for selection.
        bool wantsToTrackMouse() const override { return true; }
        bool trackMouse(const Event& event, QRectF frame, QWidget*, bool untilMouseUp) override
        {
            ++presses;
            EXPECT_TRUE(frame.contains(event.location()));
            EXPECT_TRUE(untilMouseUp);
            // True reports the press as handled, so the view leaves its selection alone.
            return true;
        }
        int presses = 0;
    };
    // U+FFFC is the placeholder character for an attached object; the attachment is set on exactly
    // that character at { 1, 1 }.
    auto view = makeView(QStringLiteral("a\uFFFCb"));
    QImage image(30, 12, QImage::Format_ARGB32);
    image.fill(Qt::red);
    auto cell = std::make_unique<TrackingCell>(image);
    // Taken before the cell is moved into its attachment. It stays valid as long as the storage
    // keeps that attachment.
    TrackingCell* tracking = cell.get();
    view->textStorage()->addAttribute(
        AttachmentAttributeName, QVariant::fromValue(std::make_shared<TextAttachment>(std::move(cell))), { 1, 1 });
    // Puts the caret away from the cell, so that a selection change caused by clicking the cell
    // would show.
    view->setSelectedRange({ 3, 0 });
    Clicker clicker { view.get() };
    clicker.click(1, 1);
    EXPECT_EQ(tracking->presses, 1);
    EXPECT_EQ(view->selectedRange(), (Range { 3, 0 }));
    // A click on ordinary text must still go to the view: the count stays 1 and the caret moves to
    // 0 or 1.
    clicker.click(0, 1);
    EXPECT_EQ(tracking->presses, 1);
    EXPECT_LE(view->selectedRange().location, 1);
}

TEST(TextViewScreen, TypingMovingAndSelectingInAThousandLineViewIsDrawn)
{
    QString text;
    for (int i = 1; i <= 1000; ++i)
        text += QStringLiteral("line %1 of the document\n").arg(i);
    auto view = makeView(text);
    ScrollView scrollView;
    scrollView.resize(400, 240);
    view->setTextContainerInset(QSizeF(4, 4));
    // The unique_ptr gives up the view before it is handed to the scroll view; raw is kept for the
    // calls that follow.
    auto* raw = view.release();
    scrollView.setDocumentView(raw);
    scrollView.show();
    raw->setFocus();
    // Focus, key input and the grabbed images below depend on a window that is really shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scrollView));
    QApplication::setActiveWindow(&scrollView);

    QTest::keyClicks(raw, QStringLiteral("Hello, "));
    QTest::keyClick(raw, Qt::Key_Down);
    QTest::keyClick(raw, Qt::Key_Down);
    QTest::keyClick(raw, Qt::Key_End);
    EXPECT_EQ(raw->selectedRange(), (Range { 30 + 23 + 22, 0 }));
    // The caret stands after the end of the third line.
    raw->displayIfNeeded();
    const QImage caretImage = scrollView.grab().toImage();
    // The result of saving is not checked, so a folder that cannot be written does not fail the
    // test.
    caretImage.save(QStringLiteral("/tmp/qv_text_view_caret.png"));
    const QRectF caret = raw->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    EXPECT_LT(
        caretImage.pixelColor(raw->mapTo(&scrollView, QPoint(int(caret.x()), int(caret.center().y())))).lightness(),
        100);

    // From 75, the first key selects "document" and the second adds "the ", which gives 12 units
    // starting at 63.
    QTest::keyClick(raw, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(raw, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(raw->string().substringWithRange({ 0, 7 }), QStringLiteral("Hello, "));
    const Range selection = raw->selectedRange();
    EXPECT_EQ(raw->string().substringWithRange(selection), QStringLiteral("the document"));

    // Far down, the view scrolls to the caret.
    raw->setSelectedRange({ Index(text.size()) - 30, 0 });
    raw->scrollRangeToVisible(raw->selectedRange());
    raw->scrollToBeginningOfDocument(nullptr);
    // Scrolling down first gives the return to the beginning something to undo.
    EXPECT_EQ(raw->visibleRect().top(), 0);
    // Nothing was edited since the range was read, so it still covers the same words.
    raw->setSelectedRange(selection);
    raw->displayIfNeeded();
    const QImage image = scrollView.grab().toImage();
    image.save(QStringLiteral("/tmp/qv_text_view_interaction.png"));
    // The selection colour appears behind the selected words.
    const QRectF selected
        = raw->firstRectForCharacterRange(selection, nullptr).translated(-raw->mapToGlobal(QPointF(0, 0)));
    // One pixel inside the corner of the first selected rectangle, where the background is more
    // likely to show than a glyph. The point is converted from the view to the scroll view,
    // because the image shows the latter.
    const QPoint probe = raw->mapTo(&scrollView, selected.topLeft().toPoint() + QPoint(1, 1));
    // Compares with white only, as the selection colour can differ between platforms and themes.
    EXPECT_NE(image.pixelColor(probe), QColor(Qt::white));
}

} // namespace
} // namespace qv
