/*
 * Takes a linter's raw message apart with regular expressions. cleanDiagnosticMessage() strips
 * decoration in a fixed order and keeps the severity and code it found, while messageIdentity()
 * builds a pattern that matches the same message with other quoted words. The expressions are
 * compiled once, on first use, and a step whose expression failed to compile is skipped.
 */
#include "diagnostics/message_cleaning.h"

#include "diagnostics/severity_words.h"

#include "foundation/onig_regexp.h"
#include "foundation/onig_result.h"
#include "foundation/string_regex.h"
#include "foundation/string_transforms.h"

namespace qv {

namespace {

// "[warning]" or "(error)": a severity word in brackets or parentheses.
const QString SeverityTagPattern = QStringLiteral("\\s*((\\[((?i)%1)\\])|(\\(((?i)%1)\\)))\\s*").arg(SeverityWordAlternatives);
// Only a final group with no bracket inside is a code: "'int (*)[3]' ... [-Wfoo]" keeps its type.
const QString BracketedCodeAtEnd = QStringLiteral("\\s*\\[([^\\[\\]\\s][^\\[\\]]+[^\\[\\]\\s])\\]$");
// Punctuation must stand between the text and the code: "Line too long - E501" yields E501, while
// "see E501" is left whole.
const QString CodeAtEnd = QStringLiteral("\\s+[^\\w\\s]+\\s*(\\w{1,4}\\d{1,6})[^\\w\\d\\s]*$");
// Punctuation must follow the code, so "E501: line too long" matches but a message that merely
// begins "E501 line" does not.
const QString CodeAtStart = QStringLiteral("^[^\\w\\s]*(\\w{1,4}\\d{1,6})[^\\w\\d\\s]*\\s*[^\\w\\s]");
const QString QuotedWord = QStringLiteral("('\\w+')|(\"\\w+\")|(`\\w+['`])");
// The order must be that of the groups in QuotedWord, because messageIdentity() picks a piece by
// its group's number.
const QString QuotedWordPieces[] = { QStringLiteral("'\\w+'"), QStringLiteral("\"\\w+\""), QStringLiteral("`\\w+['`]") };

bool isBullet(QChar c)
{
    return c == QLatin1Char('*') || c == QLatin1Char('-') || c == QChar(0x2022);
}

} // namespace

CleanedMessage cleanDiagnosticMessage(const QString& message)
{
    CleanedMessage cleaned;
    QString text = message.trimmed();
    if (text.size() > 1 && isBullet(text.at(0)) && text.at(1).isSpace())
        text = text.mid(1).trimmed();

    // The tag has to go before codes are looked for: a final "[warning]" would itself pass for a
    // bracketed code, and would hide a real code in front of it from patterns tied to the end.
    static const OnigRegexpPtr tag = OnigRegexp::compile(SeverityTagPattern);
    if (const std::optional<OnigResult> found = tag ? tag->search(text) : std::nullopt) {
        cleaned.tagType = severityOfMatch(*found);
        const Range range = found->bodyRange();
        text.remove(range.location, range.length);
    }

    // Codes are plain groups: these patterns have no named ones.
    const OnigOptions groups = OnigOption::CaptureGroup;
    static const OnigRegexpPtr bracketed = OnigRegexp::compile(BracketedCodeAtEnd, groups);
    static const OnigRegexpPtr atEnd = OnigRegexp::compile(CodeAtEnd, groups);
    static const OnigRegexpPtr atStart = OnigRegexp::compile(CodeAtStart, groups);
    std::optional<OnigResult> code = bracketed ? bracketed->search(text) : std::nullopt;
    if (!code && atEnd)
        code = atEnd->search(text);
    if (code) {
        cleaned.code = code->stringAt(1);
        text.truncate(code->bodyRange().location);
    } else if (const std::optional<OnigResult> start = atStart ? atStart->search(text) : std::nullopt) {
        cleaned.code = start->stringAt(1);
        text = text.mid(start->bodyRange().end());
    }
    cleaned.message = stringByCapitalizingFirstCharacterIfEnglishWord(text.trimmed());
    return cleaned;
}

// Each character is replaced by exactly one other, so the length and positions within the message
// stay the same.
QString messageForComparison(QString message)
{
    for (QChar& c : message) {
        switch (c.unicode()) {
        case 0x2018:
        case 0x2019:
        case u'`':
            c = QLatin1Char('\'');
            break;
        case 0x201C:
        case 0x201D:
            c = QLatin1Char('"');
            break;
        default:
            break;
        }
    }
    return message;
}

MessageIdentity messageIdentity(const QString& originalMessage, const QString& code, bool hasMessageID)
{
    MessageIdentity identity;
    identity.code = code;
    static const OnigRegexpPtr quoted = OnigRegexp::compile(QuotedWord, OnigOption::CaptureGroup);
    if (!quoted)
        return identity;
    Index previousEnd = 0;
    bool counted = false;
    for (const OnigResult& match : matchesOfRegex(originalMessage, RegexPattern(quoted))) {
        const Range range = match.bodyRange();
        // A quoted word directly after other text, as in "f('x')", is passed over. Since
        // previousEnd does not move, it ends up escaped in the next literal piece.
        if (range.location != 0 && !originalMessage.at(range.location - 1).isSpace())
            continue;
        if (!counted && identity.code.isEmpty())
            identity.code = originalMessage.mid(range.location + 1, range.length - 2);
        counted = true;
        if (hasMessageID)
            break;
        identity.pattern += OnigRegexp::escapedPatternForString(
            QStringView(originalMessage).mid(previousEnd, range.location - previousEnd));
        // Only the group that matched has a length, and it tells which quotes were used. "unused
        // variable 'x'" becomes its escaped opening followed by '\w+', which also matches the
        // message for 'y'.
        for (int alternative = 1; alternative <= 3; ++alternative) {
            if (match.rangeAt(alternative).length > 0) {
                identity.pattern += QuotedWordPieces[alternative - 1];
                break;
            }
        }
        previousEnd = range.end();
    }
    if (hasMessageID) {
        identity.pattern.clear();
        return identity;
    }
    identity.pattern += OnigRegexp::escapedPatternForString(QStringView(originalMessage).mid(previousEnd));
    identity.patternIsEscapedMessage = !counted;
    return identity;
}

} // namespace qv
