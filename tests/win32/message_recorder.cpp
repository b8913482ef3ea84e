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

// Edit and combo box focus notifications and EN_UPDATE come with many
// actions; a sequence sees them only when it names them.
bool IsFocusOrUpdateNotification(const Logged &l) {
    if (l.message != WM_COMMAND || l.lParam == 0)
        return false;
    switch (HIWORD(l.wParam)) {
    case EN_SETFOCUS:
    case EN_KILLFOCUS:
    case EN_UPDATE:
    case CBN_SETFOCUS:
    case CBN_KILLFOCUS:
        return true;
    default:
        return false;
    }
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

std::string CompareSequence(const std::vector<Logged> &log, const std::vector<Expected> &expected) {
    std::set<UINT> watched;
    std::set<WPARAM> commands;
    for (const Expected &e : expected) {
        watched.insert(e.message);
        if (e.message == WM_COMMAND)
            commands.insert(e.wParam);
    }
    std::vector<Logged> seen;
    for (const Logged &l : log)
        if (watched.count(l.message) &&
            !(IsFocusOrUpdateNotification(l) && !commands.count(l.wParam)))
            seen.push_back(l);
    size_t i = 0, j = 0;
    bool ok = true;
    while (i < expected.size()) {
        if (j < seen.size() && Matches(expected[i], seen[j])) {
            ++i;
            ++j;
        } else if (expected[i].flags & kOptional) {
            ++i;
        } else {
            ok = false;
            break;
        }
    }
    if (ok && j == seen.size())
        return "";
    std::string out = "expected:\n";
    for (const Expected &e : expected)
        out += Describe(e.who, e.message, e.wParam, e.lParam,
                        e.flags & kOptional ? "optional" : (e.flags & kPosted ? "posted" : ""));
    out += "received:\n";
    for (const Logged &l : seen)
        out += Describe(l.who, l.message, l.wParam, l.lParam, l.posted ? "posted" : "sent");
    return out;
}

} // namespace test
