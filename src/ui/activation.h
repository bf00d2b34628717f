#pragma once

namespace velcrest {

// A window's activation handler runs once per showing: when the window first becomes the
// active window after it was shown. Window managers activate a window again when a modal
// window over it closes, sometimes more than once; those activations run nothing. Views
// report both events; the handler runs when Activated() says so.
class OncePerShowing {
public:
    void Shown() { armed_ = true; }

    bool Activated() {
        const bool run = armed_;
        armed_ = false;
        return run;
    }

private:
    bool armed_ = false;
};

} // namespace velcrest
