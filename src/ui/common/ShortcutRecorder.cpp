#include "ui/common/ShortcutRecorder.h"

#include "base/Localization.h"
#include "dictation/DictationShortcuts.h"
#include "platform/GlobalShortcuts.h"
#include "ui/common/AccessibleAnnouncer.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tirn {

namespace {

uint8_t modifiersOf(Qt::KeyboardModifiers qt)
{
    uint8_t modifiers = 0;
    // Qt reports the Super key as Meta on X11.
    if (qt & Qt::MetaModifier)
        modifiers |= KeyCombination::Super;
    if (qt & Qt::ControlModifier)
        modifiers |= KeyCombination::Control;
    if (qt & Qt::AltModifier)
        modifiers |= KeyCombination::Alt;
    if (qt & Qt::ShiftModifier)
        modifiers |= KeyCombination::Shift;
    return modifiers;
}

bool isReturn(const QKeyEvent& event)
{
    const bool bare = (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    return bare && (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter);
}

void setMessageColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

ShortcutRecorder::ShortcutRecorder(GlobalShortcuts& shortcuts, const QString& name, QWidget* parent)
    : QWidget(parent), m_shortcuts(shortcuts), m_name(name)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    m_button = new QPushButton(this);
    m_button->setMinimumWidth(170);
    // Both buttons are reached with Tab and answer Space and Return; the recorder itself is
    // no stop of its own: its focus is the button's.
    m_button->setFocusPolicy(Qt::StrongFocus);
    m_button->installEventFilter(this);
    setFocusProxy(m_button);
    m_clear = new QToolButton(this);
    m_clear->setText(QStringLiteral("✕"));
    m_clear->setToolTip(L("Supprimer le raccourci"));
    m_clear->setAccessibleName(m_clear->toolTip());
    m_clear->setAutoRaise(true);
    m_clear->setFocusPolicy(Qt::StrongFocus);
    m_clear->installEventFilter(this);
    row->addWidget(m_button);
    row->addWidget(m_clear);
    row->addStretch(1);
    column->addLayout(row);
    m_message = new QLabel(this);
    m_message->setWordWrap(true);
    QFont small = m_message->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_message->setFont(small);
    column->addWidget(m_message);
    m_announcer = new AccessibleAnnouncer(this);

    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_recording)
            cancelRecording();
        else
            startRecording();
    });
    connect(m_clear, &QToolButton::clicked, this, &ShortcutRecorder::clear);
    connect(&m_shortcuts, &GlobalShortcuts::combinationChanged, this, [this](const QString& changed) {
        if (changed == m_name)
            refresh();
    });
    connect(&m_shortcuts, &GlobalShortcuts::shortcutUnavailable, this, [this](const QString& failed, const QString&) {
        if (failed == m_name)
            refresh();
    });
    refresh();
}

QString ShortcutRecorder::shownText() const
{
    return m_button->text();
}

QString ShortcutRecorder::message() const
{
    return m_message->isHidden() ? QString() : m_message->text();
}

bool ShortcutRecorder::isAcceptable(const KeyCombination& combination)
{
    return combination.modifiers != 0 || KeyCombination::isFunctionKeysym(combination.keysym);
}

QString ShortcutRecorder::takenText(const QString& holder, const KeyCombination& combination)
{
    const QString title = DictationShortcuts::title(holder);
    if (title.isEmpty())
        return Localization::format(QStringLiteral("« %@ » est déjà le raccourci d'un mode : choisis-en un autre."),
                                    {combination.toString()});
    return Localization::format(QStringLiteral("« %@ » est déjà le raccourci « %@ » : choisis-en un autre."),
                                {combination.toString(), title});
}

void ShortcutRecorder::startRecording()
{
    if (m_recording)
        return;
    m_recording = true;
    m_refusal.clear();
    // The focus stays on the button, which says that it waits for the chord.
    m_button->setFocus(Qt::OtherFocusReason);
    // While recording, the chord comes here even when it is one of our own global shortcuts.
    grabKeyboard();
    refresh();
    // A reader does not say the new text of the button it is on.
    m_announcer->announce(m_button->text());
    Q_EMIT recordingChanged(true);
}

void ShortcutRecorder::cancelRecording()
{
    stopRecording();
}

void ShortcutRecorder::stopRecording()
{
    if (!m_recording)
        return;
    m_recording = false;
    m_refusal.clear();
    releaseKeyboard();
    refresh();
    Q_EMIT recordingChanged(false);
}

