/*
 * Ties C++ widget objects to Win32 handles and lays them out inside a top-level window. A window
 * property leads from a handle to its object; own_proc and native_proc pass messages to
 * dispatch(), which routes wheel, pointer and child notifications before on_message() and finally
 * the default procedure. Once created, an object belongs to its handle and is deleted on
 * WM_NCDESTROY, so nothing may use it after destroy(). Widgets join their parent's child list and
 * layout tree when created, but get size and visibility only from relayout(), which show() runs
 * first. From then on request_layout() arranges the whole window again at once.
 */
#include "toolkit/widget.h"

#include <dwmapi.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>

#include "toolkit/button.h"
#include "toolkit/dpi.h"
#include "toolkit/event_loop.h"
#include "toolkit/paint.h"
#include "toolkit/text.h"

namespace toolkit {

namespace {

constexpr const wchar_t* WIDGET_CLASS = L"BrisvaleWidget";
constexpr const wchar_t* WINDOW_CLASS = L"BrisvaleWindow";
// Under this property a handle keeps the address of its object; Widget::from() reads it, attach()
// sets it.
constexpr const wchar_t* WIDGET_PROP = L"Brisvale.Widget";
constexpr UINT_PTR SUBCLASS_ID = 0xB415;

HINSTANCE instance() {
    return GetModuleHandleW(nullptr);
}

// Messages that Windows sends to a parent about a child control. dispatch() offers them to the
// child's object first, so a control can handle its own notifications.
bool is_reflected(UINT msg) {
    switch (msg) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
        case WM_HSCROLL:
        case WM_VSCROLL:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORSCROLLBAR:
            return true;
        default:
            return false;
    }
}

// Null means the message came from no child: a menu's WM_COMMAND has no handle in lp, nor has
// WM_VSCROLL from a window's own scroll bar, so TextView gets the latter in its on_message().
HWND reflected_source(HWND self, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COMMAND:
        case WM_HSCROLL:
        case WM_VSCROLL:
            return reinterpret_cast<HWND>(lp);
        case WM_NOTIFY:
            return reinterpret_cast<const NMHDR*>(lp)->hwndFrom;
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
            return item->CtlType == ODT_MENU ? nullptr : item->hwndItem;
        }
        case WM_MEASUREITEM: {
            const auto* item = reinterpret_cast<const MEASUREITEMSTRUCT*>(lp);
            // WM_MEASUREITEM carries only the control's id, so the handle is looked up by it.
            return item->CtlType == ODT_MENU ? nullptr : GetDlgItem(self, static_cast<int>(wp));
        }
        default:
            return reinterpret_cast<HWND>(lp);  // WM_CTLCOLOR*
    }
}

}  // namespace

// ---- Widget ----------------------------------------------------------------------------------------

Widget::~Widget() {
    // Leaves the parent's list, or apply_layout() would walk over a deleted child. Windows
    // destroys child windows before their parent gets WM_NCDESTROY, so the parent object still
    // exists here.
    if (parent_) std::erase(parent_->children_, this);
}

// Null for a null handle and for windows that are not widgets, such as the inner edit field of a
// native control.
Widget* Widget::from(HWND hwnd) {
    return hwnd ? static_cast<Widget*>(GetPropW(hwnd, WIDGET_PROP)) : nullptr;
}

Window* Widget::window() const {
    return parent_ ? parent_->window() : nullptr;
}

Widget* Widget::place(const layout::Place& place) {
    node_.place = place;
    request_layout();
    return this;
}

void Widget::set_visible(bool visible) {
    if (node_.hidden == !visible) return;
    node_.hidden = !visible;
    // The focus moves on while the handle is still visible. Showing again needs no ShowWindow()
    // here: apply_layout() does it once the widget has its new place.
    if (!visible) give_up_focus();
    if (!visible && hwnd_) ShowWindow(hwnd_, SW_HIDE);
    request_layout();
}

void Widget::set_enabled(bool enabled) {
    if (!enabled) give_up_focus();
    if (hwnd_) EnableWindow(hwnd_, enabled);
    invalidate();
}

bool Widget::enabled() const {
    return hwnd_ && IsWindowEnabled(hwnd_);
}

void Widget::focus() {
    if (hwnd_) SetFocus(hwnd_);
}

