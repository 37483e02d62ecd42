/*
 * Runs the whole program inside the test process and drives it with synthetic keys, clicks and
 * menu commands. Suites register launch work in static lists; runEndToEndTests applies the entries
 * that fit the test filter, builds the services, and runs the tests from within the event loop
 * through one shared Program. Input helpers send events to a window and let the event loop handle
 * them, while waitUntil polls for results that come later, within the time the test has left. A
 * modal dialog blocks its caller, so its answer is set up beforehand as a polling timer, which
 * TearDown deletes if it is still waiting.
 */
#include "app/tests/e2e/e2e_program.h"

#include "app/app_services.h"
#include "app/application.h"
#include "app/document_editor_adapter.h"
#include "app/document_layer.h"
#include "app/main_menu.h"
#include "controls/prompt_window.h"
#include "documents/document.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "editor/view/editor.h"
#include "find/finder/text_finder_shared_search.h"
#include "platform/main_thread.h"
#include "platform/responder.h"
#include "platform/user_defaults.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QImage>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace qv::e2e {

namespace {

// Points at a local of runEndToEndTests and is null outside its event loop; Program::shared throws
// then.
Program* sharedProgram = nullptr;

// Brings a menu title to the form tests write: mnemonic marks go and a closing ellipsis character
// becomes three dots, so "Save &As…" and "Save As..." compare equal.
QString plainTitle(QString title)
{
    title.remove(QLatin1Char('&'));
    if (title.endsWith(QChar(0x2026)))
        title = title.chopped(1) + QStringLiteral("...");
    return title;
}

WindowController* frontController(const AppServices& services)
{
    return services.documents ? services.documents->registry().currentWindowController(false) : nullptr;
}

// The test's own clock: started with the process and again after each test, so that a wait can end
// before ctest's time limit ends the test (and with it the message that says what was awaited).
QElapsedTimer& testClock()
{
    // The clock is invalid until its first start, which testTimeLeft counts as no time elapsed.
    static QElapsedTimer clock;
    return clock;
}

qint64 testTimeLeft()
{
#ifdef QV_E2E_TEST_TIMEOUT
    // Room for the failure's report and the windows' closing after a wait in vain.
    constexpr qint64 reportMargin = 30'000;
    // With a limit of 120 seconds, waits may use the first 90 of them: 70 seconds after the
    // clock's start, 20000 ms are left. Past the 90 seconds the result is 0, not negative.
    const qint64 limit = qint64(QV_E2E_TEST_TIMEOUT) * 1000 - reportMargin;
    return std::max<qint64>(0, limit - (testClock().isValid() ? testClock().elapsed() : 0));
#else
    // Without a configured limit the largest value makes waitUntil's minimum come out as the
    // wait's own duration.
    return std::numeric_limits<qint64>::max();
#endif
}

// Restarting at a test's end rather than at its start charges the next test's set-up to that next
// test.
class TestClockListener : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { testClock().start(); }
};

} // namespace

Program::Program(AppServices& services)
    : m_services(services)
{
}

Program& Program::shared()
{
    if (!sharedProgram)
        throw std::logic_error("the end-to-end program runs only under runEndToEndTests");
    return *sharedProgram;
}

AppServices& Program::services() const
{
    return m_services;
}

QString Program::home() const
{
    return QDir::homePath();
}

Editor& Program::open(const QString& path)
{
    // The path is made absolute first because the wait below compares it with the front document's
    // absolute path. The file itself need not exist for the two to match.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_services.delegate.openArguments({ absolute }, QDir::currentPath());
    const bool shown = waitUntil([&] {
        const Document* front = document();
        return front && QFileInfo(front->filePath()).absoluteFilePath() == absolute && window()->isVisible();
    });
    if (!shown)
        throw std::runtime_error(QString(QStringLiteral("no window shows ") + absolute).toStdString());
    return focusFront();
}

Editor& Program::newDocument()
{
    // A document is usually in front already, so the wait looks for a different pointer and not
    // merely for some document.
    const Document* before = document();
    menu(QStringLiteral("File/New File"));
    if (!waitUntil([&] { return document() && document() != before && window()->isVisible(); }))
        throw std::runtime_error("File > New showed no new document");
    return focusFront();
}

