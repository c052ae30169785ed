// The platform's dialogs, on a template registered by the test itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

// These tests open a small modal dialog from a template registered by the fixture and check what
// the platform's dialog calls return and send. Run blocks in DialogBoxParamA, which sends messages
// to TestProc; TestProc logs them in the global g_proc and ends the dialog according to its flags.
// A harness::DialogUser must be alive for a dialog to open. It records what was opened and can run
// a callback that acts on the live dialog, so many expectations run inside Run and the rest check
// the log afterwards.
constexpr int32_t kBox = 10, kEdit = 20, kPush = 30;
constexpr PlatformDialogControl kControls[] = {
    {kBox, "button", "Box", 0, 0, 10, 10, WS_CHILD | BS_AUTOCHECKBOX},
    {kPush, "button", "Push", 0, 0, 10, 10, WS_CHILD | BS_PUSHBUTTON},
    {-1, "static", "Label:", 0, 0, 10, 10, WS_CHILD | SS_LEFT},
    {kEdit, "edit", "start", 0, 0, 10, 10, WS_CHILD | ES_AUTOHSCROLL},
};
// The 4 before kControls is the number of its entries and must change with that array.
constexpr PlatformDialogTemplate kTemplate = {WS_POPUP, "TEST", 0,      0, 50,
                                              50,       8,      "Face", 4, kControls};
const PlatformResource kResources[] = {{"TESTDIALOG", RT_DIALOG, &kTemplate, sizeof kTemplate}};
// Only a key for the registered resources; no module is loaded at this value.
const HMODULE kModule = reinterpret_cast<HMODULE>(0x7000);

// What the procedure was sent, and how it answers.
struct Procedure {
  struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Message> got;
  // While true, the IDCANCEL of the close box ends the dialog with 5; while false, TestProc logs
  // it and leaves the dialog open.
  bool endOnCancel = true;
  bool endOnInit = false;
};
// TestProc is a plain function and cannot capture, so its log and switches are global. SetUp
// resets them for each test.
Procedure g_proc;

INT_PTR TestProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  g_proc.got.push_back({message, wParam, lParam});
  if (message == WM_INITDIALOG && g_proc.endOnInit) EndDialog(dialog, 77);
  // The whole wParam is compared, so this matches only when the notification code in the high word
  // is 0, as it is for a click.
  if (message == WM_COMMAND && wParam == IDCANCEL && g_proc.endOnCancel) EndDialog(dialog, 5);
  if (message == WM_COMMAND && wParam == kPush) EndDialog(dialog, 9);
  // The 3 is a value the tests can recognise: seeing it come back from a click or SendMessageA
  // proves that the procedure was reached and its answer passed on.
  return message == WM_COMMAND ? 3 : 0;
}

class Dialog : public testing::Test {
 protected:
  void SetUp() override {
    PlatformRegisterResources(kModule, kResources, 1);
    g_proc = {};
  }
  void TearDown() override { PlatformUnregisterResources(kModule); }
  // The lower-case start of the name differs from the registered "TESTDIALOG", so each run also
  // relies on the lookup ignoring case. The 1234 should arrive as the lParam of WM_INITDIALOG.
  INT_PTR Run() { return DialogBoxParamA(kModule, "testDialog", nullptr, TestProc, 1234); }
};

TEST_F(Dialog, OpensEndsAndCancelsLikeWindows) {
  EXPECT_EQ(Run(), -1);  // no driver
  EXPECT_TRUE(g_proc.got.empty());
  {
    harness::DialogUser user;
    // An unknown name and a wrong module both fail before anything opens: the counts below still
    // show two messages and one opened dialog.
    EXPECT_EQ(DialogBoxParamA(kModule, "NOSUCH", nullptr, TestProc, 0), -1);
    EXPECT_EQ(DialogBoxParamA(nullptr, "TESTDIALOG", nullptr, TestProc, 0), -1);

    // A driver that leaves it open: the close box's IDCANCEL ends it.
    EXPECT_EQ(Run(), 5);
    ASSERT_EQ(g_proc.got.size(), 2u);
    EXPECT_EQ(g_proc.got[0].message, WM_INITDIALOG);
    EXPECT_EQ(g_proc.got[0].lParam, 1234);
    EXPECT_EQ(g_proc.got[1].message, WM_COMMAND);
    EXPECT_EQ(g_proc.got[1].wParam, WPARAM{IDCANCEL});
    ASSERT_EQ(user.opened.size(), 1u);
    EXPECT_EQ(user.opened[0].layout, &kTemplate);
    EXPECT_EQ(user.opened[0].checks.at(kBox), BST_UNCHECKED);
    EXPECT_EQ(user.opened[0].texts.at(kEdit), "start");
    EXPECT_EQ(user.opened[0].texts.at(-1), "Label:");
    EXPECT_FALSE(PlatformDialogIsOpen(user.opened[0].dialog));
    EXPECT_EQ(PlatformDialogTemplateOf(user.opened[0].dialog), nullptr);

    // Not even IDCANCEL ends it: 0.
    g_proc = {};
    g_proc.endOnCancel = false;
    EXPECT_EQ(Run(), 0);

    // Ended in WM_INITDIALOG: the driver never sees it.
    g_proc = {};
    g_proc.endOnInit = true;
    EXPECT_EQ(Run(), 77);
    // Three dialogs ran in this scope, but the one ended in WM_INITDIALOG is not recorded, which
    // leaves two.
    EXPECT_EQ(user.opened.size(), 2u);
  }
}

