/*
 * Lets a test parse source text through a ClangController and compare the resulting diagnostics.
 * The fixture gives the controller settings stored in a temporary folder; write() puts files
 * there, records() parses text and collects its diagnostics, and messages() reduces those to their
 * message strings.
 */
#pragma once

#include "diagnostics/clang/clang_controller.h"
#include "diagnostics/clang/clang_diagnostics.h"
#include "foundation/utf8_string.h"
#include "platform/user_defaults.h"
#include "syntax/tokenizers/libclang.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace qv::test {

// A controller with settings of its own: the caller's flags count, nothing is discovered, nothing added.
struct ClangFixture {
    QTemporaryDir folder;
    // Initialized from folder, so it must stay declared after it.
    UserDefaults defaults { folder.filePath(QStringLiteral("defaults.plist")) };
    std::shared_ptr<ClangController> controller;

    explicit ClangFixture(ClangController::LibraryLoader loader = nullptr)
        : controller(std::make_shared<ClangController>(loader))
    {
        defaults.setBool(true, ClangController::FlagsFromUserKey);
        defaults.setBool(false, ClangController::AutomaticFlagsKey);
        // The controller gets a pointer to this member, which is declared before it and so
        // outlives the fixture's own reference.
        controller->setUserDefaults(&defaults);
    }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString path = folder.filePath(name);
        // The name may contain subfolders, such as "lib/a.c"; their folders are created first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The records of the text parsed as the unsaved contents of `path`.
    QVariantList records(const QString& path, const QString& text, const QStringList& flags = {},
        const QString& grammar = QStringLiteral("source.c"))
    {
        QVariantList records;
        controller->translationUnitWithString(text, grammar, path, flags,
            [&](CXTranslationUnit unit, const QString& parsedPath, const ClangController::Release&) {
                // Without a unit the list stays empty, so an empty result can mean a failed parse
                // as well as no diagnostics.
                if (unit)
                    records = ClangDiagnostics(*Libclang::get()).recordsForUnit(unit, UTF8String(text), parsedPath);
            });
        return records;
    }
};

inline QStringList messages(const QVariantList& records)
{
    QStringList list;
    // A record without a message yields an empty string, keeping counts equal.
    for (const QVariant& record : records)
        list.append(record.toMap().value(QStringLiteral("message")).toString());
    return list;
}

} // namespace qv::test
