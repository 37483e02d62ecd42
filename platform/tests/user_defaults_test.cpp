/*
 * Exercises a settings store that lays user values over registered defaults and keeps the user
 * values in a property list file. A read falls back to the registered value when the user has set
 * none; a write shows in reads and to observers at once, but reaches the file later, after a short
 * delay, on synchronize or in the destructor. Tests of persistence therefore let one store finish
 * and open another on the same path.
 */
#include "platform/background_thread.h"
#include "platform/file_name_encoding.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"
#include "testsupport/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>

namespace qv {
namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    // The Quorvel folder does not exist in a fresh temporary directory, so the store has to create
    // it before its first write.
    QString storage() const { return m_dir.filePath("Quorvel/UserDefaults.plist"); }
    QTemporaryDir m_dir;
};

TEST_F(UserDefaultsTest, UserValuesOverRegisteredOnes)
{
    UserDefaults defaults(storage());
    defaults.registerDefaults({ { "TabSize", 4 }, { "Theme", "Dawn" } });
    EXPECT_EQ(defaults.integerForKey("TabSize"), 4);
    EXPECT_FALSE(defaults.hasUserValue("TabSize"));

    defaults.setInteger(2, "TabSize");
    EXPECT_EQ(defaults.integerForKey("TabSize"), 2);
    // Setting a user value leaves the registered one untouched, and the int 4 comes back as a
    // 64-bit integer.
    EXPECT_EQ(defaults.registeredDefaults().value("TabSize"), QVariant(qint64(4)));

    defaults.removeObjectForKey("TabSize");
    EXPECT_EQ(defaults.integerForKey("TabSize"), 4);
    EXPECT_FALSE(defaults.objectForKey("Missing").isValid());
    EXPECT_EQ(defaults.dictionaryRepresentation(),
        QVariantMap({ { "TabSize", qint64(4) }, { "Theme", QStringLiteral("Dawn") } }));
}

TEST_F(UserDefaultsTest, TypedReadsConvertWhatFits)
{
    UserDefaults defaults(storage());
    defaults.registerDefaults({
        { "number", 3.75 },
        { "numericText", "12" },
        { "yesText", "YES" },
        { "list", QVariantList { "a", "b" } },
        { "mixedList", QVariantList { "a", 1 } },
        { "map", QVariantMap { { "k", "v" } } },
    });
    // One row is one key read through four getters. 3.75 reads as the text "3.75", as true, as 3
    // with the fraction dropped, and as 3.75. "YES" is true but no number, so it gives 0; a list
    // or a missing key gives the empty value of each type.
    struct Case {
        const char* key;
        QString string;
        bool boolean;
        qint64 integer;
        double real;
    };
    // clang-format off
    const Case cases[] = {
        // key            string     bool   integer  real
        {"number",        "3.75",    true,  3,       3.75},
        {"numericText",   "12",      true,  12,      12.0},
        {"yesText",       "YES",     true,  0,       0.0},
        {"list",          QString(), false, 0,       0.0},
        {"missing",       QString(), false, 0,       0.0},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Names the key in a failure, since the rows share the same checks.
        SCOPED_TRACE(c.key);
        EXPECT_EQ(defaults.stringForKey(c.key), c.string);
        EXPECT_EQ(defaults.boolForKey(c.key), c.boolean);
        EXPECT_EQ(defaults.integerForKey(c.key), c.integer);
        EXPECT_EQ(defaults.doubleForKey(c.key), c.real);
    }
    EXPECT_EQ(defaults.stringArrayForKey("list"), QStringList({ "a", "b" }));
    // A single element that is not text empties the whole string array; the plain array getter
    // still returns both elements.
    EXPECT_TRUE(defaults.stringArrayForKey("mixedList").isEmpty());
    EXPECT_EQ(defaults.arrayForKey("mixedList").size(), 2);
    EXPECT_EQ(defaults.dictionaryForKey("map"), QVariantMap({ { "k", "v" } }));
    EXPECT_TRUE(defaults.dictionaryForKey("list").isEmpty());
}

