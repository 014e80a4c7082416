// The small Win32 toolkit: windows and dialogs described as a tree of layouts and
// controls, which the toolkit creates, lays out and scales with the DPI; a tray icon,
// message boxes, a folder picker, a save dialog and queues onto the UI thread.
// All text is UTF-8. Every call except postToUi, Window::post and WindowPoster::post
// belongs on the UI thread.
#pragma once

#include <chrono>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "wingui/layout.h"

namespace tarnel::wingui {

// DPI awareness, COM for the UI thread (single-threaded apartment, as the shell's
// dialogs need) and the common controls; call once on the UI thread before any window.
// A program whose manifest declares dpiAware (as ours do) stays system-DPI aware: the
// whole UI is scaled by the DPI at log-on and no window is rescaled when it moves to
// another monitor. Without such a manifest (test programs) the process asks for
// per-monitor awareness, and windows rescale on WM_DPICHANGED.
void initialize();
// Runs the message loop until quitMessageLoop; returns its exit code.
int runMessageLoop();
void quitMessageLoop(int exitCode = 0);
// Queues `callback` to run on the UI thread, after those queued before it, also while
// a message box or dialog runs its own loop. Safe from any thread; callbacks queued
// after the loop has ended never run.
void postToUi(std::function<void()> callback);
// Runs `callback` on the UI thread once the message loop has ended, just before
// runMessageLoop returns: the place for a last message box after the last window has
// closed (a box opened while the loop is ending would be closed at once by it).
void runAfterMessageLoop(std::function<void()> callback);

struct Color {
  std::uint8_t r = 0, g = 0, b = 0;
};

struct Font {
  int points = 9;
  bool bold = false;
};

class Window;
class NotifyIcon;
struct NotifyIconRecord;  // win32/internal.h

// An icon group among the program's own resources (an ICON line of its .rc). The
// toolkit loads it at the sizes each use and DPI needs, and destroys what it loaded
// once that is replaced or its window is gone.
class Icon {
 public:
  // Checks the group by loading it once at the system's default icon size.
  static Result<Icon> fromResource(int id);
  int resourceId() const { return id_; }

 private:
  int id_ = 0;
};

// Hands callbacks to the UI thread for one window: each runs only if that window still
// exists when its turn comes, and is dropped once the window is closed. Copyable, safe
// from any thread, and may outlive both the window and its object (a background task
// keeps one, not a pointer to the window).
class WindowPoster {
 public:
  void post(std::function<void()> callback) const;

 private:
  friend class Window;
  std::shared_ptr<const bool> alive_;  // read and cleared on the UI thread only
};

// The background work of a program's windows: each task runs on a thread of its own
// with a stop token, and what it posts runs on the UI thread only while the window
// that asked still exists and the runner has not been stopped. A window shows that
// its work runs (Window::setBusy); the runner only keeps the threads.
// run and stopAll belong on the UI thread; a Task's calls on its own thread.
class TaskRunner {
 public:
  class Task {
   public:
    std::stop_token stopToken() const { return stop_; }
    bool stopRequested() const { return stop_.stop_requested(); }
    // Hands `callback` to the UI thread, for the window that asked.
    void post(std::function<void()> callback) const;
    // Waits `duration`, or less once a stop is requested; false when stopped.
    bool sleepFor(std::chrono::milliseconds duration) const;

   private:
    friend class TaskRunner;
    WindowPoster poster_;
    std::shared_ptr<const bool> open_;  // read on the UI thread only
    std::stop_token stop_;
  };
  using Work = std::function<void(const Task&)>;

  // At most `limit` tasks run at once.
  explicit TaskRunner(int limit = 8) : limit_(limit) {}
  ~TaskRunner() { stopAll(); }
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Starts `work` for `asker` and gives the task's stop source (to end it sooner, as
  // when the window that owns it closes); nullopt, and nothing started, when `limit`
  // tasks run already or the runner was stopped.
  std::optional<std::stop_source> run(const WindowPoster& asker, Work work);
  // Asks every task to stop, drops what they post from now on and waits for them.
  // Their work must honour the stop token (every wait in it bounded by it).
  void stopAll();

