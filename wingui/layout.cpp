/*
 * Lays out widgets as a tree of boxes, grids, spacers and items, in three passes that follow the
 * same rules. preferredWidth sums or takes the maximum of the children's capped widths,
 * heightForWidth gives the height needed at a given width, and place splits a rectangle among the
 * shown children and sets each item's bounds. Units are multiplied by the scale and rounded, and a
 * child that is not shown takes neither space nor a gap. Room beyond or short of the preferred
 * sizes goes only to growing children, through distribute, which keeps each child within its
 * maximum.
 */
#include "wingui/layout.h"

#include <algorithm>
#include <cmath>

namespace tarnel::wingui {

// lround rounds halves away from zero: 5 units at scale 1.5 give 7.5, which becomes 8 pixels.
int scaled(int units, double scale) { return int(std::lround(units * scale)); }

Layout Layout::vbox(std::vector<Layout> children) { return Layout(Kind::Vertical, std::move(children)); }
Layout Layout::hbox(std::vector<Layout> children) { return Layout(Kind::Horizontal, std::move(children)); }
Layout Layout::grid(int columns, std::vector<Layout> cells) {
  Layout l(Kind::Grid, std::move(cells));
  // At least one column, so the modulo and division by columns_ below can never divide by zero.
  l.columns_ = std::max(1, columns);
  return l;
}
Layout Layout::spacer() { return Layout(Kind::Spacer); }
Layout Layout::item(LayoutItem* item) { return Layout(Kind::Item, {}, item); }

Layout& Layout::grow() {
  grow_ = true;
  return *this;
}
Layout& Layout::maxWidth(int units) {
  maxWidth_ = units;
  return *this;
}
Layout& Layout::margins(int units) {
  margins_ = units;
  return *this;
}
Layout& Layout::spacing(int units) {
  spacing_ = units;
  return *this;
}
Layout& Layout::shownWhen(const bool* shown) {
  shown_ = shown;
  return *this;
}

void Layout::forEachItem(const std::function<void(LayoutItem*)>& visit) const {
  if (item_) visit(item_);
  for (const Layout& c : children_) c.forEachItem(visit);
}

// The layout's own flag is checked first, and an item is also hidden when its widget says so; a
// box whose children are all hidden still counts as shown.
bool Layout::isShown() const {
  if (shown_ && !*shown_) return false;
  if (kind_ == Kind::Item) return item_->isShown();
  return true;
}

std::vector<const Layout*> Layout::shownChildren() const {
  std::vector<const Layout*> shown;
  for (const Layout& c : children_) {
    if (c.isShown()) shown.push_back(&c);
  }
  return shown;
}

// An hbox inside an hbox grows when one of its shown children grows, but an hbox inside a vbox
// grows vertically only when grow() marked it.
bool Layout::grows(Kind parent) const {
  if (grow_ || kind_ == Kind::Spacer) return true;
  // A box grows along its own direction when something inside it does.
  if (kind_ == parent) {
    return std::any_of(children_.begin(), children_.end(), [&](const Layout& c) { return c.isShown() && c.grows(parent); });
  }
  return false;
}

// Without a maxWidth the cap is 1 << 28 pixels, far above any real width.
int Layout::maxPixels(double scale) const { return maxWidth_ > 0 ? scaled(maxWidth_, scale) : 1 << 28; }

int Layout::cappedWidth(double scale) const { return std::min(preferredWidth(scale), maxPixels(scale)); }

// Only items are narrowed to their maximum; a box takes the whole cell and narrows its own
// children in turn.
int Layout::widthIn(int cell, double scale) const { return kind_ == Kind::Item ? std::min(cell, maxPixels(scale)) : cell; }

int Layout::preferredWidth(double scale) const {
  if (kind_ == Kind::Spacer) return 0;
  if (kind_ == Kind::Item) return item_->preferredSize(scale).width;
  const int margin = scaled(margins_, scale), gap = scaled(spacing_, scale);
  int width = 0;
  if (kind_ == Kind::Grid) {
    // Each column is as wide as its widest shown cell; cells keep their column by their index
    // among all children, hidden ones included.
    std::vector<int> widths(columns_);
    for (std::size_t i = 0; i < children_.size(); ++i) {
      if (children_[i].isShown()) widths[i % columns_] = std::max(widths[i % columns_], children_[i].cappedWidth(scale));
    }
    for (int w : widths) width += w;
    width += gap * (columns_ - 1);
  } else {
    auto shown = shownChildren();
    for (const Layout* c : shown) {
      width = kind_ == Kind::Vertical ? std::max(width, c->cappedWidth(scale)) : width + c->cappedWidth(scale);
    }
    // An hbox with children 100 and 50 wide, spacing 4 and margins 8 at scale 1 gives 100 + 50 + 4
    // + 16 = 170.
    if (kind_ == Kind::Horizontal && !shown.empty()) width += gap * (int(shown.size()) - 1);
  }
  return width + 2 * margin;
}

Size Layout::preferredSize(double scale) const {
  int width = preferredWidth(scale);
  return {width, heightForWidth(width, scale)};
}

int Layout::heightForWidth(int width, double scale) const {
  if (kind_ == Kind::Spacer) return 0;
  if (kind_ == Kind::Item) return item_->heightForWidth(widthIn(width, scale), scale);
  const int margin = scaled(margins_, scale), gap = scaled(spacing_, scale);
  // Clamped at 0, so a width smaller than the margins never passes a negative width down.
  const int inner = std::max(0, width - 2 * margin);
  int height = 0;
  if (kind_ == Kind::Grid) {
    int rows = 0;
    for (int h : rowHeights(columnWidths(inner, scale), scale)) {
      // A row with no shown cell comes back as -1 and adds neither height nor a gap.
      if (h < 0) continue;
      height += h;
      ++rows;
    }
    height += gap * std::max(0, rows - 1);
  } else if (kind_ == Kind::Vertical) {
    auto shown = shownChildren();
    for (const Layout* c : shown) height += c->heightForWidth(c->widthIn(inner, scale), scale);
    if (!shown.empty()) height += gap * (int(shown.size()) - 1);
  } else {
    auto shown = shownChildren();
    std::vector<int> widths = rowWidths(inner, scale);
    // Each child is measured at the width rowWidths actually gives it, so content that wraps is
    // measured at its real width.
    for (std::size_t i = 0; i < shown.size(); ++i) height = std::max(height, shown[i]->heightForWidth(widths[i], scale));
  }
  return height + 2 * margin;
}

void Layout::place(const Rect& r, double scale) const {
  if (kind_ == Kind::Item) return item_->setBounds(r);
  if (kind_ == Kind::Spacer) return;
  const int margin = scaled(margins_, scale);
  Rect inner{r.x + margin, r.y + margin, std::max(0, r.width - 2 * margin), std::max(0, r.height - 2 * margin)};
  if (kind_ == Kind::Grid) return placeGrid(inner, scale);
  placeBox(inner, scale);
}

namespace {
// Shares `extra` pixels among the growers, none beyond its cap; what a capped one
// cannot take goes to the others. Negative extra shrinks the growers down to zero.
void distribute(std::vector<int>& sizes, const std::vector<bool>& growers, const std::vector<int>& caps, int extra) {
  std::vector<bool> open = growers;
  while (extra != 0) {
    int count = int(std::count(open.begin(), open.end(), true));
    if (count == 0) return;
    // Extra 10 among 3 open children gives share 3 and rest 1, so the first child gets 4 and the
    // others 3; extra -5 among 2 gives share -2 and rest -1, so the first loses 3 and the second
    // 2.
    int share = extra / count, rest = extra % count, used = 0;
    bool capped = false;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      if (!open[i]) continue;
      int want = share + (rest > 0 ? 1 : rest < 0 ? -1 : 0);
      rest -= (rest > 0) - (rest < 0);
      int next = std::clamp(sizes[i] + want, 0, caps[i]);
      // The clamp bit: this child is at its cap or at zero, so it is closed, and the next round
      // shares out what it could not take.
      if (next != sizes[i] + want) {
        open[i] = false;
        capped = true;
      }
      used += next - sizes[i];
      sizes[i] = next;
    }
    extra -= used;
    // No child was clamped, so all of the extra was used.
    if (!capped) return;
  }
}
}  // namespace

