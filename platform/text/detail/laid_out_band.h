#pragma once

#include "platform/range.h"

#include <algorithm>
#include <optional>

namespace qv::detail {

// A stretch of the text, in y, whose paragraphs are all laid out: the many layout questions of one
// keystroke or frame about the view and the area around it find it laid out without walking its
// paragraphs again. A keystroke that keeps its paragraphs' heights leaves the band with a hole, the
// paragraphs it replaced (not laid out yet), instead of losing it.
class LaidOutBand {
public:
    // Whether every paragraph meeting [top, bottom] lies in the band (holes aside).
    bool covers(double top, double bottom) const
    {
        return m_known && top >= m_top && bottom <= m_bottom && top < m_bottom;
    }
    bool known() const { return m_known; }
    double top() const { return m_top; }
    double bottom() const { return m_bottom; }
    bool meets(double top, double bottom) const { return m_known && bottom >= m_top && top < m_bottom; }
    // The paragraphs meeting [top, bottom] were all laid out: joins the band when the two meet.
    void add(double top, double bottom)
    {
        if (bottom <= top)
            return;
        if (m_known && top <= m_bottom && bottom >= m_top) {
            m_top = std::min(m_top, top);
            m_bottom = std::max(m_bottom, bottom);
        } else {
            m_known = true;
            m_top = top;
            m_bottom = bottom;
            m_hole.reset();
        }
    }
    // A paragraph at top changed its height: what lies below it moved.
    void heightChangedAt(double top)
    {
        if (m_known && top < m_bottom)
            forget();
    }
    void forget()
    {
        m_known = false;
        m_hole.reset();
    }
    // The character range of paragraphs in the band that an edit left not laid out, their heights kept.
    const std::optional<Range>& hole() const { return m_hole; }
    void setHole(Range hole) { m_hole = hole; }
    void clearHole() { m_hole.reset(); }

private:
    bool m_known = false;
    double m_top = 0;
    double m_bottom = 0;
    std::optional<Range> m_hole;
};

} // namespace qv::detail
