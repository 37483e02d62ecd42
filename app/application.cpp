#include "app/application.h"

#include "app/app_delegate.h"
#include "foundation/crash_report.h"
#include "platform/action_registry.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QWidget>

namespace qv {

Application::Application(int& argc, char** argv)
    : ApplicationBase(argc, argv)
{
    setApplicationName(QStringLiteral("Quorvel"));
    setOrganizationName(QStringLiteral("Quorvel"));
    setApplicationVersion(QStringLiteral(QV_PROJECT_VERSION));
    // Desktops find the icon through the desktop entry's name; on X11 the windows carry it themselves. It is
    // installed beside the shared-support folder (share/icons next to share/quorvel), in the build tree too.
    setDesktopFileName(QStringLiteral("quorvel"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("quorvel"),
        QIcon(QDir(Paths::sharedSupportFolder())
                  .filePath(QStringLiteral("../icons/hicolor/scalable/apps/quorvel.svg")))));
    setCrashReporter([](const QString& what, const QString& catchInformation) {
        CrashReport::saveCrashReportWithCallStackSymbols(
            {}, QStringLiteral("%1\nCaught in: %2").arg(what, catchInformation));
    });

    ActionRegistry& registry = ActionRegistry::shared();
    registry.registerAction(
        &Application::staticMetaObject, QStringLiteral("arrangeInFront:"), [](QObject* receiver, QObject*) {
            static_cast<Application*>(receiver)->arrangeInFront(QGuiApplication::queryKeyboardModifiers());
        });
    registry.registerAction(&Application::staticMetaObject, QStringLiteral("terminate:"),
        [](QObject* receiver, QObject*) { static_cast<Application*>(receiver)->terminate(); });
}

Application::~Application() = default;

Application* Application::instance()
{
    return qobject_cast<Application*>(QCoreApplication::instance());
}

AppDelegate* Application::appDelegate() const
{
    return qobject_cast<AppDelegate*>(delegate());
}

void Application::finishLaunching()
{
    if (AppDelegate* appDelegate = this->appDelegate())
        appDelegate->launch(&AppDelegate::showMessageBox);
}

std::optional<QRect> Application::arrangedFrame(const QSize& screen, Qt::KeyboardModifiers modifiers)
{
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return std::nullopt;
    const int w = screen.width();
    const int h = screen.height();
    QSize size(1380, 840);
    if (!(w > 1440 && h > 900 && !(modifiers & Qt::ShiftModifier)))
        size = QSize(int(0.75 * w), int(0.75 * h));
    // The vertical rule was made for a coordinate system that grows upwards; turned around, the top
    // edge lies (900 - height) / 2 below the top of a 900-high screen.
    const int bottom = (900 - size.height()) / 2 + (h - 900);
    const int top = h - bottom - size.height();
    return QRect(QPoint((w - size.width()) / 2, top), size);
}

void Application::arrangeInFront(Qt::KeyboardModifiers modifiers)
{
    for (QWidget* window : topLevelWidgets()) {
        if (window->isVisible() && !window->isMinimized())
            window->raise();
    }
    QWidget* main = activeWindow();
    if (!main)
        return;
    const QRect screen = main->screen() ? main->screen()->geometry() : QRect();
    if (const std::optional<QRect> frame = arrangedFrame(screen.size(), modifiers)) {
        main->setGeometry(frame->translated(screen.topLeft()));
        main->update();
    }
}

void Application::terminate()
{
    if (activeModalWidget()) {
        beep();
        return;
    }
    if (m_terminationReview) {
        m_terminationReview([](bool quitting) {
            if (quitting)
                quit();
        });
        return;
    }
    // Each window reviews its unsaved documents as it closes; one that stays open cancels the quit.
    closeAllWindows();
    for (const QWidget* window : topLevelWidgets()) {
        if (window->isVisible() && window->windowType() != Qt::Popup && window->windowType() != Qt::ToolTip)
            return;
    }
    quit();
}

} // namespace qv
