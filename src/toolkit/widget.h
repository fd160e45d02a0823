// The widget layer's base: one small object per window handle, one window procedure for all of
// them, and containers that stack their children with the layout core.
//
// A window lays itself out when it is shown and whenever a widget's size, placement or visibility
// changes; after adding or destroying widgets in a window already on screen, call its relayout().
//
// Ownership follows the windows: a widget belongs to its window handle and is deleted when that is
// destroyed (a child with its container, an owned window with its owner). Widgets are made with
// `create` (controls) or `new` (windows) and never deleted by hand; `destroy()` ends one. When
// Windows refuses to make the handle, WindowError is thrown and nothing is left behind: a control's
// `create` has deleted it, a window's constructor throws.
//
// A failure that escapes a handler would cross Windows' own frames: every window procedure and posted
// task ends the program instead, with a message and exit status 1 (fatal_error, event_loop.h).
//
// Messages a container receives about a native child (WM_COMMAND, WM_NOTIFY, WM_CTLCOLOR*,
// WM_DRAWITEM, WM_MEASUREITEM, scroll bars) are reflected back to that child's widget, so that each
// control handles its own look.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/layout.h"
#include "toolkit/style.h"
#include "toolkit/win32.h"

namespace toolkit {

// A window or control that Windows would not create.
class WindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Button;
class Frame;
class Window;

// Whether a widget still exists, for code that may run after it is gone (a posted task).
class Watch {
public:
    Watch() = default;
    explicit Watch(std::weak_ptr<void> flag) : flag_(std::move(flag)) {}
    bool alive() const { return !flag_.expired(); }

private:
    std::weak_ptr<void> flag_;
};

// A value that widgets show and edit (a picture path, a tick, a status text). Copies share one
// value, as the toolkit's variables do.
template <class T>
class Var {
public:
    using Observer = std::function<void(const T&)>;

    Var() : state_(std::make_shared<State>()) {}
    explicit Var(T value) : Var() { state_->value = std::move(value); }

    const T& get() const { return state_->value; }
    void set(T value) {
        state_->value = std::move(value);
        auto observers = state_->observers;  // an observer may subscribe or drop another
        for (auto& weak : observers)
            if (auto observer = weak.lock()) (*observer)(state_->value);
        std::erase_if(state_->observers, [](const auto& weak) { return weak.expired(); });
    }

    // Copies of one variable: the widgets bound to them form one group (radio buttons).
    bool same_as(const Var& other) const { return state_ == other.state_; }

    // `observer` runs after every set() for as long as the returned token is kept.
    std::shared_ptr<void> subscribe(Observer observer) const {
        auto token = std::make_shared<Observer>(std::move(observer));
        state_->observers.push_back(token);
        return token;
    }

private:
    struct State {
        T value{};
        std::vector<std::weak_ptr<Observer>> observers;
    };
    std::shared_ptr<State> state_;
};

using StringVar = Var<std::string>;
using BoolVar = Var<bool>;

class Widget {
public:
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;
    virtual ~Widget();

    HWND hwnd() const { return hwnd_; }
    Frame* parent() const { return parent_; }
    // The top-level window the widget is in (itself for a window).
    virtual Window* window() const;
    Watch watch() const { return Watch(alive_); }
    static Widget* from(HWND hwnd);

    // How the widget sits in its container; returns the widget, for chaining at the call site.
    Widget* place(const layout::Place& place);
    layout::Node& node() { return node_; }
    // Where the layout put it, in its window's client coordinates (device pixels).
    const layout::Rect& rect() const { return node_.rect; }

    // A hidden widget takes no room (its container closes up) and keeps its place in the order.
    void set_visible(bool visible);
    bool visible() const { return !node_.hidden; }
    void set_enabled(bool enabled);
    bool enabled() const;

    // The keyboard focus: on the widget itself, or on a native control inside it (an entry's edit).
    void focus();
    bool has_focus() const;
    // Whether it draws its focus ring: focused, in a window that shows focus cues (hidden there until
    // the keyboard is used in it, unless the system is set to show them always).
    bool shows_focus_cue() const;

    void destroy();

    // Named marks, for finding a widget among its siblings again.
    void mark(std::string name) { marks_.push_back(std::move(name)); }
    bool has_mark(std::string_view name) const;

    int dpi() const;
    // The colour behind the widget's content.
    virtual Color background() const;

protected:
    Widget() = default;

    // Makes the widget's window: our own class, or a native control that we subclass.
    void create_own(Frame* parent, DWORD style = 0, DWORD ex_style = 0);
    void create_native(Frame* parent, const wchar_t* window_class, DWORD style, DWORD ex_style = 0,
                       const wchar_t* text = L"");
    // For top-level windows, which have no container.
    void create_top_level(HWND owner, const std::wstring& title, DWORD style, DWORD ex_style);

    virtual LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp);
    virtual std::optional<LRESULT> on_reflected(UINT, WPARAM, LPARAM) { return std::nullopt; }
    LRESULT default_proc(UINT msg, WPARAM wp, LPARAM lp);

