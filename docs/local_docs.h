#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QUrl;

namespace qv {

// Documentation read from this machine, shown in the documentation panel under addresses of the
// "qvdocs" scheme, so that a language's documentation sources can name it like any web page:
//   qvdocs://man/WORD?section=3,2   the installed manual page of WORD, the first found in those sections
//   qvdocs://pydoc/WORD             the text pydoc gives for WORD
inline const QString LocalDocsScheme = QStringLiteral("qvdocs");

// The address is one of the scheme's: the panel shows it as it shows web pages.
bool isLocalDocsURL(const QUrl& url);

struct LocalDocsRequest {
    enum class Kind { ManPage, Pydoc };
    Kind kind = Kind::ManPage;
    QString word;
    // Manual pages only: the sections to search, comma-separated; empty for man's own order.
    QString sections;
};

// The request an address of the scheme makes. Nothing for another scheme or host, for a word that is not a
// plain identifier (dotted for pydoc: os.path) and for sections that are not plain section names: the
// word becomes one argument of a tool, and must not read as an option, a path or a file to import.
std::optional<LocalDocsRequest> localDocsRequest(const QUrl& url);

// Renders the page of one address: finds and formats the manual page (man -w, then mandoc) or runs pydoc,
// each without a shell, off the GUI thread's time (the tools run as processes and report back through the
// event loop) and within a time limit. A page is always the result: a word with no documentation, a
// missing tool or a refused address give a page that says so.
class LocalDocsPage : public QObject {
    Q_OBJECT
public:
    explicit LocalDocsPage(const QUrl& url, QObject* parent = nullptr);
    ~LocalDocsPage() override;

    // Starts the tools; finished() follows once, from the event loop.
    void start();

    static constexpr int ToolTimeLimitMs = 15000;

Q_SIGNALS:
    void finished(const QByteArray& html);

private:
    struct Run;
    void findManPage();
    void formatManPage(const QString& path);
    void runPydoc();
    void finish(const QString& title, const QString& bodyHtml);
    void finishWithMessage(const QString& title, const QString& message);
    // Runs a tool and calls `done` with its exit code and standard output, or -1 when it could not
    // start or ran past the time limit.
    void runTool(const QString& program, const QStringList& arguments, const QString& folder,
        std::function<void(int exitCode, const QByteArray& output)> done);

    QString m_address;
    std::optional<LocalDocsRequest> m_request;
    std::unique_ptr<Run> m_run;
    bool m_finished = false;
};

} // namespace qv
