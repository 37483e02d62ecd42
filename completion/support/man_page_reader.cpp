/*
 * Fetches a man page, or bash's help for a builtin, and turns the terminal output into attributed
 * text. A request tries the cache, then picks a command, runs it and hands the output to format(),
 * which carries one flag byte per character through the edits and lays the lines out anew. Pages
 * and failures are both cached. One lock guards the cache and the runner but is released while a
 * command runs, so two threads may fetch the same page at the same time.
 */
#include "completion/support/man_page_reader.h"

#include "foundation/onig_regexp.h"
#include "foundation/onig_result.h"
#include "foundation/shell_task.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/text/text_attributes.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

constexpr double TimeoutSeconds = 10;
constexpr double PointSize = 13;
constexpr double TabWidth = 28; // the default tab interval of a paragraph without stops
constexpr double ParagraphSpacing = 7;

// Bits that combine. Styled marks a character that was overstruck, even when that made it neither
// bold nor underlined.
enum Flag : quint8 { Styled = 1, Bold = 2, Underline = 4, Option = 8 };

// Text with one set of flags per character, edited in step.
struct FlaggedText {
    QString text;
    // format() indexes this list with positions in the text, so an edit that changes the length of
    // one must change the other.
    QList<quint8> flags;

    void remove(qsizetype at, qsizetype count)
    {
        text.remove(at, count);
        flags.remove(at, count);
    }
    void insert(qsizetype at, const QString& s, quint8 flag = 0)
    {
        text.insert(at, s);
        flags.insert(at, s.size(), flag);
    }
    // A count of -1 means up to the end, for the string and the list alike.
    FlaggedText mid(qsizetype at, qsizetype count = -1) const { return { text.mid(at, count), flags.mid(at, count) }; }
    void append(const FlaggedText& other)
    {
        text += other.text;
        flags += other.flags;
    }
};

struct Line {
    FlaggedText content;
    int width = -1; // leading white space; -1 for a line that is not indented
    // The indentation in steps of the body level, rounded up. Only lines at 0 can be headings.
    int units = 0;
    bool spaceBefore = false;
    // Where wrapped lines of the paragraph begin, a multiple of TabWidth.
    double headIndent = 0;
    bool joined = false; // continues the line before it (a definition's own line)
};

QFont baseFont()
{
    QFont font;
    font.setPointSizeF(PointSize);
    return font;
}

// Trims newlines (only) at both ends.
void trimNewlines(FlaggedText& page)
{
    qsizetype start = 0;
    while (start < page.text.size() && (page.text.at(start) == u'\n' || page.text.at(start) == u'\r'))
        ++start;
    page.remove(0, start);
    qsizetype end = page.text.size();
    while (end > 0 && (page.text.at(end - 1) == u'\n' || page.text.at(end - 1) == u'\r'))
        --end;
    page.remove(end, page.text.size() - end);
}

// Turns ``word'' into "word" in straight quotes. The dot does not match a line feed, so both marks
// must stand on one line.
void replaceQuotePairs(FlaggedText& page)
{
    static const QRegularExpression pairs(QStringLiteral("``(.*?)''"));
    qsizetype from = 0;
    for (;;) {
        const QRegularExpressionMatch match = pairs.match(page.text, from);
        if (!match.hasMatch())
            break;
        const qsizetype start = match.capturedStart(0);
        const qsizetype inner = match.capturedLength(1);
        // The closing marks are replaced first, so that start still points at the opening ones.
        page.remove(start + 2 + inner, 2);
        page.insert(start + 2 + inner, QStringLiteral("\""));
        page.remove(start, 2);
        page.insert(start, QStringLiteral("\""));
        // Continues right after the new closing quote: for ``ab'' at 0, inner is 2 and the four
        // characters of the result end at 4.
        from = start + inner + 2;
    }
}

