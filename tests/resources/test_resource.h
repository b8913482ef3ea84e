// Identifiers of the resource test script.
#define IDR_TESTICON 128
#define IDD_TEST 102
#define IDC_TEST_EDIT 1001
#define IDC_TEST_COMBO 1002
#define IDC_TEST_BUTTON 1003
#define IDC_TEST_CUSTOM 1004
