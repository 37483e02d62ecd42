/*
 * Gives migration tests a temporary folder with a support folder, shipped resources and a settings
 * file, and helpers to fill and read them. A test writes files below support() and shared(), runs
 * a step or a whole migration over locations(), and compares the outcome through tree(),
 * readPlist() or the defaults. Everything lies below root and is removed with it.
 */
#pragma once

#include "app/migration_controller.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"
#include "testsupport/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <utility>

namespace qv {

// A throw-away support folder ("support") and shipped resources ("shared") with their own user defaults.
struct MigrationFixture : ::testing::Test {
    QString support() const { return root.filePath(QStringLiteral("support")); }
    QString shared() const { return root.filePath(QStringLiteral("shared")); }
    MigrationController::Locations locations() const
    {
        return { LanguageFolders { support(), shared() }, support() + QStringLiteral("/Themes"),
            shared() + QStringLiteral("/Themes") };
    }
    // Sets both builds by hand, so a test can call a single step without migrate() first working
    // out the previous build from stored keys.
    MigrationController controller(qint64 previous, qint64 current = 70000)
    {
        MigrationController made(defaults, locations(), current);
        made.setBuilds(previous, current);
        return made;
    }

    // Makes missing parent folders and replaces an existing file. A failed assertion leaves only
    // this helper; the calling test goes on.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(bytes);
    }
    static void writePlist(const QString& path, const QVariantMap& plist)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(PropertyList::writeFile(plist, path)) << path.toStdString();
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        // The marker keeps a file that cannot be opened apart from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static QVariantMap readPlist(const QString& path)
    {
        const Result<QVariant> read = PropertyList::readFile(path);
        // An unreadable file gives an empty map, so its keys simply appear to be absent.
        return read ? read->toMap() : QVariantMap();
    }
    static bool exists(const QString& path) { return QFileInfo::exists(path); }
    // Every file below the folder with its bytes, by relative path.
    static QMap<QString, QByteArray> tree(const QString& folder)
    {
        QMap<QString, QByteArray> files;
        const QDir base(folder);
        // A std::function rather than auto, because the lambda has to call itself by name.
        std::function<void(const QString&)> walk = [&](const QString& path) {
            for (const QFileInfo& info :
                QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
                // Folders are only walked into, so an empty folder leaves no trace in the result.
                if (info.isDir())
                    walk(info.filePath());
                else
                    files.insert(base.relativeFilePath(info.filePath()), read(info.filePath()));
            }
        };
        walk(folder);
        return files;
    }

    // Has to stay above defaults, whose initializer asks it for a path.
    QTemporaryDir root;
    UserDefaults defaults { root.filePath(QStringLiteral("UserDefaults.plist")) };
};

} // namespace qv
