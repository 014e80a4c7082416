#include "wingui/layout.h"

#include <algorithm>
#include <cmath>

namespace tarnel::wingui {

int scaled(int units, double scale) { return int(std::lround(units * scale)); }

Layout Layout::vbox(std::vector<Layout> children) { return Layout(Kind::Vertical, std::move(children)); }
Layout Layout::hbox(std::vector<Layout> children) { return Layout(Kind::Horizontal, std::move(children)); }
Layout Layout::grid(int columns, std::vector<Layout> cells) {
  Layout l(Kind::Grid, std::move(cells));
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

bool Layout::grows(Kind parent) const {
  if (grow_ || kind_ == Kind::Spacer) return true;
  // A box grows along its own direction when something inside it does.
  if (kind_ == parent) {
    return std::any_of(children_.begin(), children_.end(), [&](const Layout& c) { return c.isShown() && c.grows(parent); });
  }
  return false;
}

int Layout::maxPixels(double scale) const { return maxWidth_ > 0 ? scaled(maxWidth_, scale) : 1 << 28; }

Size Layout::cappedPreferred(double scale) const {
  Size s = preferredSize(scale);
  s.width = std::min(s.width, maxPixels(scale));
  return s;
}

Size Layout::preferredSize(double scale) const {
  if (kind_ == Kind::Spacer) return {};
  if (kind_ == Kind::Item) return item_->preferredSize(scale);
  const int margin = scaled(margins_, scale), gap = scaled(spacing_, scale);
  auto shown = shownChildren();
  Size total;
  if (kind_ == Kind::Grid) {
    std::vector<int> widths(columns_), heights((shown.size() + columns_ - 1) / columns_);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      Size s = shown[i]->cappedPreferred(scale);
      widths[i % columns_] = std::max(widths[i % columns_], s.width);
      heights[i / columns_] = std::max(heights[i / columns_], s.height);
    }
    for (int w : widths) total.width += w;
    for (int h : heights) total.height += h;
    total.width += gap * (columns_ - 1);
    total.height += gap * std::max(0, int(heights.size()) - 1);
  } else {
    const bool vertical = kind_ == Kind::Vertical;
    for (const Layout* c : shown) {
      Size s = c->cappedPreferred(scale);
      if (vertical) {
        total.height += s.height;
        total.width = std::max(total.width, s.width);
      } else {
        total.width += s.width;
        total.height = std::max(total.height, s.height);
      }
    }
    if (!shown.empty()) (vertical ? total.height : total.width) += gap * (int(shown.size()) - 1);
  }
  return {total.width + 2 * margin, total.height + 2 * margin};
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
    int share = extra / count, rest = extra % count, used = 0;
    bool capped = false;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      if (!open[i]) continue;
      int want = share + (rest > 0 ? 1 : rest < 0 ? -1 : 0);
      rest -= (rest > 0) - (rest < 0);
      int next = std::clamp(sizes[i] + want, 0, caps[i]);
      if (next != sizes[i] + want) {
        open[i] = false;
        capped = true;
      }
      used += next - sizes[i];
      sizes[i] = next;
    }
    extra -= used;
    if (!capped) return;
  }
}
}  // namespace

void Layout::placeBox(const Rect& r, double scale) const {
  const bool vertical = kind_ == Kind::Vertical;
  const int gap = scaled(spacing_, scale);
  auto shown = shownChildren();
  std::vector<int> sizes, caps;
  std::vector<bool> growers;
  int used = 0;
  for (const Layout* c : shown) {
    Size s = c->cappedPreferred(scale);
    sizes.push_back(vertical ? s.height : s.width);
    caps.push_back(vertical ? 1 << 28 : c->maxPixels(scale));
    growers.push_back(c->grows(kind_));
    used += sizes.back();
  }
  if (!shown.empty()) used += gap * (int(shown.size()) - 1);
  distribute(sizes, growers, caps, (vertical ? r.height : r.width) - used);

  int pos = vertical ? r.y : r.x;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Layout* c = shown[i];
    Size pref = c->cappedPreferred(scale);
    Rect cell;
    if (vertical) {
      int width = c->kind_ == Kind::Item ? std::min(r.width, c->maxPixels(scale)) : r.width;
      cell = {r.x, pos, width, sizes[i]};
    } else {
      // Items keep their own height, centred in the row; boxes take the whole row.
      int height = c->kind_ == Kind::Item ? std::min(r.height, pref.height) : r.height;
      cell = {pos, r.y + (r.height - height) / 2, sizes[i], height};
    }
    c->place(cell, scale);
    pos += sizes[i] + gap;
  }
}

void Layout::placeGrid(const Rect& r, double scale) const {
  const int gap = scaled(spacing_, scale);
  auto shown = shownChildren();
  const int rows = int((shown.size() + columns_ - 1) / columns_);
  std::vector<int> widths(columns_), heights(rows), caps(columns_, 1 << 28);
  std::vector<bool> growers(columns_);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    Size s = shown[i]->cappedPreferred(scale);
    widths[i % columns_] = std::max(widths[i % columns_], s.width);
    heights[i / columns_] = std::max(heights[i / columns_], s.height);
    if (shown[i]->grow_) growers[i % columns_] = true;
  }
  int used = gap * (columns_ - 1);
  for (int w : widths) used += w;
  distribute(widths, growers, caps, r.width - used);

  int y = r.y;
  for (int row = 0; row < rows; ++row) {
    int x = r.x;
    for (int col = 0; col < columns_; ++col) {
      std::size_t i = std::size_t(row * columns_ + col);
      if (i < shown.size()) {
        Size pref = shown[i]->cappedPreferred(scale);
        int width = std::min(widths[col], shown[i]->maxPixels(scale));
        int height = std::min(heights[row], pref.height);
        shown[i]->place({x, y + (heights[row] - height) / 2, width, height}, scale);
      }
      x += widths[col] + gap;
    }
    y += heights[row] + gap;
  }
}

}  // namespace tarnel::wingui
