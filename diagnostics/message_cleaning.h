#pragma once

#include <QString>

namespace qv {

// A linter's message as an annotation shows it: trimmed, without a leading bullet ("* ", "- ", "• "),
// without a severity tag ("[warning]", "(error)", ...) and without a code at its end ("... [W0612]",
// "... - E501") or, lacking one, at its start ("E501: ..."); its first word capitalised when it is an
// English word.
struct CleanedMessage {
    QString message;
    int tagType = 0; // 5, 6 or 7 for an error, warning or note tag; 0 without one
    QString code; // the code found at the end or start; empty for none
};
CleanedMessage cleanDiagnosticMessage(const QString& message);

// The message as findings are compared by: typographic quotes (‘’, “”) and the backquote read as the
// ASCII quotes, so that one tool's finding in two locales (a compiler's "expected ';'" and
// "expected ‘;’") is one finding.
QString messageForComparison(QString message);

// What the ignore lists match a message by: the message with each quoted word ('x', "x", `x' or `x`)
// standing at its start or after white space replaced by a pattern for any such word, the rest escaped.
// The first quoted word also gives the code when there is none yet. With a message ID the pattern is not
// needed: only the code is looked for.
struct MessageIdentity {
    QString pattern; // empty with a message ID
    bool patternIsEscapedMessage = false; // no quoted word counted
    QString code;
};
MessageIdentity messageIdentity(const QString& originalMessage, const QString& code, bool hasMessageID);

} // namespace qv
