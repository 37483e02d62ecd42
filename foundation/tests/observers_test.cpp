/*
 * Exercises three small helpers: closures called when a QObject property changes, closures run
 * when an object is destroyed, and a wrapper that compares shared values by identity. The observer
 * tests register closures that capture local variables, change or destroy the object, and then
 * check what was recorded. Lifetime is the common thread: an observation belongs to the observed
 * object rather than to the returned handle, and either may go first. Observed declares Q_OBJECT
 * in a source file, so the moc output has to be included at the end.
 */
#include "foundation/dealloc_observer.h"
#include "foundation/kvo_block_observer.h"
#include "foundation/literal_is_equal_object.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QString>

#include <memory>
#include <thread>
#include <vector>

using namespace qv;

namespace {

// Offers one property with a change signal and one constant without, which gives the tests both an
// observable and a refused key path.
class Observed : public QObject {
    Q_OBJECT
    Q_PROPERTY(int level READ level WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(int fixed READ fixed CONSTANT)

public:
    int level() const { return m_level; }
    void setLevel(int level)
    {
        // The signal goes out only for a real change, and only after the new value is stored, so a
        // receiver that reads level gets the new value.
        if (level != m_level) {
            m_level = level;
            Q_EMIT levelChanged();
        }
    }
    int fixed() const { return 1; }

Q_SIGNALS:
    void levelChanged();

private:
    int m_level = 0;
};

} // namespace

TEST(KVOBlockObserver, KeepsObservingAfterTheHandleIsDropped)
{
    auto object = std::make_unique<Observed>();
    QList<QVariantMap> changes;
    // The returned handle is dropped at once, and the later calls show that this does not end the
    // observation.
    KVOBlockObserver::addObserverForKeyPath(
        object.get(), "level", KeyValueObservingOption::New | KeyValueObservingOption::Old,
        [&](const QString& keyPath, QObject* observed, const QVariantMap& change, KVOBlockObserver* observer) {
            EXPECT_EQ(keyPath, "level");
            EXPECT_EQ(observed, object.get());
            EXPECT_EQ(observer->object(), object.get());
            changes.append(change);
        });
    object->setLevel(3);
    object->setLevel(5);
    ASSERT_EQ(changes.size(), 2);
    // The second change goes from 3 to 5, so the old value is the one left by the first change,
    // not the initial 0.
    EXPECT_EQ(changes[1], (QVariantMap{{"kind", 1}, {"new", 5}, {"old", 3}}));
    EXPECT_EQ(KVOBlockObserver::observerCount(object.get()), 1);
    // After the reset object.get() would give null, so the address is kept for the last query.
    const QObject* address = object.get();
    object.reset(); // the observer goes with its object
    EXPECT_EQ(KVOBlockObserver::observerCount(address), 0);
}

TEST(KVOBlockObserver, RemovalStopsNotificationsAndMayBeRepeated)
{
    Observed object;
    int calls = 0;
    // Initial makes the closure run once during registration, before any change, and that call
    // carries the current value under "new".
    auto observer = KVOBlockObserver::addObserverForKeyPath(
        &object, "level", KeyValueObservingOption::Initial | KeyValueObservingOption::New,
        [&](const QString&, QObject*, const QVariantMap& change, KVOBlockObserver*) {
            EXPECT_TRUE(change.contains("new"));
            ++calls;
        });
    EXPECT_EQ(calls, 1); // the initial call
    object.setLevel(1);
    observer->removeObserver();
    observer->removeObserver();
    object.setLevel(2);
    // One initial call plus the change to 1. The change to 2 comes after the removal and is not
    // counted.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(observer->object(), nullptr);
    EXPECT_EQ(KVOBlockObserver::observerCount(&object), 0);

    // The handle outlives its object: removal then does nothing.
    auto orphan = std::make_unique<Observed>();
    auto late = KVOBlockObserver::addObserverForKeyPath(orphan.get(), "level", {},
                                                        [](const QString&, QObject*, const QVariantMap&, KVOBlockObserver*) {});
    orphan.reset();
    late->removeObserver();
}

TEST(KVOBlockObserver, DynamicPropertiesAndMisuse)
{
    Observed object;
    QVariantList values;
    // No property of this name is declared, so setProperty creates a dynamic one. QObject
    // announces such changes by an event carrying the name, and the change to "other" must be
    // filtered out.
    KVOBlockObserver::addObserverForKeyPath(&object, "colour", KeyValueObservingOption::New,
                                            [&](const QString&, QObject*, const QVariantMap& change, KVOBlockObserver*) {
                                                values.append(change.value("new"));
                                            });
    object.setProperty("colour", "red");
    object.setProperty("other", 1);
    object.setProperty("colour", "blue");
    EXPECT_EQ(values, (QVariantList{"red", "blue"}));

    auto ignore = [](const QString&, QObject*, const QVariantMap&, KVOBlockObserver*) {};
    // A constant property has no signal that could report a change, so registering fails instead
    // of staying silent.
    EXPECT_THROW(KVOBlockObserver::addObserverForKeyPath(&object, "fixed", {}, ignore), std::invalid_argument);
    EXPECT_THROW(KVOBlockObserver::addObserverForKeyPath(nullptr, "level", {}, ignore), std::invalid_argument);
}

TEST(DeallocObserver, ClosuresRunOnceInOrder)
{
    QStringList calls;
    {
        // The inner scope destroys the observer before the check. The list is declared outside,
        // because the closures write to it during that destruction.
        DeallocObserver observer;
        observer.observe([&] { calls.append("first"); });
        observer.observe([&] { calls.append("second"); });
    }
    EXPECT_EQ(calls, (QStringList{"first", "second"}));

    calls.clear();
    auto object = std::make_unique<QObject>();
    addDeallocObserver(object.get(), [&] { calls.append("a"); });
    addDeallocObserver(object.get(), [&] { calls.append("b"); });
    object.reset();
    EXPECT_EQ(calls, (QStringList{"a", "b"}));
}

TEST(DeallocObserver, ClosuresFromSeveralThreadsAreAllKept)
{
    std::atomic<int> runs = 0;
    {
        DeallocObserver observer;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 100; ++i)
                    observer.observe([&] { ++runs; });
            });
        }
        // The threads must be finished before the observer leaves its scope, since they still use
        // it. The closures run only then, 4 * 100 of them.
        for (auto& thread : threads)
            thread.join();
    }
    EXPECT_EQ(runs, 400);
}

TEST(LiteralIsEqualObject, EqualityIsIdentity)
{
    const auto text = std::make_shared<QString>("same");
    const LiteralIsEqualObject<QString> wrapped(text);
    const LiteralIsEqualObject<QString> other(std::make_shared<QString>("same"));
    // The texts are equal but live in two separate strings.
    EXPECT_FALSE(wrapped == other);
    EXPECT_TRUE(wrapped.isEqualUsingIsEqual(*other));
    EXPECT_TRUE(wrapped == text);
    EXPECT_TRUE(wrapped == LiteralIsEqualObject<QString>(text));
    EXPECT_EQ(wrapped->size(), 4);
    // Hashing has to agree with identity: the first and third wrapper share one string and fall
    // together, so two entries remain.
    EXPECT_EQ((QSet<LiteralIsEqualObject<QString>>{wrapped, other, LiteralIsEqualObject<QString>(text)}.size()), 2);
    EXPECT_THROW(LiteralIsEqualObject<QString>(nullptr), std::invalid_argument);
}

#include "observers_test.moc"
