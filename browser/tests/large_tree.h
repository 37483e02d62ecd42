#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

namespace qv {

// A generated tree of 100,000 empty files in 2,000 folders: 40 top folders of 50 folders of 50 files.
struct LargeTree {
    static constexpr int TopFolders = 40;
    static constexpr int FoldersEach = 50;
    static constexpr int FilesEach = 50;

    static QString topFolder(const QString& root, int index)
    {
        return root + QStringLiteral("/d%1").arg(index, 2, 10, QLatin1Char('0'));
    }

    // Makes the tree in a folder "tree" under the parent; answers its resolved path.
    static QString generate(const QString& parent)
    {
        const QString root = QDir(parent).canonicalPath() + QStringLiteral("/tree");
        for (int top = 0; top < TopFolders; ++top) {
            for (int folder = 0; folder < FoldersEach; ++folder) {
                const QString path = topFolder(root, top) + QStringLiteral("/s%1").arg(folder, 2, 10, QLatin1Char('0'));
                QDir().mkpath(path);
                for (int file = 0; file < FilesEach; ++file) {
                    const QByteArray name
                        = QFile::encodeName(path + QStringLiteral("/file%1.txt").arg(file, 2, 10, QLatin1Char('0')));
                    const int descriptor = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                    if (descriptor >= 0)
                        ::close(descriptor);
                }
            }
        }
        return root;
    }
};

} // namespace qv
