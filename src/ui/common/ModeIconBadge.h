#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace tirn {

class PromptPreset;
class TranscriptionMode;

// The square badge of a mode or a prompt preset: its emoji, or else its symbol in its
// symbol colour, on its background colour, in a rounded square. Colour keys without a
// palette colour fall back to the accent colour (symbol) and the control background.
class ModeIconBadge : public QWidget {
    Q_OBJECT
public:
    // `size` is the side of the square, `corner` the corner radius.
    ModeIconBadge(double size, double corner, QWidget* parent = nullptr);

    static ModeIconBadge* forMode(const TranscriptionMode& mode, double size, double corner, QWidget* parent = nullptr);
    static ModeIconBadge* forPreset(const PromptPreset& preset, double size, double corner, QWidget* parent = nullptr);

    // The mode's icon, emoji and colour keys, taken unchanged; none: a plain "waveform".
    void setMode(const TranscriptionMode* mode);
    // The preset's, with "wand.and.stars" and "default" for what it lacks.
    void setPreset(const PromptPreset& preset);
    void setGlyph(const QString& icon, const std::optional<QString>& emoji, const QString& foregroundKey,
                  const QString& backgroundKey);

    // What the badge draws, for whoever checks it.
    std::optional<QString> emojiCharacter() const { return m_emojiCharacter; }
    const QString& symbol() const { return m_icon; }
    double glyphSize() const { return m_size * 0.55; }
    QColor foregroundColor() const;
    QColor backgroundColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_size;
    double m_corner;
    QString m_icon = QStringLiteral("waveform");
    std::optional<QString> m_emojiCharacter;
    QString m_foregroundKey = QStringLiteral("default");
    QString m_backgroundKey = QStringLiteral("default");
};

} // namespace tirn