bool Widget::has_focus() const {
    const HWND focus = GetFocus();
    // A child window counts too, as native controls such as combo boxes may hold the focus in an
    // inner window.
    return hwnd_ && focus && (focus == hwnd_ || IsChild(hwnd_, focus));
}

bool Widget::shows_focus_cue() const {
    if (!hwnd_ || GetFocus() != hwnd_) return false;
    const HWND root = GetAncestor(hwnd_, GA_ROOT);
    // The root window answers from its ui_state_, so all widgets in it agree on whether cues show.
    return !(SendMessageW(root ? root : hwnd_, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS);
}

// Windows would leave the focus on a disabled or hidden control, where no key reaches anything.
void Widget::give_up_focus() {
    Window* top = window();
    if (!top || top == this || !has_focus()) return;
    // If no other tab stop exists, the search comes back to this widget or finds nothing; the
    // window itself then takes the focus.
    const HWND next = GetNextDlgTabItem(top->hwnd(), hwnd_, FALSE);
    if (next && next != hwnd_ && !IsChild(hwnd_, next)) {
        SetFocus(next);
    } else {
        SetFocus(top->hwnd());
    }
}

void Widget::destroy() {
    if (parent_) give_up_focus();
    // The object is normally deleted before this call returns, so no member may be touched after
    // it.
    if (hwnd_) DestroyWindow(hwnd_);
}

bool Widget::has_mark(std::string_view name) const {
    return std::find(marks_.begin(), marks_.end(), name) != marks_.end();
}

int Widget::dpi() const {
    const Window* top = window();
    return dpi_for(top ? top->hwnd() : hwnd_);
}

Color Widget::background() const {
    return parent_ ? parent_->background() : Color(WINDOW_BG);
}

void Widget::invalidate() {
    // No erasing is asked for, since paint_buffered() fills the background itself.
    if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void Widget::request_layout() {
    Window* top = window();
    // Before the first relayout() this does nothing, so building a window control by control does
    // not arrange it each time.
    if (top && top->laid_out_) top->relayout();
}

void Widget::measure_as_leaf() {
    // The function holds `this`; the node is a member of the same widget.
    node_.measure = [this](const layout::Scale& scale) { return content_size(scale); };
}

void Widget::attach(HWND hwnd) {
    hwnd_ = hwnd;
    SetPropW(hwnd, WIDGET_PROP, this);
}

// Only success hands the object to its handle. If creation fails after WM_NCCREATE, Windows sends
// WM_NCDESTROY with the flag still false, so the object is not deleted there and the delete below
// is the only one.
void Widget::check_created(HWND hwnd, const std::string& what) {
    if (hwnd) {
        owned_by_handle_ = true;
        return;
    }
    // Read before any other call can overwrite it.
    const DWORD code = GetLastError();
    const std::string message =
        "Cannot create " + what + ": " + (code ? system_message(code) : "Windows gave no reason.");
    // A control is made by its create(), whose caller never sees it; a window is its constructor's.
    if (parent_) delete this;
    throw WindowError(message);
}

// Every control has an id of its own in its window: the dialog manager names the default button
// by its id, and WM_MEASUREITEM names a native child by it.
int Window::take_control_id() {
    // WM_COMMAND carries an id in 16 bits, so after 65535 numbering starts again at 100, clear of
    // IDOK (1) and IDCANCEL (2).
    if (next_control_id_ > 0xFFFF) next_control_id_ = 100;
    return next_control_id_++;
}

namespace {

HMENU control_id(Frame* parent) {
    Window* top = parent->window();
    // For a child window, CreateWindowExW takes the id in its menu parameter.
    return reinterpret_cast<HMENU>(static_cast<INT_PTR>(top ? top->take_control_id() : 0));
}

}  // namespace

// Joins the parent before the handle exists, so that window() and background() work for messages
// sent during creation. Size 0 and no WS_VISIBLE: the first layout places and shows it. `this`
// travels as the creation parameter, which own_proc picks up.
void Widget::create_own(Frame* parent, DWORD style, DWORD ex_style) {
    parent_ = parent;
    parent->children_.push_back(this);
    parent->node_.add(node_);
    check_created(CreateWindowExW(ex_style, WIDGET_CLASS, L"", WS_CHILD | WS_CLIPSIBLINGS | style, 0, 0, 0, 0,
                                  parent->hwnd(), control_id(parent), instance(), this),
                  "a control");
}

void Widget::create_native(Frame* parent, const wchar_t* window_class, DWORD style, DWORD ex_style,
                           const wchar_t* text) {
    parent_ = parent;
    parent->children_.push_back(this);
    parent->node_.add(node_);
    native_ = true;
    // The window class belongs to someone else, so it gets no creation parameter. Object and
    // subclass are attached afterwards; messages sent during creation go to the control alone.
    HWND hwnd = CreateWindowExW(ex_style, window_class, text, WS_CHILD | WS_CLIPSIBLINGS | style, 0, 0, 0, 0,
                                parent->hwnd(), control_id(parent), instance(), nullptr);
    check_created(hwnd, "a control");
    attach(hwnd);
    SetWindowSubclass(hwnd, native_proc, SUBCLASS_ID, reinterpret_cast<DWORD_PTR>(this));
}

// No parent is set, so check_created() only throws on failure and the language cleans up the
// unfinished object. The size stays 0 by 0 until relayout().
void Widget::create_top_level(HWND owner, const std::wstring& title, DWORD style, DWORD ex_style) {
    check_created(CreateWindowExW(ex_style, WINDOW_CLASS, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  0, 0, owner, nullptr, instance(), this),
                  "the window \u201c" + narrow(title) + "\u201d");
}

LRESULT Widget::default_proc(UINT msg, WPARAM wp, LPARAM lp) {
    // For a native control the chain goes on to the procedure it had before it was subclassed,
    // which does its drawing and editing.
    return native_ ? DefSubclassProc(hwnd_, msg, wp, lp) : DefWindowProcW(hwnd_, msg, wp, lp);
}

LRESULT Widget::on_message(UINT msg, WPARAM wp, LPARAM lp) {
    // Native controls paint themselves; the steps below are only for widgets drawn by paint().
    if (!native_) {
        switch (msg) {
            case WM_ERASEBKGND:
                return 1;  // WM_PAINT fills everything, from a buffer
            case WM_PAINT:
                paint_buffered();
                return 0;
            case WM_SETFOCUS:
            case WM_KILLFOCUS:
            case WM_ENABLE:
            case WM_UPDATEUISTATE:
                // What we paint shows focus, whether focus cues show, and the enabled state.
                invalidate();
                break;
            // Draws into the caller's device context, without BeginPaint() or buffer.
            case WM_PRINTCLIENT: {
                RECT client;
                GetClientRect(hwnd_, &client);
                HDC dc = reinterpret_cast<HDC>(wp);
                FillRect(dc, &client, brush_for(background()));
                paint(dc, client);
                return 0;
            }
            default:
                break;
        }
    }
    return default_proc(msg, wp, lp);
}

// Draws the whole client area off screen and copies it over in one go, so no half-drawn state
// shows.
void Widget::paint_buffered() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    RECT client;
    GetClientRect(hwnd_, &client);
    // A bitmap needs at least one pixel each way, even when the widget has no size.
    const int w = std::max<int>(1, client.right), h = std::max<int>(1, client.bottom);
    HDC buffer = CreateCompatibleDC(dc);
    // Made to match the window's context, not the buffer's: a new memory context holds a
    // monochrome bitmap, and a match to it would lose the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ old = SelectObject(buffer, bitmap);
    FillRect(buffer, &client, brush_for(background()));
    paint(buffer, client);
    BitBlt(dc, 0, 0, w, h, buffer, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while it is selected, so the old one goes back first.
    SelectObject(buffer, old);
    DeleteObject(bitmap);
    DeleteDC(buffer);
    EndPaint(hwnd_, &ps);
}

LRESULT Widget::dispatch(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_MOUSEWHEEL) {
        // The wheel turns what is under the pointer, as on Windows 10 and later, wherever the focus
        // is (Windows gives the focused window the message first; Wine gives it only that one).
        static bool routing = false;
        const POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        HWND under = WindowFromPoint(at);
        // The flag is true while the message is being passed on, so the receiver handles it itself
        // instead of routing it again. Windows of another top-level window, and handles without a
        // widget, are left alone.
        if (!routing && under && under != hwnd_ && from(under) &&
            GetAncestor(under, GA_ROOT) == GetAncestor(hwnd_, GA_ROOT)) {
            routing = true;
            SendMessageW(under, msg, wp, lp);
            routing = false;
            return 0;
        }
    }
    if (msg == WM_SETCURSOR && LOWORD(lp) == HTCLIENT) {
        // Before the widget's own pointer (a button's hand, say).
        const Window* top = window();
        // TRUE ends the handling, so neither the widget nor its parents set another pointer.
        // Outside the client area the borders keep theirs.
        if (top && top->busy_pointer_) {
            SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
            return TRUE;
        }
    }
    if (is_reflected(msg)) {
        Widget* source = from(reflected_source(hwnd_, msg, wp, lp));
        if (source && source != this) {
            // An empty result means the child did not want the message; it then goes on to this
            // widget's on_message().
            if (auto result = source->on_reflected(msg, wp, lp)) return *result;
        }
    }
    return on_message(msg, wp, lp);
}

LRESULT CALLBACK Widget::own_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Widget* self = from(hwnd);
    // The first message that brings the creation parameter. What comes before it, as
    // WM_GETMINMAXINFO can, finds no object and gets the default handling.
    if (!self && msg == WM_NCCREATE) {
        self = static_cast<Widget*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->attach(hwnd);
    }
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    // The last message a handle gets. The property goes and hwnd_ is cleared before the delete, so
    // destructors find no dying handle; the result is kept in a local, as `self` is gone by then.
    if (msg == WM_NCDESTROY) {
        const LRESULT result = DefWindowProcW(hwnd, msg, wp, lp);
        RemovePropW(hwnd, WIDGET_PROP);
        self->hwnd_ = nullptr;
        if (self->owned_by_handle_) delete self;
        return result;
    }
    return guarded([&] { return self->dispatch(msg, wp, lp); });
}

