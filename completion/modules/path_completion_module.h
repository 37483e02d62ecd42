#pragma once

#include "completion/modules/completion_module.h"

#include <QList>
#include <QStringList>

#include <mutex>

namespace qv {

// File and folder names while a path is typed: the folder named by the text before the caret is listed
// (never recursively, at most MaxEntries entries, nothing read from the files). On its own it completes
// inside string literals that start like a path ("/", "~", "./", "../"); modules that configure it (the
// explicit mode) say where paths may be, which characters to skip, where backslash escapes apply, which
// file types to offer and whether names are escaped in the result.
class PathCompletionModule : public CompletionModule {
public:
    static constexpr qsizetype MaxEntries = 5000;
    static inline const QString Scope = QStringLiteral("- comment");

    // A backslash before every character of a name that is not a letter, a digit or one of "._-+@/".
    bool escapeMetaCharactersInResult() const;
    void setEscapeMetaCharactersInResult(bool escape);
    // Characters skipped when the path is read (quotes, say).
    QList<Range> ignoredCharacterRanges() const;
    void setIgnoredCharacterRanges(const QList<Range>& ranges);
    // Inside these, a character other than a letter, a digit or one of "_-/:~." ends the path unless a
    // backslash escapes it.
    QList<Range> unescapeMetaCharactersInRanges() const;
    void setUnescapeMetaCharactersInRanges(const QList<Range>& ranges);
    // Where paths may be; setting these or the void ranges makes the mode explicit.
    std::optional<QList<Range>> pathSearchRanges() const;
    void setPathSearchRanges(const std::optional<QList<Range>>& ranges);
    // Where no path is completed.
    std::optional<QList<Range>> voidRanges() const;
    void setVoidRanges(const std::optional<QList<Range>>& ranges);
    // Lower-case extensions of the files offered; nullopt offers every file.
    std::optional<QStringList> allowedFileTypes() const;
    void setAllowedFileTypes(const std::optional<QStringList>& types);

    // Reads the system font of the descriptions while on the main thread.
    std::optional<QVariantMap> contextForCompletion(QObject* document) override;
    bool providesDynamicCompletions() const override { return true; }
    std::optional<CompletionEntryList> dynamicCompletions(Range range, const ScopesProtocol& scopes,
        const QString& filePath, const std::optional<QString>& target, CompletionContext& context) override;

    // The typed path before the caret and how many of its characters before the completion range belong to
    // the name being typed; nullopt when no path may be completed there.
    struct TypedPath {
        QString path;
        Index extraLength = 0;
    };
    std::optional<TypedPath> typedPath(Range range, const ScopesProtocol& scopes) const;
    // The folder a typed path lists (home expanded, "." and ".." resolved, relative to the file's folder);
    // empty when there is none.
    static QString folderForTypedPath(const QString& path, const QString& filePath);
    static QString escapedName(const QString& name);

private:
    struct Settings {
        bool escapeMetaCharactersInResult = false;
        QList<Range> ignoredCharacterRanges;
        QList<Range> unescapeMetaCharactersInRanges;
        std::optional<QList<Range>> pathSearchRanges;
        std::optional<QList<Range>> voidRanges;
        std::optional<QStringList> allowedFileTypes;
    };
    Settings settings() const;

    mutable std::mutex m_lock;
    Settings m_settings;
};

} // namespace qv
