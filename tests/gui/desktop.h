// Drives another process's windows the way a user would, through window messages:
// find windows and controls, read and set their text, click buttons, read and set
// the rows of a list view, answer message boxes.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tarnel::guitest {

using namespace std::chrono_literals;

// Polls `done` every 100 ms until it holds or `limit` has passed.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s);

// A visible or hidden top-level window of process `pid` with this class (empty: any) and title.
HWND topWindow(DWORD pid, const std::string& className, const std::string& title);
std::vector<HWND> children(HWND parent, const std::string& className = "");
std::string textOf(HWND hwnd);
// The first child whose text is `text` (or starts with it, when `prefix`), with or
// without a button's mnemonic: "登录(&L)" is found as "登录(&L)" and as "登录".
HWND childWithText(HWND parent, const std::string& text, bool prefix = false);
// All the texts of a window's static children, joined by line ends (a message box's text).
std::string staticTexts(HWND parent);
// How often `part` occurs in `text` (a line in a log).
int countOf(const std::string& text, const std::string& part);
// The fixed text of a format before its first conversion: what a test can pin of a
// shown or logged text whose value it cannot know (a pid, an error of the system).
std::string formatHead(const char* format);

void setText(HWND control, const std::string& text);
void click(HWND button);
// A left click with the mouse in the middle of the control: it takes the focus, as
// when a user clicks it (a button then also reports the click).
void clickWithMouse(HWND control);
// The control that has the keyboard focus in the thread of `window`.
HWND focusOf(HWND window);
// A key pressed and released while `control` has the focus, through its message queue.
void pressKey(HWND control, UINT key);
// Whether the window's thread handles a message within `limit` (it is not frozen).
bool answers(HWND window, std::chrono::milliseconds limit = 200ms);
// The clipboard's Unicode text; empty when it holds none.
std::string clipboardText();
// The visible pop-up menu of process `pid`, or null.
HWND popupMenuOf(DWORD pid);

// List views of another process.
int rowCount(HWND list);
std::string cell(HWND list, int row, int column);
int selectedRow(HWND list);
// Pixels `text` takes in the list view's own font.
int stringWidth(HWND list, const std::string& text);
void selectRow(HWND list, int row);
// A click or a double-click with the mouse in the middle of a row's first cell.
void clickRow(HWND list, int row);
void doubleClickRow(HWND list, int row);

// How many processes run this image ("tarneld.exe").
int processCount(const std::string& imageName);

}  // namespace tarnel::guitest
