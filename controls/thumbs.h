#pragma once

#include <QColor>
#include <QIcon>
#include <QSizeF>
#include <QString>
#include <QUrl>

class QPainter;

namespace qv {

// The text written across a document icon for a file's extension.
struct ExtensionBadge {
    enum Category { Script = 0, SourceCode = 1, Other = 2 };
    QString label;
    int category = Other;
    double kerningFactor = 1.0;

    QColor color() const;
    // Extra space between letters: -0.75 × the factor, none for labels shorter than two characters.
    double kerning() const { return label.size() < 2 ? 0.0 : -0.75 * kerningFactor; }
};

// File icons for a file type: the desktop's generic document icon with the file's extension written
// across it in a colour for its kind (script red, source code blue, other green).
class Thumbs {
public:
    // From the lower-cased extension; the kind comes from the MIME database, then the fixed table.
    static ExtensionBadge badgeForExtension(const QString& extension);
    // A 16-point icon drawn whenever it is rendered; only the URL's extension matters.
    static QIcon iconForUrl(const QUrl& fileUrl);
    // Draws the icon into (0, 0, size); withIcon false draws the badge alone. Returns true.
    static bool drawThumb(QPainter& painter, QSizeF size, const QUrl& fileUrl, bool withIcon = true);
};

} // namespace qv
