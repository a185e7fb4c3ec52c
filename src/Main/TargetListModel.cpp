#include "Main/TargetListModel.h"

#include "Main/TargetList.h"

#include <algorithm>

void TTargetListModel::SetList(const TTargetList* list) {
    SetCount(0);
    FList = list;
}

void TTargetListModel::SetCount(int count) {
    if (count > FCount) {
        beginInsertRows(QModelIndex(), FCount, count - 1);
        FCount = count;
        endInsertRows();
    } else if (count < FCount) {
        beginRemoveRows(QModelIndex(), count, FCount - 1);
        FCount = count;
        endRemoveRows();
    }
    // Every row is repainted from the list; a row that would be painted as
    // it is needs no painting. With a thousand archives listed, painting
    // the whole view at every change was most of the window's work.
    int first = -1;
    int last = -1;
    const int listed = FList == nullptr ? 0 : std::min(FCount, FList->Count());
    FShown.resize(static_cast<std::size_t>(listed));
    for (int row = 0; row < listed; ++row) {
        Shown& shown = FShown[static_cast<std::size_t>(row)];
        const std::string& path = FList->Path(row);
        const TargetState state = FList->State(row);
        if (shown.path != path || shown.state != state) {
            shown.path = path;
            shown.state = state;
            first = first == -1 ? row : first;
            last = row;
        }
    }
    if (first != -1) {
        emit dataChanged(index(first), index(last));
    }
}

int TTargetListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FCount;
}

QVariant TTargetListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || FList == nullptr || !index.isValid() ||
        index.row() >= FList->Count()) {
        return {};
    }
    return QString::fromStdString(FList->Path(index.row()));
}
