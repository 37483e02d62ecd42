#pragma once

#include <QPointer>
#include <QSizeF>

namespace qv {

class LayoutManager;
class TextView;

// The area text is laid out in: a width to wrap at (1e7 or more: no wrapping) and a padding at both
// ends of every line. One per layout manager, which owns it; it refers to its text view weakly.
class TextContainer {
public:
    static constexpr double LargeDimension = 1e7;

    explicit TextContainer(QSizeF size = { LargeDimension, LargeDimension })
        : m_size(size)
    {
    }
    virtual ~TextContainer() = default;

    QSizeF size() const { return m_size; }
    virtual void setSize(QSizeF size);
    double lineFragmentPadding() const { return m_lineFragmentPadding; }
    void setLineFragmentPadding(double padding);
    bool widthTracksTextView() const { return m_widthTracksTextView; }
    void setWidthTracksTextView(bool tracks) { m_widthTracksTextView = tracks; }
    bool heightTracksTextView() const { return m_heightTracksTextView; }
    void setHeightTracksTextView(bool tracks) { m_heightTracksTextView = tracks; }
    bool wrapsLines() const { return m_size.width() < LargeDimension; }

    LayoutManager* layoutManager() const { return m_layoutManager; }
    void setLayoutManager(LayoutManager* layoutManager) { m_layoutManager = layoutManager; }
    void replaceLayoutManager(LayoutManager* layoutManager);
    TextView* textView() const;
    virtual void setTextView(TextView* textView);

private:
    QSizeF m_size;
    double m_lineFragmentPadding = 5;
    bool m_widthTracksTextView = false;
    bool m_heightTracksTextView = false;
    LayoutManager* m_layoutManager = nullptr;
    QPointer<TextView> m_textView;
};

} // namespace qv
