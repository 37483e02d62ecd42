/*
 * Checks which observers a NotificationCenter calls for a post, and that the life of an
 * ObserverToken bounds its registration. Observers log into local variables: post() calls the
 * matching ones before it returns, in the order they were added, while postOnMainThread() leaves
 * the call to the event loop. Tokens are kept in named variables because a registration ends with
 * its token.
 */
#include "platform/notification_center.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>

namespace qv {
namespace {

TEST(NotificationCenter, MatchesByNameAndSender)
{
    NotificationCenter center;
    int a = 0, b = 0;
    QStringList seen;
    // tag is captured by value, as the argument it refers to is gone by the time a notification
    // arrives; seen is shared by reference.
    auto record = [&](const QString& tag) {
        return [&seen, tag](const Notification& n) { seen << tag + QLatin1Char(':') + n.name; };
    };
    ObserverToken byName = center.addObserver(QStringLiteral("Did"), nullptr, record(QStringLiteral("name")));
    ObserverToken bySender = center.addObserver(QString(), &a, record(QStringLiteral("sender")));
    ObserverToken byBoth = center.addObserver(QStringLiteral("Did"), &b, record(QStringLiteral("both")));
    ObserverToken all = center.addObserver(QString(), nullptr, record(QStringLiteral("all")));

    center.post(QStringLiteral("Did"), &a);
    center.post(QStringLiteral("Other"), &b);
    center.post(QStringLiteral("Did"), &b, {{"k", 1}});
    // Trace: Did from &a reaches name, sender and all; Other from &b reaches all alone; Did from
    // &b reaches name, both and all. A null sender or an empty name in addObserver() matches
    // anything.
    EXPECT_EQ(seen, QStringList({"name:Did", "sender:Did", "all:Did", "all:Other", "name:Did", "both:Did", "all:Did"}));
}

TEST(NotificationCenter, DeliversUserInfoAndStopsWhenTheTokenGoes)
{
    NotificationCenter center;
    std::optional<Notification> last;
    int calls = 0;
    {
        ObserverToken token = center.addObserver(QStringLiteral("N"), nullptr, [&](const Notification& n) {
            last = n;
            ++calls;
        });
        center.post(QStringLiteral("N"), &calls, {{"line", 3}});
        // The registration moves along with the token, so the next post still counts; the one
        // after the block does not, which makes two calls.
        ObserverToken moved = std::move(token);
        EXPECT_FALSE(token.isActive());
        center.post(QStringLiteral("N"));
    }
    center.post(QStringLiteral("N"));
    EXPECT_EQ(calls, 2);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->sender, nullptr);

    // A token that outlives its center does nothing when it goes.
    auto doomed = std::make_unique<NotificationCenter>();
    ObserverToken late = doomed->addObserver(QStringLiteral("N"), nullptr, [](const Notification&) {});
    doomed.reset();
    late.reset();
}

TEST(NotificationCenter, ObserversMayChangeTheRegistryWhileCalled)
{
    NotificationCenter center;
    QStringList calls;
    ObserverToken second;
    ObserverToken added;
    // first is captured by reference and assigned when addObserver() returns, before any post.
    // After first.reset() the closure goes on using its captures, so it has to outlive its own
    // registration until the call ends.
    ObserverToken first = center.addObserver(QStringLiteral("N"), nullptr, [&](const Notification&) {
        calls << QStringLiteral("first");
        first.reset();  // removes itself
        second.reset(); // and the next one, which must not be called now
        added = center.addObserver(QStringLiteral("N"), nullptr, [&](const Notification& n) {
            calls << QStringLiteral("added");
        });
        center.post(QStringLiteral("Nested"));
    });
    second = center.addObserver(QStringLiteral("N"), nullptr, [&](const Notification&) { calls << "second"; });
    ObserverToken nested = center.addObserver(QStringLiteral("Nested"), nullptr,
                                              [&](const Notification&) { calls << QStringLiteral("nested"); });

    center.post(QStringLiteral("N"));
    // The nested post runs within the outer one. added was registered during that post and is
    // called from the next one on.
    EXPECT_EQ(calls, QStringList({"first", "nested"}));
    calls.clear();
    center.post(QStringLiteral("N"));
    EXPECT_EQ(calls, QStringList({"added"}));
}

TEST(NotificationCenter, PostsOnTheMainThreadLater)
{
    NotificationCenter center;
    int calls = 0;
    ObserverToken token = center.addObserver(QStringLiteral("Later"), nullptr, [&](const Notification&) { ++calls; });
    center.postOnMainThread(QStringLiteral("Later"));
    EXPECT_EQ(calls, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

} // namespace
} // namespace qv
