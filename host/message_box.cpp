// host/message_box.cpp: a small modal "Error" window of our own, written against Xlib: the
// text wrapped to the window (cut with a clear note when very long), an OK button, dismissed
// by OK, Return, Escape or closing the window. Without a display nothing is shown (the reporter
// has written the text to stderr already).
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/host.h"

namespace {

// The text is wrapped first, the window is sized from the measured lines, and that one layout then
// places the drawing and decides which clicks hit the button. The caller is blocked in an event
// loop on a display connection opened just for the box. The shutdown code is told before and
// after, since signals act differently in between. Sizes here are in pixels unless noted.
constexpr int kMaxColumns = 80;   // characters per wrapped line
constexpr int kMaxLines = 30;     // lines shown before the text is cut
constexpr int kMargin = 16;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 28;

// Splits text into lines of at most kMaxColumns characters, breaking at newlines, and at the
// last blank before the limit where there is one. Unprintable bytes show as '?'.
std::vector<std::string> wrapText(const std::string &text) {
    std::vector<std::string> lines;
    std::string line;
    // Empty lines are kept too, so blank lines in the message survive.
    auto flush = [&] { lines.push_back(line); line.clear(); };
    for (char ch : text) {
        if (ch == '\n') { flush(); continue; }
        if (ch == '\t') { line += "    "; continue; }
        unsigned char c = static_cast<unsigned char>(ch);
        line += (c < 32 || c == 127) ? '?' : ch;
        if (static_cast<int>(line.size()) >= kMaxColumns) {
            // With the last blank at index 70 of 80 characters, 0 to 69 form the line, the blank
            // is dropped and the 9 after it start the next. A blank at index 0 counts as none, as
            // cutting there would only give an empty line.
            size_t cut = line.rfind(' ');
            if (cut == std::string::npos || cut == 0) {
                flush();
            } else {
                std::string rest = line.substr(cut + 1);
                line.resize(cut);
                flush();
                line = rest;
            }
        }
    }
    // Runs even when the line is empty, so the result has at least one line.
    flush();
    if (static_cast<int>(lines.size()) > kMaxLines) {
        // The note takes the last row: of 45 lines, 29 stay and the note counts 16 hidden, 30 rows
        // in all.
        size_t hidden = lines.size() - (kMaxLines - 1);
        lines.resize(kMaxLines - 1);
        lines.push_back("[... " + std::to_string(hidden) + " more lines; the whole text is on standard error]");
    }
    return lines;
}

// Pixel values; the button position is relative to the window. `ascent` is the distance from the
// top of a line to its baseline, where Xlib places text.
struct BoxLayout {
    int width, height, line_height, ascent;
    int button_x, button_y;
};

BoxLayout layoutBox(XFontStruct *font, const std::vector<std::string> &lines) {
    BoxLayout b;
    b.ascent = font->ascent;
    b.line_height = font->ascent + font->descent + 2;
    int text_w = 0;
    for (const std::string &l : lines)
        text_w = std::max(text_w, XTextWidth(font, l.data(), static_cast<int>(l.size())));
    b.width = std::max(text_w, 240) + 2 * kMargin;
    // Three lines of 15 pixels give 16 + 45 + 16 + 28 + 16 = 121; the button then starts at 77,
    // one margin below the text.
    b.height = kMargin + static_cast<int>(lines.size()) * b.line_height + kMargin + kButtonHeight + kMargin;
    b.button_x = (b.width - kButtonWidth) / 2;
    b.button_y = b.height - kMargin - kButtonHeight;
    return b;
}

// Repaints the whole window from its arguments, so it can answer any exposure.
void drawBox(Display *d, Window w, GC gc, XFontStruct *font, const BoxLayout &b, const std::vector<std::string> &lines) {
    XClearWindow(d, w);
    int y = kMargin + b.ascent;
    for (const std::string &l : lines) {
        XDrawString(d, w, gc, kMargin, y, l.data(), static_cast<int>(l.size()));
        y += b.line_height;
    }
    XDrawRectangle(d, w, gc, b.button_x, b.button_y, kButtonWidth, kButtonHeight);
    const char *ok = "OK";
    int ok_w = XTextWidth(font, ok, 2);
    XDrawString(d, w, gc, b.button_x + (kButtonWidth - ok_w) / 2,
                b.button_y + (kButtonHeight + b.ascent) / 2 - 1, ok, 2);
}

// Must run before the window is mapped: window managers read these properties at that moment.
void setWindowProperties(Display *d, Window w, const BoxLayout &b) {
    XStoreName(d, w, "Error");
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>("Error"), 5);
    Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    // Xlib takes format 32 data as an array of long, which is the size of an Atom, even where long
    // has 64 bits.
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&dialog), 1);
    Atom modal = XInternAtom(d, "_NET_WM_STATE_MODAL", False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&modal), 1);
    XSizeHints size{};
    // Equal minimum and maximum ask for a fixed size, as the layout is computed only once.
    size.flags = PMinSize | PMaxSize;
    size.min_width = size.max_width = b.width;
    size.min_height = size.max_height = b.height;
    XSetWMNormalHints(d, w, &size);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(d, w, &hints);
}