LRESULT CALLBACK Widget::native_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    // The pointer comes with the subclass data set in create_native(), so no property lookup is
    // needed.
    auto* self = reinterpret_cast<Widget*>(data);
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, native_proc, SUBCLASS_ID);
        RemovePropW(hwnd, WIDGET_PROP);
        const LRESULT result = DefSubclassProc(hwnd, msg, wp, lp);
        self->hwnd_ = nullptr;
        if (self->owned_by_handle_) delete self;
        return result;
    }
    return guarded([&] { return self->dispatch(msg, wp, lp); });
}

// ---- Frame -----------------------------------------------------------------------------------------

Frame* Frame::create(Frame* parent, const CreateArgs& args) {
    auto* frame = new Frame();
    frame->init(args);
    // WS_EX_CONTROLPARENT lets the dialog manager step into the frame for Tab; WS_CLIPCHILDREN
    // keeps the frame's painting off its children.
    frame->create_own(parent, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT);
    return frame;
}

void Frame::init(const CreateArgs& args) {
    bg_ = args.bg;
    node_.axis = args.axis;
    node_.pad = args.pad;
    node_.width = args.width;
    node_.height = args.height;
    node_.place = args.place;
}

// In A, B, C, moving C before A gives C, A, B. If `before` is null or no child of this frame, the
// child goes to the end. It must already belong to this frame.
void Frame::move_before(Widget* child, Widget* before) {
    auto& list = children_;
    std::erase(list, child);
    list.insert(std::find(list.begin(), list.end(), before), child);
    // The nodes follow the same order.
    std::vector<Widget*> order = list;
    for (Widget* w : order) node_.remove(w->node_);
    for (Widget* w : order) node_.add(w->node_);
    request_layout();
}

