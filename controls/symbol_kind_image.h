#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

#include <memory>

class QPainter;
class QRectF;

namespace qv {

// The small badge that stands for a kind of symbol, completion, diagnostic, search result or menu
// item: a coloured rounded square (or circle) with a letter, sign or drawn shape. Badges are drawn
// when rendered, so one badge follows the appearance it is drawn in unless its style fixes it.
//
// The same kind and style always give the same object; badges with custom colours are new each time.
// Kinds are compared case-sensitively; a kind outside the table (or without a colour) draws nothing
// unless a custom colour is given. Any thread may draw; the registry is locked.
class SymbolKindImage {
public:
    enum StyleFlag : int {
        Light = 1, // draw for the light appearance
        Dark = 2, // draw for the dark appearance
        Badge = 4, // round, and without the white outer ring when light
    };
    static constexpr int Size = 16; // points

    // What the kind table says of a kind. Outputs the kind does not set keep their values.
    struct Parameters {
        int colorNumber = 0;
        QString glyph;
        QString fontName;
        double fontScale = 1.0;
        double kern = 0; // extra space between letters
        double baselineOffset = 0;
    };

    // Null for an empty kind.
    static std::shared_ptr<const SymbolKindImage> imageForKind(const QString& kind, int style = 0);
    // A custom colour replaces the palette colour. One colour serves both appearances when the two
    // are equal or the style fixes the appearance; otherwise giving only one throws
    // std::invalid_argument "Must supply both custom light and custom dark color".
    static std::shared_ptr<const SymbolKindImage> imageForKind(
        const QString& kind, int style, const QColor& customLight, const QColor& customDark);

    // The kind table; may clear Badge from style ("configuration").
    static void parametersForKind(const QString& kind, int* style, Parameters* parameters);
    // Colours of the badge's parts; invalid when the part is not drawn. style holds Light or Dark.
    static QColor fillColor(int colorNumber, int style, const QColor& custom);
    static QColor innerStrokeColor(int colorNumber, int style, const QColor& custom);
    static QColor outerStrokeColor(int colorNumber, int style, const QColor& custom);
    static QColor glyphColor(int colorNumber, int style, const QColor& custom, const QString& kind);
    static QColor glyphStrokeColor(int colorNumber, int style, const QColor& custom);
    // The accent colour of selected menu items.
    static QColor selectedMenuItemColor();

    QString kind() const { return m_kind; }
    int style() const { return m_style; }
    // The registry name; empty for badges with custom colours.
    QString name() const { return m_name; }

    // Draws into rect (y down); dark decides the appearance when the style does not fix it.
    void draw(QPainter& painter, const QRectF& rect, bool dark) const;
    QImage image(double devicePixelRatio, bool dark) const;
    // An icon that decides the appearance from the widget it is painted on (else the application).
    QIcon icon() const;

private:
    SymbolKindImage(QString kind, int style, QColor customLight, QColor customDark, QString name);

    QString m_kind;
    int m_style = 0;
    QColor m_customLight;
    QColor m_customDark;
    QString m_name;
};

} // namespace qv
