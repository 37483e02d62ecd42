#pragma once

#include "foundation/range_array.h"
#include "platform/text/layout_manager.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

namespace qv {

class Editor;
class EditorGlyphGenerator;

// The layout manager under every editor: invisible characters, the widest line while lines do not
// wrap, cached line metrics, the ranges being laid out right now, and drawing that honours the
// editor's hidden ranges (placeholders are drawn as their cells). GUI thread only.
class EditorLayoutManager : public LayoutManager {
public:
    EditorLayoutManager();
    ~EditorLayoutManager() override;

    // The editor of the first text container (null for a plain text view).
    Editor* editor() const;
    GlyphGenerator& glyphGenerator() const override;
    EditorGlyphGenerator& editorGlyphGenerator() const { return *m_glyphGenerator; }

    // Settings; each invalidates the layout.
    bool showInvisibles() const { return m_showInvisibles; }
    void setShowInvisibles(bool show);
    qint64 invisiblesMode() const { return m_invisiblesMode; }
    void setInvisiblesMode(qint64 mode);
    QColor invisiblesColor() const { return m_invisiblesColor; }
    void setInvisiblesColor(QColor color);
    bool smoothsFonts() const { return m_smoothsFonts; }
    void setSmoothsFonts(bool smooths);
    bool antialiasesFonts() const { return m_antialiasesFonts; }
    void setAntialiasesFonts(bool antialiases);
    bool usesSpacesIndentation() const { return m_usesSpacesIndentation; }
    void setUsesSpacesIndentation(bool uses);
    bool wrapLines() const { return m_wrapLines; }
    void setWrapLines(bool wrap);
    // The characters that get marks, as the preference writes them: JSON string escapes ("\t",
    // "\u00a0") name characters; text that does not parse is taken literally.
    void setInvisibleCharacters(const QString& characters);
    QString invisibleCharacters() const { return m_invisibleChars; }
    static QString decodeInvisibleCharacters(const QString& characters);
    bool useSameSelectionColorWhenInactive() const { return m_useSameSelectionColorWhenInactive; }
    void setUseSameSelectionColorWhenInactive(bool same) { m_useSameSelectionColorWhenInactive = same; }
    bool usesCustomUnderlineDrawing() const { return m_usesCustomUnderlineDrawing; }
    void setUsesCustomUnderlineDrawing(bool uses) { m_usesCustomUnderlineDrawing = uses; }
    bool ignoreInvalidateDisplay() const { return m_ignoreInvalidateDisplay; }
    void setIgnoreInvalidateDisplay(bool ignore) { m_ignoreInvalidateDisplay = ignore; }
    bool isPerformingLayout() const { return m_performingLayout; }
    void setPerformingLayout(bool performing) { m_performingLayout = performing; }

    void invalidateLayout();
    void invalidateDisplay();
    // Drops every temporary attribute (their colours came from the old theme).
    void colorThemeChanged();

    // An edit of the editor's scoped storage, handed on in place of the storage's own report.
    void processEditingForScopedTextStorage(
        TextStorage* storage, Range editedCharRange, Range editedAttrsRange, Index changeInLength);
    bool isTextStorageProcessEditing() const { return m_textStorageProcessEditing; }
    void processEditingForTextStorage(
        TextStorage* storage, int editMask, Range newCharRange, Index delta, Range invalidatedCharRange) override;

    // Line fragments.
    void setLineFragmentRect(QRectF fragmentRect, Range glyphRange, QRectF usedRect) override;
    void setExtraLineFragmentRect(QRectF fragmentRect, QRectF usedRect, TextContainer* container) override;
    quint64 layoutCounter() const { return m_layoutCounter; }
    // The right edge of the widest laid-out line while lines do not wrap, rounded up.
    double noWrapMaxX() const { return std::ceil(m_noWrapMaxX); }
    Range noWrapMaxXGlyphRange() const { return m_noWrapMaxXGlyphRange; }
    // The range widened to whole line fragments that are laid out already.
    Range effectiveLaidOutRangeForRange(Range range);
    // Rects asked again when asking laid text out (the first answer described the old layout).
    QRectF boundingRectForGlyphRange(Range glyphRange, TextContainer* container) override;
    QVector<QRectF> rectArrayForCharacterRange(
        Range characterRange, Range withinSelectedCharacterRange, TextContainer* container) override;