 private:
  struct Slot {
    std::jthread thread;
    std::atomic<bool> finished{false};
  };
  void reap();
  int limit_;
  std::list<Slot> slots_;
  std::shared_ptr<bool> open_ = std::make_shared<bool>(true);
};

// A child control. The object owns its window handle while its Window exists; when
// the window is destroyed the control keeps its last text and state and forgets the
// handle, so reading it later never reaches a window that reused the handle.
class Control : public LayoutItem {
 public:
  ~Control() override;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  std::string text() const;
  void setText(const std::string& text);
  void setVisible(bool shown);
  void setEnabled(bool enabled);
  bool isEnabled() const;
  void setFont(Font font);
  // Gives it the keyboard focus; hasFocus tells whether it has it.
  void setFocus();
  bool hasFocus() const;
  void* handle() const { return hwnd_; }

  bool isShown() const override { return shown_ && groupShown_; }
  void setBounds(const Rect& pixels) override;
  Size preferredSize(double scale) const override;

 protected:
  explicit Control(std::string text) : text_(std::move(text)) {}
  // What the control is made of and how big it is around its text.
  virtual const wchar_t* className() const = 0;
  virtual unsigned long style() const = 0;
  virtual unsigned long exStyle() const { return 0; }
  virtual Size sizeAround(Size text, double scale) const = 0;
  virtual void created() {}
  // Called while the handle is still valid, just before the control forgets it.
  virtual void saveState() {}
  virtual void dpiChanged() {}
  // WM_COMMAND notification code sent by this control.
  virtual void command(int code) {}
  // WM_NOTIFY from this control; `result` is the answer when it returns true.
  virtual bool notify(void* header, std::intptr_t& result) { return false; }
  // WM_CONTEXTMENU over this control, at screen pixels (-1, -1 from the keyboard).
  virtual void contextMenu(int x, int y) {}
  // Enter while this control has the focus; true when it acted on it.
  virtual bool enterPressed() { return false; }
  double scale() const;
  const Font& font() const { return font_; }
  Window* window_ = nullptr;
  void* hwnd_ = nullptr;

 private:
  friend class Window;
  friend class Group;
  friend struct Internals;
  void applyFont();
  void forgetHandle();
  std::string text_;
  Font font_;
  bool shown_ = true, groupShown_ = true, enabled_ = true;
};

class Label : public Control {
 public:
  explicit Label(std::string text = "", std::optional<Color> color = std::nullopt) : Control(std::move(text)), color_(color) {}
  void setColor(std::optional<Color> color);
  std::optional<Color> color() const { return color_; }
  // Breaks the text into lines at the width the layout gives it (also at its own line
  // ends); the label grows as tall as its lines. Set before the window is created.
  void setWordWrap(bool wrap) { wrap_ = wrap; }

  Size preferredSize(double scale) const override;
  int heightForWidth(int width, double scale) const override;

 protected:
  const wchar_t* className() const override;
  unsigned long style() const override;
  Size sizeAround(Size text, double scale) const override;

 private:
  std::optional<Color> color_;
  bool wrap_ = false;
};

class LineEdit : public Control {
 public:
  explicit LineEdit(bool password = false) : Control(""), password_(password) {}

 protected:
  const wchar_t* className() const override;
  unsigned long style() const override;
  unsigned long exStyle() const override;
  Size sizeAround(Size text, double scale) const override;

 private:
  bool password_;
};

class PushButton : public Control {
 public:
  explicit PushButton(std::string text, std::function<void()> onClicked = {})
      : Control(std::move(text)), onClicked_(std::move(onClicked)) {}
  void setOnClicked(std::function<void()> onClicked) { onClicked_ = std::move(onClicked); }
  void click() {
    if (onClicked_) onClicked_();
  }

 protected:
  const wchar_t* className() const override;
  unsigned long style() const override;
  Size sizeAround(Size text, double scale) const override;
  void command(int code) override;