// Terminal overstrike: "c\bd" prints d over c.
void applyOverstrike(FlaggedText& page)
{
    qsizetype i = page.text.indexOf(u'\b');
    while (i >= 0) {
        // A backspace at either end of the text lacks a partner and is simply dropped.
        if (i == 0 || i + 1 >= page.text.size()) {
            page.remove(i, 1);
            i = page.text.indexOf(u'\b', std::max<qsizetype>(0, i));
            continue;
        }
        const QChar c = page.text.at(i - 1);
        QChar d = page.text.at(i + 1);
        // Removes c and the backspace, so d moves to i - 1 and keeps its own flag entry.
        page.remove(i - 1, 2);
        const qsizetype at = i - 1; // where d is now
        quint8& flag = page.flags[at];
        flag |= Styled;
        quint8 style = 0;
        // Equality is tested first, so "_\b_" is a bold underscore. "_\bx" gives an underlined x,
        // and "+\bo" becomes a bullet with no style beyond Styled.
        if (c == d)
            style = Bold;
        else if (c == u'_')
            style = Underline;
        else if (c == u'+' && d == u'o')
            page.text[at] = QChar(0x2022);
        flag |= style;
        // The blank between two words of the same style takes that style too, so that bold or
        // underlining runs on across it.
        if (style && at >= 2 && page.text.at(at - 1) == u' ' && (page.flags.at(at - 2) & style))
            page.flags[at - 1] |= style;
        i = page.text.indexOf(u'\b', at);
    }
}

QList<FlaggedText> splitLines(const FlaggedText& page)
{
    QList<FlaggedText> lines;
    qsizetype start = 0;
    for (;;) {
        // The part after the last line feed is a line as well, so even an empty page gives one
        // line.
        const qsizetype end = page.text.indexOf(u'\n', start);
        lines.append(page.mid(start, end < 0 ? -1 : end - start));
        if (end < 0)
            break;
        start = end + 1;
    }
    return lines;
}

// The running header (the first line that looks like one) and the footer (the last line).
void removeHeaderAndFooter(QList<FlaggedText>& lines)
{
    // Matches text that starts and ends with a non-blank and has a wide gap inside, such as "LS(1)
    // User Commands          LS(1)".
    static const QRegularExpression running(QStringLiteral("^[^\\s]+.*(\\t{2,}|[ ]{8,}).*[^\\s]$"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (running.match(lines.at(i).text).hasMatch()) {
            lines.removeAt(i);
            break;
        }
    }
    // The footer is emptied, not removed; layOut drops blank lines later.
    if (!lines.isEmpty() && running.match(lines.last().text).hasMatch())
        lines.last() = {};
}

// bash's help starts each builtin with "name: synopsis". Only the first builtin's help is kept, without the
// prefix; with bracket help ("test" and "[") every prefix that repeats its name goes and nothing is cut.
void keepFirstBuiltin(QList<FlaggedText>& lines, const QString& name, bool bracket)
{
    static const QRegularExpression prefix(QStringLiteral("^(\\w+): "));
    bool first = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = prefix.match(lines.at(i).text);
        if (!match.hasMatch())
            continue;
        const QString rest = lines.at(i).text.mid(match.capturedEnd(0));
        // For "cd", the line "cd: cd [dir]" loses its first four characters and leaves the bare
        // synopsis.
        const bool repeatsName = rest.startsWith(bracket ? match.captured(1) : name);
        if (first || bracket) {
            if (repeatsName)
                lines[i].remove(0, match.capturedEnd(0));
            first = false;
            continue;
        }
        // A second "name: " line opens the help of another builtin, so it and what follows are
        // cut.
        lines.erase(lines.begin() + i, lines.end());
        break;
    }
}

int leadingWidth(const QString& line)
{
    int width = 0;
    for (QChar c : line) {
        if (c == u'\t')
            width += 8;
        else if (c.isSpace())
            width += 1;
        else
            break;
    }
    // A tab counts as 8 whatever its column, so a tab and two blanks make 10. Beyond 100 the
    // result is 0, which gives the line no indentation level.
    return width > 100 ? 0 : width;
}

// A heading is made of capitals, blanks, commas and hyphens, with each non-blank character bold.
// The flags must already hold the overstrike styles, or no line would qualify.
bool wholeLineIsHeading(const FlaggedText& line)
{
    static const QRegularExpression heading(QStringLiteral("^[A-Z ,\\-]+$"));
    if (line.text.isEmpty() || !heading.match(line.text).hasMatch())
        return false;
    for (qsizetype i = 0; i < line.text.size(); ++i)
        if (!(line.flags.at(i) & Bold) && !line.text.at(i).isSpace())
            return false;
    return true;
}

