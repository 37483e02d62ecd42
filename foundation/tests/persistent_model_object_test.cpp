/*
 * Exercises an object that loads itself from a property list file and writes its changes back:
 * after a delay, when the application goes inactive, or on request. Binding is the object under
 * test, with a single title that can also decide the file's name. The fixture gives a test its own
 * folder and a short write delay, and the tests compare the object's path with what is on disk.
 * Delayed writes need a running event loop, so a test that waits for one must call spin.
 */
#include "foundation/persistent_model_object.h"
#include "platform/property_list.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace qv {
namespace {

// The smallest useful subclass: one stored string. The field is registered as "_title", while the
// files and the change notice use the key "title".
class Binding : public PersistentModelObject {
public:
    const FieldList& fields() const override
    {
        // Built on the first call and shared by all instances, which works because it holds a
        // member pointer and no object. Being static also keeps the returned reference valid.
        static const FieldList list = withFields<Binding>(noFields(), { field("_title", &Binding::m_title) });
        return list;
    }
    QString title() const { return m_title; }
    void setTitle(const QString& t)
    {
        m_title = t;
        // Must follow the assignment: the rename tests expect filePath() to reflect the new title
        // as soon as setTitle returns.
        propertyDidChange(QStringLiteral("title"));
    }

private:
    QString m_title;
};

// Waits while delivering events. A plain sleep would block the thread, and no timer could fire
// during it.
void spin(int milliseconds)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QString storedTitle(const QString& path)
{
    // A file that cannot be read gives an empty string, so a missing file shows up as a failed
    // comparison.
    return PropertyList::readFile(path).valueOr(QVariant()).toMap().value(QStringLiteral("title")).toString();
}

QStringList names(const QTemporaryDir& dir)
{
    // Hidden files are listed too, so a name that begins with a dot would not go unnoticed.
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

class PersistentModelObjectTest : public ::testing::Test {
protected:
    // The delay is static and so outlives a test. TearDown sets it again even after a test has
    // changed it, as the deactivation test does with 60000.
    void SetUp() override { PersistentModelObject::setWriteDelay(150); }
    void TearDown() override { PersistentModelObject::setWriteDelay(3000); }

    QString makeFile(const QString& name, const QString& title)
    {
        const QString path = m_dir.filePath(name);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return the path.
        EXPECT_TRUE(PropertyList::writeFile(QVariantMap { { QStringLiteral("title"), title } }, path));
        return path;
    }
    // GoogleTest builds a new fixture for each test, so the folder starts empty and goes with its
    // contents afterwards.
    QTemporaryDir m_dir;
};

TEST_F(PersistentModelObjectTest, ChangesAreWrittenOnceAfterTheLastOne)
{
    const QString path = makeFile(QStringLiteral("A.qvBindings"), QStringLiteral("A"));
    Binding b;
    ASSERT_TRUE(b.loadFromFile(path));
    EXPECT_EQ(b.title(), QStringLiteral("A"));
    // The last check comes about 180 ms after the first change, past the 150 ms delay, but only 60
    // ms after the latest one. A wait that was not restarted would have written by then.
    for (const char* t : { "x", "y", "z" }) {
        b.setTitle(QString::fromLatin1(t));
        spin(60);
        EXPECT_EQ(storedTitle(path), QStringLiteral("A")); // every change restarts the wait
    }
    spin(250);
    EXPECT_EQ(storedTitle(path), QStringLiteral("z"));
}

TEST_F(PersistentModelObjectTest, DeactivationWritesAtOnce)
{
    const QString path = makeFile(QStringLiteral("A.qvBindings"), QStringLiteral("A"));
    Binding b;
    ASSERT_TRUE(b.loadFromFile(path));
    // A minute's delay rules out the timed write, so only the state change can have written the
    // file. No events are processed before the check, so the write must finish inside the emit.
    PersistentModelObject::setWriteDelay(60000);
    b.setTitle(QStringLiteral("now"));
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(storedTitle(path), QStringLiteral("now"));
}

TEST_F(PersistentModelObjectTest, RenamesTakeFreeNumberedNamesEvenWithinTheDelay)
{
    const QString a = makeFile(QStringLiteral("A.qvBindings"), QStringLiteral("A"));
    const QString b0 = makeFile(QStringLiteral("B.qvBindings"), QStringLiteral("B"));
    const QString c = makeFile(QStringLiteral("C.qvBindings"), QStringLiteral("C"));
    Binding first, second, existing;
    ASSERT_TRUE(first.loadFromFile(a));
    ASSERT_TRUE(second.loadFromFile(c));
    ASSERT_TRUE(existing.loadFromFile(b0));
    first.setPreferredFilenameKey(QStringLiteral("title"));
    second.setPreferredFilenameKey(QStringLiteral("title"));
    first.setTitle(QStringLiteral("B"));
    second.setTitle(QStringLiteral("B")); // before the first has written its file
    // B.qvBindings belongs to the third object, so the first gets number 2. The second must skip
    // that number as well, although no event loop has run to write the first file.
    EXPECT_EQ(QFileInfo(first.filePath()).fileName(), QStringLiteral("B 2.qvBindings"));
    EXPECT_EQ(QFileInfo(second.filePath()).fileName(), QStringLiteral("B 3.qvBindings"));
    spin(300);
    EXPECT_EQ(names(m_dir),
        (QStringList {
            QStringLiteral("B 2.qvBindings"), QStringLiteral("B 3.qvBindings"), QStringLiteral("B.qvBindings") }));
}

TEST_F(PersistentModelObjectTest, TitlesNeverLeaveTheFolder)
{
    const QString path = makeFile(QStringLiteral("A.qvBindings"), QStringLiteral("A"));
    Binding b;
    ASSERT_TRUE(b.loadFromFile(path));
    b.setPreferredFilenameKey(QStringLiteral("title"));
    b.setTitle(QStringLiteral("../../x"));
    ASSERT_TRUE(b.synchronizeNow());
    // "../../x" becomes "..:..:x" when the slashes turn into colons, and ":..:x" once the leading
    // dots are gone.
    EXPECT_EQ(QFileInfo(b.filePath()).absolutePath(), QFileInfo(m_dir.path()).absoluteFilePath());
    // Leading dots go, so a title never makes a hidden file.
    EXPECT_EQ(names(m_dir), QStringList { QStringLiteral(":..:x.qvBindings") });
    // Nothing usable is left of these titles, so the object keeps the file name it has.
    for (const QString& bad :
        { QStringLiteral(".."), QStringLiteral(""), QStringLiteral("\n"), QStringLiteral("...") }) {
        b.setTitle(bad);
        EXPECT_EQ(QFileInfo(b.filePath()).fileName(), QStringLiteral(":..:x.qvBindings"));
    }
}

TEST_F(PersistentModelObjectTest, LoadsAFolderInAnyLetterCaseAndSkipsBadFiles)
{
    makeFile(QStringLiteral("one.qvBindings"), QStringLiteral("1"));
    makeFile(QStringLiteral("two.QVBINDINGS"), QStringLiteral("2"));
    makeFile(QStringLiteral("other.plist"), QStringLiteral("3"));
    QFile bad(m_dir.filePath(QStringLiteral("bad.qvBindings")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The property list is cut off in the middle, so it cannot be parsed. Loading must pass over
    // it and still return the two good files.
    bad.write("<plist><dict><key>x</key>");
    bad.close();
    const auto objects
        = PersistentModelObject::objectsWithContentsOfDirectory<Binding>(m_dir.path(), QStringLiteral("qvbindings"));
    QStringList titles;
    for (const auto& o : objects)
        titles << o->title();
    // Sorted because the order in which the folder is read is not part of what is tested.
    titles.sort();
    EXPECT_EQ(titles, (QStringList { QStringLiteral("1"), QStringLiteral("2") }));
}

TEST_F(PersistentModelObjectTest, MovingToTheTrashWritesAndRemovesTheFile)
{
    const QString path = makeFile(QStringLiteral("A.qvBindings"), QStringLiteral("A"));
    Binding b;
    ASSERT_TRUE(b.loadFromFile(path));
    // Leaves a change waiting for the delayed write when the file is moved.
    b.setTitle(QStringLiteral("gone"));
    b.moveToTrash();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(b.filePath().isEmpty());
}

TEST_F(PersistentModelObjectTest, FailedWriteIsRetriedAtTheNextTrigger)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/A.qvBindings");
    ASSERT_TRUE(PropertyList::writeFile(QVariantMap { { QStringLiteral("title"), QStringLiteral("A") } }, path));
    Binding b;
    ASSERT_TRUE(b.loadFromFile(path));
    // A file where the folder should be fails the write whatever the rights of the user.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    b.setTitle(QStringLiteral("B"));
    // The failed write must leave the change pending: the title is not set again before the next
    // trigger.
    EXPECT_FALSE(b.synchronizeNow());
    // The folder has to be back before the signal, or the retry would fail like the first attempt.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(storedTitle(path), QStringLiteral("B"));
}

TEST_F(PersistentModelObjectTest, LongTitlesAreCutToAFileNameOnACharacterBoundary)
{
    const QString extension = QStringLiteral(".qvBindings");
    // 2-, 3- and 4-byte characters, each long enough to pass the limit at a different byte.
    for (const QString& unit :
        { QStringLiteral("\u00e9"), QStringLiteral("\u20ac"), QStringLiteral("\U0001F600"), QStringLiteral("a") }) {
        SCOPED_TRACE(qPrintable(unit));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("A") + extension);
        ASSERT_TRUE(PropertyList::writeFile(QVariantMap { { QStringLiteral("title"), QStringLiteral("A") } }, path));
        Binding first;
        Binding second;
        ASSERT_TRUE(first.loadFromFile(path));
        ASSERT_TRUE(second.loadFromFile(path));
        first.setPreferredFilenameKey(QStringLiteral("title"));
        second.setPreferredFilenameKey(QStringLiteral("title"));
        // 300 characters take 600, 900, 1200 and 300 bytes in UTF-8, all over the 255 allowed. The
        // extension uses 11, which leaves 244: 122 two-byte characters, but only 81 three-byte
        // ones.
        const QString title = unit.repeated(300);
        first.setTitle(title);
        ASSERT_TRUE(first.synchronizeNow());
        // The second takes a numbered name, which must fit as well.
        second.setTitle(title);
        ASSERT_TRUE(second.synchronizeNow());
        for (const Binding* b : { &first, &second }) {
            const QString name = QFileInfo(b->filePath()).fileName();
            EXPECT_LE(name.toUtf8().size(), 255);
            // A lower bound, so that a cut far shorter than needed fails too.
            EXPECT_GT(name.toUtf8().size(), 240);
            EXPECT_TRUE(name.endsWith(extension));
            // Half a surrogate pair does not survive the trip through UTF-8, so this fails if the
            // cut splits a character.
            EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name);
            // Only the beginning is compared, since the end may carry a number and has the
            // extension.
            EXPECT_TRUE(title.startsWith(name.left(20)));
            // Just the file name is shortened; the stored title stays whole.
            EXPECT_EQ(storedTitle(b->filePath()), title);
        }
        EXPECT_NE(first.filePath(), second.filePath());
    }
}

} // namespace
} // namespace qv
