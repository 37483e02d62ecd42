#include "app/app_services.h"
#include "app/application.h"
#include "app/command_line.h"
#include "app/document_layer.h"
#include "app/single_instance.h"
#include "app/termination.h"
#include "editor/view/editor.h"
#include "platform/file_name_encoding.h"
#include "platform/large_buffer.h"
#include "platform/main_thread.h"
#include "platform/text/text_storage.h"
#include "platform/tool_process_groups.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// For the start-up benchmarks: ends the program after the first paint of any widget, and tells on its
// standard error when it painted and when it began to quit (monotonic nanoseconds).
class QuitAfterFirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            std::fprintf(stderr, "qv-first-paint %lld\n", QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs());
            QTimer::singleShot(0, QCoreApplication::instance(), [] {
                std::fprintf(stderr, "qv-quit %lld\n", QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs());
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

// For the opening benchmarks: ends the program once an editor holding text has painted, and tells on its
// standard error when that paint was over (monotonic nanoseconds).
class QuitAfterFirstTextPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            if (auto* editor = qobject_cast<qv::Editor*>(watched); editor && editor->textStorage() && editor->textStorage()->length() > 0) {
                m_done = true;
                // Queued behind the paint that is about to run.
                QTimer::singleShot(0, QCoreApplication::instance(), [] {
                    std::fprintf(
                        stderr, "qv-text-paint %lld\n", QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs());
                    QCoreApplication::quit();
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

// For the second-start benchmark: after each handed-over command line was handled, the next paint
// (of the window showing the file) writes "shown" on the standard output.
class ReportPaintAfterHandover : public QObject {
public:
    void arm() { m_armed = true; }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_armed) {
            m_armed = false;
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_armed = false;
};

} // namespace

int main(int argc, char** argv)
{
    // Help is answered before anything starts: no display, no window, nothing handed to a running program.
    if (qv::CommandLine::asksForHelp(argc, argv)) {
        std::fputs(qv::CommandLine::usage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    qv::returnLargeBlocksToSystem();
    qv::Termination::installSignalHandlers();
    qv::Application app(argc, argv);

    // One program per user: a later start hands its command line to the running one and ends.
    // Names are taken byte for byte: Qt's own list of the arguments has lost what is not UTF-8.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(qv::decodeFileName(argv[i]));
    char* folder = ::getcwd(nullptr, 0);
    const qv::SingleInstance::Request request { arguments, folder ? qv::decodeFileName(folder) : QDir::currentPath() };
    std::free(folder);
    qv::SingleInstance instance(qv::SingleInstance::defaultServerPath());
    if (qv::SingleInstance::handOver(instance.serverPath(), request))
        return 0;
    if (!instance.listen() && qv::SingleInstance::handOver(instance.serverPath(), request))
        return 0;

    qv::Termination::connectSignalsToApplication();

    auto services = std::make_unique<qv::AppServices>(app);
    qv::launchProgram(*services);
    qv::AppDelegate& delegate = services->delegate;

    ReportPaintAfterHandover reportPaintAfterHandover;
    const bool reportPaints = qEnvironmentVariableIsSet("QV_REPORT_PAINT_AFTER_HANDOVER");
    if (reportPaints)
        app.installEventFilter(&reportPaintAfterHandover);
    QObject::connect(&instance, &qv::SingleInstance::requestReceived, &delegate,
        [&delegate, &reportPaintAfterHandover, reportPaints](const qv::SingleInstance::Request& handed) {
            delegate.openArguments(handed.arguments, handed.workingDirectory);
            if (reportPaints)
                reportPaintAfterHandover.arm();
        });

    QuitAfterFirstPaint quitAfterFirstPaint;
    if (qEnvironmentVariableIsSet("QV_QUIT_AFTER_FIRST_PAINT"))
        app.installEventFilter(&quitAfterFirstPaint);
    QuitAfterFirstTextPaint quitAfterFirstTextPaint;
    if (qEnvironmentVariableIsSet("QV_QUIT_AFTER_TEXT_PAINT"))
        app.installEventFilter(&quitAfterFirstTextPaint);
    qv::openAtLaunch(*services, request.arguments, request.workingDirectory);
    const int result = app.exec();
    // No tool outlives the program: what still runs is ended before the documents close, and again
    // after, for what their closing started.
    qv::ToolProcessGroups::killAll();
    services.reset();
    qv::dropWorkLeftForTheMainThread();
    qv::ToolProcessGroups::killAll();
    return result;
}