TEST_F(Dialog, ClicksToggleAutoCheckBoxesAndNotify) {
  std::vector<INT_PTR> answers;
  // The callback runs while Run is blocked below, so the locals it captures by reference must
  // outlive that call.
  harness::DialogUser user({[&](HWND d) {
    answers.push_back(PlatformDialogClick(d, kBox));
    EXPECT_EQ(IsDlgButtonChecked(d, kBox), BST_CHECKED);
    answers.push_back(PlatformDialogClick(d, kBox));
    EXPECT_EQ(IsDlgButtonChecked(d, kBox), BST_UNCHECKED);
    answers.push_back(PlatformDialogClick(d, -1));     // a static: nothing
    answers.push_back(PlatformDialogClick(d, kEdit));  // an edit: nothing
    answers.push_back(PlatformDialogClick(d, 999));    // no such control
    EXPECT_EQ(CheckDlgButton(d, kPush, BST_CHECKED), 1);
    EXPECT_EQ(IsDlgButtonChecked(d, kPush), BST_CHECKED);  // set, but a push button never toggles
    EXPECT_EQ(CheckDlgButton(d, kEdit, BST_CHECKED), 0);
    // The notification code sits in the high word and the control id in the low word. The result
    // equals neither IDCANCEL nor kPush, so TestProc answers 3 and the dialog stays open.
    EXPECT_EQ(SendMessageA(d, WM_COMMAND, (EN_CHANGE << 16) | kEdit, 0), 3);
    // TestProc calls EndDialog with 9 and then still returns 3, so the click yields 3 while Run
    // yields 9.
    answers.push_back(PlatformDialogClick(d, kPush));
    EXPECT_FALSE(PlatformDialogIsOpen(d));
    answers.push_back(PlatformDialogClick(d, kBox));  // after the end: no input reaches it
    EXPECT_EQ(IsDlgButtonChecked(d, kBox), BST_UNCHECKED);
  }});
  EXPECT_EQ(Run(), 9);
  EXPECT_EQ(answers, (std::vector<INT_PTR>{3, 3, 0, 0, 0, 3, 0}));
  std::vector<WPARAM> commands;
  for (const auto& m : g_proc.got)
    if (m.message == WM_COMMAND) commands.push_back(m.wParam);
  // The static, the edit, the unknown id and the click after the end add no command. No IDCANCEL
  // follows either, because the push button had already ended the dialog.
  EXPECT_EQ(commands, (std::vector<WPARAM>{kBox, kBox, (EN_CHANGE << 16) | kEdit, WPARAM{kPush}}));
}

