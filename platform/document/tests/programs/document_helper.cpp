// A program on the document layer that the tests start and kill.
//
//   document_helper save <file> <size> <seed>   saves the document over <file> in a loop
//   document_helper autosave <size> <seed>      autosaves an untitled document in a loop
//   document_helper plist <size> <seed>         writes the window restoration file in a loop
//   document_helper hotexit <file>              edits an untitled and a saved document, waits for their
//                                               autosaves and the restoration file, then idles
//   document_helper restore                     reopens what the restoration file names and prints it
//
// The loops print "ready" once the first version is on disk (and has an attribute "user.qvtest" for the
// copies to keep); version i of the contents is documentContents(i, size, seed).

#include "platform/document/document_base.h"
#include "platform/document/document_controller_base.h"
#include "platform/document/tests/programs/test_document.h"
#include "platform/document/window_controller_base.h"
#include "platform/document/window_restoration.h"
#include "platform/extended_attributes.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

using namespace qv;

namespace {

// Its state names each document's file and the file holding its current text.
class TextWindowController : public WindowControllerBase {
public:
    using WindowControllerBase::WindowControllerBase;
    QVariantMap state;
    QVariantMap restorableState() const override
    {
        if (!state.isEmpty())
            return state;
        QVariantList documents;
        for (DocumentBase* document : this->documents()) {
            const QString contents = document->autosavedContentsPath().isEmpty() ? document->filePath()
                                                                                 : document->autosavedContentsPath();
            documents.append(QVariantMap {
                { QStringLiteral("path"), document->filePath() }, { QStringLiteral("contents"), contents } });
        }
        return { { QStringLiteral("documents"), documents } };
    }
};

void say(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void markReady(const QString& path)
{
    (void)setExtendedAttribute(QStringLiteral("qvtest"), "kept", path);
    say("ready");
}

int saveLoop(const QString& path, int size, quint32 seed)
{
    TextDocument document;
    document.setFilePath(path);
    for (int i = 0;; ++i) {
        document.text = documentContents(i, size, seed);
        document.updateChangeCount(DocumentBase::ChangeDone);
        if (auto saved = document.save(); !saved) {
            std::fprintf(stderr, "%s\n", qPrintable(saved.error().message));
            return 1;
        }
        if (i == 0)
            markReady(path);
    }
}

int autosaveLoop(int size, quint32 seed)
{
    TextDocument document;
    // The file of the untitled document of the run before, as restoration hands it back.
    auto folder = DocumentBase::defaultAutosaveDirectory();
    if (!folder) {
        std::fprintf(stderr, "%s\n", qPrintable(folder.error().message));
        return 1;
    }
    document.setAutosavedContentsPath(*folder + QStringLiteral("/Untitled.txt"));
    int i = 0;
    std::function<void()> next = [&] {
        document.text = documentContents(i, size, seed);
        document.updateChangeCount(DocumentBase::ChangeDone);
        document.autosave([&](Result<void> written) {
            if (!written) {
                std::fprintf(stderr, "%s\n", qPrintable(written.error().message));
                QCoreApplication::exit(1);
                return;
            }
            if (i++ == 0)
                markReady(document.autosavedContentsPath());
            QTimer::singleShot(0, next);
        });
    };
    next();
    return QCoreApplication::exec();
}

int restorationLoop(int size, quint32 seed)
{
    WindowRestoration restoration(WindowRestoration::defaultFilePath());
    TextWindowController controller(std::make_unique<QWidget>());
    restoration.addWindowController(&controller);
    for (int i = 0;; ++i) {
        controller.state = restorationState(i, size, seed);
        if (auto saved = restoration.saveNow(); !saved) {
            std::fprintf(stderr, "%s\n", qPrintable(saved.error().message));
            return 1;
        }
        if (i == 0)
            markReady(restoration.filePath());
    }
}

int hotExit(const QString& savedPath)
{
    DocumentBase::setAutosaveDelays(200, 1000);
    DocumentControllerBase documents;
    documents.registerDocumentType(QStringLiteral("text/plain"), [] { return std::make_unique<TextDocument>(); });
    WindowRestoration restoration(WindowRestoration::defaultFilePath());
    restoration.setCoalescingInterval(200);
    TextWindowController window(std::make_unique<QWidget>());
    restoration.addWindowController(&window);

    auto* untitled = static_cast<TextDocument*>(documents.openUntitledDocument());
    auto opened = documents.openDocument(savedPath);
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error().message));
        return 1;
    }
    auto* saved = static_cast<TextDocument*>(*opened);
    window.addDocument(untitled);
    window.addDocument(saved);
    untitled->text = "unsaved untitled text";
    untitled->updateChangeCount(DocumentBase::ChangeDone);
    saved->text = "unsaved edit of a saved file";
    saved->updateChangeCount(DocumentBase::ChangeDone);

    QObject::connect(&restoration, &WindowRestoration::saved, [&] {
        if (!untitled->hasUnautosavedChanges() && !saved->hasUnautosavedChanges())
            say("ready");
    });
    return QCoreApplication::exec();
}

int restore()
{
    DocumentControllerBase documents;
    documents.registerDocumentType(QStringLiteral("text/plain"), [] { return std::make_unique<TextDocument>(); });
    WindowRestoration restoration(WindowRestoration::defaultFilePath());
    for (const QVariantMap& state : restoration.savedWindowStates()) {
        for (const QVariant& entry : state.value(QStringLiteral("documents")).toList()) {
            const QVariantMap document = entry.toMap();
            auto reopened = documents.reopenDocument(document.value(QStringLiteral("path")).toString(),
                document.value(QStringLiteral("contents")).toString(), QStringLiteral("text/plain"));
            if (!reopened) {
                std::fprintf(stderr, "%s\n", qPrintable(reopened.error().message));
                return 1;
            }
            auto* text = static_cast<TextDocument*>(*reopened);
            std::printf("%s|%s|%s|%s\n", qPrintable(text->displayName()), qPrintable(text->filePath()),
                text->isDocumentEdited() ? "edited" : "saved", text->text.constData());
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only window controllers need widgets; the others start faster without.
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    std::unique_ptr<QCoreApplication> app;
    if (mode == QLatin1String("plist") || mode == QLatin1String("hotexit"))
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    const QStringList args = app->arguments();
    if (mode == QLatin1String("save") && args.size() == 5)
        return saveLoop(args[2], args[3].toInt(), args[4].toUInt());
    if (mode == QLatin1String("autosave") && args.size() == 4)
        return autosaveLoop(args[2].toInt(), args[3].toUInt());
    if (mode == QLatin1String("plist") && args.size() == 4)
        return restorationLoop(args[2].toInt(), args[3].toUInt());
    if (mode == QLatin1String("hotexit") && args.size() == 3)
        return hotExit(args[2]);
    if (mode == QLatin1String("restore"))
        return restore();
    std::fprintf(stderr, "usage: document_helper save|autosave|plist|hotexit|restore ...\n");
    return 2;
}