TEST_F(UserDefaultsTest, ObserversFireOncePerChange)
{
    UserDefaults defaults(storage());
    defaults.registerDefaults({ { "Wrap", false } });
    // The signal reports changes of any key, while the observer below follows only "Wrap"; hence
    // the different totals at the end.
    QSignalSpy spy(&defaults, &UserDefaults::valueChanged);
    QVariantList seen;
    ObserverToken token = defaults.observe("Wrap", [&](const QVariant& v) { seen << v; });

    defaults.setBool(true, "Wrap");
    defaults.setBool(true, "Wrap"); // same value: no change
    defaults.setInteger(5, "Other"); // another key: not this observer's
    defaults.removeObjectForKey("Wrap"); // back to the registered false
    defaults.removeObjectForKey("Wrap"); // nothing to remove
    defaults.setBool(false, "Wrap"); // user value equal to the registered one: no change seen
    defaults.registerDefaults({ { "Wrap", true } }); // hidden by the user's value

    EXPECT_EQ(seen, QVariantList({ true, false }));
    // Three changes count: "Wrap" to true, "Other" to 5, and "Wrap" back to false on removal.
    EXPECT_EQ(spy.count(), 3);

    // Setting true next is a real change from the user's false, so an observer still registered
    // would have made the list longer.
    token.reset();
    defaults.setBool(true, "Wrap");
    EXPECT_EQ(seen.size(), 2);
}

TEST_F(UserDefaultsTest, ValuesSurviveARestart)
{
    const QVariantMap nested { { "list", QVariantList { 1, "two" } }, { "data", QByteArray("\x01\x02") } };
    {
        UserDefaults defaults(storage());
        defaults.registerDefaults({ { "Registered", "not stored" } });
        defaults.setObject("Solarized", "Theme");
        defaults.setDouble(1.5, "LineHeight");
        defaults.setObject(nested, "Nested");
        defaults.setObject("gone", "Removed");
        defaults.removeObjectForKey("Removed");
    } // the destructor writes what is pending

    UserDefaults again(storage());
    EXPECT_EQ(again.stringForKey("Theme"), "Solarized");
    EXPECT_EQ(again.doubleForKey("LineHeight"), 1.5);
    EXPECT_EQ(again.dictionaryForKey("Nested"), nested);
    EXPECT_FALSE(again.hasUserValue("Removed"));
    // Registered values live only in the store that registered them. This one did not, so finding
    // the key here would mean a default had leaked into the file.
    EXPECT_FALSE(again.objectForKey("Registered").isValid());
}

// A path that XML cannot carry (a file name that is not UTF-8, as the recent files may hold) is kept all
// the same, in the binary form, and comes back byte for byte.
TEST_F(UserDefaultsTest, APathThatIsNotUtf8SurvivesARestart)
{
    const QString path = decodeFileName("/tmp/caf\xe9.txt");
    {
        UserDefaults defaults(storage());
        defaults.setObject(QStringList { path, QStringLiteral("/tmp/plain.txt") }, "RecentDocumentPaths");
    }
    UserDefaults again(storage());
    const QVariantList paths = again.arrayForKey("RecentDocumentPaths");
    ASSERT_EQ(paths.size(), 2);
    // Compares the encoded bytes, as the byte E9 has to pass through a QString and the file
    // unchanged.
    EXPECT_EQ(encodeFileName(paths.first().toString()), "/tmp/caf\xe9.txt");
    EXPECT_EQ(paths.last().toString(), QStringLiteral("/tmp/plain.txt"));
}

TEST_F(UserDefaultsTest, ChangesAreWrittenTogetherSoonAfter)
{
    UserDefaults defaults(storage());
    defaults.setInteger(1, "A");
    defaults.setInteger(2, "B");
    // Has to come before anything that runs the event loop, or the delayed write could already
    // have happened.
    EXPECT_FALSE(QFile::exists(storage())) << "writes wait for the burst to end";
    // The wait processes events while it polls, for up to five seconds by default.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(storage()); }));
    auto stored = PropertyList::readFile(storage());
    ASSERT_TRUE(stored);
    // Both keys are in the file as soon as it exists, so the two changes went out in one write.
    EXPECT_EQ(*stored, QVariant(QVariantMap({ { "A", qint64(1) }, { "B", qint64(2) } })));
}

TEST_F(UserDefaultsTest, DamagedFileIsMovedAsideNotOverwritten)
{
    // No store has run yet, so the test makes the folder itself before planting the damaged file.
    QDir().mkpath(m_dir.filePath("Quorvel"));
    QFile file(storage());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The dict and plist elements are never closed, so parsing fails and the store starts empty.
    file.write("<plist><dict><key>Theme</key>");
    file.close();
    {
        UserDefaults defaults(storage());
        EXPECT_FALSE(defaults.objectForKey("Theme").isValid());
        defaults.setObject("Dawn", "Theme");
        ASSERT_TRUE(defaults.synchronize());
    }
    // The damaged bytes survive under the added suffix, while the new value takes over the normal
    // path.
    QFile aside(storage() + ".corrupt");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("<plist><dict><key>Theme</key>"));
    EXPECT_EQ(UserDefaults(storage()).stringForKey("Theme"), "Dawn");
}

