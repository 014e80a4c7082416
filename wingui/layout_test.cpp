#include "wingui/layout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnel::wingui {
namespace {

// A control without a window: a fixed preferred size (in units, scaled like text
// would be) and the bounds it was given.
struct Leaf : LayoutItem {
  Leaf(int w, int h) : size{w, h} {}
  Size preferredSize(double scale) const override { return {scaled(size.width, scale), scaled(size.height, scale)}; }
  bool isShown() const override { return shown; }
  void setBounds(const Rect& r) override { bounds = r; }
  Size size;
  bool shown = true;
  Rect bounds{-1, -1, -1, -1};
};

TEST(Layout, RowWithSpacerAndCappedGrowers) {
  Leaf label(50, 20), edit(100, 24), button(60, 28);
  Layout row = Layout::hbox({Layout::item(&label), Layout::item(&edit).grow().maxWidth(240), Layout::item(&button),
                             Layout::spacer()});
  EXPECT_EQ(row.preferredSize(1.0), (Size{50 + 100 + 60 + 3 * 6, 28}));
  row.place({0, 0, 1000, 28}, 1.0);
  EXPECT_EQ(label.bounds, (Rect{0, 4, 50, 20}));  // centred in the row
  // The edit and the spacer share the free space; the edit stops at its maximum.
  EXPECT_EQ(edit.bounds, (Rect{56, 2, 240, 24}));
  EXPECT_EQ(button.bounds, (Rect{302, 0, 60, 28}));
}

TEST(Layout, MaximumWidthCapsThePreferredWidthToo) {
  Leaf wide(200, 20);
  Layout row = Layout::hbox({Layout::item(&wide).maxWidth(90)});
  EXPECT_EQ(row.preferredSize(1.0).width, 90);
  row.place({10, 10, 500, 20}, 1.0);
  EXPECT_EQ(wide.bounds, (Rect{10, 10, 90, 20}));
}

TEST(Layout, ColumnGivesFreeHeightToTheGrowerAndSkipsHiddenRows) {
  Leaf top(80, 20), login(80, 24), table(300, 100), bottom(80, 20);
  bool loginShown = true;
  Layout window = Layout::vbox({Layout::item(&top), Layout::hbox({Layout::item(&login)}).shownWhen(&loginShown),
                                Layout::item(&table).grow(), Layout::item(&bottom)})
                      .margins(9);
  EXPECT_EQ(window.preferredSize(1.0), (Size{300 + 18, 20 + 24 + 100 + 20 + 3 * 6 + 18}));
  window.place({0, 0, 600, 400}, 1.0);
  EXPECT_EQ(top.bounds, (Rect{9, 9, 582, 20}));
  EXPECT_EQ(login.bounds.y, 35);
  EXPECT_EQ(table.bounds, (Rect{9, 65, 582, 300}));
  EXPECT_EQ(bottom.bounds.y, 400 - 9 - 20);

  loginShown = false;
  window.place({0, 0, 600, 400}, 1.0);
  EXPECT_EQ(table.bounds.y, 35);  // the hidden row and its gap are gone
  EXPECT_EQ(bottom.bounds.y, 400 - 9 - 20);
}

TEST(Layout, ScalesUnitsToTheMonitor) {
  Leaf a(100, 20), b(100, 20);
  Layout row = Layout::hbox({Layout::item(&a).maxWidth(80), Layout::item(&b)}).margins(10);
  EXPECT_EQ(row.preferredSize(1.5), (Size{120 + 9 + 150 + 30, 30 + 30}));
  row.place({0, 0, 1000, 60}, 1.5);
  EXPECT_EQ(a.bounds, (Rect{15, 15, 120, 30}));
  EXPECT_EQ(b.bounds, (Rect{15 + 120 + 9, 15, 150, 30}));
}

TEST(Layout, TooLittleRoomShrinksTheGrowersFirst) {
  Leaf fixed(100, 20), table(100, 200);
  Layout column = Layout::vbox({Layout::item(&fixed), Layout::item(&table).grow()}).spacing(0);
  column.place({0, 0, 100, 150}, 1.0);
  EXPECT_EQ(fixed.bounds.height, 20);
  EXPECT_EQ(table.bounds.height, 130);
}

TEST(Layout, GridAlignsColumnsAndWidensGrowingOnes) {
  Leaf l1(40, 20), e1(100, 24), l2(70, 20), e2(100, 24);
  Layout grid = Layout::grid(2, {Layout::item(&l1), Layout::item(&e1).grow(), Layout::item(&l2), Layout::item(&e2)});
  EXPECT_EQ(grid.preferredSize(1.0), (Size{70 + 6 + 100, 24 + 6 + 24}));
  grid.place({0, 0, 400, 54}, 1.0);
  EXPECT_EQ(l1.bounds, (Rect{0, 2, 70, 20}));
  EXPECT_EQ(e1.bounds, (Rect{76, 0, 324, 24}));
  EXPECT_EQ(l2.bounds, (Rect{0, 32, 70, 20}));
  EXPECT_EQ(e2.bounds, (Rect{76, 30, 324, 24}));
}

TEST(Layout, HiddenGridCellsKeepTheirColumns) {
  Leaf caption1(40, 20), field1(100, 24), caption2(70, 20), field2(100, 24), caption3(50, 20), field3(100, 24);
  Layout grid = Layout::grid(2, {Layout::item(&caption1), Layout::item(&field1), Layout::item(&caption2),
                                 Layout::item(&field2), Layout::item(&caption3), Layout::item(&field3).grow()});
  caption2.shown = false;  // a caption hidden alone: its field stays in the second column
  grid.place({0, 0, 300, 200}, 1.0);
  EXPECT_EQ(field2.bounds.x, 56);
  EXPECT_EQ(caption3.bounds, (Rect{0, 62, 50, 20}));
  EXPECT_EQ(field3.bounds.x, 56);

  field2.shown = false;  // the whole row hidden: it and its gap are gone
  EXPECT_EQ(grid.preferredSize(1.0), (Size{50 + 6 + 100, 24 + 6 + 24}));
  grid.place({0, 0, 300, 200}, 1.0);
  EXPECT_EQ(caption3.bounds, (Rect{0, 32, 50, 20}));
  EXPECT_EQ(field3.bounds, (Rect{56, 30, 244, 24}));
}

// Text that wraps: 1000 units of area, as tall as it must be at the width given.
struct Wrapping : Leaf {
  Wrapping() : Leaf(100, 10) {}
  int heightForWidth(int width, double) const override { return (1000 + width - 1) / std::max(width, 1); }
};

TEST(Layout, WrappingTextTakesTheHeightItNeedsAtTheWidthItGets) {
  Wrapping text;
  Leaf below(50, 20), button(60, 28);
  Layout column = Layout::vbox({Layout::item(&text), Layout::item(&below), Layout::spacer()}).spacing(0);
  EXPECT_EQ(column.preferredSize(1.0), (Size{100, 10 + 20}));
  column.place({0, 0, 50, 200}, 1.0);
  EXPECT_EQ(text.bounds, (Rect{0, 0, 50, 20}));
  EXPECT_EQ(below.bounds.y, 20);
  EXPECT_EQ(column.heightForWidth(25, 1.0), 40 + 20);

  // In a row the text gets what the others leave, and the row is as tall as it.
  Layout row = Layout::hbox({Layout::item(&text).grow(), Layout::item(&button)}).spacing(0);
  EXPECT_EQ(row.heightForWidth(60 + 20, 1.0), 50);
  row.place({0, 0, 80, 50}, 1.0);
  EXPECT_EQ(text.bounds, (Rect{0, 0, 20, 50}));
}

}  // namespace
}  // namespace tarnel::wingui