 private:
  friend class Dialog;
  void setDefaultLook(bool isDefault);
  std::function<void()> onClicked_;
  bool default_ = false;
};

class CheckBox : public Control {
 public:
  explicit CheckBox(std::string text, bool checked = false) : Control(std::move(text)), checked_(checked) {}
  bool checked() const;
  void setChecked(bool checked);

 protected:
  const wchar_t* className() const override;
  unsigned long style() const override;
  Size sizeAround(Size text, double scale) const override;
  void created() override;
  void saveState() override;

 private:
  bool checked_;
};

class ComboBox : public Control {
 public:
  explicit ComboBox(std::vector<std::string> items = {}) : Control(""), items_(std::move(items)) {}
  void setItems(std::vector<std::string> items);
  int currentIndex() const;  // -1 when none
  void setCurrentIndex(int index);
  void setBounds(const Rect& pixels) override;

 protected:
  const wchar_t* className() const override;
  unsigned long style() const override;
  Size sizeAround(Size text, double scale) const override;
  void created() override;
  void saveState() override;

 private:
  static constexpr int kListHeight = 200;  // 96-DPI units of the open list
  std::vector<std::string> items_;
  int current_ = -1;
};

class ProgressBar : public Control {
 public:
  ProgressBar() : Control("") {}
  void setValue(int percent);

 protected:
  const wchar_t* className() const override;
  unsigned long style() const override;
  Size sizeAround(Size text, double scale) const override;
};

// What a table view shows: rows of text cells. The model tells its view when its
// rows changed with RowModel::reset.
class RowModel {
 public:
  virtual ~RowModel() = default;
  virtual int rowCount() const = 0;
  virtual std::string cellText(int row, int column) const = 0;

  // Called by the model after its rows were replaced.
  void reset() {
    if (onReset) onReset();
  }
  // Called by the model after the texts of some of rows `first`..`last` changed, the
  // number of rows not: only the rows of that span in view are drawn again.
  void rowsChanged(int first, int last) {
    if (onRowsChanged && first <= last) onRowsChanged(first, last);
  }
  std::function<void()> onReset;                           // set by the view
  std::function<void(int first, int last)> onRowsChanged;  // set by the view
};

struct Column {
  std::string title;
  int width = 100;  // 96-DPI units
};

// A report-style list view over a RowModel: virtual rows, single selection,
// alternating row background, fixed column order.
class TableView : public Control {
 public:
  TableView(std::vector<Column> columns, RowModel& model);
  int currentIndex() const;  // -1 when no row is selected
  // Selects `row` and scrolls it into view; -1 clears the selection.
  void setCurrentIndex(int row);

  // The selected row changed (also to none); called soon after, from the message loop.
  std::function<void()> onSelectionChanged;
  // A double-click on a row, or Enter while the table has the focus and a row is selected.
  std::function<void(int row)> onActivated;
  // The Delete key on the selected row.
  std::function<void(int row)> onDeleteKey;
  // A right click on a row (which selects it first), or the menu key or Shift+F10 on the
  // selected row; `x`, `y` are screen pixels where a menu should open.
  std::function<void(int row, int x, int y)> onContextMenu;

 protected:
  const wchar_t* className() const override;
  unsigned long style() const override;
  unsigned long exStyle() const override;
  Size sizeAround(Size text, double scale) const override;
  void created() override;
  void dpiChanged() override;
  bool notify(void* header, std::intptr_t& result) override;
  void contextMenu(int x, int y) override;
  bool enterPressed() override;

 private:
  std::vector<Column> columns_;
  RowModel& model_;
  std::wstring cell_;  // text handed to the list view, valid until the next request
  bool selectionPending_ = false;
};

// Controls that are shown and hidden together (a row of a form).
class Group {
 public:
  // The box of these children; hidden with the group.
  Layout hbox(std::vector<Layout> children);
  Layout vbox(std::vector<Layout> children);
  void setVisible(bool shown);
  bool isVisible() const { return shown_; }
  // Whether one of its controls has the keyboard focus (which hiding it would strand).
  bool containsFocus() const;

