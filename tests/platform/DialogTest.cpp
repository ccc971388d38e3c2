/*
 * Exercises dialogs through two backends. The scripted one takes queued scripts and answers in
 * place of a user and needs no window, while the real one draws with ImGui and is driven by a hook
 * called for each frame that pushes clicks, keys and text. In both, RunDialog sends init, commands
 * and destroy to a procedure, and the tests compare the recorded messages with the expected ones.
 * Backend, scripts and frame hook are global, so tests set them first and clear the hook
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/system/Encoding.h"
#include "platform/system/MessageBox.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/DialogImGui.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/ImGuiGlue.h"

using namespace platform;

namespace {

// Every message a procedure got, as "init", "destroy", "cmd id code".
struct Recorder {
  std::vector<std::string> seen;
  // The returned procedure captures this, so the recorder must outlive the dialog. Passing false
  // makes it ignore OK and Cancel, which leaves the dialog to be ended some other way.
  DialogProc Proc(bool endOnOkCancel = true) {
    return [this, endOnOkCancel](Dialog& d, uint32_t msg, uintptr_t wp, intptr_t lp) -> intptr_t {
      // For init the last argument is the value given to RunDialog.
      if (msg == kDlgInit) seen.push_back("init " + std::to_string(lp));
      if (msg == kDlgDestroy) seen.push_back("destroy");
      if (msg == kDlgCommand) {
        seen.push_back("cmd " + std::to_string(CommandId(wp)) + " " + std::to_string(CommandCode(wp)));
        if (endOnOkCancel && (CommandId(wp) == kIdDialogOk || CommandId(wp) == kIdDialogCancel))
          d.End(CommandId(wp) == kIdDialogOk ? 1 : 0);
      }
      return 0;
    };
  }
  // Clears what it returns, so each check sees only the messages since the one before.
  std::vector<std::string> Take() {
    auto out = seen;
    seen.clear();
    return out;
  }
};

// Positions and sizes are in dialog units, not pixels. The order of the controls matters for the
// radio buttons: 22 starts a new group through its flag, and the group box before 24 separates
// that one from the others.
const DialogTemplate kTemplate{"テスト",
                               "ＭＳ Ｐゴシック",
                               9,
                               200,
                               150,
                               {
                                   {1, ControlKind::DefaultButton, 140, 7, 50, 14, "OK", 0},
                                   {2, ControlKind::Button, 140, 24, 50, 14, "ｷｬﾝｾﾙ", 0},
                                   {10, ControlKind::Edit, 7, 7, 60, 14, "", 0},
                                   {11, ControlKind::ListBox, 7, 25, 60, 60, "", kCtlSorted},
                                   {12, ControlKind::ListBox, 70, 25, 60, 60, "", 0},
                                   {20, ControlKind::RadioButton, 7, 90, 40, 10, "A", 0},
                                   {21, ControlKind::RadioButton, 7, 100, 40, 10, "B", 0},
                                   {22, ControlKind::RadioButton, 7, 110, 40, 10, "C", kCtlGroup},
                                   {23, ControlKind::RadioButton, 7, 120, 40, 10, "D", 0},
                                   {-1, ControlKind::GroupBox, 60, 88, 60, 40, "枠", 0},
                                   {24, ControlKind::RadioButton, 70, 100, 40, 10, "E", 0},
                                   {30, ControlKind::CheckBox, 140, 90, 50, 10, "チェック", 0},
                                   {31, ControlKind::ComboBox, 140, 105, 50, 50, "", 0},
                                   {32, ControlKind::Button, 140, 40, 50, 14, "無効", kCtlDisabled},
                               }};

class DialogTest : public ::testing::Test {
 protected:
  // Scripts and answers are queued globally, so leftovers of an earlier test are dropped before a
  // new one starts.
  void SetUp() override {
    SetDialogBackend(DialogBackend::Scripted);
    ResetDialogScripts();
  }
  void TearDown() override {
    ResetDialogScripts();
    SetDialogBackend(DialogBackend::Real);
  }
  Recorder rec;
};

TEST_F(DialogTest, CodeChangesNotifyOnlyWhereAUserChangeWould) {
  Dialog d(kTemplate, rec.Proc());
  d.SetItemText(10, "abc");  // an edit set from code notifies at once
  d.ListAdd(12, "x");
  d.ListAdd(12, "y");
  d.ListSetSel(12, 1);  // a selection from code does not
  d.CheckItem(30, true);
  d.SetItemText(32, "ラベル");  // a button's caption does not
  // Of all the changes above only the edit reported back, once. 768 is its change code.
  EXPECT_EQ(rec.Take(), (std::vector<std::string>{"cmd 10 768"}));
  EXPECT_EQ(d.ItemText(10), "abc");
  EXPECT_EQ(d.ListSel(12), 1);

  // The actions run in order on the same dialog, so state carries over: the box ticked above
  // becomes unticked by the single click here. A refused action sends no message at all.
  struct Case {
    const char* what;
    std::function<bool()> act;
    std::vector<std::string> expect;
  } cases[] = {
      {"type", [&] { return d.UserSetText(10, "12"); }, {"cmd 10 768"}},
      {"select", [&] { return d.UserSelect(12, 0); }, {"cmd 12 1"}},
      {"double click", [&] { return d.UserDoubleClick(12, 1); }, {"cmd 12 1", "cmd 12 2"}},
      {"check box", [&] { return d.UserClick(30); }, {"cmd 30 0"}},
      {"disabled button", [&] { return d.UserClick(32); }, {}},
      {"row out of range", [&] { return d.UserSelect(12, 5); }, {}},
      {"edit is no button", [&] { return d.UserClick(10); }, {}},
  };
  for (auto& c : cases) {
    c.act();
    EXPECT_EQ(rec.Take(), c.expect) << c.what;
  }
  EXPECT_FALSE(d.IsItemChecked(30));  // checked from code, then clicked once
  EXPECT_EQ(d.ItemInt(10), 12);
}

TEST_F(DialogTest, SortedListsOrderByCp932BytesAndSelectionFollowsItsRow) {
  Dialog d(kTemplate, rec.Proc());
  // Half-width katakana (0xB1..) sort after ASCII and before double-byte kanji (0x88..0x9F lead).
  for (const char* t : {"機体", "b", "ｱ", "A", "ア", "a"}) d.ListAdd(11, t);
  std::vector<std::string> rows;
  for (int i = 0; i < d.ListCount(11); ++i) rows.push_back(d.ListText(11, i));
  // The order is by unsigned CP932 bytes: full-width ア begins with 0x83, 機 with 0x8B, and
  // half-width ｱ is the single byte 0xB1, so it comes last.
  EXPECT_EQ(rows, (std::vector<std::string>{"A", "a", "b", "ア", "機体", "ｱ"}));
  // An unsorted list keeps the order rows come in; insert and delete move the selection with its row.
  for (const char* t : {"c", "a", "b"}) d.ListAdd(12, t);
  EXPECT_EQ(d.ListText(12, 0), "c");
  d.ListSetSel(12, 1);
  // An insert returns the index of the new row. The selected row moves from 1 to 2, and the
  // selection goes with it.
  EXPECT_EQ(d.ListInsert(12, 0, "z"), 0);
  EXPECT_EQ(d.ListSel(12), 2);
  // A delete returns the number of rows left, here 3 of 4, or -1 when the row doesn't exist.
  EXPECT_EQ(d.ListDelete(12, 0), 3);
  EXPECT_EQ(d.ListSel(12), 1);
  // Deleting the selected row leaves nothing selected, and the selection doesn't pass to a
  // neighbour.
  EXPECT_EQ(d.ListDelete(12, 1), 2);
  EXPECT_EQ(d.ListSel(12), -1);
  EXPECT_EQ(d.ListDelete(12, 7), -1);
  EXPECT_EQ(d.ListFindExact(12, "b"), 1);
  d.ListReset(12);
  EXPECT_EQ(d.ListCount(12), 0);
  // Reading a row that isn't there gives empty text.
  EXPECT_EQ(d.ListText(12, 0), "");
}

TEST_F(DialogTest, PostedMessagesArriveAfterTheOneBeingHandled) {
  std::vector<std::string> order;
  ScriptDialog([&](DialogDriver& d) {
    // Post only queues. The command must wait for Pump, so "script" is recorded before "cmd 30".
    d.dialog().Post(kDlgCommand, MakeCommand(30, kNotifyClicked), 0);
    order.push_back("script");
    d.Pump();
    d.Enter();
  });
  RunDialog(kTemplate, [&](Dialog& d, uint32_t msg, uintptr_t wp, intptr_t) -> intptr_t {
    if (msg == kDlgInit) {
      // Posted during init, this one is delivered before the script begins.
      d.Post(kDlgCommand, MakeCommand(31, kNotifyClicked), 0);
      order.push_back("init");
    }
    if (msg == kDlgCommand) order.push_back("cmd " + std::to_string(CommandId(wp)));
    if (msg == kDlgCommand && CommandId(wp) == kIdDialogOk) d.End(1);
    return 0;
  });
  EXPECT_EQ(order, (std::vector<std::string>{"init", "cmd 31", "script", "cmd 30", "cmd 1"}));
}

TEST_F(DialogTest, RadioButtonClearsOnlyItsOwnGroup) {
  Dialog d(kTemplate, rec.Proc());
  d.UserClick(20);
  d.UserClick(22);
  d.UserClick(24);
  // 20/21 form one group, 22/23 a second (it starts a group), 24 a third (a frame came between).
  EXPECT_TRUE(d.IsItemChecked(20));
  EXPECT_TRUE(d.IsItemChecked(22));
  EXPECT_TRUE(d.IsItemChecked(24));
  d.UserClick(21);
  d.UserClick(23);
  EXPECT_FALSE(d.IsItemChecked(20));
  EXPECT_TRUE(d.IsItemChecked(21));
  EXPECT_FALSE(d.IsItemChecked(22));
  EXPECT_TRUE(d.IsItemChecked(23));
  EXPECT_TRUE(d.IsItemChecked(24));
  // Unlike a click, this works on a range of ids and ignores groups: 20 is set, 21 to 23 are
  // cleared across two groups, and 24 lies outside the range.
  d.CheckRadio(20, 23, 20);
  EXPECT_TRUE(d.IsItemChecked(20));
  EXPECT_FALSE(d.IsItemChecked(21));
  EXPECT_FALSE(d.IsItemChecked(23));
  EXPECT_TRUE(d.IsItemChecked(24));
}

TEST_F(DialogTest, EnterPressesTheDefaultButtonAndEscCancels) {
  struct Case {
    const char* what;
    std::function<void(DialogDriver&)> script;
    intptr_t result;
    std::vector<std::string> expect;
  } cases[] = {
      {"enter", [](DialogDriver& d) { d.Enter(); }, 1, {"init 7", "cmd 1 0", "destroy"}},
      {"esc", [](DialogDriver& d) { d.Cancel(); }, 0, {"init 7", "cmd 2 0", "destroy"}},
      {"disabled default button",
       [](DialogDriver& d) {
         // Enter presses a default button only if it is enabled. Here it sends nothing, so the
         // script must end the dialog itself, and no command appears between init and destroy.
         d.dialog().EnableItem(1, false);
         d.Enter();
         EXPECT_FALSE(d.Ended());
         d.dialog().End(5);
       },
       5,
       {"init 7", "destroy"}},
      {"no script: the close box", nullptr, 0, {"init 7", "cmd 2 0", "destroy"}},
  };
  for (auto& c : cases) {
    // One queued script serves one dialog. The last case queues none, and the dialog then acts as
    // if its close box had been pressed.
    if (c.script) ScriptDialog(c.script);
    EXPECT_EQ(RunDialog(kTemplate, rec.Proc(), 7), c.result) << c.what;
    EXPECT_EQ(rec.Take(), c.expect) << c.what;
  }
  // Without a default button Enter is command 1; a dialog that ignores the close box still ends.
  DialogTemplate plain{"x", "", 9, 50, 50, {{5, ControlKind::Button, 0, 0, 10, 10, "b", 0}}};
  ScriptDialog([](DialogDriver& d) { d.Enter(); });
  // The script returns with the dialog still open, so the close box's command 2 follows command 1.
  // The procedure ignores that as well, and the run ends with result 0.
  EXPECT_EQ(RunDialog(plain, rec.Proc(false)), 0);
  EXPECT_EQ(rec.Take(), (std::vector<std::string>{"init 0", "cmd 1 0", "cmd 2 0", "destroy"}));
}

TEST_F(DialogTest, EditLimitBindsTheUserAndReadsAreBounded) {
  Dialog d(kTemplate, rec.Proc());
  // The limit counts CP932 bytes, not characters: two letters and one kanji take four of the five.
  d.SetTextLimit(10, 5);
  d.UserSetText(10, "ab漢字");  // 6 bytes: the second kanji does not fit whole
  EXPECT_EQ(d.ItemText(10), "ab漢");
  d.SetItemText(10, "1234567");  // code is not bound by the limit
  EXPECT_EQ(d.ItemText(10), "1234567");
  d.SetItemText(10, "ア漢字");
  char buf[5];
  // One of the five bytes goes to the terminator, so two double-byte characters fit. The return
  // value counts bytes without the terminator.
  EXPECT_EQ(d.GetItemText(10, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "ア漢");
  // One usable byte can't hold a double-byte character, and half of one is never written.
  EXPECT_EQ(d.GetItemText(10, buf, 2), 0);
  EXPECT_STREQ(buf, "");

  // The whole text must be a number that fits an int. Surrounding spaces and a sign are accepted,
  // while trailing letters, a lone sign or an overflow give 0 and false.
  struct {
    const char* text;
    int value;
    bool ok;
  } numbers[] = {
      {"17328", 17328, true}, {"  -12 ", -12, true}, {"+7", 7, true},           {"", 0, false},
      {"12a", 0, false},      {"-", 0, false},       {"99999999999", 0, false}, {"2147483647", 2147483647, true}};
  for (const auto& n : numbers) {
    // Starts as the opposite of the expected flag, so the check fails if the call leaves it
    // unwritten.
    bool ok = !n.ok;
    EXPECT_EQ(ParseDecimal(n.text, &ok), n.value) << n.text;
    EXPECT_EQ(ok, n.ok) << n.text;
  }
}

TEST_F(DialogTest, ScriptAnswersMessageBoxesAndFileDialogs) {
  // Answers are used up in the order they were queued. The first yes/no box takes this one, and
  // the second finds the queue empty.
  ScriptMessageBoxAnswer(kIdYes);
  ScriptFileChoice(std::string("\\data\\a.vkp"));
  // No value stands for a dialog the user cancelled: the call returns false and leaves the path as
  // it was.
  ScriptFileChoice(std::nullopt);
  EXPECT_EQ(ShowMessageBox("消しますか？", "確認", kMbYesNo), kIdYes);
  EXPECT_EQ(ShowMessageBox("二度目", "確認", kMbYesNo), kIdNo);  // nothing queued: the safe answer
  EXPECT_EQ(ShowMessageBox("了解", "情報", kMbOk | kMbIconInformation), kIdOk);
  FileDialogRequest req;
  req.title = "Load VKP";
  req.filters = {{"パッケージファイル (.vkp)", "*.vkp"}};
  std::string path = "unchanged";
  EXPECT_TRUE(ShowFileDialog(req, &path));
  EXPECT_EQ(path, "\\data\\a.vkp");
  path = "unchanged";
  EXPECT_FALSE(ShowFileDialog(req, &path));
  EXPECT_EQ(path, "unchanged");
  // The log is read before the box inside the dialog below is shown, so it holds exactly the three
  // above.
  auto boxes = ScriptedMessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "消しますか？");
  EXPECT_EQ(boxes[1].answer, kIdNo);
  EXPECT_EQ(boxes[2].flags, kMbOk | kMbIconInformation);
  auto files = ScriptedFileDialogs();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].request.title, "Load VKP");
  EXPECT_FALSE(files[1].chosen);
  // A message box from inside a running dialog is answered the same way.
  ScriptMessageBoxAnswer(kIdNo);
  int answer = 0;
  ScriptDialog([&](DialogDriver& d) {
    answer = ShowMessageBox("q", "c", kMbYesNo);
    d.Enter();
  });
  EXPECT_EQ(RunDialog(kTemplate, rec.Proc()), 1);
  EXPECT_EQ(answer, kIdNo);
  // The UTF-8 path comes back in CP932 with backslashes. The second byte of ソ in CP932 is 0x5C,
  // the same as a backslash, so separators can't be told from characters by looking at single
  // bytes of the result.
  EXPECT_EQ(ToCallerPath(reinterpret_cast<const char*>(u8"/srv/game/ソ.vkp")), "\\srv\\game\\ソ.vkp");
}

TEST_F(DialogTest, PumpDeliversIdleAndACloseSignalActsAsTheCloseBox) {
  int idle = 0;
  ScriptDialog([&](DialogDriver& d) {
    EXPECT_TRUE(d.PumpUntil([&] { return idle >= 3; }, 2000));
    // The handler runs before raise returns and only leaves a mark. The next Pump turns it into
    // the cancel command, which ends the dialog with 9.
    raise(SIGINT);
    d.Pump();
  });
  // Must come before the dialog runs, since without a handler the raised signal would kill the
  // test process.
  CatchCloseSignals();
  DialogProc proc = [&](Dialog& d, uint32_t msg, uintptr_t wp, intptr_t) -> intptr_t {
    if (msg == kDlgIdle) ++idle;
    if (msg == kDlgCommand && CommandId(wp) == kIdDialogCancel) d.End(9);
    return 0;
  };
  EXPECT_EQ(RunDialog(kTemplate, proc), 9);
  EXPECT_FALSE(CloseSignalRaised());  // the outermost dialog's end consumes it
  // Gives the signals their default action again, so a later interrupt can still stop the test
  // program.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

// The real backend, drawn headless: the Japanese caption of a static is drawn in dark pixels,
// a click on a button reaches the procedure, and typed text and Esc act as a user's.
TEST(DialogImGuiTest, DrawsTextAndTakesClicksAndKeys) {
  SetDialogBackend(DialogBackend::Real);
  const DialogTemplate t{"描画",
                         "ＭＳ Ｐゴシック",
                         9,
                         160,
                         80,
                         {
                             {-1, ControlKind::Static, 8, 8, 100, 10, "最大接続数", 0},
                             {50, ControlKind::Button, 8, 30, 60, 16, "セッション作成", 0},
                             {51, ControlKind::Edit, 80, 30, 60, 14, "", 0},
                         }};
  // Pixels per dialog unit, which depend on the template's font. Clicks and pixel reads need
  // pixels, so the template's numbers are multiplied by these.
  float ux = DialogUnitX(t), uy = DialogUnitY(t);
  int darkInText = -1, darkOutside = -1;
  std::vector<std::string> seen;
  std::string typed;
  // The steps are spaced two frames apart, so each input has been handled before the next is
  // pushed. The click at frame 3 gives the edit the focus that the text at frame 5 needs.
  SetDialogFrameHook([&](Dialog&, int frame) {
    if (frame == 1) {
      std::vector<uint8_t> px;
      int w = 0, h = 0;
      ASSERT_TRUE(ReadDialogPixels(px, w, h));
      // Counts dark pixels by the first of the four bytes of each pixel, staying within the
      // picture.
      auto dark = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1 && y < h; ++y)
          for (int x = x0; x < x1 && x < w; ++x)
            if (px[(static_cast<size_t>(y) * w + x) * 4] < 96) ++n;
        return n;
      };
      darkInText = dark(static_cast<int>(8 * ux), static_cast<int>(8 * uy), static_cast<int>(108 * ux),
                        static_cast<int>(18 * uy));
      // A strip below all the controls serves as the control sample: it must have no dark pixels,
      // or the count over the text would prove nothing.
      darkOutside = dark(static_cast<int>(8 * ux), static_cast<int>(60 * uy), static_cast<int>(150 * ux),
                         static_cast<int>(75 * uy));
      PushDialogClick((8 + 30) * ux, (30 + 8) * uy);
    }
    if (frame == 3) PushDialogClick((80 + 30) * ux, (30 + 7) * uy);
    if (frame == 5) PushDialogText("ab");
    if (frame == 7) PushDialogKey(DialogKey::Escape);
    if (frame > 200) FAIL() << "the dialog did not end";
  });
  intptr_t r = RunDialog(t, [&](Dialog& d, uint32_t msg, uintptr_t wp, intptr_t) -> intptr_t {
    if (msg == kDlgCommand) {
      seen.push_back(std::to_string(CommandId(wp)) + " " + std::to_string(CommandCode(wp)));
      if (CommandId(wp) == 51) typed = d.ItemText(51);
      if (CommandId(wp) == kIdDialogCancel) d.End(4);
    }
    return 0;
  });
  SetDialogFrameHook(nullptr);
  // RunDialog returns -1 when no window could be opened, which would make the checks below
  // meaningless.
  ASSERT_NE(r, -1) << "no window under SDL_VIDEODRIVER=offscreen";
  EXPECT_EQ(r, 4);
  EXPECT_GT(darkInText, 20);
  EXPECT_EQ(darkOutside, 0);
  // The two letters were pushed as one text, so they give one change message. Moving the focus to
  // the edit sends none.
  EXPECT_EQ(seen, (std::vector<std::string>{"50 0", "51 768", "2 0"}));
  EXPECT_EQ(typed, "ab");
}

// A message box over a dialog, closed with a click on its OK button, gives the keyboard back to
// the dialog's window: Return launches again. On a real desktop only (the x11 driver).
TEST(DialogImGuiTest, KeyboardGoesBackAfterAMessageBox) {
  SetDialogBackend(DialogBackend::Real);
  const DialogTemplate t{"焦点", "ＭＳ Ｐゴシック", 9, 160, 60, {{50, ControlKind::Button, 8, 8, 60, 16, "確認", 0}}};
  float ux = DialogUnitX(t), uy = DialogUnitY(t);
  int outerFrames = 0, boxFrames = 0;
  bool boxClosed = false;
  std::string focused = "(not read)";
  SetDialogFrameHook([&](Dialog& d, int frame) {
    // The hook serves both the dialog and the message box over it, and the template's address
    // tells them apart.
    if (&d.Template() == &t) {
      ++outerFrames;
      if (frame == 2) PushDialogClick((8 + 30) * ux, (8 + 8) * uy);
      // Waits for 20 frames of the outer dialog after the box has closed, so the desktop has time
      // to move the focus before it is read.
      if (boxClosed && ++boxFrames == 20) {
        focused = KeyboardFocusCaption();
        PushDialogKey(DialogKey::Escape);
      }
    } else if (frame == 3) {
      const DialogTemplate& box = d.Template();
      // The OK button is centred near the bottom of the box, so the click goes to the middle, 15
      // units above the lower edge.
      PushDialogClick(box.width / 2.0f * DialogUnitX(box), (box.height - 15) * DialogUnitY(box));
    }
    if (frame > 400) FAIL() << "a dialog did not end";
  });
  intptr_t r = RunDialog(t, [&](Dialog& d, uint32_t msg, uintptr_t wp, intptr_t) -> intptr_t {
    if (msg == kDlgCommand && CommandId(wp) == 50) {
      // Returns only once the box is closed, so the flag can't be set while the box still has the
      // keyboard.
      ShowMessageBox("確認しました。", "箱", kMbOk);
      boxClosed = true;
    }
    if (msg == kDlgCommand && CommandId(wp) == kIdDialogCancel) d.End(4);
    return 0;
  });
  SetDialogFrameHook(nullptr);
  ASSERT_NE(r, -1) << "no window under SDL_VIDEODRIVER=offscreen";
  EXPECT_TRUE(boxClosed);
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  // The return of the dialog itself is checked under any driver, the focus only where a desktop
  // exists.
  if (!driver || std::string(driver) != "x11") GTEST_SKIP() << "no desktop to give the keyboard";
  // The template's caption is CP932, while the window reports its caption in UTF-8.
  EXPECT_EQ(focused, Cp932ToUtf8("焦点"));
}

// Keys and characters that come faster than frames all arrive, in their order.
TEST(DialogImGuiTest, EveryKeyOfABurstArrives) {
  SetDialogBackend(DialogBackend::Real);
  const DialogTemplate t{"入力", "ＭＳ Ｐゴシック", 9, 160, 60, {{51, ControlKind::Edit, 8, 8, 140, 14, "", 0}}};
  float ux = DialogUnitX(t), uy = DialogUnitY(t);
  std::string typed;
  SetDialogFrameHook([&](Dialog&, int frame) {
    if (frame == 1) PushDialogClick((8 + 70) * ux, (8 + 7) * uy);
    if (frame == 3) {
      // All of this is pushed within a single frame. The text goes from "abcde" to "ab" after
      // three backspaces, then "abx", "a" after two more, and "ay". A lost or reordered key would
      // give another text.
      for (const char* c : {"a", "b", "c", "d", "e"}) PushDialogText(c);
      for (int i = 0; i < 3; ++i) PushDialogKey(DialogKey::Backspace);
      PushDialogText("x");
      PushDialogKey(DialogKey::Backspace);
      PushDialogKey(DialogKey::Backspace);
      PushDialogText("y");
    }
    // Waits until frame 40, so a burst that is spread over several frames is through before Escape
    // ends the dialog.
    if (frame == 40) PushDialogKey(DialogKey::Escape);
    if (frame > 200) FAIL() << "the dialog did not end";
  });
  intptr_t r = RunDialog(t, [&](Dialog& d, uint32_t msg, uintptr_t wp, intptr_t) -> intptr_t {
    if (msg == kDlgCommand && CommandId(wp) == 51) typed = d.ItemText(51);
    if (msg == kDlgCommand && CommandId(wp) == kIdDialogCancel) d.End(4);
    return 0;
  });
  SetDialogFrameHook(nullptr);
  ASSERT_NE(r, -1) << "no window under SDL_VIDEODRIVER=offscreen";
  EXPECT_EQ(typed, "ay");
}

}  // namespace

namespace {

// A row selected from code is scrolled into view: a click on the list's last visible line
// lands on a row near the end of a hundred.
TEST(DialogImGuiTest, SelectionFromCodeScrollsIntoView) {
  SetDialogBackend(DialogBackend::Real);
  const DialogTemplate t{"一覧", "ＭＳ Ｐゴシック", 9, 120, 80, {{60, ControlKind::ListBox, 5, 5, 110, 70, "", 0}}};
  float ux = DialogUnitX(t), uy = DialogUnitY(t);
  int clicked = -1;
  SetDialogFrameHook([&](Dialog& d, int frame) {
    // The list spans units 5 to 75 vertically. Four pixels above its lower edge lies its last
    // visible line.
    if (frame == 2) PushDialogClick(40 * ux, (5 + 70) * uy - 4);
    if (frame == 5 || frame > 200) d.End(0);
  });
  RunDialog(t, [&](Dialog& d, uint32_t msg, uintptr_t wp, intptr_t) -> intptr_t {
    if (msg == kDlgInit) {
      for (int i = 0; i < 100; ++i) d.ListAdd(60, "行 " + std::to_string(i));
      // A selection from code sends no message, so a value in clicked can only come from the
      // click.
      d.ListSetSel(60, 99);
    }
    if (msg == kDlgCommand && CommandId(wp) == 60 && CommandCode(wp) == kNotifySelChange) clicked = d.ListSel(60);
    return 0;
  });
  SetDialogFrameHook(nullptr);
  // Which row the lowest visible line shows depends on the row height in pixels, so the last three
  // rows are accepted. An unscrolled list would give a small number.
  EXPECT_GE(clicked, 97);
}

}  // namespace

namespace {

// With a program window drawing on this thread, the dialog opens inside it, centred over the
// window's picture dimmed, and takes its clicks there.
TEST(DialogImGuiTest, OpensInsideTheProgramWindow) {
  SetDialogBackend(DialogBackend::Real);
  ImGuiWindow program;
  ASSERT_TRUE(program.Create("program", 640, 480, nullptr, 12));
  program.BeginFrame(false);
  program.Render();
  // The light grey picture the program last showed, kept as the game's device keeps it.
  KeepPresentedPicture(program.Sdl(), program.Gl());
  program.Present();

  const DialogTemplate t{"配置", "ＭＳ Ｐゴシック", 9, 100, 40, {{70, ControlKind::Button, 10, 10, 80, 20, "決定", 0}}};
  float ux = DialogUnitX(t), uy = DialogUnitY(t);
  int corner = -1, inside = -1, width = 0, height = 0;
  std::vector<int> seen;
  SetDialogFrameHook([&](Dialog& d, int frame) {
    if (frame == 1) {
      std::vector<uint8_t> px;
      ASSERT_TRUE(ReadDialogPixels(px, width, height));
      // Five pixels in from the corner the dialog doesn't reach, so this reads the program's
      // picture.
      corner = px[(static_cast<size_t>(5) * width + 5) * 4];
      // Lies left of and below the middle, inside the dialog but off its button, so it reads the
      // plain face.
      inside = px[(static_cast<size_t>(height / 2 + 25) * width + width / 2 - 65) * 4];
      // The button lies centred: the dialog's client area starts below its caption bar.
      float left = (640 - 100 * ux) / 2, top = (480 - (40 * uy + 14)) / 2 + 14;
      // The button covers units 10 to 90 across and 10 to 30 down, so its centre is at 50 and 20.
      // The offsets place the dialog in the middle of the window, with its 14-pixel caption bar
      // counted in the height.
      PushDialogClick(left + 50 * ux, top + 20 * uy);
    }
    // Ends the dialog if the click missed, so a failure shows in the checks and not as a hang.
    if (frame > 100) d.End(0);
  });
  RunDialog(t, [&](Dialog& d, uint32_t msg, uintptr_t wp, intptr_t) -> intptr_t {
    if (msg == kDlgCommand) {
      seen.push_back(CommandId(wp));
      d.End(1);
    }
    return 0;
  });
  SetDialogFrameHook(nullptr);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  // The light grey of 240 dimmed to 55 percent is 132.
  EXPECT_NEAR(corner, 240 * 0.55, 6);  // the program's picture, dimmed
  EXPECT_NEAR(inside, 240, 4);         // the dialog's own face
  EXPECT_EQ(seen, std::vector<int>{70});
}

}  // namespace

namespace {

// Labels laid out for narrower faces: one with free room beside it is drawn whole on one line;
// one with a neighbour shrinks to stay clear of it; a radio's caption stays inside its frame.
TEST(DialogImGuiTest, LabelsTakeTheRoomBesideThemWithoutCoveringNeighbours) {
  SetDialogBackend(DialogBackend::Real);
  const DialogTemplate t{"配置",
                         "ＭＳ Ｐゴシック",
                         9,
                         120,
                         90,
                         {
                             {-1, ControlKind::Static, 7, 7, 18, 8, "Group", 0},
                             {-1, ControlKind::Static, 7, 24, 28, 8, "初期状態", 0},
                             {40, ControlKind::Edit, 36, 22, 40, 13, "", 0},
                             {-1, ControlKind::GroupBox, 7, 42, 43, 30, "", 0},
                             {41, ControlKind::RadioButton, 10, 52, 35, 10, "NoCount", 0},
                         }};
  const float ux = DialogUnitX(t), uy = DialogUnitY(t);
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  SetDialogFrameHook([&](Dialog& d, int frame) {
    if (frame == 2) {
      ASSERT_TRUE(ReadDialogPixels(px, w, h));
      // One finished picture is all that is needed, so the hook ends the dialog itself and the
      // procedure can ignore every message.
      d.End(0);
    }
  });
  RunDialog(t, [](Dialog&, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
  SetDialogFrameHook(nullptr);
  // The picture is as wide as the template, so units times pixels per unit give positions in it
  // directly.
  ASSERT_EQ(w, static_cast<int>(std::round(120 * ux)));
  auto dark = [&](float x0, float y0, float x1, float y1) {
    int n = 0;
    for (int y = static_cast<int>(y0); y < static_cast<int>(y1) && y < h; ++y)
      for (int x = static_cast<int>(x0); x < static_cast<int>(x1) && x < w; ++x)
        if (px[(static_cast<size_t>(y) * w + x) * 4] < 96) ++n;
    return n;
  };
  // The label's own box ends at unit 25, so dark pixels from 25 to 40 show the text running on
  // into the free room.
  EXPECT_GT(dark(25 * ux, 7 * uy, 40 * ux, 15 * uy), 10);     // "Group" past its own width
  EXPECT_EQ(dark(7 * ux, 15 * uy + 1, 40 * ux, 22 * uy), 0);  // and not wrapped below
  // This label has an edit starting at unit 36, so its text must fit before that.
  EXPECT_GT(dark(7 * ux, 24 * uy, 36 * ux - 2, 32 * uy), 40);
  // The margin of two pixels leaves out the edit's border, which is dark without any text.
  EXPECT_EQ(dark(36 * ux + 2, 22 * uy + 2, 76 * ux - 2, 35 * uy - 2), 0);  // the edit stays empty
  // The caption's own box ends at unit 45 and the frame's right edge is at 7 + 43 = 50. The text
  // may use the room between them but must not cross the edge.
  EXPECT_GT(dark(40 * ux, 52 * uy, 50 * ux - 3, 62 * uy), 5);              // "NoCount" reaches its frame
  EXPECT_EQ(dark(50 * ux + 1, 42 * uy, 120 * ux, 72 * uy), 0);             // and stops there
}

}  // namespace
