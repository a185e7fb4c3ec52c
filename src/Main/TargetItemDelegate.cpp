/*
 * Draws one row of the target list straight from the list itself, using the model only to reach it
 * and the index only for its row number. Painting goes from back to front: background, path, state
 * icon, then the focus frame. Because path and state are read afresh at each paint, a repaint is
 * enough to show a changed entry.
 */
#include "Main/TargetItemDelegate.h"

#include "Main/TargetList.h"
#include "Main/TargetListModel.h"

#include <QApplication>
#include <QPainter>

namespace {

// Disabled wins over active, so a disabled view looks the same whether or not its window is in
// front.
QPalette::ColorGroup ColorGroupOf(const QStyleOptionViewItem& option) {
    if (!(option.state & QStyle::State_Enabled)) {
        return QPalette::Disabled;
    }
    return option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
}

// A name may hold line breaks; each becomes a blank so that the path keeps
// to one line.
QString OnOneLine(QString path) {
    for (QChar& c : path) {
        const char16_t code = c.unicode();
        if (code == u'\n' || code == u'\r' || code == u'\v' || code == u'\f' || code == 0x85 ||
            code == 0x2028 || code == 0x2029) {
            c = u' ';
        }
    }
    return path;
}

} // namespace

// The pictures must stand in the order of the stored states, waiting 0 to failed 3, since paint
// uses the state as the index.
TTargetItemDelegate::TTargetItemDelegate(const TTargetListModel* model, QObject* parent)
    : QStyledItemDelegate(parent),
      FModel(model), FImageList{QPixmap(":/StateWaiting.png"), QPixmap(":/StateExtracting.png"),
                                QPixmap(":/StateDone.png"), QPixmap(":/StateFailed.png")} {}

void TTargetItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const TTargetList* list = FModel->List();
    // The model's row count is set apart from the list and may still be larger after a deletion;
    // Path and State would throw for such a row.
    if (list == nullptr || index.row() >= list->Count()) {
        return;
    }
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = ColorGroupOf(option);
    const QRect& row = option.rect;

    painter->save();
    painter->setClipRect(row);
    painter->fillRect(row,
                      option.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));
    painter->setFont(option.font);
    painter->setPen(
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    // One line, cut at the right edge like the list box did, without elision dots.
    painter->drawText(row.adjusted(kTextLeft, 0, 0, 0),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      OnOneLine(QString::fromStdString(list->Path(index.row()))));
    const TargetState state = list->State(index.row());
    // The array access is unchecked; it holds because the list refuses to store a state above
    // tsFailed, the last of the four pictures.
    painter->drawPixmap(row.left(), row.top() + kIconTop, FImageList[state]);
    // Clip, font and pen are dropped here, so the style draws the focus frame with the painter as
    // it was handed in.
    painter->restore();

    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // The qualified call copies only the base part of the option, such as palette and state,
        // into the focus option; the fields set below complete it.
        focus.QStyleOption::operator=(option);
        focus.rect = row;
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        focus.backgroundColor =
            option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
}

QSize TTargetItemDelegate::sizeHint(const QStyleOptionViewItem& /*option*/,
                                    const QModelIndex& /*index*/) const {
    // Rows span the view; no horizontal scrolling, as in the list box.
    return {0, kRowHeight};
}