 private:
  Layout adopt(Layout box);
  std::vector<Control*> controls_;
  bool shown_ = true;
  Window* window_ = nullptr;
  friend class Window;
};

struct WindowOptions {
  std::string title;
  // 96-DPI units, outer size; grown where the layout needs more.
  Size size{400, 300};
  // 96-DPI units, outer size. Never smaller than what the layout needs, so zero means
  // exactly the layout's own size.
  Size minSize{0, 0};
  int margins = 9;
};

class Window {
 public:
  Window() = default;
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Creates the window (not yet shown) and every control in the layout, owned by
  // `owner` when given. The layout's items must outlive the window. A window that was
  // destroyed may be created again.
  Status create(const WindowOptions& options, Layout layout, Window* owner = nullptr);
  // Shows the window in the state it had (a maximised window stays maximised).
  void show();
  void hide();
  // Brings the window to the foreground with the keyboard focus.
  void activate();
  bool isVisible() const;
  // Whether the user has it before their eyes: shown, not minimised, and it or a window
  // it owns (a dialog, a box) is the foreground window.
  bool isInFront() const;
  // A close request, as the title-bar button makes: onClosing may cancel it.
  void close();
  // The window's big and small icon at its DPI, loaded again when the DPI changes.
  // The icons it replaces, and its last ones when the window goes, are destroyed.
  Status setIcon(const Icon& icon);
  void relayout();
  // Lays the window out again soon (once for any number of calls): a control's text
  // changed its size. A window too small for its content grows to hold it.
  void contentChanged();
  // Notes which of its controls has the focus, to give it back when the window is
  // active again: a box or dialog that disables the window takes the focus away before
  // the window hears of it, so they call this first.
  void saveFocus();
  // The wait cursor over the whole window while work it started runs; calls nest.
  void setBusy(bool busy);
  bool isBusy() const { return busy_ > 0; }
  void* handle() const { return hwnd_; }
  double scale() const { return scale_; }

  // Runs `callback` on the UI thread while this window exists (see WindowPoster).
  // Safe from any thread while this object exists.
  void post(std::function<void()> callback) const { poster().post(std::move(callback)); }
  WindowPoster poster() const;

  // Receives every close request; set `cancel` to keep the window.
  std::function<void(bool& cancel)> onClosing;
  // The window was destroyed; the main window quits the message loop here.
  std::function<void()> onDestroyed;

 protected:
  virtual bool handleCommandId(int id) { return false; }
  // A close request that onClosing let through; destroys the window.
  virtual void closeAccepted();
  virtual void destroying() {}
  // Outer size in pixels that the layout needs at this client width, frame included.
  Size outerSizeFor(int clientWidth) const;
  const std::vector<Control*>& controls() const { return controls_; }

 private:
  friend class Control;
  friend class NotifyIcon;
  friend struct Internals;
  std::intptr_t handle(unsigned msg, std::uintptr_t wp, std::intptr_t lp);
  Control* controlOf(void* hwnd) const;
  void applyDpi(unsigned dpi);
  void fitContent();
  // Gives the focus back to the control that had it, or else to the first that takes it.
  void restoreFocus();

  Status loadIcons();
  // The window is going: the tray icon leaves the notification area, controls keep
  // their state and forget their handles, posted callbacks are dropped.
  void forgetHandles();
  void destroyIcons();

  void* hwnd_ = nullptr;
  WindowOptions options_;
  std::unique_ptr<Layout> layout_;
  std::vector<Control*> controls_;
  double scale_ = 1.0;
  NotifyIcon* tray_ = nullptr;
  std::optional<Icon> icon_;
  void* icons_[2] = {nullptr, nullptr};  // big and small, ours to destroy
  std::shared_ptr<bool> alive_;
  int busy_ = 0;
  bool relayoutPending_ = false;
  void* lastFocus_ = nullptr;  // the control that had the focus when the window went inactive
};

// A modal dialog. Enter presses the focused push button, or else the default button;
// Escape presses the cancel button, or ends the dialog with 0 when there is none;
// neither ever presses a disabled button. The close button presses the cancel button
// when it is enabled and otherwise ends the dialog with 0.
class Dialog : public Window {
 public:
  // The default button is drawn as such.
  void setDefaultButton(PushButton* button);
  void setCancelButton(PushButton* button) { cancel_ = button; }
  // Escape does nothing at all (a dialog with neither default nor cancel button).
  void setEscapeIgnored(bool ignored = true) { escapeIgnored_ = ignored; }
  // Shows the dialog centred over its owner (disabled meanwhile), with the focus on
  // its first field, and returns the code given to done, or 0 when closed otherwise.
  // The dialog may be created and run again afterwards.
  int exec();
  // Ends the dialog; the owner is enabled again first, so it becomes the active window.
  void done(int code);