bool ShortcutRecorder::recordsKey(QEvent* event)
{
    // While recording, Tab and the window's own shortcuts are keys to record, not commands.
    if (m_recording && event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (m_recording && event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return false;
}

bool ShortcutRecorder::event(QEvent* event)
{
    return recordsKey(event) || QWidget::event(event);
}

std::optional<KeyCombination> ShortcutRecorder::combinationOf(const QKeyEvent& event) const
{
    const uint8_t modifiers = modifiersOf(event.modifiers());
    // On X11 the native key is the keysym; elsewhere the key's portable name stands in.
    if (event.nativeVirtualKey() != 0)
        return KeyCombination::fromKeyPress(event.nativeVirtualKey(), modifiers);
    const auto named = KeyCombination::fromString(QKeySequence(event.key()).toString(QKeySequence::PortableText));
    if (!named)
        return std::nullopt;
    return KeyCombination::fromKeyPress(named->keysym, modifiers);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event)
{
    if (!m_recording) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (event->isAutoRepeat())
        return;
    const bool bare = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (bare && event->key() == Qt::Key_Escape) {
        stopRecording();
        return;
    }
    if (bare && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)) {
        clear();
        return;
    }
    const std::optional<KeyCombination> combination = combinationOf(*event);
    if (!combination)
        return; // a modifier on its own: the chord is not complete yet
    if (!isAcceptable(*combination)) {
        refuse(L("Une touche de fonction seule, ou une touche avec Ctrl, Alt, Super ou Maj."));
        return;
    }
    // Two of our shortcuts on one chord: the grab of the second fails, and one of them stops
    // working without a word.
    if (const std::optional<QString> holder = m_shortcuts.holderOf(*combination, m_name)) {
        refuse(takenText(*holder, *combination));
        return;
    }
    stopRecording();
    m_shortcuts.setCombination(m_name, combination);
    m_announcer->announce(combination->toString());
}

void ShortcutRecorder::refuse(const QString& why)
{
    m_refusal = why;
    refresh();
    // Said where the user listens: the line under the button is not read by itself.
    m_announcer->announce(why);
}

void ShortcutRecorder::clear()
{
    stopRecording();
    // The cross goes with the combination: the focus stays on the row, on its button.
    if (m_clear->hasFocus())
        m_button->setFocus(Qt::OtherFocusReason);
    m_shortcuts.setCombination(m_name, std::nullopt);
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event)
{
    stopRecording();
    QWidget::focusOutEvent(event);
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_button && watched != m_clear)
        return QWidget::eventFilter(watched, event);
    if (recordsKey(event))
        return true;
    if (m_recording && watched == m_button && event->type() == QEvent::FocusOut) {
        stopRecording();
        return false;
    }
    // Return presses a button as Space does, as in a dialog.
    if (!m_recording && event->type() == QEvent::KeyPress && isReturn(*static_cast<QKeyEvent*>(event))) {
        static_cast<QAbstractButton*>(watched)->click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ShortcutRecorder::setTitle(const QString& title)
{
    m_title = title;
    refresh();
}

void ShortcutRecorder::refresh()
{
    if (m_recording) {
        m_button->setText(L("Tape le raccourci…"));
    } else {
        const auto combination = m_shortcuts.combination(m_name);
        m_button->setText(combination ? combination->toString() : L("Enregistrer un raccourci"));
    }
    m_clear->setVisible(!m_recording && m_shortcuts.combination(m_name).has_value());
    // Beside the other recorders of the window, each of them says which shortcut it is for.
    if (!m_title.isEmpty()) {
        m_button->setAccessibleName(QStringLiteral("%1 — %2").arg(m_title, m_button->text()));
        m_clear->setAccessibleName(QStringLiteral("%1 — %2").arg(m_clear->toolTip(), m_title));
    }

    QString message;
    QColor color(0xD7, 0x26, 0x1E);
    if (m_recording && !m_refusal.isEmpty()) {
        message = m_refusal;
        color = QColor(0xE8, 0x83, 0x00);
    } else if (!m_recording) {
        message = m_shortcuts.unavailableMessage(m_name);
    }
    m_message->setText(message);
    setMessageColor(m_message, color);
    m_message->setVisible(!message.isEmpty());
    // What the line under the button says is read with the button.
    m_button->setAccessibleDescription(message);
}

} // namespace tirn