Editor& Program::focusFront()
{
    // Fetched before anything is activated: editor() throws when no document is in front, so the
    // window below is not null.
    Editor& shownEditor = editor();
    QMainWindow* shownWindow = window();
    shownWindow->activateWindow();
    // Under a window system activation comes later, and a window activated before may come to the
    // front first: the new window is in front once it is the active one.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        waitUntil([&] { return QApplication::activeWindow() == shownWindow; });
    shownEditor.setFocus(Qt::OtherFocusReason);
    processEvents();
    return shownEditor;
}

QMainWindow* Program::window() const
{
    WindowController* controller = frontController(m_services);
    return controller ? controller->mainWindow() : nullptr;
}

Document* Program::document() const
{
    WindowController* controller = frontController(m_services);
    return controller ? controller->document() : nullptr;
}

Editor& Program::editor() const
{
    Document* front = document();
    // The document knows its editor only by an interface; the cast reaches the real view behind
    // it. A null editor or one of another type ends in the same exception as no document at all.
    auto* adapter = front ? dynamic_cast<DocumentEditorAdapter*>(front->editor()) : nullptr;
    if (!adapter)
        throw std::runtime_error("no document window is in front");
    return adapter->editor();
}

QWindow* Program::frontWindowHandle() const
{
    QMainWindow* front = window();
    if (!front)
        throw std::runtime_error("no document window to type into");
    return front->windowHandle();
}

void Program::press(const QString& keys)
{
    press(keys, nullptr);
}

void Program::press(const QString& keys, QWindow* target)
{
    // The portable names ("Ctrl+S") are read whatever the language. One string can hold several
    // strokes, such as "Ctrl+K, Ctrl+C", which the loop sends one after the other.
    const QKeySequence sequence = QKeySequence::fromString(keys, QKeySequence::PortableText);
    if (sequence.isEmpty())
        throw std::invalid_argument(QString(QStringLiteral("not a key: ") + keys).toStdString());
    for (int step = 0; step < sequence.count(); ++step) {
        const QKeyCombination combination = sequence[step];
        Qt::Key key = combination.key();
        Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
        // Shift+Tab arrives from the window system as Backtab.
        if (key == Qt::Key_Tab && (modifiers & Qt::ShiftModifier))
            key = Qt::Key_Backtab;
        QString text;
        // X11 gives a key held with Alt alone the text of the key without Alt ("f" for Alt+F).
        if ((modifiers & ~Qt::ShiftModifier) == Qt::AltModifier && key >= 0x20 && key < 0x7f) {
            text = QString(QChar(char16_t(key)));
            // Letter key codes are the upper-case characters, so the text has to be lowered unless
            // Shift is held: Alt+F carries "f", Alt+Shift+F carries "F".
            text = (modifiers & Qt::ShiftModifier) ? text.toUpper() : text.toLower();
        }
        // With Ctrl, Alt or Meta held, none of these texts is set, so a shortcut such as Ctrl+S
        // does not carry an "s" that could be inserted. Shift alone still counts as typing.
        if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                text = QStringLiteral("\r");
            else if (key == Qt::Key_Tab)
                text = QStringLiteral("\t");
            else if (key == Qt::Key_Backspace)
                text = QStringLiteral("\b");
            else if (key == Qt::Key_Escape)
                text = QStringLiteral("\x1b");
            else if (key >= 0x20 && key < 0x7f) {
                text = QString(QChar(char16_t(key)));
                text = (modifiers & Qt::ShiftModifier) ? text.toUpper() : text.toLower();
            }
        }
        // A key may close its window (Escape in a popup): the release then goes nowhere.
        QPointer<QWindow> handle = target ? target : frontWindowHandle();
        QTest::sendKeyEvent(QTest::Press, handle, key, text, modifiers);
        if (handle)
            QTest::sendKeyEvent(QTest::Release, handle, key, text, modifiers);
        // Events run between strokes, so a window opened or closed by one stroke is taken into
        // account when the next looks up the front window.
        processEvents();
    }
}