 protected:
  bool handleCommandId(int id) override;
  void closeAccepted() override;
  void destroying() override;

 private:
  void centreOverOwner();
  static bool enabled(const PushButton* button);
  PushButton* default_ = nullptr;
  PushButton* cancel_ = nullptr;
  bool escapeIgnored_ = false;
  bool ended_ = true;
  int code_ = 0;
};

// An icon in the notification area, owned by a window. It leaves the notification area
// when the window is destroyed, and comes back with its image and tooltip when the
// shell restarts (TaskbarCreated).
class NotifyIcon {
 public:
  NotifyIcon();
  ~NotifyIcon();
  Status create(Window& owner);
  // At the small-icon size of the owner's DPI. The icon it replaces is destroyed, and
  // its last one when it leaves the notification area.
  Status setIcon(const Icon& icon);
  // Texts longer than the shell holds (127 characters for the tooltip, 63 for a
  // balloon's title, 255 for its text) are cut between characters and end in "…".
  void setToolTip(const std::string& text);
  void addMenuItem(const std::string& text, std::function<void()> onChosen);
  void setVisible(bool shown);
  enum class BalloonIcon { None, Info, Warning, Error };
  void showBalloon(const std::string& title, const std::string& text, BalloonIcon icon);
  std::function<void()> onBalloonClicked;
  // Removes the icon from the notification area; safe to call twice.
  void dispose();
  // What it last handed to the shell (win32/internal.h), for tests: the shell keeps no
  // balloon a test could read, and Wine shows none.
  const NotifyIconRecord& sent() const { return *sent_; }

 private:
  friend class Window;
  Status add();
  void update(unsigned flags);
  // Shell_NotifyIcon, noted in sent_.
  bool tellShell(unsigned message, const void* data);
  std::intptr_t message(std::uintptr_t wp, std::intptr_t lp);
  void showMenu();
  Window* owner_ = nullptr;
  void* ownerHwnd_ = nullptr;  // what the shell knows the icon by, kept for NIM_DELETE
  void* icon_ = nullptr;
  std::wstring tip_;
  std::vector<std::pair<std::string, std::function<void()>>> menu_;
  bool added_ = false, shown_ = false, version4_ = false;
  std::unique_ptr<NotifyIconRecord> sent_;
};

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, YesNo, OkCancel, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

// Every message box of a program goes through here, so a test sees them all.
MessageAnswer messageBox(Window* owner, const std::string& title, const std::string& text, MessageIcon icon,
                         MessageButtons buttons = MessageButtons::Ok);

// A pop-up menu of `items` at screen pixels `x`, `y`; the index chosen, or -1. Items
// that are empty strings are separators.
int popupMenu(Window& owner, const std::vector<std::string>& items, int x, int y);
// Puts `text` on the clipboard as Unicode text.
Status setClipboardText(Window& owner, const std::string& text);
// Opens an http:// or https:// address in the user's browser; any other is refused.
Status openInBrowser(const std::string& url);

// The folder picker, opened at `startFolder` when it names one; nullopt when cancelled.
std::optional<std::string> chooseFolder(Window* owner, const std::string& title, const std::string& startFolder = "");

// The system's save dialog: a file of one type (`typeName` and its extension, "zip"),
// offered as `fileName` in `startFolder`. It asks before an existing file is replaced.
// The path chosen, with the extension added when the user typed none; nullopt when cancelled.
std::optional<std::string> chooseSaveFile(Window* owner, const std::string& title, const std::string& startFolder,
                                          const std::string& fileName, const std::string& typeName,
                                          const std::string& extension);

}  // namespace tarnel::wingui
