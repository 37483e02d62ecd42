/*
 * Checks that window states saved by one WindowRestoration come back from another in the same
 * front-to-back order, and that a broken session file leaves an empty session that can be
 * overwritten. Each test keeps its property list in a temporary folder and registers controllers
 * whose whole state is a name, so a session compares as a list of strings. The reload tests let
 * the first restoration go out of scope before a second one reads the same path, as a relaunch
 * would. The last two tests cover the merging of writes and the storing of a window's frame in the
 * settings.
 */
#include "platform/document/tests/document_test_support.h"
#include "platform/document/window_controller_base.h"
#include "platform/document/window_restoration.h"
#include "platform/file_name_encoding.h"
#include "platform/user_defaults.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace qv::test;

class NamedWindowController : public WindowControllerBase {
public:
    explicit NamedWindowController(const QString& name)
        : WindowControllerBase(std::make_unique<QWidget>())
        , m_name(name)
    {
    }
    QVariantMap restorableState() const override { return { { QStringLiteral("name"), m_name } }; }

private:
    QString m_name;
};

// A state without a "name" adds an empty string, so a damaged entry fails the comparison instead
// of disappearing from it.
QStringList names(const QList<QVariantMap>& states)
{
    QStringList list;
    for (const QVariantMap& state : states)
        list.append(state.value(QStringLiteral("name")).toString());
    return list;
}

QStringList names(const QList<WindowControllerBase*>& controllers)
{
    QList<QVariantMap> states;
    for (WindowControllerBase* controller : controllers)
        states.append(controller->restorableState());
    return names(states);
}

TEST(WindowRestoration, ThreeWindowsComeBackFrontToBack)
{
    QTemporaryDir folder = diskFolder();
    const QString path = folder.filePath(QStringLiteral("Restoration.plist"));
    {
        // Declared before the controllers, so they are destroyed first and unregister themselves.
        // Those removals start the write timer again, but the restoration is gone before the event
        // loop runs, so the file keeps the three windows saved below.
        WindowRestoration restoration(path);
        NamedWindowController a(QStringLiteral("a")), b(QStringLiteral("b")), c(QStringLiteral("c"));
        // Each registration goes to the front, so the order here is c, b, a. Noting b gives b, c,
        // a, and noting a gives a, b, c.
        for (WindowControllerBase* controller : { &a, &b, &c })
            restoration.addWindowController(controller);
        restoration.noteActivated(&b);
        restoration.noteActivated(&a);
        EXPECT_EQ(names(restoration.windowControllersFrontToBack()), (QStringList { "a", "b", "c" }));
        ASSERT_TRUE(restoration.saveNow());
    }

    WindowRestoration relaunched(path);
    const QList<QVariantMap> states = relaunched.savedWindowStates();
    EXPECT_EQ(names(states), (QStringList { "a", "b", "c" }));
    // Owns the restored controllers, while the list below holds plain pointers to them for
    // orderFrontToBack().
    std::vector<std::unique_ptr<NamedWindowController>> windows;
    QList<WindowControllerBase*> controllers;
    for (const QVariantMap& state : states) {
        windows.push_back(std::make_unique<NamedWindowController>(state.value(QStringLiteral("name")).toString()));
        controllers.append(windows.back().get());
    }
    relaunched.orderFrontToBack(controllers);
    QTest::qWait(20); // activations the window system reports late must not reorder them
    EXPECT_EQ(names(relaunched.windowControllersFrontToBack()), (QStringList { "a", "b", "c" }));
}