// Sends text as single key strokes, so that it passes through the editor's own key handling,
// unlike setting the text. Without a target, the front window is looked up again for each
// character.
void Program::type(const QString& text, QWindow* target)
{
    for (const QChar character : text) {
        QWindow* handle = target ? target : frontWindowHandle();
        Qt::Key key = Qt::Key_unknown;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        QString typed(character);
        if (character == QLatin1Char('\n')) {
            key = Qt::Key_Return;
            typed = QStringLiteral("\r");
        } else if (character == QLatin1Char('\t')) {
            key = Qt::Key_Tab;
        } else if (character.isLetter() && character.unicode() < 0x80) {
            // Key codes of letters are those of the capitals: both 'a' and 'A' give Key_A, and
            // only Shift and the text tell them apart.
            key = Qt::Key(character.toUpper().unicode());
            if (character.isUpper())
                modifiers = Qt::ShiftModifier;
        } else if (character.unicode() >= 0x20 && character.unicode() < 0x7f) {
            key = Qt::Key(character.unicode());
        }
        QTest::sendKeyEvent(QTest::Press, handle, key, typed, modifiers);
        QTest::sendKeyEvent(QTest::Release, handle, key, typed, modifiers);
    }
    processEvents();
}

// Grabs the pixels from the screen instead of rendering the widget again, so the picture holds
// what is really displayed, including anything that lies over the widget. The rectangle is in the
// widget's coordinates and is moved into those of its top-level window.
QImage Program::shownPicture(QWidget* widget, const QRect& rect) const
{
    QWidget* top = widget->window();
    const QPoint at = widget->mapTo(top, rect.topLeft());
    return top->screen()->grabWindow(top->winId(), at.x(), at.y(), rect.width(), rect.height()).toImage();
}

QRgb commonestColor(const QImage& picture)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++counts[picture.pixel(x, y)];
    // Starts from a colour that may not occur at all; value() then gives it a count of 0 and the
    // first real colour replaces it. An empty picture returns this 0, and equal counts are settled
    // by the hash's order.
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    return background;
}

int inkPixels(const QImage& picture)
{
    const QRgb background = commonestColor(picture);
    int ink = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            // The distance is the sum of the three channel differences, so faint shading does not
            // count as ink. On white, a grey of 230 differs by 75 and is left out, while one of
            // 220 differs by 105 and counts.
            const int distance = std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background))
                + std::abs(qBlue(pixel) - qBlue(background));
            if (distance > 96)
                ++ink;
        }
    }
    return ink;
}

QPoint Program::windowPointOfCharacter(Index index) const
{
    Editor& front = editor();
    const QRectF rect = front.firstRectForCharacterRange({ index, 0 }, nullptr);
    // One pixel inside the character's left edge and halfway down its line, so that a click there
    // falls nearest to the position before the character. The empty range at the index asks for
    // the caret's place, which also exists at the end of the text.
    const QPointF global(rect.left() + 1, rect.top() + rect.height() / 2);
    return frontWindowHandle()->mapFromGlobal(global.toPoint());
}

void Program::click(Index index, Qt::KeyboardModifiers modifiers)
{
    QWindow* handle = frontWindowHandle();
    const QPoint point = windowPointOfCharacter(index);
    QTest::mousePress(handle, Qt::LeftButton, modifiers, point);
    QTest::mouseRelease(handle, Qt::LeftButton, modifiers, point);
    processEvents();
}

void Program::clickWidget(QWidget* widget, std::optional<QPoint> point, Qt::KeyboardModifiers modifiers)
{
    // A widget whose top-level window has no native handle yet is clicked through the front
    // document window. Mapping by way of global coordinates gives the right point in either case.
    QWindow* handle = widget->window()->windowHandle();
    if (!handle)
        handle = frontWindowHandle();
    // A given point is in the widget's own coordinates; without one the centre is clicked.
    const QPoint local = point.value_or(widget->rect().center());
    const QPoint at = handle->mapFromGlobal(widget->mapToGlobal(local));
    QTest::mousePress(handle, Qt::LeftButton, modifiers, at);
    QTest::mouseRelease(handle, Qt::LeftButton, modifiers, at);
    processEvents();
}

