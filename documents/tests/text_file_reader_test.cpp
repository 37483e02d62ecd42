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
        // Invalid in every encoding tried: a Latin-1 or Windows file, as legacy files here are.
        { "latin-1", "caf\xe9", std::nullopt, "UTF-8", cafe, "windows-1252" },
        { "windows", "caf\x8e\x80\xff", std::nullopt, "US-ASCII", QStringLiteral("caf\u017d\u20ac\u00ff"),
            "windows-1252" },
        // The five bytes Windows-1252 leaves out read as in Latin-1.
        { "unmapped", "\x81\x8d\x8f\x90\x9d", std::nullopt, "UTF-8", QStringLiteral("\u0081\u008d\u008f\u0090\u009d"),
            "windows-1252" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const DecodedText decoded = decodeFileBytes(row.bytes, row.charset, named(row.defaultEncoding));
        EXPECT_EQ(decoded.text, row.text);
        EXPECT_EQ(decoded.encoding.name(), named(row.encoding).name());
    }
}

// What a file holds comes back byte for byte from its text: the encoding, its byte-order mark (or none)
// and the kind of line break.
TEST(TextFileReader, BytesWrittenBackEqualTheBytesRead)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QByteArray> charset;
        const char* encoding;
        bool mark;
    };
    auto utf16le = [](const QByteArray& ascii) {
        QByteArray bytes;
        for (char c : ascii)
            bytes.append(c).append('\0');
        return bytes;
    };
    auto wide = [](const QByteArray& ascii, bool bigEndian, int width) {
        QByteArray bytes;
        for (char c : ascii) {
            QByteArray unit(width, '\0');
            unit[bigEndian ? width - 1 : 0] = c;
            bytes.append(unit);
        }
        return bytes;
    };
    const QByteArray text = "one\r\ntwo\r\n";
    QByteArray everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte.append(char(byte));
    const Case cases[] = {
        { "utf-8 mark", "\xef\xbb\xbf" + text, std::nullopt, "UTF-8", true },
        { "utf-8", "caf\xc3\xa9\n", std::nullopt, "UTF-8", false },
        { "utf-16le mark", "\xff\xfe" + utf16le(text), std::nullopt, "UTF-16LE", true },
        { "utf-16be mark", "\xfe\xff" + wide(text, true, 2), std::nullopt, "UTF-16BE", true },
        { "utf-32le mark", QByteArray("\xff\xfe\0\0", 4) + wide(text, false, 4), std::nullopt, "UTF-32LE", true },
        { "utf-32be mark", QByteArray("\0\0\xfe\xff", 4) + wide(text, true, 4), std::nullopt, "UTF-32BE", true },
        // The attribute names the encoding; the mark is still the file's.
        { "utf-16le named", "\xff\xfe" + utf16le(text), QByteArray("UTF-16LE"), "UTF-16LE", true },
        { "utf-16le without mark", utf16le(text), QByteArray("UTF-16LE"), "UTF-16LE", false },
        { "every byte", everyByte, std::nullopt, "windows-1252", false },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const DecodedText decoded = decodeFileBytes(row.bytes, row.charset, TextEncoding::utf8());
        EXPECT_EQ(decoded.encoding.name(), named(row.encoding).name());
        EXPECT_EQ(decoded.byteOrderMark, row.mark);
        EXPECT_FALSE(decoded.text.startsWith(QChar(0xfeff)));
        EXPECT_EQ(fileBytesOfText(decoded.text, decoded.encoding, decoded.byteOrderMark, lineEndingOfText(decoded.text)),
            row.bytes);
    }
}

TEST(TextFileReader, BareLineFeedsTakeTheFilesLineBreak)
{
    struct Case {
        QString text;
        QString lineEnding;
        QByteArray bytes;
    };
    const Case cases[] = {
        { QStringLiteral("a\r\nb\nc\n"), QStringLiteral("\r\n"), "a\r\nb\r\nc\r\n" },
        { QStringLiteral("\na\r\n\n"), QStringLiteral("\r\n"), "\r\na\r\n\r\n" },
        { QStringLiteral("a\rb\nc\r\n"), QStringLiteral("\r"), "a\rb\rc\r\n" },
        // A file of line feeds keeps what it holds.
        { QStringLiteral("a\nb\r\nc\rd"), QStringLiteral("\n"), "a\nb\r\nc\rd" },
    };
    for (const Case& row : cases)
        EXPECT_EQ(fileBytesOfText(row.text, TextEncoding::utf8(), false, row.lineEnding), row.bytes) << row.bytes.data();

    // Only a file whose breaks are all alike takes its break for the lines typed; one that mixes them
    // (a log whose first line ends in a carriage return, a binary file) is written back as it is.
    EXPECT_EQ(lineEndingOfText(u"one\r\ntwo\r\n"), QStringLiteral("\r\n"));
    EXPECT_EQ(lineEndingOfText(u"one\rtwo\r"), QStringLiteral("\r"));
    EXPECT_EQ(lineEndingOfText(u"one\r"), QStringLiteral("\r"));
    EXPECT_EQ(lineEndingOfText(u"one\r\n"), QStringLiteral("\r\n"));
    for (const char16_t* mixed : { u"one\r\ntwo\n", u"one\rtwo\r\n", u"one\ntwo\r\n", u"one\rtwo\n", u"one" })
        EXPECT_EQ(lineEndingOfText(mixed), QStringLiteral("\n")) << QString::fromUtf16(mixed).toStdString();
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
