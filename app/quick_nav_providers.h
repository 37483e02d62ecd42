#pragma once

#include "browser/quicknav/quick_nav_engine.h"

#include <QIcon>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;

namespace qv {

class DocumentWindows;

// The application's quick-navigation providers: typed file-system paths ("absoluteFile"), the open
// documents ("openDocument") and the languages ("languages": set the current document's language, or
// start a new document in one). Validators run on the main thread and record what the generators,
// which run on the engine's queue, read.
class QuickNavProviders {
public:
    struct Language {
        QString name;
        QString uuid; // empty for plain text
        QStringList fileExtensions;
        bool enabled = true;
    };
    using LanguagesSource = std::function<QList<Language>()>;

    static constexpr qint64 PathPriority = 1000000;

    QuickNavProviders(DocumentWindows& windows, LanguagesSource languages);

    // Registers the three providers, in this order, for the owner.
    void registerWith(QuickNavEngine& engine, QObject* owner);

    // The path a query names: "/..." as typed, "~..." expanded, "../..." joined to baseFolder and
    // standardized (as typed without a base); nothing for any other query.
    static std::optional<QString> pathQuery(const QString& query, const QString& baseFolder);
    // Matches of the path query below "/", hidden files skipped; folders end in "/".
    static void generateAbsoluteFiles(
        const QString& query, const QString& baseFolder, const QuickNavEngine::Emit& emit);

    bool validateAbsoluteFiles();
    void generateAbsoluteFiles(const QString& query, const QuickNavEngine::Emit& emit) const;
    bool validateOpenDocuments();
    void generateOpenDocuments(const QuickNavEngine::Emit& emit) const;
    bool validateLanguages();
    void generateLanguages(const QuickNavEngine::Emit& emit) const;

private:
    struct RecordedLanguage {
        Language language;
        QIcon newDocumentIcon;
    };
    DocumentWindows& m_windows;
    LanguagesSource m_languagesSource;

    mutable QMutex m_mutex; // guards what the validators recorded
    QString m_baseFolder;
    QList<QString> m_documentPaths;
    QString m_keyWindowPath;
    bool m_hasDocument = false;
    bool m_documentIsNew = false;
    QIcon m_documentIcon;
    QList<RecordedLanguage> m_languages;
};

} // namespace qv