void Program::drag(Index from, Index to, Qt::KeyboardModifiers modifiers)
{
    QWindow* handle = frontWindowHandle();
    // Both ends are worked out before the press, so scrolling or a changed selection during the
    // drag does not move the target.
    const QPoint start = windowPointOfCharacter(from);
    const QPoint end = windowPointOfCharacter(to);
    QTest::mousePress(handle, Qt::LeftButton, modifiers, start);
    constexpr int steps = 8;
    for (int step = 1; step <= steps; ++step) {
        // Multiplying before dividing puts the eighth move exactly on the end point: over 80
        // pixels the moves land at 10, 20 and so on up to 80. Events run after each move, so the
        // editor sees a gradual drag.
        QTest::mouseMove(handle, start + (end - start) * step / steps);
        processEvents();
    }
    QTest::mouseRelease(handle, Qt::LeftButton, modifiers, end);
    processEvents();
}

// Walks the menus from the root by a path such as "File/New File". The slash separates levels, so
// a title that contains one cannot be reached. Returns null when a level is missing or when the
// path goes on below an item without a submenu.
QAction* Program::menuItem(const QString& path) const
{
    const QStringList titles = path.split(QLatin1Char('/'));
    const QMenu* menu = m_services.delegate.mainMenu().rootMenu();
    QAction* found = nullptr;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        if (!menu)
            return nullptr;
        // Menus filled when they open are filled now, as opening them would.
        Q_EMIT const_cast<QMenu*>(menu)->aboutToShow();
        found = nullptr;
        for (QAction* item : menu->actions()) {
            if (!item->isSeparator() && plainTitle(item->text()) == plainTitle(titles[i])) {
                found = item;
                break;
            }
        }
        if (!found)
            return nullptr;
        // Null for a plain command, which is fine for the last title; with titles left, the check
        // at the loop's top ends the search.
        menu = found->menu();
    }
    return found;
}

bool Program::menuItemEnabled(const QString& path) const
{
    QAction* item = menuItem(path);
    if (!item)
        return false;
    // An action's enabled state may date from an earlier focus or selection. Validating the menus
    // that hold it, its parent as well as those it was added to, brings the state up to date
    // before it is read.
    if (QMenu* holder = qobject_cast<QMenu*>(item->parent()))
        Responder::validateMenuItems(holder);
    for (QObject* widget : item->associatedObjects())
        if (QMenu* holder = qobject_cast<QMenu*>(widget))
            Responder::validateMenuItems(holder);
    return item->isEnabled();
}

// A missing or disabled item is recorded as a failure and the test goes on; nothing is triggered,
// so a test cannot pass by running a command the user could not choose.
void Program::menu(const QString& path)
{
    QAction* item = menuItem(path);
    if (!item) {
        ADD_FAILURE() << "no menu item " << path.toStdString();
        return;
    }
    if (!menuItemEnabled(path)) {
        ADD_FAILURE() << "menu item " << path.toStdString() << " is disabled";
        return;
    }
    item->trigger();
    processEvents();
}

QString Program::text() const
{
    return editor().text();
}

QList<Range> Program::selections() const
{
    return editor().selectedRanges();
}

void Program::processEvents(int ms)
{
    // The loop body comes before the check, so even a duration of 0 delivers the events posted so
    // far.
    QDeadlineTimer deadline(ms);
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (!deadline.hasExpired());
}

// Polls the condition while events run and returns whether it came true. It is tested before the
// deadline, so a condition that already holds succeeds even when the test has no time left.
bool Program::waitUntil(const std::function<bool()>& predicate, int ms)
{
    static const double scale = [] {
        bool ok = false;
        const double given = qEnvironmentVariable("QV_E2E_TIME_SCALE").toDouble(&ok);
        // An unset, unreadable, zero or negative factor falls back to 3: a wait of 8000 ms may
        // then last 24000 ms, or less if the test's remaining time is shorter. The factor is read
        // once per process.
        return ok && given > 0 ? given : 3.0;
    }();
    QDeadlineTimer deadline(std::min(qint64(ms * scale), testTimeLeft()));
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qSleep(1);
    }
    return true;
}

