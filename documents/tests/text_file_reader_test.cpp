#include "documents/text_file_reader.h"
#include "testsupport/qt_printers.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TextEncoding named(const char* name)
{
    return *TextEncoding::named(QString::fromLatin1(name));
}

TEST(TextFileReader, TriesTheEncodingsInOrder)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QByteArray> charset;
        const char* defaultEncoding;
        QString text;
        const char* encoding;
    };
    const QString cafe = QStringLiteral("café");
    const Case cases[] = {
        // A file valid in the default encoding is read with it, though UTF-8 fits too.
        { "default wins", "caf\xc3\xa9", std::nullopt, "ISO-8859-1", QString::fromLatin1("caf\xc3\xa9"), "ISO-8859-1" },
        { "utf8 default", "caf\xc3\xa9", std::nullopt, "UTF-8", cafe, "UTF-8" },
        // With a charset attribute the default is skipped at first.
        { "charset first", "caf\xe9", QByteArray("ISO-8859-1"), "windows-1252", cafe, "ISO-8859-1" },
        { "charset unknown", "caf\xc3\xa9", QByteArray("no-such"), "ISO-8859-1", cafe, "UTF-8" },
        { "charset wrong", "caf\xc3\xa9", QByteArray("US-ASCII"), "UTF-8", cafe, "UTF-8" },
        { "utf16 mark",
            QByteArray("\xff\xfe"
                       "c\0a\0f\0\xe9\0",
                10),
            std::nullopt, "UTF-8", cafe, "UTF-16LE" },
        { "utf8 after default", "caf\xc3\xa9", std::nullopt, "US-ASCII", cafe, "UTF-8" },
        { "default after utf8", "caf\xe9", QByteArray("US-ASCII"), "windows-1252", cafe, "windows-1252" },
        // Invalid in every encoding tried: Mac Roman takes any bytes.
        { "mac roman", "caf\x8e\xff", std::nullopt, "UTF-8", QStringLiteral("café") + QChar(0x02c7), "macintosh" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const DecodedText decoded = decodeFileBytes(row.bytes, row.charset, named(row.defaultEncoding));
        EXPECT_EQ(decoded.text, row.text);
        EXPECT_EQ(decoded.encoding.name(), named(row.encoding).name());
    }
}

TEST(TextFileReader, MissingFileFails)
{
    auto read = readStringFromFile(QStringLiteral("/nonexistent/file.txt"));
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message.contains(QStringLiteral("/nonexistent/file.txt")));
}

TEST(TextFileReader, EncodingDeclarationInTheFirstTwoLines)
{
    struct Case {
        const char* name;
        const char* text;
        std::optional<QString> declared;
    };
    const Case cases[] = {
        { "first line", "# -*- coding: latin-1 -*-\nx = 1\n", QStringLiteral("latin-1") },
        { "second line", "#!/usr/bin/env python3\n# vim: set fileencoding=ISO-8859-1 :\n",
            QStringLiteral("ISO-8859-1") },
        { "indented", "\t \f#coding=utf_8\n", QStringLiteral("utf_8") },
        { "third line", "#!/usr/bin/python\n\n# coding: latin-1\n", std::nullopt },
        { "other comment", "// coding: latin-1\n", std::nullopt },
        { "not a comment", "x = 1 # coding: latin-1\n", std::nullopt },
        { "one line", "# coding: cp1252", QStringLiteral("cp1252") },
        { "empty", "", std::nullopt },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(encodingDeclaration(QString::fromUtf8(row.text)), row.declared);
    }
}

} // namespace
} // namespace qv
