#pragma once

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;

namespace qv {

class MenuPaths;

// One command offered to quick navigation: the item's title, followed by a blank and its shortcut when
// it has one; a query is matched against the title part only.
struct MenuCommandResult {
    struct Span {
        qsizetype location = 0;
        qsizetype length = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };
    QString title;
    QList<Span> titleSearchRanges; // empty: the whole title
    QList<Span> titleInfoRanges; // the shortcut text
    QString subtitle; // the menu path, " ‣ " between the titles
    QString imageKind = QStringLiteral("menuitem");
    QPointer<QAction> item;
};

// The main-menu commands quick navigation offers. The validator runs on the main thread each time the
// panel opens and collects the items; the generator runs on the search engine's thread and reads only
// what the last validation collected.
class MenuCommandSearch {
public:
    using DisplayString = std::function<QString(const QString& keyEquivalent)>;

    MenuCommandSearch(MenuPaths& paths, DisplayString displayString);

    // Main thread: collects the enabled commands; false when there are none.
    bool validate();
    // Any thread: hands out a result per collected item until the handler answers false.
    void generate(const std::function<bool(const MenuCommandResult&)>& handler) const;
    // Main thread, later: performs the result's item as if chosen from the menu.
    void choose(const MenuCommandResult& result);

    // The search engine's option bits for this provider: again after a cancelled search, results
    // thrown away between searches, validated on the main thread each time.
    static constexpr int ProviderOptions = 26;
    static inline const QString ProviderKey = QStringLiteral("mainMenu");

private:
    struct Collected {
        QPointer<QAction> item;
        QString title;
        QString path;
        QString keyEquivalent;
    };

    MenuPaths& m_paths;
    DisplayString m_displayString;
    mutable QMutex m_lock;
    QList<Collected> m_collected;
};

} // namespace qv
