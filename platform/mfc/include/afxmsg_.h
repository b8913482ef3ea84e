// Message maps: each class that handles commands lists its entries in a
// static table; a lookup walks the class's table, then its base class's, so
// that a derived class's entry wins over its base's.
#pragma once

#include <windows.h>

class CCmdTarget;
typedef void (CCmdTarget::*AFX_PMSG)();

// The kinds of handler an entry can name.
enum AfxSig {
    AfxSig_end = 0, // marks the end of a table
    AfxSigCmd_v,    // void handler(), for a WM_COMMAND notification
};

// Notification code of a menu or accelerator command; equal to BN_CLICKED,
// so an ON_COMMAND entry also takes a button's click.
#define CN_COMMAND 0

struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // WM_COMMAND
    UINT nCode;    // notification code
    UINT nID;      // first control identifier
    UINT nLastID;  // last control identifier
    UINT_PTR nSig; // AfxSig
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP *(*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY *lpEntries;
};

#define afx_msg

// clang-format off
#define DECLARE_MESSAGE_MAP()                                                   \
protected:                                                                      \
    static const AFX_MSGMAP *GetThisMessageMap();                               \
    virtual const AFX_MSGMAP *GetMessageMap() const;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                  \
    const AFX_MSGMAP *theClass::GetMessageMap() const {                         \
        return GetThisMessageMap();                                             \
    }                                                                           \
    const AFX_MSGMAP *theClass::GetThisMessageMap() {                           \
        using ThisClass [[maybe_unused]] = theClass;                            \
        using TheBaseClass = baseClass;                                         \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                       \
            {0, 0, 0, 0, AfxSig_end, (AFX_PMSG)0}                               \
        };                                                                      \
        static const AFX_MSGMAP messageMap = {                                  \
            &TheBaseClass::GetThisMessageMap, &_messageEntries[0]};             \
        return &messageMap;                                                     \
    }

// The handler is named as a member of the class whose map this is; the inner
// cast checks that it takes no arguments and returns nothing.
#define AFX_CMD_HANDLER(memberFxn)                                              \
    static_cast<AFX_PMSG>(static_cast<void (ThisClass::*)()>(&ThisClass::memberFxn))

#define ON_COMMAND(id, memberFxn)                                               \
    {WM_COMMAND, CN_COMMAND, (WORD)(id), (WORD)(id), AfxSigCmd_v,               \
     AFX_CMD_HANDLER(memberFxn)},

#define ON_CONTROL(wNotifyCode, id, memberFxn)                                  \
    {WM_COMMAND, (WORD)(wNotifyCode), (WORD)(id), (WORD)(id), AfxSigCmd_v,      \
     AFX_CMD_HANDLER(memberFxn)},

#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
// clang-format on