// The result is indexed by shown child; it starts from the capped preferred widths and shares out
// the difference from the available width.
std::vector<int> Layout::rowWidths(int width, double scale) const {
  const int gap = scaled(spacing_, scale);
  auto shown = shownChildren();
  std::vector<int> widths, caps;
  std::vector<bool> growers;
  int used = 0;
  for (const Layout* c : shown) {
    widths.push_back(c->cappedWidth(scale));
    caps.push_back(c->maxPixels(scale));
    growers.push_back(c->grows(kind_));
    used += widths.back();
  }
  if (!shown.empty()) used += gap * (int(shown.size()) - 1);
  distribute(widths, growers, caps, width - used);
  return widths;
}

std::vector<int> Layout::columnWidths(int width, double scale) const {
  const int gap = scaled(spacing_, scale);
  // Columns have no cap, and only an explicit grow() on a cell makes its column grow; spacers and
  // nested boxes do not.
  std::vector<int> widths(columns_), caps(columns_, 1 << 28);
  std::vector<bool> growers(columns_);
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (!children_[i].isShown()) continue;
    widths[i % columns_] = std::max(widths[i % columns_], children_[i].cappedWidth(scale));
    if (children_[i].grow_) growers[i % columns_] = true;
  }
  int used = gap * (columns_ - 1);
  for (int w : widths) used += w;
  distribute(widths, growers, caps, width - used);
  return widths;
}