// A letter is raised when no letter stands before it: "SEE ALSO" becomes "See Also", and a hyphen
// starts a new word too.
QString capitalisedWords(const QString& heading)
{
    QString result = heading.toLower();
    bool start = true;
    for (QChar& c : result) {
        if (start && c.isLetter())
            c = c.toUpper();
        start = !c.isLetter();
    }
    return result;
}

// Steps over the lines: levels, joined help lines, paragraph spacing, tabs and definition lines.
QList<Line> layOut(const QList<FlaggedText>& source, ManPageReader::OutputKind kind)
{
    const bool help = kind != ManPageReader::OutputKind::ManPage;
    QList<Line> lines;
    lines.reserve(source.size());
    for (const FlaggedText& text : source) {
        Line line;
        line.content = text;
        if (!text.text.isEmpty() && text.text.at(0).isSpace())
            line.width = leadingWidth(text.text);
        lines.append(line);
    }
    // The body level: the indentation met most often right after a line that is not indented.
    QHash<int, int> counts;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Only the first indented line after a plain or blank one is counted, so a long paragraph
        // weighs no more than a short one.
        const bool afterPlain = i == 0 || lines.at(i - 1).width < 0 || lines.at(i - 1).content.text.trimmed().isEmpty();
        if (lines.at(i).width > 0 && afterPlain && !lines.at(i).content.text.trimmed().isEmpty())
            ++counts[lines.at(i).width];
    }
    int body = 0;
    int bodyCount = 0;
    // On a tie the smaller indentation wins, which keeps the result independent of the hash's
    // order.
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > bodyCount || (it.value() == bodyCount && it.key() < body)) {
            body = it.key();
            bodyCount = it.value();
        }

    // A term without capitals or without small letters, then blanks, then a description that
    // starts like a sentence: "-a   Show hidden files" has the term "-a".
    static const QRegularExpression definition(
        QStringLiteral("^\\s*([^A-Z \\t]+|[^a-z \\t]+)([ ]+)([A-Z][a-z]|A [a-z])"));
    const QFontMetricsF metrics(baseFont());
    QList<Line> result;
    bool wantsSpace = false;
    bool firstIndented = true;
    int previousWidth = -1;
    for (Line& line : lines) {
        const QString trimmed = line.content.text.trimmed();
        // Undoes the line wrapping of bash's help: a line with the same indentation as the one
        // before, no blank line between them and a small first letter continues the sentence, and
        // is joined with one blank.
        if (help && !result.isEmpty() && line.width > 0 && line.width == previousWidth && !trimmed.isEmpty()
            && trimmed.at(0).isLower() && !wantsSpace) {
            FlaggedText& previous = result.last().content;
            while (!previous.text.isEmpty() && previous.text.back().isSpace())
                previous.remove(previous.text.size() - 1, 1);
            qsizetype lead = 0;
            while (lead < line.content.text.size() && line.content.text.at(lead).isSpace())
                ++lead;
            previous.insert(previous.text.size(), QStringLiteral(" "));
            previous.append(line.content.mid(lead));
            continue;
        }
        previousWidth = line.width;
        // Blank lines are not kept; they become spacing before the next line that has text.
        if (trimmed.isEmpty()) {
            wantsSpace = true;
            continue;
        }
        // With a body level of 7, widths of 7, 11 and 14 give 1, 2 and 2 units.
        int units = line.width > 0 && body > 0 ? int(std::ceil(double(line.width) / body)) : 0;
        qsizetype lead = 0;
        while (lead < line.content.text.size() && line.content.text.at(lead).isSpace())
            ++lead;
        line.content.remove(0, lead);
        line.units = units;
        // line.units keeps the full level, while the local count becomes the number of tabs. Body
        // text at level 1 thus starts at the margin, level with the headings.
        if (units > 0)
            --units;
        // Sets the first indented line of a help text apart from the synopsis above it.
        if (help && line.width > 0 && firstIndented) {
            wantsSpace = true;
            firstIndented = false;
        }
        line.spaceBefore = wantsSpace;
        wantsSpace = false;
        line.content.insert(0, QString(units, u'\t'));
        line.headIndent = units * TabWidth;
        // Matching starts behind the tabs just inserted, so the captured positions are relative
        // and need units added back.
        const QRegularExpressionMatch term = definition.match(line.content.text.mid(units));
        if (term.hasMatch() && term.capturedStart(1) == 0) {
            const qsizetype blanks = units + term.capturedStart(2);
            line.content.remove(blanks, term.capturedLength(2));
            line.content.insert(blanks, QStringLiteral("\t"));
            // A term narrower than one tab keeps its description on the same line, behind the tab.
            // A wider one has its description moved to a line of its own, one tab deeper, marked
            // joined so that it cannot be taken for a heading.
            const double termWidth = metrics.horizontalAdvance(term.captured(1));
            if (termWidth < TabWidth) {
                line.headIndent = (units + 1) * TabWidth;
            } else {
                Line rest;
                rest.content = line.content.mid(blanks + 1);
                rest.content.insert(0, QString(units + 1, u'\t'));
                rest.units = line.units;
                rest.headIndent = (units + 1) * TabWidth;
                rest.joined = true;
                line.content.remove(blanks, line.content.text.size() - blanks);
                result.append(line);
                result.append(rest);
                continue;
            }
        }
        result.append(line);
    }
    return result;
}

