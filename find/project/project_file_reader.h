#pragma once

#include "find/project/file_identity.h"
#include "find/project/search_file.h"
#include "foundation/text_encoding.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stop_token>

namespace qv {

class ProjectSearchByteMatcher;
class ProjectSearchPrefilter;

struct ProjectFileText {
    QString text;
    quint64 encoding = 0; // the stored number of the encoding used
};

// Reads the files of a project search. Only regular files are opened, without blocking and without
// following a link swapped in for a FIFO or a device, so that no walk can hang on a pipe. Safe on any
// thread.
class ProjectFileReader {
public:
    // The whole file as bytes, or nullopt when it is not a regular file, cannot be read or is larger than
    // `sizeLimit`.
    static std::optional<QByteArray> readRegularFile(const QString& path, qint64 sizeLimit);

    // The text through the document reader's detection ("user.charset", the default encoding, a byte-order
    // mark, UTF-8, then the 8-bit fallbacks). `preferredEncoding` (a stored number, 0 for none) is tried
    // first. With a `prefilter`, a file it rules out is not decoded and reads as nullopt.
    static std::optional<ProjectFileText> readText(const QString& path, const TextEncoding& defaultEncoding,
        quint64 preferredEncoding, qint64 sizeLimit, const ProjectSearchPrefilter* prefilter = nullptr);

    // For a file whose kind says nothing: text only when the bytes look like text (a Unicode byte-order
    // mark, or no NUL byte), decoded as readText() does.
    static std::optional<ProjectFileText> readTextByDetection(const QString& path, const TextEncoding& defaultEncoding,
        qint64 sizeLimit, const ProjectSearchPrefilter* prefilter = nullptr);
    static bool looksLikeText(const QByteArray& bytes);

    // A file read for a search: its text decoded as readText() (or readTextByDetection() with
    // `checkIfText`) decodes it, or, where the `matcher` can match its bytes, the matches found there.
    // Neither when the file cannot be read, is not text, is ruled out by the prefilter or holds no match
    // of the matcher.
    // `walkedSize`: the size a folder walk saw for the path as a regular file (or a link to one), which
    // spares looking at the file again; -1 when unknown.
    struct SearchRead {
        std::optional<ProjectFileText> text;
        std::optional<SearchFileMatches> matches;
    };
    static SearchRead readForSearch(const QString& path, const TextEncoding& defaultEncoding, qint64 sizeLimit,
        bool checkIfText, const ProjectSearchPrefilter* prefilter, const ProjectSearchByteMatcher* matcher,
        std::stop_token stop = {}, qint64 walkedSize = -1);

    // Opens the regular file at `path` for reading with readOpenedForSearch(), setting its size and
    // identity; -1 when it cannot be opened, is not a regular file or is larger than `sizeLimit` (the size
    // and identity are set in that last case too, and left alone in the others). For a
    // caller whose folder walk did not look at the file: one look at the opened file serves for both.
    static int openForSearch(const QString& path, qint64 sizeLimit, qint64& size, FileIdentity& identity);
    // The same for the file `name` of the open folder `folderFd`, which spares the kernel looking up the
    // folder's path again for each of its files.
    static int openForSearchAt(int folderFd, const QString& name, qint64 sizeLimit, qint64& size, FileIdentity& identity);
    // readForSearch() of a file opened by openForSearch(), of the size it gave; closes the file.
    static SearchRead readOpenedForSearch(int fd, qint64 size, const TextEncoding& defaultEncoding, qint64 sizeLimit,
        bool checkIfText, const ProjectSearchPrefilter* prefilter, const ProjectSearchByteMatcher* matcher,
        std::stop_token stop = {});
};

} // namespace qv