// A window of a file whose name is not UTF-8 is saved all the same (XML cannot carry it) and comes back
// with the same name.
TEST(WindowRestoration, AWindowOfANameThatIsNotUtf8ComesBackWithTheSameName)
{
    QTemporaryDir folder = diskFolder();
    const QString path = folder.filePath(QStringLiteral("Restoration.plist"));
    const QString name = decodeFileName("/tmp/bad\xff\xfename.txt");
    {
        WindowRestoration restoration(path);
        // Registration leaves b in front, so noting a is what makes the expected order a, b.
        NamedWindowController a(name), b(QStringLiteral("b"));
        restoration.addWindowController(&a);
        restoration.addWindowController(&b);
        restoration.noteActivated(&a);
        ASSERT_TRUE(restoration.saveNow());
    }
    const QList<QVariantMap> states = WindowRestoration(path).savedWindowStates();
    // Asserted rather than expected, because the next check calls first() on the same list.
    ASSERT_EQ(names(states), (QStringList { name, "b" }));
    // Compares the encoded bytes as well, which shows that the stored name still leads to the same
    // file on disk.
    EXPECT_EQ(encodeFileName(names(states).first()), "/tmp/bad\xff\xfename.txt");
}

TEST(WindowRestoration, AnUnreadableFileIsIgnoredAndTheLaunchStartsClean)
{
    QTemporaryDir folder = diskFolder();
    const QString path = folder.filePath(QStringLiteral("Restoration.plist"));
    // The first two inputs are a cut-off XML list and a binary header followed by junk. The third
    // is well formed but has a string as its root, so it tests the dictionary check in
    // savedWindowStates().
    for (const QByteArray& bad : { QByteArray("<?xml version=\"1.0\"?><plist><dict><key>windows"),
             QByteArray("bplist00\xff\xff"), QByteArray("<plist><string>not a dictionary</string></plist>") }) {
        writeAll(path, bad);
        WindowRestoration restoration(path);
        EXPECT_TRUE(restoration.savedWindowStates().isEmpty()) << bad.constData();
        NamedWindowController window(QStringLiteral("new"));
        restoration.addWindowController(&window);
        ASSERT_TRUE(restoration.saveNow());
        // savedWindowStates() reads the disk again, so this shows that the save replaced the bad
        // contents.
        EXPECT_EQ(names(restoration.savedWindowStates()), QStringList { "new" });
    }
}

TEST(WindowRestoration, InvalidationsWithinTheIntervalCostOneWrite)
{
    QTemporaryDir folder = diskFolder();
    WindowRestoration restoration(folder.filePath(QStringLiteral("Restoration.plist")));
    restoration.setCoalescingInterval(100);
    QSignalSpy saved(&restoration, &WindowRestoration::saved);
    NamedWindowController window(QStringLiteral("w"));
    // Registering the window, adding the document and the explicit call below each ask for a write
    // before the event loop runs. The first starts the 100 ms timer and the others find it
    // running.
    restoration.addWindowController(&window);
    TextDocument document;
    window.addDocument(&document);
    document.setDisplayName(QStringLiteral("renamed"));
    window.invalidateRestorableState();
    ASSERT_TRUE(saved.wait(2000));
    // Waits longer than the 100 ms interval, so a second write would have time to show up in the
    // count.
    QTest::qWait(150);
    EXPECT_EQ(saved.count(), 1);
}

TEST(WindowControllerBase, FrameIsKeptUnderItsName)
{
    QTemporaryDir folder = diskFolder();
    UserDefaults settings(folder.filePath(QStringLiteral("settings.plist")));
    {
        WindowControllerBase controller(std::make_unique<QWidget>());
        // The name comes before the geometry because saveFrame() stores nothing while the name is
        // empty.
        controller.setFrameAutosaveName(QStringLiteral("Main"), &settings);
        controller.window()->setGeometry(40, 50, 300, 200);
        controller.window()->show();
        QTest::qWait(10);
        controller.window()->close();
    }
    EXPECT_EQ(settings.stringForKey(QStringLiteral("NSWindow Frame Main")), QStringLiteral("40 50 300 200"));
    WindowControllerBase again(std::make_unique<QWidget>());
    again.setFrameAutosaveName(QStringLiteral("Main"), &settings);
    EXPECT_EQ(again.window()->geometry(), QRect(40, 50, 300, 200));
    // "three" is not an integer and the second string has a width of 0. Both are refused before
    // the window is touched.
    EXPECT_FALSE(again.setFrameFromString(QStringLiteral("1 2 three 4")));
    EXPECT_FALSE(again.setFrameFromString(QStringLiteral("1 2 0 4")));
}

} // namespace
} // namespace qv