    // Metrics, cached for the last font asked.
    double defaultLineHeightForFont(const QFont& font) const override;
    // From the top of a default-height line to the baseline: centres the capital X in the line.
    double defaultBaselineOffsetForFont(const QFont& font) const override;
    void updateNonContiguousOffsetPerLineEstimate(double offsetPerLine, Index textLength, Index numberOfLines);
    Index glyphsPerLineEstimate() const { return m_glyphsPerLine; }
    double offsetPerLineEstimate() const { return m_lineOffset; }
    static Index glyphsPerLineEstimateFor(Index textLength, Index numberOfLines);

    // The character ranges being generated or laid out now (a stack).
    void setProcessing(bool processing, Range range);
    Range processingRange() const;

    void invalidateDisplayForCharacterRange(Range range) override;

    // Drawing (editor_layout_manager_drawing.cpp).
    void drawBackgroundForGlyphRange(QPainter& painter, Range glyphRange, QPointF containerOrigin) override;
    void drawGlyphsForGlyphRange(QPainter& painter, Range glyphRange, QPointF containerOrigin) override;
    void drawUnderlineForGlyphRange(QPainter& painter, Range glyphRange, int underlineType, double baselineOffset,
        QRectF lineFragmentRect, Range lineFragmentGlyphRange, QPointF containerOrigin) override;
    void drawGlyphsAndInvisiblesForGlyphRange(QPainter& painter, Range glyphRange, QPointF containerOrigin);
    void drawCustomUnderlineForGlyphRange(QPainter& painter, Range glyphRange, QPointF containerOrigin);
    // One bar 0.085 pt thick whose top lies 0.115 pt below the baseline (styles 1 and 9 only).
    void drawCustomUnderline(QPainter& painter, Range glyphRange, int underlineType, double baselineOffset,
        QRectF lineFragmentRect, Range lineFragmentGlyphRange, QPointF containerOrigin, bool singleGlyph);
    // The colour of a selection whose view is not focused: grey from the colour's mean, at 0.7 of its alpha.
    static QColor inactiveSelectionColor(QColor color);
    // The indexes in range of `text` that get an invisible mark in `mode` (see the invisibles modes).
    static QList<Index> invisiblesToMark(const QString& text, Range range, const QString& invisibleCharacters,
        qint64 mode, bool usesSpacesIndentation, const QList<Range>& selectedRanges);

private:
    TextContainer* container() const { return textContainers().value(0); }
    void rescanWidestLine();
    void drawInvisibleMark(QPainter& painter, char16_t character, QRectF square, QRectF tabBand, double side);

    EditorGlyphGenerator* m_glyphGenerator = nullptr; // owned
    QString m_invisibleChars;
    bool m_showInvisibles = false;
    qint64 m_invisiblesMode = 0;
    QColor m_invisiblesColor;
    bool m_usesSpacesIndentation = false;
    quint64 m_layoutCounter = 0;
    QList<Range> m_processingRanges;
    bool m_ignoreInvalidateDisplay = false;
    bool m_textStorageProcessEditing = false;
    mutable QFont m_lineHeightFont;
    mutable double m_lineHeightValue = -1;
    mutable QFont m_baselineFont;
    mutable double m_baselineValue = -1;
    double m_lineOffset = 14.0;
    Index m_glyphsPerLine = 64;
    double m_noWrapMaxX = 0;
    Range m_noWrapMaxXGlyphRange { 0, 0 };
    bool m_useSameSelectionColorWhenInactive = false;
    bool m_usesCustomUnderlineDrawing = false;
    bool m_antialiasesFonts = true;
    bool m_smoothsFonts = true;
    bool m_wrapLines = false;
    bool m_performingLayout = false;
};

} // namespace qv