std::vector<int> Layout::rowHeights(const std::vector<int>& widths, double scale) const {
  // Rounds up: 5 cells in 2 columns give 3 rows. -1 marks a row in which no cell is shown.
  std::vector<int> heights((children_.size() + columns_ - 1) / columns_, -1);
  for (std::size_t i = 0; i < children_.size(); ++i) {
    const Layout& cell = children_[i];
    if (!cell.isShown()) continue;
    int& row = heights[i / columns_];
    // Taking the maximum with 0 makes a row whose shown cells are all zero high count as a row (it
    // gets its gap), unlike -1.
    row = std::max({row, 0, cell.heightForWidth(cell.widthIn(widths[i % columns_], scale), scale)});
  }
  return heights;
}

void Layout::placeBox(const Rect& r, double scale) const {
  const bool vertical = kind_ == Kind::Vertical;
  const int gap = scaled(spacing_, scale);
  auto shown = shownChildren();
  std::vector<int> sizes;
  if (vertical) {
    // Heights in a vbox have no cap; each child is measured at the width it will really be given.
    std::vector<int> caps(shown.size(), 1 << 28);
    std::vector<bool> growers;
    int used = gap * std::max(0, int(shown.size()) - 1);
    for (const Layout* c : shown) {
      sizes.push_back(c->heightForWidth(c->widthIn(r.width, scale), scale));
      growers.push_back(c->grows(kind_));
      used += sizes.back();
    }
    distribute(sizes, growers, caps, r.height - used);
  } else {
    sizes = rowWidths(r.width, scale);
  }

  int pos = vertical ? r.y : r.x;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Layout* c = shown[i];
    Rect cell;
    if (vertical) {
      cell = {r.x, pos, c->widthIn(r.width, scale), sizes[i]};
    } else {
      // Items keep their own height, centred in the row; boxes take the whole row.
      int height = c->kind_ == Kind::Item ? std::min(r.height, c->heightForWidth(sizes[i], scale)) : r.height;
      // A 30-pixel item in a 40-pixel row is placed 5 pixels down.
      cell = {pos, r.y + (r.height - height) / 2, sizes[i], height};
    }
    c->place(cell, scale);
    pos += sizes[i] + gap;
  }
}

void Layout::placeGrid(const Rect& r, double scale) const {
  const int gap = scaled(spacing_, scale);
  std::vector<int> widths = columnWidths(r.width, scale);
  std::vector<int> heights = rowHeights(widths, scale);
  int y = r.y;
  for (std::size_t row = 0; row < heights.size(); ++row) {
    if (heights[row] < 0) continue;  // nothing shown in it
    int x = r.x;
    for (int col = 0; col < columns_; ++col) {
      std::size_t i = row * std::size_t(columns_) + std::size_t(col);
      if (i < children_.size() && children_[i].isShown()) {
        const Layout& cell = children_[i];
        int width = cell.widthIn(widths[col], scale);
        // Cells are centred vertically within their row in the same way as items in an hbox.
        int height = std::min(heights[row], cell.heightForWidth(width, scale));
        cell.place({x, y + (heights[row] - height) / 2, width, height}, scale);
      }
      // x advances for hidden and missing cells too, so every row's columns line up.
      x += widths[col] + gap;
    }
    y += heights[row] + gap;
  }
}

}  // namespace tarnel::wingui
