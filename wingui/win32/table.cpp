// The table view: a virtual report list view that asks its RowModel for each cell.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "wingui/win32/internal.h"

namespace tarnel::wingui {

namespace {
constexpr COLORREF kAlternateRow = RGB(0xF5, 0xF7, 0xFA);
}

TableView::TableView(std::vector<Column> columns, RowModel& model) : Control(""), columns_(std::move(columns)), model_(model) {}

const wchar_t* TableView::className() const { return WC_LISTVIEWW; }
unsigned long TableView::style() const {
  return WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
}
unsigned long TableView::exStyle() const { return WS_EX_CLIENTEDGE; }
Size TableView::sizeAround(Size, double scale) const { return {scaled(200, scale), scaled(120, scale)}; }

void TableView::created() {
  HWND list = HWND(hwnd_);
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    std::wstring title = wide(columns_[i].title);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = title.data();
    column.cx = scaled(columns_[i].width, scale());
    ListView_InsertColumn(list, int(i), &column);
  }
  model_.onReset = [this] {
    if (!hwnd_) return;
    // Keep the view where it is; only the rows behind it changed.
    ListView_SetItemCountEx(HWND(hwnd_), model_.rowCount(), LVSICF_NOSCROLL);
    InvalidateRect(HWND(hwnd_), nullptr, FALSE);
  };
  model_.onRowsChanged = [this](int first, int last) {
    if (!hwnd_) return;
    // One request for the rows in view: rows out of view are drawn when they come into
    // it, and a request per row costs a message each (a thousand per poll when every
    // tunnel's traffic moves).
    const HWND list = HWND(hwnd_);
    const int top = ListView_GetTopIndex(list);
    const int bottom = top + ListView_GetCountPerPage(list);  // the partly shown row too
    first = std::max(first, top);
    last = std::min(last, bottom);
    if (first <= last) ListView_RedrawItems(list, first, last);
  };
  model_.reset();
}

void TableView::dpiChanged() {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    ListView_SetColumnWidth(HWND(hwnd_), int(i), scaled(columns_[i].width, scale()));
  }
}

int TableView::currentIndex() const {
  return hwnd_ ? ListView_GetNextItem(HWND(hwnd_), -1, LVNI_SELECTED) : -1;
}

void TableView::setCurrentIndex(int row) {
  HWND list = HWND(hwnd_);
  if (!list) return;
  if (row < 0) {
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    return;
  }
  ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_EnsureVisible(list, row, FALSE);
}

void TableView::contextMenu(int x, int y) {
  const int row = currentIndex();
  if (row < 0 || !onContextMenu) return;
  if (x == -1 && y == -1) {
    // From the keyboard: below the selected row's first cell.
    RECT cell{};
    ListView_GetItemRect(HWND(hwnd_), row, &cell, LVIR_LABEL);
    POINT at{cell.left, cell.bottom};
    ClientToScreen(HWND(hwnd_), &at);
    x = at.x, y = at.y;
  }
  onContextMenu(row, x, y);
}

bool TableView::enterPressed() {
  const int row = currentIndex();
  if (row < 0 || !onActivated) return false;
  onActivated(row);
  return true;
}

bool TableView::notify(void* header, std::intptr_t& result) {
  auto* nm = static_cast<NMHDR*>(header);
  if (nm->code == LVN_ITEMCHANGED) {
    auto* change = reinterpret_cast<NMLISTVIEW*>(header);
    // Told after the list view has finished the change (it may be in the middle of a
    // new item count), once for a burst of changes.
    if ((change->uChanged & LVIF_STATE) && ((change->uOldState ^ change->uNewState) & LVIS_SELECTED) &&
        onSelectionChanged && window_ && !selectionPending_) {
      selectionPending_ = true;
      window_->post([this] {
        selectionPending_ = false;
        if (onSelectionChanged) onSelectionChanged();
      });
    }
    result = 0;
    return true;
  }
  if (nm->code == NM_DBLCLK) {
    auto* click = reinterpret_cast<NMITEMACTIVATE*>(header);
    if (click->iItem >= 0 && onActivated) onActivated(click->iItem);
    result = 0;
    return true;
  }
  if (nm->code == LVN_KEYDOWN) {
    auto* key = reinterpret_cast<NMLVKEYDOWN*>(header);
    if (key->wVKey == VK_DELETE && currentIndex() >= 0 && onDeleteKey) onDeleteKey(currentIndex());
    result = 0;
    return true;
  }
  if (nm->code == LVN_GETDISPINFOW) {
    auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
    if ((info->item.mask & LVIF_TEXT) && info->item.cchTextMax > 0) {
      cell_ = info->item.iItem < model_.rowCount() ? wide(model_.cellText(info->item.iItem, info->item.iSubItem)) : L"";
      lstrcpynW(info->item.pszText, cell_.c_str(), info->item.cchTextMax);
    }
    result = 0;
    return true;
  }
  if (nm->code == NM_CUSTOMDRAW) {
    auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
    if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
      result = CDRF_NOTIFYITEMDRAW;
    } else if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
      // The selected row keeps the list view's own highlight.
      int row = int(draw->nmcd.dwItemSpec);
      bool selected = ListView_GetItemState(HWND(hwnd_), row, LVIS_SELECTED) != 0;
      if (row % 2 == 1 && !selected) draw->clrTextBk = kAlternateRow;
      result = CDRF_DODEFAULT;
    } else {
      result = CDRF_DODEFAULT;
    }
    return true;
  }
  return false;
}

}  // namespace tarnel::wingui
