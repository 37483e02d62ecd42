#pragma once

class QWidget;

namespace qv {

// A text view's link to the input method: it resets compositions and reports new caret geometry.
class TextInputContext {
public:
    explicit TextInputContext(QWidget* client)
        : m_client(client)
    {
    }
    virtual ~TextInputContext() = default;

    QWidget* client() const { return m_client; }
    // Ends the input method's composition (after the view dropped its marked text).
    virtual void discardMarkedText();
    // The caret moved or the view scrolled: the input method asks for its rectangles again.
    virtual void invalidateCharacterCoordinates();
    // Whether the current input method types Latin text (its locale's script is Latin).
    static bool currentInputSourceIsASCIICapable();

private:
    QWidget* m_client;
};

} // namespace qv