void collapseBlanks(FlaggedText& text)
{
    // The index stays put after a removal, so a run of blanks of whatever length shrinks to one.
    for (qsizetype i = 0; i + 1 < text.text.size();) {
        if (text.text.at(i) == u' ' && text.text.at(i + 1) == u' ')
            text.remove(i + 1, 1);
        else
            ++i;
    }
}

QMap<QString, QString> manEnvironment()
{
    QMap<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys())
        environment.insert(key, system.value(key));
    // man-db keeps the overstrike only when asked to, and must neither wrap nor colour.
    environment.insert(QStringLiteral("COLUMNS"), QStringLiteral("999"));
    // The great width leaves paragraphs unwrapped, because the indents set here are meant for the
    // text view's own wrapping.
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("999"));
    environment.insert(QStringLiteral("MAN_KEEP_FORMATTING"), QStringLiteral("1"));
    // Makes groff mark bold and underlining with backspaces, the form applyOverstrike reads,
    // instead of colour escape sequences.
    environment.insert(QStringLiteral("GROFF_NO_SGR"), QStringLiteral("1"));
    // A pager set by the user could change the output or wait for a key.
    environment.remove(QStringLiteral("MANPAGER"));
    environment.remove(QStringLiteral("PAGER"));
    environment.remove(QStringLiteral("PWD"));
    return environment;
}

} // namespace

ManPageReader::ManPageReader() = default;

ManPageReader& ManPageReader::shared()
{
    static ManPageReader reader;
    return reader;
}

QString ManPageReader::cacheKey(const QString& name, const std::optional<QString>& section)
{
    // "LS" gives "ls", and with section "1" it gives "ls 1", so a page asked for with and without
    // its section has two entries.
    QString key = name.toLower();
    if (section)
        key += u' ' + *section;
    return key;
}

bool ManPageReader::isBashBuiltin(const QString& name)
{
    static const QSet<QString> builtins { ".", ":", "[", "[[", "alias", "bg", "bind", "break", "builtin", "caller",
        "cd", "command", "compgen", "complete", "continue", "declare", "dirs", "disown", "echo", "enable", "eval",
        "exec", "exit", "export", "false", "fc", "fg", "getopts", "hash", "help", "history", "jobs", "kill", "let",
        "local", "logout", "popd", "printf", "pushd", "pwd", "read", "readonly", "return", "set", "shift", "shopt",
        "source", "suspend", "test", "times", "trap", "true", "type", "typeset", "ulimit", "umask", "unalias",
        "unset", "wait" };
    // Case matters here; commandForPage passes the name in lower case.
    return builtins.contains(name);
}

