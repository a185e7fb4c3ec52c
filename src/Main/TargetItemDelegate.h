#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>
#include <array>

class TTargetListModel;

// Paints a row of LboxTargetFile: the row's background (the highlight when
// selected), the path from 21 pixels on, cut at the right edge, and the
// state icon over the background at the row's left edge, 2 pixels down.
class TTargetItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 20;
    static constexpr int kIconSize = 16;
    static constexpr int kTextLeft = kIconSize + 5;
    static constexpr int kIconTop = 2;

    TTargetItemDelegate(const TTargetListModel* model, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const TTargetListModel* FModel;
    std::array<QPixmap, 4> FImageList; // image index = state
};
