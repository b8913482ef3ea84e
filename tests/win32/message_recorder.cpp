#include "message_recorder.h"

#include "win32_host.h"

#include <cstdio>
#include <set>

namespace test {

namespace {
RecordingDialog *current = nullptr;

std::string Describe(int who, UINT message, WPARAM wParam, LPARAM lParam, const char *how) {
    char line[160];
    std::snprintf(line, sizeof line, "  who %d msg 0x%04X wParam 0x%llX lParam 0x%llX %s\n", who,
                  message, static_cast<unsigned long long>(wParam),
                  static_cast<unsigned long long>(lParam), how);
    return line;
}

bool Matches(const Expected &e, const Logged &l) {
    if (e.who != l.who || e.message != l.message)
        return false;
    if ((e.flags & kWparam) && e.wParam != l.wParam)
        return false;
    if ((e.flags & kLparam) && e.lParam != l.lParam)
        return false;
    if ((e.flags & kSent) && l.posted)
        return false;
    if ((e.flags & kPosted) && !l.posted)
        return false;
    return true;
}
} // namespace

RecordingDialog::RecordingDialog() {
    current = this;
}
RecordingDialog::~RecordingDialog() {
    if (current == this)
        current = nullptr;
}

INT_PTR RecordingDialog::Run(LPCDLGTEMPLATEW dialogTemplate, LPARAM initParam) {
    current = this;
    return DialogBoxIndirectParamW(nullptr, dialogTemplate, nullptr, DialogProc, initParam);
}

void RecordingDialog::PumpScript() {
    host::QueueCall([this] {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0)) {
            dispatching_ = msg;
            dispatchPending_ = true;
            if (!hwnd || !IsWindow(hwnd) || !IsDialogMessageW(hwnd, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            dispatchPending_ = false;
        }
        PostQuitMessage(int(msg.wParam));
    });
}

int RecordingDialog::Who(HWND h) const {
    if (h == hwnd)
        return kDialog;
    HWND parent = GetParent(h);
    if (parent && parent != hwnd)
        return ComboEdit(GetDlgCtrlID(parent));
    return GetDlgCtrlID(h);
}

void RecordingDialog::Log(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    // The first delivery of the message the loop is dispatching is the
    // posted one; anything it causes is sent.
    bool posted = dispatchPending_ && dispatching_.hwnd == h && dispatching_.message == message &&
                  dispatching_.wParam == wParam && dispatching_.lParam == lParam;
    if (posted)
        dispatchPending_ = false;
    log.push_back(Logged{Who(h), message, wParam, lParam, posted});
}

void RecordingDialog::Subclass(HWND h) {
    auto old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ControlProc)));
    oldProcs_[h] = old;
}

