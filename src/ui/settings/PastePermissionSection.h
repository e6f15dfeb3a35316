#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace tirn {

// Whether dictated text can be pasted at the cursor: that takes synthetic keystrokes, which
// this desktop allows only in an X11 session with the XTEST extension; otherwise the text
// only goes to the clipboard. Nothing outside is run to change that. Main thread.
class PastePermissionSection : public QWidget {
    Q_OBJECT
public:
    // `isTrusted` asks the keyboard layer whether it can post keystrokes.
    explicit PastePermissionSection(std::function<bool()> isTrusted, QWidget* parent = nullptr);

    // Reads the trust again and shows it.
    void refresh();
    // "Autoriser…": asks again, and explains what is missing when it is still refused. The
    // status itself changes only at the next `refresh`.
    void requestAccessibility();

    bool granted() const { return m_granted; }
    QString statusText() const;
    QPushButton* allowButton() const { return m_allow; }
    // The explanation shown after "Autoriser…" found no way to paste; empty otherwise.
    QString explanation() const;

private:
    void showTrust(bool granted);

    std::function<bool()> m_isTrusted;
    bool m_granted = false;
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_allow = nullptr;
    QLabel* m_explanation = nullptr;
};

} // namespace tirn
