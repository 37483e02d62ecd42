#pragma once

#include "foundation/text_encoding.h"
#include "platform/error.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace qv {

// Turning a text file into text: which encoding decodes it, and the encoding a Python-style declaration
// comment in its first two lines asks for; and the text back into the file's bytes.
struct DecodedText {
    QString text;
    TextEncoding encoding;
    // The bytes began with the encoding's byte-order mark, which the text leaves out.
    bool byteOrderMark = false;
};

// The freedesktop attribute that records a file's encoding by name.
inline const QString CharsetAttribute = QStringLiteral("user.charset");

// The encoding of the "FileEncoding" default (a stored encoding number); UTF-8 when it names none.
TextEncoding defaultFileEncoding();

// Decodes the file, trying in turn: without a "user.charset" attribute, the default encoding (a file valid
// in it is read with it even when another encoding fits); the encoding the attribute names; the one a
// byte-order mark shows; strict UTF-8; the default encoding; Windows-1252 (Latin-1 for the bytes it
// leaves out), which takes any bytes; Mac Roman. Fails only when the file cannot be read.
Result<DecodedText> readStringFromFile(const QString& path, const TextEncoding& defaultEncoding);
Result<DecodedText> readStringFromFile(const QString& path);
// The bytes decoded with that one encoding; nullopt when they are not valid in it.
std::optional<DecodedText> decodeWithEncoding(const QByteArray& bytes, const TextEncoding& encoding);
// The same steps over bytes already read; `charset` is the attribute's value, when the file has one.
DecodedText decodeFileBytes(
    const QByteArray& bytes, const std::optional<QByteArray>& charset, const TextEncoding& defaultEncoding);

// The encoding name of a declaration such as "# -*- coding: latin-1 -*-" on the first or second line of
// the text: a "#" comment line, maybe indented with blanks, tabs or form feeds, holding "coding:" or
// "coding=" and a name.
std::optional<QString> encodingDeclaration(const QString& text);
// The first line of the text with its terminator, and the second one when there is one.
QString firstTwoLines(const QString& text);

// The line break of a file whose breaks are all alike: "\r\n" or "\r"; otherwise "\n", also for a file
// that mixes them, whose bytes are then written back as they are.
QString lineEndingOfText(QStringView text);
// The text of a file as its editor keeps it: when its lines end in bare carriage returns, each of those
// becomes a line feed (of the same length), which fileBytesOfText() writes back as a carriage return. Kept,
// a carriage return took a Return typed right after it into a CRLF pair: one line break where the user
// had typed a second. The CRLF pairs of such a file stay as they are.
QString editorTextOfFileText(QString text, const QString& lineEnding);
// The bytes of a file holding the text: each bare line feed written as lineEnding ("\n", "\r\n" or
// "\r"; a CRLF stays as it is), the encoding's byte-order mark first when asked for. Nullopt when the
// encoding has no form for a character.
std::optional<QByteArray> fileBytesOfText(
    QString text, const TextEncoding& encoding, bool byteOrderMark, const QString& lineEnding);

} // namespace qv
