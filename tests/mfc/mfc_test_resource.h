// Identifiers of the framework tests' own dialog.
#define IDD_FRAMEWORK_TEST 200
#define IDD_NOT_THERE 299
#define IDC_TEST_EDIT 100
#define IDC_TEST_FIRST 101
#define IDC_TEST_SECOND 102
#define IDC_TEST_UNMAPPED 103
