// The small Win32 toolkit: windows and dialogs described as a tree of layouts and
// controls, which the toolkit creates, lays out and rescales with the monitor's DPI;
// a tray icon, message boxes, a folder picker and a queue onto the UI thread.
// All text is UTF-8. Every call except postToUi belongs on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "wingui/layout.h"

namespace tarnel::wingui {

// Per-monitor DPI awareness and the common controls; call once before any window.
void initialize();
// Runs the message loop until quitMessageLoop; returns its exit code.
int runMessageLoop();
void quitMessageLoop(int exitCode = 0);
// Queues `callback` to run on the UI thread, after those queued before it. Safe
// from any thread; callbacks queued after the loop has ended never run.
void postToUi(std::function<void()> callback);

struct Color {
  std::uint8_t r = 0, g = 0, b = 0;
};

struct Font {
  int points = 9;
  bool bold = false;
};

class Window;
class NotifyIcon;

// A child control. The object owns its window handle once its Window is created.
class Control : public LayoutItem {
 public:
  ~Control() override;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  std::string text() const;
  void setText(const std::string& text);
  void setVisible(bool shown);
  void setEnabled(bool enabled);
  void setFont(Font font);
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
  virtual void dpiChanged() {}
  // WM_COMMAND notification code sent by this control.
  virtual void command(int code) {}
  // WM_NOTIFY from this control; `result` is the answer when it returns true.
  virtual bool notify(void* header, std::intptr_t& result) { return false; }
  double scale() const;
  Window* window_ = nullptr;
  void* hwnd_ = nullptr;

 private:
  friend class Window;
  friend class Group;
  friend struct Internals;
  void applyFont();
  std::string text_;
  Font font_;
  bool shown_ = true, groupShown_ = true;
};

class Label : public Control {
 public:
  explicit Label(std::string text = "", std::optional<Color> color = std::nullopt) : Control(std::move(text)), color_(color) {}
  void setColor(std::optional<Color> color);
  std::optional<Color> color() const { return color_; }

 protected:
  const wchar_t* className() const override;
  unsigned long style() const override;
  Size sizeAround(Size text, double scale) const override;

 private:
  std::optional<Color> color_;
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
  std::function<void()> onClicked_;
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

 private:
  bool checked_;
};

class ComboBox : public Control {
 public:
  explicit ComboBox(std::vector<std::string> items = {}) : Control(""), items_(std::move(items)) {}
  void setItems(std::vector<std::string> items);
  int currentIndex() const;  // -1 when none
  void setCurrentIndex(int index);

 protected:
  const wchar_t* className() const override;
  unsigned long style() const override;
  Size sizeAround(Size text, double scale) const override;
  void created() override;

 private:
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
  std::function<void()> onReset;  // set by the view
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
  void setCurrentIndex(int row);

 protected:
  const wchar_t* className() const override;
  unsigned long style() const override;
  unsigned long exStyle() const override;
  Size sizeAround(Size text, double scale) const override;
  void created() override;
  void dpiChanged() override;
  bool notify(void* header, std::intptr_t& result) override;

 private:
  std::vector<Column> columns_;
  RowModel& model_;
  std::wstring cell_;  // text handed to the list view, valid until the next request
};

// Controls that are shown and hidden together (a row of a form).
class Group {
 public:
  // The box of these children; hidden with the group.
  Layout hbox(std::vector<Layout> children);
  Layout vbox(std::vector<Layout> children);
  void setVisible(bool shown);
  bool isVisible() const { return shown_; }

 private:
  Layout adopt(Layout box);
  std::vector<Control*> controls_;
  bool shown_ = true;
  Window* window_ = nullptr;
  friend class Window;
};

struct WindowOptions {
  std::string title;
  Size size{400, 300};  // 96-DPI units, outer size
  Size minSize{0, 0};   // 96-DPI units; zero: the layout's own size
  int margins = 9;
};

class Window {
 public:
  Window() = default;
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Creates the window (not yet shown) and every control in the layout, owned by
  // `owner` when given. The layout's items must outlive the window.
  Status create(const WindowOptions& options, Layout layout, Window* owner = nullptr);
  void show();
  void hide();
  // Brings the window to the foreground with the keyboard focus.
  void activate();
  bool isVisible() const;
  // A close request, as the title-bar button makes: onClosing may cancel it.
  void close();
  Status setIcon(const std::string& icoPath);
  void relayout();
  void* handle() const { return hwnd_; }
  double scale() const { return scale_; }

  // Receives every close request; set `cancel` to keep the window.
  std::function<void(bool& cancel)> onClosing;
  // The window was destroyed; the main window quits the message loop here.
  std::function<void()> onDestroyed;

 protected:
  virtual bool handleCommandId(int id) { return false; }

 private:
  friend class Control;
  friend class NotifyIcon;
  friend struct Internals;
  std::intptr_t handle(unsigned msg, std::uintptr_t wp, std::intptr_t lp);
  Control* controlOf(void* hwnd) const;
  void applyDpi(unsigned dpi);

  void* hwnd_ = nullptr;
  void* background_ = nullptr;
  WindowOptions options_;
  std::unique_ptr<Layout> layout_;
  std::vector<Control*> controls_;
  double scale_ = 1.0;
  NotifyIcon* tray_ = nullptr;
};

// A modal dialog: Enter presses the default button, Escape and the close button
// the cancel button.
class Dialog : public Window {
 public:
  void setDefaultButton(PushButton* button) { default_ = button; }
  void setCancelButton(PushButton* button) { cancel_ = button; }
  // Shows the dialog over its owner (disabled meanwhile) and returns the code given
  // to done, or 0 when closed otherwise.
  int exec();
  void done(int code);

 protected:
  bool handleCommandId(int id) override;

 private:
  PushButton* default_ = nullptr;
  PushButton* cancel_ = nullptr;
  bool running_ = false;
  int code_ = 0;
};

// An icon in the notification area, owned by a window.
class NotifyIcon {
 public:
  ~NotifyIcon();
  Status create(Window& owner);
  Status setIcon(const std::string& icoPath);
  void setToolTip(const std::string& text);
  void addMenuItem(const std::string& text, std::function<void()> onChosen);
  void setVisible(bool shown);
  enum class BalloonIcon { None, Info, Warning, Error };
  void showBalloon(const std::string& title, const std::string& text, BalloonIcon icon);
  std::function<void()> onBalloonClicked;
  // Removes the icon from the notification area; safe to call twice.
  void dispose();

 private:
  friend class Window;
  void update(unsigned flags);
  std::intptr_t message(std::uintptr_t wp, std::intptr_t lp);
  void showMenu();
  Window* owner_ = nullptr;
  void* icon_ = nullptr;
  std::wstring tip_;
  std::vector<std::pair<std::string, std::function<void()>>> menu_;
  bool added_ = false, shown_ = false, version4_ = false;
};

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, YesNo, OkCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

// Every message box of a program goes through here, so a test sees them all.
MessageAnswer messageBox(Window* owner, const std::string& title, const std::string& text, MessageIcon icon,
                         MessageButtons buttons = MessageButtons::Ok);

// The folder picker; nullopt when cancelled.
std::optional<std::string> chooseFolder(Window* owner, const std::string& title);

}  // namespace tarnel::wingui