std::optional<ManPageReader::Command> ManPageReader::commandForPage(
    const QString& name, const std::optional<QString>& section)
{
    const QString n = name.toLower();
    // A leading hyphen would be read as an option, and a program argument cannot hold a NUL.
    if (n.isEmpty() || n.startsWith(u'-') || n.contains(u'\0'))
        return std::nullopt;
    // A section rules out the builtins: "printf" alone asks bash, "printf" with section "3" asks
    // man.
    if (!section && isBashBuiltin(n)) {
        // "help" takes a pattern; the builtin names hold none of its special characters except "[", which
        // bash matches literally when it opens no bracket expression.
        const bool bracket = n == QLatin1String("[") || n == QLatin1String("[[");
        // The name travels as a positional parameter, with "bash" filling $0, so the shell does
        // not parse it as script text.
        QStringList arguments { QStringLiteral("-c"), QStringLiteral("help -- \"$@\""), QStringLiteral("bash") };
        if (bracket)
            arguments << QStringLiteral("test") << QStringLiteral("[");
        else
            arguments << n;
        return Command { QStringLiteral("/bin/bash"), arguments, bracket ? OutputKind::BracketHelp : OutputKind::Help };
    }
    QStringList arguments;
    if (section) {
        if (section->isEmpty() || section->startsWith(u'-'))
            return std::nullopt;
        arguments << QStringLiteral("-S") << *section;
    }
    // "--" ends man's options, so what follows is taken as a page name.
    arguments << QStringLiteral("--") << n;
    return Command { QStringLiteral("/usr/bin/man"), arguments, OutputKind::ManPage };
}