// Returns the permission bits of the path itself, not of a link's target. A failed lstat gives 0,
// which matches none of the expected modes, so a missing file fails the test.
mode_t modeOf(const QString& path)
{
    struct stat st { };
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The settings hold find texts, recent paths and the run's variables: only the user may read them, and a
// file an earlier version left readable is closed on its next write.
TEST_F(UserDefaultsTest, OnlyTheUserMayReadTheSettings)
{
    {
        UserDefaults defaults(storage());
        defaults.setObject("token=secret", "Environment");
        ASSERT_TRUE(defaults.synchronize());
    }
    EXPECT_EQ(modeOf(storage()), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(storage()).path()), 0700u);

    // Opens the file to other readers by hand. The next store must still load it, and its write
    // must bring the mode back to 0600.
    ASSERT_EQ(chmod(QFile::encodeName(storage()).constData(), 0644), 0);
    {
        UserDefaults defaults(storage());
        EXPECT_EQ(defaults.stringForKey("Environment"), "token=secret");
        defaults.setObject("token=other", "Environment");
        ASSERT_TRUE(defaults.synchronize());
    }
    EXPECT_EQ(modeOf(storage()), 0600u);
    EXPECT_EQ(UserDefaults(storage()).stringForKey("Environment"), "token=other");
}

TEST_F(UserDefaultsTest, ValuesWithoutAPropertyListFormAreMisuse)
{
    UserDefaults defaults(storage());
    // QPoint has no property list counterpart, and both ways in, setting and registering, refuse
    // it with an exception when called, not later during a write.
    EXPECT_THROW(defaults.setObject(QPoint(1, 2), "Point"), std::invalid_argument);
    EXPECT_THROW(defaults.registerDefaults({ { "Point", QPoint() } }), std::invalid_argument);
    defaults.setObject(QVariant(), "Point"); // an invalid value removes
    EXPECT_FALSE(defaults.hasUserValue("Point"));
}

TEST_F(UserDefaultsTest, ThreadsMaySetAndReadAtOnce)
{
    UserDefaults defaults(storage());
    // Atomic so that the count holds even if the observer runs on several setter threads at once.
    std::atomic<int> changes { 0 };
    ObserverToken token = defaults.observe("Shared", [&](const QVariant&) { ++changes; });
    {
        std::vector<std::unique_ptr<BackgroundThread>> threads;
        for (int t = 0; t < 4; ++t) {
            // The thread number is captured by value because the loop goes on changing it; the
            // store is captured by reference and outlives the threads, which are joined below.
            threads.push_back(std::make_unique<BackgroundThread>(QStringLiteral("setter"), [&defaults, t] {
                for (int i = 0; i < 200; ++i) {
                    defaults.setInteger(i, QStringLiteral("Key%1").arg(t));
                    // Each thread writes its own span, thread 3 for instance 3000 to 3199, so the
                    // threads never write equal values to the shared key.
                    defaults.setInteger(t * 1000 + i, QStringLiteral("Shared"));
                    (void)defaults.dictionaryRepresentation();
                }
            }));
        }
        for (auto& thread : threads)
            thread->join();
    }
    EXPECT_GT(changes.load(), 0);
    ASSERT_TRUE(defaults.synchronize());
    UserDefaults again(storage());
    // Each numbered key has one writer whose last value is 199, so its end state is certain. The
    // shared key is left out, since its value depends on which thread came last.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(again.integerForKey(QStringLiteral("Key%1").arg(t)), 199);
}

TEST_F(UserDefaultsTest, StandardIsOneInstanceUnderTheConfigFolder)
{
    UserDefaults& standard = UserDefaults::standard();
    EXPECT_EQ(&standard, &UserDefaults::standard());
    // The expected path is built from XDG_CONFIG_HOME with no fallback, so the test needs that
    // variable set in its environment.
    EXPECT_EQ(standard.storagePath(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/Quorvel/UserDefaults.plist");
}

} // namespace
} // namespace qv