void Program::closeAllWindows()
{
    if (!m_services.documents)
        return;
    WindowRegistry& registry = m_services.documents->registry();
    // Closing a window may delete its document, so the documents are held by guarded pointers that
    // become null, and the last loop skips those.
    QList<QPointer<Document>> documents;
    for (Document* document : registry.allDocuments()) {
        // Clearing the change count first keeps edited documents from asking whether to save, a
        // question no one would answer here.
        document->updateChangeCount(DocumentBase::ChangeCleared);
        documents.append(document);
    }
    // A list of its own, since closing windows can change the registry while the loop runs.
    const QList<WindowController*> controllers = registry.windowControllers();
    for (WindowController* controller : controllers)
        controller->close();
    // The documents close with their windows, as when the user closes them: a file opened again later
    // makes a new document.
    for (const QPointer<Document>& document : documents) {
        if (document)
            document->close();
    }
    processEvents();
}

namespace {

// The parent of the pollers that answer dialogs: a test that sets one up and never sees its dialog must
// not leave it answering the next test's dialog into its own dead variables.
QObject& dialogAnswerers()
{
    // Never deleted itself; TearDown deletes its children, the pollers still waiting.
    static QObject* answerers = new QObject;
    return *answerers;
}

} // namespace

// Returns at once and answers later, so it has to be called before the action that opens the
// dialog. Other modal widgets are passed over and polling goes on until a file dialog is active.
void answerNextFileDialog(const QString& path)
{
    auto* poll = new QTimer(&dialogAnswerers());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        // The timer is still inside its own timeout signal here, so its deletion waits for the
        // event loop; stopping it first prevents a second answer.
        poll->deleteLater();
        dialog->selectFile(path);
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        // Queued, so the dialog closes after this handler has returned; whatever accepting it
        // leads to does not run inside the poller.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    poll->start(20);
}

// The string must outlive the wait for the box: it is written from the timer when the box appears,
// or not at all if TearDown comes first. The button is an index in order of role, not of position
// on screen.
void answerNextMessageBox(QString* texts, int button)
{
    auto* poll = new QTimer(&dialogAnswerers());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, texts, button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll->stop();
        poll->deleteLater();
        *texts = box->text() + u'\n' + box->informativeText();
        QList<QAbstractButton*> buttons = box->buttons();
        // The order in which a box lists its buttons can differ by platform, so they are sorted by
        // role: accept comes before reject, reject before destructive. The stable sort leaves
        // buttons of equal role in the order given.
        std::stable_sort(buttons.begin(), buttons.end(),
            [box](QAbstractButton* a, QAbstractButton* b) { return box->buttonRole(a) < box->buttonRole(b); });
        // An index past the last button falls back to the first one; a box without buttons is left
        // open.
        if (QAbstractButton* chosen = buttons.value(button, buttons.value(0)))
            chosen->click();
    });
    poll->start(20);
}

// Notes each modal widget it finds as "title" or, for a message box, "title|text", and rejects
// dialogs so that an unexpected one does not block the test. One that stays open is noted again
// every 20 ms. The timer is a member, so watching ends with the object.
ModalDialogWatch::ModalDialogWatch()
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            QString what = modal->windowTitle();
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                what += u'|' + box->text();
            m_seen << what;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        }
    });
    m_timer.start(20);
}

void E2ETest::TearDown()
{
    program().closeAllWindows();
    // A copy of the list, because each deleted child removes itself from its parent's own list.
    const QObjectList answerers = dialogAnswerers().children();
    qDeleteAll(answerers);
    // The next test's windows start without this test's find search, recent searches or pasteboard text,
    // as in a program of its own.
    static std::unique_ptr<TextFinderSharedSearch> sharedFindSearch;
    UserDefaults& defaults = UserDefaults::standard();
    // The stored keys go before the new search object is made from these defaults, so that it
    // finds nothing of the old test in them.
    defaults.removeObjectForKey(TextFinderSharedSearch::PasteboardStringKey);
    defaults.removeObjectForKey(TextFinderSharedSearch::RecentsKey);
    auto fresh = std::make_unique<TextFinderSharedSearch>(defaults);
    // The new object becomes the shared one before the assignment below destroys the old, so the
    // shared pointer is not left dangling in between.
    TextFinderSharedSearch::setShared(fresh.get());
    sharedFindSearch = std::move(fresh);
}

