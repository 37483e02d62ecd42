#include "app/migration_files.h"

#include "platform/error.h"
#include "platform/file_operations.h"
#include "platform/log.h"
#include "platform/property_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qv::MigrationFiles {

bool exists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool isFolder(const QString& path)
{
    return QFileInfo(path).isDir();
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

std::optional<QByteArray> contents(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool sameContents(const std::optional<QByteArray>& a, const std::optional<QByteArray>& b)
{
    return a && b && *a == *b;
}

std::optional<QString> componentForName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    QString component = name;
    component.replace(QLatin1Char('/'), QLatin1Char(':'));
    // A leading dot would hide the item from the folder's readers.
    while (component.startsWith(QLatin1Char('.')))
        component.remove(0, 1);
    if (component.isEmpty())
        return std::nullopt;
    return component;
}

bool isDirectlyInside(const QString& path, const QString& folder)
{
    const QFileInfo item(path);
    const QString name = item.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    const QString parent = QFileInfo(item.absolutePath()).canonicalFilePath();
    return !parent.isEmpty() && parent == QFileInfo(folder).canonicalFilePath();
}

std::optional<QVariantMap> readDictionary(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    const Result<QVariant> read = PropertyList::readFile(path);
    if (!read) {
        qCWarning(QuorvelLog).noquote() << "Skipping an unreadable property list:" << read.error().message;
        return std::nullopt;
    }
    if (read->typeId() != QMetaType::QVariantMap) {
        qCWarning(QuorvelLog).noquote() << "Skipping a property list that holds no dictionary:" << path;
        return std::nullopt;
    }
    return read->toMap();
}

bool writeDictionary(const QVariantMap& dictionary, const QString& path)
{
    const Result<void> written = PropertyList::writeFile(dictionary, path);
    if (!written)
        logFailure(QStringLiteral("Could not write %1.").arg(path), written.error());
    return bool(written);
}

Merge decide(const QString& shipped, const QString& pristine, const QString& user)
{
    if (!exists(pristine))
        return Merge::CopyNew;
    const bool userMissing = !exists(user);
    if (isFolder(shipped)) {
        if (userMissing)
            return Merge::Replace;
        return isFolder(user) ? Merge::Descend : Merge::Conflict;
    }
    const std::optional<QByteArray> shippedBytes = contents(shipped);
    const std::optional<QByteArray> pristineBytes = contents(pristine);
    if (sameContents(pristineBytes, shippedBytes))
        return Merge::Keep;
    if (userMissing)
        return Merge::Replace;
    const std::optional<QByteArray> userBytes = contents(user);
    if (sameContents(userBytes, pristineBytes) || sameContents(userBytes, shippedBytes))
        return Merge::Replace;
    return Merge::Conflict;
}

void mergeItem(const Item& item, Replacements& replacements, NewItems newItems)
{
    switch (decide(item.shipped, item.pristine, item.user)) {
    case Merge::Keep:
    case Merge::Conflict:
        return;
    case Merge::CopyNew:
        if (newItems == NewItems::CreateFolders)
            QDir().mkpath(QFileInfo(item.user).absolutePath());
        (void)copyItem(item.shipped, item.user);
        return;
    case Merge::Replace:
        replacements.append(item);
        return;
    case Merge::Descend:
        for (const QString& name : entries(item.shipped)) {
            const QString inner = QLatin1Char('/') + name;
            mergeItem({ item.shipped + inner, item.pristine + inner, item.user + inner }, replacements,
                NewItems::IntoExistingFolders);
        }
        return;
    }
}

void applyReplacements(const Replacements& replacements)
{
    for (const Item& item : replacements) {
        if (auto replaced = replaceItemWithCopy(item.shipped, item.user); !replaced)
            logFailure(QStringLiteral("Could not update %1.").arg(item.user), replaced.error());
    }
}

void logFailure(const QString& what, const Error& error)
{
    qCWarning(QuorvelLog).noquote() << what << "Error:" << error.message;
}

} // namespace qv::MigrationFiles
