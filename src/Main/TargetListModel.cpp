#include "Main/TargetListModel.h"

#include "Main/TargetList.h"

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