// The right and bottom edges are excluded: a button at x 96 is hit from 96 to 175.
bool insideButton(const BoxLayout &b, int x, int y) {
    return x >= b.button_x && x < b.button_x + kButtonWidth && y >= b.button_y && y < b.button_y + kButtonHeight;
}

// Runs the window until it is dismissed; returns at once when no window can be shown.
void runBox(const std::string &text) {
    Display *d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    XFontStruct *font = XLoadQueryFont(d, "fixed");
    if (font == nullptr) {
        XCloseDisplay(d);
        return;
    }
    std::vector<std::string> lines = wrapText(text);
    BoxLayout b = layoutBox(font, lines);
    int screen = DefaultScreen(d);
    // A box larger than the screen starts at its edge instead of at a negative position.
    int x = std::max(0, (DisplayWidth(d, screen) - b.width) / 2);
    int y = std::max(0, (DisplayHeight(d, screen) - b.height) / 2);
    Window w = XCreateSimpleWindow(d, RootWindow(d, screen), x, y, b.width, b.height, 1,
                                   BlackPixel(d, screen), WhitePixel(d, screen));
    setWindowProperties(d, w, b);
    Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
    // Without this protocol, a window manager closing the window would typically cut the whole
    // connection instead of sending the message handled below.
    XSetWMProtocols(d, w, &delete_window, 1);
    // Selected before mapping, so that the first MapNotify and Expose are not missed.
    XSelectInput(d, w, ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask);
    GC gc = XCreateGC(d, w, 0, nullptr);
    XSetFont(d, gc, font->fid);
    XSetForeground(d, gc, BlackPixel(d, screen));
    XMapRaised(d, w);
    for (bool open = true; open;) {
        XEvent ev;
        XNextEvent(d, &ev);
        switch (ev.type) {
            case MapNotify:
                // Focus can go only to a viewable window, hence the wait for MapNotify. An earlier
                // request could raise an X error, and the host's handler ends the process on
                // those.
                XSetInputFocus(d, w, RevertToParent, CurrentTime);  // take the keyboard
                break;
            case Expose:
                // `count` is the number of exposures still to follow; drawing at 0 repaints once
                // per batch.
                if (ev.xexpose.count == 0) drawBox(d, w, gc, font, b, lines);
                break;
            case KeyPress: {
                KeySym sym = XLookupKeysym(&ev.xkey, 0);
                if (sym == XK_Return || sym == XK_KP_Enter || sym == XK_Escape) open = false;
                break;
            }
            case ButtonPress:
                if (insideButton(b, ev.xbutton.x, ev.xbutton.y)) open = false;
                break;
            case ClientMessage:
                if (static_cast<Atom>(ev.xclient.data.l[0]) == delete_window) open = false;
                break;
            case DestroyNotify:
                open = false;
                break;
            default:
                break;
        }
    }
    XFreeGC(d, gc);
    XFreeFont(d, font);
    XDestroyWindow(d, w);
    // Closed last, since the calls above need the connection.
    XCloseDisplay(d);
}

}  // namespace

void showErrorBox(const std::string &text) {
    hostNoteErrorBox(true);
    runBox(text);
    // Also reached when no window could be shown, so the flag does not stay set.
    hostNoteErrorBox(false);
}
