#pragma once

#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"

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

} // namespace qv::test
