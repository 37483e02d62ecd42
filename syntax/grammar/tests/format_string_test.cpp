/*
 * Checks format string expansion one table row at a time, resolving the format against a fixed map
 * of named values and comparing the text that comes out.
 */
#include "syntax/grammar/format_string.h"
#include "testsupport/qt_printers.h"

#include <QMap>

#include <gtest/gtest.h>

namespace qv {
namespace {

QString resolve(const QString& format, const QMap<QString, QString>& values)
{
    return resolveFormatString(format, [&](const QString& name) -> std::optional<QString> {
        // A missing name gives nullopt and a name with an empty value gives an empty string, so
        // the resolver can tell them apart; here "9" is missing and "4" is empty.
        if (const auto it = values.constFind(name); it != values.constEnd())
            return *it;
        return std::nullopt;
    });
}

TEST(FormatString, Cases)
{
    const QMap<QString, QString> values { { "1", "banana" }, { "2", "abc" }, { "3", "hello world" }, { "4", "" },
        { "5", "AAa" }, { "name", "x" }, { "6", QStringLiteral("Ça va") } };
    // In the nested row, (b)(a) matches the "ba" of "banana". Inside the replacement $2 means the
    // captured "a", not the value "abc", so it becomes "A", $1 adds "b", and the rest, "nana",
    // follows.
    const struct {
        const char* format;
        const char* expected;
    } cases[] = {
        { "plain text", "plain text" },
        { "$2 ${2} $name ${name}", "abc abc x x" },
        { "[$9]", "[]" },
        { "${2:/upcase}", "ABC" },
        { "${3:/capitalize}", "Hello world" },
        { "${3:/titlecase}", "Hello World" },
        { "${4:/capitalize}", "" },
        { "${5:/downcase}", "aaa" },
        { "${6:/asciify}", "Ca va" },
        { "${1/a/x/g}", "bxnxnx" },
        { "${1/a/x/}", "bxnana" },
        { "${5/a/x/i}", "xAa" },
        { "${1/(an)/<$1>/g}", "b<an><an>a" },
        { "${1/(b)(a)/${2/a/A/}$1/}", "Abnana" },
        { "${1/(/x/g}", "banana" },
        { "${9/a/x/g}", "" },
        { "a\\nb\\tc\\$d", "a\nb\tc$d" },
        { "${2:+yes}|${4:+yes}", "yes|" },
        { "${2:-no}|${4:-no}|${4:no}", "abc|no|no" },
        { "${2:?yes:no}|${4:?yes:no}", "yes|no" },
        { "${2:?[$name]:no}", "[x]" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve(QString::fromUtf8(c.format), values), QString::fromUtf8(c.expected)) << c.format;
}

} // namespace
} // namespace qv
