/*
 * Turns a local documentation address into an HTML page by running command-line tools.
 * localDocsRequest() checks the address and splits it into kind, word and sections; start() then
 * either looks up a manual page and formats it, which takes two tools in a row, or runs pydoc
 * once. Both ways go through runTool(), which runs one process at a time under a shared timer and
 * hands the outcome to a callback. Failures end in finishWithMessage(), so they too become a page,
 * and m_finished records that the answer has gone out.
 */
#include "docs/local_docs.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace qv {

namespace {

const QString ManHost = QStringLiteral("man");
const QString PydocHost = QStringLiteral("pydoc");

// Shown in every page, so that the panel's light and dark appearances both read well.
const QString PageStyle = QStringLiteral(
    "<style>:root { color-scheme: light dark; } body { font-family: sans-serif; margin: 12px 16px; line-height: 1.4; }"
    " pre { white-space: pre-wrap; } a.permalink { color: inherit; text-decoration: none; } .qvdocs-message { opacity: 0.75; }</style>");

bool isIdentifier(const QString& word)
{
    // \z matches only at the very end, whereas $ would also accept a line break after the word.
    // Letters are ASCII only, and a leading dash or digit fails.
    static const QRegularExpression identifier(QStringLiteral("\\A[A-Za-z_][A-Za-z0-9_]*\\z"));
    return identifier.match(word).hasMatch();
}

bool isDottedIdentifier(const QString& word)
{
    // split() keeps empty parts, so "os.path" passes while "os..path", ".os" and an empty word
    // fail on their empty part.
    const QStringList parts = word.split(QLatin1Char('.'));
    return std::all_of(parts.begin(), parts.end(), isIdentifier);
}

bool isSectionList(const QString& sections)
{
    // "3,2" and "3p" pass; "3," and "-k" do not.
    static const QRegularExpression list(QStringLiteral("\\A[0-9a-z]+(,[0-9a-z]+)*\\z"));
    return list.match(sections).hasMatch();
}

// Escapes the title but inserts the body as it is, so callers must escape any plain text in it.
// The single arg() call fills all three places in one pass, so a "%1" inside the title or body is
// left alone.
QString htmlPage(const QString& title, const QString& body)
{
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"/><title>%1</title>%2</head><body>%3</body></html>\n")
        .arg(title.toHtmlEscaped(), PageStyle, body);
}

} // namespace

bool isLocalDocsURL(const QUrl& url)
{
    return url.isValid() && url.scheme().compare(LocalDocsScheme, Qt::CaseInsensitive) == 0;
}

std::optional<LocalDocsRequest> localDocsRequest(const QUrl& url)
{
    if (!isLocalDocsURL(url))
        return std::nullopt;
    LocalDocsRequest request;
    const QString host = url.host().toLower();
    // The path "/printf" gives "printf". Decoding comes before the checks, so "os%2Fpath" is
    // judged as "os/path" and refused.
    request.word = url.path(QUrl::FullyDecoded).mid(1);
    if (!url.path().startsWith(QLatin1Char('/')))
        return std::nullopt;
    if (host == ManHost) {
        request.kind = LocalDocsRequest::Kind::ManPage;
        request.sections = QUrlQuery(url).queryItemValue(QStringLiteral("section"), QUrl::FullyDecoded);
        // An address without a section gives an empty string here, which is accepted and later
        // leaves out the -s option.
        if (!isIdentifier(request.word) || (!request.sections.isEmpty() && !isSectionList(request.sections)))
            return std::nullopt;
        return request;
    }
    if (host == PydocHost) {
        request.kind = LocalDocsRequest::Kind::Pydoc;
        if (!isDottedIdentifier(request.word))
            return std::nullopt;
        return request;
    }
    return std::nullopt;
}

// The tool that runs now, and the empty folder pydoc runs in: pydoc puts its working folder first on
// the import path, so a folder of the user's could have it run a module of that name.
struct LocalDocsPage::Run {
    // Becomes null by itself when the process is deleted.
    QPointer<QProcess> process;
    std::unique_ptr<QTemporaryDir> folder;
    // One timer serves each tool in turn; runTool() connects it anew, so each tool gets the full
    // time limit.
    QTimer timer;
};

