/*
 * Gives each language test a folder tree and a defaults file that no other test sees. SetUp builds
 * the tree, the write helpers put Language.plist files on the shipped or the installed side, and
 * makeController then hands both folders and the defaults to a new controller. The finished
 * languages are looked up by name.
 */
#pragma once

#include "languages/language_controller.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace qv::test {

// A support folder and a shipped-resources folder in a throw-away place, user defaults of their own,
// and helpers to put language folders into them.
class LanguageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE(m_root.isValid());
        m_folders = { m_root.path() + QStringLiteral("/support"), m_root.path() + QStringLiteral("/shared") };
        QDir().mkpath(m_folders.bundledLanguageDirectory());
        m_defaults = std::make_unique<UserDefaults>(m_root.path() + QStringLiteral("/defaults.plist"));
    }

    static void writeFile(const QString& path, const QByteArray& contents)
    {
        // Drops the last part of the path: "/r/a/b.txt" creates "/r/a".
        QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    static void writeLanguage(const QString& folder, const QVariantMap& plist)
    {
        QDir().mkpath(folder);
        ASSERT_TRUE(PropertyList::writeFile(plist, folder + QStringLiteral("/Language.plist")));
    }

    static QVariantMap readPlist(const QString& path)
    {
        auto read = PropertyList::readFile(path);
        // A file that cannot be read gives an empty map, so the caller's comparison fails instead
        // of its access.
        return read ? read->toMap() : QVariantMap();
    }

    void shipLanguage(const QString& folderName, const QVariantMap& plist)
    {
        writeLanguage(m_folders.bundledLanguageDirectory() + QLatin1Char('/') + folderName, plist);
    }

    void installLanguage(const QString& folderName, const QVariantMap& plist)
    {
        writeLanguage(m_folders.languageDirectory() + QLatin1Char('/') + folderName, plist);
    }

    std::unique_ptr<LanguageController> makeController()
    {
        auto controller = std::make_unique<LanguageController>(m_folders, *m_defaults);
        controller->setSaveDelay(50);
        return controller;
    }

    LanguageRef languageNamed(const LanguageController& controller, const QString& name) const
    {
        for (const LanguageRef& language : controller.languages()) {
            if (language->name() == name)
                return language;
        }
        // Null when no language has the name; check it before use.
        return nullptr;
    }

    // Declared first and so destroyed last, after the defaults whose file lies in it.
    QTemporaryDir m_root;
    LanguageFolders m_folders;
    std::unique_ptr<UserDefaults> m_defaults;
};

inline const QString UuidA = QStringLiteral("0A0A0A0A-0000-4000-8000-00000000000A");
inline const QString UuidB = QStringLiteral("0B0B0B0B-0000-4000-8000-00000000000B");
inline const QString UuidC = QStringLiteral("0C0C0C0C-0000-4000-8000-00000000000C");
inline const QString UuidD = QStringLiteral("0D0D0D0D-0000-4000-8000-00000000000D");

} // namespace qv::test
