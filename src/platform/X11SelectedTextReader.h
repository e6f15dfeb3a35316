#pragma once

#include "platform/SelectedTextReader.h"

namespace tirn {

class Clipboard;

// The selection of X11 programs is the PRIMARY selection: whatever was last highlighted,
// offered by the program that highlighted it. Reading it never touches the clipboard.
class X11SelectedTextReader : public SelectedTextReader {
public:
    // `clipboard` must outlive the reader; nullptr reads the session's own.
    explicit X11SelectedTextReader(Clipboard* clipboard = nullptr);

    QCoro::Task<Expected<std::optional<QString>, Failure>> selectedText() override;

private:
    Clipboard* m_clipboard;
};

} // namespace tirn
