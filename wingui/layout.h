// The portable layout engine of the Win32 toolkit: a window is described as a tree
// of boxes, grids, spacers and items, and the engine computes every item's bounds.
// Sizes given here are 96-DPI units; a scale (monitor DPI / 96) turns them into
// pixels. Items report their own preferred size already in pixels.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace tarnel::wingui {

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// A control as the layout sees it.
class LayoutItem {
 public:
  virtual ~LayoutItem() = default;
  virtual Size preferredSize(double scale) const = 0;  // pixels
  // The height it needs when given this width (pixels); text that wraps grows
  // taller as it gets narrower. Most items keep their preferred height.
  virtual int heightForWidth(int width, double scale) const { return preferredSize(scale).height; }
  virtual bool isShown() const { return true; }
  virtual void setBounds(const Rect& pixels) = 0;
};

class Layout {
 public:
  enum class Kind { Vertical, Horizontal, Grid, Spacer, Item };

  static Layout vbox(std::vector<Layout> children);
  static Layout hbox(std::vector<Layout> children);
  // Cells in row-major order, `columns` to a row. A hidden cell keeps its place, so
  // the cells after it stay in their columns; a row whose cells are all hidden
  // takes no room.
  static Layout grid(int columns, std::vector<Layout> cells);
  // Takes the free space along its parent's direction.
  static Layout spacer();
  // The item must outlive the layout.
  static Layout item(LayoutItem* item);

  // Also takes a share of the free space (along the parent's direction; in a grid,
  // its column widens).
  Layout& grow();
  Layout& maxWidth(int units);
  Layout& margins(int units);
  Layout& spacing(int units);
  // A container shown only while *shown is true (the flag must outlive the layout).
  Layout& shownWhen(const bool* shown);

  // The preferred width, and the height needed at that width.
  Size preferredSize(double scale) const;
  // The height needed when the layout is given `width` pixels.
  int heightForWidth(int width, double scale) const;
  // Places every item inside `pixels`. Hidden children take no room.
  void place(const Rect& pixels, double scale) const;

  // Every item in the tree, in declaration order (the toolkit creates them from this).
  void forEachItem(const std::function<void(LayoutItem*)>& visit) const;

  Kind kind() const { return kind_; }
  bool isShown() const;

 private:
  Layout(Kind kind, std::vector<Layout> children = {}, LayoutItem* item = nullptr)
      : kind_(kind), children_(std::move(children)), item_(item) {}

  bool grows(Kind parent) const;
  int maxPixels(double scale) const;
  int preferredWidth(double scale) const;
  int cappedWidth(double scale) const;
  // The width of an item placed in a cell this wide.
  int widthIn(int cell, double scale) const;
  // Widths of the shown children of a horizontal box that is `width` wide inside.
  std::vector<int> rowWidths(int width, double scale) const;
  // Column widths of a grid that is `width` wide inside.
  std::vector<int> columnWidths(int width, double scale) const;
  // Row heights of a grid with these column widths; 0 for a row with nothing shown.
  std::vector<int> rowHeights(const std::vector<int>& widths, double scale) const;
  void placeBox(const Rect& r, double scale) const;
  void placeGrid(const Rect& r, double scale) const;
  std::vector<const Layout*> shownChildren() const;

  Kind kind_;
  std::vector<Layout> children_;
  LayoutItem* item_ = nullptr;
  bool grow_ = false;
  int maxWidth_ = 0;
  int margins_ = 0;
  int spacing_ = 6;
  int columns_ = 1;
  const bool* shown_ = nullptr;
};

// A control's place in a layout: `item(label)` reads as `Layout::item(&label)`.
inline Layout item(LayoutItem& control) { return Layout::item(&control); }

// Rounds units * scale to whole pixels.
int scaled(int units, double scale);

}  // namespace tarnel::wingui
