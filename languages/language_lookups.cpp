// Which language a uuid, file extension or grammar means; orders and names of languages.

#include "foundation/shell_words.h"
#include "foundation/string_regex.h"
#include "languages/language_controller.h"
#include "syntax/scope.h"

#include <algorithm>

namespace qv {

namespace {

// Blanks and tabs, not line ends.
QString trimmedOfBlanks(const QString& text)
{
    // Both ends move inward: "  a " gives start 2 and end 3, so one character remains. For text of
    // blanks alone, start reaches end and the result is empty.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// Case-insensitive, with a fixed order for names that differ only in case.
bool nameLessThan(const QString& a, const QString& b)
{
    // "Ada" and "ada" fold to equal, so the case-sensitive comparison decides and puts "Ada"
    // first.
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

} // namespace

LanguageRef LanguageController::languageWithUUID(const QString& uuid) const
{
    if (uuid.isEmpty())
        return nullptr;
    // The first match in store order wins; an unknown uuid gives null, which callers must check
    // for.
    for (const LanguageRef& language : m_content) {
        if (language->uuid() == uuid)
            return language;
    }
    return nullptr;
}

QString LanguageController::languageUUIDForFileExtension(const QString& extension) const
{
    if (extension.isEmpty())
        return {};
    // Both sides are lowered, so "CPP" finds a language that lists "cpp".
    const QString wanted = extension.toLower();
    QStringList uuids;
    for (const LanguageRef& language : m_content) {
        // Disabled languages never claim an extension, and a uuid already collected is not added
        // twice.
        if (!language->isEnabled() || uuids.contains(language->uuid()))
            continue;
        const QStringList extensions = language->fileExtensions();
        if (std::any_of(
                extensions.cbegin(), extensions.cend(), [&](const QString& e) { return e.toLower() == wanted; }))
            uuids << language->uuid();
    }
    // Several languages may share an extension; usage then picks one, and no match gives an empty
    // string.
    return guessWantedLanguageUUID(uuids);
}

QStringList LanguageController::languageUUIDsForGrammarName(const QString& grammarName) const
{
    QStringList uuids;
    if (grammarName.isEmpty())
        return uuids;
    // The name asked for is the scope and each language's grammar is the selector, so swapping the
    // two would change which languages match. The views passed below point into these byte arrays,
    // which must therefore stay alive during the call.
    const QByteArray scope = grammarName.toUtf8();
    for (const LanguageRef& language : m_content) {
        if (!language->isEnabled())
            continue;
        QString grammar = language->grammar();
        // The basic HTML grammar stands for every HTML grammar.
        if (grammar == QStringLiteral("text.html.basic"))
            grammar = QStringLiteral("text.html");
        if (grammar.isEmpty())
            continue;
        const QByteArray selector = grammar.toUtf8();
        if (Scope::scopeStringMatchesSelector(std::string_view(scope.constData(), scope.size()),
                std::string_view(selector.constData(), selector.size())))
            uuids << language->uuid();
    }
    return uuids;
}

QString LanguageController::languageUUIDForGrammarName(const QString& grammarName) const
{
    QStringList uuids = languageUUIDsForGrammarName(grammarName);
    return guessWantedLanguageUUID(uuids);
}

QString LanguageController::guessWantedLanguageUUID(QStringList& uuids) const
{
    if (uuids.isEmpty())
        return {};
    sortLanguagesByPriority(uuids);
    // The caller's list stays reordered, with the chosen uuid in front.
    return uuids.first();
}

// Sorts in place by falling criteria. A language with a last-used date comes before one without,
// and two dated ones compare by date alone. Only between two undated languages do the enabled
// flag, then the use count, then a run command decide. So an undated language with 50 uses still
// follows a dated one with a single use.
void LanguageController::sortLanguagesByPriority(QStringList& uuids) const
{
    struct Key {
        QDateTime lastUsed;
        bool enabled = false;
        qint64 useCount = 0;
        bool runnable = false;
    };
    // A uuid the store does not hold keeps the default key: no date, disabled, zero uses, not
    // runnable. It can tie with others but never come before a known language.
    const auto keyOf = [this](const QString& uuid) {
        Key key;
        if (LanguageRef language = languageWithUUID(uuid)) {
            key.lastUsed = language->lastUsed();
            key.enabled = language->isEnabled();
            key.useCount = language->useCount();
            key.runnable = !language->runCommand().isEmpty();
        }
        return key;
    };
    const auto before = [](const Key& a, const Key& b) {
        if (a.lastUsed.isValid() != b.lastUsed.isValid())
            return a.lastUsed.isValid();
        if (a.lastUsed.isValid())
            return a.lastUsed > b.lastUsed;
        if (a.enabled != b.enabled)
            return a.enabled;
        if (a.useCount != b.useCount)
            return a.useCount > b.useCount;
        return a.runnable && !b.runnable;
    };
    // Stability matters, because full ties keep the order in which the uuids were collected.
    std::stable_sort(
        uuids.begin(), uuids.end(), [&](const QString& a, const QString& b) { return before(keyOf(a), keyOf(b)); });
}

QList<LanguageRef> LanguageController::sortedLanguages() const
{
    // Sorting works on a copy, so the store's own order, which decides ties elsewhere, is
    // untouched.
    QList<LanguageRef> sorted = m_content;
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const LanguageRef& a, const LanguageRef& b) { return nameLessThan(a->name(), b->name()); });
    return sorted;
}

QList<LanguageRef> LanguageController::sortedLanguagesByMostRecent() const
{
    QList<LanguageRef> sorted = m_content;
    std::stable_sort(sorted.begin(), sorted.end(), [](const LanguageRef& a, const LanguageRef& b) {
        const QDateTime da = a->lastUsed();
        const QDateTime db = b->lastUsed();
        // Languages without a date go last. Two invalid dates compare equal, so those languages
        // fall through to the name order.
        if (da.isValid() != db.isValid())
            return da.isValid();
        if (da != db)
            return da > db;
        return nameLessThan(a->name(), b->name());
    });
    return sorted;
}

LanguageRef LanguageController::mostUsedLanguage() const
{
    LanguageRef best;
    qint64 count = 0;
    for (const LanguageRef& language : m_content) {
        // The strict comparison against a start of 0 means that a language with no uses is never
        // returned, and that the earlier one in store order wins a tie. The result is null when
        // nothing has been used.
        if (language->useCount() > count) {
            best = language;
            count = language->useCount();
        }
    }
    return best;
}

bool LanguageController::canRunLanguage(const LanguageRef& language)
{
    if (!language)
        return false;
    // A command of nothing but white space does not count; the language is then runnable only if
    // its compiler script flag is set.
    if (!language->runCommand().trimmed().isEmpty())
        return true;
    return language->boolValue(LanguageKey::CompilerScript);
}

LanguageRef LanguageController::selectedLanguage() const
{
    // The Languages pane installs the provider for its lifetime; without one there is no
    // selection.
    return m_selectedLanguageProvider ? m_selectedLanguageProvider() : nullptr;
}

// Puts double quotes around $filename and $compiler where they stand unquoted, so that a path with
// spaces stays one shell word: cat $filename becomes cat "$filename". A null command stays null.
QString LanguageController::quotedRunCommand(const QString& command)
{
    if (command.isNull())
        return {};
    QString quoted = command;
    // The ranges are computed anew for each variable, because quotes inserted for the first one
    // shift the text.
    for (const QString& variable : { QStringLiteral("$filename"), QStringLiteral("$compiler") }) {
        QChar unclosed;
        // Double- and single-quoted spans both count: inside single quotes the shell expands nothing,
        // and wrapping there would put literal double quotes into the word.
        const QList<Range> quotedRanges = quotedRangesWithUnclosedQuote(quoted, unclosed);
        // Appending at the end leaves the offsets in quotedRanges valid.
        if (!unclosed.isNull())
            quoted.append(unclosed);
        // The search runs from right to left, so an insertion moves only text already handled and
        // the ranges further left still fit. The loop condition keeps the start index from going
        // negative, which lastIndexOf would count from the end.
        qsizetype from = quoted.size();
        while (from >= variable.size()) {
            const qsizetype found = quoted.lastIndexOf(variable, from - variable.size());
            if (found < 0)
                break;
            const qsizetype end = found + variable.size();
            const bool inside = std::any_of(quotedRanges.cbegin(), quotedRanges.cend(),
                [&](const Range& r) { return r.location <= found && end <= r.location + r.length; });
            if (!inside) {
                // The closing quote goes in first; inserting at found before that would make end
                // one too small.
                quoted.insert(end, QLatin1Char('"'));
                quoted.insert(found, QLatin1Char('"'));
            }
            from = found;
        }
    }
    return quoted;
}

// Names are compared without regard to case, and the language passed as ignoring may keep its own
// name.
QString LanguageController::uniqueName(const QString& name, const LanguageRef& ignoring) const
{
    const auto taken = [&](const QString& candidate) {
        return std::any_of(m_content.cbegin(), m_content.cend(), [&](const LanguageRef& language) {
            return language != ignoring && QString::compare(language->name(), candidate, Qt::CaseInsensitive) == 0;
        });
    };
    if (!taken(name))
        return name;
    // An existing number is dropped before counting, so a taken "Foo 2" tries "Foo 2", then "Foo
    // 3", and not "Foo 2 2". Counting starts at 2 even for a taken "Foo 7".
    QString base = name;
    if (auto match = firstMatchOfRegex(base, RegexPattern(" \\d+$")))
        base.remove(match->bodyRange().location, match->bodyRange().length);
    for (qint64 n = 2;; ++n) {
        const QString candidate = base + QLatin1Char(' ') + QString::number(n);
        if (!taken(candidate))
            return candidate;
    }
}

// Splits a name for the grouped menu: "C++ (Clang)" gives group "C++" and self "Clang", while
// "Python 3.11" gives group "Python" and keeps the full name as self. Other names are their own
// group, and a null language gives two empty strings.
LanguageController::GroupName LanguageController::groupName(const LanguageRef& language)
{
    const QString name = language ? trimmedOfBlanks(language->name()) : QString();
    GroupName result { name, name };
    if (name.endsWith(QLatin1Char(')'))) {
        if (auto match = firstMatchOfRegex(name, RegexPattern("^(.+)\\s+\\((.*)\\)$"))) {
            // The greedy first part can take in extra blanks before the parenthesis, hence the
            // trimming.
            result.group = trimmedOfBlanks(match->stringAt(1));
            result.self = trimmedOfBlanks(match->stringAt(2));
        }
    } else if (auto match = firstMatchOfRegex(name, RegexPattern("^(.+)\\s+([\\d\\.]+)$"))) {
        result.group = trimmedOfBlanks(match->stringAt(1));
    }
    // Empty parentheses, as in "C ()", would leave a member without a title, so it takes the
    // group's name.
    if (result.self.isEmpty())
        result.self = result.group;
    return result;
}

} // namespace qv