    // Own classes: draws the content into a buffer that is already filled with background().
    virtual void paint(HDC, const RECT&) {}
    // A leaf's content size at the scale (the node's inner margin comes on top).
    virtual layout::Size content_size(const layout::Scale&) { return {}; }
    // After every layout of the window: the widget has its rectangle and its window's DPI.
    virtual void laid_out() {}

    void invalidate();
    // The window lays itself out again (its size follows its content).
    void request_layout();
    // Leaves measure themselves through content_size().
    void measure_as_leaf();

    layout::Node node_;

private:
    friend class Frame;
    friend class Window;
    static LRESULT CALLBACK own_proc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK native_proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    LRESULT dispatch(UINT msg, WPARAM wp, LPARAM lp);
    void attach(HWND hwnd);
    void paint_buffered();

    // Throws WindowError when Windows gave no handle.
    void check_created(HWND hwnd, const std::string& what);
    // Before the widget is disabled, hidden or destroyed: a focus inside it goes to the next control.
    void give_up_focus();

    HWND hwnd_ = nullptr;
    Frame* parent_ = nullptr;
    bool native_ = false;
    // Until its handle exists the widget is not the handle's to delete: a window whose creation
    // fails is destroyed inside CreateWindowEx, while its constructor still runs.
    bool owned_by_handle_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::vector<std::string> marks_;
};

// A container: a plain area in its background colour that stacks its children.
class Frame : public Widget {
public:
    struct CreateArgs {
        Color bg = WINDOW_BG;
        layout::Axis axis = layout::Axis::column;
        layout::Edges pad{};
        std::optional<int> width{}, height{};  // fixed outer size, pixels at 96 DPI
        layout::Place place{};
    };
    static Frame* create(Frame* parent, const CreateArgs& args);

    const std::vector<Widget*>& children() const { return children_; }
    // Moves a child to just before another in the stacking order.
    void move_before(Widget* child, Widget* before);
    Color background() const override { return bg_; }
    void set_background(Color bg);

protected:
    Frame() = default;
    void init(const CreateArgs& args);

private:
    friend class Widget;
    friend class Window;
    Color bg_ = WINDOW_BG;
    std::vector<Widget*> children_;
};

// A top-level window: not resizable, its size follows its content, a dark title bar where Windows
// has one. Subclasses build their content in their constructor and then show().
//
// The keyboard works as in every Windows dialog: Tab and Shift+Tab go through the controls in the
// order they were made, the window opens with the focus on the first of them and gets it back where
// it was when it is activated again (after a message box or a file dialog, say); Enter presses the
// focused button, or else the default button; Escape runs on_escape.
class Window : public Frame {
public:
    struct CreateArgs {
        std::string title{};
        Window* owner = nullptr;  // shown above it, destroyed with it
        Color bg = WINDOW_BG;
        layout::Edges pad{};
        bool quit_when_destroyed = false;  // the application's main window
    };
    explicit Window(const CreateArgs& args);

    Window* window() const override { return const_cast<Window*>(this); }
    Window* owner() const { return owner_; }

    std::string title() const;
    void set_title(const std::string& title);

    // Lays out, then shows (centred on the screen the first time unless moved before).
    void show();
    void hide();
    bool shown() const;
    // The outer top-left corner on the screen.
    POINT position() const;
    void move_to(POINT outer_top_left);

    // Lays the content out again and sizes the window to it.
    void relayout();

    // The close box; without a handler it destroys the window.
    std::function<void()> on_close;
    // Escape, wherever the focus is in the window (but in an open drop-down list); none: nothing.
    std::function<void()> on_escape;

    // The button that Enter presses while the focus is not on another button; it shows that it is.
    // Null for none; a disabled or hidden default button is not pressed.
    void set_default_button(Button* button);
    Button* default_button() const;
    // The focus on the first control that takes it (in Tab order), or on the window when none does.
    void focus_first();
    // An id for a new control, unique in the window.
    int take_control_id();
    // Whether the program ends when this window goes: a main window that hands over to another
    // stops being one.
    void set_quit_when_destroyed(bool quit) { quit_when_destroyed_ = quit; }

    // Files and folders dropped on the window (from Explorer, say), as full paths; the window takes
    // drops from the time this is called.
    void accept_drops(std::function<void(const std::vector<std::string>& paths)> on_drop);

    // While set, the pointer over the window and every widget in it is Windows' pointer for work in
    // the background (an arrow with an hourglass): the window goes on answering meanwhile.
    void set_busy_pointer(bool busy);
    bool busy_pointer() const { return busy_pointer_; }

protected:
    LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void apply_layout(Frame& frame);
    void restore_focus();
    Window* owner_ = nullptr;
    Button* default_ = nullptr;
    Watch default_alive_;
    HWND saved_focus_ = nullptr;  // where the focus was when the window was last deactivated
    int next_control_id_ = 100;
    bool quit_when_destroyed_ = false;
    bool placed_ = false;
    std::function<void(const std::vector<std::string>&)> on_drop_;
    bool laid_out_ = false;
    bool busy_pointer_ = false;
    // UISF_ flags: as Windows opens a window from the mouse, cues hidden until a key asks for them.
    WORD ui_state_ = UISF_HIDEFOCUS | UISF_HIDEACCEL;

    friend class Widget;
};

}  // namespace toolkit
