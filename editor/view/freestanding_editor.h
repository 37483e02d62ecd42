#pragma once

#include "editor/view/editor.h"

namespace qv {

// A small bordered code field for panels and prompts: an editor that never scrolls past its end, shows no
// page guide and keeps the family of the editor font at 13 points. Placed in a widget tree, it tears
// itself down when the top of that tree is destroyed while the field is in no window.
class FreestandingEditor : public Editor {
    Q_OBJECT
public:
    static constexpr qreal FontSize = 13;

    explicit FreestandingEditor(QRectF frame = QRectF(0, 0, 100, 100), QWidget* parent = nullptr);

    bool showsBorder() const override { return true; }
    // Watches the root of the widget tree the field sits in (nothing when it has no parent).
    void installTeardownWatch();
    void preferenceChanged(const QString& name, const QVariant& value) override;
    void setFont(const QFont& font) override;

protected:
    void viewDidMoveToWindow() override;

private:
    QMetaObject::Connection m_rootWatch;
};

} // namespace qv
