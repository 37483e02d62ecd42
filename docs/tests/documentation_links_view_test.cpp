/*
 * Checks where the link buttons lie and which of them a mouse press opens. Events are built by
 * hand and sent to a view that is never shown, so the positions come from the view's own
 * rectangles rather than from a screen.
 */
#include "docs/documentation_links_view.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace qv {
namespace {

QList<DocsEntry> threeLinks()
{
    QList<DocsEntry> links;
    for (const char* name : { "One", "Two", "Three" })
        links << DocsEntry { { QStringLiteral("Name"), QString::fromLatin1(name) }, { QStringLiteral("Type"), 1 } };
    return links;
}

void send(QWidget& view, QEvent::Type type, QPoint at)
{
    // A release reports no button as still held, so the held set is empty there and holds the left
    // button otherwise.
    QMouseEvent event(type, at, view.mapToGlobal(at), Qt::LeftButton,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &event);
}

TEST(DocumentationLinksView, ButtonsAreCentredInTheStrip)
{
    DocumentationLinksView view;
    EXPECT_EQ(view.requiredHeight(), 0.0);
    view.setLinks(threeLinks());
    // 48 above, three buttons of 40 with gaps of 10, and 70 below: 48 + 140 + 70.
    EXPECT_EQ(view.requiredHeight(), 258.0);
    view.resize(300, 258);
    EXPECT_EQ(view.buttonRectForButtonAtIndex(0), QRect(30, 48, 240, 40));
    view.resize(800, 400);
    // The width stops at 250, centred by (800 - 250) / 2 = 275; the 142 spare points of height are
    // halved to 71.
    EXPECT_EQ(view.buttonRectForButtonAtIndex(2), QRect(275, 71 + 48 + 100, 250, 40));
}

TEST(DocumentationLinksView, APressOpensItsBookmarkWhenReleasedInside)
{
    DocumentationLinksView view;
    view.setLinks(threeLinks());
    view.resize(300, 258);
    QStringList opened;
    view.setClickHandler([&](const DocsEntry& link) { opened << link.value(QStringLiteral("Name")).toString(); });
    const QPoint second = view.buttonRectForButtonAtIndex(1).center();
    const QPoint outside(5, 5);

    // Leaving and coming back still opens it.
    send(view, QEvent::MouseButtonPress, second);
    send(view, QEvent::MouseMove, outside);
    send(view, QEvent::MouseMove, second);
    send(view, QEvent::MouseButtonRelease, second);
    EXPECT_EQ(opened, QStringList { QStringLiteral("Two") });

    // Released outside, or on another button, nothing opens.
    send(view, QEvent::MouseButtonPress, second);
    send(view, QEvent::MouseMove, outside);
    send(view, QEvent::MouseButtonRelease, outside);
    send(view, QEvent::MouseButtonPress, second);
    send(view, QEvent::MouseButtonRelease, view.buttonRectForButtonAtIndex(2).center());
    EXPECT_EQ(opened.size(), 1);
}

} // namespace
} // namespace qv