TEST_F(Dialog, TextsAndNumbersFollowWindowsRules) {
  harness::DialogUser user({[](HWND d) {
    char text[8];
    // The returned length leaves out the NUL: "start" gives 5.
    EXPECT_EQ(GetDlgItemTextA(d, kEdit, text, sizeof text), 5u);
    EXPECT_STREQ(text, "start");
    EXPECT_EQ(GetDlgItemTextA(d, kEdit, text, 3), 2u);  // cut to the buffer, NUL included
    EXPECT_STREQ(text, "st");
    text[0] = 'x';
    EXPECT_EQ(GetDlgItemTextA(d, kEdit, text, 0), 0u);
    EXPECT_EQ(text[0], 'x');

    // text, signed reading, translated, value
    const struct {
      const char* text;
      BOOL isSigned, translated;
      UINT value;
    } reads[] = {
        {"25", 0, 1, 25},
        {"  25", 0, 1, 25},
        {"\t7", 1, 1, 7},
        {"25 ", 0, 0, 0},
        {"2x5", 0, 0, 0},
        {"abc", 0, 0, 0},
        {"", 0, 0, 0},
        {"  ", 1, 0, 0},
        {"-5", 0, 0, 0},
        {"-5", 1, 1, static_cast<UINT>(-5)},
        {"-", 1, 0, 0},
        {"+5", 1, 0, 0},
        {"0", 0, 1, 0},
        {"4294967295", 0, 1, 4294967295u},
        {"4294967296", 0, 0, 0},
        {"3000000000", 0, 1, 3000000000u},
        {"3000000000", 1, 0, 0},
        {"2147483647", 1, 1, 2147483647u},
        {"-2147483648", 1, 1, 0x80000000u},
        {"-2147483649", 1, 0, 0},
        {"99999999999999999999999", 0, 0, 0},
    };
    for (const auto& r : reads) {
      SetDlgItemTextA(d, kEdit, r.text);
      // 42 is neither expected result, so the check fails if the call leaves the flag unwritten.
      BOOL translated = 42;
      EXPECT_EQ(GetDlgItemInt(d, kEdit, &translated, r.isSigned), r.value) << r.text;
      EXPECT_EQ(translated, r.translated) << r.text;
    }
    // The flag pointer may be null. The edit still holds the last, overlong number of the table,
    // hence 0.
    EXPECT_EQ(GetDlgItemInt(d, kEdit, nullptr, 0), 0u);

    // The same bits give different text: 0xFFFFFFFB is written as 4294967291 unsigned and as -5
    // signed.
    const struct {
      UINT value;
      BOOL isSigned;
      const char* text;
    } writes[] = {{10, 0, "10"},
                  {static_cast<UINT>(-5), 0, "4294967291"},
                  {static_cast<UINT>(-5), 1, "-5"},
                  {0x80000000u, 1, "-2147483648"}};
    for (const auto& w : writes) {
      EXPECT_EQ(SetDlgItemInt(d, kEdit, w.value, w.isSigned), 1);
      char whole[16];
      GetDlgItemTextA(d, kEdit, whole, sizeof whole);
      EXPECT_STREQ(whole, w.text);
    }
    // SetFocus returns the previous holder: null at first, then the dialog itself on the second
    // call.
    EXPECT_EQ(SetFocus(d), nullptr);
    EXPECT_EQ(PlatformFocus(), d);
    EXPECT_EQ(SetFocus(d), d);
  }});
  Run();
  EXPECT_EQ(PlatformFocus(), nullptr);  // the focus goes with the dialog
}

// An unknown dialog or control id does nothing and answers 0.
TEST_F(Dialog, UnknownHandlesAndIdsDoNothing) {
  const HWND nowhere = reinterpret_cast<HWND>(0x5);
  // The failed reads below must leave this buffer untouched, while GetDlgItemInt must still
  // overwrite the flag with 0.
  char text[4] = "abc";
  BOOL translated = 1;
  EXPECT_EQ(EndDialog(nowhere, 1), 0);
  EXPECT_EQ(CheckDlgButton(nowhere, kBox, BST_CHECKED), 0);
  EXPECT_EQ(IsDlgButtonChecked(nowhere, kBox), 0u);
  EXPECT_EQ(SetDlgItemTextA(nowhere, kEdit, "x"), 0);
  EXPECT_EQ(GetDlgItemTextA(nowhere, kEdit, text, sizeof text), 0u);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(SetDlgItemInt(nowhere, kEdit, 1, 0), 0);
  EXPECT_EQ(GetDlgItemInt(nowhere, kEdit, &translated, 0), 0u);
  EXPECT_EQ(translated, 0);
  EXPECT_EQ(SetFocus(nowhere), nullptr);
  // This must not reach TestProc; the message count at the end would show it.
  EXPECT_EQ(SendMessageA(nowhere, WM_COMMAND, IDOK, 0), 0);
  EXPECT_EQ(PlatformDialogClick(nowhere, kBox), 0);
  EXPECT_EQ(PlatformDialogTemplateOf(nowhere), nullptr);
  // The same calls again on an open dialog, so that only the control id is unknown.
  harness::DialogUser user({[&](HWND d) {
    EXPECT_EQ(SetDlgItemTextA(d, 999, "x"), 0);
    EXPECT_EQ(GetDlgItemTextA(d, 999, text, sizeof text), 0u);
    EXPECT_EQ(IsDlgButtonChecked(d, 999), 0u);
    EXPECT_EQ(CheckDlgButton(d, 999, 1), 0);
  }});
  Run();
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(g_proc.got.size(), 2u);  // WM_INITDIALOG and the closing IDCANCEL only
}

}  // namespace
