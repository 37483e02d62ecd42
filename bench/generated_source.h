#pragma once

#include <QString>
#include <QStringList>

#include <random>

namespace qv::bench {

// About `size` UTF-16 units of C-like source, generated from a fixed seed: functions with keywords,
// identifiers, numbers, strings with escapes and both kinds of comment, a few non-ASCII characters.
inline QString generatedSource(qsizetype size)
{
    std::mt19937 random(7);
    const QStringList identifiers = { "count", "buffer_size", "parseLine", "m_state", "x", "nodeIndex", "résumé",
        "value2", "_tmp", "ReadFile" };
    const QStringList lines = {
        "static int %1(const char* %2, size_t %3)\n{\n",
        "    // check the %1 before use: café\n",
        "    if (%1 > 0x%4 && %2 != %3) {\n",
        "        printf(\"%1 = %d\\n\\t\\\"done\\\"\", %2);\n",
        "    for (int i = 0; i < %5; ++i)\n        %1 += %2 * 3.25e-2;\n",
        "    /* a block comment about %1\n       spanning two lines */\n",
        "    else\n        return %1;\n",
        "    while (%1--) { %2 = %3[%5]; }\n",
        "}\n\n",
    };
    QString result;
    result.reserve(size + 256);
    while (result.size() < size) {
        const auto pick = [&] { return identifiers[random() % identifiers.size()]; };
        QString line = lines[random() % lines.size()];
        line.replace(QStringLiteral("%1"), pick()).replace(QStringLiteral("%2"), pick());
        line.replace(QStringLiteral("%3"), pick());
        line.replace(QStringLiteral("%4"), QString::number(random() % 0xFFFF, 16));
        line.replace(QStringLiteral("%5"), QString::number(random() % 1000));
        result += line;
    }
    return result;
}

} // namespace qv::bench
