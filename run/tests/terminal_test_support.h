#pragma once

#include <QString>

namespace qv::test {

// Terminal text written readably: "␛" is ESC, "␇" the bell and "␈" backspace.
inline QString terminalText(QString result)
{
    result.replace(QChar(0x241B), QChar(0x1B));
    result.replace(QChar(0x2407), QChar(0x07));
    result.replace(QChar(0x2408), QChar(0x08));
    return result;
}
inline QString terminalText(const char* text)
{
    return terminalText(QString::fromUtf8(text));
}

// The reverse, for failure messages.
inline QString visibleTerminalText(QString text)
{
    text.replace(QChar(0x1B), QChar(0x241B));
    text.replace(QChar(0x07), QChar(0x2407));
    text.replace(QChar(0x08), QChar(0x2408));
    text.replace(QChar(u'\n'), QStringLiteral("\\n"));
    text.replace(QChar(u'\r'), QStringLiteral("\\r"));
    return text;
}

} // namespace qv::test