LocalDocsPage::LocalDocsPage(const QUrl& url, QObject* parent)
    : QObject(parent)
    , m_address(url.toString())
    , m_request(localDocsRequest(url))
    , m_run(std::make_unique<Run>())
{
    m_run->timer.setSingleShot(true);
    m_run->timer.setInterval(ToolTimeLimitMs);
}

// Defined here because unique_ptr needs the complete Run to delete it. A process still running is
// a child of this object, and its own destructor ends it.
LocalDocsPage::~LocalDocsPage() = default;

void LocalDocsPage::start()
{
    if (!m_request) {
        // Reported from the event loop, as every other answer is.
        QTimer::singleShot(0, this, [this] {
            finishWithMessage(tr("Not Found"),
                tr("\u201c%1\u201d names nothing to look up on this machine: manual pages and pydoc look up single names.")
                    .arg(m_address));
        });
        return;
    }
    if (m_request->kind == LocalDocsRequest::Kind::ManPage)
        findManPage();
    else
        runPydoc();
}

// Each path reports to `done` from the event loop: program not found, failed start, time limit or
// normal end. A crash also gives -1, but with the output read so far, so callers look at the
// output as well as the code.
void LocalDocsPage::runTool(const QString& program, const QStringList& arguments, const QString& folder,
    std::function<void(int exitCode, const QByteArray& output)> done)
{
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty()) {
        QTimer::singleShot(0, this, [done] { done(-1, {}); });
        return;
    }
    // A tool's answer can start the next: the one that answered goes from the event loop.
    if (m_run->process)
        m_run->process->deleteLater();
    auto* process = new QProcess(this);
    m_run->process = process;
    process->setProgram(executable);
    process->setArguments(arguments);
    process->setWorkingDirectory(folder);
    // Only standard output is collected, and a tool that tries to read input meets its end at once
    // instead of waiting.
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    // Drops the previous tool's timeout handler, which still holds that tool's `done`.
    QObject::disconnect(&m_run->timer, nullptr, this, nullptr);
    connect(&m_run->timer, &QTimer::timeout, this, [this, process, done] {
        if (m_run->process != process)
            return;
        // Disconnected before the kill, since the finished signal that follows it would otherwise
        // call `done` a second time.
        process->disconnect(this);
        process->kill();
        done(-1, {});
    });
    connect(process, &QProcess::finished, this, [this, process, done](int exitCode, QProcess::ExitStatus status) {
        m_run->timer.stop();
        done(status == QProcess::NormalExit ? exitCode : -1, process->readAllStandardOutput());
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, done](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by finished(), which reports them. A failed
        // start is not, so it is answered here.
        if (error != QProcess::FailedToStart)
            return;
        m_run->timer.stop();
        process->disconnect(this);
        done(-1, {});
    });
    m_run->timer.start();
    process->start();
}

void LocalDocsPage::findManPage()
{
    // With -w man prints where the page is stored instead of showing it. For printf in sections
    // "3,2" the command is man -w -s 3,2 -- printf.
    QStringList arguments { QStringLiteral("-w") };
    if (!m_request->sections.isEmpty())
        arguments << QStringLiteral("-s") << m_request->sections;
    arguments << QStringLiteral("--") << m_request->word;
    runTool(QStringLiteral("man"), arguments, QDir::rootPath(), [this](int exitCode, const QByteArray& output) {
        // man can print several paths, one to a line; the first is taken.
        const QString path = QString::fromLocal8Bit(output).section(QLatin1Char('\n'), 0, 0).trimmed();
        // The code -1 has more than one cause, so the program is looked up again before it is
        // called missing.
        if (exitCode == -1 && output.isEmpty() && QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty()) {
            finishWithMessage(m_request->word, tr("Manual pages cannot be read: the program man is not installed."));
            return;
        }
        const QFileInfo page(path);
        if (exitCode != 0 || !page.isAbsolute() || !page.isFile()) {
            finishWithMessage(m_request->word, tr("No manual entry for \u201c%1\u201d.").arg(m_request->word));
            return;
        }
        formatManPage(page.absoluteFilePath());
    });
}

