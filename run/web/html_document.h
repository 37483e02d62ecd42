#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace qv {

// One element of a parsed HTML text.
struct HtmlElement {
    QString name; // lower case
    QMap<QString, QString> attributes; // names in lower case
    QString text; // the text of everything inside it
};

// Parses HTML the forgiving way browsers do (the parser adds the html, head and body a fragment lacks)
// and answers its elements breadth first from the root; nullopt when nothing could be parsed. Never
// reads the network or other files.
std::optional<QList<HtmlElement>> parseHtmlElements(const QString& html);

} // namespace qv