// The name may contain folders, which are created as needed. A failed write is reported but the
// path is still returned, so the test goes on to its own checks.
QString E2ETest::writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = folder.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

// A missing or unreadable file gives empty bytes, just as an empty file does, which lets a wait
// poll for a file not yet written.
QByteArray E2ETest::fileBytes(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

namespace {
std::vector<std::function<void()>>& launchPreparations()
{
    // A static inside a function is made at its first use, so registrations from static
    // initialisers of other sources work in whatever order these run.
    static std::vector<std::function<void()>> preparations;
    return preparations;
}
} // namespace

// Has to be called before runEndToEndTests reaches the launch, as later entries are not run. The
// result is constant and lets the call initialise a namespace-scope variable.
bool beforeLaunch(std::function<void()> work)
{
    launchPreparations().push_back(std::move(work));
    return true;
}

namespace {
struct SuitePreparation {
    QString suite;
    std::function<void()> work;
    // Set once the work has run, for launchPreparedFor to report; it stays false when the filter
    // also selects other suites.
    bool ran = false;
};
std::vector<SuitePreparation>& suitePreparations()
{
    static std::vector<SuitePreparation> preparations;
    return preparations;
}

// Whether every positive pattern of the test filter names tests of the suite only.
bool filterSelectsOnly(const QString& suite)
{
    // The part before the first '-' holds the positive patterns; the rest are exclusions. For the
    // suite Documents, "Documents.*-Documents.A*" qualifies, but "*", "Documents.*:Other.*" and a
    // filter of exclusions alone do not. The dot in the comparison keeps a suite whose name merely
    // begins the same from matching.
    const QString filter = QString::fromStdString(GTEST_FLAG_GET(filter)).section(QLatin1Char('-'), 0, 0);
    const QStringList patterns = filter.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return !patterns.isEmpty() && std::all_of(patterns.cbegin(), patterns.cend(), [&](const QString& pattern) {
        return pattern.startsWith(suite + QLatin1Char('.'));
    });
}
} // namespace

bool beforeLaunchOfSuite(const QString& suite, std::function<void()> work)
{
    suitePreparations().push_back({ suite, std::move(work) });
    return true;
}

namespace {
struct SuiteScreen {
    QString suite;
    QSize size;
    bool used = false;
};
std::vector<SuiteScreen>& suiteScreens()
{
    static std::vector<SuiteScreen> screens;
    return screens;
}

// Before the application is made: the offscreen platform reads its screens from a configuration file.
// The file has to outlive the platform's start only.
void useScreenOfSelectedSuite(QTemporaryDir& folder)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // A platform value that already has options, or is another platform, is left as it is.
    if (platform != "offscreen" || !folder.isValid())
        return;
    for (SuiteScreen& screen : suiteScreens()) {
        if (!filterSelectsOnly(screen.suite))
            continue;
        QFile file(folder.filePath(QStringLiteral("screen.json")));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral(R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": true,
"screens": [{"name": "Screen", "x": 0, "y": 0, "width": %1, "height": %2,
"logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                       .arg(screen.size.width())
                       .arg(screen.size.height())
                       .toUtf8());
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(file.fileName()));
        // Marked only after the file is written and the platform variable points at it, so the
        // mark means that the screen was really asked for.
        screen.used = true;
        return;
    }
}
} // namespace

bool onScreenOfSuite(const QString& suite, QSize screen)
{
    suiteScreens().push_back({ suite, screen });
    return true;
}

namespace {
struct SuiteArguments {
    QString suite;
    // A function rather than a list, so the arguments are made at the launch, after the
    // preparations, and can name files that those create.
    std::function<QStringList()> arguments;
    bool used = false;
};
std::vector<SuiteArguments>& suiteArguments()
{
    static std::vector<SuiteArguments> arguments;
    return arguments;
}

QStringList launchArgumentsOfSelectedSuite()
{
    for (SuiteArguments& given : suiteArguments()) {
        if (filterSelectsOnly(given.suite)) {
            given.used = true;
            return given.arguments();
        }
    }
    return {};
}
} // namespace

bool launchArgumentsOfSuite(const QString& suite, std::function<QStringList()> arguments)
{
    suiteArguments().push_back({ suite, std::move(arguments) });
    return true;
}

// Tells a test whether its suite's special launch took place, be it by work, screen or arguments.
// One of the three is enough, so a suite that registers several cannot tell from this which of
// them applied.
bool launchPreparedFor(const QString& suite)
{
    const auto& all = suitePreparations();
    const auto& screens = suiteScreens();
    const auto& arguments = suiteArguments();
    return std::any_of(all.cbegin(), all.cend(), [&](const SuitePreparation& p) { return p.suite == suite && p.ran; })
        || std::any_of(screens.cbegin(), screens.cend(), [&](const SuiteScreen& s) { return s.suite == suite && s.used; })
        || std::any_of(arguments.cbegin(), arguments.cend(), [&](const SuiteArguments& a) { return a.suite == suite && a.used; });
}

QString E2ETest::filesFolderTemplate()
{
    // With a given home the test's files go inside it, so they share its lifetime with the rest of
    // what a killed start leaves. The X's are replaced by QTemporaryDir to make the name unique.
    const QString home = qEnvironmentVariable("QV_E2E_HOME");
    if (home.isEmpty())
        return QDir::tempPath() + u'/' + QCoreApplication::applicationName() + QStringLiteral("-XXXXXX");
    return home + QStringLiteral("/files-XXXXXX");
}

// Waits for a visible prompt and returns null if none appears in time, so callers have to check.
// With several open, the last one in the list is returned.
PromptWindow* E2ETest::prompt()
{
    PromptWindow* shown = nullptr;
    waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<PromptWindow*>(top); found && found->isVisible())
                shown = found;
        }
        return shown != nullptr;
    });
    return shown;
}