QString ManPageReader::shippedOptionPattern()
{
    // Read once per process. If the file cannot be opened the pattern stays empty, and format()
    // then marks no options.
    static const QString pattern = [] {
        QFile file(Paths::sharedSupportFolder() + QStringLiteral("/ShellOpts.regex"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll()).trimmed();
    }();
    return pattern;
}

void ManPageReader::setRunner(Runner runner)
{
    // Pages already cached stay as they are; clearCache() is needed before a new runner is asked
    // for them again.
    std::lock_guard lock(m_lock);
    m_runner = std::move(runner);
}

void ManPageReader::clearCache()
{
    std::lock_guard lock(m_lock);
    m_cache.clear();
    m_commandCount = 0;
}

std::optional<QByteArray> ManPageReader::run(const Command& command)
{
    Runner runner;
    {
        // The runner is copied under the lock and called outside it, so a slow command does not
        // hold up lookups in the cache.
        std::lock_guard lock(m_lock);
        runner = m_runner;
    }
    ++m_commandCount;
    if (runner)
        return runner(command);
    std::optional<QByteArray> output;
    // The callback writes to a local variable, so the code relies on executeTask having called it
    // before it returns.
    ShellTask::executeTask(command.program, command.arguments, manEnvironment(), {}, nullptr, TimeoutSeconds,
        ShellTask::Option::RawOutput, [&output](const ShellTaskResult& result) {
            // A command that did not start, ran out of time or ended with a non-zero status leaves
            // the output unset.
            if (!result.notStarted && !result.timedOut && result.status == 0)
                output = result.outputData;
        });
    return output;
}

std::optional<AttributedStringValue> ManPageReader::fetch(const QString& name, const std::optional<QString>& section)
{
    const QString key = cacheKey(name, section);
    {
        std::lock_guard lock(m_lock);
        // An entry may hold an empty optional, which means that an earlier try found nothing.
        const auto found = m_cache.constFind(key);
        if (found != m_cache.constEnd())
            return *found;
    }
    std::optional<AttributedStringValue> page;
    if (const std::optional<Command> command = commandForPage(name, section)) {
        const std::optional<QByteArray> output = run(*command);
        // With no usable command, a failed run or blank output the page stays unset. That answer
        // is cached below as well, so the command is not run again until the cache is cleared.
        if (output && !output->trimmed().isEmpty())
            page = format(QString::fromUtf8(*output), command->kind, name.toLower(), shippedOptionPattern());
    }
    std::lock_guard lock(m_lock);
    m_cache.insert(key, page);
    return page;
}

std::optional<AttributedStringValue> ManPageReader::manPage(const QString& name, const std::optional<QString>& section)
{
    return fetch(name, section);
}

void ManPageReader::getManPage(const QString& name, const std::optional<QString>& section, Handler handler)
{
    {
        std::unique_lock lock(m_lock);
        const auto found = m_cache.constFind(cacheKey(name, section));
        if (found != m_cache.constEnd()) {
            const std::optional<AttributedStringValue> page = *found;
            // Released before the call, so the handler can ask for another page without meeting a
            // lock its own thread holds. On this path it runs on the caller's thread, before
            // getManPage returns.
            lock.unlock();
            handler(page);
            return;
        }
    }
    // The job keeps a bare pointer to the reader, which must outlive it. The handler is called on
    // the main thread once the page is there.
    startOnThreadPool(*backgroundPool(), [this, name, section, handler = std::move(handler)] {
        std::optional<AttributedStringValue> page = fetch(name, section);
        runOnMainThread([handler, page = std::move(page)] { handler(page); });
    });
}

AttributedStringValue ManPageReader::format(
    const QString& output, OutputKind kind, const QString& name, const QString& optionPattern)
{
    FlaggedText page { output, QList<quint8>(output.size(), 0) };
    // The text may be edited alone here because the flags are all still 0; trimming the list to
    // the new length is enough to match them again.
    page.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    page.flags.resize(page.text.size());
    trimNewlines(page);
    replaceQuotePairs(page);
    applyOverstrike(page);

    QList<FlaggedText> sourceLines = splitLines(page);
    if (kind == OutputKind::ManPage)
        removeHeaderAndFooter(sourceLines);
    else
        keepFirstBuiltin(sourceLines, name, kind == OutputKind::BracketHelp);
    QList<Line> lines = layOut(sourceLines, kind);

    // Headings: NAME goes with everything before it; OPTIONS opens the section options are looked for in.
    qsizetype nameLine = -1;
    // Line indexes of the options section, the end exclusive. An end of -1 means that it runs to
    // the end of the page.
    qsizetype optionsStart = -1;
    qsizetype optionsEnd = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        Line& line = lines[i];
        collapseBlanks(line.content);
        if (line.units != 0 || line.joined || !wholeLineIsHeading(line.content))
            continue;
        for (qsizetype c = 0; c < line.content.text.size(); ++c)
            line.content.flags[c] |= Bold;
        const QString heading = line.content.text.trimmed();
        // The next heading closes the section. This is tested before a start is recorded, so
        // OPTIONS does not close the section it opens.
        if (optionsStart >= 0 && optionsEnd < 0)
            optionsEnd = i;
        if (heading == QLatin1String("NAME") && nameLine < 0) {
            nameLine = i;
            continue;
        }
        if (heading == QLatin1String("OPTIONS") && optionsStart < 0)
            optionsStart = i + 1;
        // A heading holds only ASCII letters and punctuation, so the change of case keeps its
        // length and the flags still fit.
        line.content.text = capitalisedWords(line.content.text);
    }
    if (nameLine >= 0) {
        lines.erase(lines.begin(), lines.begin() + nameLine + 1);
        // An OPTIONS heading above NAME has been cut away, so the whole text is scanned instead.
        if (optionsStart >= 0 && optionsStart <= nameLine)
            optionsStart = optionsEnd = -1;
        else if (optionsStart >= 0) {
            optionsStart -= nameLine + 1;
            if (optionsEnd >= 0)
                optionsEnd -= nameLine + 1;
        }
    }
    if (!lines.isEmpty())
        lines.first().spaceBefore = false;

    // The text and where each line starts.
    FlaggedText text;
    QList<qsizetype> starts;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text.insert(text.text.size(), QStringLiteral("\n"));
        starts.append(text.text.size());
        text.append(lines.at(i).content);
    }
    while (!text.text.isEmpty() && text.text.back() == u'\n')
        text.remove(text.text.size() - 1, 1);

    // Options.
    const OnigRegexpPtr options = optionPattern.isEmpty() ? nullptr : OnigRegexp::compile(optionPattern, OnigOption::Multiline);
    // Options are marked only if the pattern compiles and has a group named "opt", since that
    // group gives the range to flag.
    if (options && options->captureNames().contains(QStringLiteral("opt"))) {
        // Without an OPTIONS section the scan covers the text from 0. If the heading was the last
        // line there is no line after it, and the scan starts at the end and finds nothing.
        const qsizetype scanStart = optionsStart >= 0 && optionsStart < starts.size() ? starts.at(optionsStart)
                                                                                      : (optionsStart >= 0 ? text.text.size() : 0);
        const qsizetype scanEnd = optionsEnd >= 0 && optionsEnd < starts.size() ? starts.at(optionsEnd) : text.text.size();
        qsizetype at = scanStart;
        qsizetype previousEnd = -1;
        while (at < scanEnd) {
            const std::optional<OnigResult> match = options->search(text.text, Range(at, scanEnd - at));
            if (!match)
                break;
            const Range opt = match->rangeForName(QStringLiteral("opt"));
            if (opt.location == NotFound || opt.length == 0)
                break;
            // In help output a match counts wherever it stands. In a man page it must open its
            // line or follow a counted option with only commas and blanks between: in "-a, --all"
            // both count, in "use -a with" none does.
            bool counts = kind != OutputKind::ManPage;
            if (!counts) {
                qsizetype b = opt.location;
                while (b > 0 && (text.text.at(b - 1) == u'\t' || text.text.at(b - 1) == u' '))
                    --b;
                counts = b == 0 || text.text.at(b - 1) == u'\n';
                if (!counts && previousEnd >= 0 && previousEnd <= opt.location) {
                    counts = true;
                    for (qsizetype c = previousEnd; c < opt.location && counts; ++c)
                        counts = QStringView(u", \t\r").contains(text.text.at(c));
                }
            }
            if (counts) {
                for (qsizetype c = opt.location; c < opt.end(); ++c)
                    text.flags[c] |= Option;
                previousEnd = opt.end();
            }
            // Moves on by at least one character, so the loop ends whatever the group captured.
            at = std::max<qsizetype>(opt.end(), at + 1);
        }
    }

    // The attributed text.
    const QFont font = baseFont();
    QFont boldFont = font;
    boldFont.setBold(true);
    AttributedStringValue result(text.text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype start = starts.at(i);
        // The range takes in the line feed before the next line, which thus gets this line's
        // paragraph style.
        const qsizetype end = std::min<qsizetype>(i + 1 < starts.size() ? starts.at(i + 1) : text.text.size(), text.text.size());
        if (start >= end)
            continue;
        ParagraphStyle style;
        style.headIndent = lines.at(i).headIndent;
        style.lineSpacing = 1;
        style.paragraphSpacingBefore = lines.at(i).spaceBefore ? ParagraphSpacing : 0;
        qsizetype runStart = start;
        // Goes one step past the line so that its last run is written too; flags 3, 3, 0 give the
        // ranges [0, 2) and [2, 3).
        for (qsizetype c = start; c <= end; ++c) {
            if (c < end && text.flags.at(c) == text.flags.at(runStart))
                continue;
            const quint8 flags = text.flags.at(runStart);
            // The level is the full count of units, one more than the tabs at the start of an
            // indented line.
            Attributes attributes { { FontAttributeName, QVariant::fromValue(flags & Bold ? boldFont : font) },
                { ParagraphStyleAttributeName, QVariant::fromValue(style) },
                { LevelAttributeName, lines.at(i).units } };
            if (flags & Styled)
                attributes.insert(StyledAttributeName, true);
            if (flags & Bold)
                attributes.insert(BoldAttributeName, true);
            if (flags & Underline)
                attributes.insert(UnderlineStyleAttributeName, int(UnderlineStyleSingle));
            if (flags & Option)
                attributes.insert(OptionAttributeName, true);
            result.setAttributes(attributes, Range(runStart, c - runStart));
            runStart = c;
        }
    }
    return result;
}

} // namespace qv
