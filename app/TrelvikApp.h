// The application: it runs the main dialog and ends when the dialog does.
#pragma once

class TrelvikApp : public CWinApp {
public:
    TrelvikApp();

    virtual BOOL InitInstance();

    DECLARE_MESSAGE_MAP()
};

extern TrelvikApp theApp;
