#pragma once

#include <QRandomGenerator>
#include <QString>

namespace qv::bench {

// A C-like text of `lines` lines from a fixed seed: declarations, statements, comments and strings.
inline QString cText(int lines)
{
    QRandomGenerator random(20261214);
    QString text;
    text.reserve(lines * 32);
    int depth = 0;
    for (int i = 0; i < lines; ++i) {
        // Braces balance, and functions nest no deeper than real code does.
        int kind = int(random.bounded(6));
        if (kind == 4 && depth == 0)
            kind = 0;
        else if (kind == 5 && depth == 3)
            kind = 4;
        switch (kind) {
        case 0:
            text += QStringLiteral("int value%1 = %2;\n").arg(i).arg(random.bounded(1000));
            break;
        case 1:
            text += QStringLiteral("    if (value%1 > %2) return %3;\n").arg(i).arg(random.bounded(99)).arg(i % 7);
            break;
        case 2:
            text += QStringLiteral("    /* note %1 */ call(\"text %1\");\n").arg(i);
            break;
        case 3:
            text += QStringLiteral("    for (int k = 0; k < %1; k++) sum += k;\n").arg(random.bounded(50));
            break;
        case 4:
            text += QStringLiteral("}\n");
            --depth;
            break;
        default:
            text += QStringLiteral("static int function%1(int a, int b)\n{\n").arg(i);
            ++i;
            ++depth;
            break;
        }
    }
    return text;
}

} // namespace qv::bench
