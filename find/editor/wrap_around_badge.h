#pragma once

#include <QWidget>

namespace qv {

// The badge shown over an editor when a find passed the end of the text and went on from the start (or
// the other way round): a rounded square with a looping arrow, which fades out half a second later.
class WrapAroundBadge final : public QWidget {
    Q_OBJECT

public:
    static constexpr int Size = 128;
    static constexpr int ShowMilliseconds = 500;
    static constexpr int FadeMilliseconds = 300;

    WrapAroundBadge(bool backwards, QWidget* parent);

    bool isBackwards() const { return m_backwards; }
    // Centres the badge on its parent, shows it and starts the fade; the badge deletes itself at its end.
    void showCentered();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_backwards;
};

} // namespace qv
