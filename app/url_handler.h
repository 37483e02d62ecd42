#pragma once

#include <QString>
#include <QStringList>

class QUrl;

#include <functional>
#include <optional>

namespace qv {

class DocumentWindows;

// Opens "quorvel" links: "quorvel:///abs/path#place" opens or reveals a file or folder,
// "quorvel://Untitled.py#place" shows the open document of that full display name; the place (see
// UrlLocation) is then selected. Failures beep; a foreign scheme is ignored. Main thread only.
//
// Links from outside the program (the command line, another instance, the desktop's URL opener) open
// only regular files, outside /proc and /sys, and ask before opening one above 50 MB. Links from
// inside (the console's) also refuse what is not a regular file: reading a FIFO or a device would
// never end.
class UrlHandler {
public:
    enum class Source { Inside, Outside };
    // Whether a grammar or language claims the extension (for the path), so the file opens rather than
    // being revealed.
    using ExtensionClaim = std::function<bool(const QString& extension, const QString& path)>;
    // Asks whether to open a large file; true to open.
    using LargeFileConfirmation = std::function<bool(const QString& path, qint64 size)>;

    static constexpr qint64 LargeFileSize = 50 * 1024 * 1024;

    explicit UrlHandler(DocumentWindows& windows);

    void setExtensionClaim(ExtensionClaim claim) { m_claim = std::move(claim); }
    void setLargeFileConfirmation(LargeFileConfirmation confirm) { m_confirm = std::move(confirm); }
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }

    void handle(const QString& urlText, Source source);
    // A link that came as a QUrl, which lower-cases hosts: a document name then also matches ignoring
    // case when no name matches exactly.
    void handle(const QUrl& url, Source source);
    // Opens a file named on the command line (a folder is revealed); unlike a link without place, any
    // extension opens.
    void openPath(const QString& path, Source source);
    // The program's arguments: "quorvel" links, file URLs and paths relative to the working folder; a
    // path where nothing is yet opens a new document of that file. Without any, the program only comes
    // to the front.
    void openArguments(const QStringList& arguments, const QString& workingDirectory);

    // The parts of a link as the handler reads them: the scheme as written, the target (the
    // percent-decoded path, or without one the decoded host with its letter case) and the fragment.
    struct Parts {
        QString scheme;
        QString target;
        QString fragment;
    };
    // Nothing when the text is not a URL.
    static std::optional<Parts> parse(const QString& urlText);

private:
    void handle(const QString& urlText, Source source, bool hostLowerCased);
    void openFile(const QString& path, const QString& fragment);
    static void locate(DocumentWindows& windows, const QString& identifier, const QString& fragment);
    // A regular file (outside /proc, /sys and /dev for outside links), confirmed when large.
    bool checkFile(const QString& path, Source source);
    void beep();

    DocumentWindows& m_windows;
    ExtensionClaim m_claim;
    LargeFileConfirmation m_confirm;
    std::function<void()> m_beep;
};

} // namespace qv
