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

class Binding : public PersistentModelObject {
public:
    const FieldList& fields() const override
    {
        static const FieldList list = withFields<Binding>(noFields(), {field("_title", &Binding::m_title)});
        return list;
    }
    QString title() const { return m_title; }
    void setTitle(const QString& t)
    {
        m_title = t;
        propertyDidChange(QStringLiteral("title"));
    }

private:
    QString m_title;
};

void spin(int milliseconds)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QString storedTitle(const QString& path)
{
    return PropertyList::readFile(path).valueOr(QVariant()).toMap().value(QStringLiteral("title")).toString();
}

QStringList names(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

class PersistentModelObjectTest : public ::testing::Test {
protected:
    void SetUp() override { PersistentModelObject::setWriteDelay(150); }
    void TearDown() override { PersistentModelObject::setWriteDelay(3000); }

    QString makeFile(const QString& name, const QString& title)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(PropertyList::writeFile(QVariantMap{{QStringLiteral("title"), title}}, path));
        return path;
    }
    QTemporaryDir m_dir;
};

TEST_F(PersistentModelObjectTest, ChangesAreWrittenOnceAfterTheLastOne)
{
    const QString path = makeFile(QStringLiteral("A.qvBindings"), QStringLiteral("A"));
    Binding b;
    ASSERT_TRUE(b.loadFromFile(path));
    EXPECT_EQ(b.title(), QStringLiteral("A"));
    for (const char* t : {"x", "y", "z"}) {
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
    EXPECT_EQ(QFileInfo(first.filePath()).fileName(), QStringLiteral("B 2.qvBindings"));
    EXPECT_EQ(QFileInfo(second.filePath()).fileName(), QStringLiteral("B 3.qvBindings"));
    spin(300);
    EXPECT_EQ(names(m_dir), (QStringList{QStringLiteral("B 2.qvBindings"), QStringLiteral("B 3.qvBindings"),
                                         QStringLiteral("B.qvBindings")}));
}

TEST_F(PersistentModelObjectTest, TitlesNeverLeaveTheFolder)
{
    const QString path = makeFile(QStringLiteral("A.qvBindings"), QStringLiteral("A"));
    Binding b;
    ASSERT_TRUE(b.loadFromFile(path));
    b.setPreferredFilenameKey(QStringLiteral("title"));
    b.setTitle(QStringLiteral("../../x"));
    ASSERT_TRUE(b.synchronizeNow());
    EXPECT_EQ(QFileInfo(b.filePath()).absolutePath(), QFileInfo(m_dir.path()).absoluteFilePath());
    EXPECT_EQ(names(m_dir), QStringList{QStringLiteral("..:..:x.qvBindings")});
    for (const QString& bad : {QStringLiteral(".."), QStringLiteral(""), QStringLiteral("\n")}) {
        b.setTitle(bad);
        EXPECT_EQ(QFileInfo(b.filePath()).fileName(), QStringLiteral("..:..:x.qvBindings"));
    }
}

TEST_F(PersistentModelObjectTest, LoadsAFolderInAnyLetterCaseAndSkipsBadFiles)
{
    makeFile(QStringLiteral("one.qvBindings"), QStringLiteral("1"));
    makeFile(QStringLiteral("two.QVBINDINGS"), QStringLiteral("2"));
    makeFile(QStringLiteral("other.plist"), QStringLiteral("3"));
    QFile bad(m_dir.filePath(QStringLiteral("bad.qvBindings")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<plist><dict><key>x</key>");
    bad.close();
    const auto objects = PersistentModelObject::objectsWithContentsOfDirectory<Binding>(m_dir.path(), QStringLiteral("qvbindings"));
    QStringList titles;
    for (const auto& o : objects)
        titles << o->title();
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}

TEST_F(PersistentModelObjectTest, MovingToTheTrashWritesAndRemovesTheFile)
{
    const QString path = makeFile(QStringLiteral("A.qvBindings"), QStringLiteral("A"));
    Binding b;
    ASSERT_TRUE(b.loadFromFile(path));
    b.setTitle(QStringLiteral("gone"));
    b.moveToTrash();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(b.filePath().isEmpty());
}

TEST_F(PersistentModelObjectTest, FailedWriteIsRetriedAtTheNextTrigger)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/A.qvBindings");
    ASSERT_TRUE(PropertyList::writeFile(QVariantMap{{QStringLiteral("title"), QStringLiteral("A")}}, path));
    Binding b;
    ASSERT_TRUE(b.loadFromFile(path));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    if (QFileInfo(folder).isWritable())
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    b.setTitle(QStringLiteral("B"));
    EXPECT_FALSE(b.synchronizeNow());
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(storedTitle(path), QStringLiteral("B"));
}

} // namespace
} // namespace qv
