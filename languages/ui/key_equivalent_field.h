#pragma once

#include <QLineEdit>

#include <functional>

namespace qv {

// A field that records one keyboard shortcut: the next key pressed with its modifiers becomes its value,
// in the key-equivalent notation ("@~s"); Backspace or Delete alone clears it. It shows the shortcut
// through the title function it is given, else the notation itself.
class KeyEquivalentField : public QLineEdit {
    Q_OBJECT
public:
    using TitleFunction = std::function<QString(const QString& keyEquivalent)>;

    explicit KeyEquivalentField(QWidget* parent = nullptr);

    QString keyEquivalent() const { return m_keyEquivalent; }
    void setKeyEquivalent(const QString& keyEquivalent);
    void setTitleFunction(TitleFunction title);

Q_SIGNALS:
    // The user recorded or cleared a shortcut.
    void keyEquivalentRecorded(const QString& keyEquivalent);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_keyEquivalent;
    TitleFunction m_title;
};

} // namespace qv
