#pragma once

#include "completion/controller/man_page_controller.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace qv {

// The manual page of a command, or bash's help for a builtin, as styled text for the description pane:
// bold and underlined words from the terminal overstrike, indentation as paragraph levels, headings in
// capitalised words, everything up to the NAME section removed, and each command-line option marked with
// OptionAttributeName so that the shell module can offer it. Results and failures are cached by name (any
// case) and section for the life of the program.
//
// man runs as "/usr/bin/man" with an argument list and "--" before the name (no shell); names beginning
// with "-" are refused. Any thread; the cache is guarded by a lock.
class ManPageReader : public ManPageController {
public:
    static inline const QString OptionAttributeName = QStringLiteral("ManPageOptionAttributeName");
    static inline const QString StyledAttributeName = QStringLiteral("styled");
    static inline const QString BoldAttributeName = QStringLiteral("bold");
    static inline const QString LevelAttributeName = QStringLiteral("level");

    enum class OutputKind { ManPage, Help, BracketHelp };

    // What is run for a page: the program, its arguments and the kind of output it gives.
    struct Command {
        QString program;
        QStringList arguments;
        OutputKind kind = OutputKind::ManPage;
    };
    // What a command printed (standard output) and its exit status; nullopt when it could not run.
    using Runner = std::function<std::optional<QByteArray>(const Command& command)>;

    ManPageReader();

    // The process's reader.
    static ManPageReader& shared();

    // Cached: the handler runs at once on the calling thread. Otherwise the page is made on a worker and the
    // handler runs on the main thread.
    void getManPage(const QString& name, const std::optional<QString>& section, Handler handler) override;
    // Waits for the page on the calling thread.
    std::optional<AttributedStringValue> manPage(const QString& name, const std::optional<QString>& section) override;

    // The name in lower case, then " " and the section when one is given.
    static QString cacheKey(const QString& name, const std::optional<QString>& section);
    // The command for a page; nullopt for a name that is refused (empty, or starting with "-").
    static std::optional<Command> commandForPage(const QString& name, const std::optional<QString>& section);
    // The 59 names bash answers with its own help.
    static bool isBashBuiltin(const QString& name);

    // Turns the terminal output into the styled page. `optionPattern` holds the named group "opt"; an
    // empty or invalid one marks no option.
    static AttributedStringValue format(const QString& output, OutputKind kind, const QString& name,
        const QString& optionPattern);
    // The shipped option expression (the "ShellOpts" resource), read once.
    static QString shippedOptionPattern();

    // Tests: what runs a command (null: the real programs), how many commands ran, and a clean cache.
    void setRunner(Runner runner);
    int commandCount() const { return m_commandCount.load(); }
    void clearCache();

private:
    std::optional<AttributedStringValue> fetch(const QString& name, const std::optional<QString>& section);
    std::optional<QByteArray> run(const Command& command);

    mutable std::mutex m_lock;
    QHash<QString, std::optional<AttributedStringValue>> m_cache;
    Runner m_runner;
    std::atomic<int> m_commandCount { 0 };
};

} // namespace qv
