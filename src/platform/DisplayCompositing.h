#pragma once

namespace tirn {

// Whether the display can blend translucent windows with what lies below them. On X11 that
// takes a running compositing manager; without one a translucent window shows black where
// it is transparent, so floating windows cut their shape with a mask instead.
class DisplayCompositing {
public:
    static bool isActive();
};

} // namespace tirn
