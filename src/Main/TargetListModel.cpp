/*
 * Gives the view a flat list whose row count is set by hand through SetCount, while the text is
 * fetched from the target list on request. The count and the list can therefore differ for a
 * moment, which data allows for.
 */
#include "Main/TargetListModel.h"

#include "Main/TargetList.h"
#include "Utils/EscapedText.h"

void TTargetListModel::SetList(const TTargetList* list) {
    // Drops the old rows while the old list is still set; the new list shows no rows until
    // SetCount is called.
    SetCount(0);
    FList = list;
}

void TTargetListModel::SetCount(int count) {
    if (count > FCount) {
        // Qt wants the first and last new row, inclusive, announced before the count changes: from
        // 3 to 5 that is rows 3 and 4. An equal count signals nothing.
        beginInsertRows(QModelIndex(), FCount, count - 1);
        FCount = count;
        endInsertRows();
    } else if (count < FCount) {
        beginRemoveRows(QModelIndex(), count, FCount - 1);
        FCount = count;
        endRemoveRows();
    }
}

int TTargetListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : FCount;
}

QVariant TTargetListModel::data(const QModelIndex& index, int role) const {
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || FList == nullptr ||
        !index.isValid() || index.row() >= FList->Count()) {
        return {};
    }
    const std::string& path = FList->Path(index.row());
    if (role == Qt::ToolTipRole) {
        // The whole path, which the row cuts at its edge: on one line, escaped
        // as in the log, and never taken for markup.
        return QStringLiteral("<p style='white-space:pre'>") +
               QString::fromStdString(EscapedText(path)).toHtmlEscaped() + QStringLiteral("</p>");
    }
    return QString::fromStdString(path);
}