// The program's main with the tests in place of the command line's files: everything is built and
// launched as the program does, the tests run once the event loop has started, then the program quits.
int runEndToEndTests(int argc, char** argv)
{
    // Started before anything else, so the program's launch counts against the first test's time.
    testClock().start();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestClockListener);
    // Listing the tests needs no application, so it ends here without a launch or a display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    QTemporaryDir screenFolder;
    // Has to come before the Application below, whose construction starts the platform and reads
    // the variable set here.
    useScreenOfSelectedSuite(screenFolder);
    Application application(argc, argv);
    // The preparations run with an application but before the services exist, so settings or files
    // they write are there when the services are built. General ones come before those of the
    // selected suite.
    for (const auto& prepare : launchPreparations())
        prepare();
    for (SuitePreparation& prepare : suitePreparations()) {
        if (filterSelectsOnly(prepare.suite)) {
            prepare.work();
            prepare.ran = true;
        }
    }
    auto services = std::make_unique<AppServices>(application);
    launchProgram(*services);
    openAtLaunch(*services, launchArgumentsOfSelectedSuite(), QDir::currentPath());
    Program program(*services);
    sharedProgram = &program;
    // Stays at failure if the event loop ends before the tests have returned a result.
    int result = 1;
    // Fires in the first round of the event loop. The tests then run nested in this handler and
    // keep events moving themselves through processEvents and waitUntil.
    QTimer::singleShot(0, &application, [&] {
        result = RUN_ALL_TESTS();
        program.closeAllWindows();
        QCoreApplication::exit(result);
    });
    application.exec();
    sharedProgram = nullptr;
    // The services refer to the application and so go first, while it still exists; work they left
    // queued for the main thread is dropped after them rather than run against destroyed objects.
    services.reset();
    dropWorkLeftForTheMainThread();
    return result;
}

} // namespace qv::e2e
