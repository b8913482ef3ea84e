// The eleven commands on the real dialog, against the recording library:
// for each, the calls with their arguments, the fields read and written, in
// order, and the report, on success and on failure; then the conversions of
// the integer fields and of the value field.
#include "dialog_driver.h"
#include "recording_module_library.h"
#include "test_case.h"
#include "utf8.h"

#include <win32_host.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using driver::FieldText;
using driver::ObservedDialog;
using recording::FloatText;
using Record = std::vector<std::string>;
using Fields = std::map<int, test::TString>;

const Fields kTypedFields = {
    {IDC_SLOT, _T("3")},       {IDC_TOTAL_CHANNEL, _T("4")},        {IDC_CHANNEL, _T("1")},
    {IDC_AO_VALUE, _T("2.5")}, {IDC_RESULT, _T("previous result")}, {IDC_WDT_TIMEOUT, _T("30")},
};

struct CommandRun {
    Record record;
    Fields fieldsAfter;
};

// Types the fields, presses the button and records everything the command
// does; a message box that comes up is read off the screen, recorded and
// dismissed with Enter.
CommandRun RunCommand(int button, const Fields &fields, const std::string &expectedBoxText) {
    host::UseHeadlessScreen(80, 24);
    ObservedDialog dlg;
    CommandRun run;
    host::QueueCall([&] {
        HWND hDlg = dlg.GetSafeHwnd();
        for (const auto &[nID, text] : fields)
            driver::SetField(hDlg, nID, text);
        host::QueueCall([&, hDlg] {
            driver::MessageBoxSeen box = driver::TopMessageBox(hDlg);
            if (box.hWnd != NULL) {
                recording::Record(driver::BoxEntry(box, expectedBoxText));
                host::QueueKey(VK_RETURN);
            }
        });
        recording::TheRecord().clear();
        driver::RecordFields(true);
        driver::ClickButton(hDlg, button);
        driver::RecordFields(false);
        for (int nID : driver::kFields)
            run.fieldsAfter[nID] = FieldText(hDlg, nID);
        run.record = recording::TheRecord();
        host::QueueKey(VK_ESCAPE);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_FALSE(host::ScriptExhausted());
    return run;
}

std::string Box(const std::string &text) {
    return "MessageBox(no owner, \"Trelvik\", \"" + text + "\", OK only)";
}

// The calls a command is expected to make: open, reads, the one call,
// close, then whatever reports.
Record ExpectedCalls(const Record &reads, const std::string &call, const Record &report = {}) {
    Record record = {"uart_Open(\"\")"};
    record.insert(record.end(), reads.begin(), reads.end());
    record.push_back(call);
    record.push_back("uart_Close(7)");
    record.insert(record.end(), report.begin(), report.end());
    return record;
}

const Record kChannelReads = {"read 1000", "read 1001", "read 1002"};
const Record kChannelAndValueReads = {"read 1000", "read 1001", "read 1002", "read 1004"};
const Record kSlotRead = {"read 1000"};

struct CommandCase : test::Case {
    int button;
    BOOLEAN result;
    float value;   // read back by a value read
    DWORD timeout; // read back by "Get WDT Config"
    Record record;
    int changedField; // 0: none
    test::TString changedText;
    std::string boxText; // empty: no box
};
class CommandsTest : public ::testing::TestWithParam<CommandCase> {
protected:
    void SetUp() override { recording::Reset(); }
};

TEST_P(CommandsTest, RunsItsFrameAndReports) {
    const CommandCase &c = GetParam();
    recording::TheScript().result = c.result;
    recording::TheScript().value = c.value;
    recording::TheScript().timeout = c.timeout;

    CommandRun run = RunCommand(c.button, kTypedFields, c.boxText);

    EXPECT_EQ(run.record, c.record);
    Fields expectedFields = kTypedFields;
    if (c.changedField != 0)
        expectedFields[c.changedField] = c.changedText;
    EXPECT_EQ(run.fieldsAfter, expectedFields);
}

const CommandCase kCommands[] = {
    {"WriteAo", IDC_WRITE_AO, TRUE, 0, 0,
     ExpectedCalls(kChannelAndValueReads, "qel_WriteAO(7, 3, 1, 4, 2.5)"), 0, _T(""), ""},
    {"WriteAoFails", IDC_WRITE_AO, FALSE, 0, 0,
     ExpectedCalls(kChannelAndValueReads, "qel_WriteAO(7, 3, 1, 4, 2.5)", {Box("Write AO error")}),
     0, _T(""), "Write AO error"},
    {"ReadAo", IDC_READ_AO, TRUE, -1.25f, 0,
     ExpectedCalls(kChannelReads, "qel_ReadAO(7, 3, 1, 4, in 0)",
                   {"write 1005 \"Read AO: -1.2500\""}),
     IDC_RESULT, _T("Read AO: -1.2500"), ""},
    {"ReadAoFails", IDC_READ_AO, FALSE, 0, 0,
     ExpectedCalls(kChannelReads, "qel_ReadAO(7, 3, 1, 4, in 0)", {Box("Read AO error")}), 0,
     _T(""), "Read AO error"},
    // "Clear" writes exactly 0.0 and never reads the value field.
    {"ClearAo", IDC_CLEAR_AO, TRUE, 0, 0,
     ExpectedCalls(kChannelReads, "qel_WriteAO(7, 3, 1, 4, 0)"), 0, _T(""), ""},
    {"ClearAoFails", IDC_CLEAR_AO, FALSE, 0, 0,
     ExpectedCalls(kChannelReads, "qel_WriteAO(7, 3, 1, 4, 0)", {Box("Clear AO error")}), 0, _T(""),
     "Clear AO error"},
    {"ConfigWdt", IDC_CONFIG_WDT, TRUE, 0, 0,
     ExpectedCalls({"read 1000", "read 1008"}, "qel_SetModuleWDTConfig(7, 3, 1, 30, 0)"), 0, _T(""),
     ""},
    {"ConfigWdtFails", IDC_CONFIG_WDT, FALSE, 0, 0,
     ExpectedCalls({"read 1000", "read 1008"}, "qel_SetModuleWDTConfig(7, 3, 1, 30, 0)",
                   {Box("Config WDT error")}),
     0, _T(""), "Config WDT error"},
    // The timeout is unsigned.
    {"GetWdtConfig", IDC_GET_WDT_CONFIG, TRUE, 0, 4294967295u,
     ExpectedCalls(kSlotRead, "qel_GetModuleWDTConfig(7, 3, three outputs)",
                   {"write 1008 \"4294967295\""}),
     IDC_WDT_TIMEOUT, _T("4294967295"), ""},
    {"GetWdtConfigFails", IDC_GET_WDT_CONFIG, FALSE, 0, 0,
     ExpectedCalls(kSlotRead, "qel_GetModuleWDTConfig(7, 3, three outputs)",
                   {Box("Get Module WDT Config error")}),
     0, _T(""), "Get Module WDT Config error"},
    {"ResetWdt", IDC_RESET_WDT, TRUE, 0, 0, ExpectedCalls(kSlotRead, "qel_ResetModuleWDT(7, 3)"), 0,
     _T(""), ""},
    {"ResetWdtFails", IDC_RESET_WDT, FALSE, 0, 0,
     ExpectedCalls(kSlotRead, "qel_ResetModuleWDT(7, 3)", {Box("Reset Module WDT error")}), 0,
     _T(""), "Reset Module WDT error"},
    {"RefreshWdt", IDC_REFRESH_WDT, TRUE, 0, 0,
     ExpectedCalls(kSlotRead, "qel_RefreshModuleWDT(7, 3)"), 0, _T(""), ""},
    {"RefreshWdtFails", IDC_REFRESH_WDT, FALSE, 0, 0,
     ExpectedCalls(kSlotRead, "qel_RefreshModuleWDT(7, 3)", {Box("Refresh Module WDT error")}), 0,
     _T(""), "Refresh Module WDT error"},
    {"ReadPowerOnValueAo", IDC_READ_POWERON_VALUE, TRUE, 4.0f, 0,
     ExpectedCalls(kChannelReads, "qel_ReadModulePowerOnValueAO(7, 3, 1, 4, in 0)",
                   {"write 1005 \"Read PowerOn ValueAO: 4.0000\""}),
     IDC_RESULT, _T("Read PowerOn ValueAO: 4.0000"), ""},
    {"ReadPowerOnValueAoFails", IDC_READ_POWERON_VALUE, FALSE, 0, 0,
     ExpectedCalls(kChannelReads, "qel_ReadModulePowerOnValueAO(7, 3, 1, 4, in 0)",
                   {Box("Read PowerOn ValueAO error")}),
     0, _T(""), "Read PowerOn ValueAO error"},
    {"WritePowerOnValueAo", IDC_WRITE_POWERON_VALUE, TRUE, 0, 0,
     ExpectedCalls(kChannelAndValueReads, "qel_WriteModulePowerOnValueAO(7, 3, 1, 4, 2.5)"), 0,
     _T(""), ""},
    {"WritePowerOnValueAoFails", IDC_WRITE_POWERON_VALUE, FALSE, 0, 0,
     ExpectedCalls(kChannelAndValueReads, "qel_WriteModulePowerOnValueAO(7, 3, 1, 4, 2.5)",
                   {Box("Write PowerOn ValueAO error")}),
     0, _T(""), "Write PowerOn ValueAO error"},
    {"ReadSafeValueAo", IDC_READ_SAFE_VALUE, TRUE, -2.5f, 0,
     ExpectedCalls(kChannelReads, "qel_ReadModuleSafeValueAO(7, 3, 1, 4, in 0)",
                   {"write 1005 \"Read Safe ValueAO: -2.5000\""}),
     IDC_RESULT, _T("Read Safe ValueAO: -2.5000"), ""},
    {"ReadSafeValueAoFails", IDC_READ_SAFE_VALUE, FALSE, 0, 0,
     ExpectedCalls(kChannelReads, "qel_ReadModuleSafeValueAO(7, 3, 1, 4, in 0)",
                   {Box("Read Safe ValueAO error")}),
     0, _T(""), "Read Safe ValueAO error"},
    {"WriteSafeValueAo", IDC_WRITE_SAFE_VALUE, TRUE, 0, 0,
     ExpectedCalls(kChannelAndValueReads, "qel_WriteModuleSafeValueAO(7, 3, 1, 4, 2.5)"), 0, _T(""),
     ""},
    {"WriteSafeValueAoFails", IDC_WRITE_SAFE_VALUE, FALSE, 0, 0,
     ExpectedCalls(kChannelAndValueReads, "qel_WriteModuleSafeValueAO(7, 3, 1, 4, 2.5)",
                   {Box("Write Safe ValueAO error")}),
     0, _T(""), "Write Safe ValueAO error"},
};

INSTANTIATE_TEST_SUITE_P(EveryButton, CommandsTest, ::testing::ValuesIn(kCommands), test::CaseName);

class ConversionTest : public ::testing::Test {
protected:
    void SetUp() override { recording::Reset(); }
};

struct IntegerCase {
    test::TString text;
    long long sent;
};

// "Config WDT" passes the timeout field's number on as it is.
TEST_F(ConversionTest, IntegerFieldsTakeTheLeadingNumberOfTheirFirst19Characters) {
    const IntegerCase cases[] = {
        {_T(""), 0},
        {_T("50"), 50},
        {_T("12abc"), 12},
        {_T("abc"), 0},
        {_T(" -3"), -3},
        {_T("\t+8"), 8},
        {_T("-1"), -1},
        // Twenty characters: the twentieth takes no part.
        {_T("00000000000000000123"), 12},
        {_T("2147483647"), 2147483647},
        // Beyond the 32-bit range the runtime saturates.
        {_T("99999999999"), 2147483647},
        {_T("-99999999999"), -2147483648LL},
        {_T("123456789012345678901234"), 2147483647},
    };
    for (const IntegerCase &c : cases) {
        recording::TheRecord().clear();
        Fields fields = kTypedFields;
        fields[IDC_WDT_TIMEOUT] = c.text;
        CommandRun run = RunCommand(IDC_CONFIG_WDT, fields, "");
        EXPECT_EQ(run.record,
                  ExpectedCalls({"read 1000", "read 1008"}, "qel_SetModuleWDTConfig(7, 3, 1, " +
                                                                std::to_string(c.sent) + ", 0)"))
            << "timeout field \"" << test::TextUtf8(c.text) << "\"";
    }
}

TEST_F(ConversionTest, EveryIntegerFieldIsReadTheSameWay) {
    Fields fields = kTypedFields;
    fields[IDC_SLOT] = _T(" -3");
    fields[IDC_TOTAL_CHANNEL] = _T("12abc");
    fields[IDC_CHANNEL] = _T("");
    CommandRun run = RunCommand(IDC_READ_AO, fields, "");
    EXPECT_EQ(run.record, ExpectedCalls(kChannelReads, "qel_ReadAO(7, -3, 0, 12, in 0)",
                                        {"write 1005 \"Read AO: 0.0000\""}));
}

struct ValueCase {
    test::TString text;
    float written;
};

// "Write AO" passes the value field's number on in single precision.
TEST_F(ConversionTest, TheValueFieldIsConvertedWhole) {
    const ValueCase cases[] = {
        {_T("2.5"), 2.5f},
        {_T("5"), 5.0f},
        {_T("-10"), -10.0f},
        {_T(""), 0.0f},
        {_T("x"), 0.0f},
        {_T(" 1e2"), 100.0f},
        // All of the field, not its first four characters.
        {_T("10.25"), 10.25f},
        {_T("12.345"), 12.345f},
        {_T("1.234"), 1.234f},
        {_T("1234.5678"), 1234.5678f},
        {_T("  -0.5e1abc"), -5.0f},
        // A character outside ASCII ends the number; U+0131 is not a 1.
        {_T("1\u0131"), 1.0f},
        {_T("\u0131"), 0.0f},
        {_T("2.5\u00b2"), 2.5f},
        // Only a decimal number is read.
        {_T("0x10"), 0.0f},
        {_T("inf"), 0.0f},
        {_T("nan"), 0.0f},
    };
    for (const ValueCase &c : cases) {
        recording::TheRecord().clear();
        Fields fields = kTypedFields;
        fields[IDC_AO_VALUE] = c.text;
        CommandRun run = RunCommand(IDC_WRITE_AO, fields, "");
        EXPECT_EQ(run.record, ExpectedCalls(kChannelAndValueReads, "qel_WriteAO(7, 3, 1, 4, " +
                                                                       FloatText(c.written) + ")"))
            << "value field \"" << test::TextUtf8(c.text) << "\"";
    }
}

TEST_F(ConversionTest, AFailedOpenIsPassedOnAndClosed) {
    recording::TheScript().handle = 0;
    CommandRun run = RunCommand(IDC_RESET_WDT, kTypedFields, "");
    EXPECT_EQ(run.record, (Record{"uart_Open(\"\")", "read 1000", "qel_ResetModuleWDT(0, 3)",
                                  "uart_Close(0)"}));
}

TEST_F(ConversionTest, EmptyFieldsStillOpenAndCloseOnce) {
    Fields empty;
    for (int nID : driver::kFields)
        empty[nID] = _T("");
    CommandRun run = RunCommand(IDC_WRITE_AO, empty, "");
    EXPECT_EQ(run.record, ExpectedCalls(kChannelAndValueReads, "qel_WriteAO(7, 0, 0, 0, 0)"));
}

} // namespace
