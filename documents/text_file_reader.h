#pragma once

#include "foundation/text_encoding.h"
#include "platform/error.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace qv {

// Turning a text file into text: which encoding decodes it, and the encoding a Python-style declaration
// comment in its first two lines asks for.
struct DecodedText {
    QString text;
    TextEncoding encoding;
};

// The freedesktop attribute that records a file's encoding by name.
inline const QString CharsetAttribute = QStringLiteral("user.charset");

// The encoding of the "FileEncoding" default (a stored encoding number); UTF-8 when it names none.
TextEncoding defaultFileEncoding();

// Decodes the file, trying in turn: without a "user.charset" attribute, the default encoding (a file valid
// in it is read with it even when another encoding fits); the encoding the attribute names; the one a
// byte-order mark shows; strict UTF-8; the default encoding; Mac Roman, which takes any bytes. Fails only
// when the file cannot be read.
Result<DecodedText> readStringFromFile(const QString& path, const TextEncoding& defaultEncoding);
Result<DecodedText> readStringFromFile(const QString& path);
// The same steps over bytes already read; `charset` is the attribute's value, when the file has one.
DecodedText decodeFileBytes(
    const QByteArray& bytes, const std::optional<QByteArray>& charset, const TextEncoding& defaultEncoding);

// The encoding name of a declaration such as "# -*- coding: latin-1 -*-" on the first or second line of
// the text: a "#" comment line, maybe indented with blanks, tabs or form feeds, holding "coding:" or
// "coding=" and a name.
std::optional<QString> encodingDeclaration(const QString& text);
// The first line of the text with its terminator, and the second one when there is one.
QString firstTwoLines(const QString& text);

} // namespace qv