INT_PTR CALLBACK RecordingDialog::DialogProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    RecordingDialog *self = current;
    if (!self->hwnd)
        self->hwnd = h;
    self->Log(h, message, wParam, lParam);
    if (message == WM_INITDIALOG) {
        // Every control, and the edit part of each combo box (id 1001).
        for (int id : self->controlIds) {
            if (HWND c = GetDlgItem(h, id)) {
                if (HWND edit = GetDlgItem(c, 1001))
                    self->Subclass(edit);
                self->Subclass(c);
            }
        }
    }
    if (self->onMessage) {
        if (INT_PTR r = self->onMessage(h, message, wParam, lParam))
            return r;
    }
    if (message == WM_INITDIALOG)
        return self->initDialogResult;
    if (message == WM_COMMAND && self->endOnOkCancel &&
        (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(h, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

LRESULT CALLBACK RecordingDialog::ControlProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    RecordingDialog *self = current;
    WNDPROC old = self->oldProcs_[h];
    self->Log(h, message, wParam, lParam);
    return CallWindowProcW(old, h, message, wParam, lParam);
}

Ignored operator|(Ignored a, const Ignored &b) {
    a.messages.insert(b.messages.begin(), b.messages.end());
    a.notifications.insert(b.notifications.begin(), b.notifications.end());
    return a;
}

const Ignored kPainting{{WM_NCPAINT, WM_ERASEBKGND, WM_PAINT, WM_CTLCOLORMSGBOX, WM_CTLCOLOREDIT,
                         WM_CTLCOLORLISTBOX, WM_CTLCOLORBTN, WM_CTLCOLORDLG, WM_CTLCOLORSCROLLBAR,
                         WM_CTLCOLORSTATIC},
                        {}};
const Ignored kQueries{{WM_GETDLGCODE, WM_GETTEXT, WM_GETTEXTLENGTH, CB_GETDROPPEDSTATE}, {}};
// A focus change also tells the input method (WM_IME_SETCONTEXT,
// WM_IME_NOTIFY), which this window system has none of.
const Ignored kFocusNotifications{
    {WM_IME_SETCONTEXT, WM_IME_NOTIFY},
    {EN_SETFOCUS, EN_KILLFOCUS, EN_UPDATE, CBN_SETFOCUS, CBN_KILLFOCUS}};
const Ignored kMenuLoop{{WM_ENTERMENULOOP, WM_EXITMENULOOP, WM_INITMENU, WM_MENUSELECT, WM_MENUCHAR,
                         CB_SHOWDROPDOWN, WM_CAPTURECHANGED, WM_SETCURSOR},
                        {}};
const Ignored kLifetime{{WM_SETFONT, WM_INITDIALOG, WM_DESTROY, WM_NCDESTROY}, {}};
const Ignored kActivation{{WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_ACTIVATEAPP,
                           WM_NCACTIVATE, WM_ACTIVATE, WM_GETICON, WM_QUERYNEWPALETTE,
                           WM_IME_SELECT},
                          {}};
const Ignored kFocusChanges{{WM_SETFOCUS, WM_KILLFOCUS}, {}};
const Ignored kInput{
    {WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_CAPTURECHANGED}, {}};
const Ignored kControlState{{EM_SETSEL, BM_SETSTATE, BM_SETSTYLE, DM_GETDEFID, DM_SETDEFID}, {}};
const Ignored kTextNotifications{{}, {EN_CHANGE}};
const Ignored kCommands{{WM_COMMAND}, {}};
const Ignored kAroundTheSteps = kPainting | kQueries | kLifetime | kActivation | kFocusChanges |
                                kInput | kControlState | kTextNotifications | kFocusNotifications |
                                kCommands;

std::string CompareSequence(const std::vector<Logged> &log, const std::vector<Expected> &expected,
                            const Ignored &ignored) {
    std::set<UINT> named;
    for (const Expected &e : expected)
        named.insert(e.message);
    auto isIgnored = [&](const Logged &l) {
        if (l.message == WM_COMMAND && l.lParam != 0 &&
            ignored.notifications.count(HIWORD(l.wParam)))
            return true;
        return !named.count(l.message) && ignored.messages.count(l.message);
    };
    size_t next = 0;
    bool ok = true;
    for (const Logged &l : log) {
        // The next entry that matches, past optional ones only.
        size_t k = next;
        while (k < expected.size() && !Matches(expected[k], l) && (expected[k].flags & kOptional))
            ++k;
        if (k < expected.size() && Matches(expected[k], l)) {
            next = k + 1;
            continue;
        }
        if (isIgnored(l))
            continue;
        ok = false;
        break;
    }
    for (; ok && next < expected.size(); ++next)
        ok = (expected[next].flags & kOptional) != 0;
    if (ok)
        return "";
    std::string out = "expected:\n";
    for (const Expected &e : expected)
        out += Describe(e.who, e.message, e.wParam, e.lParam,
                        e.flags & kOptional ? "optional" : (e.flags & kPosted ? "posted" : ""));
    out += "received:\n";
    for (const Logged &l : log)
        out += Describe(l.who, l.message, l.wParam, l.lParam,
                        isIgnored(l) ? "ignored"
                        : l.posted   ? "posted"
                                     : "sent");
    return out;
}

} // namespace test
