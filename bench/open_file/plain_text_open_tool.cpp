// The reference for the opening benchmark: QPlainTextEdit reads the file given and shows it, and the tool
// quits once its viewport has painted, writing "qv-text-paint <monotonic ns>" on its standard error as
// the program does under QV_QUIT_AFTER_TEXT_PAINT.
#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFile>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>

namespace {

class QuitAfterPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            // Queued behind the paint that is about to run.
            QTimer::singleShot(0, QCoreApplication::instance(), [] {
                std::fprintf(stderr, "qv-text-paint %lld\n", QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs());
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: qv_plain_text_open_tool FILE\n", stderr);
        return 2;
    }
    QFile file(QFile::decodeName(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    QPlainTextEdit edit;
    edit.setLineWrapMode(QPlainTextEdit::NoWrap);
    edit.resize(900, 700);
    edit.setPlainText(QString::fromUtf8(file.readAll()));
    QuitAfterPaint quitAfterPaint;
    edit.viewport()->installEventFilter(&quitAfterPaint);
    edit.show();
    return app.exec();
}
