// The message recorder: the dialog procedure and the window procedures of
// its controls (subclassed through GWLP_WNDPROC) log every message they
// receive, and a test compares the log with the sequence Win32 documents.
// Only observable Win32 behaviour is used, so that the same expected
// sequences can run against another implementation of the window system.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace test {

// Who received a message: the dialog, a control by its id, or the edit part
// of a combo box.
constexpr int kDialog = -1;
constexpr int ComboEdit(int comboId) {
    return 100000 + comboId;
}

enum Flags : unsigned {
    kSent = 1,     // delivered by SendMessage (or a call of the system)
    kPosted = 2,   // retrieved from the queue by the message loop
    kWparam = 4,   // compare wParam
    kLparam = 8,   // compare lParam
    kOptional = 16 // Win32 may or may not send it
};

struct Logged {
    int who;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool posted;
};

struct Expected {
    int who;
    UINT message;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    unsigned flags = 0;
};

// A modal test dialog. Its procedure logs, subclasses every control when
// WM_INITDIALOG arrives, and ends the dialog on IDOK and IDCANCEL as the
// framework's dialog class does. `onMessage` may handle messages first.
class RecordingDialog {
public:
    RecordingDialog();
    ~RecordingDialog();

    INT_PTR Run(LPCDLGTEMPLATEW dialogTemplate, LPARAM initParam = 0);
    // Scripts a message loop of the test's own that runs the rest of the
    // script, so that every message it retrieves is logged as posted.
    void PumpScript();

    HWND hwnd = nullptr;
    bool endOnOkCancel = true;
    INT_PTR initDialogResult = TRUE;
    std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> onMessage;
    std::vector<Logged> log;
    // The controls to record (both test dialogs' identifiers by default).
    std::vector<int> controlIds = {101,  102,  103,  201,  202,  1000, 1001, 1002,
                                   1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010,
                                   1011, 1012, 1013, 1014, 1015, 1016};

    void Clear() { log.clear(); }
    HWND Item(int id) const { return GetDlgItem(hwnd, id); }

private:
    static INT_PTR CALLBACK DialogProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK ControlProc(HWND, UINT, WPARAM, LPARAM);
    void Log(HWND, UINT, WPARAM, LPARAM);
    void Subclass(HWND);
    int Who(HWND) const;

    std::map<HWND, WNDPROC> oldProcs_;
    MSG dispatching_{};
    bool dispatchPending_ = false;
};

// Messages a comparison looks past wherever they come. A kind the expected
// sequence names is never looked past: each message of it must be expected
// where it comes.
struct Ignored {
    std::set<UINT> messages;
    std::set<WORD> notifications; // WM_COMMAND notification codes from controls
};
Ignored operator|(Ignored a, const Ignored &b);

// WM_NCPAINT, WM_ERASEBKGND, WM_PAINT and WM_CTLCOLOR*, which come whenever a
// window has something to draw.
extern const Ignored kPainting;
// What the system asks a control about itself: WM_GETDLGCODE, the text and
// its length, a combo box's dropped state.
extern const Ignored kQueries;
// Edit and combo box focus notifications and EN_UPDATE.
extern const Ignored kFocusNotifications;
// The system menu's loop that WM_SYSCOMMAND(SC_KEYMENU) enters under
// user32 (the menu messages, CB_SHOWDROPDOWN to close any drop-down list,
// the capture and the cursor); this window system has no system menu.
extern const Ignored kMenuLoop;
// What a dialog's life brings besides the test's steps: its font and
// initialisation, and its windows' destruction.
extern const Ignored kLifetime;
// Showing and activating a top-level window: user32 sends these as the
// dialog appears (and asks for its icon and palette); this window system
// has one desktop and no activation.
extern const Ignored kActivation;
// The focus leaving and reaching windows.
extern const Ignored kFocusChanges;
// The keyboard and mouse input that a test's steps cause.
extern const Ignored kInput;
// The state the dialog manager sets in its controls as the focus moves:
// an edit's selection, a button's pushed state and default style, and the
// default button asked and set.
extern const Ignored kControlState;
// Notifications a control sends as its text is set (EN_CHANGE).
extern const Ignored kTextNotifications;
// Commands, such as the IDCANCEL with which a test's steps end the dialog.
extern const Ignored kCommands;
// All of the above with painting and queries: for a log of a whole run, of
// which a test checks only the kinds it names.
extern const Ignored kAroundTheSteps;

// Compares `log` with the expected sequence strictly, as Wine's ok_sequence
// does: every message logged must be the next one expected, optional
// entries may be missing, and only the messages `ignored` names may come
// in between. Returns "" when they agree, else both sequences.
std::string CompareSequence(const std::vector<Logged> &log, const std::vector<Expected> &expected,
                            const Ignored &ignored = {});

} // namespace test
