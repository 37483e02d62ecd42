#pragma once

#include "platform/text/layout_manager.h"
#include "platform/text/scroll_view.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"
#include "platform/text/text_view.h"

#include <QFont>
#include <QSet>

#include <memory>

namespace qv::test {

inline QFont fixtureFont(int pixelSize = 14)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(pixelSize);
    return font;
}

// Counts line fragments as the typesetter sets them.
class CountingLayoutManager : public LayoutManager {
public:
    void setLineFragmentRect(QRectF rect, Range glyphRange, QRectF usedRect) override
    {
        ++fragmentCount;
        fragmentStarts.insert(glyphRange.location);
        LayoutManager::setLineFragmentRect(rect, glyphRange, usedRect);
    }
    using LayoutManager::isParagraphLaidOut;
    using LayoutManager::paragraphCount;
    using LayoutManager::paragraphLengths;
    int fragmentCount = 0;
    QSet<Index> fragmentStarts;
};

// Every fragment exactly height tall with its baseline baseline below the top.
class FixedLineHeight : public LayoutManagerDelegate {
public:
    FixedLineHeight(double height, double baseline)
        : height(height)
        , baseline(baseline)
    {
    }
    bool layoutManagerShouldSetLineFragmentRect(
        LayoutManager*, QRectF* rect, QRectF* used, double* baselineOffset, TextContainer*, Range) override
    {
        rect->setHeight(height);
        used->setHeight(height);
        *baselineOffset = baseline;
        return true;
    }
    double height, baseline;
};

// A storage, its layout manager and a container, without a view. The storage owns the rest.
struct Network {
    explicit Network(const QString& text, double width = TextContainer::LargeDimension,
        std::unique_ptr<CountingLayoutManager> manager = std::make_unique<CountingLayoutManager>())
        : storage(std::make_unique<TextStorage>(text, Attributes { { FontAttributeName, fixtureFont() } }))
    {
        layoutManager = manager.release();
        container = new TextContainer(QSizeF(width, TextContainer::LargeDimension));
        layoutManager->addTextContainer(container);
        storage->addLayoutManager(layoutManager);
    }
    std::unique_ptr<TextStorage> storage;
    CountingLayoutManager* layoutManager = nullptr;
    TextContainer* container = nullptr;
};

// "line 0\nline 1\n..." without a final line break.
inline QString numberedLines(int count)
{
    QString text;
    text.reserve(count * 12);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        text += QStringLiteral("line ") + QString::number(i);
    }
    return text;
}

// Records what a text view is asked to redraw, and checks that each paint follows a display
// cycle (a viewWillDraw since the previous paint).
class RecordingTextView : public TextView {
public:
    using TextView::TextView;
    void setNeedsDisplayInRect(QRectF rect, bool avoidAdditionalLayout) override
    {
        dirty = dirty.isNull() ? rect : dirty.united(rect);
        TextView::setNeedsDisplayInRect(rect, avoidAdditionalLayout);
    }
    void viewWillDraw() override
    {
        ++willDrawCount;
        prepared = true;
    }
    QRectF dirty;
    int willDrawCount = 0;
    int paintCount = 0;
    int unpreparedPaints = 0; // paints without a viewWillDraw before them

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paintCount;
        unpreparedPaints += prepared ? 0 : 1;
        prepared = false;
        TextView::paintEvent(event);
    }

private:
    bool prepared = false;
};

constexpr double LineHeight = 17;
constexpr double Inset = 3;

// A long text in a 600 x 400 scroll view (not shown yet), laid out with a fixed line height.
struct LongDocument {
    explicit LongDocument(int lines)
        : LongDocument(numberedLines(lines))
    {
    }
    explicit LongDocument(const QString& text)
        : fixed(LineHeight, 13)
        , storage(text, Attributes { { FontAttributeName, fixtureFont() } })
    {
        layoutManager = new CountingLayoutManager;
        layoutManager->setAllowsNonContiguousLayout(true);
        layoutManager->setDelegate(&fixed);
        layoutManager->setGlyphsPerLineEstimate(64, LineHeight);
        auto* container = new TextContainer;
        layoutManager->addTextContainer(container);
        storage.addLayoutManager(layoutManager);
        view = new RecordingTextView(QRectF(0, 0, 600, 400), container);
        view->setTextContainerInset(QSizeF(Inset, Inset));
        scrollView.resize(600, 400);
        scrollView.setDocumentView(view);
    }
    FixedLineHeight fixed;
    TextStorage storage;
    CountingLayoutManager* layoutManager = nullptr;
    RecordingTextView* view = nullptr;
    ScrollView scrollView;
};

} // namespace qv::test