void LocalDocsPage::formatManPage(const QString& path)
{
    // A page that only points to another (".so man3/printf.3") names it from the manual's root folder.
    const QString root = QFileInfo(QFileInfo(path).absolutePath()).absolutePath();
    const QStringList arguments { QStringLiteral("-Thtml"), QStringLiteral("--"), path };
    runTool(QStringLiteral("mandoc"), arguments, root, [this](int exitCode, const QByteArray& output) {
        QString html = QString::fromUtf8(output);
        const qsizetype head = html.indexOf(QLatin1String("</head>"));
        // Output with a closing head tag is shown even if mandoc returned a nonzero exit code
        // other than -1.
        if (exitCode == -1 || head < 0) {
            const bool missing = QStandardPaths::findExecutable(QStringLiteral("mandoc")).isEmpty();
            finishWithMessage(m_request->word,
                missing ? tr("Manual pages cannot be shown: the program mandoc is not installed.")
                        : tr("The manual page of \u201c%1\u201d could not be formatted.").arg(m_request->word));
            return;
        }
        // Placed last in the head, so these rules come after the ones mandoc wrote there.
        html.insert(head, PageStyle);
        // mandoc's output is already a whole document, so it bypasses finish(), which would wrap
        // it in a second one, and sets the flag itself.
        m_finished = true;
        Q_EMIT finished(html.toUtf8());
    });
}

void LocalDocsPage::runPydoc()
{
    // Kept in m_run because QTemporaryDir removes the folder when destroyed, and pydoc needs it
    // while it runs.
    m_run->folder = std::make_unique<QTemporaryDir>();
    if (!m_run->folder->isValid()) {
        QTimer::singleShot(0, this, [this] { finishWithMessage(m_request->word, tr("pydoc could not be run: no temporary folder.")); });
        return;
    }
    // -I: neither the environment's Python variables nor the user's site folder change what is imported.
    const QStringList arguments { QStringLiteral("-I"), QStringLiteral("-m"), QStringLiteral("pydoc"), QStringLiteral("--"), m_request->word };
    runTool(QStringLiteral("python3"), arguments, m_run->folder->path(), [this](int exitCode, const QByteArray& output) {
        const QString text = QString::fromUtf8(output).trimmed();
        if (exitCode == -1 && text.isEmpty()) {
            finishWithMessage(m_request->word,
                QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty()
                    ? tr("pydoc cannot be run: python3 is not installed.")
                    : tr("pydoc did not answer for \u201c%1\u201d.").arg(m_request->word));
            return;
        }
        if (exitCode != 0) {
            // Text that pydoc printed despite failing is shown in place of the general message.
            finishWithMessage(m_request->word, text.isEmpty() ? tr("No Python documentation found for \u201c%1\u201d.").arg(m_request->word) : text);
            return;
        }
        // Documentation text may contain "<" or "&", so it is escaped before it goes into the pre
        // element.
        finish(tr("%1 \u2013 pydoc").arg(m_request->word), QStringLiteral("<pre class=\"qvdocs-pydoc\">%1</pre>").arg(text.toHtmlEscaped()));
    });
}

void LocalDocsPage::finish(const QString& title, const QString& bodyHtml)
{
    // The first answer wins; a later one is dropped, so listeners do not get a second page from
    // here.
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT finished(htmlPage(title, bodyHtml).toUtf8());
}

void LocalDocsPage::finishWithMessage(const QString& title, const QString& message)
{
    // Only the message is escaped here; the title is escaped in htmlPage(), and doing it twice
    // would show "&amp;" to the reader.
    finish(title, QStringLiteral("<p class=\"qvdocs-message\">%1</p>").arg(message.toHtmlEscaped()));
}

} // namespace qv