void Frame::set_background(Color bg) {
    bg_ = bg;
    invalidate();
}

// ---- Window ----------------------------------------------------------------------------------------

namespace {

// There is no sizing border or maximize box: the size comes from the layout. relayout() needs the
// same two constants to work out the outer size.
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD WINDOW_EX_STYLE = WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;

// Registers both classes once per process. They share the procedure; the icons are set only after
// the widget class is registered, so only the window class has them.
void register_widget_classes(WNDPROC proc) {
    static bool done = false;
    if (done) return;
    done = true;
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = proc;
    cls.hInstance = instance();
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.lpszClassName = WIDGET_CLASS;
    RegisterClassExW(&cls);
    cls.lpszClassName = WINDOW_CLASS;
    // The program icon from the executable's resources (id 1), when it has one.
    cls.hIcon = LoadIconW(instance(), MAKEINTRESOURCEW(1));
    cls.hIconSm =
        static_cast<HICON>(LoadImageW(instance(), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    RegisterClassExW(&cls);
}

}  // namespace

Window::Window(const CreateArgs& args) : owner_(args.owner), quit_when_destroyed_(args.quit_when_destroyed) {
    register_widget_classes(own_proc);
    init({.bg = args.bg, .pad = args.pad});
    // Messages sent during creation reach Window's own overrides, not those of a derived class,
    // whose constructor has not run yet.
    create_top_level(owner_ ? owner_->hwnd() : nullptr, widen(args.title), WINDOW_STYLE, WINDOW_EX_STYLE);
    // A dark title bar where Windows offers one; older builds take the attribute's earlier number.
    const BOOL dark = TRUE;
    if (FAILED(DwmSetWindowAttribute(hwnd(), DWM_DARK_MODE_ATTRIBUTE, &dark, sizeof dark)))
        DwmSetWindowAttribute(hwnd(), DWM_DARK_MODE_ATTRIBUTE_OLD, &dark, sizeof dark);
}

std::string Window::title() const {
    wchar_t text[512];
    const int n = GetWindowTextW(hwnd(), text, 512);
    // Only the n characters copied are used; a title longer than 511 is cut by the buffer.
    return narrow(std::wstring_view(text, n));
}

void Window::set_title(const std::string& title) {
    SetWindowTextW(hwnd(), widen(title).c_str());
}

void Window::show() {
    // First, because centring needs the final outer size.
    relayout();
    if (!placed_) {
        // Centred on the work area of the monitor the window is on.
        RECT outer;
        GetWindowRect(hwnd(), &outer);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(hwnd(), MONITOR_DEFAULTTOPRIMARY), &monitor);
        const RECT& work = monitor.rcWork;
        // On a work area 1920 wide, a window of 800 starts at (1920 - 800) / 2 = 560. The max with
        // 0 keeps the top left corner on screen when the window is larger. move_to() sets placed_,
        // so a later show() leaves the window where it is.
        move_to({work.left + std::max<LONG>(0, (work.right - work.left - (outer.right - outer.left)) / 2),
                 work.top + std::max<LONG>(0, (work.bottom - work.top - (outer.bottom - outer.top)) / 2)});
    }
    ShowWindow(hwnd(), SW_SHOW);
    // Activation puts the focus back (WM_ACTIVATE); a window shown without it still starts at its
    // first control.
    if (GetActiveWindow() == hwnd() && !has_focus()) restore_focus();
    UpdateWindow(hwnd());
}

void Window::hide() {
    ShowWindow(hwnd(), SW_HIDE);
}

bool Window::shown() const {
    return IsWindowVisible(hwnd());
}

POINT Window::position() const {
    RECT outer;
    GetWindowRect(hwnd(), &outer);
    return {outer.left, outer.top};
}

void Window::move_to(POINT p) {
    placed_ = true;
    SetWindowPos(hwnd(), nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Arranges the node tree at the window's DPI, moves the child handles and then fits the window
// around the result. A laid_out() override must not call request_layout(): that would come
// straight back here.
void Window::relayout() {
    laid_out_ = true;
    const int window_dpi = dpi_for(hwnd());
    const layout::Size size = layout::arrange(node_, {window_dpi});
    apply_layout(*this);
    const SIZE outer = outer_size(size.width, size.height, WINDOW_STYLE, WINDOW_EX_STYLE, window_dpi);
    RECT now;
    GetWindowRect(hwnd(), &now);
    if (now.right - now.left != outer.cx || now.bottom - now.top != outer.cy)
        SetWindowPos(hwnd(), nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(hwnd(), nullptr, FALSE);
}

// Layout rectangles share one coordinate system while a child handle is placed relative to its
// parent, so the frame's origin is subtracted: a child at 32 in a frame at 20 goes to 12. A hidden
// frame is skipped with all it contains.
void Window::apply_layout(Frame& frame) {
    const layout::Rect& origin = frame.rect();
    for (Widget* child : frame.children_) {
        HWND hwnd = child->hwnd();
        if (child->node_.hidden) {
            ShowWindow(hwnd, SW_HIDE);
            continue;
        }
        const layout::Rect& r = child->rect();
        RECT now;
        GetWindowRect(hwnd, &now);
        MapWindowPoints(nullptr, frame.hwnd(), reinterpret_cast<POINT*>(&now), 2);
        // Moves that change nothing are skipped: no flicker, no needless repaint.
        if (now.left != r.x - origin.x || now.top != r.y - origin.y || now.right - now.left != r.width ||
            now.bottom - now.top != r.height) {
            SetWindowPos(hwnd, nullptr, r.x - origin.x, r.y - origin.y, r.width, r.height,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
        // Shown without being activated, and only after it was moved, so it does not flash at its
        // old place.
        if (!IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_SHOWNA);
        // After the move, because overrides such as TextView's read the new client area.
        child->laid_out();
        if (auto* inner = dynamic_cast<Frame*>(child)) apply_layout(*inner);
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

void Window::set_default_button(Button* button) {
    Button* before = default_button();
    default_ = button;
    // The watch tells whether the button still exists; default_button() asks it before handing out
    // the raw pointer.
    default_alive_ = button ? button->watch() : Watch();
    // Both show whether Enter presses them.
    for (Button* b : {before, button})
        if (b) InvalidateRect(b->hwnd(), nullptr, FALSE);
}

Button* Window::default_button() const {
    return default_alive_.alive() ? default_ : nullptr;
}

void Window::focus_first() {
    const HWND first = GetNextDlgTabItem(hwnd(), nullptr, FALSE);
    // Without any tab stop the window itself takes the focus, so keys still arrive somewhere.
    SetFocus(first && IsChild(hwnd(), first) ? first : hwnd());
}

void Window::restore_focus() {
    const HWND saved = saved_focus_;
    // The saved control may have been destroyed, hidden or disabled while another window was
    // active; the first control then takes over.
    if (saved && IsWindow(saved) && IsChild(hwnd(), saved) && IsWindowVisible(saved) && IsWindowEnabled(saved)) {
        SetFocus(saved);
    } else {
        focus_first();
    }
}

void Window::accept_drops(std::function<void(const std::vector<std::string>&)> on_drop) {
    on_drop_ = std::move(on_drop);
    DragAcceptFiles(hwnd(), TRUE);
    // An elevated program still takes drops from the user's Explorer, which runs unelevated.
    constexpr UINT WM_COPYGLOBALDATA = 0x0049;
    for (UINT msg : {UINT{WM_DROPFILES}, UINT{WM_COPYDATA}, WM_COPYGLOBALDATA})
        ChangeWindowMessageFilterEx(hwnd(), msg, MSGFLT_ALLOW, nullptr);
}

void Window::set_busy_pointer(bool busy) {
    // Set first: the WM_SETCURSOR sent below passes through dispatch(), which reads it. With the
    // flag cleared, the same message brings back the widget's own pointer.
    busy_pointer_ = busy;
    // The pointer changes now if it is over the window, not only once it moves.
    POINT at;
    if (!GetCursorPos(&at)) return;
    HWND under = WindowFromPoint(at);
    if (!under || GetAncestor(under, GA_ROOT) != hwnd()) return;
    const LRESULT hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
    SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(hit, WM_MOUSEMOVE));
}

LRESULT Window::on_message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_DROPFILES: {
            const auto drop = reinterpret_cast<HDROP>(wp);
            std::vector<std::string> paths;
            // The index 0xFFFFFFFF asks for the number of files.
            const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                // The length reported leaves out the terminating null, so the buffer has one more;
                // a path of 8 characters gets 9, and resize() cuts it back to the 8 copied.
                std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
                path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
                paths.push_back(narrow(path));
            }
            // The paths are copied by now, so the drop is released before the handler runs, even
            // if that throws.
            DragFinish(drop);
            if (on_drop_) on_drop_(paths);
            return 0;
        }
        case WM_CLOSE:
            // A handler replaces the closing: the window stays open unless it destroys it. After
            // destroy() the object may be gone, so the code returns without touching a member.
            if (on_close) {
                on_close();
            } else {
                destroy();
            }
            return 0;
        case WM_DESTROY:
            if (quit_when_destroyed_) PostQuitMessage(0);
            break;
        case WM_ACTIVATE:
            // As a dialog does: the focus is kept while another window (a message box, a file
            // dialog) is active, and given back when this one is again.
            if (LOWORD(wp) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                // Only a child is remembered. When the focus is on the window itself, the earlier
                // choice stays.
                if (focus && IsChild(hwnd(), focus)) saved_focus_ = focus;
                return 0;
            }
            // A nonzero high word means the window is minimized. Otherwise the message ends here,
            // as the default handling would put the focus on the window itself.
            if (!HIWORD(wp)) {
                restore_focus();
                return 0;
            }
            break;
        case WM_NEXTDLGCTL: {
            // The dialog manager's "move the focus" (arrow keys off a radio group, say): as a dialog.
            HWND target = nullptr;
            if (LOWORD(lp)) {
                target = reinterpret_cast<HWND>(wp);
            } else {
                const HWND focus = GetFocus();
                target = GetNextDlgTabItem(hwnd(), focus && IsChild(hwnd(), focus) ? focus : nullptr, wp != 0);
            }
            if (target && IsChild(hwnd(), target)) SetFocus(target);
            return 0;
        }
        // The window keeps its UI state itself: Wine's DefWindowProc keeps none and answers 0.
        case WM_CHANGEUISTATE: {
            // Works out the new state but does not store it: WM_UPDATEUISTATE does. Only changed
            // bits are sent. With state 3, clearing bit 1 gives 2; 2 & ~3 is 0, so UIS_CLEAR goes
            // out with 2 ^ 3 = 1.
            const WORD action = LOWORD(wp), flags = HIWORD(wp) & (UISF_HIDEFOCUS | UISF_HIDEACCEL);
            WORD state = ui_state_;
            if (action == UIS_SET || action == UIS_INITIALIZE) state |= flags;
            if (action == UIS_CLEAR) state &= ~flags;
            if (state != ui_state_)
                SendMessageW(hwnd(), WM_UPDATEUISTATE,
                             MAKEWPARAM(state & ~ui_state_ ? UIS_SET : UIS_CLEAR, state ^ ui_state_), 0);
            return 0;
        }
        case WM_UPDATEUISTATE: {
            const WORD flags = HIWORD(wp) & (UISF_HIDEFOCUS | UISF_HIDEACCEL);
            if (LOWORD(wp) == UIS_CLEAR) {
                ui_state_ &= ~flags;
            } else if (LOWORD(wp) == UIS_SET || LOWORD(wp) == UIS_INITIALIZE) {
                ui_state_ |= flags;
            }
            RedrawWindow(hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
            break;  // on to DefWindowProc, which tells native controls on Windows
        }
        case WM_QUERYUISTATE: {
            BOOL always = FALSE;
            SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &always, 0);
            // When the user has cues always on, nothing counts as hidden, whatever ui_state_
            // holds.
            return always ? 0 : ui_state_;
        }
        case WM_SETTINGCHANGE:
            if (wp == SPI_SETKEYBOARDCUES)
                RedrawWindow(hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
            break;
        case DM_GETDEFID: {
            const Button* button = default_button();
            // A hidden or disabled button is not offered, so Enter does not press it. The answer 0
            // means there is no default button.
            if (button && IsWindowVisible(button->hwnd()) && button->enabled())
                return MAKELRESULT(GetDlgCtrlID(button->hwnd()), DC_HASDEFID);
            return 0;
        }
        case WM_COMMAND:
            // What the dialog manager sends for Escape; a button's own click it sends to the button.
            if (LOWORD(wp) == IDCANCEL && !from(reinterpret_cast<HWND>(lp))) {
                if (on_escape) on_escape();
                return 0;
            }
            // Enter arrives with the id that DM_GETDEFID gave, and the button is found by that id.
            // Without a default button the dialog manager sends IDOK, which is left out here.
            if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) != IDOK) {
                if (Button* button = default_button(); button && GetDlgCtrlID(button->hwnd()) == LOWORD(wp)) {
                    button->click();
                    return 0;
                }
            }
            break;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lp);
            // Only the suggested position is taken; the size comes from relayout(), which measures
            // everything again at the new DPI.
            SetWindowPos(hwnd(), nullptr, suggested->left, suggested->top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            relayout();
            return 0;
        }
        default:
            break;
    }
    return Widget::on_message(msg, wp, lp);
}

}  // namespace toolkit
